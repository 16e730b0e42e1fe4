// `torval undo`: reverts one change of the history, step by step, only where
// the file still holds what the change wrote. A field the game changed since
// stays as the game left it and is named; a deleted member comes back at
// its old number (or last, when the file is shorter now). The changes of
// PLAYER.GYM and TORVAL.DAT are made in one journaled change with the undo's
// own entry in TORVAL.HIS; undoing that entry redoes the change.
#include <algorithm>

#include "datafiles/config_file.h"
#include "datafiles/member_file.h"
#include "startup/command_line.h"
#include "torval/config_values.h"
#include "torval/history_commands.h"
#include "torval/json_writer.h"
#include "torval/module_entry.h"
#include "torval/script_command.h"
#include "torval/script_text.h"

namespace gym {

namespace {

constexpr std::size_t kRecord = GymMember::kSize;

// What reverting one step came to.
struct StepOutcome {
  std::string text;
  bool left = false;  // part of the change was left as it is
};

struct UndoPlan {
  std::vector<HistoryStep> done;  // the steps taken, for the undo's own entry
  std::vector<HistoryStep> left;  // the steps left as they are (kLeft)
  std::vector<StepOutcome> outcomes;

  // What the undo's entry records: the steps taken, then those left.
  std::vector<HistoryStep> Steps() const {
    std::vector<HistoryStep> steps = done;
    steps.insert(steps.end(), left.begin(), left.end());
    return steps;
  }
  // Part of the change is left as it is.
  void Leave(const HistoryStep& s) {
    HistoryStep step{
        HistoryStep::Kind::kLeft, s.file, s.position, s.kind == HistoryStep::Kind::kBytes ? s.field : "", 0, {}, {}};
    left.push_back(step);
    outcomes.push_back({LeftText(step), true});
  }
};

// The change of one record file (PLAYER.GYM or TORVAL.DAT) that reverts
// steps, from what the file holds now; plan gets what was done.
FileChange RevertInFile(FileServices& files, FileReader& reader, const std::vector<HistoryStep>& steps, bool dryRun,
                        UndoPlan& plan) {
  FileChange change;
  uint64_t size = reader.Size();
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    const HistoryStep& s = *it;
    if (s.kind == HistoryStep::Kind::kBytes) {
      std::vector<uint8_t> now = reader.ReadAt(s.offset, s.newBytes.size());
      HistoryStep back = s;
      std::swap(back.oldBytes, back.newBytes);
      if (now == s.oldBytes && s.oldBytes != s.newBytes) {
        plan.outcomes.push_back(
            {StepPlace(s) + (s.file == kMemberFileName ? ", " + s.field : "") + ": holds the old value already",
             false});
        continue;
      }
      if (now != s.newBytes) {
        plan.Leave(s);
        continue;
      }
      change.writes.push_back({s.offset, s.oldBytes});
      plan.done.push_back(back);
      plan.outcomes.push_back({StepText(files, back), false});
    } else if (s.kind == HistoryStep::Kind::kRemoveRecord) {
      // The member comes back at its number; the records from there on
      // move one place toward the end. A shorter file gets it last.
      std::size_t records = static_cast<std::size_t>(size / kRecord);
      std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(std::max(s.position, 0)), records);
      uint64_t offset = at * kRecord;
      std::vector<uint8_t> bytes = s.oldBytes;
      std::vector<uint8_t> rest = reader.ReadAt(offset, static_cast<std::size_t>(size - offset));
      bytes.insert(bytes.end(), rest.begin(), rest.end());
      change.writes.push_back({offset, bytes});
      change.newSize = size + kRecord;
      std::vector<uint8_t> record = s.oldBytes;
      change.newBytesNow = [record](FileReader& now, uint64_t from, std::size_t count) {
        std::vector<uint8_t> b = record;
        std::vector<uint8_t> moved = now.ReadAt(from, count - record.size());
        b.insert(b.end(), moved.begin(), moved.end());
        return b;
      };
      HistoryStep back{HistoryStep::Kind::kInsertRecord, s.file, static_cast<int32_t>(at), "", offset, {}, s.oldBytes};
      plan.done.push_back(back);
      std::string text = StepText(files, back);
      if (static_cast<int32_t>(at) != s.position) {
        // Named by the number it was deleted as, as the history names it.
        HistoryStep shown = back;
        shown.position = s.position;
        text = StepText(files, shown) + " last, as member " + std::to_string(at) + ": " + kMemberFileName +
               " is shorter now";
      }
      plan.outcomes.push_back({text, false});
    } else if (s.kind == HistoryStep::Kind::kInsertRecord) {
      // Redoing a delete: the member put back goes again, when its number
      // still holds its LORD account.
      std::size_t records = static_cast<std::size_t>(size / kRecord);
      std::size_t at = static_cast<std::size_t>(std::max(s.position, 0));
      std::vector<uint8_t> now = at < records ? reader.ReadAt(at * kRecord, kRecord) : std::vector<uint8_t>();
      if (now.size() != kRecord || RecordAccount(now) != RecordAccount(s.newBytes)) {
        plan.Leave(s);
        continue;
      }
      uint64_t offset = at * kRecord;
      change.writes.push_back(
          {offset, reader.ReadAt(offset + kRecord, static_cast<std::size_t>(size - offset - kRecord))});
      change.newSize = size - kRecord;
      change.newBytesNow = [](FileReader& r, uint64_t from, std::size_t count) {
        return r.ReadAt(from + kRecord, count);
      };
      HistoryStep back{HistoryStep::Kind::kRemoveRecord, s.file, s.position, "", offset, now, {}};
      plan.done.push_back(back);
      plan.outcomes.push_back({StepText(files, back), false});
    }
  }
  if (dryRun) return {};
  return change;
}

