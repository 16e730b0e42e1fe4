// Where the programs' one-line report lands in a real terminal: after a
// failure the closing screen stays in view and the report stands once, on
// the line below it, when standard error is the same terminal (as in a
// shell); with standard error elsewhere (a log) it goes there only. A
// terminal that cannot place the cursor is refused before any file is
// touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "records/records.h"
#include "terminal_scenario.h"

namespace gym {

namespace {

const char kQuestion[] = "Upgrade Thrag's Gym from 1.00 to 1.10? (y/n)";

std::unique_ptr<PtySession> StartIn(const char* program, const std::string& dir, int rows, bool errorsOnTerminal,
                                    const std::string& term = "xterm-256color") {
  PtySession::Options options;
  options.program = program;
  options.directory = dir;
  options.term = term;
  options.rows = rows;
  options.errorsOnTerminal = errorsOnTerminal;
  return std::make_unique<PtySession>(options);
}

// Every emulator line that holds text.
int LinesHolding(const PtySession& s, int rows, const std::string& text) {
  int count = 0;
  for (int line = 1; line <= rows; ++line) count += s.LineText(line).find(text) != std::string::npos;
  return count;
}

struct Placement {
  const char* name;
  int rows;               // of the terminal window
  bool errorsOnTerminal;  // standard error is the terminal, or a pipe (a log)
};

// On a window taller than the screen the report takes the line below it; on
// a window of 25 lines the screen scrolls up to make room for it (and for the
// line that the shell's prompt takes next).
const Placement kPlacements[] = {
    {"errors on the terminal, 30 lines", 30, true},
    {"errors on the terminal, 25 lines", 25, true},
    {"errors to a log", 30, false},
};

// Checks that the frame (lines captured before the failure) still stands,
// with the report once below it (wrapped by the terminal when it is longer
// than a line), or, with errors elsewhere, nowhere on the screen but in the
// log.
void ExpectReportBelow(PtySession& s, const Placement& p, const std::vector<std::string>& frame,
                       const std::string& reportStart) {
  if (!p.errorsOnTerminal) {
    for (int line = 1; line <= kScenarioLines; ++line) {
      EXPECT_EQ(s.LineText(line), frame[line - 1]) << p.name << ", line " << line << "\n" << s.Dump();
    }
    EXPECT_EQ(LinesHolding(s, p.rows, reportStart), 0) << p.name << "\n" << s.Dump();
    EXPECT_EQ(s.ErrorOutput().rfind(reportStart, 0), 0u) << p.name << ": " << s.ErrorOutput();
    EXPECT_EQ(s.ErrorOutput().back(), '\n') << p.name;
    return;
  }
  int reportLine = 0;
  for (int line = 1; line <= p.rows && reportLine == 0; ++line) {
    if (s.LineText(line).rfind(reportStart, 0) == 0) reportLine = line;
  }
  ASSERT_NE(reportLine, 0) << p.name << "\n" << s.Dump();
  EXPECT_EQ(LinesHolding(s, p.rows, reportStart), 1) << p.name << ": the report stands once\n" << s.Dump();
  // The report's lines run up to the cursor, which waits at the start of
  // the next line for the shell's prompt.
  EXPECT_EQ(s.CursorColumn(), 1) << p.name;
  ASSERT_GT(s.CursorLine(), reportLine) << p.name << "\n" << s.Dump();
  // The frame's last line stands right above the report: lines scrolled
  // away only where the window has no room below the frame.
  int shift = kScenarioLines + 1 - reportLine;
  if (p.rows >= kScenarioLines + 2 + (s.CursorLine() - reportLine)) {
    EXPECT_EQ(shift, 0) << p.name << "\n" << s.Dump();
  }
  ASSERT_GE(shift, 0) << p.name << "\n" << s.Dump();
  for (int line = 1 + shift; line <= kScenarioLines; ++line) {
    EXPECT_EQ(s.LineText(line - shift), frame[line - 1]) << p.name << ", frame line " << line << "\n" << s.Dump();
  }
}

TEST(Reports, TorvalFailingAtTheMainMenuReportsBelowIt) {
  for (const Placement& p : kPlacements) {
    TempDir dir;
    auto s = StartIn(TORVAL_PATH, dir.path(), p.rows, p.errorsOnTerminal);
    ASSERT_TRUE(WaitForMainMenu(*s)) << p.name << "\n" << s->Dump();
    std::vector<std::string> frame;
    for (int line = 1; line <= kScenarioLines; ++line) frame.push_back(s->LineText(line));
    // TORVAL.DAT turns into a directory: C's reload of it fails with 5.
    ASSERT_EQ(std::remove((dir / "TORVAL.DAT").c_str()), 0);
    MakeDir(dir / "TORVAL.DAT");
    s->Send("C");
    EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 5) << p.name << "\n" << s->Dump();
    ExpectReportBelow(*s, p, frame, "TORVAL: error 5 (access denied) opening TORVAL.DAT");
  }
}

TEST(Reports, UpgradeFailingShowsItsReportOnceBelowTheQuestion) {
  for (const Placement& p : kPlacements) {
    TempDir dir;
    GymConfig100 config;
    auto bytes = config.Encode();
    WriteBytes(dir / "TORVAL.DAT", std::vector<uint8_t>(bytes.begin(), bytes.end()));  // PLAYER.GYM is missing
    auto s = StartIn(UPGRADE_PATH, dir.path(), p.rows, p.errorsOnTerminal);
    ASSERT_TRUE(WaitForLine(*s, kQuestion)) << p.name << "\n" << s->Dump();
    std::vector<std::string> frame(kScenarioLines);
    frame[0] = kQuestion;
    s->Send("y");
    EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 2) << p.name << "\n" << s->Dump();
    ExpectReportBelow(*s, p, frame, "upgrade: error 2 (file not found) opening PLAYER.GYM");
  }
}

TEST(Reports, TerminalWithoutCursorAddressingIsRefused) {
  struct Case {
    const char* program;
    const char* report;
  } cases[] = {
      {TORVAL_PATH, "TORVAL: the terminal type \"dumb\" cannot place the cursor\n"},
      {UPGRADE_PATH, "upgrade: the terminal type \"dumb\" cannot place the cursor\n"},
  };
  if (!TerminfoKnows("dumb")) GTEST_SKIP() << "no terminfo entry for dumb";
  for (const Case& c : cases) {
    TempDir dir;
    auto s = StartIn(c.program, dir.path(), kScenarioLines, false, "dumb");
    EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 2) << c.program << "\n" << s->Dump();
    EXPECT_EQ(s->ErrorOutput(), c.report);
    EXPECT_TRUE(FileNames(dir.path()).empty()) << c.program << ": no file is created";
    EXPECT_EQ(s->LineText(1), "") << c.program << ": nothing is drawn";
  }
}

}  // namespace

}  // namespace gym
