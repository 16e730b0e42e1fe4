// TORVAL.DAT, the module's configuration: one GymConfig in the current
// directory, created with the defaults when it is missing.
#pragma once

#include <array>

#include "datafiles/file_names.h"
#include "files/files.h"
#include "records/records.h"

namespace gym {

// The names of GymConfig's fields, in the order of GymConfig::kFields.
inline constexpr std::array<const char*, 16> kConfigFieldNames = {
    "lordDir",           "monthlyCost",       "dailyUses",         "champName",
    "armWrestlesPerDay", "pointsPerHitPoint", "pointsPerStrength", "pointsPerDefense",
    "pointsPerCharm",    "champStrength",     "champDefense",      "champHitPoints",
    "drugCost1",         "drugCost2",         "drugCost3",         "drugCost4"};

// The default values of a new configuration.
void SetDefaultConfig(GymConfig& config);

// Creates TORVAL.DAT holding the defaults, unless another program has just
// made it; config holds the defaults afterwards (the bytes behind the
// strings' lengths keep what config held).
void CreateDefaultConfig(FileServices& files, GymConfig& config);

// Reads TORVAL.DAT into config, creating it with the defaults first when it
// does not exist (a file that exists but cannot be opened is reported, not
// replaced). A file shorter than a whole record fails with 100 and a
// message that says what is wrong (a 558-byte file is a 1.00 one). Only the
// first 560 bytes of a longer file count. No value is checked.
void LoadConfig(FileServices& files, GymConfig& config);

// Reads TORVAL.DAT into config as LoadConfig does, but opened for reading
// only and never created: a missing file fails with 2. For commands that
// change nothing.
void ReadConfig(FileServices& files, GymConfig& config);

// Saves config into TORVAL.DAT in place, writing only the fields where
// config differs from loaded (the record as it was loaded), each run of them
// at its offset; every other field keeps what the file holds (a champion
// crowned by the game meanwhile stays). config holds the merged
// record afterwards. Returns false, writing nothing, when nothing differs
// from the file. A file longer than a record is cut to 560 bytes by a save
// that writes; a missing one is created. A failed save leaves the old file
// whole. Throws FileError.
bool SaveConfig(FileServices& files, const GymConfig& loaded, GymConfig& config);

}  // namespace gym
