// DOS names as the data files store them (C:\DOORS\LORD\PLAYER.DAT,
// ..\LORD\3RDPARTY.DAT, or a bare PLAYER.GYM for the current directory),
// and the drive letters that a sysop running the game in a DOS emulator maps
// to host directories. FileServices::HostPath (dos_names.cpp) turns such a
// name into a host path; this header holds what a caller needs to set up
// the mapping, and the parts of a name that callers take apart.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace gym {

// DOS drive letters mapped to host directories, for sysops who run the game
// in a DOS emulator: entry 0 is drive A. Parsed from the environment
// variable TORVAL_DRIVES, "C=/home/bbs/dos/c;D=/srv/doors".
using DriveMap = std::array<std::optional<std::string>, 26>;
inline constexpr const char* kDriveVariable = "TORVAL_DRIVES";

// Parses a drive mapping; throws std::invalid_argument with a message that
// says what is wrong (an entry without "=", a drive that is not a letter, an
// empty directory, a drive given twice).
DriveMap ParseDriveMap(const std::string& text);

// The last component of a host path or a DOS name: what follows its last
// separator (a slash or a backslash, on every host); the whole name when
// it has none.
inline std::string BaseName(const std::string& path) {
  std::string::size_type cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The bare file name of a DOS name, as a DOS program sees it: what follows
// its last separator or colon (C:GYM.EXE gives GYM.EXE).
inline std::string DosBaseName(const std::string& dosName) {
  std::string::size_type cut = dosName.find_last_of("\\/:");
  return cut == std::string::npos ? dosName : dosName.substr(cut + 1);
}

// The directory part of a DOS name, its last separator or colon included,
// as a prefix for the names beside it: "C:\LORD\" for C:\LORD\PLAYER.DAT, ""
// for a bare name.
inline std::string DosDirName(const std::string& dosName) {
  std::string::size_type cut = dosName.find_last_of("\\/:");
  return cut == std::string::npos ? "" : dosName.substr(0, cut + 1);
}

}  // namespace gym
