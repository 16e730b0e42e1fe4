// The fault sweep: every command that writes a data file is run once to
// count its file operations, then once for every operation with that one
// failing, and once with every operation failing from that one on (a full
// disk on writes, an I/O error elsewhere). Each run must end with a DOS-style
// number as exit code and its one-line report, and once a program has
// started again every data file holds either its whole old or its whole new
// content, with no journal left.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <optional>

#include "board.h"
#include "datafiles/config_file.h"
#include "fault_host.h"
#include "program_run.h"
#include "records/records.h"
#include "scripted_terminal.h"
#include "temp_dir.h"
#include "torval/command_line_tools.h"
#include "torval/torval.h"
#include "upgrade/upgrade.h"

namespace gym {

namespace {

struct Scenario {
  const char* name;
  BoardLayout layout;
  std::string keys;
  bool upgrade;
  std::vector<std::string> commandLine = {};  // a command for scripts instead of keys
  // Files that the command changes together: all old or all new, never one
  // of each.
  std::vector<const char*> together = {};
};

ProgramRun RunScenario(const Scenario& s, const TempDir& dir, FaultInjector* faults) {
  if (!s.commandLine.empty()) {
    ToolRun tool = RunTool(dir / "gym", s.commandLine, faults);
    ProgramRun out;
    out.code = tool.code;
    out.report = tool.err;
    if (!out.report.empty() && out.report.back() == '\n') out.report.pop_back();
    out.files = TakeBoardFiles(dir.path());
    return out;
  }
  // A run that takes another road is broken off.
  return RunOnBoard(s.upgrade ? Program::kUpgrade : Program::kTorval, dir.path(), s.keys,
                    {faults, kDefaultLockWaitMs, true});
}

// Every writing command through the screens, then the commands for
// scripts.
std::vector<Scenario> Scenarios() {
  std::vector<Scenario> scenarios;
  for (const WritingCommand& c : WritingCommands()) {
    Scenario s{c.name, c.layout, c.keys, c.upgrade};
    if (c.together) {
      for (const std::string& name : c.changes) s.together.push_back(name.c_str());
    }
    scenarios.push_back(s);
  }
  scenarios.push_back({"ScriptedConfig",
                       BoardLayout::kBoard,
                       "",
                       false,
                       {"config", "champName=Thrag", "drugCost2=0", "cleanMode=true"}});
  scenarios.push_back({"ScriptedInstall",
                       BoardLayout::kBoard,
                       "",
                       false,
                       {"install", "--again", "--gym-dir", "C:\\GYM", "--lord-dir", "..\\lord"}});
  scenarios.push_back({"ScriptedUninstall", BoardLayout::kBoard, "", false, {"uninstall"}});
  return scenarios;
}

class FaultSweep : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultSweep, EveryOperationLeavesEveryFileOldOrNew) {
  const Scenario& s = GetParam();
  long swept = 0;
  {
    BoardSnapshot before, after;
    long operations = 0;
    {
      TempDir dir;
      LayOutBoard(dir.path(), s.layout);
      before = TakeBoardFiles(dir.path());
      CountingFaults counter;
      ProgramRun clean = RunScenario(s, dir, &counter);
      ASSERT_EQ(clean.code, 0) << s.name << ": " << clean.report;
      after = clean.files;
      ASSERT_TRUE(before != after) << s.name << ": the command changed no file";
      operations = counter.count;
    }
    for (bool onward : {false, true}) {
      for (long k = 1; k <= operations; ++k) {
        TempDir dir;
        LayOutBoard(dir.path(), s.layout);
        CountingFaults faults;
        faults.failAt = k;
        faults.failOnward = onward;
        ProgramRun out = RunScenario(s, dir, &faults);
        std::string where = std::string(s.name) + ", operation " + std::to_string(k) + (onward ? " onward" : "");
        if (out.code != 0 && out.code != 255) {
          std::string prefix =
              std::string(s.upgrade ? "upgrade" : "TORVAL") + ": error " + std::to_string(out.code) + " (";
          EXPECT_EQ(out.report.rfind(prefix, 0), 0u) << where << ": " << out.report;
        }
        // Once a program starts again, what the failing run could not undo
        // itself is rolled back.
        FileServices next(dir / "gym");
        next.Recover(kConfigFileName);
        next.Recover("..\\lord\\3RDPARTY.DAT");
        BoardSnapshot now = TakeBoardFiles(dir.path());
        for (const char* journal : {"gym/PLAYER.TJ$", "gym/TORVAL.TJ$", "lord/3RDPARTY.TJ$", "lord/LOGNOW.TJ$"}) {
          EXPECT_FALSE(PathExists(dir / journal)) << where << ": " << journal << " is left";
        }
        for (const char* name : kBoardFiles) {
          EXPECT_TRUE(now[name] == before[name] || now[name] == after[name])
              << where << ": " << name << " is neither old nor new";
        }
        if (!s.together.empty()) {
          bool allOld = true, allNew = true;
          for (const char* name : s.together) {
            allOld = allOld && now[name] == before[name];
            allNew = allNew && now[name] == after[name];
          }
          EXPECT_TRUE(allOld || allNew) << where << ": the files changed together are not all old or all new";
        }
        ++swept;
      }
    }
  }
  std::cout << "fault sweep of " << s.name << ": " << swept << " runs\n";
}

INSTANTIATE_TEST_SUITE_P(Commands, FaultSweep, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

}  // namespace

}  // namespace gym
