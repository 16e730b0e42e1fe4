// Stripping list lines and recognising this module's own entry lines.
#include "datafiles/module_list.h"

#include "files/dos_names.h"
#include "records/ascii.h"
#include "records/colour_codes.h"

namespace gym {

namespace {

bool IsBlank(char c) { return c == ' '; }

}  // namespace

std::string StripColorUpper(const std::string& text) { return AsciiUpper(ListStrippedText(text)); }

std::string ProgramPart(const std::string& stripped) {
  std::string part;
  std::string::size_type star = stripped.find(" * ");
  if (star != std::string::npos) {
    part = stripped.substr(0, star);
  } else {
    std::string::size_type start = 0;
    while (start < stripped.size() && IsBlank(stripped[start])) ++start;
    std::string::size_type end = start;
    while (end < stripped.size() && !IsBlank(stripped[end])) ++end;
    part = stripped.substr(start, end - start);
  }
  std::string::size_type first = part.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  std::string::size_type last = part.find_last_not_of(' ');
  return part.substr(first, last - first + 1);
}

namespace {

// True when a program's name (a directory or drive may stand in front) is
// the module's program.
bool NamesModuleProgram(const std::string& program) { return DosBaseName(program) == kModuleProgram; }

}  // namespace

bool IsModuleProgramLine(const std::string& line) {
  std::string program = ProgramPart(StripColorUpper(line));
  // A directory may hold blanks, and options may follow the program: every
  // run of words from the start is tried as the program's name.
  for (std::string::size_type end = program.find(' '); end != std::string::npos; end = program.find(' ', end + 1)) {
    if (NamesModuleProgram(program.substr(0, end))) return true;
  }
  return NamesModuleProgram(program);
}

bool IsModuleLine(const std::string& line) {
  return StripColorUpper(line) == kModuleTitleStripped || IsModuleProgramLine(line);
}

std::vector<bool> ModuleLines(const std::vector<std::string>& lines) {
  std::vector<bool> mine(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (IsModuleLine(lines[i])) mine[i] = true;
    if (i > 0 && IsModuleProgramLine(lines[i - 1]) &&
        StripColorUpper(lines[i]).find(kModuleMarker) != std::string::npos) {
      mine[i] = true;
    }
  }
  return mine;
}

}  // namespace gym
