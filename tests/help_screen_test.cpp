// Whole-program scenarios of the help screens: F1 on the main menu, in the
// configuration editor and in the player editor shows that screen's keys,
// and whatever key is pressed there, the program goes on exactly as if F1
// had never been pressed: the same frames, the same files.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "board.h"
#include "datafiles/config_file.h"
#include "program_run.h"
#include "scripted_terminal.h"
#include "temp_dir.h"
#include "terminal/pc_keys.h"
#include "torval/torval.h"

namespace gym {

namespace {

template <std::size_t N>
std::string Keys(const char (&text)[N]) {
  return std::string(text, N - 1);
}

const std::string kF1 = Keys("\0;");

bool SameFrame(const Screen& a, const Screen& b) {
  return a.cells == b.cells && a.cursorColumn == b.cursorColumn && a.cursorLine == b.cursorLine;
}

std::string Trimmed(std::string text) { return text.erase(text.find_last_not_of(' ') + 1); }

// A module directory with a LORD directory and two members.
class HelpScreenTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::vector<LordPlayerRecord> players;
    std::vector<uint8_t> members;
    for (int16_t i = 0; i < 3; ++i) {
      players.push_back(PlayerNamed("Player " + std::to_string(i)));
      GymMember m;
      m.lordAccount = i;
      m.trainingPoints = 100 * i;
      AppendRecord(members, m);
    }
    LayOutModuleDir(dir.path(), players, members);
  }

  ProgramRun Run(const std::string& keys) { return RunProgram(Program::kTorval, dir.path(), keys); }

  std::vector<std::vector<uint8_t>> DataFiles() const {
    return {ReadBytes(dir / "TORVAL.DAT"), ReadBytes(dir / "PLAYER.GYM"), ReadBytes(dir / "CLEAN.SET"),
            std::vector<uint8_t>(PathExists(dir / "CLEAN.SET") ? 1 : 0)};
  }

  TempDir dir;
};

struct Place {
  const char* name;
  std::string before;  // keys that reach the screen and do something there
  std::string after;   // keys that go on from it and end the program
  const char* title;   // the help screen's line 2
};

const Place kPlaces[] = {
    {"main menu", "P", "PQ", "  Thrag's Gymnasium: keys of the main menu"},
    {"configuration editor", "C",
     "C3\r*Q"
     "Q",
     "  Thrag's Gymnasium: keys of the configuration editor"},
    {"player editor, a value typed", "E1555\r",
     "]Q"
     "Q",
     "  Thrag's Gymnasium: keys of the player editor"},
};

TEST_F(HelpScreenTest, AnyKeyReturnsToTheScreenAsItWas) {
  // The key that leaves the help screen acts nowhere: not a command letter,
  // not an extended key whose scan code is one (Down is P, PgDn is Q), not
  // F1 itself, not Enter.
  const std::string leaveKeys[] = {"X", "Q", "q", "\r", Keys("\0P"), Keys("\0Q"), kF1, Keys("\0G")};
  for (const Place& place : kPlaces) {
    ProgramRun plain = Run(place.before + place.after);
    ASSERT_EQ(plain.code, 0) << place.name << ": " << plain.report;
    std::vector<std::vector<uint8_t>> plainFiles = DataFiles();
    for (const std::string& leave : leaveKeys) {
      SetUp();
      std::remove((dir / "CLEAN.SET").c_str());
      ProgramRun help = Run(place.before + kF1 + leave + place.after);
      std::string what = std::string(place.name) + ", left with key " + std::to_string(leave.back());
      ASSERT_EQ(help.code, 0) << what << ": " << help.report;
      EXPECT_EQ(help.keysLeft, 0u) << what;
      // The frame shown at F1, the help screen, then the same frame again.
      ASSERT_EQ(help.frames.size(), plain.frames.size() + 2) << what;
      std::size_t at = 0;
      while (at < plain.frames.size() && SameFrame(help.frames[at], plain.frames[at])) ++at;
      ASSERT_GT(at, 0u) << what;
      const Screen& shown = help.frames[at];
      EXPECT_EQ(Trimmed(LineText(shown, 2)), place.title) << what << "\n" << ScreenDump(shown);
      EXPECT_TRUE(SameFrame(help.frames[at + 1], help.frames[at - 1])) << what << ": the screen comes back";
      for (std::size_t i = at; i < plain.frames.size(); ++i) {
        EXPECT_TRUE(SameFrame(help.frames[i + 2], plain.frames[i])) << what << ", frame " << i << "\n"
                                                                    << ScreenDump(help.frames[i + 2]) << "\nexpected\n"
                                                                    << ScreenDump(plain.frames[i]);
      }
      EXPECT_EQ(DataFiles(), plainFiles) << what << ": the files as without the help";
    }
    SetUp();
    std::remove((dir / "CLEAN.SET").c_str());
  }
}

