// Whole-program scenarios of the configuration editor (command C): its
// screen cell by cell, every option's typed value against the value stored
// in TORVAL.DAT, the clean-mode switch and its marker file, and the save on Q
// that returns to a freshly drawn main menu.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "board.h"
#include "datafiles/config_file.h"
#include "expected_screens.h"
#include "fault_host.h"
#include "program_run.h"
#include "scripted_terminal.h"
#include "temp_dir.h"
#include "torval/torval.h"

namespace gym {

namespace {

template <std::size_t N>
std::string Keys(const char (&text)[N]) {
  return std::string(text, N - 1);
}

GymConfig DefaultConfig() {
  GymConfig config;
  SetDefaultConfig(config);
  return config;
}

// TORVAL on the module directory dir, optionally over a fault seam.
ProgramRun RunTorvalIn(const TempDir& dir, ScriptedTerminal& term, FaultInjector* faults = nullptr) {
  return RunProgram(Program::kTorval, dir.path(), term, {faults});
}
ProgramRun RunTorvalIn(const TempDir& dir, const std::string& keys, FaultInjector* faults = nullptr) {
  return RunProgram(Program::kTorval, dir.path(), keys, {faults});
}

GymConfig StoredConfig(const TempDir& dir) {
  std::vector<uint8_t> bytes = ReadBytes(dir / "TORVAL.DAT");
  EXPECT_EQ(bytes.size(), GymConfig::kSize);
  GymConfig::Bytes raw{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), raw.size()), raw.begin());
  return GymConfig::Decode(raw);
}

// The editor's screens as they wait for a command key: the cursor at the
// start of line 22, below the drawn values.
std::vector<Screen> EditorScreens(const ProgramRun& run) {
  std::vector<Screen> screens;
  for (const Screen& s : run.frames) {
    if (s.cursorLine == 22 && s.cursorColumn == 1 && LineText(s, 1).rfind("Configuration", 0) == 0) {
      screens.push_back(s);
    }
  }
  return screens;
}

std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// Checks that every character of text at column, line has attribute attr.
void ExpectAttr(const Screen& s, int column, int line, std::size_t length, uint8_t attr, const char* what) {
  for (std::size_t i = 0; i < length; ++i) {
    EXPECT_EQ(AttrAt(s, column + static_cast<int>(i), line), attr) << what << ", column " << column + i;
  }
}

TEST(ConfigEditor, ScreenOfTheDefaults) {
  TempDir dir;
  ProgramRun run = RunTorvalIn(dir, "CQQ");
  ASSERT_EQ(run.code, 0) << run.report;
  std::vector<Screen> screens = EditorScreens(run);
  ASSERT_EQ(screens.size(), 1u);
  const Screen& s = screens[0];
  std::vector<std::string> lines = DefaultConfigScreen("C:\\DOORS\\LORD\\");

  for (int line = 1; line <= 25; ++line) {
    std::string expected = line <= 20 ? lines[line - 1] : "";
    EXPECT_EQ(LineText(s, line), Padded(expected)) << "line " << line << "\n" << ScreenDump(s);
  }
  ExpectAttr(s, 1, 1, 13, 2, "title");
  for (int line = 3; line <= 19; ++line) {
    ExpectAttr(s, 1, line, 2, 5, "option key");
    ExpectAttr(s, 3, line, 29, 2, "label");
    if (line != 6) ExpectAttr(s, 32, line, LineText(s, line).find_last_not_of(' ') - 30, 5, "value");
  }
  EXPECT_EQ(AttrAt(s, 32, 6), 5);
  ExpectAttr(s, 33, 6, 5, 6, "the champion's own colour code");
  ExpectAttr(s, 1, 20, 2, 13, "Q");
  ExpectAttr(s, 3, 20, 12, 2, "Quit to Main");
}

