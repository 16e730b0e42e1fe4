// Finding a member of PLAYER.GYM by part of its player's name in LORD, for
// the player editor of a board with thousands of members: both files are
// read once per search, not once per member, so a search over the most
// members that 16-bit numbers address takes a few milliseconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "files/files.h"
#include "records/records.h"

namespace gym {

// The highest member number there is: the position of PLAYER.GYM's last
// whole record, at most 32,767; 0 when the file holds record 0 only (or no
// whole record). Throws FileError.
int16_t LastMemberNumber(FileServices& files);

// The text as WriteColored shows it, in capitals: every colour code (a grave
// accent and the character behind it) is dropped, a to z become A to Z, and
// the accented small letters of code page 437 that have a capital there
// (u umlaut, e acute, a umlaut, a ring, c cedilla, ae, o umlaut, n tilde)
// become it.
std::string ShownTextUpper(const std::string& text);

// The number of the next member after member `after`, counting on past the
// last member to member 1 and ending with `after` itself, whose name in
// config.lordDir + "PLAYER.DAT" contains part, ignoring letter case and
// colour codes in both. A member whose lordAccount selects no whole record
// of PLAYER.DAT has no name and never matches; neither does any member when
// PLAYER.DAT is missing. nullopt when no member matches. Reads PLAYER.GYM
// and PLAYER.DAT once each (PLAYER.DAT only up to the highest account a
// member names). Throws FileError.
std::optional<int16_t> FindMemberByName(FileServices& files, const GymConfig& config, int16_t after,
                                        const std::string& part);

}  // namespace gym
