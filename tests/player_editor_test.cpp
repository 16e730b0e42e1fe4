// Whole-program scenarios of the player editor (command E): its screen cell
// by cell, paging past both ends, every key's clamp against the record in
// PLAYER.GYM, deleting in the middle and at the end, member files that hold
// no member, extended keys, and the piece behind the last whole record.
#include <gtest/gtest.h>

#include "board.h"
#include "datafiles/config_file.h"
#include "datafiles/member_file.h"
#include "expected_screens.h"
#include "fault_host.h"
#include "program_run.h"
#include "scripted_terminal.h"
#include "temp_dir.h"
#include "torval/torval.h"

namespace gym {

namespace {

// Taking the array by reference lets N count each character of the literal, embedded zeros
// included, so a key string may hold the zero that leads an extended key.
template <std::size_t N>
std::string Keys(const char (&text)[N]) {
  // N also counts the literal's closing zero, hence N - 1. Building the string from the pointer
  // alone would stop at the first zero: "E\0D" would shrink to "E".
  return std::string(text, N - 1);
}

// The two daily counters are derived from the seed so that the screen test can foretell them: seed
// 120 gives 120 % 7 = 1 training use and 120 % 5 = 0 armwrestles.
GymMember Member(int16_t account, int32_t seed) {
  GymMember m = SeededMember(account, seed);
  m.trainingUsesLeft = static_cast<int16_t>(seed % 7);
  m.armWrestlesLeft = static_cast<int16_t>(seed % 5);
  return m;
}

// Builds the whole expected image of PLAYER.GYM: the records back to back, then a piece too short
// to be a record. Tests compare complete files with it, so a stray byte anywhere shows.
std::vector<uint8_t> Encoded(const std::vector<GymMember>& members, const std::vector<uint8_t>& piece = {}) {
  std::vector<uint8_t> bytes = RecordsBytes(members);
  bytes.insert(bytes.end(), piece.begin(), piece.end());
  return bytes;
}

// Record 0, never shown, and three members: the second's player is the
// third of PLAYER.DAT, the third's player does not exist.
GymMember Record0() { return Member(0, 5); }
// Account 0 is the first player of PLAYER.DAT, so account numbers count from 0 while the editor
// numbers its members from 1.
GymMember Member1() {
  GymMember m = Member(0, 120);
  m.challengedChamp = 2;  // true, though not as the editor writes it
  m.blessed = 0;
  return m;
}
GymMember Member2() { return Member(2, 340); }
GymMember Member3() { return Member(7, 560); }

// Shown in place of the name when a member's account has no player, as account 7 has none among
// the three players SetUp writes.
const std::string kNotFound = "Player Not Found in PLAYER.DAT";

// Records which data files were written (journals aside).
struct RenameLog : FaultInjector {
  // Only observes: it returns 0 for each operation, and the runs that use it go on to complete
  // their writes.
  int BeforeOperation(FileOp op, const std::string& hostPath) override {
    // With no separator in the path, find_last_of gives npos, and npos + 1 wraps to 0, so the
    // whole path is taken as the name.
    std::string name = hostPath.substr(hostPath.find_last_of("/\\") + 1);
    if (op == FileOp::kWrite && name.find(".TJ$") == std::string::npos) renamed.push_back(name);
    return 0;
  }
  // One entry for each write operation, so a file written in several steps is listed several
  // times. The tests only ask whether the list is empty.
  std::vector<std::string> renamed;
};

// A run, with the data files it wrote.
struct EditorRun : ProgramRun {
  std::vector<std::string> renamed;
};

// The text must not exceed the 80 columns: the subtraction is unsigned, and a longer text would
// ask for a huge run of blanks.
std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }
// On an all-blank text find_last_not_of gives npos, which wraps to 0, and the erase leaves an
// empty string.
std::string Trimmed(std::string text) { return text.erase(text.find_last_not_of(' ') + 1); }

// The member number and the name that a screen shows.
std::string Shown(const Screen& s) {
  // Columns and lines count from 1 but string offsets from 0: the number starts in column 42 (25
  // blanks and the 16 characters of "Account Number: "), the name in column 33.
  return Trimmed(LineText(s, 2).substr(41)) + " " + Trimmed(LineText(s, 5).substr(32));
}

void ExpectAttr(const Screen& s, int column, int line, std::size_t length, uint8_t attr, const char* what) {
  // Checks cell by cell with a non-fatal expectation, so one wrong stretch of colour reports each
  // column it covers.
  for (std::size_t i = 0; i < length; ++i) {
    EXPECT_EQ(AttrAt(s, column + static_cast<int>(i), line), attr) << what << ", column " << column + i;
  }
}

class PlayerEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first player's name starts with a colour code, which the screen must turn into a colour
    // and not print. The order of the names fixes their accounts: Alda 0, Borin 1, Cael 2.
    LayOutModuleDir(dir.path(), {PlayerNamed("`4Alda"), PlayerNamed("Borin"), PlayerNamed("Cael")}, Initial());
  }

  static std::vector<uint8_t> Initial() { return Encoded({Record0(), Member1(), Member2(), Member3()}); }

  EditorRun Run(const std::string& keys) {
    RenameLog log;
    EditorRun run;
    // Assigns only the base part of the result. The list of written files is copied from the log
    // afterwards, once the program has ended, because the log dies with this method.
    static_cast<ProgramRun&>(run) = RunProgram(Program::kTorval, dir.path(), keys, {&log});
    run.renamed = log.renamed;
    return run;
  }

  std::vector<uint8_t> Members() const { return ReadBytes(dir / "PLAYER.GYM"); }
  // The position counts records from 0 and includes the hidden record 0, so position 1 is the
  // editor's member 1.
  GymMember StoredMember(std::size_t position) const {
    std::vector<uint8_t> bytes = Members();
    GymMember::Bytes raw{};
    // A fatal assertion needs a function that returns void, so the size is expected here and
    // tested again on the next line, which keeps the copy from running past a short file.
    EXPECT_GE(bytes.size(), (position + 1) * GymMember::kSize);
    if (bytes.size() < (position + 1) * GymMember::kSize) return GymMember{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(position * GymMember::kSize), raw.size(), raw.begin());
    return GymMember::Decode(raw);
  }

  TempDir dir;
};

