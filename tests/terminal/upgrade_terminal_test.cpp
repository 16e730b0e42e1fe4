// upgrade through a real terminal, on the demo's 1.00 files: its one
// question on a cleared screen, keys other than N and Y ignored without an
// echo, and the question still in view after the program has ended (its
// final screen stays, as on the PC); N leaves both files as they were, Y
// converts both into the 1.10 layouts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/records.h"
#include "terminal_scenario.h"

namespace gym {

namespace {

class UpgradeTerminal : public DemoTerminal {};

const char kQuestion[] = "Upgrade Thrag's Gym from 1.00 to 1.10? (y/n)";

// The 1.10 configuration of a 1.00 one, byte by byte: the first 530 bytes
// keep their places (each string's bytes behind its length become 0),
// pointsPerCharm 20 goes in at 530, the last 28 bytes move back by two.
std::vector<uint8_t> ConvertedConfig(const std::vector<uint8_t>& old) {
  std::vector<uint8_t> out(GymConfig::kSize, 0);
  for (std::size_t string : {std::size_t{0}, std::size_t{264}}) {
    std::copy(old.begin() + static_cast<std::ptrdiff_t>(string),
              old.begin() + static_cast<std::ptrdiff_t>(string + 1 + old[string]),
              out.begin() + static_cast<std::ptrdiff_t>(string));
  }
  std::copy(old.begin() + 256, old.begin() + 264, out.begin() + 256);
  std::copy(old.begin() + 520, old.begin() + 530, out.begin() + 520);
  out[530] = 20;
  std::copy(old.begin() + 530, old.end(), out.begin() + 532);
  return out;
}

// Each 25-byte member with a 0 (not blessed) behind it.
std::vector<uint8_t> ConvertedMembers(const std::vector<uint8_t>& old) {
  std::vector<uint8_t> out;
  for (std::size_t at = 0; at + GymMember100::kSize <= old.size(); at += GymMember100::kSize) {
    out.insert(out.end(), old.begin() + static_cast<std::ptrdiff_t>(at),
               old.begin() + static_cast<std::ptrdiff_t>(at + GymMember100::kSize));
    out.push_back(0);
  }
  return out;
}

struct UpgradeCase {
  const char* name;
  const char* answer;  // the keys typed after the ignored ones
  bool converted;
};

TEST_P(UpgradeTerminal, QuestionAnsweredAndLeftInView) {
  const UpgradeCase cases[] = {
      {"N", "n", false},
      {"Y", "Y", true},
  };
  const std::vector<uint8_t> config = ReadBytes(demo_.gym100 + "/TORVAL.DAT");
  const std::vector<uint8_t> members = ReadBytes(demo_.gym100 + "/PLAYER.GYM");
  ASSERT_EQ(config.size(), GymConfig100::kSize);
  ASSERT_EQ(members.size(), 5 * GymMember100::kSize);
  const std::vector<std::string> names = FileNames(demo_.gym100);
  for (const UpgradeCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(demo_.gym100 + "/TORVAL.DAT", config);
    WriteBytes(demo_.gym100 + "/PLAYER.GYM", members);
    auto s = Start(UPGRADE_PATH, demo_.gym100);
    ASSERT_TRUE(WaitForLine(*s, kQuestion)) << s->Dump() << s->ErrorOutput();
    EXPECT_EQ(s->LineText(1), kQuestion);
    for (int line = 2; line <= kScenarioLines; ++line) EXPECT_EQ(s->LineText(line), "") << "line " << line;
    EXPECT_EQ(s->CursorLine(), 2);
    EXPECT_EQ(s->CursorColumn(), 1);

    // Enter, other letters and an arrow do nothing and show nothing.
    s->Send("\rx\x1b[B");
    ASSERT_TRUE(s->WaitForInputRead(kScenarioWaitMs));
    s->WaitUntil([] { return false; }, 100);
    EXPECT_EQ(s->LineText(2), "");
    EXPECT_EQ(s->CursorLine(), 2);
    EXPECT_EQ(ReadBytes(demo_.gym100 + "/TORVAL.DAT"), config);

    s->Send(c.answer);
    EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 0) << s->Dump() << s->ErrorOutput();
    EXPECT_EQ(s->LineText(1), kQuestion) << "the final screen stays\n" << s->Dump();
    EXPECT_EQ(s->LineText(2), "");
    EXPECT_EQ(s->CursorLine(), 2);
    EXPECT_EQ(s->CursorColumn(), 1);
    EXPECT_EQ(s->ErrorOutput(), "");
    EXPECT_EQ(s->SttySettings(), s->SttySettingsBefore());
    EXPECT_EQ(ReadBytes(demo_.gym100 + "/TORVAL.DAT"), c.converted ? ConvertedConfig(config) : config);
    EXPECT_EQ(ReadBytes(demo_.gym100 + "/PLAYER.GYM"), c.converted ? ConvertedMembers(members) : members);
    // The history of the change comes in beside the files (made before it).
    std::vector<std::string> left = FileNames(demo_.gym100);
    left.erase(std::remove(left.begin(), left.end(), "TORVAL.HIS"), left.end());
    EXPECT_EQ(left, names) << "no temporary file is left";
  }
}

// A break while upgrade waits for another program's lock on PLAYER.GYM ends
// the wait at once with 255, the code of a break, not after the wait with
// 33 (the file is busy); both files stay as they were.
TEST_P(UpgradeTerminal, BreakDuringTheLockWaitEnds255) {
  const struct {
    const char* name;
    std::function<void(PtySession&)> breakOff;
  } cases[] = {
      {"Ctrl-\\ at the terminal", [](PtySession& s) { s.Send("\x1c"); }},
      {"SIGINT", [](PtySession& s) { s.Signal(SIGINT); }},
  };
  const std::vector<uint8_t> config = ReadBytes(demo_.gym100 + "/TORVAL.DAT");
  const std::vector<uint8_t> members = ReadBytes(demo_.gym100 + "/PLAYER.GYM");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = ::open((demo_.gym100 + "/PLAYER.GYM").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    auto s = Start(UPGRADE_PATH, demo_.gym100);
    ASSERT_TRUE(WaitForLine(*s, kQuestion)) << s->Dump() << s->ErrorOutput();
    s->Send("Y");
    // Well into the wait, which would give up after 5 s.
    s->WaitUntil([] { return false; }, 700);
    c.breakOff(*s);
    auto start = std::chrono::steady_clock::now();
    std::optional<int> code = s->WaitForExit(kScenarioWaitMs);
    auto waitedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    EXPECT_EQ(code, 255) << s->Dump() << s->ErrorOutput();
    EXPECT_LT(waitedMs, 3000) << "the break did not end the wait";
    EXPECT_EQ(ReadBytes(demo_.gym100 + "/TORVAL.DAT"), config);
    EXPECT_EQ(ReadBytes(demo_.gym100 + "/PLAYER.GYM"), members);
  }
}

INSTANTIATE_TEST_SUITE_P(Terms, UpgradeTerminal, ::testing::ValuesIn(kTermTypes), TermParamName);

}  // namespace

}  // namespace gym
