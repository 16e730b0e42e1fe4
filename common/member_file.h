// PLAYER.GYM, the member file: 26-byte GymMember records in the current
// directory, addressed by position from 0, and the name of each member's
// player in LORD's PLAYER.DAT (236-byte records in the LORD directory).
//
// The file is never changed in place: every change writes the whole new
// member list into PLAYER.$$$ and renames it over PLAYER.GYM in one atomic
// replace, so PLAYER.GYM holds the whole old or the whole new list at every
// instant. A file whose length is not a multiple of 26 ends in a piece that
// holds no whole record: loads never reach it, and every rewrite carries it
// over unchanged at the end, so it is never lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files.h"
#include "records.h"

inline constexpr const char* kMemberFileName = "PLAYER.GYM";
inline constexpr const char* kMemberTempName = "PLAYER.$$$";
inline constexpr const char* kLordPlayerFileName = "PLAYER.DAT";

// The two texts shown in place of a name when the lookup fails.
inline constexpr const char* kLordFileMissingText = "PLAYER.DAT not Found";
inline constexpr const char* kLordPlayerMissingText = "Player Not Found in PLAYER.DAT";

// The LORD record of the member under edit. The name held in memory is wider
// than the file's 20-character field, so that the 30-character lookup
// failure text fits.
struct LordRecordInMemory {
  std::string playerName;   // at most 30 characters
  LordPlayerRecord record;  // the record as read, carried along
};

// The number of whole records in PLAYER.GYM (its length divided by 26; a
// trailing piece does not count). Throws FileError when the file cannot be
// opened or read.
std::size_t CountMemberRecords(FileServices& files);

// Reads the record at position n of PLAYER.GYM into currentMember and looks
// its player up in config.lordDir + "PLAYER.DAT" into lordRecord. Returns true
// when the record exists. Otherwise returns false with the file's last whole
// record in currentMember and lordRecord untouched (PLAYER.DAT is not read).
// A missing PLAYER.DAT, or a lordAccount that selects none of its records,
// is no failure: the name becomes one of the two texts above. Throws
// FileError: 100 when PLAYER.GYM holds no whole record, or when the lookup
// has to read an empty PLAYER.DAT or the piece at the end of one whose
// length is not a multiple of 236; the file services' numbers otherwise.
bool LoadMember(FileServices& files, const GymConfig& config, int16_t n, GymMember& currentMember,
                LordRecordInMemory& lordRecord);

// Rewrites PLAYER.GYM with the record at position n replaced by
// currentMember; with no record at n the file is rewritten unchanged (the
// member is never appended). Throws FileError (100 when PLAYER.GYM holds no
// whole record); PLAYER.GYM then holds its old content.
void ReplaceMember(FileServices& files, int16_t n, const GymMember& currentMember);

// Rewrites PLAYER.GYM without the record at position n; with no record at n
// the file is rewritten unchanged. Fails as ReplaceMember does.
void DeleteMember(FileServices& files, int16_t n);
