// Install's and Uninstall's changes of LORD's files (see module_entry.h).
// The entry and the news are appended in one write each, as the game
// appends its own news; Uninstall changes the list in place from what it
// holds at that moment and removes only this module's lines.
#include "torval/module_entry.h"

#include "torval/board_check.h"

#include "datafiles/config_file.h"
#include "datafiles/history.h"
#include "datafiles/module_list.h"
#include "torval/config_values.h"

namespace gym {

namespace {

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

// Makes sure that an existing LOGNOW.TXT can be changed before the list is:
// a news file that cannot be written (no access, a directory of that name)
// ends the command with both files untouched. Throws FileError.
void CheckNews(FileServices& files, const GymConfig& config) {
  std::string news = LordFileName(config, kNewsFileName);
  std::string list = LordFileName(config, kModuleListName);
  // A LORD directory too long to leave room for the file names gives both
  // files one name: the news would land in the list.
  if (files.HostPath(news) == files.HostPath(list)) {
    throw FileError(kErrorAccessDenied, FileOp::kOpen, "opening", news, "it is the same file as " + list);
  }
  try {
    files.Read(news, true, [](FileReader&) {});
  } catch (const FileError& e) {
    if (e.number != kErrorFileNotFound) throw;
  }
}

// Appends news lines to LOGNOW.TXT (created when missing). Throws FileError.
void WriteNews(FileServices& files, const GymConfig& config, const std::vector<std::string>& lines) {
  files.AppendLines(LordFileName(config, kNewsFileName), lines, true);
}

// The history entry of lines taken from or added to LORD's list. The list
// lies in another directory than the history, so the two are not one
// journaled change: the entry is written around the list's change (see
// RecordAround), and records how many of its lines the list held before.
HistoryEntry ListEntry(const GymConfig& config, ChangeKind kind, const std::vector<std::string>& listed,
                       const std::vector<std::string>& removed, const std::vector<std::string>& added) {
  HistoryEntry entry = NewHistoryEntry(kind);
  HistoryStep step{HistoryStep::Kind::kLines, LordFileName(config, kModuleListName), -1, "", 0, JoinTextLines(removed),
                   JoinTextLines(added)};
  step.offset = LinesAmong(listed, step);
  entry.steps.push_back(step);
  return entry;
}

// The list's lines as they are now; none when it is missing.
std::vector<std::string> ListedNow(FileServices& files, const GymConfig& config) {
  try {
    return ParseTextLines(files.ReadWhole(LordFileName(config, kModuleListName), false));
  } catch (const FileError& e) {
    if (e.number != kErrorFileNotFound) throw;
    return {};
  }
}

}  // namespace

std::string LordFileName(const GymConfig& config, const char* name) { return CutText(config.lordDir.Text() + name); }

void ChangeLordDir(FileServices& files, GymConfig& loaded, GymConfig& config, const std::string& typed) {
  StoreSettingText(config, *FindSetting("lordDir"), typed);
  SaveConfig(files, loaded, config);
  loaded = config;
}

std::vector<std::string> ReadModuleListCreating(FileServices& files, const GymConfig& config) {
  std::string name = LordFileName(config, kModuleListName);
  std::vector<uint8_t> bytes;
  try {
    bytes = files.ReadWhole(name, false);
  } catch (const FileError& e) {
    // Only a list that is truly missing is created: one that merely cannot
    // be read (no access, a failing disk) must not be emptied.
    if (e.number != kErrorFileNotFound) throw;
    files.CreateNew(name, {});
  }
  return ParseTextLines(bytes);
}

bool ListsModule(const std::vector<std::string>& lines) {
  for (bool mine : ModuleLines(lines)) {
    if (mine) return true;
  }
  return false;
}

std::vector<std::string> ModuleEntryLines(const std::vector<std::string>& lines) {
  std::vector<std::string> found;
  std::vector<bool> mine = ModuleLines(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (mine[i]) found.push_back(lines[i]);
  }
  return found;
}

void AppendModuleEntry(FileServices& files, const GymConfig& config, const std::string& gymDir) {
  CheckNews(files, config);
  ReadyHistory(files);
  std::vector<std::string> lines = {CutText(gymDir + kModuleProgram + " * " + gymDir), kModuleTitle};
  HistoryEntry entry = ListEntry(config, ChangeKind::kInstall, ListedNow(files, config), {}, lines);
  RecordAround(files, entry, [&] {
    files.AppendLines(LordFileName(config, kModuleListName), lines, true);
    return true;
  });
  WriteNews(files, config, kInstallNews);
}

std::vector<std::string> RemoveModuleEntry(FileServices& files, const GymConfig& config) {
  CheckNews(files, config);
  // The removal will be recorded: where the list holds an entry of ours,
  // the history must be able to take it before the list is changed.
  std::vector<std::string> listed = ParseTextLines(files.ReadWhole(LordFileName(config, kModuleListName), false));
  std::vector<std::string> removed = ModuleEntryLines(listed);
  auto remove = [&] {
    files.Change(LordFileName(config, kModuleListName), [&removed](FileReader& reader) {
      std::vector<uint8_t> now = reader.ReadAll();
      std::vector<std::string> lines = ParseTextLines(now);
      std::vector<bool> mine = ModuleLines(lines);
      std::vector<std::string> kept;
      removed.clear();
      for (std::size_t i = 0; i < lines.size(); ++i) (mine[i] ? removed : kept).push_back(lines[i]);
      // A list without the module's entry stays as it is, line ends and all.
      if (removed.empty()) return FileChange{};
      return FileChange::Between(now, JoinTextLines(kept));
    });
  };
  if (removed.empty()) {
    // Nothing of ours to remove, so nothing to record: unless another
    // program listed the module meanwhile, the list stays as it is.
    remove();
    if (removed.empty()) return removed;
    HistoryEntry entry = ListEntry(config, ChangeKind::kUninstall, listed, removed, {});
    RecordAlone(files, entry);
  } else {
    ReadyHistory(files);
    HistoryEntry entry = ListEntry(config, ChangeKind::kUninstall, listed, removed, {});
    RecordAround(files, entry, [&] {
      remove();
      entry.steps[0].oldBytes = JoinTextLines(removed);
      return !removed.empty();
    });
  }
  // No news of an uninstall that removed nothing.
  if (!removed.empty()) WriteNews(files, config, kUninstallNews);
  return removed;
}

}  // namespace gym
