// TORVAL through a real terminal as a new sysop meets it over SSH: a
// terminal of 80x24 runs it (showing the 24 lines that matter), the key
// Ctrl-\ breaks off on every screen and at the size notice with nothing
// written,
// Ctrl-C is an ordinary key, Esc at every prompt of both editors keeps the
// value, and the texts of what went wrong say what happened.
#include <gtest/gtest.h>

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

const char kCtrlBackslash[] = "\x1c";
const char kEsc[] = "\x1b";

class SysopKeysTerminal : public ::testing::Test {
 protected:
  DemoData demo_;
};

// On 24 lines each screen shows its lines 1 to 24 while line 25 is empty,
// and the program works as on 25: a value typed at the editor's prompt
// (line 22) is stored.
TEST_F(SysopKeysTerminal, TwentyFourLinesShowTheScreensLinesOneTo24) {
  auto s = StartTorval(demo_.gym, 24);
  ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump() << s->ErrorOutput();
  EXPECT_EQ(s->LineText(1), WithHelpHint(""));
  EXPECT_EQ(s->LineText(3), "  Thrag's Gymnasium configuration");
  s->Send("C");
  ASSERT_TRUE(WaitForText(*s, "Q Quit to Main")) << s->Dump();
  std::vector<std::string> config = DefaultConfigScreen("..\\lord\\");
  for (std::size_t i = 0; i < config.size(); ++i) EXPECT_EQ(s->LineText(static_cast<int>(i) + 1), config[i]);
  EXPECT_EQ(s->CursorLine(), 22);
  s->Send("B");
  ASSERT_TRUE(WaitForText(*s, "B New Value:")) << s->Dump();
  s->Send("777\r");
  ASSERT_TRUE(WaitForLine(*s, "B Monthly membership cost     : $777")) << s->Dump();
  EXPECT_EQ(s->LineText(1), WithHelpHint("Configuration")) << "line 1 still in view";
  s->Send("Q");
  ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump();
  s->Send("E");
  ASSERT_TRUE(WaitForText(*s, "Your selection [Q]")) << s->Dump();
  EXPECT_EQ(s->LineText(1), WithHelpHint("                         Thrag's Gymnasium v2.16 Player Editor"));
  s->Send("QQ");
  EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 0) << s->Dump();
  GymConfig::Bytes raw{};
  std::vector<uint8_t> bytes = ReadBytes(demo_.gym + "/TORVAL.DAT");
  ASSERT_EQ(bytes.size(), raw.size());
  std::copy(bytes.begin(), bytes.end(), raw.begin());
  EXPECT_EQ(GymConfig::Decode(raw).monthlyCost, 777);
}

// A screen that uses line 25 (a listing that scrolled) shows lines 2 to 25
// on 24 lines, so the line with the cursor, here <MORE>, stays in view.
TEST_F(SysopKeysTerminal, TwentyFourLinesFollowTheCursorToLine25) {
  std::string list;
  for (int i = 1; i <= 30; ++i) list += "OTHER MODULE " + std::to_string(i) + "\r\n";
  WriteText(demo_.lord + "/3RDPARTY.DAT", list);
  auto s = StartTorval(demo_.gym, 24);
  ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump();
  s->Send("U");
  ASSERT_TRUE(TypeAt(*s, "Is this correct? [Y/n]", "y")) << s->Dump();
  ASSERT_TRUE(WaitForLine(*s, "<MORE>")) << s->Dump();
  EXPECT_EQ(s->LineText(24), "<MORE>") << s->Dump();
  EXPECT_EQ(s->LineText(22), "OTHER MODULE 30");
  EXPECT_EQ(s->CursorLine(), 24);
  s->Send(kCtrlBackslash);
  EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 255) << s->Dump();
  EXPECT_EQ(FileText(demo_.lord + "/3RDPARTY.DAT"), list) << "nothing removed";
}

