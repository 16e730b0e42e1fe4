// PLAYER.GYM and the LORD name lookup: loading, replacing and deleting by
// position on a three-record fixture, the piece behind the last whole record
// kept by every rewrite, refusals of a file without a whole record, the
// lookup's names and failure texts, and that a failed rewrite leaves the old
// file whole.
#include <gtest/gtest.h>

#include <cerrno>

#include "board.h"
#include "datafiles/history.h"
#include "datafiles/member_file.h"
#include "fault_host.h"
#include "temp_dir.h"

namespace gym {

namespace {

// A member whose every field tells it apart from the others.
GymMember Member(int16_t account, int32_t seed) {
  GymMember m = SeededMember(account, seed);
  m.trainingUsesLeft = static_cast<int16_t>(seed + 4);
  m.armWrestlesLeft = static_cast<int16_t>(seed + 5);
  m.challengedChamp = static_cast<uint8_t>(seed % 3);
  m.blessed = static_cast<uint8_t>(seed % 2);
  return m;
}

LordPlayerRecord Player(const std::string& name, uint8_t filler) {
  LordPlayerRecord p;
  p.playerName.Assign(name);
  p.rest.fill(filler);
  return p;
}

bool SameMember(const GymMember& a, const GymMember& b) { return a.Encode() == b.Encode(); }

const GymMember kA = Member(0, 100);
const GymMember kB = Member(1, 200);
const GymMember kC = Member(2, 300);
const GymMember kX = Member(1, 900);  // the member written by ReplaceMember

// A module directory holding PLAYER.GYM and, in LORD/, LORD's PLAYER.DAT;
// the configuration names LORD\ relative to the module directory.
class MemberFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDir(dir / "LORD");
    WritePlayers({Player("Alda", 1), Player("Borin", 2), Player("Cael", 3)});
    config.lordDir.Assign("LORD\\");
    WriteMembers({kA, kB, kC});
  }

  void WriteMembers(const std::vector<GymMember>& members, std::vector<uint8_t> piece = {}) {
    std::vector<uint8_t> bytes = RecordsBytes(members);
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    WriteBytes(dir / "PLAYER.GYM", bytes);
  }
  void WritePlayers(const std::vector<LordPlayerRecord>& players) {
    WriteBytes(dir / "LORD/PLAYER.DAT", RecordsBytes(players));
  }
  std::vector<uint8_t> Members() const { return ReadBytes(dir / "PLAYER.GYM"); }

  // The member at position n of the file now, as the editor would have
  // loaded it; a blank member where there is none.
  GymMember OnDisk(int16_t n) const {
    std::vector<uint8_t> bytes = Members();
    GymMember::Bytes raw{};
    if (n < 0 || (static_cast<std::size_t>(n) + 1) * GymMember::kSize > bytes.size()) return GymMember{};
    std::copy_n(bytes.begin() + n * static_cast<std::ptrdiff_t>(GymMember::kSize), GymMember::kSize, raw.begin());
    return GymMember::Decode(raw);
  }
  // The sysop's save and delete of the member loaded at n.
  MemberSave Replace(int16_t n, const GymMember& m) { return ReplaceMember(files, n, OnDisk(n), m); }
  MemberSave Delete(int16_t n) { return DeleteMember(files, n, OnDisk(n)); }

  // Loads the member at n into fresh globals; lordRecord starts with a name
  // that no lookup gives, to see whether it was touched.
  bool Load(int16_t n) {
    current = GymMember{};
    lord = LordRecordInMemory{};
    lord.playerName = "untouched";
    return LoadMember(files, config, n, current, lord);
  }

  TempDir dir;
  FileServices files{dir.path()};
  GymConfig config;
  GymMember current;
  LordRecordInMemory lord;
};

