// What TORVAL adds to the screens, through a real terminal on the demo
// data: Uninstall with nothing of the module's in LORD's list changes no
// file and says so below the menu until the next key; the F1 hint stands
// only on blank cells; a notice of our own never stays under the text that
// is written next on its line; and a PLAYER.DAT that is there but cannot be
// read (the super-user acting as the board's user) keeps the name line's
// text while the cause stands below the editor, and `torval members` says
// it once on standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "datafiles/config_file.h"
#include "expected_screens.h"
#include "records/records.h"
#include "terminal_scenario.h"

namespace gym {

namespace {

const char kEsc[] = "\x1b";
const char kDown[] = "\x1b[B";

std::vector<std::string> Lines(const PtySession& s, int first, int last) {
  std::vector<std::string> lines;
  for (int line = first; line <= last; ++line) lines.push_back(s.LineText(line));
  return lines;
}

const char kNotListed1[] = "      Thrag's Gymnasium is not in LORD's list:";
const char kNotListed2[] = "      nothing was removed, no news was written";

class OwnNoticesTerminal : public ::testing::Test {
 protected:
  DemoData demo_;
};

// The demo's list holds two other modules that mention GYM, but not this
// one: Uninstall lists them and waits at <MORE> as always; after the key
// neither LORD file changes (no "Some fool went and uninstalled" news), the
// main menu stands as at the start, and the notice stands on the two lines
// below it until the next key. On 24 lines as on 25.
TEST_F(OwnNoticesTerminal, UninstallWithoutTheEntryChangesNothingAndSaysSo) {
  for (int rows : {25, 24}) {
    DemoData demo;
    const std::map<std::string, std::string> before = DemoFiles(demo);
    auto s = StartTorval(demo.gym, rows);
    ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump();
    const std::vector<std::string> menu = Lines(*s, 1, 11);
    s->Send("U");
    ASSERT_TRUE(TypeAt(*s, "Is this correct? [Y/n]", "y")) << s->Dump();
    ASSERT_TRUE(WaitForLine(*s, "<MORE>")) << s->Dump();
    EXPECT_EQ(s->LineText(5), "C:\\DOORS\\LORD\\GYMNAST\\GYMNAST.EXE * C:\\DOORS\\LORD\\GYMNAST\\");
    EXPECT_EQ(s->LineText(8), "BARAK'S JUNGLE GYM");
    EXPECT_EQ(s->LineText(10), "<MORE>");
    EXPECT_EQ(LineHolding(*s, "not in LORD's list"), 0) << "nothing is said before the key";
    s->Send(" ");
    ASSERT_TRUE(WaitForLine(*s, kNotListed2)) << rows << " rows\n" << s->Dump();
    EXPECT_EQ(Lines(*s, 1, 11), menu) << "the main menu as drawn at the start";
    EXPECT_EQ(s->LineText(12), kNotListed1) << s->Dump();
    EXPECT_EQ(s->LineText(13), kNotListed2);
    EXPECT_EQ(s->ForegroundColour(7, 12), 12) << "the notice in light red";
    EXPECT_EQ(s->CursorLine(), 7) << "the cursor behind the marker";
    EXPECT_EQ(s->CursorColumn(), 6);
    EXPECT_EQ(DemoFiles(demo), before) << "the list and the news are byte for byte as before";

    s->Send(kDown);  // the next key takes the notice away, and acts
    ASSERT_TRUE(s->WaitUntil([&] { return LineHolding(*s, "not in LORD's list") == 0; }, kScenarioWaitMs)) << s->Dump();
    EXPECT_EQ(s->LineText(12), "");
    EXPECT_EQ(s->LineText(13), "");
    EXPECT_EQ(s->CursorLine(), 8) << "the marker moved down";
    s->Send("Q");
    EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 0) << s->Dump() << s->ErrorOutput();
    EXPECT_EQ(DemoFiles(demo), before);
  }
}

// A LORD directory and a champion long enough to scroll the configuration
// editor up by three lines: line 1 then shows a whole line of the
// directory, and the hint does not cover any of it.
TEST_F(OwnNoticesTerminal, TheHelpHintNeverCoversAFullFirstLine) {
  GymConfig config;
  SetDefaultConfig(config);
  const std::string lordDir = "..\\lord\\" + std::string(246, 'x') + "\\";
  config.lordDir.Assign(lordDir);
  config.champName.Assign(std::string(255, 'D'));
  auto bytes = config.Encode();
  WriteBytes(demo_.gym + "/TORVAL.DAT", std::vector<uint8_t>(bytes.begin(), bytes.end()));

  auto s = StartTorval(demo_.gym, 25);
  ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump();
  EXPECT_EQ(s->LineText(1), WithHelpHint("")) << "the hint on the blank line 1 of the menu";
  s->Send("C");
  ASSERT_TRUE(WaitForLine(*s, "Q Quit to Main")) << s->Dump();
  // Line 1 holds the directory's characters 49 to 128 (the label takes 32).
  EXPECT_EQ(s->LineText(1), lordDir.substr(48, 80)) << s->Dump();
  EXPECT_EQ(LineHolding(*s, "F1 Help"), 0) << s->Dump();
  s->Send("Q");
  ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump();
  EXPECT_EQ(s->LineText(1), WithHelpHint(""));
  s->Send("Q");
  EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 0) << s->Dump();
}

