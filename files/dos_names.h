// DOS names as the data files store them (C:\DOORS\LORD\PLAYER.DAT,
// ..\LORD\3RDPARTY.DAT, or a bare PLAYER.GYM for the current directory),
// and the drive letters that a sysop running the game in a DOS emulator maps
// to host directories. FileServices::HostPath (dos_names.cpp) turns such a
// name into a host path; this header holds what a caller needs to set up
// the mapping.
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

}  // namespace gym