TEST_F(HelpScreenTest, ATypedSemicolonIsNoHelpKey) {
  // F1's scan code typed as a character stays what it was: no command.
  for (const Place& place : kPlaces) {
    ProgramRun plain = Run(place.before + place.after);
    SetUp();
    std::remove((dir / "CLEAN.SET").c_str());
    ProgramRun typed = Run(place.before + ";" + place.after);
    ASSERT_EQ(typed.code, 0) << place.name << ": " << typed.report;
    ASSERT_EQ(typed.frames.size(), plain.frames.size() + 1) << place.name;
    for (const Screen& s : typed.frames) {
      EXPECT_EQ(Trimmed(LineText(s, 2)).find("keys of"), std::string::npos) << place.name;
    }
    SetUp();
    std::remove((dir / "CLEAN.SET").c_str());
  }
}

// The help screen shown on F1 at the screen that keys reach.
Screen HelpFor(HelpScreenTest& test, const std::string& keys) {
  ProgramRun r = test.Run(keys + kF1 + "X" + "QQ");
  EXPECT_EQ(r.code, 0) << r.report;
  for (const Screen& s : r.frames) {
    if (Trimmed(LineText(s, 2)).find("keys of the") != std::string::npos) return s;
  }
  ADD_FAILURE() << "no help screen after " << keys;
  return Screen{};
}