TEST_F(MemberFileTest, LoadReplaceAndDeleteByPosition) {
  struct Case {
    int16_t n;
    bool loads;
    GymMember loaded;
    std::vector<GymMember> afterReplace;
    std::vector<GymMember> afterDelete;
  } cases[] = {
      {0, true, kA, {kX, kB, kC}, {kB, kC}},       {1, true, kB, {kA, kX, kC}, {kA, kC}},
      {2, true, kC, {kA, kB, kX}, {kA, kB}},       {3, false, kC, {kA, kB, kC}, {kA, kB, kC}},
      {4, false, kC, {kA, kB, kC}, {kA, kB, kC}},  {5, false, kC, {kA, kB, kC}, {kA, kB, kC}},
      {-1, false, kC, {kA, kB, kC}, {kA, kB, kC}},
  };
  for (const Case& c : cases) {
    WriteMembers({kA, kB, kC});
    EXPECT_EQ(Load(c.n), c.loads) << "load " << c.n;
    EXPECT_TRUE(SameMember(current, c.loaded)) << "load " << c.n;
    if (!c.loads) {
      EXPECT_EQ(lord.playerName, "untouched") << "a failed load leaves lordRecord";
    }

    EXPECT_EQ(Replace(c.n, kX), c.loads ? MemberSave::kWritten : MemberSave::kMoved) << "replace " << c.n;
    EXPECT_EQ(Members(), RecordsBytes(c.afterReplace)) << "replace " << c.n;

    WriteMembers({kA, kB, kC});
    Delete(c.n);
    EXPECT_EQ(Members(), RecordsBytes(c.afterDelete)) << "delete " << c.n;
    EXPECT_FALSE(PathExists(dir / "PLAYER.TJ$")) << "the journal is gone";
  }
}

TEST_F(MemberFileTest, DeletingTheLastRecordThenLoadingItGivesTheRecordBefore) {
  Delete(2);
  EXPECT_FALSE(Load(2));
  EXPECT_TRUE(SameMember(current, kB));
}

TEST_F(MemberFileTest, PieceBehindTheLastRecordIsNeverReadAndAlwaysKept) {
  const std::vector<uint8_t> piece = {1, 2, 3, 4, 5, 6, 7, 8};
  WriteMembers({kA, kB, kC}, piece);
  EXPECT_TRUE(Load(2));
  EXPECT_TRUE(SameMember(current, kC));
  EXPECT_FALSE(Load(3)) << "the piece is no record";
  EXPECT_TRUE(SameMember(current, kC)) << "the last whole record";
  EXPECT_EQ(CountMemberRecords(files), 3u);

  std::vector<uint8_t> expected = RecordsBytes<GymMember>({kA, kX, kC});
  expected.insert(expected.end(), piece.begin(), piece.end());
  Replace(1, kX);
  EXPECT_EQ(Members(), expected);

  expected = RecordsBytes<GymMember>({kA, kX});
  expected.insert(expected.end(), piece.begin(), piece.end());
  Delete(2);
  EXPECT_EQ(Members(), expected) << "the piece moves up with the records";
  Delete(5);
  EXPECT_EQ(Members(), expected) << "a delete past the end changes nothing";
}

TEST_F(MemberFileTest, FileWithoutAWholeRecordFailsWithReadError) {
  struct Case {
    std::size_t size;
    const char* mention;
  } cases[] = {{0, "empty"}, {10, "10 bytes"}, {25, "25 bytes"}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(c.size, 0x5A);
    WriteBytes(dir / "PLAYER.GYM", bytes);
    auto expectReadError = [&](const char* what, auto call) {
      try {
        call();
        ADD_FAILURE() << what << " on " << c.size << " bytes did not fail";
      } catch (const FileError& e) {
        EXPECT_EQ(e.number, 100) << what << " " << c.size;
        EXPECT_EQ(e.fileName, "PLAYER.GYM");
        EXPECT_NE(FailureReport("TORVAL", e).find(c.mention), std::string::npos) << FailureReport("TORVAL", e);
      }
      EXPECT_EQ(Members(), bytes) << what << ": PLAYER.GYM is not changed";
    };
    expectReadError("load", [&] { Load(1); });
    expectReadError("replace", [&] { ReplaceMember(files, 1, kB, kX); });
    expectReadError("delete", [&] { DeleteMember(files, 1, kB); });
  }
}

