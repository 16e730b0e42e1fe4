// Creating, loading and saving TORVAL.DAT.
#include "datafiles/config_file.h"

#include <algorithm>
#include <string>

#include "datafiles/history.h"

namespace gym {

void SetDefaultConfig(GymConfig& config) {
  config.lordDir.Assign("C:\\DOORS\\LORD\\");
  config.monthlyCost = 10000;
  config.dailyUses = 15;
  config.champName.Assign("`6Bubba");
  config.armWrestlesPerDay = 5;
  config.pointsPerHitPoint = 10;
  config.pointsPerStrength = 5;
  config.pointsPerDefense = 5;
  config.pointsPerCharm = 20;
  config.champStrength = 1400;
  config.champDefense = 1000;
  config.champHitPoints = 800;
  config.drugCost1 = 1000;
  config.drugCost2 = 5000;
  config.drugCost3 = 10000;
  config.drugCost4 = 25000;
}

namespace {

// The record at the start of a configuration file's bytes. Throws FileError
// 100 when they hold no whole record, saying what is wrong.
GymConfig ConfigFromBytes(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < GymConfig::kSize) {
    std::string detail =
        "the file has " + ByteCount(bytes.size()) + ", a configuration needs " + std::to_string(GymConfig::kSize);
    if (bytes.size() == GymConfig100::kSize) {
      detail =
          "the file has 558 bytes: it is a version 1.00 configuration; run upgrade in this "
          "directory to convert it";
    }
    throw FileError(kErrorRead, FileOp::kRead, "reading", kConfigFileName, detail);
  }
  GymConfig::Bytes record;
  std::copy_n(bytes.begin(), GymConfig::kSize, record.begin());
  return GymConfig::Decode(record);
}

std::vector<uint8_t> BytesOf(const GymConfig& config) {
  GymConfig::Bytes bytes = config.Encode();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

void CreateDefaultConfig(FileServices& files, GymConfig& config) {
  GymConfig fresh = config;
  SetDefaultConfig(fresh);
  files.CreateNew(kConfigFileName, BytesOf(fresh));
  config = fresh;
}

void LoadConfig(FileServices& files, GymConfig& config) {
  // Only a file that is not there is created afresh: one that cannot be
  // opened for another reason (no access, a disk error) is reported, never
  // replaced by the defaults.
  std::vector<uint8_t> bytes;
  try {
    bytes = files.ReadWhole(kConfigFileName, true);
  } catch (const FileError& e) {
    if (e.number != kErrorFileNotFound) throw;
    CreateDefaultConfig(files, config);
    bytes = files.ReadWhole(kConfigFileName, true);
  }
  config = ConfigFromBytes(bytes);
}

void ReadConfig(FileServices& files, GymConfig& config) {
  config = ConfigFromBytes(files.ReadWhole(kConfigFileName, false));
}

bool SaveConfig(FileServices& files, const GymConfig& loaded, GymConfig& config) {
  GymConfig::Bytes base = loaded.Encode();
  GymConfig::Bytes edited = config.Encode();
  GymConfig::Bytes merged = edited;
  if (base == edited) return false;
  bool written = false;
  try {
    EnsureHistoryFile(files);
    written = files.ChangeTogether({kConfigFileName, kHistoryFileName}, [&](std::vector<FileReader*>& readers) {
      FileReader& reader = *readers[0];
      std::vector<FileChange> changes(2);
      FileChange& change = changes[0];
      uint64_t size = reader.Size();
      // A file shorter than a record holds nothing to merge with.
      GymConfig::Bytes disk = base;
      std::vector<uint8_t> now = reader.ReadAt(0, GymConfig::kSize);
      if (now.size() == GymConfig::kSize) std::copy(now.begin(), now.end(), disk.begin());
      merged = MergeFields(base, edited, disk, GymConfig::kFields);
      if (merged == disk && now.size() == GymConfig::kSize) return changes;  // a longer file stays as it is
      if (now.size() < GymConfig::kSize) {
        change.writes.push_back({0, std::vector<uint8_t>(merged.begin(), merged.end())});
      } else {
        // Only the settings the sysop changed are written, each where it
        // lies: the game's own writes to the others stay.
        for (const FieldSpan& run : ChangedFieldRuns(base, edited, GymConfig::kFields)) {
          auto from = merged.begin() + static_cast<std::ptrdiff_t>(run.offset);
          change.writes.push_back(
              {run.offset, std::vector<uint8_t>(from, from + static_cast<std::ptrdiff_t>(run.width))});
        }
      }
      if (size > GymConfig::kSize) change.newSize = GymConfig::kSize;
      // The history holds each setting that changes, from what the disk held.
      HistoryEntry entry = NewHistoryEntry(ChangeKind::kConfig);
      for (std::size_t f = 0; f < GymConfig::kFields.size(); ++f) {
        const FieldSpan& span = GymConfig::kFields[f];
        auto at = [&](const GymConfig::Bytes& b) {
          return std::vector<uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(span.offset),
                                      b.begin() + static_cast<std::ptrdiff_t>(span.offset + span.width));
        };
        if (at(disk) == at(merged)) continue;
        entry.steps.push_back(
            {HistoryStep::Kind::kBytes, kConfigFileName, -1, kConfigFieldNames[f], span.offset, at(disk), at(merged)});
      }
      if (!entry.steps.empty()) changes[1] = HistoryChange(*readers[1], entry);
      return changes;
    });
  } catch (const FileError& e) {
    // Deleted meanwhile: the whole record is written anew.
    if (e.number != kErrorFileNotFound || !files.CreateNew(kConfigFileName, BytesOf(config))) throw;
    written = true;
  }
  config = GymConfig::Decode(merged);
  return written;
}

}  // namespace gym
