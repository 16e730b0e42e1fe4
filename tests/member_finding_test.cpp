// Finding a member in the player editor on a board of 300 members: Home,
// End, PgUp and PgDn, G with a member number, F and / with part of a LORD
// name (wrapping around, ignoring case and colour codes, or failing with a
// message), each saving the member shown before it moves; and the search
// itself on small hand-made files.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "board.h"
#include "datafiles/config_file.h"
#include "datafiles/member_search.h"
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

const std::string kHome = Keys("\0G");
const std::string kEnd = Keys("\0O");
const std::string kPgUp = Keys("\0I");
const std::string kPgDn = Keys("\0Q");

constexpr int kMembers = 300;

std::string Trimmed(std::string text) { return text.erase(text.find_last_not_of(' ') + 1); }
std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// Member n's player is LORD's record 300 - n, so that positions in the two
// files differ, and has 10 n training points, so that a screen tells which
// record it shows. Names are "Warrior <account>", except for these.
struct NamedMember {
  int member;
  const char* name;
};
const NamedMember kNames[] = {
    {7, "Zed"}, {40, "`2Grim`4bold"}, {200, "G`4r`%i`0m Reaper"}, {250, "old GRIMSBY"}, {90, "`3Last\x81"},  // u umlaut
};
constexpr int kMemberWithoutPlayer = 120;  // its account selects no player

class MemberFindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<LordPlayerRecord> players;
    for (int account = 0; account <= kMembers; ++account) {
      std::string name = "Warrior " + std::to_string(account);
      for (const NamedMember& n : kNames) {
        if (kMembers - n.member == account) name = n.name;
      }
      players.push_back(PlayerNamed(name));
    }
    LayOutModuleDir(dir.path(), players, RecordsBytes(initial));
  }

  static std::vector<GymMember> InitialMembers() {
    std::vector<GymMember> members;
    for (int n = 0; n <= kMembers; ++n) {
      GymMember m;
      m.lordAccount = static_cast<int16_t>(n == kMemberWithoutPlayer ? 999 : kMembers - n);
      m.trainingPoints = 10 * n;
      m.membershipDays = static_cast<int16_t>(n % 31);
      members.push_back(m);
    }
    return members;
  }

  ProgramRun Run(const std::string& keys) { return RunProgram(Program::kTorval, dir.path(), keys); }

  const std::vector<GymMember> initial = InitialMembers();
  TempDir dir;
};

// The member number a screen shows, after checking that the rest of the
// screen is that member's record and LORD name.
int ShownMember(const Screen& s) {
  int n = std::stoi(Trimmed(LineText(s, 2).substr(41)));
  EXPECT_EQ(Trimmed(LineText(s, 7).substr(32)), std::to_string(n == 5 ? 777 : 10 * n)) << ScreenDump(s);
  std::string name = "Warrior " + std::to_string(kMembers - n);
  if (n == kMemberWithoutPlayer) name = "Player Not Found in PLAYER.DAT";
  for (const NamedMember& named : kNames) {
    if (named.member == n) name.clear();
  }
  if (!name.empty()) {
    EXPECT_EQ(Trimmed(LineText(s, 5).substr(32)), name) << ScreenDump(s);
  }
  return n;
}

TEST_F(MemberFindingTest, EveryMoveSavesTheMemberShownAndGoesWhereItSays) {
  // Every case starts on member 5 with its training points changed to 777:
  // a move that did not save first would lose that change.
  const std::string start =
      "G5\r"
      "1777\r";
  struct Case {
    const char* name;
    std::string keys;
    int shown;  // the member shown at the end
  } cases[] = {
      {"End", kEnd, 300},
      {"Home", kEnd + kHome, 1},
      {"PgDn", kPgDn, 15},
      {"PgDn twice", kPgDn + kPgDn, 25},
      {"PgDn stops at the last member", "G295\r" + kPgDn, 300},
      {"PgDn on the last member", kEnd + kPgDn, 300},
      {"PgUp", kEnd + kPgUp, 290},
      {"PgUp stops at member 1", kPgUp, 1},
      {"G", "G150\r", 150},
      {"G past the last member", "G99999\r", 300},
      {"G with 0", "G0\r", 1},
      {"G with a negative number", "G-7\r", 1},
      {"G with no number", "Gabc\r", 5},
      {"G with a number beyond 32 bits", "G99999999999\r", 5},
      {"F: case and colour codes do not count", "Fgrim\r", 40},
      {"F again: codes inside a name",
       "Fgrim\r"
       "/grim\r",
       200},
      {"/ three times", "/grim\r/grim\r/grim\r", 250},
      {"F wraps around past the last member", "/grim\r/grim\r/grim\r/grim\r", 40},
      {"F from the last match wraps", "G250\rFgrim\r", 40},
      {"f in lower case", "fZED\r", 7},
      {"F finds the member shown when no other matches", "G7\rFzed\r", 7},
      {"F with colour codes typed", "F`4G`2RIM\r", 40},
      {"F with no match",
       "Fnobody\r"
       " ",
       5},
      {"F never matches the not-found text",
       "Fplayer not\r"
       "X",
       5},
      {"F with an empty answer", "F\r", 5},
      {"F: accented letters ignore case too", "FLAST\x9A\r", 90},
      // Esc ends a prompt and changes nothing, whatever was typed.
      {"G with Esc", "G150\x1b", 5},
      {"G with Esc at once", "G\x1b", 5},
      {"F with Esc", "Fgrim\x1b", 5},
  };
  for (const Case& c : cases) {
    SetUp();
    ProgramRun run = Run("E" + start + c.keys +
                         "Q"
                         "Q");
    ASSERT_EQ(run.code, 0) << c.name << ": " << run.report;
    EXPECT_EQ(run.keysLeft, 0u) << c.name;
    std::vector<Screen> screens = PlayerEditorWaits(run);
    ASSERT_GE(screens.size(), 3u) << c.name;
    EXPECT_EQ(ShownMember(screens.back()), c.shown) << c.name;
    std::vector<GymMember> expected = initial;
    expected[5].trainingPoints = 777;
    EXPECT_EQ(ReadBytes(dir / "PLAYER.GYM"), RecordsBytes(expected)) << c.name << ": member 5 saved, nothing else";
  }
}