TEST(ConfigEditor, ShowsAndKeepsValuesAsStored) {
  // Values below their floors, a negative cost, a grave accent in lordDir
  // (shown, not interpreted), colour codes in the champion's name (taking
  // effect), and leftovers behind the strings' lengths: shown as they are,
  // and Q writes the file back byte for byte.
  TempDir dir;
  GymConfig stored = DefaultConfig();
  for (std::size_t k = 1; k < stored.lordDir.raw.size(); ++k) {
    stored.lordDir.raw[k] = static_cast<uint8_t>(k);
    stored.champName.raw[k] = static_cast<uint8_t>(255 - k);
  }
  stored.lordDir.Assign("C:\\`4GYM\\");
  stored.champName.Assign("`4Grum `%X");
  stored.champHitPoints = 5;
  stored.monthlyCost = -1;
  stored.pointsPerHitPoint = -3;
  stored.drugCost2 = 0;
  WriteBytes(dir / "TORVAL.DAT", RecordBytes(stored));

  ProgramRun run = RunTorvalIn(dir, "CQQ");
  ASSERT_EQ(run.code, 0) << run.report;
  std::vector<Screen> screens = EditorScreens(run);
  ASSERT_EQ(screens.size(), 1u);
  const Screen& s = screens[0];
  EXPECT_EQ(LineText(s, 3), Padded("A Lord System files Directory : C:\\`4GYM\\"));
  EXPECT_EQ(LineText(s, 4), Padded("B Monthly membership cost     : $-1"));
  EXPECT_EQ(LineText(s, 6), Padded("D Current Armwrestling champ  : Grum X"));
  ExpectAttr(s, 33, 6, 5, 4, "Grum in red");
  EXPECT_EQ(AttrAt(s, 38, 6), 15) << "X in white";
  EXPECT_EQ(LineText(s, 7), Padded("E Champ's HitPoints           : 5"));
  EXPECT_EQ(LineText(s, 11), Padded("I Training points per HP      : -3"));
  EXPECT_EQ(LineText(s, 15), Padded("M Cost of Drug #2             : 0"));
  EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), RecordBytes(stored));
}

// The value of the field that an option key edits, as text.
std::string FieldOf(const GymConfig& c, char key) {
  switch (key) {
    case 'A': return c.lordDir.Text();
    case 'B': return std::to_string(c.monthlyCost);
    case 'C': return std::to_string(c.dailyUses);
    case 'D': return c.champName.Text();
    case 'E': return std::to_string(c.champHitPoints);
    case 'F': return std::to_string(c.champStrength);
    case 'G': return std::to_string(c.champDefense);
    case 'H': return std::to_string(c.armWrestlesPerDay);
    case 'I': return std::to_string(c.pointsPerHitPoint);
    case 'J': return std::to_string(c.pointsPerStrength);
    case 'K': return std::to_string(c.pointsPerDefense);
    case 'L': return std::to_string(c.drugCost1);
    case 'M': return std::to_string(c.drugCost2);
    case 'N': return std::to_string(c.drugCost3);
    case 'O': return std::to_string(c.drugCost4);
    case 'P': return std::to_string(c.pointsPerCharm);
  }
  return "?";
}

