// Ctrl-Break in a real terminal, wherever TORVAL waits: at the main menu, on
// the configuration editor's screen, on the player editor's screen and in
// the middle of a number being typed. SIGINT, SIGTERM and SIGHUP each end
// the program with 255 and "^C" at the cursor, and give the terminal's
// settings back exactly; a terminal that goes away (its window closed) ends
// it with 255 without a hang. No data file is ever left half-written: the
// demo's files are as they were, and no temporary file stays behind; a break
// that comes together with the key that saves leaves the old file or the
// new one, whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <algorithm>

#include <string>
#include <tuple>
#include <vector>

#include "records/records.h"
#include "terminal_scenario.h"

namespace gym {

namespace {

// A place where the program waits, how to get there, and what the line of
// the cursor shows once "^C" is written there.
struct Place {
  const char* name;
  const char* caretLine;  // the text of that line afterwards
  int line;               // where the cursor stood; it goes to the next line
};

const Place kPlaces[] = {
    {"MainMenu", "    \xe2\x88\x9a^CE)dit Players", 7},
    {"ConfigEditor", "^C", 22},
    {"PlayerEditor", "  Your selection [Q] ^C", 19},
    {"TypingNumber", "C New Value: 12^C", 22},
};

void PrintTo(const Place& p, std::ostream* os) { *os << p.name; }

// The keys that take the program from its main menu to the place; returns
// whether the place's screen came.
bool GoTo(PtySession& s, const Place& place) {
  std::string name = place.name;
  if (name == "MainMenu") return true;
  if (name == "PlayerEditor") {
    s.Send("e");
    return WaitForLine(s, "  Your selection [Q]");
  }
  s.Send("c");
  if (!WaitForLine(s, "Q Quit to Main")) return false;
  if (name == "ConfigEditor") return true;
  s.Send("c");
  if (!WaitForLine(s, "C New Value:")) return false;
  s.Send("12");
  return WaitForLine(s, "C New Value: 12");
}

// How the program is told to stop.
struct Ending {
  const char* name;
  int signalNumber;  // 0: the terminal is closed instead
};

const Ending kEndings[] = {
    {"SIGINT", SIGINT},
    {"SIGTERM", SIGTERM},
    {"SIGHUP", SIGHUP},
    {"terminal closed", 0},
};

class SignalsTerminal : public ::testing::TestWithParam<std::tuple<TermType, Place>> {
 protected:
  void SetUp() override {
    if (!TerminfoKnows(Term().name)) GTEST_SKIP() << "no terminfo entry for " << Term().name;
  }
  const TermType& Term() const { return std::get<0>(GetParam()); }
  const Place& Where() const { return std::get<1>(GetParam()); }
};

TEST_P(SignalsTerminal, BreakEnds255AndLeavesTheDataWhole) {
  for (const Ending& ending : kEndings) {
    SCOPED_TRACE(ending.name);
    DemoData demo;
    const std::vector<uint8_t> config = ReadBytes(demo.gym + "/TORVAL.DAT");
    const std::vector<uint8_t> members = ReadBytes(demo.gym + "/PLAYER.GYM");
    const std::vector<std::string> gymNames = FileNames(demo.gym);
    const std::vector<std::string> lordNames = FileNames(demo.lord);

    auto s = StartProgram(TORVAL_PATH, demo.gym, Term().name);
    ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump() << s->ErrorOutput();
    ASSERT_TRUE(GoTo(*s, Where())) << s->Dump();
    if (ending.signalNumber != 0) {
      s->Signal(ending.signalNumber);
      EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 255) << s->Dump();
      EXPECT_EQ(s->LineText(Where().line), Where().caretLine) << s->Dump();
      EXPECT_EQ(s->CursorLine(), Where().line + 1);
      EXPECT_EQ(s->CursorColumn(), 1);
      EXPECT_EQ(s->SttySettings(), s->SttySettingsBefore());
    } else {
      s->Hangup();
      EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 255) << "it ends, and does not hang";
    }
    EXPECT_EQ(s->ErrorOutput(), "");

