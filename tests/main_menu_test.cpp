// Whole-program scenarios of TORVAL's start-up, main menu and closing screen,
// run in-process against the scripted terminal in a temporary directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafiles/config_file.h"
#include "expected_screens.h"
#include "program_run.h"
#include "scripted_terminal.h"
#include "temp_dir.h"
#include "torval/torval.h"

namespace gym {

namespace {

ProgramRun RunWithKeys(const TempDir& dir, const std::string& keys) {
  return RunProgram(Program::kTorval, dir.path(), keys);
}

constexpr uint8_t kMarker = 0xFB;

// The line (7..11) on which the marker stands in a frame, or 0.
int MarkerLine(const Screen& s) {
  int found = 0;
  for (int line = 1; line <= kScreenLines; ++line) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (s.At(column, line).ch == kMarker) {
        EXPECT_EQ(column, 5) << "the marker stands in column 5";
        EXPECT_EQ(found, 0) << "only one marker";
        found = line;
      }
    }
  }
  return found;
}

TEST(MainMenu, ScreenTextsAndColours) {
  TempDir dir;
  ProgramRun run = RunWithKeys(dir, "Q");
  ASSERT_EQ(run.code, 0) << run.report;
  ASSERT_GE(run.frames.size(), 2u);
  const Screen& menu = run.frames[0];
  EXPECT_EQ(LineText(menu, 1), WithHelpHint(""));
  EXPECT_EQ(AttrAt(menu, 74, 1), 8) << "the help hint in dark grey";
  EXPECT_EQ(LineText(menu, 3), "  Thrag's Gymnasium configuration" + std::string(47, ' '));
  const char* rows[] = {"(E)dit Players", "(C)onfigure Thrag's Gymnasium", "(I)nstall", "(U)ninstall", "(Q)uit"};
  for (int r = 0; r < 5; ++r) {
    std::string text = LineText(menu, 7 + r);
    EXPECT_EQ(text.substr(6, std::string(rows[r]).size()), rows[r]) << "row " << r;
    EXPECT_EQ(AttrAt(menu, 7, 7 + r), 2) << "row " << r << ": green parenthesis";
    EXPECT_EQ(AttrAt(menu, 8, 7 + r), r == 4 ? 13 : 5) << "row " << r << ": command letter";
    EXPECT_EQ(AttrAt(menu, 9, 7 + r), 2) << "row " << r;
  }
  // The name's letters T h r a g in blue, light blue, white, light blue, blue.
  const uint8_t nameColours[] = {1, 9, 15, 9, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(AttrAt(menu, 3 + i, 3), nameColours[i]) << "line 3 letter " << i;
    EXPECT_EQ(AttrAt(menu, 19 + i, 8), nameColours[i]) << "line 8 letter " << i;
  }
  EXPECT_EQ(MarkerLine(menu), 7);
  EXPECT_EQ(AttrAt(menu, 5, 7), 5) << "a magenta marker";
  EXPECT_EQ(menu.cursorColumn, 6);
  EXPECT_EQ(menu.cursorLine, 7);
  EXPECT_EQ(LineText(menu, 2).substr(0, 2), "  ");
  EXPECT_EQ(LineText(menu, 4).substr(0, 2), "  ");
  EXPECT_NE(LineText(menu, 2).substr(2, 1), " ") << "the first credits line";
  EXPECT_NE(LineText(menu, 4).substr(2, 1), " ") << "the second credits line";
}

TEST(MainMenu, NavigationWrapsAround) {
  struct Case {
    const char* name;
    std::string keys;
    int line;  // where the marker stands after the keys
  } cases[] = {
      {"up from the first row", std::string("\0H", 2), 11},
      {"down", std::string("\0P", 2), 8},
      {"letters H and P", "PPh", 8},
      {"down from the last row", std::string("\0H\0P", 4), 7},
      {"five downs", "ppppp", 7},
      {"other keys change nothing", "X9\x1b\x03", 7},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ProgramRun run = RunWithKeys(dir, c.keys + "Q");
    ASSERT_EQ(run.code, 0) << c.name;
    ASSERT_GE(run.frames.size(), 2u);
    const Screen& last = run.frames[run.frames.size() - 2];  // before the closing screen
    EXPECT_EQ(MarkerLine(last), c.line) << c.name;
  }
}

TEST(MainMenu, NoCommandKeyChangesTheScreen) {
  TempDir dir;
  ProgramRun run = RunWithKeys(dir,
                               "X5\x1b"
                               "Q");
  ASSERT_EQ(run.code, 0);
  ASSERT_GE(run.frames.size(), 4u);
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(run.frames[i].cells, run.frames[0].cells) << "after key " << i;
  }
}

