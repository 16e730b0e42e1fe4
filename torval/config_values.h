// The settings of TORVAL.DAT by name and by the configuration editor's key,
// and the rules that a new value of each goes through: the floors, the low
// 16 bits of the training-point fields, the drug costs' replacements and
// the trailing backslash of the LORD directory. The editor and the command
// line store values through these, so both keep the same rules.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "datafiles/file_names.h"
#include "files/files.h"
#include "records/counted_string.h"
#include "records/records.h"
#include "torval/editor_fields.h"

namespace gym {

enum class SettingKind {
  kDirectory,  // a text that ends with a backslash; never empty
  kText,       // any text up to the field's capacity
  kNumber32,
  kNumber16,  // stores the low 16 bits of a 32-bit number
};

struct ConfigSetting {
  const char* name;  // the record field's name: lordDir, monthlyCost, ...
  char key;          // the editor's key: A to P
  SettingKind kind;
  CountedString<255> GymConfig::*text;
  int32_t GymConfig::*number32;
  int16_t GymConfig::*number16;
  NumberRule rule;  // of a number setting: its floor and what replaces a value below it
};

// Every setting, in the order of the record's fields.
extern const std::array<ConfigSetting, 16> kConfigSettings;

// The setting of a field name or of an editor key; nullptr for none.
const ConfigSetting* FindSetting(const std::string& name);
const ConfigSetting* FindSettingByKey(char key);

// A directory with the trailing backslash added when it lacks one, cut to
// 255 characters like every text.
std::string WithTrailingBackslash(std::string dir);

// Stores a number as the editor stores what was typed: the low 16 bits for
// a 16-bit field, then the floor applies to what was stored.
void StoreSettingNumber(GymConfig& config, const ConfigSetting& setting, int32_t typed);
// Stores a text (a directory gets its trailing backslash), cut to 255.
void StoreSettingText(GymConfig& config, const ConfigSetting& setting, const std::string& typed);

// The value of a number setting, widened to 32 bits.
int32_t SettingNumber(const GymConfig& config, const ConfigSetting& setting);
// The text of a text setting, as code page 437 bytes.
std::string SettingText(const GymConfig& config, const ConfigSetting& setting);

// Makes the marker file follow clean mode: created when on, deleted when
// off. Deleting a marker that is already gone (removed by hand, or never in
// that directory) is the state asked for, not a failure. Throws FileError,
// also 3 or 15 for a directory that cannot be reached.
void SetCleanMarker(FileServices& files, const std::string& markerName, bool on);

}  // namespace gym
