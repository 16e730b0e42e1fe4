// The shared pieces of the scenario tests: demo data, starting programs,
// waiting for screen texts.
#include "terminal_scenario.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "datafiles/config_file.h"
#include "records/records.h"

namespace gym {

// Lays out demo files, runs programs on them in a pseudo-terminal and waits for screen states. A
// session comes from StartProgram or StartTorval, and the waits hand WaitUntil a condition built
// on the line searches, so a time-out comes back as false, not as an exception. FileNames,
// FileText and DemoFiles read directories and files back for comparison.
DemoData::DemoData() {
  std::string command = std::string("'") + MAKE_DEMO_PATH + "' '" + root.path() + "/demo' >/dev/null";
  // A shell that cannot be started also gives a non-zero result, so the paths below are set only
  // after a run that ended with 0.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("make_demo failed: " + command);
  gym = root / "demo/gym";
  lord = root / "demo/lord";
  gym100 = root / "demo/gym-100";
}

std::unique_ptr<PtySession> StartProgram(const char* program, const std::string& directory, const std::string& term) {
  PtySession::Options options;
  options.program = program;
  options.directory = directory;
  options.term = term;
  return std::make_unique<PtySession>(options);
}

int LineEqualTo(const PtySession& s, const std::string& text) {
  for (int line = 1; line <= kScenarioLines; ++line) {
    if (s.LineText(line) == text) return line;
  }
  // Lines count from 1, so 0 can never be a match and the waits can test for != 0.
  return 0;
}

int LineHolding(const PtySession& s, const std::string& text) {
  for (int line = 1; line <= kScenarioLines; ++line) {
    if (s.LineText(line).find(text) != std::string::npos) return line;
  }
  return 0;
}

bool WaitForLine(PtySession& s, const std::string& text) {
  return s.WaitUntil([&] { return LineEqualTo(s, text) != 0; }, kScenarioWaitMs);
}

bool WaitForText(PtySession& s, const std::string& text) {
  return s.WaitUntil([&] { return LineHolding(s, text) != 0; }, kScenarioWaitMs);
}

bool WaitForMainMenu(PtySession& s) {
  // One condition checks the marker, the (Q)uit line and the cursor together, so a menu that is
  // only partly drawn does not pass.
  return s.WaitUntil(
      [&] { return s.CellText(5, 7) == kMarker && s.LineText(11) == "      (Q)uit" && s.CursorLine() == 7; },
      kScenarioWaitMs);
}

bool TypeAt(PtySession& s, const std::string& text, const std::string& bytes) {
  if (!WaitForText(s, text)) return false;
  s.Send(bytes);
  return true;
}

std::vector<std::string> FileNames(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order; sorting lets two listings be compared with ==.
  std::sort(names.begin(), names.end());
  return names;
}

std::string FileText(const std::string& path) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  // Built from the byte range, so zero bytes inside the file do not end the string.
  return std::string(bytes.begin(), bytes.end());
}

std::unique_ptr<PtySession> StartTorval(const std::string& dir, int rows, bool errorsOnTerminal) {
  PtySession::Options options;
  options.program = TORVAL_PATH;
  options.directory = dir;
  options.term = "xterm-256color";
  options.rows = rows;
  options.errorsOnTerminal = errorsOnTerminal;
  return std::make_unique<PtySession>(options);
}

std::map<std::string, std::string> DemoFiles(const DemoData& demo) {
  std::map<std::string, std::string> files;
  for (const std::string& dir : {demo.gym, demo.lord}) {
    // The key is the whole path, so files of the same name in both directories stay apart.
    for (const std::string& name : FileNames(dir)) files[dir + "/" + name] = FileText(dir + "/" + name);
  }
  return files;
}

std::unique_ptr<PtySession> DemoTerminal::StartTorvalAtMenu() {
  std::unique_ptr<PtySession> s = Start(TORVAL_PATH, demo_.gym);
  // EXPECT, since ASSERT cannot be used in a function that returns a value; after a time-out the
  // test is marked failed but the caller still gets the session.
  EXPECT_TRUE(WaitForMainMenu(*s)) << "the main menu did not come:\n" << s->Dump() << s->ErrorOutput();
  return s;
}

void WriteDefaultConfig(const std::string& gymDir, const std::string& lordDir) {
  GymConfig config;
  SetDefaultConfig(config);
  // Set after the defaults, so that this directory is the one encoded.
  config.lordDir.Assign(lordDir);
  auto c = config.Encode();
  WriteBytes(gymDir + "/TORVAL.DAT", std::vector<uint8_t>(c.begin(), c.end()));
}

}  // namespace gym