TEST_F(HelpScreenTest, EachScreenListsItsKeysInTheProgramsColours) {
  struct Case {
    const char* name;
    std::string keys;
    std::vector<std::string> lines;  // from line 4 down
  } cases[] = {
      {"main menu",
       "",
       {
           "    Up, Down        move the selection, wrapping around (also H, P)",
           "    Enter           run the command of the selected row",
           "    E               edit the players: page, find, change and delete members",
           "    C               configure Thrag's Gymnasium and switch clean mode",
           "    I               install the module into LORD's list of in-game modules",
           "    U               uninstall the module from that list",
           "    Q               quit",
           "    F1              this help",
           "",
           "  As on the PC, these keys act as letters here: Ctrl-F8\xFF=\xFF"
           "E; F9 or",
           "  Ctrl-F6\xFF=\xFF"
           "C; PgUp or Alt-F2\xFF=\xFFI; Shift-F2 or Ctrl-End\xFF=\xFFU; PgDn or",
           "  Alt-F10\xFF=\xFFQ; Up or Alt-F1\xFF=\xFFH; Down or Alt-F9\xFF=\xFFP.",
           "",
           "  Ctrl-\\ breaks off at once, on every screen: the change under way is not",
           "  written.",
           "",
           "  Press any key to return.",
       }},
      {"configuration editor",
       "C",
       {
           "    A to P          type a new value for that line, then Enter",
           "    *               switch clean mode on or off, at once",
           "    Q               save the configuration and return to the main menu",
           "    F1              this help",
           "",
           "  As on the PC, these keys act as letters here: F7 or Ctrl-F4\xFF=\xFF"
           "A; F8 or",
           "  Ctrl-F5\xFF=\xFF"
           "B; F9 or Ctrl-F6\xFF=\xFF"
           "C; F10 or Ctrl-F7\xFF=\xFF"
           "D; Ctrl-F8\xFF=\xFF"
           "E;",
           "  Ctrl-F9\xFF=\xFF"
           "F; Home or Ctrl-F10\xFF=\xFFG; Up or Alt-F1\xFF=\xFFH; PgUp or Alt-F2\xFF=\xFFI;",
           "  Alt-F3\xFF=\xFFJ; Left or Alt-F4\xFF=\xFFK; Alt-F5\xFF=\xFFL; Right or Alt-F6\xFF=\xFFM;",
           "  Alt-F7\xFF=\xFFN; End or Alt-F8\xFF=\xFFO; Down or Alt-F9\xFF=\xFFP; PgDn or Alt-F10\xFF=\xFFQ.",
           "",
           "  Values are kept in memory until Q saves them; clean mode changes at once.",
           "  Esc at a prompt keeps the value as it was. torval history and torval undo",
           "  list and revert the last changes.",
           "",
           "  Ctrl-\\ breaks off at once, on every screen: the change under way is not",
           "  written.",
           "",
           "  Press any key to return.",
       }},
      {"player editor",
       "E",
       {
           "    1 to 7          type a new value for that counter, then Enter",
           "    8, 9            switch that flag",
           "    ] and [         the next and the previous member",
           "    PgDn and PgUp   ten members forward and back, stopping at the ends",
           "    Home and End    the first and the last member",
           "    G               go to the member of a number",
           "    F or /          find the next member whose LORD name holds a text",
           "    D               delete the member shown, at once",
           "    Q or Enter      save the member shown and return to the main menu",
           "    F1              this help",
           "",
           "  Every move to another member saves the member shown first. Esc at a prompt",
           "  keeps the value and the member as they were. torval history and torval undo",
           "  list and revert the last changes, the member deleted by D among them.",
           "",
           "  Ctrl-\\ breaks off at once, on every screen: the change under way is not",
           "  written.",
           "",
           "  Press any key to return.",
       }},
  };
  for (const Case& c : cases) {
    SetUp();
    Screen s = HelpFor(*this, c.keys);
    EXPECT_EQ(Trimmed(LineText(s, 1)), "") << c.name << ": no F1 hint on the help itself";
    EXPECT_EQ(Trimmed(LineText(s, 3)), "") << c.name;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(Trimmed(LineText(s, 4 + static_cast<int>(i))), c.lines[i]) << c.name << ", line " << 4 + i;
    }
    for (int line = 4 + static_cast<int>(c.lines.size()); line <= kScreenLines; ++line) {
      EXPECT_EQ(Trimmed(LineText(s, line)), "") << c.name << ", line " << line;
    }
    // The title: the name's five letters as on the main menu, the rest green,
    // what the screen is in light green; keys magenta, what they do green,
    // the way back dark grey.
    const uint8_t nameColours[] = {1, 9, 15, 9, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(AttrAt(s, 3 + i, 2), nameColours[i]) << c.name;
    EXPECT_EQ(AttrAt(s, 10, 2), 2) << c.name;
    EXPECT_EQ(AttrAt(s, 22, 2), 10) << c.name;
    EXPECT_EQ(AttrAt(s, 5, 4), 5) << c.name << ": a key";
    EXPECT_EQ(AttrAt(s, 21, 4), 2) << c.name << ": what it does";
    int back = 3 + static_cast<int>(c.lines.size());
    EXPECT_EQ(AttrAt(s, 3, back), 8) << c.name;
    EXPECT_EQ(s.cursorLine, back) << c.name;
    EXPECT_EQ(s.cursorColumn, 27) << c.name;
  }
}

// The scan code of each key name the help screens use ("Ctrl-F6").
std::optional<uint8_t> ScanOfName(const std::string& name) {
  for (int form = 0; form < 4; ++form) {
    for (std::size_t key = 0; key < sizeof kPcKeyNames / sizeof kPcKeyNames[0]; ++key) {
      if (name == std::string(kKeyFormPrefixes[form]) + kPcKeyNames[key]) {
        return ScanCode(static_cast<PcKey>(key), static_cast<KeyForm>(form));
      }
    }
  }
  return std::nullopt;
}