    std::vector<uint8_t> configAfter = ReadBytes(demo.gym + "/TORVAL.DAT");
    EXPECT_EQ(configAfter.size(), GymConfig::kSize);
    EXPECT_EQ(configAfter, config);
    std::vector<uint8_t> membersAfter = ReadBytes(demo.gym + "/PLAYER.GYM");
    EXPECT_EQ(membersAfter.size() % GymMember::kSize, 0u);
    EXPECT_EQ(membersAfter, members);
    // The history of the change comes in beside the files (made before it).
    std::vector<std::string> left = FileNames(demo.gym);
    left.erase(std::remove(left.begin(), left.end(), "TORVAL.HIS"), left.end());
    EXPECT_EQ(left, gymNames) << "no temporary file is left";
    EXPECT_EQ(FileNames(demo.lord), lordNames);
  }
}

INSTANTIATE_TEST_SUITE_P(TermsAndPlaces, SignalsTerminal,
                         ::testing::Combine(::testing::ValuesIn(kTermTypes), ::testing::ValuesIn(kPlaces)),
                         [](const ::testing::TestParamInfo<std::tuple<TermType, Place>>& info) {
                           return TermTestName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// The same endings at the moment an editor saves: the key that saves and
// the signal (or the closed terminal) come together, so the break may be
// seen before the save or after it. Either way the file holds its whole
// old or its whole new content, and the program ends with 255.
class SavingTerminal : public ::testing::TestWithParam<TermType> {
 protected:
  void SetUp() override {
    if (!TerminfoKnows(GetParam().name)) GTEST_SKIP() << "no terminfo entry for " << GetParam().name;
  }
};

struct SaveCase {
  const char* name;
  const char* file;
  std::size_t offset;  // of the changed 32-bit value
  int32_t value;
  const char* key;      // at the main menu
  const char* editor;   // the editor's last line, once it stands
  const char* field;    // the field's key in the editor
  const char* prompt;   // what the field's key shows
  const char* changed;  // the line that shows the new value
  const char* saveKey;
};

const SaveCase kSaveCases[] = {
    {"configuration editor, Q", "TORVAL.DAT", 260, 42, "c", "Q Quit to Main", "c",
     "C New Value:", "C Daily uses                  : 42", "q"},
    {"player editor, ]", "PLAYER.GYM", GymMember::kSize + 2, 4321, "e", "  Your selection [Q]", "1",
     "Enter New Value:", "  (1) Total Training Points   : 4321", "]"},
};

TEST_P(SavingTerminal, BreakWhileSavingLeavesOldOrNew) {
  for (const SaveCase& c : kSaveCases) {
    for (const Ending& ending : kEndings) {
      SCOPED_TRACE(std::string(c.name) + ", " + ending.name);
      DemoData demo;
      const std::string path = demo.gym + "/" + c.file;
      const std::vector<uint8_t> before = ReadBytes(path);
      std::vector<uint8_t> after = before;
      PutInt32(&after[c.offset], c.value);
      const std::vector<std::string> gymNames = FileNames(demo.gym);

      auto s = StartProgram(TORVAL_PATH, demo.gym, GetParam().name);
      ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump() << s->ErrorOutput();
      s->Send(c.key);
      ASSERT_TRUE(TypeAt(*s, c.editor, c.field)) << s->Dump();
      ASSERT_TRUE(TypeAt(*s, c.prompt, std::to_string(c.value) + "\r")) << s->Dump();
      ASSERT_TRUE(WaitForLine(*s, c.changed)) << s->Dump();
      s->Send(c.saveKey);
      if (ending.signalNumber != 0) {
        s->Signal(ending.signalNumber);
      } else {
        s->Hangup();
      }
      EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 255) << s->Dump();
      if (ending.signalNumber != 0) {
        EXPECT_NE(LineHolding(*s, "^C"), 0) << s->Dump();
        EXPECT_EQ(s->SttySettings(), s->SttySettingsBefore());
      }
      std::vector<uint8_t> now = ReadBytes(path);
      EXPECT_TRUE(now == before || now == after) << now.size() << " bytes, neither the old nor the new file";
      EXPECT_EQ(ReadBytes(demo.gym + "/TORVAL.DAT").size(), GymConfig::kSize);
      // The history of the change comes in beside the files (made before it).
      std::vector<std::string> left = FileNames(demo.gym);
      left.erase(std::remove(left.begin(), left.end(), "TORVAL.HIS"), left.end());
      EXPECT_EQ(left, gymNames) << "no temporary file is left";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Terms, SavingTerminal, ::testing::ValuesIn(kTermTypes), TermParamName);

}  // namespace

}  // namespace gym
