// Stripping list lines and recognising this module's own entry lines.
#include "datafiles/module_list.h"

namespace {

constexpr char kGrave = '`';

bool IsBlank(char c) { return c == ' '; }

}  // namespace

std::string StripColorCodes(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kGrave || (i > 0 && text[i - 1] == kGrave)) continue;
    result.push_back(text[i]);
  }
  return result;
}

std::string StripColorUpper(const std::string& text) {
  std::string result = StripColorCodes(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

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

bool IsModuleLine(const std::string& line) {
  std::string stripped = StripColorUpper(line);
  if (stripped == kModuleTitleStripped) return true;
  std::string program = ProgramPart(stripped);
  // The file's name is what follows the last directory separator or drive.
  std::string::size_type cut = program.find_last_of("\\/:");
  std::string name = cut == std::string::npos ? program : program.substr(cut + 1);
  return name == kModuleProgram;
}
