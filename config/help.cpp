// The help screens of TORVAL: F1 on the main menu, in the configuration
// editor and in the player editor lists the keys of that screen in the
// program's colours, and any key returns to the screen exactly as it was.
#include <string>
#include <vector>

#include "config/torval.h"

namespace {

// One row of a help table. Both texts go through WriteColored, so a backquote in either starts a
// colour code and is not shown.
struct HelpLine {
  const char* keys;  // in magenta; may hold colour codes (`2 for a joining word)
  const char* what;  // in green
};

// Counted in characters shown, not in bytes of the key text, because colour codes take no room on
// the screen.
constexpr std::size_t kKeyColumnWidth = 16;

// The number of characters that WriteColored shows of text.
std::size_t ShownLength(const std::string& text) {
  std::size_t shown = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backquote and the character after it count as nothing: "1 `2to`5 7" has 10 characters but
    // shows 6. A backquote at the very end just ends the loop.
    if (text[i] == '`') {
      ++i;
    } else {
      ++shown;
    }
  }
  return shown;
}

const std::vector<HelpLine> kMainMenuKeys = {
    {"Up`2, `5Down", "move the selection, wrapping around (also `5H`2, `5P`2)"},
    {"Enter", "run the command of the selected row"},
    {"E", "edit the players: page, find, change and delete members"},
    {"C", "configure Thrag's Gymnasium and switch clean mode"},
    {"I", "install the module into LORD's list of in-game modules"},
    {"U", "uninstall the module from that list"},
    {"Q", "quit"},
    {"F1", "this help"},
};

// Plain text with no link to the key handling: a key added to or removed from ApplyConfigKey must
// be changed here by hand.
const std::vector<HelpLine> kConfigEditorKeys = {
    {"A `2to`5 P", "type a new value for that line, then Enter"},
    {"*", "switch clean mode on or off, at once"},
    {"Q", "save the configuration and return to the main menu"},
    {"F1", "this help"},
};

const std::vector<HelpLine> kPlayerEditorKeys = {
    {"1 `2to`5 7", "type a new value for that counter, then Enter"},
    {"8`2, `59", "switch that flag"},
    {"] `2and`5 [", "the next and the previous member"},
    {"PgDn `2and`5 PgUp", "ten members forward and back, stopping at the ends"},
    {"Home `2and`5 End", "the first and the last member"},
    {"G", "go to the member of a number"},
    {"F `2or`5 /", "find the next member whose LORD name holds a text"},
    {"D", "delete the member shown, at once"},
    {"Q `2or`5 Enter", "save the member shown and return to the main menu"},
    {"F1", "this help"},
};

// Clears the screen without saving it, so the caller must hold a snapshot. A null note leaves out
// the note and its blank line.
void DrawHelp(Console& con, const char* title, const std::vector<HelpLine>& keys, const char* note) {
  con.ClearScreen();
  con.NewLine();
  con.WriteColored(std::string("  `1T`9h`%r`9a`1g`2's Gymnasium: `0") + title);
  con.NewLine();
  con.NewLine();
  for (const HelpLine& line : keys) {
    con.WriteColored(std::string("    `5") + line.keys);
    std::size_t shown = ShownLength(line.keys);
    // Pads by the shown length so that the descriptions line up: "1 to 7" shows 6 characters and
    // gets 10 spaces. Keys of 16 characters or more still get one space, which also keeps the
    // unsigned subtraction from wrapping around.
    con.WritePlain(std::string(shown < kKeyColumnWidth ? kKeyColumnWidth - shown : 1, ' '));
    con.WriteColored(std::string("`2") + line.what);
    con.NewLine();
  }
  con.NewLine();
  if (note != nullptr) {
    con.WriteColored(note);
    con.NewLine();
    con.NewLine();
  }
  con.WriteColored("  `8Press any key to return.");
}

}  // namespace

// A key that arrives as 0 with a scan code pending takes two reads. Without the second, the scan
// code would be left for the screen that reads next.
void DropOneKey(Console& con) {
  if (con.GetKey() == 0 && con.PendingScan()) con.GetKey();
}

void ShowHelp(Torval& t, HelpScreen screen) {
  Console& con = t.console;
  // Must come before DrawHelp, which clears the screen.
  Console::Snapshot before = con.TakeSnapshot();
  switch (screen) {
    case HelpScreen::kMainMenu: DrawHelp(con, "keys of the main menu", kMainMenuKeys, nullptr); break;
    case HelpScreen::kConfigEditor:
      DrawHelp(con, "keys of the configuration editor", kConfigEditorKeys,
               "  `2Values are kept in memory until `5Q`2 saves them; clean mode changes at once.");
      break;
    case HelpScreen::kPlayerEditor:
      DrawHelp(con, "keys of the player editor", kPlayerEditorKeys,
               "  `2Every move to another member saves the member shown first.");
      break;
  }
  DropOneKey(con);
  con.RestoreSnapshot(before);
}
