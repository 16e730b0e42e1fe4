// `torval history`: the sysop's changes from TORVAL.HIS, newest first, and
// the words both history and undo use for one step of a change.
#include <ctime>

#include "datafiles/config_file.h"
#include "datafiles/member_file.h"
#include "records/colour_codes.h"
#include "records/little_endian.h"
#include "startup/command_line.h"
#include "torval/config_values.h"
#include "torval/history_commands.h"
#include "torval/json_writer.h"
#include "torval/script_command.h"
#include "torval/script_text.h"

namespace gym {

namespace {

// A field's number: 2, 4 and 8 bytes signed, one byte as it is.
int64_t Number(const std::vector<uint8_t>& b) {
  // The width decides the sign: the two bytes FF FF give -1, a single FF gives 255. No bytes give
  // 0, and any other size gives its first byte alone.
  switch (b.size()) {
    case 2: return static_cast<int16_t>(LittleEndianAt(b, 0, 2));
    case 4: return static_cast<int32_t>(LittleEndianAt(b, 0, 4));
    case 8: return static_cast<int64_t>(LittleEndianAt(b, 0, 8));
    default: return b.empty() ? 0 : b[0];
  }
}

// A field's bytes as `torval config` and `torval members` print the value.
std::string ValueOf(const HistoryStep& step, const std::vector<uint8_t>& b) {
  // Only a step on the configuration file is looked up among the settings; a member field is
  // printed by its size, whatever its name.
  const ConfigSetting* s = step.file == kConfigFileName ? FindSetting(step.field) : nullptr;
  if (s != nullptr && (s->kind == SettingKind::kText || s->kind == SettingKind::kDirectory) && !b.empty()) {
    // A text is kept as a length byte followed by its characters. The smaller of the two counts
    // keeps a length byte of 200 in a five-byte field from reading past the four characters there.
    std::size_t n = std::min<std::size_t>(b[0], b.size() - 1);
    return Cp437ToUtf8(std::string(b.begin() + 1, b.begin() + 1 + static_cast<std::ptrdiff_t>(n)));
  }
  // One byte is taken for a flag, so a number must be at least two bytes wide to be printed as
  // digits.
  if (b.size() == 1) return b[0] ? "true" : "false";
  return std::to_string(Number(b));
}

// The shown name of LORD's player account, as `torval members` lists it;
// "" when it cannot be found.
std::string PlayerName(FileServices& files, int16_t account) {
  // The configuration is read from disk on each call, so the name comes from the LORD directory
  // saved there now, not from the one in use when the change was made.
  try {
    GymConfig config;
    ReadConfig(files, config);
    std::string path = CutText(config.lordDir.Text() + kLordPlayerFileName);
    // A negative account, such as the -1 of RecordAccount, has no player record; the number is
    // used below as a zero-based index.
    if (account < 0 || !files.FileExists(path)) return "";
    RecordFile<LordPlayerRecord> lord = ReadLordPlayerFile(files, path);
    if (static_cast<std::size_t>(account) >= lord.Records()) return "";
    return Cp437ToUtf8(ShownText(lord.At(static_cast<std::size_t>(account)).playerName.Text()));
  } catch (const FileError&) {
    // The name is an extra: a failure to read either file must not stop the listing.
    return "";
  }
}

// Joins the lines of a text into one, dropping empty ones: "A", "", "B" become "A / B".
std::string Lines(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (const std::string& line : ParseTextLines(bytes)) {
    if (!line.empty()) text += (text.empty() ? "" : " / ") + Cp437ToUtf8(line);
  }
  return text;
}

std::string TimeText(int64_t time) {
  std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
#ifdef _WIN32
  // The Windows function takes the result first and the time second, the reverse of gmtime_r. Both
  // give UTC, which the Z at the end of the text states; time 0 prints as 1970-01-01T00:00:00Z.
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::string UserText(const HistoryEntry& e) {
  return e.sudoUser.empty() ? e.user : e.user + " (sudo from " + e.sudoUser + ")";
}

}  // namespace

// The account is the signed 16-bit number in the first two bytes of a member record. A shorter
// record gives -1, for which PlayerName finds no name.
int16_t RecordAccount(const std::vector<uint8_t>& record) {
  return record.size() >= 2 ? static_cast<int16_t>(LittleEndianAt(record, 0, 2)) : -1;
}

std::string StepPlace(const HistoryStep& step) {
  if (step.file == kConfigFileName || step.position < 0) return "setting " + step.field;
  return "member " + std::to_string(step.position) + ", " + step.field;
}

// A step with a field names that field; one without names the member when it concerns the member
// file, and otherwise the file itself.
std::string LeftText(const HistoryStep& step) {
  std::string place = !step.field.empty()            ? StepPlace(step)
                      : step.file == kMemberFileName ? "member " + std::to_string(step.position)
                                                     : Cp437ToUtf8(step.file);
  return place + ": changed since by another program; left as it is";
}

std::string StepText(FileServices& files, const HistoryStep& step) {
  switch (step.kind) {
    case HistoryStep::Kind::kBytes: {
      std::string place = StepPlace(step);
      if (step.file == kMemberFileName && step.position >= 0) {
        // The member's name as the member at that number has it now.
        std::string name;
        try {
          // The name takes two lookups: the member record holds the account number, and PlayerName
          // finds the name under it. A position past the end, as after deletions, leaves the name
          // empty and the place as StepPlace gave it.
          RecordFile<GymMember> members = ReadMemberFile(files);
          if (static_cast<std::size_t>(step.position) < members.Records()) {
            name = PlayerName(files, members.At(static_cast<std::size_t>(step.position)).lordAccount);
          }
        } catch (const FileError&) {
          name.clear();  // a member file that cannot be read: the line goes without the name
        }
        if (!name.empty()) place = "member " + std::to_string(step.position) + " (" + name + "), " + step.field;
      }
      return place + ": " + ValueOf(step, step.oldBytes) + " -> " + ValueOf(step, step.newBytes);
    }
    case HistoryStep::Kind::kRemoveRecord:
    case HistoryStep::Kind::kInsertRecord: {
      // A removed record is held in oldBytes and one put back in newBytes. The account is taken
      // from these bytes, so the member file need not contain the record any more.
      const std::vector<uint8_t>& record =
          step.kind == HistoryStep::Kind::kRemoveRecord ? step.oldBytes : step.newBytes;
      int16_t account = RecordAccount(record);
      std::string name = PlayerName(files, account);
      std::string who = "member " + std::to_string(step.position) + " (account " + std::to_string(account) +
                        (name.empty() ? "" : ", " + name) + ")";
      return step.kind == HistoryStep::Kind::kRemoveRecord ? who + " deleted" : who + " put back";
    }
    case HistoryStep::Kind::kMarker:
      return std::string("cleanMode: ") + (Number(step.oldBytes) ? "true" : "false") + " -> " +
             (Number(step.newBytes) ? "true" : "false");
    case HistoryStep::Kind::kLines: {
      std::string list = Cp437ToUtf8(step.file);
      // An empty side tells the direction: no old lines means an addition, no new lines a removal.
      // With both present the lines were replaced.
      if (step.oldBytes.empty()) return list + ": added " + Lines(step.newBytes);
      if (step.newBytes.empty()) return list + ": removed " + Lines(step.oldBytes);
      return list + ": " + Lines(step.oldBytes) + " -> " + Lines(step.newBytes);
    }
    case HistoryStep::Kind::kSizes:
      return step.file + ": " + std::to_string(Number(step.oldBytes)) + " -> " + std::to_string(Number(step.newBytes)) +
             " bytes";
    case HistoryStep::Kind::kLeft: return LeftText(step);
  }
  return "";
}

// The listing goes to out and the damage warning to err, so the JSON in out stays parseable. A
// damaged history still returns 0; wrong operands throw before any file is read.
int RunHistory(const std::string& program, bool json, const std::vector<std::string>& operands, FileServices& files,
               std::string& out, std::string& err) {
  // Without N the limit is the largest count there is, so the loop ends at the oldest entry.
  std::size_t newest = SIZE_MAX;
  if (operands.size() > 1) throw HistoryArgumentError("history: unexpected argument '" + operands[1] + "'");
  if (!operands.empty()) {
    const std::string& n = operands[0];
    // Nine digits at most keep the number within 32 bits (999999999), and the digit test refuses
    // signs and blanks, so stoul below cannot throw. An N of 0 is accepted and lists nothing.
    if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos) {
      throw HistoryArgumentError("history: N must be a number of changes, not '" + n + "'");
    }
    newest = static_cast<std::size_t>(std::stoul(n));
  }
  History history = ReadHistory(files);
  if (history.damagedAt) {
    err += program + ": " + kHistoryFileName + ": damaged from byte " + std::to_string(*history.damagedAt) +
           " on; only the changes before it are listed\n";
  }
  std::vector<std::string> changes;
  std::size_t shown = 0;
  // Entries are stored oldest first, so walking backwards gives the newest first, and N counts
  // from that end.
  for (auto it = history.entries.rbegin(); it != history.entries.rend() && shown < newest; ++it, ++shown) {
    const HistoryEntry& e = *it;
    // This looks at the whole history, not only at the entries listed, so N does not alter the
    // mark.
    bool undone = IsUndone(history, e.id);
    if (json) {
      JsonObject change;
      change.Number("id", e.id).Text("time", TimeText(e.time)).Text("user", e.user);
      // The key is present even without sudo, with null as its value, so a script can tell that
      // from a name.
      change.Raw("sudoUser", e.sudoUser.empty() ? "null" : JsonString(e.sudoUser));
      change.Text("kind", ChangeKindName(e.kind)).Bool("undone", undone).Bool("pending", e.pending);
      if (e.kind == ChangeKind::kUndo) change.Number("reverts", e.target);
      std::vector<std::string> steps;
      for (const HistoryStep& step : e.steps) steps.push_back(StepText(files, step));
      changes.push_back(change.Raw("changed", JsonTextArray(steps)).Close());
      continue;
    }
    std::string head =
        std::to_string(e.id) + "  " + TimeText(e.time) + "  " + UserText(e) + "  " + ChangeKindName(e.kind);
    if (e.kind == ChangeKind::kUndo) head += " of " + std::to_string(e.target);
    if (undone) head += "  (undone)";
    // Written before its change, which another program is making now (a
    // crash's pending entry is settled at the start, before this lists).
    if (e.pending) head += "  (pending)";
    out += head + "\n";
    // Steps keep their stored order within a change; only the changes themselves are reversed.
    for (const HistoryStep& s : e.steps) out += "    " + StepText(files, s) + "\n";
  }
  if (json) {
    out += JsonObject().Version().Raw("changes", JsonArray(changes, "\n  ", true)).Close() + "\n";
  } else if (history.entries.empty()) {
    // This depends on the history, not on what was shown: an N of 0 on a history with changes
    // prints nothing. With --json an empty history gives an empty array instead.
    out += "history: no change recorded yet\n";
  }
  return 0;
}

// The row of the command for scripts.
namespace {
const char kHistoryUsage[] =
    "Usage: {} history [--json] [N]\n"
    "                                       the newest changes made by the tools\n";
const std::vector<OptionRule> kHistoryOptions = {{"--json", false}, kWaitOption};
}  // namespace

const ScriptCommand kHistoryCommand = {"history",
                                       kHistoryUsage,
                                       &kHistoryOptions,
                                       [](const Arguments& a, FileServices& f, Output& o) {
                                         try {
                                           return RunHistory(o.program, a.Has("--json"), a.operands, f, o.out, o.err);
                                         } catch (const HistoryArgumentError& e) {
                                           // Only the operand error is translated, keeping its
                                           // words; a FileError from reading the history passes
                                           // through unchanged.
                                           throw WrongArgument(e.what());
                                         }
                                       },
                                       "history changes nothing",
                                       Journals::kSettle,
                                       nullptr};

}  // namespace gym
