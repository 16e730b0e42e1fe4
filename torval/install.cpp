// Install and uninstall (commands I and U): the module's two-line entry in
// LORD's list of in-game modules, 3RDPARTY.DAT, and the news of either event
// in LORD's daily news, LOGNOW.TXT, both in the LORD directory of the
// configuration. The entry and the news are appended to the files in one
// write each, as the game appends its own news; Uninstall changes the list
// in place from what it holds at that moment, so an entry that another
// module added while the sysop read the listing stays. Uninstall removes
// only this module's own lines; the lines of LORD and of other modules stay
// byte for byte.
#include <optional>
#include <string>
#include <vector>

#include "datafiles/config_file.h"
#include "datafiles/module_list.h"
#include "torval/config_values.h"
#include "torval/file_reports.h"
#include "torval/module_entry.h"
#include "torval/torval.h"

namespace gym {

namespace {

constexpr uint8_t kCR = 0x0D;

// Writes a line of the list in the module's colour: a coloured text, cut to
// 255 characters like every text built here (a long line loses its end).
void WriteModuleLine(Console& con, const std::string& stripped) { con.WriteColored(CutText("`2" + stripped + "\r\n")); }

// Lists 3RDPARTY.DAT in capitals without colour codes, the module's lines in
// colour 2 and all others in colour 7; a missing list is created empty first
// (and shows one empty line). Returns true when one of the lines is the
// module's. Throws FileError (3 for a LORD directory that does not exist).
bool ShowModuleList(Torval& t) {
  Console& con = t.console;
  std::vector<std::string> lines = ReadModuleListCreating(t.files, t.config);
  con.NewLine();
  bool found = false;
  std::vector<bool> mine = ModuleLines(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string stripped = StripColorUpper(lines[i]);
    if (mine[i]) {
      WriteModuleLine(con, stripped);
      found = true;
    } else {
      con.WriteColored(CutText("`7" + stripped + "\r\n"));
    }
  }
  con.NewLine();
  return found;
}

// Shows the LORD directory and asks whether it is right; on N reads a new
// one (until it is not empty), adds the trailing backslash and saves the
// configuration. Enter counts as Y. Returns true when the new directory was
// saved. Throws FileError from the save.
bool ConfirmLordDir(Torval& t) {
  Console& con = t.console;
  con.WriteColored("`#All directory names MUST be finished with a trailing backslash!!");
  con.NewLine();
  con.WriteColored(CutText("Lord system files directory: `5" + t.config.lordDir.Text()));
  con.NewLine();
  con.WriteColored("`2Is this correct? `8[Y/n] ");
  con.NewLine();
  t.menuKey = con.AskYesNo();
  if (t.menuKey != 'N') return false;
  std::string dir;
  do {
    con.NewLine();
    con.WriteColored("`2Enter new directory name: `5");
    dir = con.ReadLine();
  } while (dir.empty());
  ChangeLordDir(t.files, t.loadedConfig, t.config, dir);
  con.NewLine();
  return true;
}

// Adds to the report of a failure after the new LORD directory was saved
// that TORVAL.DAT holds it now, so that the sysop knows the setting changed
// although the command did not finish.
void NoteLordDirSaved(const Torval& t, FileError& e) {
  std::string note =
      "the new LORD directory " + t.config.lordDir.Text() + " was saved in " + kConfigFileName + " before this failure";
  e.detail = e.detail.empty() ? note : e.detail + "; " + note;
}

// Shows the list and removes the module's entry from it, or says that there
// is no list, or that the list is there but cannot be read. Returns false
// when the list was read but held no line of the module, so that nothing
// was removed and no news written. Throws FileError.
bool RemoveListedModule(Torval& t, const std::string& list) {
  Console& con = t.console;
  if (!t.files.FileExists(list)) {
    if (std::optional<std::string> why = WhyUnreadable(t.files, list)) {
      WriteWrapped(con, UnreadableMessage(list, *why, "Nothing was changed."));
    } else {
      con.WritePlain(CutText(list + " Not Found!"));
    }
    con.NewLine();
    con.NewLine();
    con.PauseMore();
    return true;
  }
  {
    // Opened for writing as well: a list that cannot be changed fails here,
    // before anything is shown or changed.
    std::vector<std::string> lines = ParseTextLines(t.files.ReadWhole(list, true));
    std::vector<bool> mine = ModuleLines(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      con.SetTextColor(7);
      std::string stripped = StripColorUpper(lines[i]);
      if (mine[i]) {
        WriteModuleLine(con, stripped);
      } else {
        con.WritePlain(stripped);
        con.NewLine();
      }
    }
    con.NewLine();
    con.PauseMore();
    // The lines removed are those of the list as it is now, not as it was
    // shown: what another module appended meanwhile stays.
    return !RemoveModuleEntry(t.files, t.config).empty();
  }
}

}  // namespace

void InstallModule(Torval& t) {
  Console& con = t.console;
  con.ClearScreen();
  ReloadConfig(t);
  con.WriteColored("`2Thrag's Gymnasium ONLY works if LORD's communication options is set\r\n");
  con.WriteColored("at REGULAR FOSSIL COMMUNICATIONS!!!! Otherwise it freezes!!!!");
  con.NewLine();
  con.WriteColored("Install Thrag's Gymnasium? `8[Y/n]\r\n");
  t.menuKey = con.AskYesNo();
  if (t.menuKey == 'Y') {  // Enter counts as No at this question
    con.NewLine();
    bool lordDirSaved = ConfirmLordDir(t);
    std::string dir;
    do {
      con.WriteColored("`2Enter Gym system files directory name: `5");
      dir = con.ReadLine();
    } while (dir.empty());
    t.gymDir.Assign(WithTrailingBackslash(dir));

    t.menuKey = 'Y';
    try {
      if (ShowModuleList(t)) {
        con.WriteColored("`2Gymasium has already been installed.  Install anyway? `8[`2Y`8/n]\r\n");
        do {
          t.menuKey = con.GetKeyUpper();
        } while (t.menuKey != 'N' && t.menuKey != 'Y' && t.menuKey != kCR);
        if (t.menuKey == kCR) t.menuKey = 'Y';
      }
      if (t.menuKey == 'Y') AppendModuleEntry(t.files, t.config, t.gymDir.Text());
    } catch (FileError& e) {
      if (lordDirSaved) NoteLordDirSaved(t, e);
      throw;
    }
  }
  t.menuKey = ' ';
  ShowMainMenu(t);
}

void UninstallModule(Torval& t) {
  Console& con = t.console;
  con.ClearScreen();
  ReloadConfig(t);
  bool lordDirSaved = ConfirmLordDir(t);
  con.NewLine();
  std::string list = LordFileName(t.config, kModuleListName);
  bool removed = true;
  try {
    removed = RemoveListedModule(t, list);
  } catch (FileError& e) {
    if (lordDirSaved) NoteLordDirSaved(t, e);
    throw;
  }
  t.menuKey = ' ';
  ShowMainMenu(t);
  // The list held nothing of the module's: the sysop is told so below the
  // menu, since the listing alone does not say it.
  if (!removed)
    ShowMenuNotice(t, "`@Thrag's Gymnasium is not in LORD's list:\nnothing was removed, no news was written");
}

}  // namespace gym
