// The history of the sysop's changes and `torval undo`: the file's layout
// and its damage detection, every kind of change undone (also where the game
// wrote since), repeated undo, redo by an undo's id, and recovery of a delete
// torn between its move and its cut.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "board.h"
#include "datafiles/config_file.h"
#include "datafiles/history.h"
#include "datafiles/member_file.h"
#include "fault_host.h"
#include "files/journal.h"
#include "program_run.h"
#include "records/records.h"
#include "temp_dir.h"
#include "torval/command_line_tools.h"

namespace gym {

namespace {

GymMember Member(int16_t account, int32_t strength) {
  GymMember m;
  m.lordAccount = account;
  m.strengthPoints = strength;
  m.trainingPoints = 7;
  return m;
}

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GymConfig config;
    SetDefaultConfig(config);
    WriteBytes(dir / "TORVAL.DAT", RecordBytes(config));
    WriteBytes(dir / "PLAYER.GYM",
               RecordsBytes<GymMember>({Member(0, 0), Member(10, 11), Member(20, 21), Member(30, 31), Member(40, 41)}));
  }
  std::vector<uint8_t> Members() { return ReadBytes(dir / "PLAYER.GYM"); }
  ToolRun Tool(std::vector<std::string> args) { return RunTool(dir.path(), args); }
  TempDir dir;
};

// Writes one field of member n as a lockless game does.
void GameWrites(const std::string& path, int n, std::size_t fieldOffset, int32_t value) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  PutInt32(bytes.data() + n * GymMember::kSize + fieldOffset, value);
  WriteBytes(path, bytes);
}

constexpr std::size_t kStrengthOffset = 10;

TEST(HistoryFormat, RoundTripsAndDetectsDamage) {
  History h;
  HistoryEntry e = NewHistoryEntry(ChangeKind::kMember);
  e.steps.push_back({HistoryStep::Kind::kBytes, "PLAYER.GYM", 4, "strengthPoints", 114, {1, 0, 0, 0}, {9, 0, 0, 0}});
  std::vector<uint8_t> bytes = HistoryWith({}, e);
  HistoryEntry second = NewHistoryEntry(ChangeKind::kDelete);
  bytes = HistoryWith(bytes, second);
  History read = DecodeHistory(bytes);
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_FALSE(read.damagedAt);
  EXPECT_EQ(read.entries[0], e);
  EXPECT_EQ(read.entries[1].id, 2u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 10), "TGHISTORY\x1A");

  struct Case {
    const char* name;
    std::size_t cutTo;    // the bytes kept (0: all)
    std::size_t flipAt;   // a byte changed (SIZE_MAX: none)
    std::size_t entries;  // entries still trusted
    bool damaged;
  } cases[] = {
      {"whole", 0, SIZE_MAX, 2, false},
      {"torn in the last entry", bytes.size() - 3, SIZE_MAX, 1, true},
      {"a byte of the first entry changed", 0, kHistoryHeaderSize + 8, 0, true},
      {"a byte of the header changed", 0, 12, 0, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = bytes;
    if (c.cutTo) b.resize(c.cutTo);
    if (c.flipAt != SIZE_MAX) b[c.flipAt] ^= 0x40;
    History d = DecodeHistory(b);
    EXPECT_EQ(d.entries.size(), c.entries) << c.name;
    EXPECT_EQ(d.damagedAt.has_value(), c.damaged) << c.name;
  }
}

TEST(HistoryFormat, OldestGoFirstPastTheBound) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 400; ++i) {
    HistoryEntry e = NewHistoryEntry(ChangeKind::kDelete);
    e.steps.push_back({HistoryStep::Kind::kRemoveRecord, "PLAYER.GYM", 1, "", 26, std::vector<uint8_t>(1000, 1), {}});
    bytes = HistoryWith(bytes, e);
  }
  EXPECT_LE(bytes.size(), kHistoryMaxBytes);
  History h = DecodeHistory(bytes);
  EXPECT_FALSE(h.damagedAt);
  EXPECT_EQ(h.entries.back().id, 400u);
  EXPECT_GT(h.entries.front().id, 1u);
}

TEST(HistoryNames, AreTheRecordsFieldsInOrder) {
  EXPECT_EQ(std::string(kMemberFieldNames[3]), "strengthPoints");
  EXPECT_EQ(GymMember::kFields[3].offset, kStrengthOffset);
  EXPECT_EQ(std::string(kConfigFieldNames[8]), "pointsPerCharm");
  EXPECT_EQ(GymConfig::kFields[8].offset, 530u);
}

