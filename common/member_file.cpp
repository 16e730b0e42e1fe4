// Loading, replacing and deleting members of PLAYER.GYM, and the lookup of a
// member's name in LORD's PLAYER.DAT. Each operation reads the file whole
// once and works on its bytes; the results are those of reading the file
// record by record from its first record, as the DOS tools do, except that
// the piece behind the last whole record is never read and always kept.
#include "member_file.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::size_t kMemberSize = GymMember::kSize;
constexpr std::size_t kLordSize = LordPlayerRecord::kSize;

// Reads PLAYER.GYM whole and returns its bytes and its number of whole
// records. Throws FileError 100 when it holds no whole record, so that no
// caller ever reads a record from it.
std::vector<uint8_t> ReadMemberFile(FileServices& files, std::size_t& records) {
  std::vector<uint8_t> bytes = files.ReadWhole(kMemberFileName);
  records = bytes.size() / kMemberSize;
  if (records == 0) {
    std::string detail = bytes.empty() ? "the file is empty: it holds no member record"
                                       : "the file has " + std::to_string(bytes.size()) +
                                             " bytes, less than one " + std::to_string(kMemberSize) +
                                             "-byte member record";
    throw FileError(kErrorRead, "reading", kMemberFileName, detail);
  }
  return bytes;
}

template <typename Record>
Record DecodeAt(const std::vector<uint8_t>& bytes, std::size_t position) {
  typename Record::Bytes raw;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(position * Record::kSize), Record::kSize,
              raw.begin());
  return Record::Decode(raw);
}

// True when n names one of the first `records` positions.
bool HasPosition(int16_t n, std::size_t records) {
  return n >= 0 && static_cast<std::size_t>(n) < records;
}

// Looks lordAccount up in the LORD player file `path`. PLAYER.DAT is read
// from its first record up to the account's record, so an account that
// selects no record (negative, or past the last one) reads every record;
// in a file that ends in a piece, that read reaches the piece and fails.
void LookUpLordPlayer(FileServices& files, const std::string& path, int16_t lordAccount,
                      LordRecordInMemory& lordRecord) {
  std::vector<uint8_t> bytes = files.ReadWhole(path);
  std::size_t records = bytes.size() / kLordSize;
  std::size_t piece = bytes.size() % kLordSize;
  bool found = HasPosition(lordAccount, records);
  if (records == 0 || (!found && piece != 0)) {
    std::string detail =
        bytes.empty() ? "the file is empty: it holds no player record"
                      : "the file has " + std::to_string(bytes.size()) +
                            " bytes, which is not a whole number of " + std::to_string(kLordSize) +
                            "-byte player records";
    throw FileError(kErrorRead, "reading", path, detail);
  }
  if (found) {
    lordRecord.record = DecodeAt<LordPlayerRecord>(bytes, static_cast<std::size_t>(lordAccount));
    lordRecord.playerName = lordRecord.record.playerName.Text();
  } else {
    lordRecord.record = DecodeAt<LordPlayerRecord>(bytes, records - 1);
    lordRecord.playerName = kLordPlayerMissingText;
  }
}

// The byte offset of the member record at position n (n >= 0).
std::ptrdiff_t MemberOffset(int16_t n) {
  return static_cast<std::ptrdiff_t>(n) * static_cast<std::ptrdiff_t>(kMemberSize);
}

// Writes the new member list over PLAYER.GYM in one atomic replace.
void WriteMemberFile(FileServices& files, const std::vector<uint8_t>& bytes) {
  files.ReplaceWhole(kMemberFileName, kMemberTempName, bytes);
}

}  // namespace

std::size_t CountMemberRecords(FileServices& files) {
  return files.ReadWhole(kMemberFileName).size() / kMemberSize;
}

bool LoadMember(FileServices& files, const GymConfig& config, int16_t n, GymMember& currentMember,
                LordRecordInMemory& lordRecord) {
  std::size_t records = 0;
  std::vector<uint8_t> bytes = ReadMemberFile(files, records);
  if (!HasPosition(n, records)) {
    currentMember = DecodeAt<GymMember>(bytes, records - 1);
    return false;
  }
  currentMember = DecodeAt<GymMember>(bytes, static_cast<std::size_t>(n));

  std::string path = CutText(config.lordDir.Text() + kLordPlayerFileName);
  if (!files.FileExists(path)) {
    lordRecord.playerName = kLordFileMissingText;
    return true;
  }
  LookUpLordPlayer(files, path, currentMember.lordAccount, lordRecord);
  return true;
}

void ReplaceMember(FileServices& files, int16_t n, const GymMember& currentMember) {
  std::size_t records = 0;
  std::vector<uint8_t> bytes = ReadMemberFile(files, records);
  if (HasPosition(n, records)) {
    GymMember::Bytes raw = currentMember.Encode();
    std::copy(raw.begin(), raw.end(), bytes.begin() + MemberOffset(n));
  }
  WriteMemberFile(files, bytes);
}

void DeleteMember(FileServices& files, int16_t n) {
  std::size_t records = 0;
  std::vector<uint8_t> bytes = ReadMemberFile(files, records);
  if (HasPosition(n, records)) {
    auto at = bytes.begin() + MemberOffset(n);
    bytes.erase(at, at + static_cast<std::ptrdiff_t>(kMemberSize));
  }
  WriteMemberFile(files, bytes);
}
