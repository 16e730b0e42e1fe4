// The two editors of TORVAL through a real terminal, on the demo data: the
// configuration editor and the player editor each show their whole screen
// with its colours, take a key, a typed number and Enter, show the new
// value, and write exactly that value into their file on the way out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "expected_screens.h"
#include "records/records.h"
#include "terminal_scenario.h"

namespace gym {

namespace {

class EditorsTerminal : public DemoTerminal {};

// The configuration editor's screen on the demo's TORVAL.DAT (the defaults,
// with the LORD directory ..\lord\).
const std::vector<std::string> kConfigScreen = DefaultConfigScreen("..\\lord\\");

// The player editor's screen for the demo's member 1.
const std::string kPlayerScreen[] = {
    WithHelpHint("                         Thrag's Gymnasium v2.16 Player Editor"),
    "                         Account Number: 1",
    "",
    "",
    "  User name in LORD           : Grimbold the Tall",
    "  Account Number in LORD      : 0",
    "  (1) Total Training Points   : 325",
    "  (2) Total Defense Points    : 12",
    "  (3) Total Strength Points   : 22",
    "  (4) Total HitPoint Points   : 34",
    "  (5) Days Left of Membership : 25",
    "  (6) Training Uses Left Today: 13",
    "  (7) Armwrestles Left Today  : 1",
    "  (8) Challenged Champion?    : FALSE",
    "  (9) Blessed by Thrag?       : TRUE",
    "  (D)elete Player   ([)Previous    (])Next",
    "",
    "  Player Editor [1..9,D,[,],Q]",
    "  Your selection [Q]",
};

// Expects the screen to show `lines` from line 1 down and nothing below.
template <typename Lines>
void ExpectScreen(const PtySession& s, const Lines& lines) {
  for (int line = 1; line <= kScenarioLines; ++line) {
    std::string expected = line <= static_cast<int>(std::size(lines)) ? std::string(lines[line - 1]) : "";
    EXPECT_EQ(s.LineText(line), expected) << "line " << line << "\n" << s.Dump();
  }
}

struct ColourAt {
  int column, line, colour;
  const char* what;
};

void ExpectColours(const PtySession& s, const std::vector<ColourAt>& cells) {
  for (const ColourAt& c : cells) {
    EXPECT_EQ(s.ForegroundColour(c.column, c.line), c.colour) << c.what;
    EXPECT_EQ(s.BackgroundColour(c.column, c.line), 0) << c.what << ": black background";
  }
}

// C at the main menu, then C (daily uses), 42 and Enter, then Q: the screen
// shows every value in its colours, the prompt and the echo in theirs, the
// new value after Enter, and TORVAL.DAT differs from before in that field
// alone.
TEST_P(EditorsTerminal, ConfigurationEditorChangesDailyUses) {
  std::vector<uint8_t> before = ReadBytes(demo_.gym + "/TORVAL.DAT");
  ASSERT_EQ(before.size(), 560u);
  auto s = StartTorvalAtMenu();
  s->Send("c");
  ASSERT_TRUE(WaitForLine(*s, "Q Quit to Main")) << s->Dump();
  ExpectScreen(*s, kConfigScreen);
  EXPECT_EQ(s->CursorLine(), 22);
  EXPECT_EQ(s->CursorColumn(), 1);
  if (Colours()) {
    ExpectColours(*s, {{1, 1, 2, "the title in green"},
                       {1, 3, 5, "the key A in magenta"},
                       {3, 3, 2, "the label in green"},
                       {33, 3, 5, "the directory in magenta"},
                       {34, 4, 5, "the cost in magenta"},
                       {33, 6, 6, "the champion's own colour code (brown)"},
                       {1, 19, 5, "the key * in magenta"},
                       {33, 19, 5, "FALSE in magenta"},
                       {1, 20, 13, "the key Q in light magenta"},
                       {3, 20, 2, "Quit to Main in green"}});
  }

  s->Send("c");
  ASSERT_TRUE(WaitForLine(*s, "C New Value:")) << s->Dump();
  s->Send("42");
  ASSERT_TRUE(WaitForLine(*s, "C New Value: 42")) << s->Dump();
  EXPECT_EQ(LineEqualTo(*s, "C New Value: 42"), 22);
  EXPECT_EQ(s->CursorColumn(), 16);
  if (Colours()) {
    ExpectColours(*s, {{1, 22, 5, "the prompt's key in magenta"},
                       {3, 22, 2, "New Value in green"},
                       {14, 22, 5, "the echo in magenta"}});
  }
  s->Send("\r");
  ASSERT_TRUE(WaitForLine(*s, "C Daily uses                  : 42")) << s->Dump();
  EXPECT_EQ(s->LineText(22), "") << "the screen is drawn afresh";
  EXPECT_EQ(ReadBytes(demo_.gym + "/TORVAL.DAT"), before) << "nothing is saved before Q";

  s->Send("q");
  ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump();
  std::vector<uint8_t> expected = before;
  PutInt32(&expected[260], 42);
  EXPECT_EQ(ReadBytes(demo_.gym + "/TORVAL.DAT"), expected);
  s->Send("q");
  EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 0) << s->Dump() << s->ErrorOutput();
  EXPECT_EQ(s->SttySettings(), s->SttySettingsBefore());
}

// E at the main menu, then 1, 4321 and Enter, then Q: the title line with
// the version and its colours, the member's values and LORD name, the
// prompt two lines below the selection line with the echo in magenta, and
// PLAYER.GYM differs from before in member 1's training points alone.
TEST_P(EditorsTerminal, PlayerEditorChangesTrainingPoints) {
  std::vector<uint8_t> before = ReadBytes(demo_.gym + "/PLAYER.GYM");
  ASSERT_EQ(before.size(), 6u * GymMember::kSize);
  auto s = StartTorvalAtMenu();
  s->Send("e");
  ASSERT_TRUE(WaitForLine(*s, "  Your selection [Q]")) << s->Dump();
  ExpectScreen(*s, kPlayerScreen);
  EXPECT_EQ(s->CursorLine(), 19);
  EXPECT_EQ(s->CursorColumn(), 22);
  if (Colours()) {
    ExpectColours(*s, {{26, 1, 1, "T of Thrag in blue"},
                       {27, 1, 9, "h in light blue"},
                       {28, 1, 15, "r in white"},
                       {29, 1, 9, "a in light blue"},
                       {30, 1, 1, "g in blue"},
                       {31, 1, 1, "'s stays blue"},
                       {34, 1, 2, "Gymnasium in green"},
                       {45, 1, 2, "the version 2.16 in green"},
                       {26, 2, 2, "Account Number in green"},
                       {42, 2, 10, "the member number in light green"},
                       {33, 5, 2, "the LORD name in its own code's green"},
                       {4, 7, 5, "the key 1 in magenta"},
                       {33, 7, 2, "the value in green"},
                       {17, 18, 8, "the key list in dark grey"},
                       {18, 19, 10, "[ in light green"},
                       {19, 19, 5, "Q in magenta"}});
  }

  s->Send("1");
  ASSERT_TRUE(WaitForLine(*s, "Enter New Value:")) << s->Dump();
  EXPECT_EQ(LineEqualTo(*s, "Enter New Value:"), 21) << "two lines below the selection line";
  s->Send("4321");
  ASSERT_TRUE(WaitForLine(*s, "Enter New Value: 4321")) << s->Dump();
  EXPECT_EQ(s->CursorLine(), 21);
  EXPECT_EQ(s->CursorColumn(), 22);
  if (Colours()) ExpectColours(*s, {{18, 21, 5, "the echo in magenta"}});
  s->Send("\r");
  ASSERT_TRUE(WaitForLine(*s, "  (1) Total Training Points   : 4321")) << s->Dump();
  EXPECT_EQ(s->LineText(21), "") << "the screen is drawn afresh";
  EXPECT_EQ(s->CursorLine(), 19);

  s->Send("q");
  ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump();
  std::vector<uint8_t> expected = before;
  PutInt32(&expected[GymMember::kSize + 2], 4321);
  EXPECT_EQ(ReadBytes(demo_.gym + "/PLAYER.GYM"), expected);
  s->Send("q");
  EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 0) << s->Dump() << s->ErrorOutput();
  EXPECT_EQ(s->SttySettings(), s->SttySettingsBefore());
}

// D deletes member 1 at once; `torval undo` from the command line then
// gives back PLAYER.GYM byte for byte.
TEST_P(EditorsTerminal, DeleteUndoneGivesBackTheFile) {
  const std::string members = demo_.gym + "/PLAYER.GYM";
  std::vector<uint8_t> before = ReadBytes(members);
  auto s = StartTorvalAtMenu();
  s->Send("e");
  ASSERT_TRUE(WaitForLine(*s, "  Your selection [Q]")) << s->Dump();
  s->Send("D");
  ASSERT_TRUE(
      s->WaitUntil([&] { return ReadBytes(members).size() + GymMember::kSize == before.size(); }, kScenarioWaitMs))
      << s->Dump();
  s->Send("q");
  ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump();
  s->Send("q");
  EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 0) << s->Dump() << s->ErrorOutput();
  std::string undo = "cd '" + demo_.gym + "' && '" TORVAL_PATH "' undo >/dev/null";
  EXPECT_EQ(std::system(undo.c_str()), 0);
  EXPECT_EQ(ReadBytes(members), before);
}

INSTANTIATE_TEST_SUITE_P(Terms, EditorsTerminal, ::testing::ValuesIn(kTermTypes), TermParamName);

}  // namespace

}  // namespace gym