// Ctrl-\ breaks off wherever the program waits for a key, the size notice
// included: exit 255, "^C" on the screen, every file as it was (the value
// typed into a prompt is not stored), the terminal's settings given back.
TEST_F(SysopKeysTerminal, CtrlBackslashBreaksOffOnEveryScreen) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> steps;  // wait for the text, then type the keys
  } cases[] = {
      {"main menu", {}},
      {"configuration editor", {{"", "C"}}},
      {"configuration prompt, a value typed", {{"", "C"}, {"Q Quit to Main", "D"}, {"D New Value:", "Zorg"}}},
      {"help screen", {{"", "\x1bOP"}}},
      {"player editor", {{"", "E"}}},
      {"player editor, a counter typed", {{"", "E"}, {"Your selection", "1"}, {"Enter New Value:", "5"}}},
      {"player editor, G", {{"", "E"}, {"Your selection", "G"}}},
      {"player editor, F", {{"", "E"}, {"Your selection", "F"}}},
      {"install question", {{"", "I"}}},
      {"uninstall's <MORE>", {{"", "U"}, {"Is this correct?", "y"}}},
  };
  for (const Case& c : cases) {
    DemoData demo;
    std::map<std::string, std::string> before = DemoFiles(demo);
    auto s = StartTorval(demo.gym, 25);
    ASSERT_TRUE(WaitForMainMenu(*s)) << c.name << "\n" << s->Dump();
    for (const auto& step : c.steps) {
      if (!step.first.empty()) {
        ASSERT_TRUE(WaitForText(*s, step.first)) << c.name << "\n" << s->Dump();
      }
      s->Send(step.second);
    }
    ASSERT_TRUE(s->WaitForInputRead(kScenarioWaitMs)) << c.name;
    s->WaitUntil([] { return false; }, 100);
    s->Send(kCtrlBackslash);
    EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 255) << c.name << "\n" << s->Dump();
    EXPECT_NE(LineHolding(*s, "^C"), 0) << c.name << "\n" << s->Dump();
    EXPECT_EQ(DemoFiles(demo), before) << c.name << ": nothing written";
    EXPECT_EQ(s->SttySettings(), s->SttySettingsBefore()) << c.name;
    EXPECT_EQ(s->ErrorOutput(), "") << c.name;
  }
}

TEST_F(SysopKeysTerminal, CtrlBackslashLeavesTheSizeNotice) {
  auto s = StartTorval(demo_.gym, 20);
  ASSERT_TRUE(WaitForLine(*s, "Ctrl-\\ breaks off.")) << s->Dump();
  s->Send("q\x03");  // typed blind: dropped, Ctrl-C included
  ASSERT_TRUE(s->WaitForInputRead(kScenarioWaitMs));
  s->Send(kCtrlBackslash);
  EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 255) << s->Dump();
  EXPECT_EQ(s->SttySettings(), s->SttySettingsBefore());
}

// Ctrl-C is an ordinary key, as on the PC: the main menu takes no command
// from it and goes on.
TEST_F(SysopKeysTerminal, CtrlCIsAnOrdinaryKey) {
  auto s = StartTorval(demo_.gym, 25);
  ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump();
  s->Send("\x03");
  ASSERT_TRUE(s->WaitForInputRead(kScenarioWaitMs));
  s->Send("P");
  ASSERT_TRUE(s->WaitUntil([&] { return s->CellText(5, 8) == kMarker; }, kScenarioWaitMs)) << s->Dump();
  s->Send("Q");
  EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 0) << s->Dump();
}

