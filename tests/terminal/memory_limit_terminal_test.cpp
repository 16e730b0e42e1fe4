// TORVAL in a real terminal when the memory runs out: a module list larger
// than the program may allocate makes Install end with error 8
// ("insufficient memory") and its one-line report, the terminal's settings
// come back exactly, and no file changes. The limit is put on the running
// program alone (prlimit), so this test process keeps its own.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "datafiles/config_file.h"
#include "records/records.h"
#include "terminal_scenario.h"

namespace gym {

namespace {

// AddressSanitizer's allocator ends a program itself when the address
// space runs out, before any exception could be thrown: what is tested
// here exists only without it.
#if !defined(__SANITIZE_ADDRESS__)

constexpr rlim_t kAddressSpaceBytes = rlim_t{128} << 20;

TEST(MemoryLimitTerminal, OutOfMemoryEnds8WithTheTerminalRestored) {
#if defined(GYM_UNDER_EMULATOR)
  GTEST_SKIP() << "under qemu-user the process is the emulator, whose own address space the limit would hold";
#endif
  TempDir root;
  MakeDir(root / "gym");
  MakeDir(root / "lord");
  WriteDefaultConfig(root / "gym", "..\\lord\\");
  WriteText(root / "lord/LOGNOW.TXT", "old news\r\n");
  // A sparse module list of more bytes than the program may allocate, but
  // no more than the file services read at most.
  const std::string list = root / "lord/3RDPARTY.DAT";
  WriteText(list, "");
  ASSERT_EQ(::truncate(list.c_str(), static_cast<off_t>(kMaxReadBytes)), 0);

  std::unique_ptr<PtySession> s = StartProgram(TORVAL_PATH, root / "gym", "xterm-256color");
  ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump() << s->ErrorOutput();
  rlimit limit{kAddressSpaceBytes, kAddressSpaceBytes};
  ASSERT_EQ(::prlimit(s->Pid(), RLIMIT_AS, &limit, nullptr), 0);
  s->Send("i");
  ASSERT_TRUE(TypeAt(*s, "Install Thrag's Gymnasium? [Y/n]", "y")) << s->Dump();
  ASSERT_TRUE(TypeAt(*s, "Is this correct? [Y/n]", "y")) << s->Dump();
  ASSERT_TRUE(TypeAt(*s, "Enter Gym system files directory name:", "C:\\GYM\r")) << s->Dump();
  EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 8) << s->Dump() << s->ErrorOutput();
  EXPECT_EQ(s->ErrorOutput(), "TORVAL: error 8 (insufficient memory)\n");
  EXPECT_EQ(s->SttySettings(), s->SttySettingsBefore());
  EXPECT_EQ(FileText(root / "lord/LOGNOW.TXT"), "old news\r\n");
  for (const std::string& name : FileNames(root / "lord")) {
    EXPECT_EQ(name.find(".TJ$"), std::string::npos) << name << " stayed";
  }
}

#endif

}  // namespace

}  // namespace gym
