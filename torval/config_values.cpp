// The table of TORVAL.DAT's settings and the rules of their new values.
#include "torval/config_values.h"

#include "torval/board_check.h"

#include "datafiles/history.h"

namespace gym {

namespace {

constexpr ConfigSetting Text(const char* name, char key, SettingKind kind, CountedString<255> GymConfig::*field) {
  return {name, key, kind, field, nullptr, nullptr, NumberRule{}};
}
constexpr ConfigSetting Number(const char* name, char key, int32_t GymConfig::*field, NumberRule rule = {}) {
  return {name, key, SettingKind::kNumber32, nullptr, field, nullptr, rule};
}
// The training-point fields: at least 1.
constexpr ConfigSetting Number16(const char* name, char key, int16_t GymConfig::*field) {
  return {name, key, SettingKind::kNumber16, nullptr, nullptr, field, NumberRule{1, 1}};
}

}  // namespace

// The drug costs share one floor but not its replacement.
const std::array<ConfigSetting, 16> kConfigSettings = {{
    Text("lordDir", 'A', SettingKind::kDirectory, &GymConfig::lordDir),
    Number("monthlyCost", 'B', &GymConfig::monthlyCost),
    Number("dailyUses", 'C', &GymConfig::dailyUses),
    Text("champName", 'D', SettingKind::kText, &GymConfig::champName),
    Number("armWrestlesPerDay", 'H', &GymConfig::armWrestlesPerDay, {1, 1}),
    Number16("pointsPerHitPoint", 'I', &GymConfig::pointsPerHitPoint),
    Number16("pointsPerStrength", 'J', &GymConfig::pointsPerStrength),
    Number16("pointsPerDefense", 'K', &GymConfig::pointsPerDefense),
    Number16("pointsPerCharm", 'P', &GymConfig::pointsPerCharm),
    Number("champStrength", 'F', &GymConfig::champStrength, {10, 10}),
    Number("champDefense", 'G', &GymConfig::champDefense, {10, 10}),
    Number("champHitPoints", 'E', &GymConfig::champHitPoints, {20, 20}),
    Number("drugCost1", 'L', &GymConfig::drugCost1, {1, 1}),
    Number("drugCost2", 'M', &GymConfig::drugCost2, {1, 2}),
    Number("drugCost3", 'N', &GymConfig::drugCost3, {1, 3}),
    Number("drugCost4", 'O', &GymConfig::drugCost4, {1, 4}),
}};

const ConfigSetting* FindSetting(const std::string& name) {
  for (const ConfigSetting& s : kConfigSettings) {
    if (name == s.name) return &s;
  }
  return nullptr;
}

const ConfigSetting* FindSettingByKey(char key) {
  for (const ConfigSetting& s : kConfigSettings) {
    if (key == s.key) return &s;
  }
  return nullptr;
}

std::string WithTrailingBackslash(std::string dir) {
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return CutText(dir);
}

void StoreSettingNumber(GymConfig& config, const ConfigSetting& setting, int32_t typed) {
  if (setting.kind == SettingKind::kNumber16) {
    config.*setting.number16 = StoredNumber16(typed, setting.rule);
  } else if (setting.kind == SettingKind::kNumber32) {
    config.*setting.number32 = StoredNumber(typed, setting.rule);
  }
}

void StoreSettingText(GymConfig& config, const ConfigSetting& setting, const std::string& typed) {
  if (setting.text == nullptr) return;
  (config.*setting.text).Assign(setting.kind == SettingKind::kDirectory ? WithTrailingBackslash(typed) : typed);
}

int32_t SettingNumber(const GymConfig& config, const ConfigSetting& setting) {
  if (setting.kind == SettingKind::kNumber16) return config.*setting.number16;
  if (setting.kind == SettingKind::kNumber32) return config.*setting.number32;
  return 0;
}

std::string SettingText(const GymConfig& config, const ConfigSetting& setting) {
  return setting.text == nullptr ? std::string() : (config.*setting.text).Text();
}

void SetCleanMarker(FileServices& files, const std::string& markerName, bool on) {
  auto make = [&] {
    if (on) {
      files.CreateMarker(markerName);
    } else {
      // A marker already gone is the state asked for; a directory that
      // cannot be reached is the caller's to report, as for creating.
      try {
        files.Delete(markerName);
      } catch (const FileError& e) {
        if (e.number != kErrorFileNotFound) throw;
      }
    }
    return true;
  };
  bool was = files.MarkerExists(markerName);
  if (was == on) {
    make();
    return;
  }
  // The switch will be recorded: the history must be able to take it first.
  ReadyHistory(files);
  // The marker is no journaled change: its entry is written around it,
  // pending until the marker is switched.
  HistoryEntry entry = NewHistoryEntry(ChangeKind::kClean);
  entry.steps.push_back({HistoryStep::Kind::kMarker,
                         markerName,
                         -1,
                         "cleanMode",
                         0,
                         {static_cast<uint8_t>(was)},
                         {static_cast<uint8_t>(on)}});
  RecordAround(files, entry, make);
}

}  // namespace gym
