// Finding a member by part of its LORD name: PLAYER.GYM is read in one piece
// for the members' accounts, and PLAYER.DAT in pieces of a few dozen
// kilobytes, each player's name tested as it comes, so memory stays small
// whatever the size of the files.
#include "datafiles/member_search.h"

#include <algorithm>
#include <vector>

#include "datafiles/member_file.h"
#include "records/ascii.h"
#include "records/colour_codes.h"

namespace gym {

namespace {

constexpr std::size_t kMemberSize = GymMember::kSize;
constexpr std::size_t kLordSize = LordPlayerRecord::kSize;
constexpr std::size_t kNameCapacity = decltype(LordPlayerRecord::playerName)::kCapacity;
constexpr std::size_t kMostRecords = INT16_MAX + 1;  // positions 0 to 32,767
constexpr std::size_t kPlayersPerRead = 256;

// The code page 437 letters that have a capital of their own there: each
// small letter and its capital.
constexpr uint8_t kCp437CasePairs[][2] = {
    {0x81, 0x9A},  // u umlaut
    {0x82, 0x90},  // e acute
    {0x84, 0x8E},  // a umlaut
    {0x86, 0x8F},  // a ring
    {0x87, 0x80},  // c cedilla
    {0x91, 0x92},  // ae
    {0x94, 0x99},  // o umlaut
    {0xA4, 0xA5},  // n tilde
};

// The capital of a code page 437 character: A to Z for a to z, the capital
// of an accented letter that has one; every other character as it is.
char Cp437Upper(char c) {
  uint8_t byte = static_cast<uint8_t>(c);
  if (AsciiUpper(c) != c) return AsciiUpper(c);
  for (const auto& pair : kCp437CasePairs) {
    if (pair[0] == byte) return static_cast<char>(pair[1]);
  }
  return c;
}

// Puts the shown form of text[0..size) in capitals into shown: colour codes
// (a grave accent and the character behind it) dropped, letters capitalised.
void ShowUpper(const char* text, std::size_t size, std::string& shown) {
  shown.clear();
  ForEachShownCharacter(text, size, [&shown](char c) { shown.push_back(Cp437Upper(c)); });
}

// The lordAccount of every record of PLAYER.GYM that a member number can
// reach, record 0 included.
std::vector<int16_t> MemberAccounts(FileServices& files) {
  std::vector<int16_t> accounts;
  files.Read(kMemberFileName, false, [&](FileReader& reader) {
    std::size_t records = std::min<std::size_t>(static_cast<std::size_t>(reader.Size() / kMemberSize), kMostRecords);
    std::vector<uint8_t> bytes = reader.ReadAt(0, records * kMemberSize);
    records = bytes.size() / kMemberSize;  // the file may have become shorter meanwhile
    accounts.reserve(records);
    for (std::size_t r = 0; r < records; ++r) accounts.push_back(GetInt16(bytes.data() + r * kMemberSize));
  });
  return accounts;
}

// For each of the first `players` records of the LORD player file at path:
// whether its name contains needle (shown text, in capitals). Fewer flags
// when the file holds fewer whole records.
std::vector<bool> NamesContaining(FileServices& files, const std::string& path, std::size_t players,
                                  const std::string& needle) {
  std::vector<bool> matches;
  std::string name;
  files.Read(path, false, [&](FileReader& reader) {
    std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(reader.Size() / kLordSize), players);
    matches.reserve(wanted);
    while (matches.size() < wanted) {
      std::size_t count = std::min(kPlayersPerRead, wanted - matches.size());
      std::vector<uint8_t> bytes = reader.ReadAt(matches.size() * kLordSize, count * kLordSize);
      std::size_t whole = bytes.size() / kLordSize;
      for (std::size_t i = 0; i < whole; ++i) {
        const uint8_t* record = bytes.data() + i * kLordSize;
        ShowUpper(reinterpret_cast<const char*>(record + 1), std::min<std::size_t>(record[0], kNameCapacity), name);
        matches.push_back(name.find(needle) != std::string::npos);
      }
      if (whole < count) break;  // the file became shorter while it was read
    }
  });
  return matches;
}

}  // namespace

int16_t LastMemberNumber(FileServices& files) {
  std::size_t records = CountMemberRecords(files);
  if (records < 2) return 0;
  return static_cast<int16_t>(std::min<std::size_t>(records - 1, INT16_MAX));
}

std::string ShownTextUpper(const std::string& text) {
  std::string shown;
  ShowUpper(text.data(), text.size(), shown);
  return shown;
}

std::optional<int16_t> FindMemberByName(FileServices& files, const GymConfig& config, int16_t after,
                                        const std::string& part) {
  std::vector<int16_t> accounts = MemberAccounts(files);
  if (accounts.size() < 2) return std::nullopt;
  const int32_t last = static_cast<int32_t>(accounts.size() - 1);

  std::string path = CutText(config.lordDir.Text() + kLordPlayerFileName);
  if (!files.FileExists(path)) return std::nullopt;
  int16_t highest = *std::max_element(accounts.begin() + 1, accounts.end());
  if (highest < 0) return std::nullopt;
  std::vector<bool> matches = NamesContaining(files, path, static_cast<std::size_t>(highest) + 1, ShownTextUpper(part));

  // Members after `after` up to the last, then from member 1 on; a number
  // outside 1..last (the file shortened meanwhile) starts from member 1.
  int32_t start = after >= 1 && after <= last ? after : last;
  for (int32_t step = 1; step <= last; ++step) {
    int32_t member = (start - 1 + step) % last + 1;
    int16_t account = accounts[static_cast<std::size_t>(member)];
    if (account >= 0 && static_cast<std::size_t>(account) < matches.size() &&
        matches[static_cast<std::size_t>(account)]) {
      return static_cast<int16_t>(member);
    }
  }
  return std::nullopt;
}

}  // namespace gym