// Every kind of change, undone: the files hold their old bytes again, and
// the undo is an entry of its own.
TEST_F(HistoryTest, UndoGivesBackEveryKindOfChange) {
  struct Case {
    const char* name;
    std::function<void(FileServices&)> change;
    const char* kind;
  } cases[] = {
      {"member field",
       [](FileServices& f) {
         GymMember now = Member(30, 99);
         ReplaceMember(f, 3, Member(30, 31), now);
       },
       "member"},
      {"delete", [](FileServices& f) { DeleteMember(f, 2, Member(20, 21)); }, "delete"},
      {"delete of the last", [](FileServices& f) { DeleteMember(f, 4, Member(40, 41)); }, "delete"},
      {"config",
       [](FileServices& f) {
         GymConfig loaded, config;
         LoadConfig(f, loaded);
         config = loaded;
         config.monthlyCost = 5;
         config.champName.Assign("Someone");
         SaveConfig(f, loaded, config);
       },
       "config"},
  };
  for (const Case& c : cases) {
    SetUp();
    std::remove((dir / "TORVAL.HIS").c_str());
    std::vector<uint8_t> members = Members(), config = ReadBytes(dir / "TORVAL.DAT");
    FileServices files(dir.path());
    c.change(files);
    ASSERT_TRUE(Members() != members || ReadBytes(dir / "TORVAL.DAT") != config) << c.name;
    ToolRun listed = Tool({"history", "--json"});
    EXPECT_NE(listed.out.find(std::string("\"kind\": \"") + c.kind + "\""), std::string::npos) << c.name << listed.out;
    ToolRun undo = Tool({"undo"});
    EXPECT_EQ(undo.code, 0) << c.name << ": " << undo.out << undo.err;
    EXPECT_EQ(Members(), members) << c.name;
    EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), config) << c.name;
    History h = DecodeHistory(ReadBytes(dir / "TORVAL.HIS"));
    ASSERT_EQ(h.entries.size(), 2u) << c.name;
    EXPECT_EQ(h.entries[1].kind, ChangeKind::kUndo) << c.name;
    EXPECT_TRUE(IsUndone(h, 1)) << c.name;
    EXPECT_EQ(Tool({"undo"}).out, "undo: nothing to undo\n") << c.name;
  }
}

TEST_F(HistoryTest, CleanModeAndTheListAreUndone) {
  FileServices files(dir.path());
  EXPECT_EQ(Tool({"config", "cleanMode=true"}).code, 0);
  EXPECT_TRUE(PathExists(dir / "CLEAN.SET"));
  ToolRun undo = Tool({"undo"});
  EXPECT_EQ(undo.code, 0) << undo.out << undo.err;
  EXPECT_FALSE(PathExists(dir / "CLEAN.SET"));
  // Redo by the undo's id.
  EXPECT_EQ(Tool({"undo", "2"}).code, 0);
  EXPECT_TRUE(PathExists(dir / "CLEAN.SET"));

  std::filesystem::create_directories(dir / "LORD");
  WriteBytes(dir / "LORD/3RDPARTY.DAT", std::vector<uint8_t>{'A', '\r', '\n'});
  ToolRun installed = Tool({"install", "--gym-dir", "C:\\GYM\\", "--lord-dir", "LORD"});
  ASSERT_EQ(installed.code, 0) << installed.err;
  std::vector<uint8_t> listed = ReadBytes(dir / "LORD/3RDPARTY.DAT");
  ASSERT_NE(listed, (std::vector<uint8_t>{'A', '\r', '\n'}));
  undo = Tool({"undo"});
  EXPECT_EQ(undo.code, 0) << undo.out << undo.err;
  EXPECT_EQ(ReadBytes(dir / "LORD/3RDPARTY.DAT"), (std::vector<uint8_t>{'A', '\r', '\n'})) << undo.out;
}

// A field the game changed since stays, and is named; the exit code says
// that part was left.
TEST_F(HistoryTest, AFieldTheGameChangedSinceIsLeftAndNamed) {
  FileServices files(dir.path());
  GymMember edited = Member(30, 99);
  edited.trainingPoints = 8;
  ASSERT_EQ(ReplaceMember(files, 3, Member(30, 31), edited), MemberSave::kWritten);
  GameWrites(dir / "PLAYER.GYM", 3, kStrengthOffset, 1234);
  ToolRun undo = Tool({"undo", "--dry-run"});
  EXPECT_EQ(undo.code, 1);
  undo = Tool({"undo"});
  EXPECT_EQ(undo.code, 1) << undo.out;
  EXPECT_NE(undo.out.find("member 3, strengthPoints: changed since by another program; left as it is"),
            std::string::npos)
      << undo.out;
  RecordFile<GymMember> now(Members());
  EXPECT_EQ(now.At(3).strengthPoints, 1234);
  EXPECT_EQ(now.At(3).trainingPoints, 7) << "the field the game left alone is reverted";
}

