// Creating, loading and saving TORVAL.DAT.
#include "config_file.h"

#include <algorithm>
#include <string>

// Assigns just the fields named here; anything else in config stays as it was.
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

void CreateDefaultConfig(FileServices& files, GymConfig& config) {
  // The defaults go into a copy, so config is still untouched if writing the file throws.
  GymConfig fresh = config;
  SetDefaultConfig(fresh);
  GymConfig::Bytes bytes = fresh.Encode();
  files.ReplaceWhole(kConfigFileName, kConfigTempName, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  config = fresh;
}

void LoadConfig(FileServices& files, GymConfig& config) {
  // Only a file that is not there is created afresh: one that cannot be
  // opened for another reason (no access, a disk error) is reported, never
  // replaced by the defaults.
  std::vector<uint8_t> bytes;
  try {
    bytes = files.ReadWhole(kConfigFileName);
  } catch (const FileError& e) {
    if (e.number != kErrorFileNotFound) throw;
    CreateDefaultConfig(files, config);
    // Reading the new file back sends both cases through the same length check and decoding below.
    bytes = files.ReadWhole(kConfigFileName);
  }
  // This check also protects the copy_n below, which takes kSize bytes without looking at the
  // length.
  if (bytes.size() < GymConfig::kSize) {
    std::string detail = "the file has " + std::to_string(bytes.size()) + " bytes, a configuration needs " +
                         std::to_string(GymConfig::kSize);
    // The old size changes only the message: the load still fails with the same error number, and
    // nothing is converted here.
    if (bytes.size() == GymConfig100::kSize) {
      detail = "the file has 558 bytes: it is a version 1.00 configuration; run upgrade in this "
               "directory to convert it";
    }
    throw FileError(kErrorRead, "reading", kConfigFileName, detail);
  }
  GymConfig::Bytes record;
  std::copy_n(bytes.begin(), GymConfig::kSize, record.begin());
  // Reached only with a full record, so a file that is too short never gets decoded into config.
  config = GymConfig::Decode(record);
}

// The record is encoded in full before the file is touched, and written through the same temporary
// name as a new default file.
void SaveConfig(FileServices& files, const GymConfig& config) {
  GymConfig::Bytes bytes = config.Encode();
  files.ReplaceWhole(kConfigFileName, kConfigTempName, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}
