// Install and uninstall (commands I and U): the module's two-line entry in
// LORD's list of in-game modules, 3RDPARTY.DAT, and the news of either event
// in LORD's daily news, LOGNOW.TXT, both in the LORD directory of the
// configuration. The entry and the news are appended to the files in one
// write each, as the game appends its own news; Uninstall changes the list
// in place from what it holds at that moment, so an entry that another
// module added while the sysop read the listing stays. Uninstall removes
// only this module's own lines; the lines of LORD and of other modules stay
// byte for byte.
#include <string>
#include <vector>

#include "config_file.h"
#include "module_list.h"
#include "torval.h"

namespace {

constexpr uint8_t kCR = 0x0D;

const char kListName[] = "3RDPARTY.DAT";
const char kNewsName[] = "LOGNOW.TXT";

const std::vector<std::string> kInstallNews = {
    "  `2Something `0WONDERFUL `2has happened!",
    "  `1T`9h`%r`9a`1g`2's Gymnasium has been installed!",
    "                                `2-`0=`2-`0=`2-`0=`2-",
};
const std::vector<std::string> kUninstallNews = {
    "  `2Tis a `0SAD `2time indeed....",
    "  `2Some fool went and uninstalled `1T`9h`%r`9a`1g`2's Gymnasium",
    "                                `2-`0=`2-`0=`2-`0=`2-",
};

// A file of the LORD directory: lordDir and the bare name, joined.
std::string LordFile(const Torval& t, const char* name) { return CutText(t.config.lordDir.Text() + name); }

// A directory as typed, with the trailing backslash added when it lacks one.
std::string WithBackslash(std::string dir) {
  if (dir.empty() || dir.back() != '\\') dir = CutText(dir + "\\");
  return dir;
}

// Makes sure that an existing LOGNOW.TXT can be changed before the list is:
// a news file that cannot be written (no access, a directory of that name)
// ends the command with both files untouched. Throws FileError.
void CheckNews(Torval& t) {
  std::string news = LordFile(t, kNewsName);
  // A LORD directory too long to leave room for the file names gives both
  // files one name: the news would land in the list.
  if (t.files.HostPath(news) == t.files.HostPath(LordFile(t, kListName))) {
    throw FileError(kErrorAccessDenied, FileOp::kOpen, "opening", news,
                    "it is the same file as " + LordFile(t, kListName));
  }
  try {
    t.files.Read(news, true, [](FileReader&) {});
  } catch (const FileError& e) {
    if (e.number != kErrorFileNotFound) throw;
  }
}

// Appends news lines to LOGNOW.TXT (created when missing). Throws FileError.
void WriteNews(Torval& t, const std::vector<std::string>& lines) {
  t.files.AppendLines(LordFile(t, kNewsName), lines, true);
}

// Writes a line of the list in the module's colour: a coloured text, cut to
// 255 characters like every text built here (a long line loses its end).
void WriteModuleLine(Console& con, const std::string& stripped) {
  con.WriteColored(CutText("`2" + stripped + "\r\n"));
}

// Lists 3RDPARTY.DAT in capitals without colour codes, the module's lines in
// colour 2 and all others in colour 7; a missing list is created empty first
// (and shows one empty line). Returns true when one of the lines is the
// module's. Throws FileError (3 for a LORD directory that does not exist).
bool ShowModuleList(Torval& t) {
  Console& con = t.console;
  std::string name = LordFile(t, kListName);
  std::vector<uint8_t> bytes;
  try {
    bytes = t.files.ReadWhole(name, false);
  } catch (const FileError& e) {
    // Only a list that is truly missing is created: one that merely cannot
    // be read (no access, a failing disk) must not be emptied.
    if (e.number != kErrorFileNotFound) throw;
    t.files.CreateNew(name, {});
  }
  std::vector<std::string> lines = ParseTextLines(bytes);
  con.NewLine();
  bool found = false;
  for (const std::string& line : lines) {
    std::string stripped = StripColorUpper(line);
    if (IsModuleLine(line)) {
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
// configuration. Enter counts as Y. Throws FileError from the save.
void ConfirmLordDir(Torval& t) {
  Console& con = t.console;
  con.WriteColored("`#All directory names MUST be finished with a trailing backslash!!");
  con.NewLine();
  con.WriteColored(CutText("Lord system files directory: `5" + t.config.lordDir.Text()));
  con.NewLine();
  con.WriteColored("`2Is this correct? `8[Y/n] ");
  con.NewLine();
  t.menuKey = con.AskYesNo();
  if (t.menuKey != 'N') return;
  std::string dir;
  do {
    con.NewLine();
    con.WriteColored("`2Enter new directory name: `5");
    dir = con.ReadLine();
  } while (dir.empty());
  t.config.lordDir.Assign(WithBackslash(dir));
  SaveEditedConfig(t);
  con.NewLine();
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
    ConfirmLordDir(t);
    std::string dir;
    do {
      con.WriteColored("`2Enter Gym system files directory name: `5");
      dir = con.ReadLine();
    } while (dir.empty());
    t.gymDir.Assign(WithBackslash(dir));

    t.menuKey = 'Y';
    if (ShowModuleList(t)) {
      con.WriteColored("`2Gymasium has already been installed.  Install anyway? `8[`2Y`8/n]\r\n");
      do {
        t.menuKey = con.GetKeyUpper();
      } while (t.menuKey != 'N' && t.menuKey != 'Y' && t.menuKey != kCR);
      if (t.menuKey == kCR) t.menuKey = 'Y';
    }
    if (t.menuKey == 'Y') {
      std::string gymDir = t.gymDir.Text();
      CheckNews(t);
      t.files.AppendLines(LordFile(t, kListName), {CutText(gymDir + kModuleProgram + " * " + gymDir), kModuleTitle},
                          true);
      WriteNews(t, kInstallNews);
    }
  }
  t.menuKey = ' ';
  ShowMainMenu(t);
}

void UninstallModule(Torval& t) {
  Console& con = t.console;
  con.ClearScreen();
  ReloadConfig(t);
  ConfirmLordDir(t);
  con.NewLine();
  std::string list = LordFile(t, kListName);
  if (!t.files.FileExists(list)) {
    con.WritePlain(CutText(list + " Not Found!"));
    con.NewLine();
    con.NewLine();
    con.PauseMore();
  } else {
    // Opened for writing as well: a list that cannot be changed fails here,
    // before anything is shown or changed.
    std::vector<std::string> lines = ParseTextLines(t.files.ReadWhole(list, true));
    for (const std::string& line : lines) {
      con.SetTextColor(7);
      std::string stripped = StripColorUpper(line);
      if (IsModuleLine(line)) {
        WriteModuleLine(con, stripped);
      } else {
        con.WritePlain(stripped);
        con.NewLine();
      }
    }
    con.NewLine();
    con.PauseMore();
    CheckNews(t);
    // The lines are those of the list as it is now, not as it was shown:
    // what another module appended meanwhile stays.
    t.files.Change(list, [](FileReader& reader) {
      std::vector<uint8_t> now = reader.ReadAll();
      std::vector<std::string> kept;
      for (const std::string& line : ParseTextLines(now)) {
        if (!IsModuleLine(line)) kept.push_back(line);
      }
      return FileChange::Between(now, JoinTextLines(kept));
    });
    WriteNews(t, kUninstallNews);
  }
  t.menuKey = ' ';
  ShowMainMenu(t);
}
