// The shared handling of command-line arguments.
#include "startup/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "console/console.h"
#include "files/dos_names.h"
#include "records/ascii.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <shellapi.h>
#endif

namespace gym {

// Carries a program's text between the user and the shared code: arguments come in as UTF-8
// strings, and messages go out under the name the program was called by. CalledName reads element
// 0 of the list built here, whereas HandleArguments expects a list with that element already
// removed. AsCalled rewrites a finished report line by line, and WriteFailureReport then prints
// it, broken into lines only on a terminal. The functions keep no state between calls.
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
  // argv holds the arguments in the ANSI code page, which loses every
  // character outside it; the UTF-16 command line keeps them all.
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
      // With length -1 the count includes the terminating NUL: "ab" gives 3, and the resize below
      // brings the string back to 2. A failed conversion gives 0 and ends as an empty argument, so
      // later arguments keep their positions.
      int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
      std::string arg(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
      if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &arg[0], n, nullptr, nullptr);
      arg.resize(arg.size() - 1);  // the terminating NUL
      args.push_back(arg);
    }
    // The array and its strings are one block from CommandLineToArgvW, released by a single
    // LocalFree once every argument is copied.
    LocalFree(wide);
    return args;
  }
#endif
  return std::vector<std::string>(argv, argv + argc);
}

std::string CalledName(const std::vector<std::string>& args, const std::string& fallback) {
  if (args.empty() || args[0].empty()) return fallback;
  std::string name = BaseName(args[0]);
#ifdef _WIN32
  // More than 4 characters are required, so a file called just ".exe" keeps its name instead of
  // becoming empty.
  if (name.size() > 4) {
    if (AsciiUpper(name.substr(name.size() - 4)) == ".EXE") name.resize(name.size() - 4);
  }
#endif
  return name.empty() ? fallback : name;
}

std::string AsCalled(const std::string& report, const std::string& ownName, const std::string& calledName) {
  const std::string own = ownName + ": ";
  std::string text;
  std::size_t at = 0;
  // The test is <= so that a report ending in a line end gets one last, empty pass: "a\n" comes
  // back as "a\n".
  while (at <= report.size()) {
    std::size_t end = report.find('\n', at);
    std::string line = report.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // rfind with position 0 matches only at the start of the line, so the name further along stays
    // as it is.
    if (line.rfind(own, 0) == 0) line = calledName + ": " + line.substr(own.size());
    text += line;
    if (end == std::string::npos) break;
    text += "\n";
    at = end + 1;
  }
  return text;
}

bool SetDrivesFromEnvironment(FileServices& files, const std::string& program) {
  const char* drives = std::getenv(kDriveVariable);
  if (drives == nullptr) return true;
  try {
    files.SetDriveMap(ParseDriveMap(drives));
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), kDriveVariable, e.what());
    return false;
  }
  return true;
}

std::optional<int> HandleArguments(const std::vector<std::string>& args, const ProgramInfo& info) {
  if (args.empty()) return std::nullopt;
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(info.usage.c_str(), stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("%s\n", info.version.c_str());
    return 0;
  }
  // --help or --version with more behind it: the one too many is to blame.
  bool known = args[0] == "--help" || args[0] == "-h" || args[0] == "--version";
  // "--help x" blames x, and "x --help" blames x too.
  const std::string& wrong = known && args.size() > 1 ? args[1] : args[0];
  std::fprintf(stderr, "%s: unexpected argument '%s' (see %s --help)\n", info.name.c_str(), wrong.c_str(),
               info.name.c_str());
  return kArgumentExitCode;
}

void WriteFailureReport(const std::string& report) {
#ifdef _WIN32
  bool onTerminal = _isatty(_fileno(stderr)) != 0;
#else
  bool onTerminal = ::isatty(STDERR_FILENO) != 0;
#endif
  if (!onTerminal) {
    std::fprintf(stderr, "%s\n", report.c_str());
    return;
  }
  for (const std::string& line : ReportLinesForTerminal(report)) std::fprintf(stderr, "%s\n", line.c_str());
}

std::vector<std::string> ReportLinesForTerminal(const std::string& report) {
  // One column short of the width: a terminal that wraps at its last
  // column would leave an empty line after a line of 80 characters.
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type end = report.find('\n', start);
    std::string piece = report.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Each line of the report is broken separately, so its own line ends survive.
    for (std::string& line : BreakBetweenWords(piece, kScreenColumns - 1, false)) lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace gym