TEST_F(PlayerEditorTest, ScreenOfAMember) {
  // E opens the editor, the first Q leaves it and the second ends the program, so the editor waits
  // for a key just once.
  EditorRun run = Run("EQQ");
  ASSERT_EQ(run.code, 0) << run.report;
  std::vector<Screen> screens = PlayerEditorWaits(run);
  ASSERT_EQ(screens.size(), 1u);
  const Screen& s = screens[0];
  const std::string indent(25, ' ');
  const std::string lines[] = {
      WithHelpHint(indent + "Thrag's Gymnasium v2.16 Player Editor"),
      indent + "Account Number: 1",
      "",
      "",
      "  User name in LORD           : Alda",
      "  Account Number in LORD      : 0",
      "  (1) Total Training Points   : 120",
      "  (2) Total Defense Points    : 121",
      "  (3) Total Strength Points   : 122",
      "  (4) Total HitPoint Points   : 123",
      "  (5) Days Left of Membership : 27",
      "  (6) Training Uses Left Today: 1",
      "  (7) Armwrestles Left Today  : 0",
      "  (8) Challenged Champion?    : TRUE",
      "  (9) Blessed by Thrag?       : FALSE",
      "  (D)elete Player   ([)Previous    (])Next",
      "",
      "  Player Editor [1..9,D,[,],Q] ",
      "  Your selection [Q] ",
  };
  for (int line = 1; line <= 25; ++line) {
    std::string expected = line <= 19 ? lines[line - 1] : "";
    EXPECT_EQ(LineText(s, line), Padded(expected)) << "line " << line << "\n" << ScreenDump(s);
  }
  // Five attributes for the five letters of "Thrag", which start in column 26 behind the 25
  // blanks.
  const uint8_t nameColours[] = {1, 9, 15, 9, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(AttrAt(s, 26 + i, 1), nameColours[i]) << "title letter " << i;
  ExpectAttr(s, 31, 1, 2, 1, "'s in blue");
  ExpectAttr(s, 34, 1, 29, 2, "Gymnasium v2.16 Player Editor");
  ExpectAttr(s, 26, 2, 16, 2, "Account Number: ");
  EXPECT_EQ(AttrAt(s, 42, 2), 10) << "the member number in light green";
  ExpectAttr(s, 3, 5, 30, 2, "name label");
  // The name is stored as "`4Alda": the code gives attribute 4 to the four letters and takes up no
  // column itself.
  ExpectAttr(s, 33, 5, 4, 4, "the name's own colour code");
  for (int line = 7; line <= 15; ++line) {
    EXPECT_EQ(AttrAt(s, 3, line), 2) << line;
    EXPECT_EQ(AttrAt(s, 4, line), 5) << line << ": the key";
    EXPECT_EQ(AttrAt(s, 5, line), 2) << line;
    ExpectAttr(s, 33, line, Trimmed(LineText(s, line)).size() - 32, 2, "value");
  }
  EXPECT_EQ(AttrAt(s, 4, 16), 5);
  EXPECT_EQ(AttrAt(s, 22, 16), 5);
  EXPECT_EQ(AttrAt(s, 37, 16), 5);
  ExpectAttr(s, 17, 18, 14, 8, "[1..9,D,[,],Q]");
  EXPECT_EQ(AttrAt(s, 18, 19), 10);
  EXPECT_EQ(AttrAt(s, 19, 19), 5);
  EXPECT_EQ(AttrAt(s, 20, 19), 10);
  EXPECT_EQ(s.cursorColumn, 22);
}

TEST_F(PlayerEditorTest, PagingPastBothEnds) {
  // [ at member 1 does nothing; ] on the last member shows it again under
  // the same number, with its own LORD record. Nothing was changed, so no
  // step writes. A second E starts at member 1 again.
  EditorRun run =
      Run("E[]]]][Q"
          "EQ"
          "Q");
  ASSERT_EQ(run.code, 0) << run.report;
  EXPECT_EQ(run.keysLeft, 0u);
  std::vector<std::string> shown;
  for (const Screen& s : PlayerEditorWaits(run)) shown.push_back(Shown(s));
  std::vector<std::string> expected = {"1 Alda",         "1 Alda",         "2 Cael", "3 " + kNotFound,
                                       "3 " + kNotFound, "3 " + kNotFound, "2 Cael", "1 Alda"};
  // One screen for each wait: the opening one, one for each of the six paging keys, and the one
  // after the second E.
  EXPECT_EQ(shown, expected);
  EXPECT_TRUE(run.renamed.empty()) << "a member that was only looked at is not written";
  EXPECT_EQ(Members(), Initial());
}

// The field of member 1 that a key edits.
int32_t FieldOf(const GymMember& m, char key) {
  switch (key) {
    case '1': return m.trainingPoints;
    case '2': return m.defensePoints;
    case '3': return m.strengthPoints;
    case '4': return m.hitPointPoints;
    case '5': return m.membershipDays;
    case '6': return m.trainingUsesLeft;
    case '7': return m.armWrestlesLeft;
    case '8': return m.challengedChamp;
    case '9': return m.blessed;
  }
  // Keys 1 to 9 don't get here. The table below expects no negative value, so a case with a wrong
  // field letter fails instead of passing unnoticed.
  return -99;
}

TEST_F(PlayerEditorTest, EveryKeyWithItsClamp) {
  struct Case {
    char field;
    // The first character picks the field and the rest is the answer: "545\r" is key 5, then 45,
    // which the limit turns into 30. Keys 8 and 9 flip their flag at once and take no answer.
    std::string keys;  // typed in the editor on member 1, before leaving
    // Fields 5 to 7 keep the low 16 bits as a signed number before the clamp: 65548 - 65536 = 12
    // is stored, 70000 becomes 4464, while 40000 reads as -25536 and ends as 0.
    int32_t stored;
  } cases[] = {
      {'1', "1-5\r", 0},
      {'1', "1100000\r", 100000},  // 32 bits: kept whole
      {'1', "12147483647\r", 2147483647},
      {'1', "1x\r", 120},  // not a number: unchanged
      {'2', "2-1\r", 0},
      {'2', "20\r", 0},
      {'3', "377\r", 77},
      {'4', "4-2147483648\r", 0},
      {'5', "545\r", 30},
      {'5', "5-3\r", 0},
      {'5', "530\r", 30},
      {'5', "565548\r", 12},  // low 16 bits
      {'5', "565535\r", 0},   // reads as -1
      {'5', "5abc\r", 27},
      {'6', "670000\r", 4464},
      {'6', "640000\r", 0},  // reads as -25536
      {'6', "6-1\r", 0},
      {'6', "632767\r", 32767},
      {'7', "712\r", 12},
      {'7', "798304\r", 0},  // reads as -32768
      {'8', "8", 0},         // a flag byte of 2 is true
      {'8', "88", 1},
      {'9', "9", 1},
      {'9', "99", 0},
  };
  // Q, q and Enter, which takes the offered [Q], must all leave the editor with the change saved,
  // so the whole table runs once for each.
  for (const std::string& leave : {std::string("Q"), std::string("q"), std::string("\r")}) {
    for (const Case& c : cases) {
      // The pass before saved its change, so each pass needs the starting file again.
      WriteBytes(dir / "PLAYER.GYM", Initial());
      EditorRun run = Run("E" + c.keys + leave + "Q");
      ASSERT_EQ(run.code, 0) << c.keys << ": " << run.report;
      EXPECT_EQ(run.keysLeft, 0u) << c.keys;
      EXPECT_EQ(FieldOf(StoredMember(1), c.field), c.stored) << "keys " << c.keys;
      // Compared with Member1 as built, so an edit of another field must also leave the flag byte
      // 2 as it is and not tidy it to 1.
      for (char other = '1'; other <= '9'; ++other) {
        if (other != c.field) {
          EXPECT_EQ(FieldOf(StoredMember(1), other), FieldOf(Member1(), other)) << c.keys;
        }
      }
      EXPECT_EQ(StoredMember(1).lordAccount, 0);
      std::vector<uint8_t> others = Members();
      // Cuts out record 1, bytes 26 to 51, the only one that may differ; what is left must equal
      // the other three records byte for byte.
      others.erase(others.begin() + 26, others.begin() + 52);
      EXPECT_EQ(others, Encoded({Record0(), Member2(), Member3()})) << c.keys << ": the other records stay";
      std::vector<Screen> screens = PlayerEditorWaits(run);
      ASSERT_GE(screens.size(), 2u) << c.keys;
      EXPECT_EQ(Trimmed(LineText(screens.back(), 6 + (c.field - '0'))).substr(32),
                c.field >= '8' ? (c.stored != 0 ? "TRUE" : "FALSE") : std::to_string(c.stored))
          << c.keys << ": the screen drawn afresh shows the value";
    }
  }
}

TEST_F(PlayerEditorTest, PromptsBelowTheScreen) {
  EditorRun run = Run("E14\r54\rQQ");
  ASSERT_EQ(run.code, 0) << run.report;
  const Screen* plain = nullptr;
  const Screen* days = nullptr;
  for (const Screen& s : run.frames) {
    // The cursor picks the frame: behind "Enter New Value: 4", 18 characters, it stands in column
    // 19. Keeping the first match means nothing drawn later for key 5 can replace the frame of key
    // 1.
    if (s.cursorLine == 21 && s.cursorColumn == 19 && plain == nullptr) plain = &s;
    // The prompt with its limit is longer: 25 columns and the echoed 4 put the cursor in column
    // 27.
    if (s.cursorLine == 21 && s.cursorColumn == 27) days = &s;
  }
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(LineText(*plain, 20), std::string(80, ' '));
  EXPECT_EQ(LineText(*plain, 21), Padded("Enter New Value: 4"));
  ExpectAttr(*plain, 1, 21, 17, 10, "the prompt in the selection line's colour");
  EXPECT_EQ(AttrAt(*plain, 18, 21), 5) << "the echo in magenta";
  // Key 5: two backspaces put the dark grey limit over the prompt's colon.
  ASSERT_NE(days, nullptr);
  EXPECT_EQ(LineText(*days, 21), Padded("Enter New Value[MAX 30] :4"));
  ExpectAttr(*days, 1, 21, 15, 10, "Enter New Value");
  ExpectAttr(*days, 16, 21, 10, 8, "[MAX 30] :");
  EXPECT_EQ(AttrAt(*days, 26, 21), 5);
}

TEST_F(PlayerEditorTest, DeleteInTheMiddleShowsTheNextMemberUnderTheSameNumber) {
  EditorRun run = Run("EDQQ");
  ASSERT_EQ(run.code, 0) << run.report;
  // The records behind the deleted one move up by one place, and record 0 keeps its own.
  EXPECT_EQ(Members(), Encoded({Record0(), Member2(), Member3()}));
  std::vector<Screen> screens = PlayerEditorWaits(run);
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(Shown(screens[1]), "1 Cael");
  EXPECT_EQ(Trimmed(LineText(screens[1], 7)), "  (1) Total Training Points   : 340");
}

TEST_F(PlayerEditorTest, DeleteAtTheEndStepsBackToTheMemberBefore) {
  // The member before is shown with its own record and LORD name, and a
  // change made to it is saved.
  EditorRun run =
      Run("E]]D"
          "3999\r"
          "Q"
          "Q");
  ASSERT_EQ(run.code, 0) << run.report;
  GymMember changed = Member2();
  changed.strengthPoints = 999;
  EXPECT_EQ(Members(), Encoded({Record0(), Member1(), changed}));
  std::vector<Screen> screens = PlayerEditorWaits(run);
  // The opening screen, two steps forward, the delete and the edit make five waits, so index 3 is
  // the screen right after the delete.
  ASSERT_EQ(screens.size(), 5u);
  EXPECT_EQ(Shown(screens[3]), "2 Cael");
  EXPECT_EQ(Trimmed(LineText(screens[3], 6)), "  Account Number in LORD      : 2");
}

TEST_F(PlayerEditorTest, DeletingTheLastMemberLeavesNoPlayers) {
  EditorRun run =
      Run("EDDD"
          " "
          "Q");
  ASSERT_EQ(run.code, 0) << run.report;
  EXPECT_EQ(run.keysLeft, 0u);
  EXPECT_EQ(Members(), Encoded({Record0()}));
  ASSERT_GE(run.frames.size(), 3u);
  // Counted from the end, so the frames of the three deletes don't matter: the message, then the
  // main menu that follows the blank, then the last frame.
  const Screen& message = run.frames[run.frames.size() - 3];
  EXPECT_EQ(LineText(message, 1), Padded("PLAYER.GYM holds no players."));
  EXPECT_EQ(LineText(message, 3), Padded("<MORE>"));
  EXPECT_EQ(LineText(run.frames[run.frames.size() - 2], 7).substr(4, 16), "\xFB (E)dit Players");
}

TEST_F(PlayerEditorTest, FilesWithoutAMemberShowNoPlayers) {
  // Q at the pause is discarded: the main menu follows and the program goes
  // on. Nothing is written, nothing is created.
  struct Case {
    const char* name;
    bool exists;
    std::vector<uint8_t> bytes;
    const char* says;
  } cases[] = {
      {"no file", false, {}, "PLAYER.GYM NOT FOUND! No players exist."},
      {"an empty file", true, {}, "PLAYER.GYM holds no players."},
      {"a piece shorter than a record", true, std::vector<uint8_t>(10, 1), "PLAYER.GYM holds no players."},
      {"record 0 only", true, Encoded({Record0()}), "PLAYER.GYM holds no players."},
      {"record 0 and a piece", true, Encoded({Record0()}, {1, 2, 3, 4}), "PLAYER.GYM holds no players."},
  };
  for (const Case& c : cases) {
    if (c.exists) {
      WriteBytes(dir / "PLAYER.GYM", c.bytes);
    } else {
      std::remove((dir / "PLAYER.GYM").c_str());
    }
    EditorRun run = Run("EQQ");
    EXPECT_EQ(run.code, 0) << c.name << ": " << run.report;
    // Both Qs must be used up: the first by the pause, the second by the main menu. Had the first
    // one ended the program, a key would be left.
    EXPECT_EQ(run.keysLeft, 0u) << c.name;
    EXPECT_TRUE(PlayerEditorWaits(run).empty()) << c.name;
    ASSERT_GE(run.frames.size(), 3u) << c.name;
    const Screen& message = run.frames[1];
    EXPECT_EQ(LineText(message, 1), Padded(c.says)) << c.name;
    ExpectAttr(message, 1, 1, std::string(c.says).size(), 2, c.name);
    EXPECT_EQ(LineText(message, 2), std::string(80, ' ')) << c.name;
    EXPECT_EQ(LineText(message, 3), Padded("<MORE>")) << c.name;
    EXPECT_EQ(message.cursorColumn, 7) << c.name;
    // Looking for members must not create the file when it was missing.
    EXPECT_EQ(PathExists(dir / "PLAYER.GYM"), c.exists) << c.name;
    if (c.exists) {
      EXPECT_EQ(Members(), c.bytes) << c.name;
    }
    EXPECT_TRUE(run.renamed.empty()) << c.name;
  }
}

// The key literal is split before the 1 because "\01" would be read as a single octal escape,
// which would lose both the zero and the key.
TEST_F(PlayerEditorTest, ExtendedKeysAreDroppedWhole) {
  // F10 (scan code D), Alt-V (/), Shift-F8 and Shift-F10 ([ and ]),
  // Alt-N (1), Alt-F10 (q): none acts; the plain keys after them still do.
  EditorRun run = Run(Keys("E\0D\0/\0[\0]\0"
                           "1\0q") +
                      "]Q"
                      "Q");
  ASSERT_EQ(run.code, 0) << run.report;
  EXPECT_EQ(run.keysLeft, 0u);
  EXPECT_EQ(Members(), Initial());
  std::vector<std::string> shown;
  for (const Screen& s : PlayerEditorWaits(run)) shown.push_back(Shown(s));
  // Seven times the same member: the opening screen and one more wait after each of the six
  // extended keys.
  std::vector<std::string> expected(7, "1 Alda");
  expected.push_back("2 Cael");
  EXPECT_EQ(shown, expected);
  EXPECT_TRUE(run.renamed.empty()) << "nothing was changed, so nothing was written";
}

// The literal is split after \x1b because a hex escape takes in all hex digits that follow, and
// the 0 and d would become part of it.
TEST_F(PlayerEditorTest, OtherKeysAreDroppedWithoutOutput) {
  EditorRun run =
      Run("EX\x1b"
          "0"
          "dq"
          "Q");  // d on member 1 deletes it
  ASSERT_EQ(run.code, 0) << run.report;
  std::vector<Screen> screens = PlayerEditorWaits(run);
  ASSERT_EQ(screens.size(), 5u);
  // Index 0 is the opening screen, and 1 to 3 follow X, Escape and 0. The fifth screen comes after
  // the delete and is meant to differ.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(screens[i].cells, screens[0].cells) << "after key " << i;
  EXPECT_EQ(Members(), Encoded({Record0(), Member2(), Member3()}));
}

TEST_F(PlayerEditorTest, PieceBehindTheLastMemberSurvivesTheEditor) {
  const std::vector<uint8_t> piece = {9, 8, 7, 6, 5, 4, 3, 2};
  WriteBytes(dir / "PLAYER.GYM", Encoded({Record0(), Member1(), Member2()}, piece));
  EditorRun run =
      Run("E]]]"
          "D"
          "Q"
          "Q");
  ASSERT_EQ(run.code, 0) << run.report;
  std::vector<std::string> shown;
  for (const Screen& s : PlayerEditorWaits(run)) shown.push_back(Shown(s));
  EXPECT_EQ(shown, (std::vector<std::string>{"1 Alda", "2 Cael", "2 Cael", "2 Cael", "1 Alda"}));
  // The piece moves up with the delete: it started at byte 78 behind three records and now starts
  // at byte 52 behind two.
  EXPECT_EQ(Members(), Encoded({Record0(), Member1()}, piece));
}

TEST_F(PlayerEditorTest, MissingPlayerDatShowsItsTextAndEditingGoesOn) {
  std::remove((dir / "LORD/PLAYER.DAT").c_str());
  // Key 1 with the answer 500, not the number 1500.
  EditorRun run = Run("E1500\rQQ");
  ASSERT_EQ(run.code, 0) << run.report;
  std::vector<Screen> screens = PlayerEditorWaits(run);
  ASSERT_FALSE(screens.empty());
  EXPECT_EQ(Shown(screens[0]), "1 PLAYER.DAT not Found");
  EXPECT_EQ(StoredMember(1).trainingPoints, 500);
}

}  // namespace

namespace {

// After a game reset LORD's PLAYER.DAT is empty: the editor still opens, every
// member is named as not found, and changes are saved.
TEST_F(PlayerEditorTest, EmptyPlayerDatAfterAGameResetStillLetsTheSysopEdit) {
  WriteBytes(dir / "LORD/PLAYER.DAT", {});
  EditorRun run = Run("E1500\r]QQ");
  ASSERT_EQ(run.code, 0) << run.report;
  std::vector<Screen> screens = PlayerEditorWaits(run);
  ASSERT_GE(screens.size(), 3u);
  EXPECT_EQ(Shown(screens[0]), "1 " + kNotFound);
  EXPECT_EQ(Shown(screens.back()), "2 " + kNotFound);
  EXPECT_EQ(StoredMember(1).trainingPoints, 500);
  // The editor must leave LORD's own file alone, even where it finds no player in it.
  EXPECT_TRUE(ReadBytes(dir / "LORD/PLAYER.DAT").empty());
}

}  // namespace

}  // namespace gym
