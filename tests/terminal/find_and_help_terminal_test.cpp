// The help screens and the keys that find a member, through a real terminal
// on the demo data: F1 on the main menu and in the player editor shows the
// keys and the next key brings the screen back as it was; End, Home, PgDn,
// PgUp, / with part of a name and G with a number go where they say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/records.h"
#include "terminal_scenario.h"

namespace gym {

namespace {

class FindAndHelpTerminal : public DemoTerminal {};

// The xterm forms of the keys; the backend decodes them under every type.
const std::string kF1 = "\x1bOP";
const std::string kHome = "\x1b[H";
const std::string kEnd = "\x1b[F";
const std::string kPgUp = "\x1b[5~";
const std::string kPgDn = "\x1b[6~";
const std::string kDown = "\x1b[B";

std::vector<std::string> Lines(const PtySession& s) {
  std::vector<std::string> lines;
  for (int line = 1; line <= kScenarioLines; ++line) lines.push_back(s.LineText(line));
  return lines;
}

std::string MemberLine(int n) { return "                         Account Number: " + std::to_string(n); }

TEST_P(FindAndHelpTerminal, HelpComesAndGoesAndTheKeysFindMembers) {
  std::vector<uint8_t> members = ReadBytes(demo_.gym + "/PLAYER.GYM");
  auto s = StartTorvalAtMenu();
  std::vector<std::string> menu = Lines(*s);

  s->Send(kF1);
  ASSERT_TRUE(WaitForLine(*s, "  Thrag's Gymnasium: keys of the main menu")) << s->Dump();
  EXPECT_EQ(LineEqualTo(*s, "    F1              this help"), 11) << s->Dump();
  if (Colours()) {
    EXPECT_EQ(s->ForegroundColour(5, 4), 5) << "a key in magenta";
    EXPECT_EQ(s->ForegroundColour(21, 4), 2) << "what it does in green";
  }
  s->Send(kDown);  // leaves the help, and does not move the marker
  ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump();
  EXPECT_EQ(Lines(*s), menu) << s->Dump();
  EXPECT_EQ(s->CursorLine(), 7);
  EXPECT_EQ(s->CursorColumn(), 6);

  s->Send("e");
  ASSERT_TRUE(WaitForLine(*s, "  Your selection [Q]")) << s->Dump();
  struct Step {
    std::string keys;
    int member;
  } steps[] = {{kEnd, 5}, {kHome, 1}, {kPgDn, 5}, {kPgUp, 1}, {"/", 0}, {"bRAN\r", 4}, {"g", 0}, {"2\r", 2}};
  for (const Step& step : steps) {
    s->Send(step.keys);
    if (step.member == 0) {
      ASSERT_TRUE(WaitForText(*s, "Enter ")) << s->Dump();
      EXPECT_EQ(s->CursorLine(), 21) << s->Dump();
      continue;
    }
    ASSERT_TRUE(WaitForLine(*s, MemberLine(step.member))) << "after " << step.keys.substr(1) << "\n" << s->Dump();
    ASSERT_TRUE(WaitForLine(*s, "  Your selection [Q]")) << s->Dump();
  }
  EXPECT_EQ(s->LineText(5), "  User name in LORD           : Maerwen");
  std::vector<std::string> editor = Lines(*s);

  s->Send(kF1);
  ASSERT_TRUE(WaitForLine(*s, "  Thrag's Gymnasium: keys of the player editor")) << s->Dump();
  s->Send(kPgDn);  // leaves the help whole: neither pages nor leaves the editor
  ASSERT_TRUE(WaitForLine(*s, "  Your selection [Q]")) << s->Dump();
  EXPECT_EQ(Lines(*s), editor) << s->Dump();
  EXPECT_EQ(s->CursorLine(), 19);
  EXPECT_EQ(s->CursorColumn(), 22);

  s->Send("q");
  ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump();
  s->Send("q");
  EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 0) << s->Dump() << s->ErrorOutput();
  EXPECT_EQ(ReadBytes(demo_.gym + "/PLAYER.GYM"), members) << "nothing was changed";
}

INSTANTIATE_TEST_SUITE_P(Terms, FindAndHelpTerminal, ::testing::ValuesIn(kTermTypes), TermParamName);

}  // namespace

}  // namespace gym