TEST(ConfigEditor, TypedValuesAndTheirStoredValues) {
  struct Case {
    char field;
    std::string keys;  // typed in the editor after C, before its Q
    std::string stored;
  } cases[] = {
      {'A', "AC:\\GAMES\\LORD\r", "C:\\GAMES\\LORD\\"},
      {'A', "AD:\\LORD\\\r", "D:\\LORD\\"},
      {'A', "A\r\r  \r", "  \\"},  // empty lines are read again; blanks are a line
      {'A', "aX:\\L\r", "X:\\L\\"},
      {'B', "B-100\r", "-100"},
      {'B', "B0\r", "0"},
      {'B', "B2147483647\r", "2147483647"},
      {'B', "Babc\r", "10000"},  // not a number: unchanged
      {'C', "C7\r", "7"},
      {'C', "C-7\r", "-7"},
      {'D', "D`4Grum the Unbent\r", "`4Grum the Unbent"},
      {'D', "D\r", ""},
      {'E', "E19\r", "20"},
      {'E', "E20\r", "20"},
      {'E', "E21\r", "21"},
      {'E', "E+\r", "800"},
      {'F', "F-5\r", "10"},
      {'F', "F10\r", "10"},
      {'G', "G9\r", "10"},
      {'G', "G11\r", "11"},
      {'H', "H0\r", "1"},
      {'H', "H1\r", "1"},
      {'I', "I0\r", "1"},
      {'I', "I65536\r", "1"},  // low 16 bits all zero
      {'I', "I65539\r", "3"},
      {'I', "I32767\r", "32767"},
      {'I', "I32768\r", "1"},  // reads as -32768
      {'I', "I-1\r", "1"},
      {'I', "I12x\r", "10"},
      {'J', "J65538\r", "2"},
      {'J', "J0\r", "1"},
      {'K', "K-65535\r", "1"},  // low 16 bits: 1
      {'K', "K0\r", "1"},
      {'P', "P7\r", "7"},
      {'P', "P131072\r", "1"},
      {'L', "L0\r", "1"},
      {'L', "L1\r", "1"},
      {'M', "M0\r", "2"},
      {'M', "M-7\r", "2"},
      {'M', "M1\r", "1"},
      {'N', "N0\r", "3"},
      {'N', "N1\r", "1"},
      {'O', "O0\r", "4"},
      {'O', "O-2147483648\r", "4"},
      {'O', "O1\r", "1"},
      {'O', "O99999\r", "99999"},
      {'H', Keys("\0H0\r"), "1"},  // the Up arrow's scan code acts as H
      {'P', Keys("\0P9\r"), "9"},  // the Down arrow's as P
      {'B',
       "X!\x1b"
       "b5\r",
       "5"},  // other keys are dropped; b acts as B
  };
  for (const Case& c : cases) {
    TempDir dir;
    ProgramRun run = RunTorvalIn(dir, "C" + c.keys + "QQ");
    ASSERT_EQ(run.code, 0) << c.keys << ": " << run.report;
    EXPECT_EQ(run.keysLeft, 0u) << c.keys;
    EXPECT_EQ(FieldOf(StoredConfig(dir), c.field), c.stored) << "keys " << c.keys;
    std::vector<Screen> screens = EditorScreens(run);
    ASSERT_GE(screens.size(), 2u) << c.keys << ": the screen is drawn again after the value";
    if (c.field != 'D') {
      std::string shown = (c.field == 'B' ? "$" : "") + c.stored;
      int line = c.field - 'A' + 3;
      EXPECT_EQ(LineText(screens.back(), line).substr(32), Padded(shown).substr(0, 48)) << c.keys;
    }
    GymConfig expected = DefaultConfig();
    for (char other = 'A'; other <= 'P'; ++other) {
      if (other != c.field) {
        EXPECT_EQ(FieldOf(StoredConfig(dir), other), FieldOf(expected, other)) << c.keys << " changed " << other;
      }
    }
  }
}

TEST(ConfigEditor, PromptAndEcho) {
  TempDir dir;
  ProgramRun run = RunTorvalIn(dir, "CB7\rQQ");
  ASSERT_EQ(run.code, 0) << run.report;
  const Screen* typing = nullptr;
  for (const Screen& s : run.frames) {
    if (s.cursorLine == 22 && s.cursorColumn == 15) typing = &s;
  }
  ASSERT_NE(typing, nullptr);
  EXPECT_EQ(LineText(*typing, 22), Padded("B New Value: 7"));
  ExpectAttr(*typing, 1, 22, 2, 5, "key");
  ExpectAttr(*typing, 3, 22, 11, 2, "New Value: ");
  EXPECT_EQ(AttrAt(*typing, 14, 22), 5) << "the echo in magenta";
}

TEST(ConfigEditor, QSavesAndReturnsToAFreshMainMenu) {
  // Q rewrites TORVAL.DAT also without a change and leaves a blank command,
  // so the program goes on at a main menu drawn as at start, the marker on
  // its first row; Page Down's scan code acts as Q.
  for (const std::string& leave : {std::string("Q"), std::string("q"), Keys("\0Q")}) {
    TempDir dir;
    ProgramRun run = RunTorvalIn(dir,
                                 "P"
                                 "C" +
                                     leave + "Q");
    ASSERT_EQ(run.code, 0) << run.report;
    EXPECT_EQ(run.keysLeft, 0u);
    ASSERT_GE(run.frames.size(), 3u);
    const Screen& menu = run.frames[run.frames.size() - 2];
    for (int line = 1; line <= kScreenLines; ++line) {
      EXPECT_EQ(LineText(menu, line), LineText(run.frames[0], line)) << "line " << line;
    }
    EXPECT_EQ(AttrAt(menu, 5, 7), 5) << "the marker on Edit Players";
    EXPECT_EQ(menu.cursorLine, 7);
    EXPECT_EQ(menu.cursorColumn, 6);
  }
}