// Esc at every prompt of both editors ends the prompt and keeps the value as
// it was, whatever was typed: after all of them and Q, TORVAL.DAT and
// PLAYER.GYM hold the same bytes as before.
TEST_F(SysopKeysTerminal, EscAtEveryPromptKeepsTheValue) {
  std::map<std::string, std::string> before = DemoFiles(demo_);
  auto s = StartTorval(demo_.gym, 25);
  ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump();
  s->Send("C");
  for (char key = 'A'; key <= 'P'; ++key) {
    ASSERT_TRUE(WaitForText(*s, "Q Quit to Main")) << key << "\n" << s->Dump();
    s->Send(std::string(1, key));
    ASSERT_TRUE(WaitForText(*s, std::string(1, key) + " New Value:")) << key << "\n" << s->Dump();
    s->Send(std::string("123") + kEsc);
    ASSERT_TRUE(s->WaitUntil([&] { return LineHolding(*s, "New Value:") == 0; }, kScenarioWaitMs)) << key << "\n"
                                                                                                   << s->Dump();
  }
  // F10 spells D: the stray key's prompt is left with Esc too.
  s->Send("\x1b[21~");
  ASSERT_TRUE(WaitForText(*s, "D New Value:")) << s->Dump();
  s->Send(kEsc);
  ASSERT_TRUE(s->WaitUntil([&] { return LineHolding(*s, "New Value:") == 0; }, kScenarioWaitMs)) << s->Dump();
  EXPECT_TRUE(WaitForLine(*s, "D Current Armwrestling champ  : Bubba")) << s->Dump();
  s->Send("Q");
  ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump();

  s->Send("E");
  for (const char* key : {"1", "2", "3", "4", "5", "6", "7", "G", "F"}) {
    ASSERT_TRUE(WaitForText(*s, "Your selection")) << key << "\n" << s->Dump();
    s->Send(key);
    ASSERT_TRUE(WaitForText(*s, "Enter ")) << key << "\n" << s->Dump();
    s->Send(std::string("4") + kEsc);
    ASSERT_TRUE(s->WaitUntil([&] { return LineHolding(*s, "Enter ") == 0; }, kScenarioWaitMs)) << key << "\n"
                                                                                               << s->Dump();
    EXPECT_TRUE(WaitForLine(*s, "                         Account Number: 1")) << key << ": the same member";
  }
  s->Send("QQ");
  EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 0) << s->Dump();
  EXPECT_EQ(DemoFiles(demo_), before);
}

// A member file that is there but cannot be read is reported as such, with
// the cause, not as missing.
TEST_F(SysopKeysTerminal, AMemberFileThatIsADirectoryIsNotMissing) {
  ASSERT_EQ(std::remove((demo_.gym + "/PLAYER.GYM").c_str()), 0);
  MakeDir(demo_.gym + "/PLAYER.GYM");
  auto s = StartTorval(demo_.gym, 24);
  ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump();
  s->Send("E");
  ASSERT_TRUE(WaitForText(*s, "<MORE>")) << s->Dump();
  EXPECT_EQ(s->LineText(1), "PLAYER.GYM is there but cannot be read: access denied (it is a directory). No");
  EXPECT_EQ(s->LineText(2), "players are shown and nothing was changed.");
  EXPECT_EQ(LineHolding(*s, "NOT FOUND"), 0);
  s->Send(" ");
  ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump();
  s->Send("Q");
  EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 0) << s->Dump();
}