TEST(MainMenu, QuitEndsWithTheClosingScreen) {
  struct Case {
    const char* name;
    std::string keys;
  } cases[] = {
      {"Q", "Q"},
      {"q", "q"},
      {"Enter on the Quit row", std::string("\0H\r", 3)},
      {"four downs and Enter", "PPPP\r"},
      {"Page Down's scan code", std::string("\0Q", 2)},
      {"Alt-F10's scan code", std::string("\0q", 2)},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ProgramRun run = RunWithKeys(dir, c.keys);
    EXPECT_EQ(run.code, 0) << c.name;
    EXPECT_EQ(run.keysLeft, 0u) << c.name;
    const Screen& end = run.last();
    EXPECT_EQ(LineText(end, 1), std::string(80, ' ')) << c.name;
    EXPECT_EQ(LineText(end, 2), "  Configuration Saved. Exiting TORVAL" + std::string(43, ' ')) << c.name;
    EXPECT_EQ(AttrAt(end, 3, 2), 2) << c.name;
    EXPECT_EQ(AttrAt(end, 1, 2), 7) << c.name << ": the screen cleared in light grey on black";
    EXPECT_EQ(end.cursorLine, 3) << c.name;
    EXPECT_EQ(end.cursorColumn, 1) << c.name;
  }
}

TEST(MainMenu, EnterRunsTheSelectedRowsCommand) {
  // Enter on each row shows that row's command's first screen, and a row
  // that ran another row's command fails here. Every command returns to a
  // freshly drawn menu with the marker on Edit Players; the program goes on.
  // Commands that ask get their answers: Edit Players finds no members and
  // pauses, the configuration editor is left with Q, Install is declined,
  // Uninstall finds no list and pauses.
  struct Case {
    const char* command;
    std::string answers;
    std::vector<std::string> firstScreen;  // texts its first screen shows
    std::string notShown;                  // a text of a neighbouring command's first screen
  } cases[] = {
      {"Edit Players", " ", {"PLAYER.GYM NOT FOUND! No players exist."}, "Configuration"},
      {"Configure", "Q", {"Configuration", "A Lord System files Directory :", "Q Quit to Main"}, "No players exist."},
      {"Install",
       "N",
       {"Thrag's Gymnasium ONLY works if LORD's communication options is set", "Install Thrag's Gymnasium? [Y/n]"},
       "Is this correct?"},
      {"Uninstall",
       "Y ",
       {"All directory names MUST be finished with a trailing backslash!!", "Is this correct? [Y/n]"},
       "Install Thrag's Gymnasium?"},
  };
  for (int row = 0; row < 4; ++row) {
    const Case& c = cases[row];
    TempDir dir;
    std::string keys(static_cast<std::size_t>(row), 'P');
    ProgramRun run = RunWithKeys(dir, keys + "\r" + c.answers + "PQ");
    ASSERT_EQ(run.code, 0) << c.command << ": " << run.report;
    // One frame per key: the menu, one per P, then the command's first wait.
    ASSERT_GT(run.frames.size(), static_cast<std::size_t>(row + 3)) << c.command;
    EXPECT_EQ(MarkerLine(run.frames[row]), 7 + row) << c.command << ": the row Enter was pressed on";
    const std::string first = ScreenDump(run.frames[row + 1]);
    for (const std::string& text : c.firstScreen) {
      EXPECT_NE(first.find(text), std::string::npos) << c.command << ": " << text << "\n" << first;
    }
    EXPECT_EQ(first.find(c.notShown), std::string::npos) << c.command << "\n" << first;
    EXPECT_EQ(first.find("(E)dit Players"), std::string::npos) << c.command << ": the menu is gone";
    // Back at the menu: the marker on Edit Players, then P moves it down.
    const std::size_t n = run.frames.size();
    EXPECT_EQ(MarkerLine(run.frames[n - 3]), 7) << c.command;
    EXPECT_EQ(MarkerLine(run.frames[n - 2]), 8) << c.command;
  }
}

TEST(StartUp, MissingConfigurationIsCreatedByteExact) {
  TempDir dir;
  ProgramRun run = RunWithKeys(dir, "Q");
  ASSERT_EQ(run.code, 0);
  GymConfig defaults;
  SetDefaultConfig(defaults);
  auto expected = defaults.Encode();
  EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), std::vector<uint8_t>(expected.begin(), expected.end()));
  EXPECT_FALSE(PathExists(dir / "GYM.$$$"));
}

TEST(StartUp, ShortConfigurationEndsWithReadError) {
  struct Case {
    std::size_t size;
    const char* mention;
  } cases[] = {{558, "run upgrade"}, {10, "10 bytes"}};
  for (const Case& c : cases) {
    TempDir dir;
    WriteBytes(dir / "TORVAL.DAT", std::vector<uint8_t>(c.size, 1));
    ProgramRun run = RunWithKeys(dir, "");
    EXPECT_EQ(run.code, 100) << c.size;
    EXPECT_EQ(run.report.rfind("TORVAL: error 100 (disk read error) reading TORVAL.DAT", 0), 0u) << run.report;
    EXPECT_NE(run.report.find(c.mention), std::string::npos) << run.report;
    EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT").size(), c.size);
  }
}

TEST(StartUp, BreakAtTheMenuEndsWith255) {
  TempDir dir;
  ScriptedTerminal term(std::vector<Key>{Key::Char('P'), Key::Break()});
  ProgramRun run = RunProgram(Program::kTorval, dir.path(), term);
  EXPECT_EQ(run.code, 255);
  EXPECT_TRUE(run.report.empty());
  const Screen& end = run.last();
  EXPECT_EQ(LineText(end, 8).substr(4, 3), "\xFB^C") << "written where the cursor stood";
  EXPECT_EQ(end.cursorLine, 9);
  EXPECT_EQ(end.cursorColumn, 1);
}

}  // namespace

}  // namespace gym