TEST_F(MemberFileTest, LordLookup) {
  LordPlayerRecord longName = Player("ABCDEFGHIJKLMNOPQRST", 'X');
  longName.playerName.raw[0] = 200;  // a length beyond the 20-character field
  WritePlayers({Player("`2Alda", 1), Player("Borin", 2), Player("Cael", 3), longName});
  struct Case {
    const char* name;
    int16_t account;
    std::string lordDir;
    std::string shown;
    uint8_t filler;  // of the record carried in lordRecord; 0: not looked at
  } cases[] = {
      {"account 0 is the first record", 0, "LORD\\", "`2Alda", 1},
      {"a middle record", 2, "LORD\\", "Cael", 3},
      {"an over-long length byte shows the field's 20 characters", 3, "LORD\\", "ABCDEFGHIJKLMNOPQRST", 'X'},
      {"past the last record", 4, "LORD\\", "Player Not Found in PLAYER.DAT", 'X'},
      {"far past the last record", 30000, "LORD\\", "Player Not Found in PLAYER.DAT", 'X'},
      {"negative", -1, "LORD\\", "Player Not Found in PLAYER.DAT", 'X'},
      {"no PLAYER.DAT in lordDir", 0, "ELSEWHERE\\", "PLAYER.DAT not Found", 0},
      {"lordDir without its backslash is joined as it is", 0, "LORD", "PLAYER.DAT not Found", 0},
  };
  for (const Case& c : cases) {
    config.lordDir.Assign(c.lordDir);
    GymMember m = Member(c.account, 500);
    WriteMembers({kA, m});
    EXPECT_TRUE(Load(1)) << c.name;
    EXPECT_TRUE(SameMember(current, m)) << c.name << ": the member is loaded whatever the lookup finds";
    EXPECT_EQ(lord.playerName, c.shown) << c.name;
    if (c.filler != 0) {
      EXPECT_EQ(lord.record.rest[0], c.filler) << c.name;
    }
  }
}

// After a game reset PLAYER.DAT is empty until the first player joins, and a
// game stopped while appending a player leaves a piece at its end: neither
// names a player, and neither ends the program. A read that really fails
// does.
TEST_F(MemberFileTest, EmptyOrTornPlayerDatNamesNoPlayer) {
  struct Case {
    const char* name;
    std::size_t records;
    std::size_t pieceBytes;
    int16_t account;
    std::string shown;
  } cases[] = {
      {"empty, account 0", 0, 0, 0, kLordPlayerMissingText},
      {"empty, account 1", 0, 0, 1, kLordPlayerMissingText},
      {"empty, account past the end", 0, 0, 200, kLordPlayerMissingText},
      {"one record, account 0", 1, 0, 0, "P0"},
      {"one record, account 1", 1, 0, 1, kLordPlayerMissingText},
      {"one record, account past the end", 1, 0, 200, kLordPlayerMissingText},
      {"one record and a piece, account 0", 1, 100, 0, "P0"},
      {"one record and a piece, account 1 (the piece)", 1, 100, 1, kLordPlayerMissingText},
      {"one record and a piece, account past the end", 1, 100, 200, kLordPlayerMissingText},
      {"only a piece", 0, 100, 0, kLordPlayerMissingText},
  };
  for (const Case& c : cases) {
    std::vector<LordPlayerRecord> players;
    for (std::size_t i = 0; i < c.records; ++i) players.push_back(Player("P" + std::to_string(i), 1));
    std::vector<uint8_t> bytes = RecordsBytes(players);
    bytes.resize(bytes.size() + c.pieceBytes, 0x41);
    WriteBytes(dir / "LORD/PLAYER.DAT", bytes);
    GymMember m = Member(c.account, 7);
    WriteMembers({kA, m});
    EXPECT_TRUE(Load(1)) << c.name;
    EXPECT_TRUE(SameMember(current, m)) << c.name;
    EXPECT_EQ(lord.playerName, c.shown) << c.name;
    EXPECT_EQ(ReadBytes(dir / "LORD/PLAYER.DAT"), bytes) << c.name << ": PLAYER.DAT is only read";
  }

  struct FailReads : FaultInjector {
    int BeforeOperation(FileOp op, const std::string& path) override {
      return op == FileOp::kRead && path.find("PLAYER.DAT") != std::string::npos ? kErrorRead : 0;
    }
  } faults;
  WriteBytes(dir / "LORD/PLAYER.DAT", RecordsBytes<LordPlayerRecord>({Player("P0", 1)}));
  FileServices failing(dir.path(), &faults);
  GymMember member;
  LordRecordInMemory lordRecord;
  try {
    LoadMember(failing, config, 1, member, lordRecord);
    ADD_FAILURE() << "a failed read of PLAYER.DAT went unnoticed";
  } catch (const FileError& e) {
    EXPECT_EQ(e.number, kErrorRead);
    EXPECT_EQ(e.fileName, "LORD\\PLAYER.DAT");
  }
}

// Fails every operation from the numbered one on (counted from 1).
struct FailFrom : FaultInjector {
  int BeforeOperation(FileOp, const std::string&) override { return ++count >= failAt ? kErrorRead : 0; }
  long count = 0;
  long failAt = 0;
};