// Install into a LORD directory that does not exist: the new directory was
// saved first, and the report says so; on the terminal it is broken between
// words; with standard error elsewhere the cursor still ends below the kept
// screen, where the shell's prompt then goes.
TEST_F(SysopKeysTerminal, InstallIntoAMissingLordDirSaysTheDirectoryWasSaved) {
  const std::string report =
      "TORVAL: error 3 (path not found) opening ..\\NOWHERE\\3RDPARTY.DAT: No such file or directory; the new LORD "
      "directory ..\\NOWHERE\\ was saved in TORVAL.DAT before this failure";
  for (bool errorsOnTerminal : {true, false}) {
    DemoData demo;
    auto s = StartTorval(demo.gym, 30, errorsOnTerminal);
    ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump();
    s->Send("I");
    ASSERT_TRUE(TypeAt(*s, "Install Thrag's Gymnasium?", "y")) << s->Dump();
    ASSERT_TRUE(TypeAt(*s, "Is this correct?", "n")) << s->Dump();
    ASSERT_TRUE(TypeAt(*s, "Enter new directory name:", "..\\NOWHERE\r")) << s->Dump();
    ASSERT_TRUE(TypeAt(*s, "Enter Gym system files directory name:", "C:\\DOORS\\GYM\r")) << s->Dump();
    EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 3) << s->Dump();
    GymConfig::Bytes raw{};
    std::vector<uint8_t> bytes = ReadBytes(demo.gym + "/TORVAL.DAT");
    ASSERT_EQ(bytes.size(), raw.size());
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    EXPECT_EQ(GymConfig::Decode(raw).lordDir.Text(), "..\\NOWHERE\\");
    EXPECT_EQ(LineHolding(*s, "Enter Gym system files directory name: C:\\DOORS\\GYM"), 11) << "the screen stays";
    if (errorsOnTerminal) {
      int first = 0;
      for (int line = 1; line <= 30 && first == 0; ++line) {
        if (s->LineText(line).rfind("TORVAL: error 3", 0) == 0) first = line;
      }
      ASSERT_GT(first, 25) << "below the kept screen\n" << s->Dump();
      std::string joined;
      for (int line = first; line < s->CursorLine(); ++line) {
        EXPECT_LE(s->LineText(line).size(), 79u) << s->Dump();
        joined += (joined.empty() ? "" : " ") + s->LineText(line);
      }
      EXPECT_EQ(joined, report) << "broken between words only\n" << s->Dump();
    } else {
      EXPECT_EQ(s->ErrorOutput(), report + "\n") << "one line in a log";
      EXPECT_EQ(s->CursorLine(), 26) << "below the kept screen\n" << s->Dump();
      EXPECT_EQ(s->CursorColumn(), 1);
    }
  }
}

// Under LANG=C (ASCII only) nothing beyond ASCII is sent to the terminal:
// every PC character shows as its ASCII stand-in, the three shades
// distinctly; a typed byte is taken as it comes, as the PC's own.
TEST_F(SysopKeysTerminal, AnAsciiOnlyLocaleShowsAsciiStandIns) {
  GymConfig config;
  SetDefaultConfig(config);
  config.lordDir.Assign("..\\lord\\");
  config.champName.Assign("\xC9\xCD\xBB\xB0\xB1\xB2\x82");
  auto bytes = config.Encode();
  WriteBytes(demo_.gym + "/TORVAL.DAT", std::vector<uint8_t>(bytes.begin(), bytes.end()));
  PtySession::Options options;
  options.program = TORVAL_PATH;
  options.directory = demo_.gym;
  options.term = "xterm-256color";
  options.lang = "C";
  auto s = std::make_unique<PtySession>(options);
  ASSERT_TRUE(s->WaitUntil([&] { return s->LineText(11) == "      (Q)uit" && s->CursorLine() == 7; }, kScenarioWaitMs))
      << s->Dump() << s->ErrorOutput();
  EXPECT_EQ(s->CellText(5, 7), "v") << "the check mark's stand-in";
  s->Send("C");
  ASSERT_TRUE(WaitForLine(*s, "D Current Armwrestling champ  : +-+:%#e")) << s->Dump();
  s->Send("D");
  ASSERT_TRUE(WaitForText(*s, "D New Value:")) << s->Dump();
  s->Send("\x82x\r");
  ASSERT_TRUE(WaitForLine(*s, "D Current Armwrestling champ  : ex")) << s->Dump();
  s->Send("QQ");
  EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 0) << s->Dump();
  std::vector<uint8_t> stored = ReadBytes(demo_.gym + "/TORVAL.DAT");
  ASSERT_EQ(stored.size(), GymConfig::kSize);
  GymConfig::Bytes raw{};
  std::copy(stored.begin(), stored.end(), raw.begin());
  EXPECT_EQ(GymConfig::Decode(raw).champName.Text(), "\x82x");
}

}  // namespace

}  // namespace gym
