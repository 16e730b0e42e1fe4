// torval members: the members of PLAYER.GYM with their LORD names and
// values, for people, as CSV or as JSON, all or those picked; members set
// and members delete change a member through the player editor's own save
// and delete.
#include <algorithm>
#include <climits>
#include <optional>

#include "datafiles/config_file.h"
#include "datafiles/file_names.h"
#include "datafiles/member_file.h"
#include "datafiles/member_search.h"
#include "records/colour_codes.h"
#include "torval/board_check.h"
#include "torval/command_line_tools.h"
#include "torval/config_values.h"
#include "torval/file_reports.h"
#include "torval/json_writer.h"
#include "torval/member_columns.h"
#include "torval/member_fields.h"
#include "torval/script_command.h"
#include "torval/script_text.h"

namespace gym {

namespace {

const char kMembersUsage[] =
    "Usage: {} members [--csv | --json] [N | --account A | --name TEXT]\n"
    "                                       every member, or those picked\n"
    "       {} members set [--dry-run] [--json] N FIELD=VALUE ...\n"
    "                                       change fields, all or none\n"
    "       {} members delete [--dry-run] [--json] N\n"
    "FIELD: trainingPoints defensePoints strengthPoints hitPointPoints\n"
    "       membershipDays (0 to 30) trainingUsesLeft armWrestlesLeft (numbers,\n"
    "       below 0 stored as 0), challengedChamp blessed (true or false)\n";

// The members of PLAYER.GYM with their LORD names; a piece at the end of
// either file that holds no whole record is reported on standard error.
std::vector<MemberRow> ReadMembers(FileServices& files, Output& o, std::string& missingText) {
  GymConfig config;
  ReadConfig(files, config);
  RecordFile<GymMember> gym = ReadMemberFile(files);
  std::string playerFile = CutText(config.lordDir.Text() + kLordPlayerFileName);
  RecordFile<LordPlayerRecord> lord;
  // A LORD directory on a drive that TORVAL_DRIVES does not map is a
  // failure (15), not a PLAYER.DAT that is not there.
  files.HostPath(playerFile);
  bool lordFound = files.FileExists(playerFile);
  if (lordFound) lord = ReadLordPlayerFile(files, playerFile);
  missingText = lordFound ? kLordPlayerMissingText : kLordFileMissingText;
  if (std::optional<std::string> why = lordFound ? std::nullopt : WhyUnreadable(files, playerFile)) {
    o.Err(Cp437ToUtf8(
        UnreadableText(playerFile, *why, std::string("Names are shown as \"") + kLordFileMissingText + "\".")));
  }
  auto reportPiece = [&o](const std::string& name, std::size_t piece) {
    if (piece == 0) return;
    o.Err(Cp437ToUtf8(name) + ": a trailing piece of " + std::to_string(piece) +
          " bytes holds no whole record and is not listed");
  };
  reportPiece(kMemberFileName, gym.PieceBytes());
  reportPiece(playerFile, lord.PieceBytes());
  std::vector<MemberRow> rows;
  // The record at position 0 is no member: the editor's member 1 is the
  // file's second record.
  for (std::size_t n = 1; n < gym.Records(); ++n) {
    MemberRow row{static_cast<int>(n), gym.At(n), std::nullopt, ""};
    int16_t account = row.member.lordAccount;
    if (account >= 0 && static_cast<std::size_t>(account) < lord.Records()) {
      row.rawName = lord.At(static_cast<std::size_t>(account)).playerName.Text();
      row.lordName = Cp437ToUtf8(ShownText(row.rawName));
    }
    rows.push_back(row);
  }
  return rows;
}

const std::vector<OptionRule> kMembersOptions = {{"--csv", false}, {"--json", false},    {"--account", true},
                                                 {"--name", true}, {"--dry-run", false}, kWaitOption};

// A member number as given: 1 to the highest number a 16-bit record number
// addresses. Throws WrongArgument.
int16_t MemberNumber(const std::string& text) {
  bool digits = IsDigits(text, 5);
  long n = digits ? std::stol(text) : 0;
  if (!digits || n < 1 || n > INT16_MAX) {
    throw WrongArgument("members: '" + text + "' is no member number (1 to " + std::to_string(INT16_MAX) + ")");
  }
  return static_cast<int16_t>(n);
}

// The line that says no member was picked, and exit code kFoundExitCode.
int NoMember(Output& o, const std::string& what, std::size_t members) {
  o.Err(what + " (" + kMemberFileName + " holds " +
        (members == 0 ? std::string("no member") : "members 1 to " + std::to_string(members)) + ")");
  return kFoundExitCode;
}

// What members N, --account A or --name TEXT picks; nothing for all.
struct MemberPick {
  std::optional<int16_t> number;
  std::optional<int16_t> account;
  std::optional<std::string> name;  // as given, UTF-8
  std::string part;                 // its shown text in capitals, code page 437
};

// Throws WrongArgument.
MemberPick ParsePick(const Arguments& args) {
  MemberPick pick;
  std::optional<std::string> account = args.Value("--account");
  pick.name = args.Value("--name");
  if (!args.operands.empty()) pick.number = MemberNumber(args.operands[0]);
  if (args.operands.size() > 1) throw WrongArgument("members: unexpected argument '" + args.operands[1] + "'");
  if ((pick.number ? 1 : 0) + (account ? 1 : 0) + (pick.name ? 1 : 0) > 1) {
    throw WrongArgument("members: pick by one of N, --account and --name");
  }
  if (account) {
    std::optional<int32_t> n = ConvertNumber(*account);
    if (!n || *n < INT16_MIN || *n > INT16_MAX) {
      throw WrongArgument("--account: '" + *account + "' is no LORD account (a number from -32768 to 32767)");
    }
    pick.account = static_cast<int16_t>(*n);
  }
  if (pick.name) {
    // The editor's find rule: colour codes and letter case do not count.
    pick.part = ShownTextUpper(TypedText("--name", *pick.name));
    if (pick.part.empty()) throw WrongArgument("--name: the text shows no character to look for");
  }
  return pick;
}

// The rows that the pick takes; nullopt after the line that says it took
// none, with code set.
std::optional<std::vector<MemberRow>> PickMembers(const MemberPick& pick, const std::vector<MemberRow>& rows, Output& o,
                                                  int& code) {
  std::vector<MemberRow> picked;
  for (const MemberRow& r : rows) {
    bool take = pick.number    ? r.number == *pick.number
                : pick.account ? r.member.lordAccount == *pick.account
                : pick.name    ? r.lordName && ShownTextUpper(r.rawName).find(pick.part) != std::string::npos
                               : true;
    if (take) picked.push_back(r);
  }
  if (!picked.empty() || (!pick.number && !pick.account && !pick.name)) return picked;
  if (pick.number) {
    code = NoMember(o, "no member " + std::to_string(*pick.number), rows.size());
  } else if (pick.account) {
    code = NoMember(o, "no member has LORD account " + std::to_string(*pick.account), rows.size());
  } else {
    code = NoMember(o, "no member's name in LORD contains '" + *pick.name + "'", rows.size());
  }
  return std::nullopt;
}

int RunMemberChange(const Arguments& args, FileServices& files, Output& o, bool set);

int RunMembers(const Arguments& args, FileServices& files, Output& o) {
  if (!args.operands.empty() && (args.operands[0] == "set" || args.operands[0] == "delete")) {
    return RunMemberChange(args, files, o, args.operands[0] == "set");
  }
  if (args.Has("--dry-run")) throw WrongArgument("members: --dry-run goes with set or delete");
  if (args.Has("--csv") && args.Has("--json")) throw WrongArgument("members: give --csv or --json, not both");
  enum { kTable, kCsv, kJson } format = args.Has("--csv") ? kCsv : args.Has("--json") ? kJson : kTable;
  // The arguments are checked before a file is read.
  MemberPick pick = ParsePick(args);
  std::string missingText;
  std::vector<MemberRow> all = ReadMembers(files, o, missingText);
  int code = 0;
  std::optional<std::vector<MemberRow>> picked = PickMembers(pick, all, o, code);
  if (!picked) return code;
  const std::vector<MemberRow>& rows = *picked;
  if (format == kJson) {
    std::vector<std::string> members;
    for (const MemberRow& r : rows) members.push_back(MemberJson(r));
    o.Line(JsonObject().Version().Raw("members", JsonArray(members, "\n  ", true)).Close());
    return 0;
  }
  if (format == kCsv) {
    // RFC 4180: CR LF line ends; a name not found is an empty field, an
    // empty name a quoted one.
    std::string header;
    for (const MemberColumn& c : MemberColumns()) header += (header.empty() ? "" : ",") + std::string(c.name);
    o.out += header + "\r\n";
    for (const MemberRow& r : rows) {
      std::vector<std::string> v = MemberValues(r, "");
      std::string line;
      for (std::size_t c = 0; c < kMemberColumnCount; ++c) {
        std::string field = c == kLordNameColumn && r.lordName && r.lordName->empty() ? "\"\"" : CsvField(v[c]);
        line += (c ? "," : "") + field;
      }
      o.out += line + "\r\n";
    }
    return 0;
  }
  // For people: columns lined up, names left-aligned, numbers right-aligned.
  std::vector<std::vector<std::string>> table(1);
  for (const MemberColumn& c : MemberColumns()) table[0].push_back(c.header);
  for (const MemberRow& r : rows) table.push_back(MemberValues(r, missingText));
  std::vector<std::size_t> width(kMemberColumnCount, 0);
  for (const auto& row : table) {
    for (std::size_t c = 0; c < kMemberColumnCount; ++c) width[c] = std::max(width[c], Utf8Length(row[c]));
  }
  for (const auto& row : table) {
    std::string line;
    for (std::size_t c = 0; c < kMemberColumnCount; ++c) {
      std::string pad(width[c] - Utf8Length(row[c]), ' ');
      line += (c ? "  " : "") + (c == kLordNameColumn ? row[c] + pad : pad + row[c]);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    o.Line(line);
  }
  return 0;
}

// One FIELD=VALUE of members set.
struct MemberAssignment {
  const MemberField* field;
  std::string value;
};

// members set N FIELD=VALUE ... and members delete N: the member is read
// once; the change then goes through the player editor's own save or
// delete, which writes only the fields that changed, under the lock and
// the journal, and writes nothing when the game has moved the member
// meanwhile (exit kFoundExitCode). A dry run asks the file what the change
// would ask (the read-only rule, the rights, the lock) and writes nothing.
int RunMemberChange(const Arguments& args, FileServices& files, Output& o, bool set) {
  const std::string command = std::string("members ") + (set ? "set" : "delete");
  for (const char* option : {"--csv", "--account", "--name"}) {
    if (args.Has(option)) throw WrongArgument(command + ": " + option + " goes with the listing");
  }
  if (args.operands.size() < 2) throw WrongArgument(command + ": the member's number is missing");
  int16_t number = MemberNumber(args.operands[1]);
  std::vector<MemberAssignment> assignments;
  for (std::size_t i = 2; i < args.operands.size(); ++i) {
    const std::string& arg = args.operands[i];
    std::size_t eq = arg.find('=');
    if (!set || eq == std::string::npos) throw WrongArgument(command + ": unexpected argument '" + arg + "'");
    std::string name = arg.substr(0, eq);
    const MemberField* field = FindMemberField(name);
    if (field == nullptr) {
      throw WrongArgument("unknown member field '" + name +
                          "' (trainingPoints ... blessed, as members --json names them)");
    }
    for (const MemberAssignment& before : assignments) {
      if (before.field == field) throw WrongArgument(name + ": given twice");
    }
    GymMember probe;
    if (!StoreMemberField(probe, *field, arg.substr(eq + 1))) {
      throw WrongArgument(name + ": '" + arg.substr(eq + 1) + "' is " +
                          (field->flag ? "neither true nor false" : "not a number (a whole number of 32 bits)"));
    }
    assignments.push_back({field, arg.substr(eq + 1)});
  }
  if (set && assignments.empty()) throw WrongArgument(command + ": name at least one FIELD=VALUE");
  bool dryRun = args.Has("--dry-run");
  bool json = args.Has("--json");

  std::string missingText;
  std::vector<MemberRow> rows = ReadMembers(files, o, missingText);
  auto at = std::find_if(rows.begin(), rows.end(), [&](const MemberRow& r) { return r.number == number; });
  if (at == rows.end()) return NoMember(o, "no member " + std::to_string(number), rows.size());
  MemberRow row = *at;
  const GymMember loaded = row.member;
  for (const MemberAssignment& a : assignments) StoreMemberField(row.member, *a.field, a.value);
  bool changes = !set || row.member.Encode() != loaded.Encode();
  MemberSave saved = MemberSave::kUnchanged;
  if (dryRun) {
    if (changes) {
      ProbeChange(files, kMemberFileName);
      ProbeHistory(files);
    }
  } else if (set) {
    saved = ReplaceMember(files, number, loaded, row.member);
  } else {
    int16_t disturbed = -1;
    saved = DeleteMember(files, number, loaded, &disturbed);
    // Another program wrote to the moved members meanwhile: the sysop
    // must look at what it left.
    if (disturbed >= 0) o.Err(DeleteDisturbedText(disturbed));
  }
  o.changed = saved == MemberSave::kWritten;
  if (saved == MemberSave::kMoved) {
    o.Err(command + ": member " + std::to_string(number) + " no longer holds LORD account " +
          std::to_string(loaded.lordAccount) + " (another program moved or removed it meanwhile); nothing was written");
    return kFoundExitCode;
  }
  bool changed = dryRun ? changes : saved == MemberSave::kWritten;
  if (json) {
    o.Line(JsonObject()
               .Version()
               .Text("command", command)
               .Bool("dryRun", dryRun)
               .Bool("changed", changed)
               .Raw("member", MemberJson(row))
               .Close());
  } else if (set) {
    for (const MemberAssignment& a : assignments)
      o.Line(std::string(a.field->name) + " = " + MemberFieldText(row.member, *a.field));
  } else {
    o.Line("member " + std::to_string(number) + (dryRun ? " would be deleted" : " deleted") + ": LORD account " +
           std::to_string(loaded.lordAccount) + ", " + row.lordName.value_or(missingText));
  }
  if (dryRun) o.Err("a dry run: nothing was written");
  return 0;
}

}  // namespace

const ScriptCommand kMembersCommand = {
    "members", kMembersUsage, &kMembersOptions, RunMembers, "PLAYER.GYM was not changed", Journals::kSettle, nullptr};

}  // namespace gym