TEST_F(MemberFileTest, FailedRewriteLeavesTheOldFileWhole) {
  // Fail each operation of a replace and of a delete in turn: PLAYER.GYM then
  // holds the old list or, when the failure came after the rename, the new.
  const std::vector<uint8_t> before = RecordsBytes<GymMember>({kA, kB, kC});
  struct Rewrite {
    const char* name;
    std::vector<uint8_t> after;
    void (*run)(FileServices&);
  } rewrites[] = {
      {"replace", RecordsBytes<GymMember>({kA, kX, kC}), [](FileServices& f) { ReplaceMember(f, 1, kB, kX); }},
      {"delete", RecordsBytes<GymMember>({kA, kC}), [](FileServices& f) { DeleteMember(f, 1, kB); }},
  };
  for (const Rewrite& r : rewrites) {
    bool finished = false;
    for (long k = 1; !finished && k < 200; ++k) {
      WriteMembers({kA, kB, kC});
      FailFrom faults;
      faults.failAt = k;
      FileServices failing(dir.path(), &faults);
      try {
        r.run(failing);
        finished = true;
      } catch (const FileError& e) {
        EXPECT_NE(e.number, 0);
      }
      // Whatever the failing run could not undo itself, the next undoes.
      FileServices next(dir.path());
      next.Recover("PLAYER.GYM");
      std::vector<uint8_t> now = Members();
      EXPECT_TRUE(now == before || now == r.after) << r.name << ", operation " << k << " failed";
      EXPECT_FALSE(PathExists(dir / "PLAYER.TJ$")) << r.name << ", operation " << k << ": a journal is left";
      if (finished) {
        EXPECT_EQ(now, r.after) << r.name;
      }
    }
    EXPECT_TRUE(finished) << r.name;
  }
}

}  // namespace

namespace {

// A save writes only what the sysop changed, on top of what the game wrote
// into the member meanwhile, and writes nothing at all when nothing
// changed; a member that another program moved away is not written over
// the record that now has its place.
TEST_F(MemberFileTest, SaveMergesWithWhatTheGameWroteMeanwhile) {
  GymMember loaded = kB;
  GymMember game = kB;  // the game trains the member while the sysop looks
  game.trainingPoints = 12345;
  game.blessed = 1;
  WriteMembers({kA, game, kC});
  GymMember edited = loaded;
  edited.membershipDays = 29;
  EXPECT_EQ(ReplaceMember(files, 1, loaded, edited), MemberSave::kWritten);
  GymMember expected = game;
  expected.membershipDays = 29;
  EXPECT_EQ(Members(), RecordsBytes<GymMember>({kA, expected, kC}));

  struct Counting : FaultInjector {
    int BeforeOperation(FileOp, const std::string&) override { return ++operations, 0; }
    long operations = 0;
  } counting;
  FileServices watched(dir.path(), &counting);
  EXPECT_EQ(ReplaceMember(watched, 1, loaded, loaded), MemberSave::kUnchanged);
  EXPECT_EQ(counting.operations, 0) << "an unchanged member does not even open the file";

  WriteMembers({kA, kC});  // another program deleted member 1: kC moved up
  EXPECT_EQ(ReplaceMember(files, 1, loaded, edited), MemberSave::kMoved);
  EXPECT_EQ(DeleteMember(files, 1, loaded), MemberSave::kMoved);
  EXPECT_EQ(Members(), RecordsBytes<GymMember>({kA, kC})) << "the member now at 1 is kept";
}

// Every boundary between two fields: the sysop changed one of them, the
// game the other meanwhile; the save keeps both. (A change of the account,
// the first field, by the game makes it another member: see kMoved.)
TEST_F(MemberFileTest, SaveKeepsTheGamesChangeOfTheNeighbouringField) {
  const auto& fields = GymMember::kFields;
  auto changed = [](GymMember::Bytes bytes, const FieldSpan& f) {
    for (std::size_t i = f.offset; i < f.offset + f.width; ++i) bytes[i] ^= 0x5A;
    return bytes;
  };
  const GymMember::Bytes base = kB.Encode();
  for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
    for (bool sysopsIsFirst : {true, false}) {
      const FieldSpan& sysops = fields[sysopsIsFirst ? i : i + 1];
      const FieldSpan& games = fields[sysopsIsFirst ? i + 1 : i];
      if (games.offset == 0) continue;
      WriteMembers({kA, GymMember::Decode(changed(base, games)), kC});
      const GymMember edited = GymMember::Decode(changed(base, sysops));
      const std::string where =
          "the sysop's field at " + std::to_string(sysops.offset) + ", the game's at " + std::to_string(games.offset);
      EXPECT_EQ(ReplaceMember(files, 1, kB, edited), MemberSave::kWritten) << where;
      const GymMember both = GymMember::Decode(changed(changed(base, games), sysops));
      EXPECT_EQ(Members(), RecordsBytes<GymMember>({kA, both, kC})) << where;
    }
  }
}

