// The help screens of TORVAL: F1 on the main menu, in the configuration
// editor and in the player editor lists the keys of that screen in the
// program's colours, and any key returns to the screen exactly as it was.
// The screens that read command letters take the scan code of a cursor or
// function key for a letter, as on the PC (PgDn is Q on the main menu): the
// help lists those keys too, computed from the scan codes.
#include <string>
#include <vector>

#include "records/ascii.h"
#include "torval/torval.h"

namespace gym {

namespace {

struct HelpLine {
  const char* keys;  // in magenta; may hold colour codes (`2 for a joining word)
  const char* what;  // in green
};

constexpr std::size_t kKeyColumnWidth = 16;

// The number of characters that WriteColored shows of text.
std::size_t ShownLength(const std::string& text) {
  std::size_t shown = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '`') {
      ++i;
    } else {
      ++shown;
    }
  }
  return shown;
}

constexpr std::size_t kHelpTextWidth = 75;  // the columns of a note behind its indent

// The commands of the main menu and of the configuration editor that a scan
// code can spell.
const char kMainMenuCommands[] = "ECIUQHP";
const char kConfigEditorCommands[] = "ABCDEFGHIJKLMNOPQ";

// The keys whose scan code a screen that reads its commands with GetKeyUpper
// takes for one of commands, grouped by command: "`5PgUp`2 or `5Alt-F2`2
// = `5I`2; ...", plain keys first. F1 shows the help instead and is left
// out; a form whose scan code is the plain key's (Shift with a cursor key)
// is named once.
std::string ScanCodeAliases(const char* commands) {
  std::string text;
  for (const char* command = commands; *command != '\0'; ++command) {
    std::vector<std::string> names;
    for (int form = 0; form < 4; ++form) {
      for (std::size_t key = 0; key < sizeof kPcScanCodes / sizeof kPcScanCodes[0]; ++key) {
        PcKey pcKey = static_cast<PcKey>(key);
        uint8_t scan = ScanCode(pcKey, static_cast<KeyForm>(form));
        if (form > 0 && scan == ScanCode(pcKey)) continue;
        if (pcKey == PcKey::kF1 && form == 0) continue;
        if (AsciiUpper(scan) == static_cast<uint8_t>(*command))
          names.push_back(std::string(kKeyFormPrefixes[form]) + kPcKeyNames[key]);
      }
    }
    if (names.empty()) continue;
    if (!text.empty()) text += "; ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) text += i + 1 == names.size() ? "`2 or `5" : "`2, `5";
      text += (i == 0 ? "`5" : "") + names[i];
    }
    // No-break blanks (0xFF) around the equals sign keep a letter on the
    // line of its keys.
    text += std::string("`2\xFF=\xFF`5") + *command + "`2";
  }
  return text;
}

// Writes a note of the help screen: broken between words, each line
// indented by two blanks, and an empty line after it.
void WriteHelpNote(Console& con, const std::string& text) {
  for (const std::string& line : BreakBetweenWords(text, kHelpTextWidth, true)) {
    con.WriteColored("  " + line);
    con.NewLine();
  }
  con.NewLine();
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

// Draws a help screen: its title, the table of keys, the scan-code
// aliases of the command letters (none for nullptr) and a note (or none).
void DrawHelp(Console& con, const char* title, const std::vector<HelpLine>& keys, const char* aliasCommands,
              const char* note) {
  con.ClearScreen();
  con.NewLine();
  con.WriteColored(std::string("  `1T`9h`%r`9a`1g`2's Gymnasium: `0") + title);
  con.NewLine();
  con.NewLine();
  for (const HelpLine& line : keys) {
    con.WriteColored(std::string("    `5") + line.keys);
    std::size_t shown = ShownLength(line.keys);
    con.WritePlain(std::string(shown < kKeyColumnWidth ? kKeyColumnWidth - shown : 1, ' '));
    con.WriteColored(std::string("`2") + line.what);
    con.NewLine();
  }
  con.NewLine();
  if (aliasCommands != nullptr) {
    WriteHelpNote(con, "`2As on the PC, these keys act as letters here: " + ScanCodeAliases(aliasCommands) + ".");
  }
  if (note != nullptr) WriteHelpNote(con, note);
  WriteHelpNote(con, "`5Ctrl-\\`2 breaks off at once, on every screen: the change under way is not written.");
  con.WriteColored("  `8Press any key to return.");
}

}  // namespace

void ShowHelpHint(Console& con) {
  constexpr char kHint[] = "`8F1 Help";
  constexpr int kHintWidth = 7;
  constexpr int kHintColumn = kScreenColumns - kHintWidth + 1;
  // The hint never covers what the screen shows there (a long value that
  // scrolled up, a name that runs to the edge).
  for (int column = kHintColumn; column <= kScreenColumns; ++column) {
    if (con.screen().At(column, 1).ch != ' ') return;
  }
  con.WriteColoredAside(kHintColumn, 1, kHint);
}

void DropOneKey(Console& con) {
  if (con.GetKey() == 0 && con.PendingScan()) con.GetKey();
}

void ShowHelp(Torval& t, HelpScreen screen) {
  Console& con = t.console;
  Console::Snapshot before = con.TakeSnapshot();
  switch (screen) {
    case HelpScreen::kMainMenu:
      DrawHelp(con, "keys of the main menu", kMainMenuKeys, kMainMenuCommands, nullptr);
      break;
    case HelpScreen::kConfigEditor:
      DrawHelp(con, "keys of the configuration editor", kConfigEditorKeys, kConfigEditorCommands,
               "`2Values are kept in memory until `5Q`2 saves them; clean mode changes at once. `5Esc`2 at a "
               "prompt keeps the value as it was. `5torval history`2 and `5torval undo`2 list and revert the "
               "last changes.");
      break;
    case HelpScreen::kPlayerEditor:
      DrawHelp(con, "keys of the player editor", kPlayerEditorKeys, nullptr,
               "`2Every move to another member saves the member shown first. `5Esc`2 at a prompt keeps the "
               "value and the member as they were. `5torval history`2 and `5torval undo`2 list and revert the "
               "last changes, the member deleted by `5D`2 among them.");
      break;
  }
  DropOneKey(con);
  con.RestoreSnapshot(before);
}

}  // namespace gym
