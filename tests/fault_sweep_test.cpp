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

#include "config/command_line_tools.h"
#include "datafiles/config_file.h"
#include "fault_host.h"
#include "records/records.h"
#include "scripted_terminal.h"
#include "temp_dir.h"
#include "config/torval.h"
#include "upgrade/upgrade.h"

namespace {

const char* const kDataFiles[] = {"gym/TORVAL.DAT", "gym/PLAYER.GYM", "gym/CLEAN.SET", "lord/3RDPARTY.DAT",
                                  "lord/LOGNOW.TXT"};

using Snapshot = std::map<std::string, std::optional<std::vector<uint8_t>>>;

Snapshot Take(const TempDir& dir) {
  Snapshot s;
  for (const char* name : kDataFiles) {
    std::string path = dir / name;
    s[name] = PathExists(path) ? std::optional<std::vector<uint8_t>>(ReadBytes(path)) : std::nullopt;
  }
  return s;
}

template <typename Record>
void AppendRecord(std::vector<uint8_t>& bytes, const Record& r) {
  auto b = r.Encode();
  bytes.insert(bytes.end(), b.begin(), b.end());
}

// A module directory with a configuration naming the LORD directory, four
// member records, and a LORD directory with players, a module list that
// already holds this module's entry, and news.
void LayOutBoard(const TempDir& dir) {
  MakeDir(dir / "gym");
  MakeDir(dir / "lord");
  GymConfig config;
  SetDefaultConfig(config);
  config.lordDir.Assign("..\\lord\\");  // the same bytes in every directory
  config.dailyUses = 3;
  std::vector<uint8_t> c;
  AppendRecord(c, config);
  WriteBytes(dir / "gym/TORVAL.DAT", c);
  std::vector<uint8_t> members;
  for (int i = 0; i < 4; ++i) {
    GymMember m;
    m.lordAccount = static_cast<int16_t>(i);
    m.trainingPoints = 100 + i;
    AppendRecord(members, m);
  }
  WriteBytes(dir / "gym/PLAYER.GYM", members);
  std::vector<uint8_t> players;
  for (const char* name : {"Alda", "Bram", "Cedric", "Dunya"}) {
    LordPlayerRecord p;
    p.playerName.Assign(name);
    AppendRecord(players, p);
  }
  WriteBytes(dir / "lord/PLAYER.DAT", players);
  WriteText(dir / "lord/3RDPARTY.DAT",
            "C:\\OTHER\\OTHER.EXE * C:\\OTHER\\\r\nOther Quest\r\n"
            "C:\\GYM\\GYM.EXE * C:\\GYM\\\r\n`1T`9h`%r`9a`1g`2's Gymnasium\r\n");
  WriteText(dir / "lord/LOGNOW.TXT", "old news\r\n");
}

void LayOutOldBoard(const TempDir& dir) {
  LayOutBoard(dir);
  GymConfig100 config;
  config.lordDir.Assign("C:\\DOORS\\LORD\\");
  config.champStrength = 1234;
  std::vector<uint8_t> c;
  AppendRecord(c, config);
  WriteBytes(dir / "gym/TORVAL.DAT", c);
  std::vector<uint8_t> members;
  for (int i = 0; i < 3; ++i) {
    GymMember100 m;
    m.trainingPoints = i + 1;
    AppendRecord(members, m);
  }
  WriteBytes(dir / "gym/PLAYER.GYM", members);
}

struct Scenario {
  const char* name;
  std::function<void(const TempDir&)> layOut;
  std::string keys;
  bool upgrade;
  std::vector<std::string> commandLine = {};  // a command for scripts instead of keys
};

struct Outcome {
  int code;
  std::string report;
};

Outcome RunScenario(const Scenario& s, const TempDir& dir, FaultInjector* faults) {
  ScriptedTerminal term(s.keys);
  term.throwWhenExhausted = false;  // a run that takes another road is broken off
  FileServices files(dir / "gym", faults);
  Outcome out;
  if (!s.commandLine.empty()) {
    std::string printed;
    out.code = RunToolCommand(s.commandLine, files, printed, out.report);
    if (!out.report.empty() && out.report.back() == '\n') out.report.pop_back();
    return out;
  }
  out.code = s.upgrade ? RunUpgrade(term, files, &out.report) : RunTorval(term, files, &out.report);
  return out;
}

const Scenario kScenarios[] = {
    {"ConfigEditorSave", LayOutBoard, "CC42\rQQ", false},
    {"CleanModeSwitch", LayOutBoard, "C*QQ", false},
    {"PlayerEditorPageStep", LayOutBoard, "E1555\r]QQ", false},
    {"PlayerEditorDelete", LayOutBoard, "EDQQ", false},
    {"Install", LayOutBoard, "IYYC:\\GYM\rYQ", false},
    {"Uninstall", LayOutBoard, "UY QQ", false},
    {"Upgrade", LayOutOldBoard, "Y", true},
    {"ScriptedConfig", LayOutBoard, "", false, {"config", "champName=Thrag", "drugCost2=0", "cleanMode=true"}},
    {"ScriptedInstall", LayOutBoard, "", false, {"install", "--again", "--gym-dir", "C:\\GYM", "--lord-dir", "..\\lord"}},
    {"ScriptedUninstall", LayOutBoard, "", false, {"uninstall"}},
};

class FaultSweep : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultSweep, EveryOperationLeavesEveryFileOldOrNew) {
  const Scenario& s = GetParam();
  long swept = 0;
  {
    Snapshot before, after;
    long operations = 0;
    {
      TempDir dir;
      s.layOut(dir);
      before = Take(dir);
      CountingFaults counter;
      Outcome clean = RunScenario(s, dir, &counter);
      ASSERT_EQ(clean.code, 0) << s.name << ": " << clean.report;
      after = Take(dir);
      ASSERT_TRUE(before != after) << s.name << ": the command changed no file";
      operations = counter.count;
    }
    for (bool onward : {false, true}) {
      for (long k = 1; k <= operations; ++k) {
        TempDir dir;
        s.layOut(dir);
        CountingFaults faults;
        faults.failAt = k;
        faults.failOnward = onward;
        Outcome out = RunScenario(s, dir, &faults);
        std::string where = std::string(s.name) + ", operation " + std::to_string(k) + (onward ? " onward" : "");
        if (out.code != 0 && out.code != 255) {
          std::string prefix = std::string(s.upgrade ? "upgrade" : "TORVAL") + ": error " + std::to_string(out.code) + " (";
          EXPECT_EQ(out.report.rfind(prefix, 0), 0u) << where << ": " << out.report;
        }
        // Once a program starts again, what the failing run could not undo
        // itself is rolled back.
        FileServices next(dir / "gym");
        next.Recover(kConfigFileName);
        next.Recover("..\\lord\\3RDPARTY.DAT");
        Snapshot now = Take(dir);
        for (const char* journal : {"gym/PLAYER.TJ$", "gym/TORVAL.TJ$", "lord/3RDPARTY.TJ$", "lord/LOGNOW.TJ$"}) {
          EXPECT_FALSE(PathExists(dir / journal)) << where << ": " << journal << " is left";
        }
        for (const char* name : kDataFiles) {
          EXPECT_TRUE(now[name] == before[name] || now[name] == after[name]) << where << ": " << name << " is neither old nor new";
        }
        ++swept;
      }
    }
  }
  std::cout << "fault sweep of " << s.name << ": " << swept << " runs\n";
}

INSTANTIATE_TEST_SUITE_P(Commands, FaultSweep, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

}  // namespace