// Reverts a marker or list step, outside any journaled change of the
// module's files (the list lies in LORD's directory).
void RevertOutside(FileServices& files, const HistoryStep& s, bool dryRun, UndoPlan& plan) {
  HistoryStep back = s;
  std::swap(back.oldBytes, back.newBytes);
  if (s.kind == HistoryStep::Kind::kMarker) {
    bool want = !s.oldBytes.empty() && s.oldBytes[0] != 0;
    bool now = files.MarkerExists(s.file);
    if (now == want) {
      plan.outcomes.push_back({"cleanMode: holds the old value already", false});
      return;
    }
    if (!dryRun) {
      if (want) {
        files.CreateMarker(s.file);
      } else {
        files.Delete(s.file);
      }
    }
    plan.done.push_back(back);
    plan.outcomes.push_back({StepText(files, back), false});
    return;
  }
  // Lines: those the change added go if they are there; those it removed
  // come back at the end unless they are there already.
  std::vector<std::string> added = NonEmptyLines(s.newBytes);
  std::vector<std::string> removed = NonEmptyLines(s.oldBytes);
  bool changed = false;
  bool left = false;
  auto plan_ = [&](FileReader& reader) {
    std::vector<uint8_t> bytes = reader.ReadAll();
    std::vector<std::string> lines = ParseTextLines(bytes);
    std::vector<std::string> kept = lines;
    for (const std::string& line : added) {
      auto found = std::find(kept.begin(), kept.end(), line);
      if (found == kept.end()) {
        left = true;
      } else {
        kept.erase(found);
      }
    }
    for (const std::string& line : removed) {
      if (std::find(kept.begin(), kept.end(), line) == kept.end()) {
        // An empty text reads as one empty line, which is no line to keep.
        if (kept.size() == 1 && kept.back().empty()) kept.pop_back();
        kept.push_back(line);
      }
    }
    changed = kept != lines;
    back.offset = LinesAmong(lines, back);
    if (dryRun || !changed) return FileChange{};
    return FileChange::Between(bytes, JoinTextLines(kept));
  };
  files.Change(s.file, plan_);
  if (left) plan.Leave(s);
  if (changed) {
    plan.done.push_back(back);
    plan.outcomes.push_back({StepText(files, back), false});
  }
}

const HistoryEntry* Find(const History& h, uint32_t id) {
  for (const HistoryEntry& e : h.entries) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

}  // namespace

