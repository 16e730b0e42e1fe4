// TORVAL.DAT: created byte-exact with the defaults, loaded without checks,
// refused with a clear message when short, and saved atomically.
#include <gtest/gtest.h>

#include "datafiles/config_file.h"
#include "fault_host.h"
#include "temp_dir.h"

namespace gym {

namespace {

// The expected image comes from the same SetDefaultConfig and Encode that the tests use elsewhere,
// so a comparison with it pins the file to the encoder. The size and single values are therefore
// checked apart from it.
std::vector<uint8_t> DefaultBytes() {
  GymConfig c;
  SetDefaultConfig(c);
  auto b = c.Encode();
  return std::vector<uint8_t>(b.begin(), b.end());
}

TEST(ConfigFile, MissingFileIsCreatedWithTheDefaults) {
  TempDir dir;
  FileServices files(dir.path());
  GymConfig config;
  LoadConfig(files, config);
  std::vector<uint8_t> bytes = ReadBytes(dir / "TORVAL.DAT");
  ASSERT_EQ(bytes.size(), 560u);
  EXPECT_EQ(bytes, DefaultBytes());
  EXPECT_EQ(bytes[15], 0) << "bytes behind the strings' lengths are zero at the first creation";
  EXPECT_EQ(config.champName.Text(), "`6Bubba");
  EXPECT_EQ(config.drugCost4, 25000);
}

TEST(ConfigFile, LoadTakesValuesAsStoredAndOnlyTheFirstRecord) {
  TempDir dir;
  GymConfig stored;
  SetDefaultConfig(stored);
  stored.champHitPoints = 5;  // below the editor's floor
  stored.monthlyCost = -1;
  auto b = stored.Encode();
  std::vector<uint8_t> bytes(b.begin(), b.end());
  // Three bytes behind the 560 of the record make a 563-byte file. They serve twice: the load must
  // not trip over them, and their survival later proves that nothing was written.
  for (uint8_t extra : {1, 2, 3}) bytes.push_back(extra);  // a longer file: only 560 bytes count
  WriteBytes(dir / "TORVAL.DAT", bytes);
  FileServices files(dir.path());
  GymConfig config;
  LoadConfig(files, config);
  EXPECT_EQ(config.champHitPoints, 5);
  EXPECT_EQ(config.monthlyCost, -1);
  // SaveConfig takes the record as it was loaded and the record as edited. With the two equal it
  // returns false, so the file keeps even its three extra bytes.
  GymConfig loaded = config;
  EXPECT_FALSE(SaveConfig(files, loaded, config));
  EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), bytes) << "a save without a change writes nothing";
  config.dailyUses = 16;
  EXPECT_TRUE(SaveConfig(files, loaded, config));
  // The same single change is made to the stored record, so the out-of-range 5 and -1 must come
  // through the save as they were.
  stored.dailyUses = 16;
  b = stored.Encode();
  EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), std::vector<uint8_t>(b.begin(), b.end()))
      << "the save cuts the file to one record and changes nothing else";
}

TEST(ConfigFile, ShortFileFailsWithReadErrorAndSaysWhy) {
  struct Case {
    std::size_t size;
    const char* mention;
  } cases[] = {{558, "version 1.00"}, {100, "100 bytes"}, {0, "0 bytes"}, {559, "559 bytes"}, {1, "has 1 byte,"}};
  // Only 558 bytes is reported as version 1.00; one byte more, 559, is just a wrong size. The
  // comma in "has 1 byte," keeps a plural "1 bytes" from matching.
  for (const Case& c : cases) {
    TempDir dir;
    WriteBytes(dir / "TORVAL.DAT", std::vector<uint8_t>(c.size, 7));
    FileServices files(dir.path());
    GymConfig config;
    try {
      LoadConfig(files, config);
      // Without this a load that returned normally would skip the catch block and the case would
      // pass unchecked.
      ADD_FAILURE() << c.size << " bytes loaded";
    } catch (const FileError& e) {
      EXPECT_EQ(e.number, 100) << c.size;
      EXPECT_NE(FailureReport("TORVAL", e).find(c.mention), std::string::npos) << FailureReport("TORVAL", e);
    }
    // This matters most for size 0: an empty file exists, so it must not be treated like a missing
    // one and filled with the defaults.
    EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT").size(), c.size) << "the file is left alone";
  }
}

