// The configuration editor (command C): every value of TORVAL.DAT on one
// screen, each changed by its key within its floor, and the clean-mode
// switch, which creates or deletes the marker file CLEAN.SET at once. Q
// saves the record and returns to a freshly drawn main menu.
#include <optional>
#include <string>

#include "config_file.h"
#include "torval.h"

namespace {

const char kMarkerName[] = "CLEAN.SET";

void DrawNumberLine(Console& con, const char* label, int32_t value) {
  con.WriteColored(label);
  con.WriteNumber(value);
  con.NewLine();
}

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
}

// Reads a number into a 32-bit field; a value below `below` becomes
// `replacement`. Input that is not a number leaves the field as it was.
void ReadInto(Console& con, int32_t& field, int32_t below, int32_t replacement) {
  std::optional<int32_t> value = con.ReadNumber();
  if (!value) return;
  field = *value < below ? replacement : *value;
}

// Reads a number into a 32-bit field that takes every value.
void ReadInto(Console& con, int32_t& field) {
  std::optional<int32_t> value = con.ReadNumber();
  if (value) field = *value;
}

// Reads a number into a 16-bit field: its low 16 bits are stored, and the
// floor of 1 applies to what was stored.
void ReadInto16(Console& con, int16_t& field) {
  std::optional<int32_t> value = con.ReadNumber();
  if (!value) return;
  int16_t stored = Low16(*value);
  field = stored < 1 ? int16_t{1} : stored;
}

// Switches clean mode and makes the marker file follow at once. Switching
// off when the marker is already gone (removed by hand, or not in the
// directory that Install named) is the state asked for, not a failure;
// every other failure throws FileError.
void ToggleCleanMode(Torval& t) {
  t.cleanMode = !t.cleanMode;
  std::string marker = CutText(t.gymDir.Text() + kMarkerName);
  if (t.cleanMode) {
    t.files.CreateMarker(marker);
    return;
  }
  try {
    t.files.Delete(marker);
  } catch (const FileError& e) {
    if (e.number != kErrorFileNotFound && e.number != kErrorPathNotFound) throw;
  }
}

bool IsConfigKey(uint8_t key) { return key == '*' || (key >= 'A' && key <= 'Q'); }

// Carries out one accepted key other than Q.
void ApplyConfigKey(Torval& t, uint8_t key) {
  Console& con = t.console;
  GymConfig& c = t.config;
  if (key == '*') {
    ToggleCleanMode(t);
    return;
  }
  con.WriteColored(std::string("`5") + static_cast<char>(key) + " `2New Value: `5");
  switch (key) {
    case 'A': {
      std::string dir;
      do {
        dir = con.ReadLine();
      } while (dir.empty());
      if (dir.back() != '\\') dir += '\\';
      c.lordDir.Assign(dir);
      break;
    }
    case 'B': ReadInto(con, c.monthlyCost); break;
    case 'C': ReadInto(con, c.dailyUses); break;
    case 'D': c.champName.Assign(con.ReadLine()); break;
    case 'E': ReadInto(con, c.champHitPoints, 20, 20); break;
    case 'F': ReadInto(con, c.champStrength, 10, 10); break;
    case 'G': ReadInto(con, c.champDefense, 10, 10); break;
    case 'H': ReadInto(con, c.armWrestlesPerDay, 1, 1); break;
    case 'I': ReadInto16(con, c.pointsPerHitPoint); break;
    case 'J': ReadInto16(con, c.pointsPerStrength); break;
    case 'K': ReadInto16(con, c.pointsPerDefense); break;
    // The drug costs share one floor but not its replacement.
    case 'L': ReadInto(con, c.drugCost1, 1, 1); break;
    case 'M': ReadInto(con, c.drugCost2, 1, 2); break;
    case 'N': ReadInto(con, c.drugCost3, 1, 3); break;
    case 'O': ReadInto(con, c.drugCost4, 1, 4); break;
    case 'P': ReadInto16(con, c.pointsPerCharm); break;
    default: break;
  }
}

}  // namespace

void EditConfig(Torval& t) {
  Console& con = t.console;
  ReloadConfig(t);
  for (;;) {
    DrawConfigScreen(t);
    uint8_t key;
    do {
      key = con.GetKeyUpper();
    } while (!IsConfigKey(key));
    t.menuKey = key;
    if (key == 'Q') break;
    ApplyConfigKey(t, key);
  }
  SaveEditedConfig(t);
  t.menuKey = ' ';
  ShowMainMenu(t);
}
