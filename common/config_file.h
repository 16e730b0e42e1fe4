// TORVAL.DAT, the module's configuration: one GymConfig in the current
// directory, created with the defaults when it is missing.
#pragma once

#include "files.h"
#include "records.h"

inline constexpr const char* kConfigFileName = "TORVAL.DAT";
inline constexpr const char* kConfigTempName = "GYM.$$$";

// The default values of a new configuration.
void SetDefaultConfig(GymConfig& config);

// Writes a new TORVAL.DAT holding the defaults; config holds them afterwards
// (the bytes behind the strings' lengths keep what config held).
void CreateDefaultConfig(FileServices& files, GymConfig& config);

// Reads TORVAL.DAT into config, creating it with the defaults first when it
// does not exist (a file that exists but cannot be opened is reported, not
// replaced). A file shorter than a whole record fails with 100 and a
// message that says what is wrong (a 558-byte file is a 1.00 one). Only the
// first 560 bytes of a longer file count. No value is checked.
void LoadConfig(FileServices& files, GymConfig& config);

// Replaces TORVAL.DAT with config, atomically: a failed save leaves the old
// file whole.
void SaveConfig(FileServices& files, const GymConfig& config);
