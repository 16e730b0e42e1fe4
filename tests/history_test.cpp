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
  EXPECT_EQ(undo.out.substr(0, undo.out.find('\n')), "undo: change 1 (clean) undone, as change 2");
  EXPECT_FALSE(PathExists(dir / "CLEAN.SET"));
  // Redo by the undo's id.
  undo = Tool({"undo", "2"});
  EXPECT_EQ(undo.code, 0);
  EXPECT_EQ(undo.out.substr(0, undo.out.find('\n')), "undo: change 2 (undo of 1) redone, as change 3");
  EXPECT_TRUE(PathExists(dir / "CLEAN.SET"));

  std::filesystem::create_directories(dir / "LORD");
  WriteBytes(dir / "LORD/3RDPARTY.DAT", std::vector<uint8_t>{'A', '\r', '\n'});
  ToolRun installed = Tool({"install", "--gym-dir", "C:\\GYM\\", "--lord-dir", "LORD"});
  ASSERT_EQ(installed.code, 0) << installed.err;
  std::vector<uint8_t> listed = ReadBytes(dir / "LORD/3RDPARTY.DAT");
  ASSERT_NE(listed, (std::vector<uint8_t>{'A', '\r', '\n'}));
  undo = Tool({"undo"});
  EXPECT_EQ(undo.code, 0) << undo.out << undo.err;
  EXPECT_EQ(undo.out.substr(0, undo.out.find('\n')), "undo: change 5 (install) undone, as change 6");
  EXPECT_EQ(ReadBytes(dir / "LORD/3RDPARTY.DAT"), (std::vector<uint8_t>{'A', '\r', '\n'})) << undo.out;
  ASSERT_EQ(Tool({"install", "--gym-dir", "C:\\GYM\\"}).code, 0);
  ASSERT_EQ(Tool({"uninstall"}).code, 0);
  undo = Tool({"undo"});
  EXPECT_EQ(undo.out.substr(0, undo.out.find('\n')), "undo: change 8 (uninstall) undone, as change 9");
  std::vector<uint8_t> back = ReadBytes(dir / "LORD/3RDPARTY.DAT");
  EXPECT_EQ(std::string(back.begin(), back.end()), std::string(listed.begin(), listed.end()));
  History h = DecodeHistory(ReadBytes(dir / "TORVAL.HIS"));
  ASSERT_EQ(h.entries.size(), 9u);
  for (const HistoryEntry& e : h.entries) EXPECT_FALSE(e.pending) << e.id;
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

// An undo that reverted nothing, as another program changed every field
// since, still ends its change's turn: it is recorded with the fields left
// named, and the next plain undo takes the change before.
TEST_F(HistoryTest, AnUndoThatRevertedNothingEndsItsChangesTurn) {
  ASSERT_EQ(Tool({"config", "monthlyCost=5"}).code, 0);
  ASSERT_EQ(Tool({"config", "dailyUses=8"}).code, 0);
  std::vector<uint8_t> config = ReadBytes(dir / "TORVAL.DAT");
  std::size_t dailyUses = GymConfig::kFields[2].offset;
  ASSERT_EQ(std::string(kConfigFieldNames[2]), "dailyUses");
  config[dailyUses] = 99;  // the game's own write
  WriteBytes(dir / "TORVAL.DAT", config);
  ToolRun undo = Tool({"undo"});
  EXPECT_EQ(undo.code, 1);
  EXPECT_EQ(undo.out,
            "undo: change 2 (config) not undone: another program has changed it since; recorded as change 3\n"
            "    setting dailyUses: changed since by another program; left as it is\n");
  EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), config);
  EXPECT_NE(Tool({"history", "1"}).out.find("    setting dailyUses: changed since by another program; left as it is"),
            std::string::npos);
  undo = Tool({"undo"});
  EXPECT_EQ(undo.code, 0) << undo.out;
  EXPECT_EQ(undo.out.substr(0, undo.out.find('\n')), "undo: change 1 (config) undone, as change 4");
  EXPECT_EQ(Tool({"undo"}).out, "undo: nothing to undo\n");
}

// Changes before an upgrade were made in the 1.00 layouts: plain undo stops
// at the upgrade, and an older change's id is refused the same way.
TEST_F(HistoryTest, UndoStopsAtAnUpgrade) {
  FileServices files(dir.path());
  ReplaceMember(files, 1, Member(10, 11), Member(10, 50));
  {
    HistoryEntry upgrade = NewHistoryEntry(ChangeKind::kUpgrade);
    WriteBytes(dir / "TORVAL.HIS", HistoryWith(ReadBytes(dir / "TORVAL.HIS"), upgrade));
  }
  ReplaceMember(files, 2, Member(20, 21), Member(20, 60));
  EXPECT_EQ(Tool({"undo"}).code, 0);
  const std::string refused = "undo: change 2 is the upgrade to 1.10: it and the changes before it cannot be undone\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"undo"}, {"undo"}, {"undo", "1"}, {"undo", "2"}}) {
    ToolRun run = Tool(args);
    EXPECT_EQ(run.code, 1) << args.size();
    EXPECT_EQ(run.out, refused) << args.size();
  }
  EXPECT_EQ(RecordFile<GymMember>(Members()).At(1).strengthPoints, 50);
}

