// PLAYER.GYM, the member file: 26-byte GymMember records in the current
// directory, addressed by position from 0, and the name of each member's
// player in LORD's PLAYER.DAT (236-byte records in the LORD directory).
//
// Every change is made in place through the file services' journaled
// change: a save writes only the fields the sysop changed, each run of them
// where it lies, so whatever the game writes into the member's other fields
// stays; a delete moves the records behind it up. Loading reads only the records it needs, so neither
// costs more with a larger file. A file whose length is not a multiple of 26
// ends in a piece that holds no whole record: loads never reach it, and a
// delete moves it up with the records, so it is never lost.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "datafiles/file_names.h"
#include "files/files.h"
#include "records/records.h"

namespace gym {

// The two texts shown in place of a name when the lookup fails.
inline constexpr const char* kLordFileMissingText = "PLAYER.DAT not Found";
inline constexpr const char* kLordPlayerMissingText = "Player Not Found in PLAYER.DAT";

// The LORD record of the member under edit. The name held in memory is wider
// than the file's 20-character field, so that the 30-character lookup
// failure text fits.
struct LordRecordInMemory {
  std::string playerName;    // at most 30 characters
  LordPlayerRecord record;   // the record as read, carried along
  bool fileMissing = false;  // the name is kLordFileMissingText: PLAYER.DAT could not be opened
};

// A file of fixed-size records read whole, for a listing of all of them:
// its whole records, decoded one at a time, and the piece behind the last
// one that holds no whole record.
template <typename Record>
class RecordFile {
 public:
  explicit RecordFile(std::vector<uint8_t> bytes = {}) : bytes_(std::move(bytes)) {}
  std::size_t Records() const { return bytes_.size() / Record::kSize; }
  std::size_t PieceBytes() const { return bytes_.size() % Record::kSize; }
  // The record at position, counted from 0; position < Records().
  Record At(std::size_t position) const {
    typename Record::Bytes raw;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position * Record::kSize), Record::kSize, raw.begin());
    return Record::Decode(raw);
  }

 private:
  std::vector<uint8_t> bytes_;
};

// PLAYER.GYM and the LORD player file at path, each read whole for reading
// only. Throw FileError as FileServices::ReadWhole does; a file without a
// whole record is no failure here.
RecordFile<GymMember> ReadMemberFile(FileServices& files);
RecordFile<LordPlayerRecord> ReadLordPlayerFile(FileServices& files, const std::string& path);

// The number of whole records in PLAYER.GYM (its length divided by 26; a
// trailing piece does not count). Throws FileError when the file cannot be
// opened or read.
std::size_t CountMemberRecords(FileServices& files);

// Reads the record at position n of PLAYER.GYM into currentMember and looks
// its player up in config.lordDir + "PLAYER.DAT" into lordRecord. Returns true
// when the record exists. Otherwise returns false with the file's last whole
// record in currentMember and lordRecord untouched (PLAYER.DAT is not read).
// A missing PLAYER.DAT, or a lordAccount that selects none of its whole
// records (also in an empty one, or at a piece at its end), is no failure:
// the name becomes one of the two texts above. Throws FileError: 100 when
// PLAYER.GYM holds no whole record; the file services' numbers otherwise.
bool LoadMember(FileServices& files, const GymConfig& config, int16_t n, GymMember& currentMember,
                LordRecordInMemory& lordRecord);

// What became of a save or a delete.
enum class MemberSave {
  kWritten,    // the file was changed
  kUnchanged,  // nothing to write: the sysop changed nothing, or the disk
               // holds the same already
  kMoved,      // another program moved or removed the member meanwhile:
               // the file was kept as it is
};

// Writes the fields where currentMember differs from loaded (the member as
// it was loaded) into the record at position n, each changed field or run of
// adjacent ones at its offset; every other field keeps what the file holds.
// Nothing is written when nothing differs. When position n holds
// no record any more, or one of another LORD account than loaded's, the
// member was moved or removed: nothing is written (kMoved). Throws FileError
// (100 when PLAYER.GYM holds no whole record); the file then holds its old
// content. The fields written are recorded in TORVAL.HIS
// (datafiles/history.h) in the same journaled change.
MemberSave ReplaceMember(FileServices& files, int16_t n, const GymMember& loaded, const GymMember& currentMember);

// The names of GymMember's fields, in the order of GymMember::kFields.
inline constexpr std::array<const char*, 10> kMemberFieldNames = {
    "lordAccount",    "trainingPoints",   "defensePoints",   "strengthPoints",  "hitPointPoints",
    "membershipDays", "trainingUsesLeft", "armWrestlesLeft", "challengedChamp", "blessed"};

// Removes the record at position n, when it still is loaded's member (the
// same LORD account); kMoved and nothing written otherwise. Fails as
// ReplaceMember does. The records behind it are read again once the
// journal is on the disk and moved up in one write; when the moved records
// then differ from what was written (another program wrote meanwhile, at a
// place the move had just given to another member), disturbed, when given,
// gets the first such member's number, else -1. The record removed is
// recorded in TORVAL.HIS in the same journaled change.
MemberSave DeleteMember(FileServices& files, int16_t n, const GymMember& loaded, int16_t* disturbed = nullptr);

// The report of a disturbed delete: "another program wrote to PLAYER.GYM
// during the delete: look at member 4".
std::string DeleteDisturbedText(int16_t member);

}  // namespace gym