// The game writes the member's training points after the save has read the
// record and made its journal, just before the save's own write (as a DOS
// game does, without a lock). The save writes only the field the sysop
// changed, so the game's points stay.
TEST_F(MemberFileTest, SaveWritesOnlyTheChangedFields) {
  struct GameWritesFirst : FaultInjector {
    int BeforeOperation(FileOp op, const std::string& path) override {
      if (op == FileOp::kWrite && path.find("PLAYER.GYM") != std::string::npos && !done) {
        done = true;
        std::vector<uint8_t> bytes = ReadBytes(path);
        GymMember::Bytes record;
        std::copy_n(bytes.begin() + GymMember::kSize, GymMember::kSize, record.begin());
        GymMember game = GymMember::Decode(record);
        game.trainingPoints = 4242;
        record = game.Encode();
        std::copy(record.begin(), record.end(), bytes.begin() + GymMember::kSize);
        WriteBytes(path, bytes);
      }
      if (op == FileOp::kWrite && path.find("PLAYER.GYM") != std::string::npos) ++writes;
      return 0;
    }
    bool done = false;
    int writes = 0;
  } game;
  FileServices watched(dir.path(), &game);
  GymMember edited = kB;
  edited.membershipDays = 29;
  edited.blessed = 1 - kB.blessed;
  EXPECT_EQ(ReplaceMember(watched, 1, kB, edited), MemberSave::kWritten);
  GymMember expected = edited;
  expected.trainingPoints = 4242;
  EXPECT_EQ(Members(), RecordsBytes<GymMember>({kA, expected, kC})) << "the game's points were written over";
  EXPECT_EQ(game.writes, 2) << "one write for each changed field that is apart from the other";
}

// The game deletes a member while the save makes its journal: the member
// being saved moves up. The save looks for it again right before it
// writes, finds another member there and writes nothing.
TEST_F(MemberFileTest, MemberMovedWhileTheJournalIsMadeIsNotWrittenOver) {
  struct GameDeletesFirst : FaultInjector {
    int BeforeOperation(FileOp op, const std::string& path) override {
      // The journal's directory is flushed once the journal is whole.
      if (op == FileOp::kFlush && path == dirPath && !done) {
        done = true;
        WriteBytes(path + "/PLAYER.GYM", RecordsBytes<GymMember>({kB, kC}));
      }
      return 0;
    }
    std::string dirPath;
    bool done = false;
  } game;
  game.dirPath = dir.path();
  FileServices watched(dir.path(), &game);
  GymMember edited = kB;
  edited.membershipDays = 29;
  EXPECT_EQ(ReplaceMember(watched, 1, kB, edited), MemberSave::kMoved);
  EXPECT_TRUE(game.done);
  EXPECT_EQ(Members(), RecordsBytes<GymMember>({kB, kC})) << "the member now at 1 was written over";
  EXPECT_FALSE(PathExists(dir / "PLAYER.TJ$"));
}

// The game appends a member while the delete makes its journal: the file
// is longer than when the records were read. The delete is dropped, and the
// new member stays.
TEST_F(MemberFileTest, MemberAppendedWhileTheDeletesJournalIsMadeStays) {
  const GymMember kD = Member(3, 400);
  struct GameAppends : FaultInjector {
    int BeforeOperation(FileOp op, const std::string& path) override {
      if (op == FileOp::kFlush && path == dirPath && !done) {
        done = true;
        WriteBytes(path + "/PLAYER.GYM", RecordsBytes<GymMember>({kA, kB, kC, appended}));
      }
      return 0;
    }
    std::string dirPath;
    GymMember appended;
    bool done = false;
  } game;
  game.dirPath = dir.path();
  game.appended = kD;
  // The history is there already, so that the directory's first flush is
  // the one after the delete's journal.
  FileServices plain(dir.path());
  EnsureHistoryFile(plain);
  FileServices watched(dir.path(), &game);
  EXPECT_EQ(DeleteMember(watched, 1, kB), MemberSave::kMoved);
  EXPECT_TRUE(game.done);
  EXPECT_EQ(Members(), RecordsBytes<GymMember>({kA, kB, kC, kD}));
  EXPECT_FALSE(PathExists(dir / "PLAYER.TJ$"));
}

}  // namespace

}  // namespace gym
