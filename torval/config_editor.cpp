// The configuration editor (command C): every value of TORVAL.DAT on one
// screen, each changed by its key within its floor, and the clean-mode
// switch, which creates or deletes the marker file CLEAN.SET at once. Q
// saves the record and returns to a freshly drawn main menu.
#include <optional>
#include <string>

#include "datafiles/config_file.h"
#include "records/ascii.h"
#include "torval/config_values.h"
#include "torval/editor_fields.h"
#include "torval/lock_notice.h"
#include "torval/torval.h"

namespace gym {

namespace {

// Clears the screen and draws every value; the cursor is left at the start
// of line 22, where the prompts appear.
void DrawConfigScreen(Torval& t) {
  Console& con = t.console;
  const GymConfig& c = t.config;
  con.ClearScreen();
  con.WriteColored("`2Configuration");
  con.NewLine();
  con.NewLine();
  con.WriteColored("`5A `2Lord System files Directory :`5 ");
  con.WritePlain(c.lordDir.Text());
  con.NewLine();
  DrawNumberLine(con, "`5B `2Monthly membership cost     :`5 $", c.monthlyCost);
  DrawNumberLine(con, "`5C `2Daily uses                  :`5 ", c.dailyUses);
  con.WriteColored("`5D `2Current Armwrestling champ  :`5 ");
  con.WriteColored(c.champName.Text());
  con.NewLine();
  DrawNumberLine(con, "`5E `2Champ's HitPoints           :`5 ", c.champHitPoints);
  DrawNumberLine(con, "`5F `2Champ's Strength            :`5 ", c.champStrength);
  DrawNumberLine(con, "`5G `2Champ's Defense             :`5 ", c.champDefense);
  DrawNumberLine(con, "`5H `2Arm Wrestles per day        :`5 ", c.armWrestlesPerDay);
  DrawNumberLine(con, "`5I `2Training points per HP      :`5 ", c.pointsPerHitPoint);
  DrawNumberLine(con, "`5J `2Training points per Strength:`5 ", c.pointsPerStrength);
  DrawNumberLine(con, "`5K `2Training points per Defense :`5 ", c.pointsPerDefense);
  DrawNumberLine(con, "`5L `2Cost of Drug #1             :`5 ", c.drugCost1);
  DrawNumberLine(con, "`5M `2Cost of Drug #2             :`5 ", c.drugCost2);
  DrawNumberLine(con, "`5N `2Cost of Drug #3             :`5 ", c.drugCost3);
  DrawNumberLine(con, "`5O `2Cost of Drug #4             :`5 ", c.drugCost4);
  DrawNumberLine(con, "`5P `2Training Points Per Charm   :`5 ", c.pointsPerCharm);
  con.WriteColored("`5* `2Clean Mode (no vulgarity)   :`5 ");
  con.WriteBool(t.cleanMode);
  con.NewLine();
  con.WriteColored("`#Q `2Quit to Main");
  con.NewLine();
  con.NewLine();
  ShowHelpHint(con);
}

// Switches clean mode and makes the marker file follow at once; the value
// shown is then what the disk holds. Switching off when the marker is
// already gone is the state asked for, not a failure. When the marker's
// directory cannot be reached (a DOS name on a drive that TORVAL_DRIVES
// does not map, or a directory that is not there), the switch and the
// marker stay as they were and the directory is returned, for the editor to
// say so; every other failure throws FileError.
std::optional<std::string> ToggleCleanMode(Torval& t) {
  std::string marker = CleanMarkerPath(t);
  try {
    SetCleanMarker(t.files, marker, !t.cleanMode);
  } catch (const FileError& e) {
    if (e.number != kErrorPathNotFound && e.number != kErrorInvalidDrive) throw;
    return t.gymDir.Text();
  }
  t.cleanMode = t.files.MarkerExists(marker);
  return std::nullopt;
}

// Says at the prompt line that the marker's directory cannot be reached,
// and for a name with a drive letter how TORVAL_DRIVES maps the drive.
void SayMarkerUnreachable(Console& con, const std::string& dir) {
  constexpr int kLightRed = 12;
  WriteNoticeHere(con, "Cannot reach " + dir + " for " + kCleanMarkerName + ": clean mode is unchanged.", kLightRed);
  bool driveLetter = dir.size() >= 2 && dir[1] == ':' && IsDriveLetter(dir[0]);
  if (driveLetter) {
    char drive = AsciiUpper(dir[0]);
    WriteNoticeHere(con,
                    std::string("Map drive ") + drive + ": in " + kDriveVariable + ", for instance " + kDriveVariable +
                        "='" + drive + "=/srv/dos/" + static_cast<char>(drive | 0x20) + "'.",
                    kLightRed);
  }
}

bool IsConfigKey(uint8_t key) { return key == '*' || (key >= 'A' && key <= 'Q'); }

// Carries out one accepted key other than Q and *: reads the new value at
// the prompt. Esc ends the prompt and keeps the value as it was.
void ApplyConfigKey(Torval& t, uint8_t key) {
  Console& con = t.console;
  GymConfig& c = t.config;
  con.WriteColored(std::string("`5") + static_cast<char>(key) + " `2New Value: `5");
  const ConfigSetting* setting = FindSettingByKey(static_cast<char>(key));
  if (setting == nullptr) return;
  if (setting->kind == SettingKind::kDirectory) {
    std::optional<std::string> dir;
    do {
      dir = con.ReadLineOrEscape();
    } while (dir && dir->empty());
    if (dir) StoreSettingText(c, *setting, *dir);
  } else if (setting->kind == SettingKind::kText) {
    if (std::optional<std::string> text = con.ReadLineOrEscape()) StoreSettingText(c, *setting, *text);
  } else if (setting->kind == SettingKind::kNumber16) {
    ReadInto(con, c.*setting->number16, setting->rule);
  } else {
    ReadInto(con, c.*setting->number32, setting->rule);
  }
}

}  // namespace

void EditConfig(Torval& t) {
  Console& con = t.console;
  ReloadConfig(t);
  // The switch shows what the disk holds: the marker may have been made or
  // removed by hand since the start, and Install may have named another
  // module directory.
  t.cleanMode = t.files.MarkerExists(CleanMarkerPath(t));
  std::optional<std::string> unreachable;  // the marker's directory, after a switch that could not reach it
  for (;;) {
    DrawConfigScreen(t);
    if (unreachable) SayMarkerUnreachable(con, *unreachable);
    unreachable.reset();
    uint8_t key;
    do {
      key = con.GetKeyUpper();
      if (key == 0 && con.PendingScan() == kScanF1) {
        con.GetKey();
        ShowHelp(t, HelpScreen::kConfigEditor);
      }
    } while (!IsConfigKey(key));
    t.menuKey = key;
    // A save given up while another program held the file keeps the edit.
    if (key == 'Q' && SavedUnlessGivenUp(con, [&] { SaveEditedConfig(t); })) break;
    if (key == 'Q') continue;
    if (key == '*') {
      unreachable = ToggleCleanMode(t);
    } else {
      ApplyConfigKey(t, key);
    }
  }
  t.menuKey = ' ';
  ShowMainMenu(t);
}

}  // namespace gym