// The find's notice that it went on past the last member stands on the
// prompt line; the next F or 1 writes its prompt on a line blanked first.
TEST_F(OwnNoticesTerminal, ThePromptAfterTheWrapNoticeStandsAlone) {
  const std::map<std::string, std::string> before = DemoFiles(demo_);
  const std::string wrapped = "  Found after going on past the last member, from member 1.";
  auto s = StartTorval(demo_.gym, 25);
  ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump();
  s->Send("E");
  ASSERT_TRUE(TypeAt(*s, "Your selection [Q]", "G")) << s->Dump();
  ASSERT_TRUE(TypeAt(*s, "Enter Account Number:", "3\r")) << s->Dump();
  ASSERT_TRUE(WaitForLine(*s, "                         Account Number: 3")) << s->Dump();
  struct Step {
    const char* key;
    const char* prompt;
  } steps[] = {{"F", "Enter Part of a Name:"}, {"1", "Enter New Value:"}};
  for (const Step& step : steps) {
    s->Send("F");
    ASSERT_TRUE(TypeAt(*s, "Enter Part of a Name:", "grim\r")) << s->Dump();
    ASSERT_TRUE(WaitForLine(*s, wrapped)) << s->Dump();
    EXPECT_EQ(s->LineText(21), wrapped);
    EXPECT_EQ(s->LineText(2), "                         Account Number: 1");
    s->Send(step.key);
    ASSERT_TRUE(WaitForText(*s, step.prompt)) << step.key << "\n" << s->Dump();
    EXPECT_EQ(s->LineText(21), step.prompt) << step.key << ": nothing of the notice is left\n" << s->Dump();
    EXPECT_EQ(s->CursorLine(), 21);
    s->Send(kEsc);
    ASSERT_TRUE(s->WaitUntil([&] { return LineHolding(*s, "Enter ") == 0; }, kScenarioWaitMs)) << s->Dump();
  }
  s->Send("QQ");
  EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 0) << s->Dump();
  EXPECT_EQ(DemoFiles(demo_), before);
}

// Runs `TORVAL members` in dir; returns its standard error and sets code.
std::string MembersErrors(const std::string& dir, int& code) {
  std::string command = "cd '" + dir + "' && '" + TORVAL_PATH + "' members 2>&1 >/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string errors;
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) errors.append(buffer, n);
  int status = ::pclose(pipe);
  code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return errors;
}

// The board belongs to user 4321; PLAYER.DAT is root's own (0600). Run by
// root, TORVAL works as 4321 and cannot read it: the name line keeps "PLAYER.DAT
// not Found", and the cause stands below the editor at every redraw.
TEST_F(OwnNoticesTerminal, AnUnreadablePlayerFileShowsItsCause) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: gives the board to another user";
  ASSERT_EQ(::chmod(demo_.root.path().c_str(), 0755), 0);
  for (const std::string& dir : {demo_.gym, demo_.lord}) {
    ASSERT_EQ(::chown(dir.c_str(), 4321, 4322), 0);
    for (const std::string& name : FileNames(dir)) ASSERT_EQ(::chown((dir + "/" + name).c_str(), 4321, 4322), 0);
  }
  const std::string players = demo_.lord + "/PLAYER.DAT";
  ASSERT_EQ(::chown(players.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(players.c_str(), 0600), 0);
  const std::map<std::string, std::string> before = DemoFiles(demo_);
  const std::vector<std::string> cause = {
      "  ..\\lord\\PLAYER.DAT is there but cannot be read: access denied (permission",
      "  denied for user 4321, the owner of the module directory).",
  };

  for (int rows : {25, 24}) {
    auto s = StartTorval(demo_.gym, rows);
    ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump() << s->ErrorOutput();
    s->Send("E");
    ASSERT_TRUE(WaitForText(*s, "Your selection [Q]")) << s->Dump();
    for (int member = 1; member <= 2; ++member) {
      ASSERT_TRUE(WaitForLine(*s, "                         Account Number: " + std::to_string(member))) << s->Dump();
      EXPECT_EQ(s->LineText(5), "  User name in LORD           : PLAYER.DAT not Found") << s->Dump();
      EXPECT_EQ(Lines(*s, 23, 24), cause) << rows << " rows, member " << member << "\n" << s->Dump();
      EXPECT_EQ(s->ForegroundColour(3, 23), 12);
      EXPECT_EQ(s->CursorLine(), 19) << "the cursor waits behind Your selection";
      s->Send("]");
    }
    s->Send("1");  // the prompt goes on line 21, the cause stays in view
    ASSERT_TRUE(WaitForText(*s, "Enter New Value:")) << s->Dump();
    EXPECT_EQ(Lines(*s, 23, 24), cause) << s->Dump();
    s->Send(kEsc);
    ASSERT_TRUE(s->WaitUntil([&] { return LineHolding(*s, "Enter ") == 0; }, kScenarioWaitMs)) << s->Dump();
    s->Send("QQ");
    EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 0) << s->Dump() << s->ErrorOutput();
  }
  EXPECT_EQ(DemoFiles(demo_), before);

  int code = -1;
  std::string errors = MembersErrors(demo_.gym, code);
  EXPECT_EQ(code, 0) << errors;
  EXPECT_EQ(errors,
            "TORVAL: ..\\lord\\PLAYER.DAT is there but cannot be read: access denied (permission denied for user "
            "4321, the owner of the module directory). Names are shown as \"PLAYER.DAT not Found\".\n");
}

}  // namespace

}  // namespace gym