int RunUndo(const std::string& program, bool json, bool dryRun, const std::vector<std::string>& operands,
            FileServices& files, std::string& out, std::string& err, bool& changed) {
  changed = false;
  if (operands.size() > 1) throw HistoryArgumentError("undo: unexpected argument '" + operands[1] + "'");
  History history = ReadHistory(files);
  if (history.damagedAt) {
    err += program + ": " + kHistoryFileName + ": damaged from byte " + std::to_string(*history.damagedAt) +
           " on; only the changes before it can be undone\n";
  }
  // Changes before an upgrade were made in the 1.00 layouts: undoing them
  // in the converted files is not safe.
  const HistoryEntry* upgrade = nullptr;
  for (const HistoryEntry& e : history.entries) {
    if (e.kind == ChangeKind::kUpgrade && !e.pending) upgrade = &e;
  }
  const HistoryEntry* target = nullptr;
  if (!operands.empty()) {
    const std::string& n = operands[0];
    if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos) {
      throw HistoryArgumentError("undo: ID must be the number of a change, not '" + n + "'");
    }
    target = Find(history, static_cast<uint32_t>(std::stoul(n)));
    if (target == nullptr) {
      err += program + ": undo: no change has the id " + n + " (" + program + " history lists them)\n";
      return kArgumentExitCode;
    }
  } else {
    for (auto it = history.entries.rbegin(); it != history.entries.rend() && target == nullptr; ++it) {
      if (it->pending || it->kind == ChangeKind::kUndo || IsUndone(history, it->id)) continue;
      target = &*it;
    }
  }
  auto report = [&](const std::string& head, const std::vector<StepOutcome>& outcomes, bool complete) {
    if (json) {
      std::vector<std::string> steps;
      for (const StepOutcome& o : outcomes)
        steps.push_back(JsonObject().Text("text", o.text).Bool("left", o.left).Close());
      out += JsonObject()
                 .Version()
                 .Raw("id", target ? std::to_string(target->id) : "null")
                 .Bool("dryRun", dryRun)
                 .Bool("complete", complete)
                 .Text("message", head)
                 .Raw("steps", JsonArray(steps))
                 .Close() +
             "\n";
      return;
    }
    out += head + "\n";
    for (const StepOutcome& o : outcomes) out += "    " + o.text + "\n";
  };
  if (target == nullptr) {
    report("undo: nothing to undo", {}, true);
    return 0;
  }
  if (upgrade != nullptr && target <= upgrade) {
    report("undo: change " + std::to_string(upgrade->id) +
               " is the upgrade to 1.10: it and the changes before it cannot be undone",
           {}, false);
    return kUndoPartlyExitCode;
  }
  std::string what = "change " + std::to_string(target->id) + " (" + ChangeKindName(target->kind) +
                     (target->kind == ChangeKind::kUndo ? " of " + std::to_string(target->target) : "") + ")";
  if (target->pending) {
    report("undo: " + what + " is pending: it is under way, or was cut short and the next start settles it", {}, false);
    return kUndoPartlyExitCode;
  }
  if (target->kind != ChangeKind::kUndo && IsUndone(history, target->id)) {
    report("undo: " + what + " is undone already", {}, true);
    return 0;
  }
  UndoPlan plan;
  HistoryEntry entry = NewHistoryEntry(ChangeKind::kUndo);
  entry.target = target->id;
  std::vector<HistoryStep> inFiles, outside;
  std::string file;
  for (const HistoryStep& s : target->steps) {
    if (s.kind == HistoryStep::Kind::kBytes || s.kind == HistoryStep::Kind::kRemoveRecord ||
        s.kind == HistoryStep::Kind::kInsertRecord) {
      inFiles.push_back(s);
      file = s.file;
    } else if (s.kind == HistoryStep::Kind::kMarker || s.kind == HistoryStep::Kind::kLines) {
      outside.push_back(s);
    }
  }
  auto revertOutside = [&](bool dry) {
    plan = UndoPlan{};
    for (auto it = outside.rbegin(); it != outside.rend(); ++it) RevertOutside(files, *it, dry, plan);
    entry.steps = plan.Steps();
  };
  // Every undo that is made is recorded, also one that reverted nothing
  // (everything was changed since, or holds the old value already): the
  // change has had its turn, and the next plain undo takes the one before.
  if (!inFiles.empty()) {
    EnsureHistoryFile(files);
    files.ChangeTogether({file, kHistoryFileName}, [&](std::vector<FileReader*>& readers) {
      plan = UndoPlan{};
      std::vector<FileChange> changes(2);
      changes[0] = RevertInFile(files, *readers[0], inFiles, dryRun, plan);
      entry.steps = plan.Steps();
      if (!dryRun) changes[1] = HistoryChange(*readers[1], entry);
      return changes;
    });
  } else if (!outside.empty() && !dryRun) {
    // The marker and the list cannot share the history's journal: the
    // entry is written around their change, with the steps planned.
    revertOutside(true);
    RecordAround(files, entry, [&] {
      revertOutside(false);
      return true;
    });
  } else if (!outside.empty()) {
    revertOutside(true);
  } else if (!dryRun) {
    RecordAlone(files, entry);
  }
  // Every way above that is no dry run has written the undo's entry.
  changed = !dryRun;
  bool partly = std::any_of(plan.outcomes.begin(), plan.outcomes.end(), [](const StepOutcome& o) { return o.left; });
  bool none = plan.done.empty() && partly;
  std::string verb = target->kind == ChangeKind::kUndo ? "redone" : "undone";
  std::string head = "undo: " + what + " ";
  if (dryRun) {
    head += none ? "would not be " + verb + ": another program has changed it since"
                 : "would be " + verb + (partly ? " in part" : "");
  } else if (none) {
    head += "not " + verb + ": another program has changed it since; recorded as change " + std::to_string(entry.id);
  } else {
    head += verb + (partly ? " in part" : "") + ", as change " + std::to_string(entry.id);
  }
  report(head, plan.outcomes, !partly);
  return partly ? kUndoPartlyExitCode : 0;
}

// The row of the command for scripts.
namespace {
const char kUndoUsage[] =
    "Usage: {} undo [ID] [--dry-run] [--json]\n"
    "                                       revert a change (by default the newest)\n";
const std::vector<OptionRule> kUndoOptions = {{"--json", false}, {"--dry-run", false}, kWaitOption};
}  // namespace

const ScriptCommand kUndoCommand = {"undo",
                                    kUndoUsage,
                                    &kUndoOptions,
                                    [](const Arguments& a, FileServices& f, Output& o) {
                                      try {
                                        return RunUndo(o.program, a.Has("--json"), a.Has("--dry-run"), a.operands, f,
                                                       o.out, o.err, o.changed);
                                      } catch (const HistoryArgumentError& e) {
                                        throw WrongArgument(e.what());
                                      }
                                    },
                                    "nothing was changed",
                                    Journals::kSettle,
                                    nullptr};

}  // namespace gym