// Records which data files were written (journals aside); fails nothing.
struct WriteLog : FaultInjector {
  int BeforeOperation(FileOp op, const std::string& hostPath) override {
    std::string name = hostPath.substr(hostPath.find_last_of("/\\") + 1);
    if (op == FileOp::kWrite && name.find(".TJ$") == std::string::npos) written.push_back(name);
    return 0;
  }
  std::vector<std::string> written;
};

// Q saves what was changed and nothing else: without a change nothing is
// written, so a value another program stored meanwhile is never reverted.
TEST(ConfigEditor, QWritesOnlyAChange) {
  TempDir dir;
  WriteBytes(dir / "TORVAL.DAT", RecordBytes(DefaultConfig()));
  WriteLog log;
  ProgramRun run = RunTorvalIn(dir, "CQQ", &log);
  ASSERT_EQ(run.code, 0) << run.report;
  EXPECT_TRUE(log.written.empty());
  WriteLog second;
  run = RunTorvalIn(dir, "CC7\rQQ", &second);
  ASSERT_EQ(run.code, 0) << run.report;
  // The history of the change is written in the same journaled change.
  EXPECT_EQ(second.written, (std::vector<std::string>{"TORVAL.DAT", "TORVAL.HIS"}));
}

TEST(ConfigEditor, CleanModeToggleFollowsAtOnce) {
  struct Case {
    bool markerAtStart;
    std::string toggles;
    std::vector<std::string> shown;  // the switch on each drawn screen
    bool markerAtEnd;
  } cases[] = {
      {false, "*", {"FALSE", "TRUE"}, true},
      {false, "**", {"FALSE", "TRUE", "FALSE"}, false},
      {true, "", {"TRUE"}, true},
      {true, "*", {"TRUE", "FALSE"}, false},
      {true, "**", {"TRUE", "FALSE", "TRUE"}, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.markerAtStart) WriteBytes(dir / "CLEAN.SET", {});
    ProgramRun run = RunTorvalIn(dir, "C" + c.toggles + "QQ");
    ASSERT_EQ(run.code, 0) << run.report;
    std::vector<std::string> shown;
    for (const Screen& s : EditorScreens(run)) shown.push_back(LineText(s, 19).substr(32, 5));
    for (std::string& text : shown) text.erase(text.find_last_not_of(' ') + 1);
    EXPECT_EQ(shown, c.shown) << c.markerAtStart << " " << c.toggles;
    EXPECT_EQ(PathExists(dir / "CLEAN.SET"), c.markerAtEnd) << c.markerAtStart << " " << c.toggles;
    if (c.markerAtEnd) {
      EXPECT_TRUE(ReadBytes(dir / "CLEAN.SET").empty());
    }
  }
}

// The switch shows the marker as the disk holds it when the editor opens,
// whatever the start found: made or removed by hand meanwhile.
TEST(ConfigEditor, SwitchShowsTheMarkerOnTheDisk) {
  for (bool marker : {false, true}) {
    TempDir dir;
    if (marker) WriteBytes(dir / "CLEAN.SET", {});
    ScriptedTerminal term("Q");
    FileServices files(dir.path());
    Console console(term);
    Torval t(console, files);
    t.cleanMode = !marker;
    EditConfig(t);
    ASSERT_FALSE(term.frames.empty());
    EXPECT_EQ(LineText(term.frames.front(), 19),
              Padded(std::string("* Clean Mode (no vulgarity)   : ") + (marker ? "TRUE" : "FALSE")));
    EXPECT_EQ(t.cleanMode, marker);
  }
}

// A scripted terminal that removes CLEAN.SET behind the program's back the
// moment "*" is pressed, as a sysop might by hand.
class MarkerRemovingTerminal : public ScriptedTerminal {
 public:
  MarkerRemovingTerminal(const std::string& keys, std::string marker)
      : ScriptedTerminal(keys), marker_(std::move(marker)) {}
  Key ReadKey() override {
    Key key = ScriptedTerminal::ReadKey();
    if (key == Key::Char('*')) std::remove(marker_.c_str());
    return key;
  }

 private:
  std::string marker_;
};

TEST(ConfigEditor, SwitchingOffWithTheMarkerAlreadyGoneJustSwitchesOff) {
  TempDir dir;
  WriteBytes(dir / "CLEAN.SET", {});
  MarkerRemovingTerminal term("C*QQ", dir / "CLEAN.SET");
  ProgramRun run = RunTorvalIn(dir, term);
  EXPECT_EQ(run.code, 0) << run.report;
  EXPECT_EQ(term.KeysLeft(), 0u);
  EXPECT_FALSE(PathExists(dir / "CLEAN.SET"));
  run.frames = term.frames;
  std::vector<Screen> screens = EditorScreens(run);
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(LineText(screens[1], 19), Padded("* Clean Mode (no vulgarity)   : FALSE"));
}