TEST_F(MemberFindingTest, PromptsAndTheNotFoundLine) {
  ProgramRun run =
      Run("E"
          "G150\r"
          "Fnobody\r" +
          kPgDn + "QQ");
  ASSERT_EQ(run.code, 0) << run.report;
  const Screen* number = nullptr;
  const Screen* notFound = nullptr;
  for (const Screen& s : run.frames) {
    if (LineText(s, 21) == Padded("Enter Account Number: 150")) number = &s;
    if (LineText(s, 22).rfind("No member", 0) == 0) notFound = &s;
  }
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(LineText(*number, 20), std::string(80, ' '));
  for (int column = 1; column <= 22; ++column) EXPECT_EQ(AttrAt(*number, column, 21), 10) << column;
  EXPECT_EQ(AttrAt(*number, 23, 21), 5) << "the echo in magenta";

  ASSERT_NE(notFound, nullptr);
  EXPECT_EQ(LineText(*notFound, 21), Padded("Enter Part of a Name: nobody"));
  EXPECT_EQ(AttrAt(*notFound, 1, 21), 10);
  EXPECT_EQ(AttrAt(*notFound, 23, 21), 5);
  EXPECT_EQ(LineText(*notFound, 22), Padded("No member's name in LORD contains that."));
  EXPECT_EQ(AttrAt(*notFound, 1, 22), 12);
  EXPECT_EQ(LineText(*notFound, 23), Padded("<MORE>"));
  EXPECT_EQ(AttrAt(*notFound, 1, 23), 2);
  EXPECT_EQ(notFound->cursorLine, 23);
  EXPECT_EQ(notFound->cursorColumn, 7);
  // PgDn at the pause is taken whole: the member shown stays, and the
  // editor does not take its scan code for Q.
  std::vector<Screen> screens = PlayerEditorWaits(run);
  ASSERT_GE(screens.size(), 2u);
  EXPECT_EQ(ShownMember(screens.back()), 150);
  EXPECT_EQ(ReadBytes(dir / "PLAYER.GYM"), RecordsBytes(initial));
}

// A find that goes on past the last member says so below the editor of the
// member it found, where the prompts appear; one that does not says nothing.
TEST_F(MemberFindingTest, AFindThatWrapsSaysSo) {
  const char kWrapped[] = "  Found after going on past the last member, from member 1.";
  struct Case {
    const char* keys;
    int shown;
    bool wrapped;
  } cases[] = {
      {"Fgrim\r", 40, false}, {"G250\rFgrim\r", 40, true}, {"G7\rFzed\r", 7, true},  // round to the member shown itself
  };
  for (const Case& c : cases) {
    SetUp();
    ProgramRun run = Run(std::string("E") + c.keys + "QQ");
    ASSERT_EQ(run.code, 0) << c.keys << ": " << run.report;
    std::vector<Screen> screens = PlayerEditorWaits(run);
    ASSERT_FALSE(screens.empty()) << c.keys;
    const Screen& found = screens.back();
    EXPECT_EQ(ShownMember(found), c.shown) << c.keys;
    EXPECT_EQ(Trimmed(LineText(found, 21)), c.wrapped ? kWrapped : "") << c.keys;
    if (c.wrapped) {
      EXPECT_EQ(AttrAt(found, 3, 21), 8) << c.keys;
    }
    EXPECT_EQ(found.cursorLine, 19) << c.keys << ": the cursor waits behind Your selection";
    EXPECT_EQ(found.cursorColumn, 22) << c.keys;
  }
}