TEST(ConfigFile, FailedSaveLeavesTheOldFileWhole) {
  TempDir dir;
  FileServices plain(dir.path());
  GymConfig config;
  // The directory starts empty, so this load creates the file that the failing saves must leave
  // unchanged.
  LoadConfig(plain, config);
  std::vector<uint8_t> before = ReadBytes(dir / "TORVAL.DAT");
  GymConfig loaded = config;
  config.dailyUses = 99;
  for (long k = 1; k <= 3; ++k) {
    CountingFaults faults;
    faults.failAt = k;
    faults.failOnward = true;
    FileServices files(dir.path(), &faults);
    // SaveConfig writes the merged record back into its last argument, so each round edits a new
    // copy and starts from the same change to 99.
    GymConfig edited = config;
    EXPECT_THROW(SaveConfig(files, loaded, edited), FileError);
    EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), before) << "operation " << k;
  }
}

}  // namespace

namespace {

// A configuration that exists but cannot be opened is an error, never a
// reason to write the defaults over it.
TEST(ConfigFile, UnreadableFileIsReportedNotReplaced) {
  TempDir dir;
  GymConfig stored;
  SetDefaultConfig(stored);
  stored.dailyUses = 77;
  auto b = stored.Encode();
  std::vector<uint8_t> before(b.begin(), b.end());
  WriteBytes(dir / "TORVAL.DAT", before);
  // Only opening fails; a return of 0 lets the other operations go on. The object is handed over
  // by pointer and has to outlive the FileServices below.
  struct FailOpen : FaultInjector {
    int BeforeOperation(FileOp op, const std::string&) override { return op == FileOp::kOpen ? kErrorRead : 0; }
  } faults;
  FileServices files(dir.path(), &faults);
  GymConfig config;
  try {
    LoadConfig(files, config);
    ADD_FAILURE() << "the load went on";
  } catch (const FileError& e) {
    EXPECT_EQ(e.number, kErrorRead);
  }
  EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), before);
}

}  // namespace

namespace {

// The editor's save keeps what another program changed in the file meanwhile
// in every field that the sysop did not change.
TEST(ConfigFile, SaveMergesFieldByFieldWithTheFile) {
  TempDir dir;
  FileServices files(dir.path());
  GymConfig config;
  LoadConfig(files, config);
  GymConfig loaded = config;

  // The copy is written straight to disk, so neither loaded nor config knows of the new champion.
  GymConfig game = config;  // the game crowns a new champion meanwhile
  game.champName.Assign("`4Grenda");
  game.champStrength = 2000;
  auto g = game.Encode();
  WriteBytes(dir / "TORVAL.DAT", std::vector<uint8_t>(g.begin(), g.end()));

  // Only dailyUses now differs from loaded. The name in config is still the loaded one, which
  // counts as unchanged, so the file's name wins over it.
  config.dailyUses = 42;
  EXPECT_TRUE(SaveConfig(files, loaded, config));
  GymConfig expected = game;
  expected.dailyUses = 42;
  auto e = expected.Encode();
  EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), std::vector<uint8_t>(e.begin(), e.end()));
  EXPECT_EQ(config.champName.Text(), "`4Grenda") << "config holds the merged record";
}

// The game writes another setting while the save makes its journal, after
// the save read the file: only the setting the sysop changed is written, so
// the game's write survives.
TEST(ConfigFile, SettingTheGameWritesWhileTheJournalIsMadeSurvives) {
  TempDir dir;
  FileServices plain(dir.path());
  GymConfig config;
  LoadConfig(plain, config);
  GymConfig loaded = config;
  GymConfig game = config;
  game.champStrength = 2000;
  struct GameWrites : FaultInjector {
    int BeforeOperation(FileOp op, const std::string& path) override {
      // The journal's directory is flushed once the journal is whole.
      if (op == FileOp::kFlush && path == dirPath && !done) {
        done = true;
        WriteBytes(path + "/TORVAL.DAT", bytes);
      }
      return 0;
    }
    std::string dirPath;
    std::vector<uint8_t> bytes;
    bool done = false;
  } writer;
  writer.dirPath = dir.path();
  auto g = game.Encode();
  writer.bytes.assign(g.begin(), g.end());
  FileServices files(dir.path(), &writer);
  config.dailyUses = 42;
  EXPECT_TRUE(SaveConfig(files, loaded, config));
  ASSERT_TRUE(writer.done);
  GymConfig expected = game;
  expected.dailyUses = 42;
  auto e = expected.Encode();
  EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), std::vector<uint8_t>(e.begin(), e.end()));
}

}  // namespace

}  // namespace gym
