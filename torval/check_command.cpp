// torval check: the board's files looked at, changing nothing, for people,
// as JSON, or as a monitoring plugin's status line and exit code.
#include "datafiles/file_names.h"
#include "torval/board_check.h"
#include "torval/command_line_tools.h"
#include "torval/json_writer.h"
#include "torval/script_command.h"
#include "torval/script_text.h"

namespace gym {

namespace {

const char kCheckUsage[] =
    "Usage: {} check [--json | --plugin | --quiet]\n"
    "  exit 0 all is well, 1 a finding; --plugin: the monitoring-plugin\n"
    "  convention (0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN)\n";

const std::vector<OptionRule> kCheckOptions = {{"--json", false}, {"--plugin", false}, {"--quiet", false}, kWaitOption};

// The exit codes and status words of the monitoring-plugin convention.
constexpr int kPluginOk = 0;
constexpr int kPluginWarning = 1;
constexpr int kPluginCritical = 2;
constexpr int kPluginUnknown = 3;
// The status line's service name, whatever the program was called.
const char kPluginService[] = "TORVAL";

// The findings of each severity.
struct SeverityCounts {
  std::size_t warning = 0, critical = 0, unknown = 0;
  explicit SeverityCounts(const CheckReport& report) {
    for (const CheckFinding& f : report.findings) {
      ++(f.severity == Severity::kCritical ? critical : f.severity == Severity::kUnknown ? unknown : warning);
    }
  }
  // The plugin's status: critical before what could not be looked at,
  // that before a warning.
  int PluginCode() const {
    return critical ? kPluginCritical : unknown ? kPluginUnknown : warning ? kPluginWarning : kPluginOk;
  }
  std::string Text() const {
    std::vector<std::string> parts;
    if (critical) parts.push_back(std::to_string(critical) + " critical");
    if (warning) parts.push_back(std::to_string(warning) + (warning == 1 ? " warning" : " warnings"));
    if (unknown) parts.push_back(std::to_string(unknown) + " not looked at");
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : ", ") + p;
    return text;
  }
};

const char* PluginStatusWord(int code) {
  switch (code) {
    case kPluginOk: return "OK";
    case kPluginWarning: return "WARNING";
    case kPluginCritical: return "CRITICAL";
    default: return "UNKNOWN";
  }
}

std::string CheckJson(const CheckReport& report, const SeverityCounts& counts) {
  std::vector<std::string> notes, findings;
  for (const std::string& note : report.notes) notes.push_back(Cp437ToUtf8(note));
  for (const CheckFinding& f : report.findings) {
    findings.push_back(JsonObject()
                           .Text("file", Cp437ToUtf8(f.file))
                           .Text("kind", f.kind)
                           .Text("severity", SeverityName(f.severity))
                           .Text("message", Cp437ToUtf8(f.message))
                           .Close());
  }
  const char* status = report.findings.empty() ? "ok"
                       : counts.critical       ? "critical"
                       : counts.unknown        ? "unknown"
                                               : "warning";
  return JsonObject(",\n ")
      .Version()
      .Text("status", status)
      .Bool("healthy", report.findings.empty())
      .Raw("notes", JsonTextArray(notes, "\n  "))
      .Raw("findings", JsonArray(findings, "\n  "))
      .Close();
}

// One line for each finding: "SEVERITY: message".
void PrintFindings(Output& o, const CheckReport& report) {
  for (const CheckFinding& f : report.findings) {
    o.Line(std::string(SeverityName(f.severity)) + ": " + Cp437ToUtf8(f.message));
  }
}

int RunCheck(const Arguments& args, FileServices& files, Output& o) {
  if (!args.operands.empty()) throw WrongArgument("check: unexpected argument '" + args.operands[0] + "'");
  bool json = args.Has("--json");
  bool plugin = args.Has("--plugin");
  bool quiet = args.Has("--quiet");
  if (plugin && quiet) throw WrongArgument("check: --quiet does not go with --plugin, whose status line comes first");
  if (plugin && json) throw WrongArgument("check: give --plugin or --json, not both");
  if (quiet && json) throw WrongArgument("check: give --quiet or --json, not both");
  CheckReport report = CheckBoard(files);
  SeverityCounts counts(report);
  if (json) {
    o.Line(CheckJson(report, counts));
  } else if (plugin) {
    int code = counts.PluginCode();
    std::string first;
    for (Severity wanted : {Severity::kCritical, Severity::kUnknown, Severity::kWarning}) {
      for (const CheckFinding& f : report.findings) {
        if (first.empty() && f.severity == wanted) first = Cp437ToUtf8(f.message);
      }
    }
    o.Line(std::string(kPluginService) + " " + PluginStatusWord(code) + " - " +
           (report.findings.empty() ? "all is well" : counts.Text() + ": " + first));
    PrintFindings(o, report);
    return code;
  } else if (quiet) {
    PrintFindings(o, report);
  } else {
    for (const std::string& note : report.notes) o.Line(Cp437ToUtf8(note));
    std::size_t n = report.findings.size();
    o.Line(n == 0 ? "check: all is well"
                  : "check: " + std::to_string(n) + (n == 1 ? " finding" : " findings") + " (" + counts.Text() + ")");
  }
  return report.findings.empty() ? 0 : kFoundExitCode;
}

// A check that could not look at all (a module directory that is not
// there or cannot be read) says so in the form asked for: the monitoring
// plugin's status line, UNKNOWN (3); or the JSON document, whose one
// finding is what could not be looked at, with the failure's own code as
// plain check gives it.
std::optional<int> CheckFailed(const std::vector<std::string>& args, const FileError& e, Output& o) {
  std::string why = FailureReport("", e).substr(2);
  for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
    if (args[i] == "--plugin") {
      o.out += std::string(kPluginService) + " UNKNOWN - " + Cp437ToUtf8(why) + "\n";
      return kPluginUnknown;
    }
    if (args[i] == "--json") {
      CheckReport report;
      report.findings.push_back({e.fileName, "not-looked-at", why, Severity::kUnknown});
      o.Line(CheckJson(report, SeverityCounts(report)));
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

// check only looks: it leaves a journal a crash left, and reports it.
const ScriptCommand kCheckCommand = {"check",          kCheckUsage, &kCheckOptions, RunCheck, "check changes nothing",
                                     Journals::kLeave, CheckFailed};

}  // namespace gym