TEST_F(MemberFindingTest, WithoutPlayerDatNoNameIsFoundAndEditingGoesOn) {
  std::remove((dir / "LORD/PLAYER.DAT").c_str());
  ProgramRun run =
      Run("E"
          "Fwarrior\r"
          " "
          "]QQ");
  ASSERT_EQ(run.code, 0) << run.report;
  std::vector<Screen> screens = PlayerEditorWaits(run);
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_EQ(Trimmed(LineText(screens[1], 2).substr(41)), "1");
  EXPECT_EQ(Trimmed(LineText(screens[2], 2).substr(41)), "2");
}

// Fails every read of PLAYER.DAT once armed.
struct PlayerDatReadFails : FaultInjector {
  int BeforeOperation(FileOp op, const std::string& path) override {
    bool playerDat = path.size() >= 10 && path.compare(path.size() - 10, 10, "PLAYER.DAT") == 0;
    return armed && playerDat && op == FileOp::kRead ? kErrorRead : 0;
  }
  bool armed = false;
};

// Arms the fault when it hands out key number armAt (from 1).
struct ArmingTerminal : ScriptedTerminal {
  ArmingTerminal(const std::string& keys, PlayerDatReadFails& fault, std::size_t armAt)
      : ScriptedTerminal(keys), fault(fault), armAt(armAt) {}
  Key ReadKey() override {
    if (++handed == armAt) fault.armed = true;
    return ScriptedTerminal::ReadKey();
  }
  PlayerDatReadFails& fault;
  std::size_t armAt;
  std::size_t handed = 0;
};

TEST_F(MemberFindingTest, AFindThatFailsEndsTheProgramWithTheEditSaved) {
  const std::string keys =
      "E"
      "1777\r"
      "Fgrim\r";
  PlayerDatReadFails fault;
  ArmingTerminal term(keys, fault, keys.size());  // armed with the Enter of the name
  ProgramRun run = RunProgram(Program::kTorval, dir.path(), term, {&fault});
  EXPECT_EQ(run.code, kErrorRead);
  EXPECT_NE(run.report.find("PLAYER.DAT"), std::string::npos) << run.report;
  std::vector<GymMember> expected = initial;
  expected[1].trainingPoints = 777;
  EXPECT_EQ(ReadBytes(dir / "PLAYER.GYM"), RecordsBytes(expected));
}

TEST(ShownTextUpper, DropsColourCodesAsTheScreenDoes) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"Grim", "GRIM"},
      {"`2Grim`4bold", "GRIMBOLD"},
      {"``x", "X"},
      {"ends in `", "ENDS IN "},
      {"`", ""},
      {"a`%b`@c", "ABC"},
      // Accented letters with a capital of their own in code page 437 take
      // it (u, e acute, a and o umlaut, a ring, c cedilla, ae, n tilde);
      // those without one (a grave, 0x85) and other bytes (theta, 0xE9) stay.
      {"last\x81", "LAST\x9A"},
      {"\x82t\xE9", "\x90T\xE9"},
      {"\x84\x86\x87\x91\x94\xA4\x85", "\x8E\x8F\x80\x92\x99\xA5\x85"},
      {"\x9A\x90", "\x9A\x90"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownTextUpper(c.text), c.shown) << c.text;
}

// FindMemberByName on hand-made files.
TEST(FindMemberByName, AccountsThatSelectNoWholePlayerNeverMatch) {
  TempDir dir;
  MakeDir(dir / "LORD");
  std::vector<uint8_t> players;
  AppendRecord(players, PlayerNamed("Ann"));
  AppendRecord(players, PlayerNamed("Anna"));
  players.resize(players.size() + 100, 'A');  // a torn third record
  WriteBytes(dir / "LORD/PLAYER.DAT", players);
  std::vector<uint8_t> members;
  for (int16_t account : {0, 2, -1, 1, 0}) {  // record 0, then members 1 to 4
    GymMember m;
    m.lordAccount = account;
    AppendRecord(members, m);
  }
  WriteBytes(dir / "PLAYER.GYM", members);
  GymConfig config;
  config.lordDir.Assign("LORD\\");
  FileServices files(dir.path());

  struct Case {
    int16_t after;
    const char* part;
    std::optional<int16_t> found;
  } cases[] = {
      {1, "ann", 3},  {3, "ann", 4}, {4, "ann", 3}, {2, "anna", 3}, {1, "a", 3}, {1, "nobody", std::nullopt},
      {-1, "ann", 3},  // a number outside 1..4 starts from member 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindMemberByName(files, config, c.after, c.part), c.found) << c.after << " " << c.part;
  }
  EXPECT_EQ(LastMemberNumber(files), 4);
}

}  // namespace

}  // namespace gym