// Repeated undo steps further back; an undo's id redoes the change; an
// unknown id is 64.
TEST_F(HistoryTest, RepeatedUndoStepsBackAndAnUndosIdRedoes) {
  FileServices files(dir.path());
  std::vector<uint8_t> start = Members();
  ReplaceMember(files, 1, Member(10, 11), Member(10, 50));
  std::vector<uint8_t> afterFirst = Members();
  DeleteMember(files, 2, Member(20, 21));
  std::vector<uint8_t> afterSecond = Members();
  EXPECT_EQ(Tool({"undo"}).code, 0);
  EXPECT_EQ(Members(), afterFirst);
  EXPECT_EQ(Tool({"undo"}).code, 0);
  EXPECT_EQ(Members(), start);
  // Change 3 undid the delete (2): undoing 3 deletes again.
  ToolRun redo = Tool({"undo", "3"});
  EXPECT_EQ(redo.code, 0) << redo.out << redo.err;
  RecordFile<GymMember> now(Members());
  EXPECT_EQ(now.Records(), 4u);
  EXPECT_EQ(now.At(1).strengthPoints, 11);
  EXPECT_EQ(now.At(2).lordAccount, 30);
  EXPECT_EQ(Tool({"undo", "77"}).code, kArgumentExitCode);
  EXPECT_EQ(Tool({"undo", "x"}).code, kArgumentExitCode);
  ToolRun listed = Tool({"history", "2"});
  EXPECT_EQ(listed.out.rfind("5  ", 0), 0u) << listed.out;
}

// A deleted member comes back last, named, when the file is now shorter
// than its old number.
TEST_F(HistoryTest, ADeletedMemberComesBackLastInAShorterFile) {
  FileServices files(dir.path());
  DeleteMember(files, 4, Member(40, 41));
  std::vector<uint8_t> bytes = Members();
  bytes.resize(2 * GymMember::kSize);  // the game dropped members 2 and 3
  WriteBytes(dir / "PLAYER.GYM", bytes);
  ToolRun undo = Tool({"undo"});
  EXPECT_EQ(undo.code, 0);
  EXPECT_NE(undo.out.find("shorter now, so it is last, as member 2"), std::string::npos) << undo.out;
  RecordFile<GymMember> now(Members());
  ASSERT_EQ(now.Records(), 3u);
  EXPECT_EQ(now.At(2).lordAccount, 40);
}

// A delete torn between its move and its cut, after which the game wrote
// a field of the member behind: the next start completes the cut, so no
// member is listed twice, and the game's write stays.
TEST_F(HistoryTest, ATornDeleteIsCutAtTheNextStart) {
  std::vector<uint8_t> before = Members();
  uint64_t at = 2 * GymMember::kSize;
  JournalEntry e;
  e.name = "PLAYER.GYM";
  e.oldLength = before.size();
  e.newLength = before.size() - GymMember::kSize;
  e.offset = at;
  e.bytes.assign(before.begin() + static_cast<std::ptrdiff_t>(at), before.end());
  e.newBytes.assign(before.begin() + static_cast<std::ptrdiff_t>(at + GymMember::kSize), before.end());
  WriteBytes(dir / "PLAYER.TJ$", EncodeJournal({e}));
  // The move reached the file, the cut did not; then the game wrote.
  std::vector<uint8_t> torn = before;
  std::copy(e.newBytes.begin(), e.newBytes.end(), torn.begin() + static_cast<std::ptrdiff_t>(at));
  WriteBytes(dir / "PLAYER.GYM", torn);
  GameWrites(dir / "PLAYER.GYM", 2, kStrengthOffset, 4242);
  ToolRun listed = Tool({"members", "--csv"});
  EXPECT_EQ(listed.code, 0) << listed.err;
  RecordFile<GymMember> now(Members());
  ASSERT_EQ(now.Records(), 4u) << listed.err;
  EXPECT_EQ(now.At(2).lordAccount, 30);
  EXPECT_EQ(now.At(2).strengthPoints, 4242);
  EXPECT_EQ(now.At(3).lordAccount, 40);
  EXPECT_FALSE(PathExists(dir / "PLAYER.TJ$"));
}

// A game that writes member 2 at its old place just after the move (as it
// had read the file before the delete) writes into the record that the move
// put there: the delete names that member.
struct GameWritesAfterTheMove : FaultInjector {
  std::string members;
  int BeforeOperation(FileOp op, const std::string& path) override {
    // The host's separator may differ from the test's: the file's name counts.
    if (op == FileOp::kTruncate && BaseName(path) == BaseName(members) && !done) {
      done = true;
      GameWrites(members, 2, kStrengthOffset, 777);
    }
    return 0;
  }
  bool done = false;
};

TEST_F(HistoryTest, AGameWriteDuringTheMoveIsReported) {
  {
    FileServices files(dir.path());
    int16_t disturbed = 5;
    ASSERT_EQ(DeleteMember(files, 1, Member(10, 11), &disturbed), MemberSave::kWritten);
    EXPECT_EQ(disturbed, -1) << "a quiet delete names nobody";
  }
  GameWritesAfterTheMove game;
  game.members = dir / "PLAYER.GYM";
  FileServices files(dir.path(), &game);
  int16_t disturbed = -1;
  ASSERT_EQ(DeleteMember(files, 1, Member(20, 21), &disturbed), MemberSave::kWritten);
  ASSERT_TRUE(game.done);
  EXPECT_EQ(disturbed, 2);
  EXPECT_EQ(DeleteDisturbedText(3), "another program wrote to PLAYER.GYM during the delete: look at member 3");
}

}  // namespace

}  // namespace gym
