// The parts of file names that the file services' own files take apart and
// put together: a name's directory, base and stem, a journal's name, and
// comparisons that ignore letter case as DOS does. Host paths and DOS names
// both count backslashes and slashes as separators, so each function works
// on either. Internal to files/: callers outside use FileServices.
#pragma once

#include <string>

#include "files/dos_names.h"
#include "files/files.h"

namespace gym {

inline bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) {
      return false;
    }
  }
  return true;
}

inline bool EndsWithIgnoringCase(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && EqualIgnoringCase(text.substr(text.size() - tail.size()), tail);
}

inline std::string::size_type LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

// The directory part of a host path ("." for a bare name).
inline std::string DirOf(const std::string& path) {
  std::string::size_type cut = LastSeparator(path);
  if (cut == std::string::npos) return ".";
  if (cut == 0) return path.substr(0, 1);
  if (cut == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, cut);
}

// The directory of a DOS name as a prefix for the names beside it, with its
// separator: "C:\LORD\" for C:\LORD\3RDPARTY.DAT, "" for a bare name.
inline std::string DosDirOf(const std::string& dosName) {
  std::string::size_type cut = LastSeparator(dosName);
  return dosName.substr(0, cut == std::string::npos ? 0 : cut + 1);
}

// A file name without its extension.
inline std::string StemOf(const std::string& name) { return name.substr(0, name.find('.')); }

// The journal's name for a file's name (host or DOS): the same directory
// and stem, the extension TJ$.
inline std::string JournalNameOf(const std::string& path) {
  return DosDirOf(path) + StemOf(BaseName(path)) + "." + kJournalExtension;
}

// Whether a name is a journal's (*.TJ$ in any letter case).
inline bool IsJournalName(const std::string& name) {
  return EndsWithIgnoringCase(name, std::string(".") + kJournalExtension);
}

}  // namespace gym
