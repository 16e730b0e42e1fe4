// torval install and torval uninstall: the module added to LORD's list of
// in-game modules (3RDPARTY.DAT) or taken out of it, through the same code
// as the main menu's I and U, a new LORD directory saved first.
#include <optional>

#include "datafiles/config_file.h"
#include "datafiles/file_names.h"
#include "datafiles/module_list.h"
#include "files/text_files.h"
#include "torval/board_check.h"
#include "torval/config_values.h"
#include "torval/json_writer.h"
#include "torval/module_entry.h"
#include "torval/script_command.h"
#include "torval/script_text.h"

namespace gym {

namespace {

const char kInstallUsage[] =
    "Usage: {} install --gym-dir DIR [--lord-dir DIR] [--again] [--dry-run]\n"
    "                  [--json]\n";
const char kUninstallUsage[] = "Usage: {} uninstall [--lord-dir DIR] [--dry-run] [--json]\n";

const std::vector<OptionRule> kInstallOptions = {{"--gym-dir", true},  {"--lord-dir", true}, {"--again", false},
                                                 {"--dry-run", false}, {"--json", false},    kWaitOption};
const std::vector<OptionRule> kUninstallOptions = {
    {"--lord-dir", true}, {"--dry-run", false}, {"--json", false}, kWaitOption};

// What install or uninstall did (or, in a dry run, would do).
struct ListChange {
  std::string list;  // 3RDPARTY.DAT in the LORD directory used
  bool lordDirSaved = false;
  std::vector<std::string> added, removed;
  bool changed() const { return lordDirSaved || !added.empty() || !removed.empty(); }
};

// Lines of a text file as a JSON array of their UTF-8 texts.
std::string JsonLines(const std::vector<std::string>& lines) {
  std::vector<std::string> texts;
  for (const std::string& line : lines) texts.push_back(Cp437ToUtf8(line));
  return JsonTextArray(texts);
}

void PrintListChange(Output& o, const char* command, const ListChange& c, const GymConfig& target, bool dryRun,
                     bool json, const std::string& nothingToDo) {
  std::string list = Cp437ToUtf8(c.list);
  if (json) {
    o.Line(JsonObject()
               .Version()
               .Text("command", command)
               .Bool("dryRun", dryRun)
               .Bool("changed", c.changed())
               .Text("list", list)
               .Text("lordDir", Cp437ToUtf8(target.lordDir.Text()))
               .Bool("lordDirSaved", c.lordDirSaved)
               .Raw("added", JsonLines(c.added))
               .Raw("removed", JsonLines(c.removed))
               .Close());
    return;
  }
  if (!c.changed()) {
    o.Line(std::string(command) + ": " + nothingToDo + "; nothing to do");
    return;
  }
  std::string would = dryRun ? "would be " : "";
  if (c.lordDirSaved) o.Line("lordDir " + would + "saved: " + Cp437ToUtf8(target.lordDir.Text()));
  for (const std::string& line : c.added)
    o.Line(std::string(command) + "ed: " + would + "added to " + list + ": " + Cp437ToUtf8(line));
  for (const std::string& line : c.removed)
    o.Line(std::string(command) + "ed: " + would + "removed from " + list + ": " + Cp437ToUtf8(line));
  if (dryRun) o.Err("a dry run: nothing was written");
}

// The change of LORD's list (and news) that install or uninstall makes, or
// in a dry run asks for what it would ask (the list's and the news' own
// write rules and locks, or the LORD directory where they would be
// created). Throws FileError as the real run fails.
void PlanListChange(FileServices& files, ListChange& change, bool install, bool dryRun, bool again,
                    const std::optional<std::string>& gymDir, const GymConfig& target, const GymConfig& config) {
  if (!install && !files.FileExists(change.list)) {
    // Opened for the cause: a directory, no right to read, an unmapped
    // drive, or truly not there.
    files.ReadWhole(change.list, false);
    throw FileError(kErrorFileNotFound, FileOp::kOpen, "opening", change.list, "nothing was changed");
  }
  std::vector<std::string> lines;
  bool listExists = true;
  try {
    lines = ParseTextLines(files.ReadWhole(change.list, false));
  } catch (const FileError& e) {
    if (!install || e.number != kErrorFileNotFound) throw;
    listExists = false;
  }
  std::vector<std::string> ours = ModuleEntryLines(lines);
  std::string dir = gymDir ? WithTrailingBackslash(*gymDir) : "";
  bool toDo = install ? ours.empty() || again : !ours.empty();
  if (!toDo) return;
  if (install) {
    change.added = {CutText(dir + kModuleProgram + " * " + dir), kModuleTitle};
  } else {
    change.removed = ours;
  }
  if (dryRun) {
    std::string lordDir = target.lordDir.Text();
    if (listExists) {
      ProbeChange(files, change.list);
    } else {
      CheckCanCreate(files, lordDir, change.list);
    }
    std::string news = LordFileName(target, kNewsFileName);
    if (files.IsDirectory(news)) {
      throw FileError(kErrorAccessDenied, FileOp::kOpen, "opening", news, "it is a directory");
    }
    if (files.KindOf(news) == FileKind::kMissing) {
      CheckCanCreate(files, lordDir, news);
    } else {
      ProbeChange(files, news);
    }
    ProbeHistory(files);
    return;
  }
  if (install) {
    ReadModuleListCreating(files, config);
    AppendModuleEntry(files, config, dir);
  } else {
    change.removed = RemoveModuleEntry(files, config);
  }
}

int RunInstall(const Arguments& args, FileServices& files, Output& o, bool install) {
  const char* command = install ? "install" : "uninstall";
  if (!args.operands.empty())
    throw WrongArgument(std::string(command) + ": unexpected argument '" + args.operands[0] + "'");
  std::optional<std::string> gymDir, lordDir;
  if (std::optional<std::string> v = args.Value("--lord-dir")) {
    lordDir = TypedDirectory("--lord-dir", *v, kMaxLordDirLength, "that leave room for the names of LORD's files");
  }
  if (std::optional<std::string> v = args.Value("--gym-dir")) {
    gymDir = TypedDirectory("--gym-dir", *v, kMaxGymDirLength, "that the entry line holds twice with GYM.EXE * ");
  }
  if (install && !gymDir) throw WrongArgument("install: --gym-dir DIR names the module's directory");
  bool dryRun = args.Has("--dry-run");
  bool json = args.Has("--json");

  GymConfig config;
  GymConfig probe;
  // TORVAL.DAT is opened for writing only when a new LORD directory is to
  // be saved in it.
  bool newLordDir = false;
  if (lordDir) {
    try {
      ReadConfig(files, probe);
      newLordDir = WithTrailingBackslash(*lordDir) != probe.lordDir.Text();
    } catch (const FileError& e) {
      if (e.number != kErrorFileNotFound) throw;
      newLordDir = true;
    }
  }
  StartingConfig(files, config, dryRun, newLordDir);
  GymConfig loaded = config;
  GymConfig target = config;
  if (lordDir) StoreSettingText(target, *FindSetting("lordDir"), *lordDir);
  ListChange change;
  change.list = LordFileName(target, kModuleListName);
  change.lordDirSaved = target.lordDir.Text() != loaded.lordDir.Text();
  // The new LORD directory is saved first, as the screens' confirmation
  // saves it; what fails after says that it was saved.
  if (change.lordDirSaved && !dryRun) {
    ChangeLordDir(files, loaded, config, *lordDir);
    o.changed = true;
  }
  if (change.lordDirSaved && dryRun && files.FileExists(kConfigFileName)) ProbeChange(files, kConfigFileName);
  try {
    PlanListChange(files, change, install, dryRun, args.Has("--again"), gymDir, target, config);
  } catch (FileError& e) {
    if (change.lordDirSaved && !dryRun) {
      std::string note = "the new LORD directory " + target.lordDir.Text() + " was saved in " + kConfigFileName +
                         " before this failure";
      e.detail = e.detail.empty() ? note : e.detail + "; " + note;
    }
    throw;
  }
  o.changed = o.changed || (!dryRun && change.changed());
  PrintListChange(o, command, change, target, dryRun, json,
                  Cp437ToUtf8(change.list) + (install ? " lists Thrag's Gymnasium already (--again adds another entry)"
                                                      : " does not list Thrag's Gymnasium"));
  return 0;
}

}  // namespace

const ScriptCommand kInstallCommand = {
    "install",
    kInstallUsage,
    &kInstallOptions,
    [](const Arguments& a, FileServices& f, Output& o) { return RunInstall(a, f, o, true); },
    "nothing was changed",
    Journals::kSettle,
    nullptr};
const ScriptCommand kUninstallCommand = {
    "uninstall",
    kUninstallUsage,
    &kUninstallOptions,
    [](const Arguments& a, FileServices& f, Output& o) { return RunInstall(a, f, o, false); },
    "nothing was changed",
    Journals::kSettle,
    nullptr};

}  // namespace gym