// The message of an unknown id names the program as it was called.
TEST_F(HistoryTest, AnUnknownIdNamesTheProgramAsCalled) {
  FileServices files(dir.path());
  std::string out, err;
  EXPECT_EQ(RunToolCommand({"undo", "99"}, files, out, err, "gymtool"), kArgumentExitCode);
  EXPECT_EQ(err, "gymtool: undo: no change has the id 99 (gymtool history lists them)\n");
}

// A pending entry that a crash left is settled by the next start from what
// the files hold, with a line; one that cannot be settled stays pending,
// which history shows, check reports and undo refuses.
TEST_F(HistoryTest, APendingEntryIsSettledAtTheNextStart) {
  std::filesystem::create_directories(dir / "LORD");
  const std::string entry = "C:\\GYM\\GYM.EXE * C:\\GYM\\\r\nThrag\r\n";
  auto lines = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
  struct Case {
    const char* name;
    HistoryStep step;
    bool markerThere;
    const char* list;  // 3RDPARTY.DAT's bytes
    const char* said;  // "" for an entry that stays pending
  } cases[] = {
      {"clean mode switched on",
       {HistoryStep::Kind::kMarker, "CLEAN.SET", -1, "cleanMode", 0, {0}, {1}},
       true,
       "",
       "after it was made; its entry was kept"},
      {"clean mode never switched",
       {HistoryStep::Kind::kMarker, "CLEAN.SET", -1, "cleanMode", 0, {0}, {1}},
       false,
       "",
       "before it was made; its entry was removed"},
      {"install that never reached the list",
       {HistoryStep::Kind::kLines, "LORD\\3RDPARTY.DAT", -1, "", 0, {}, lines(entry)},
       false,
       "A\r\n",
       "before it was made; its entry was removed"},
      {"install made",
       {HistoryStep::Kind::kLines, "LORD\\3RDPARTY.DAT", -1, "", 0, {}, lines(entry)},
       false,
       "A\r\nC:\\GYM\\GYM.EXE * C:\\GYM\\\r\nThrag\r\n",
       "after it was made; its entry was kept"},
      {"uninstall made",
       {HistoryStep::Kind::kLines, "LORD\\3RDPARTY.DAT", -1, "", 2, lines(entry), {}},
       false,
       "A\r\n",
       "after it was made; its entry was kept"},
      {"list out of reach",
       {HistoryStep::Kind::kLines, "NOWHERE\\3RDPARTY.DAT", -1, "", 0, {}, lines(entry)},
       false,
       "",
       ""},
  };
  for (const Case& c : cases) {
    SetUp();
    std::remove((dir / "CLEAN.SET").c_str());
    if (c.markerThere) WriteBytes(dir / "CLEAN.SET", std::vector<uint8_t>{});
    WriteBytes(dir / "LORD/3RDPARTY.DAT", lines(c.list));
    HistoryEntry done = NewHistoryEntry(ChangeKind::kConfig);
    HistoryEntry pending = NewHistoryEntry(ChangeKind::kClean);
    pending.steps.push_back(c.step);
    pending.pending = true;
    std::vector<uint8_t> history = HistoryWith({}, done);
    WriteBytes(dir / "TORVAL.HIS", HistoryWith(history, pending));
    const Case* unsettled = *c.said ? nullptr : &c;
    ToolRun check = Tool({"check", "--json"});
    EXPECT_NE(check.out.find("{\"file\": \"TORVAL.HIS\", \"kind\": \"pending\", \"severity\": \"warning\""),
              std::string::npos)
        << c.name << check.out;
    ToolRun start = Tool({"members"});
    EXPECT_EQ(start.code, 0) << c.name;
    History h = DecodeHistory(ReadBytes(dir / "TORVAL.HIS"));
    if (unsettled != nullptr) {
      EXPECT_EQ(start.err.rfind("TORVAL: TORVAL.HIS: change 2 (clean) was cut short; its entry stays pending, as ", 0),
                0u)
          << c.name << start.err;
      ASSERT_EQ(h.entries.size(), 2u) << c.name;
      EXPECT_TRUE(h.entries[1].pending) << c.name;
      EXPECT_NE(Tool({"history"}).out.find("  clean  (pending)\n"), std::string::npos) << c.name;
      ToolRun undo = Tool({"undo", "2"});
      EXPECT_EQ(undo.code, 1) << c.name;
      EXPECT_EQ(Tool({"undo"}).out.rfind("undo: change 1 (config)", 0), 0u) << c.name << " is skipped";
      continue;
    }
    EXPECT_EQ(start.err, std::string("TORVAL: TORVAL.HIS: change 2 (clean) was cut short ") + c.said + "\n") << c.name;
    bool kept = std::string(c.said).find("kept") != std::string::npos;
    ASSERT_EQ(h.entries.size(), kept ? 2u : 1u) << c.name;
    EXPECT_FALSE(h.entries.back().pending) << c.name;
    EXPECT_EQ(Tool({"members"}).err, "") << c.name << ": settled once";
  }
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
  // Named by its old number, as the history names the delete.
  EXPECT_NE(undo.out.find("    member 4 (account 40) put back last, as member 2: PLAYER.GYM is shorter now\n"),
            std::string::npos)
      << undo.out;
  EXPECT_NE(Tool({"history"}).out.find("    member 4 (account 40) deleted\n"), std::string::npos);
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