// Fails every deletion of CLEAN.SET with access denied.
struct DeleteDenied : FaultInjector {
  int BeforeOperation(FileOp op, const std::string& hostPath) override {
    bool marker = hostPath.size() >= 9 && hostPath.compare(hostPath.size() - 9, 9, "CLEAN.SET") == 0;
    return op == FileOp::kDelete && marker ? kErrorAccessDenied : 0;
  }
};

// After Install has named a module directory that this host cannot reach
// (a DOS name with no TORVAL_DRIVES mapping, or a directory that is gone),
// the switch says so at the prompt line and leaves clean mode and the marker
// as they were; the editor goes on and saves the values typed before it.
TEST(ConfigEditor, SwitchingWhereTheMarkerCannotBeReachedStaysInTheEditor) {
  struct Case {
    const char* name;
    const char* gymDir;
    bool cleanMode;            // as the start found it in the current directory
    std::string variableLine;  // line 23, empty when the name has no drive
  } cases[] = {
      {"switching on, unmapped drive", "C:\\DOORS\\GYM\\", false,
       "Map drive C: in TORVAL_DRIVES, for instance TORVAL_DRIVES='C=/srv/dos/c'."},
      {"a drive letter in lower case", "d:\\GYM\\", false,
       "Map drive D: in TORVAL_DRIVES, for instance TORVAL_DRIVES='D=/srv/dos/d'."},
      {"a directory that is not there, clean mode on at the start", "NOWHERE\\", true, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.cleanMode) WriteBytes(dir / "CLEAN.SET", {});
    ScriptedTerminal term("B123\r*Q");
    FileServices files(dir.path());
    Console console(term);
    Torval t(console, files);
    t.cleanMode = c.cleanMode;
    t.gymDir.Assign(c.gymDir);
    EditConfig(t);
    EXPECT_EQ(term.KeysLeft(), 0u) << c.name;
    // No marker can be seen where it cannot be reached: the switch shows
    // FALSE, as it stays; the current directory's marker is left alone.
    EXPECT_FALSE(t.cleanMode) << c.name;
    EXPECT_EQ(PathExists(dir / "CLEAN.SET"), c.cleanMode) << c.name;
    EXPECT_EQ(StoredConfig(dir).monthlyCost, 123) << c.name << ": the value typed before is saved";
    // The last frame, shown while waiting for Q: the editor, the switch as it was,
    // and the notice at the prompt line.
    ASSERT_GE(term.frames.size(), 2u) << c.name;
    const Screen& shown = term.frames.back();
    EXPECT_EQ(LineText(shown, 19), Padded("* Clean Mode (no vulgarity)   : FALSE")) << c.name;
    EXPECT_EQ(LineText(shown, 22),
              Padded(std::string("Cannot reach ") + c.gymDir + " for CLEAN.SET: clean mode is unchanged."))
        << c.name;
    EXPECT_EQ(shown.At(1, 22).attr, 12) << c.name;
    EXPECT_EQ(LineText(shown, 23), Padded(c.variableLine)) << c.name;
  }
}

TEST(ConfigEditor, OtherFailuresOfTheMarkerEndTheProgram) {
  {
    // Switching on where CLEAN.SET is a directory: the create fails.
    TempDir dir;
    MakeDir(dir / "CLEAN.SET");
    ProgramRun run = RunTorvalIn(dir, "C*");
    EXPECT_EQ(run.code, 5) << run.report;
    EXPECT_NE(run.report.find("CLEAN.SET"), std::string::npos) << run.report;
  }
  {
    TempDir dir;
    WriteBytes(dir / "CLEAN.SET", {});
    DeleteDenied denied;
    ProgramRun run = RunTorvalIn(dir, "C*", &denied);
    EXPECT_EQ(run.code, 5) << run.report;
    EXPECT_NE(run.report.find("deleting CLEAN.SET"), std::string::npos) << run.report;
    EXPECT_TRUE(PathExists(dir / "CLEAN.SET"));
  }
}

}  // namespace

}  // namespace gym