// The letter that each scan code stands for by the help screen's list
// "As on the PC, these keys act as letters here: X or Y = L; ...".
std::map<uint8_t, char> AliasesShown(const Screen& help) {
  std::string text;
  int line = 1;
  while (line <= kScreenLines && Trimmed(LineText(help, line)).find("As on the PC") == std::string::npos) ++line;
  for (; line <= kScreenLines && !Trimmed(LineText(help, line)).empty(); ++line) {
    text += Trimmed(LineText(help, line)).substr(2) + " ";
  }
  for (char& c : text) {
    if (c == '\xFF') c = ' ';
  }
  std::map<uint8_t, char> aliases;
  std::size_t pos = text.find(": ");
  if (pos == std::string::npos) return aliases;
  std::string list = text.substr(pos + 2);
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find_first_of(";.", start);
    std::string group = list.substr(start, end - start);
    start = end == std::string::npos ? list.size() : end + 2;
    std::size_t equals = group.find(" = ");
    if (equals == std::string::npos) continue;
    char letter = group[equals + 3];
    std::string names = group.substr(0, equals);
    std::size_t from = 0;
    while (from <= names.size()) {
      std::size_t cut = names.find_first_of(", ", from);
      std::string name = names.substr(from, cut - from);
      if (!name.empty() && name != "or") {
        std::optional<uint8_t> scan = ScanOfName(name);
        EXPECT_TRUE(scan) << "the help names a key that is none: " << name;
        if (scan) aliases[*scan] = letter;
      }
      if (cut == std::string::npos) break;
      from = cut + 1;
    }
  }
  return aliases;
}

// Every scan code that a key of the keyboard delivers after its zero: the
// cursor and function keys in their four forms, the Alt letters and digits
// and the keys with a code of their own.
std::set<uint8_t> ScanCodesOfKeys() {
  std::set<uint8_t> codes = {kScanCtrlAt,    kScanShiftTab,     kScanCtrlTab, kScanAltTab,
                             kScanAltEscape, kScanAltBackspace, kScanAltEnter};
  for (int form = 0; form < 4; ++form) {
    for (std::size_t key = 0; key < sizeof kPcKeyNames / sizeof kPcKeyNames[0]; ++key) {
      codes.insert(ScanCode(static_cast<PcKey>(key), static_cast<KeyForm>(form)));
    }
  }
  for (int c = 0; c < 128; ++c) {
    if (std::optional<uint8_t> alt = AltScanCode(static_cast<uint8_t>(c))) codes.insert(*alt);
  }
  return codes;
}

// Where command letters are read, every extended key that the help screen
// lists acts exactly as its letter (the same frames, the same files), and
// every other one does nothing at all: the list is the keys that act.
TEST_F(HelpScreenTest, TheKeysListedAsLettersAreExactlyTheKeysThatAct) {
  RunOptions breakAtTheEnd;
  breakAtTheEnd.breakWhenExhausted = true;
  for (const char* before : {"", "C"}) {
    SetUp();
    std::remove((dir / "CLEAN.SET").c_str());
    std::map<uint8_t, char> aliases = AliasesShown(HelpFor(*this, before));
    EXPECT_FALSE(aliases.empty()) << "screen after '" << before << "'";
    ProgramRun idle = RunProgram(Program::kTorval, dir.path(), before, breakAtTheEnd);
    for (uint8_t scan : ScanCodesOfKeys()) {
      if (scan == kScanF1) continue;
      std::string what = std::string("after '") + before + "', scan code " + std::to_string(scan);
      SetUp();
      std::remove((dir / "CLEAN.SET").c_str());
      ProgramRun viaKey = RunProgram(Program::kTorval, dir.path(),
                                     before + std::string(1, '\0') + static_cast<char>(scan), breakAtTheEnd);
      std::vector<std::vector<uint8_t>> keyFiles = DataFiles();
      auto alias = aliases.find(scan);
      if (alias == aliases.end()) {
        ASSERT_EQ(viaKey.frames.size(), idle.frames.size() + 1) << what << ": the key acted";
        EXPECT_TRUE(SameFrame(viaKey.last(), idle.last())) << what << "\n" << ScreenDump(viaKey.last());
        continue;
      }
      SetUp();
      std::remove((dir / "CLEAN.SET").c_str());
      ProgramRun viaLetter =
          RunProgram(Program::kTorval, dir.path(), before + std::string(1, alias->second), breakAtTheEnd);
      EXPECT_EQ(viaKey.code, viaLetter.code) << what;
      ASSERT_EQ(viaKey.frames.size(), viaLetter.frames.size()) << what;
      for (std::size_t i = 0; i < viaKey.frames.size(); ++i) {
        EXPECT_TRUE(SameFrame(viaKey.frames[i], viaLetter.frames[i])) << what << ", frame " << i;
      }
      EXPECT_EQ(keyFiles, DataFiles()) << what;
    }
  }
}

}  // namespace

}  // namespace gym
