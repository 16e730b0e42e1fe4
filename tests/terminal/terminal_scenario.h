// Shared pieces of the scenario tests that drive the real programs in a
// pseudo-terminal: the demo data laid out by make_demo, starting a program
// in a directory under a terminal type, and waiting for texts on the
// emulator's screen. Every wait has the same generous time limit: a test
// under load waits longer, but never hangs and never depends on timing.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pty_session.h"
#include "temp_dir.h"
#include "terminal_types.h"

namespace gym {

// The time limit of every wait for the screen or for the program's end.
constexpr int kScenarioWaitMs = 10000;
// The lines of the programs' screen and of the emulator's window.
constexpr int kScenarioLines = 25;

// The demo data of make_demo in a fresh temporary directory: the module's
// directory `gym` (TORVAL.DAT naming ..\lord\, PLAYER.GYM of five members),
// LORD's directory `lord` and a module directory `gym100` of 1.00 files.
// Throws std::runtime_error when make_demo fails.
struct DemoData {
  DemoData();
  TempDir root;
  std::string gym;
  std::string lord;
  std::string gym100;
};

// Starts program in directory under the terminal type, in an 80x25 window.
std::unique_ptr<PtySession> StartProgram(const char* program, const std::string& directory, const std::string& term);

// The first screen line (1-25) whose text equals, or contains, text; 0 when
// none does.
int LineEqualTo(const PtySession& s, const std::string& text);
int LineHolding(const PtySession& s, const std::string& text);

// Wait (within kScenarioWaitMs) until a line equals or holds text, or until
// the main menu stands with its marker on its first row; return whether it
// came.
bool WaitForLine(PtySession& s, const std::string& text);
bool WaitForText(PtySession& s, const std::string& text);
bool WaitForMainMenu(PtySession& s);

// Types bytes once the program has shown text: keys are sent only to a
// screen that is known to wait for them. Returns whether the text came.
bool TypeAt(PtySession& s, const std::string& text, const std::string& bytes);

// The names in a directory, sorted.
std::vector<std::string> FileNames(const std::string& directory);

// The bytes of a file as a string, for comparisons with readable failures.
std::string FileText(const std::string& path);

// Starts the real TORVAL in dir in a pseudo-terminal of 80 columns and
// `rows` lines (xterm-256color); errorsOnTerminal puts its standard error
// on the terminal too.
std::unique_ptr<PtySession> StartTorval(const std::string& dir, int rows, bool errorsOnTerminal = false);

// Every file of the demo's two directories with its bytes.
std::map<std::string, std::string> DemoFiles(const DemoData& demo);

// Writes TORVAL.DAT with the default settings into gymDir, its LORD
// directory lordDir.
void WriteDefaultConfig(const std::string& gymDir, const std::string& lordDir);

// A test of the real programs on fresh demo data under one terminal type.
class DemoTerminal : public ::testing::TestWithParam<TermType> {
 protected:
  void SetUp() override {
    if (!TerminfoKnows(GetParam().name)) GTEST_SKIP() << "no terminfo entry for " << GetParam().name;
  }
  bool Colours() const { return GetParam().colours; }
  std::unique_ptr<PtySession> Start(const char* program, const std::string& directory) {
    return StartProgram(program, directory, GetParam().name);
  }
  // TORVAL in the demo's module directory, once its main menu stands.
  std::unique_ptr<PtySession> StartTorvalAtMenu();

  DemoData demo_;
};

// The test name part of each terminal type.
inline std::string TermParamName(const ::testing::TestParamInfo<TermType>& info) { return TermTestName(info.param); }

}  // namespace gym
