// TORVAL in a real terminal under a file-size limit (as `ulimit -f` sets
// it) below the size of LORD's module list: Install's append fails with
// error 101 instead of the kernel's SIGXFSZ killing the program, the
// terminal's settings come back exactly, the one-line report goes to
// standard error, and the list is whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>

#include "datafiles/config_file.h"
#include "records/records.h"
#include "terminal_scenario.h"

namespace gym {

namespace {

constexpr rlim_t kLimitBytes = 2048;

// A module directory naming ..\lord\, and a LORD directory whose module
// list is longer than the limit.
void LayOutBoard(const TempDir& root, std::string* list) {
  MakeDir(root / "gym");
  MakeDir(root / "lord");
  WriteDefaultConfig(root / "gym", "..\\lord\\");
  std::vector<uint8_t> members;
  for (int i = 0; i < 2; ++i) {
    GymMember m;
    m.lordAccount = static_cast<int16_t>(i);
    auto raw = m.Encode();
    members.insert(members.end(), raw.begin(), raw.end());
  }
  WriteBytes(root / "gym/PLAYER.GYM", members);
  LordPlayerRecord p;
  p.playerName.Assign("Alda");
  auto raw = p.Encode();
  WriteBytes(root / "lord/PLAYER.DAT", std::vector<uint8_t>(raw.begin(), raw.end()));
  for (int i = 0; i < 60; ++i) {
    std::string n = std::to_string(i);
    *list += "C:\\MOD" + n + "\\MOD.EXE * C:\\MOD" + n + "\\\r\nModule " + n + "\r\n";
  }
  WriteText(root / "lord/3RDPARTY.DAT", *list);
  WriteText(root / "lord/LOGNOW.TXT", "old news\r\n");
}

// Starts TORVAL with the limit and with SIGXFSZ at its default, as a
// shell's ulimit -f leaves them; this process gets its own back at once.
std::unique_ptr<PtySession> StartLimited(const std::string& gym) {
  rlimit saved;
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  limited.rlim_cur = kLimitBytes;
  struct sigaction dflt {
  }, old{};
  dflt.sa_handler = SIG_DFL;
  ::sigaction(SIGXFSZ, &dflt, &old);
  ::setrlimit(RLIMIT_FSIZE, &limited);
  std::unique_ptr<PtySession> s = StartProgram(TORVAL_PATH, gym, "xterm-256color");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &old, nullptr);
  return s;
}

TEST(FileSizeLimitTerminal, InstallOverTheLimitEnds101WithTheTerminalRestored) {
  if (!TerminfoKnows("xterm-256color")) GTEST_SKIP() << "no terminfo entry for xterm-256color";
  TempDir root;
  std::string list;
  LayOutBoard(root, &list);
  std::unique_ptr<PtySession> s = StartLimited(root / "gym");
  ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump() << s->ErrorOutput();
  s->Send("i");
  ASSERT_TRUE(TypeAt(*s, "Install Thrag's Gymnasium? [Y/n]", "y")) << s->Dump();
  ASSERT_TRUE(TypeAt(*s, "Is this correct? [Y/n]", "y")) << s->Dump();
  ASSERT_TRUE(TypeAt(*s, "Enter Gym system files directory name:", "C:\\GYM\r")) << s->Dump();
  EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 101) << s->Dump() << s->ErrorOutput();
  EXPECT_EQ(s->ErrorOutput().rfind("TORVAL: error 101 (disk write error) ", 0), 0u) << s->ErrorOutput();
  EXPECT_EQ(s->SttySettings(), s->SttySettingsBefore());
  EXPECT_EQ(FileText(root / "lord/3RDPARTY.DAT"), list);
  EXPECT_EQ(FileText(root / "lord/LOGNOW.TXT"), "old news\r\n");
  for (const std::string& name : FileNames(root / "lord")) {
    EXPECT_EQ(name.find(".TJ$"), std::string::npos) << name << " stayed";
  }
}

}  // namespace

}  // namespace gym
