// TORVAL, the module's configuration program: its state and its commands.
// The state is one struct, zero-filled at start and passed by reference to
// every screen and command, so a test can run the whole program in-process.
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"
#include "datafiles/member_file.h"
#include "files/files.h"
#include "records/counted_string.h"
#include "records/records.h"
#include "terminal/pc_keys.h"

namespace gym {

// The player editor's version, shown in its title and beside the module's
// version by --version.
inline constexpr const char* kTorvalVersion = "2.16";

struct Torval {
  Torval(Console& console_, FileServices& files_) : console(console_), files(files_) {}

  Console& console;
  FileServices& files;

  GymConfig config;
  GymConfig loadedConfig;  // config as it was last read from or written to the file
  CountedString<255> gymDir;
  bool cleanMode = false;
  int16_t menuRow = 0;
  uint8_t menuKey = 0;
  bool commandPending = false;
  int16_t memberIndex = 0;
  GymMember currentMember;
  GymMember loadedMember;  // currentMember as LoadMember read it
  LordRecordInMemory lordRecord;
};

// The clean marker's name as the program touches it: CLEAN.SET in gymDir,
// the whole name cut as a DOS text is.
std::string CleanMarkerPath(const Torval& t);

// Loads TORVAL.DAT into config (LoadConfig) and notes it as loaded.
void ReloadConfig(Torval& t);
// Saves config, merged with what the file holds now (SaveConfig).
void SaveEditedConfig(Torval& t);

// The main menu (main_menu.cpp).
void ShowMainMenu(Torval& t);
void MoveMenuCursor(Torval& t, uint8_t key);
// Writes a notice (Console::WriteNotice) on the first blank line below the
// main menu just drawn, from the rows' column; the main loop takes it away
// at the next key.
void ShowMenuNotice(Torval& t, const std::string& text);

// The scan code of F1, which shows the keys of the screen it is pressed on.
inline constexpr uint8_t kScanF1 = ScanCode(PcKey::kF1);

// The screens that have a help screen of their keys (help.cpp).
enum class HelpScreen { kMainMenu, kConfigEditor, kPlayerEditor };
// Shows the keys of that screen, waits for any key and puts the screen back
// exactly as it was, cursor and colour included. Changes nothing else.
void ShowHelp(Torval& t, HelpScreen screen);
// Shows "F1 Help" in dark grey in columns 74 to 80 of line 1 of the screen
// drawn, when those cells are blank (a screen that scrolled may have text
// there), and puts the cursor and the colour back as they were.
void ShowHelpHint(Console& con);
// Waits for one key and drops it; of an extended key both its zero and its
// scan code, so that the scan code acts nowhere.
void DropOneKey(Console& con);

// The commands, each in a file of its own.
void EditConfig(Torval& t);       // config_editor.cpp
void EditPlayers(Torval& t);      // player_editor.cpp
void InstallModule(Torval& t);    // install.cpp
void UninstallModule(Torval& t);  // install.cpp

// The whole program from start-up to its closing screen: returns the exit
// code (0, a file error's number, or 255 after a break) and, for a file
// error, the one-line report in *report. Never throws those two.
int RunTorval(Terminal& terminal, FileServices& files, std::string* report);

}  // namespace gym
