// Install and Uninstall of TORVAL through a real terminal, on the demo data,
// whose list of modules holds two other modules that mention GYM (one in a
// directory name, one in a title): their questions and listings with the
// colours that tell the module's own lines from the others, and LORD's two
// files byte for byte afterwards.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "terminal_scenario.h"

namespace gym {

namespace {

class InstallTerminal : public DemoTerminal {};

// The demo's list of modules as the listings show it.
const char* const kOtherModulesShown[] = {
    "C:\\DOORS\\LORD\\GYMNAST\\GYMNAST.EXE * C:\\DOORS\\LORD\\GYMNAST\\",
    "THE TUMBLER'S HALL OF NIMBLE FEET",
    "C:\\DOORS\\LORD\\BARAK\\BARAK.EXE * C:\\DOORS\\LORD\\BARAK\\",
    "BARAK'S JUNGLE GYM",
};
const char* const kEntryShown[] = {
    "C:\\DOORS\\GYM\\GYM.EXE * C:\\DOORS\\GYM\\",
    "THRAG'S GYMNASIUM",
};

const char kEntryBytes[] =
    "C:\\DOORS\\GYM\\GYM.EXE * C:\\DOORS\\GYM\\\r\n"
    "`1T`9h`%r`9a`1g`2's Gymnasium\r\n";
const char kInstallNews[] =
    "  `2Something `0WONDERFUL `2has happened!\r\n"
    "  `1T`9h`%r`9a`1g`2's Gymnasium has been installed!\r\n"
    "                                `2-`0=`2-`0=`2-`0=`2-\r\n";
const char kUninstallNews[] =
    "  `2Tis a `0SAD `2time indeed....\r\n"
    "  `2Some fool went and uninstalled `1T`9h`%r`9a`1g`2's Gymnasium\r\n"
    "                                `2-`0=`2-`0=`2-`0=`2-\r\n";

// Expects the listing of the demo's modules and the module's entry from
// `firstLine` down, the others in light grey and the module's in green.
void ExpectListing(const PtySession& s, int firstLine, bool colours) {
  int line = firstLine;
  for (const char* text : kOtherModulesShown) {
    EXPECT_EQ(s.LineText(line), text) << "line " << line << "\n" << s.Dump();
    if (colours) {
      EXPECT_EQ(s.ForegroundColour(1, line), 7) << text;
    }
    ++line;
  }
  for (const char* text : kEntryShown) {
    EXPECT_EQ(s.LineText(line), text) << "line " << line << "\n" << s.Dump();
    if (colours) {
      EXPECT_EQ(s.ForegroundColour(1, line), 2) << text;
    }
    ++line;
  }
}

// I (Y, Enter, a directory without its backslash), I again (Y, Enter, the
// directory, N at the already-installed question), U (Y, a key at <MORE>),
// Q: the entry and the news are appended once; Uninstall takes out exactly
// the module's two lines, so 3RDPARTY.DAT is byte for byte the demo's again,
// and LOGNOW.TXT holds its news behind the demo's (whose Ctrl-Z is cut).
TEST_P(InstallTerminal, InstallThenUninstallKeepsOtherModules) {
  const std::string list = demo_.lord + "/3RDPARTY.DAT";
  const std::string news = demo_.lord + "/LOGNOW.TXT";
  const std::string listBefore = FileText(list);
  std::string newsBefore = FileText(news);
  ASSERT_EQ(newsBefore.back(), '\x1a');
  newsBefore.pop_back();
  const std::vector<std::string> lordNames = FileNames(demo_.lord);
  const std::vector<std::string> gymNames = FileNames(demo_.gym);

  auto s = StartTorvalAtMenu();
  s->Send("i");
  ASSERT_TRUE(WaitForLine(*s, "Install Thrag's Gymnasium? [Y/n]")) << s->Dump();
  EXPECT_EQ(s->LineText(1), "Thrag's Gymnasium ONLY works if LORD's communication options is set");
  EXPECT_EQ(s->LineText(2), "at REGULAR FOSSIL COMMUNICATIONS!!!! Otherwise it freezes!!!!");
  EXPECT_EQ(s->LineText(3), "Install Thrag's Gymnasium? [Y/n]");
  EXPECT_EQ(s->CursorLine(), 4);
  if (Colours()) {
    EXPECT_EQ(s->ForegroundColour(1, 1), 2);
    EXPECT_EQ(s->ForegroundColour(1, 3), 2);
    EXPECT_EQ(s->ForegroundColour(28, 3), 8) << "[Y/n] in dark grey";
  }
  s->Send("y");
  ASSERT_TRUE(WaitForLine(*s, "Is this correct? [Y/n]")) << s->Dump();
  EXPECT_EQ(s->LineText(5), "All directory names MUST be finished with a trailing backslash!!");
  EXPECT_EQ(s->LineText(6), "Lord system files directory: ..\\lord\\");
  EXPECT_EQ(s->LineText(7), "Is this correct? [Y/n]");
  if (Colours()) {
    EXPECT_EQ(s->ForegroundColour(1, 5), 13) << "the warning in light magenta";
    EXPECT_EQ(s->ForegroundColour(30, 6), 5) << "the directory in magenta";
    EXPECT_EQ(s->ForegroundColour(1, 7), 2);
    EXPECT_EQ(s->ForegroundColour(18, 7), 8);
  }
  s->Send("\r");  // Enter counts as Y here
  ASSERT_TRUE(TypeAt(*s, "Enter Gym system files directory name:", "C:\\DOORS\\GYM")) << s->Dump();
  ASSERT_TRUE(WaitForLine(*s, "Enter Gym system files directory name: C:\\DOORS\\GYM")) << s->Dump();
  EXPECT_EQ(s->CursorLine(), 8);
  s->Send("\r");
  ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump();
  EXPECT_EQ(FileText(list), listBefore + kEntryBytes);
  EXPECT_EQ(FileText(news), newsBefore + kInstallNews);

  // Again: now the listing shows the entry, and N at the question writes
  // nothing.
  s->Send("i");
  ASSERT_TRUE(TypeAt(*s, "Install Thrag's Gymnasium? [Y/n]", "y")) << s->Dump();
  ASSERT_TRUE(TypeAt(*s, "Is this correct? [Y/n]", "\r")) << s->Dump();
  ASSERT_TRUE(TypeAt(*s, "Enter Gym system files directory name:", "C:\\DOORS\\GYM\\\r")) << s->Dump();
  const std::string question = "Gymasium has already been installed.  Install anyway? [Y/n]";
  ASSERT_TRUE(WaitForLine(*s, question)) << s->Dump();
  EXPECT_EQ(s->LineText(9), "") << "the listing opens with an empty line";
  ExpectListing(*s, 10, Colours());
  EXPECT_EQ(s->LineText(16), "");
  EXPECT_EQ(s->LineText(17), question);
  EXPECT_EQ(s->CursorLine(), 18);
  EXPECT_EQ(s->CursorColumn(), 1);
  if (Colours()) {
    EXPECT_EQ(s->ForegroundColour(1, 17), 2);
    EXPECT_EQ(s->ForegroundColour(55, 17), 8) << "[ in dark grey";
    EXPECT_EQ(s->ForegroundColour(56, 17), 2) << "Y in green";
  }
  s->Send("n");
  ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump();
  EXPECT_EQ(FileText(list), listBefore + kEntryBytes) << "N installs nothing";
  EXPECT_EQ(FileText(news), newsBefore + kInstallNews);

  s->Send("u");
  ASSERT_TRUE(WaitForLine(*s, "Is this correct? [Y/n]")) << s->Dump();
  EXPECT_EQ(s->LineText(1), "All directory names MUST be finished with a trailing backslash!!");
  EXPECT_EQ(s->LineText(2), "Lord system files directory: ..\\lord\\");
  s->Send("y");
  ASSERT_TRUE(WaitForLine(*s, "<MORE>")) << s->Dump();
  ExpectListing(*s, 5, Colours());
  EXPECT_EQ(s->LineText(11), "");
  EXPECT_EQ(s->LineText(12), "<MORE>");
  EXPECT_EQ(s->CursorLine(), 12);
  EXPECT_EQ(s->CursorColumn(), 7);
  if (Colours()) {
    EXPECT_EQ(s->ForegroundColour(1, 12), 2) << "<MORE> in green";
  }
  EXPECT_EQ(FileText(list), listBefore + kEntryBytes) << "the list is replaced only after the key";
  s->Send(" ");
  ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump();
  for (int line = 12; line <= kScenarioLines; ++line) {
    EXPECT_EQ(s->LineText(line), "") << "the main menu alone, with no notice below it\n" << s->Dump();
  }
  s->Send("q");
  EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 0) << s->Dump() << s->ErrorOutput();

  EXPECT_EQ(FileText(list), listBefore) << "the other modules' lines are kept byte for byte";
  EXPECT_EQ(FileText(news), newsBefore + kInstallNews + kUninstallNews);
  EXPECT_EQ(FileNames(demo_.lord), lordNames) << "no temporary file is left";
  // Only the history of the two changes comes in beside the module's files.
  std::vector<std::string> withHistory = gymNames;
  withHistory.push_back("TORVAL.HIS");
  std::sort(withHistory.begin(), withHistory.end());
  EXPECT_EQ(FileNames(demo_.gym), withHistory) << "the module's own files are not touched";
  EXPECT_EQ(s->SttySettings(), s->SttySettingsBefore());
}

INSTANTIATE_TEST_SUITE_P(Terms, InstallTerminal, ::testing::ValuesIn(kTermTypes), TermParamName);

}  // namespace

}  // namespace gym
