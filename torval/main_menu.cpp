// Start-up, the main menu with its moving selection marker, the main loop
// and the closing screen of TORVAL.
#include <string>

#include "datafiles/board_recovery.h"
#include "datafiles/config_file.h"
#include "datafiles/file_names.h"
#include "startup/program_start.h"
#include "torval/lock_notice.h"
#include "torval/torval.h"

namespace gym {

namespace {

constexpr int kMenuFirstLine = 7;
constexpr int kMenuRows = 5;
constexpr int kMarkerColumn = 5;
const char kMarker[] = "`5\xFB";  // a magenta check mark
const char kCommandOfRow[kMenuRows] = {'E', 'C', 'I', 'U', 'Q'};

void RunMainLoop(Torval& t) {
  Console& con = t.console;
  do {
    if (!t.commandPending) {
      // A notice below the menu stands until the next key pressed here; the
      // scan code of a key pressed at a command's pause is no new key.
      bool pressedHere = !con.PendingScan();
      t.menuKey = con.GetKeyUpper();
      if (pressedHere) con.ClearNotices();
      // F1 shows the keys; every other extended key acts through its scan
      // code on the next pass, as the arrows do.
      if (t.menuKey == 0 && con.PendingScan() == kScanF1) {
        con.GetKey();
        ShowHelp(t, HelpScreen::kMainMenu);
      }
    } else {
      t.commandPending = false;
    }
    switch (t.menuKey) {
      case '\r':
        t.menuKey = static_cast<uint8_t>(kCommandOfRow[t.menuRow]);
        t.commandPending = true;
        break;
      case 'E':
        EditPlayers(t);
        ShowMainMenu(t);
        break;
      case 'C': EditConfig(t); break;
      case 'I': InstallModule(t); break;
      case 'U': UninstallModule(t); break;
      case 'H':
      case 'P': MoveMenuCursor(t, t.menuKey); break;
      default: break;
    }
  } while (t.menuKey != 'Q');
}

void Quit(Torval& t) {
  Console& con = t.console;
  con.SetTextColor(7);
  con.SetBackground(0);
  con.ClearScreen();
  con.NewLine();
  con.WriteColored("  `2Configuration Saved. Exiting TORVAL");
  con.NewLine();
}

}  // namespace

std::string CleanMarkerPath(const Torval& t) { return CutText(t.gymDir.Text() + kCleanMarkerName); }

void ReloadConfig(Torval& t) {
  LoadConfig(t.files, t.config);
  t.loadedConfig = t.config;
}

void SaveEditedConfig(Torval& t) {
  SaveConfig(t.files, t.loadedConfig, t.config);
  t.loadedConfig = t.config;
}

void ShowMainMenu(Torval& t) {
  Console& con = t.console;
  con.ClearScreen();
  con.WriteColored("\r\n");
  con.WriteColored("  `8A gift to the sysops of every realm, from the keepers of the gym\r\n");
  con.WriteColored("  `1T`9h`%r`9a`1g`2's Gymnasium configuration\r\n");
  con.WriteColored("  `8Written by the old smith of the valley, 2026\r\n");
  con.NewLine();
  con.NewLine();
  con.WriteColored("      `2(`5E`2)dit Players\r\n");
  con.WriteColored("      `2(`5C`2)onfigure `1T`9h`%r`9a`1g`2's Gymnasium\r\n");
  con.WriteColored("      `2(`5I`2)nstall\r\n");
  con.WriteColored("      `2(`5U`2)ninstall\r\n");
  con.WriteColored("      `2(`#Q`2)uit\r\n");
  ShowHelpHint(con);
  t.menuRow = 1;
  MoveMenuCursor(t, 'H');
}

void MoveMenuCursor(Torval& t, uint8_t key) {
  Console& con = t.console;
  con.MoveCursor(kMarkerColumn, t.menuRow + kMenuFirstLine);
  con.WriteChar(' ');
  if (key == 'P') ++t.menuRow;
  if (key == 'H') --t.menuRow;
  if (t.menuRow == kMenuRows) t.menuRow = 0;
  if (t.menuRow < 0) t.menuRow = kMenuRows - 1;
  con.MoveCursor(kMarkerColumn, t.menuRow + kMenuFirstLine);
  con.WriteColored(kMarker);
}

void ShowMenuNotice(Torval& t, const std::string& text) {
  Console& con = t.console;
  constexpr int kRowTextColumn = 7;  // behind the six blanks that open each row
  auto blank = [&con](int line) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (con.screen().At(column, line).ch != ' ') return false;
    }
    return true;
  };
  int line = kMenuFirstLine + kMenuRows;
  while (line < kScreenLines && !blank(line)) ++line;
  con.WriteNotice(kRowTextColumn, line, text);
}

int RunTorval(Terminal& terminal, FileServices& files, std::string* report) {
  Console console(terminal);
  Torval t(console, files);
  int code = 0;
  // A save that waits for another program's lock says so on the screen.
  ScreenLockWait lockWait(console);
  files.SetLockWait(&lockWait);
  try {
    // Run by root, every file is touched as the board's user would touch
    // it; what a crash cut short is settled before anything is read.
    ProgramStart start(files, Journals::kSettle, [&console] { console.CheckBreak(); });
    t.cleanMode = files.MarkerExists(CleanMarkerPath(t));
    console.SetBackground(0);
    console.ClearScreen();
    ReloadConfig(t);
    ShowMainMenu(t);
    RunMainLoop(t);
    Quit(t);
  } catch (const FileError& e) {
    if (report != nullptr) *report = FailureReport("TORVAL", e);
    code = e.number;
  } catch (const BreakRequest&) {
    code = kBreakExitCode;
  }
  files.SetLockWait(nullptr);
  console.Present();
  if (report != nullptr) *report = WithSettledLines("TORVAL", files, *report);
  return code;
}

}  // namespace gym
