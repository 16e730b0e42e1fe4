// The upgrade program, run whole against a scripted terminal in a temporary
// directory: the byte-exact conversion of both files, the question, the
// refusals that leave both files untouched, and the all-or-nothing rewrite
// under a failure of every file operation in turn.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "board.h"
#include "datafiles/config_file.h"
#include "fault_host.h"
#include "program_run.h"
#include "scripted_terminal.h"
#include "temp_dir.h"
#include "torval/torval.h"
#include "upgrade/upgrade.h"

namespace gym {

namespace {

using ByteVector = std::vector<uint8_t>;

// A 1.00 member file of count records whose 25 bytes all differ, so every
// field holds its own value (some negative), the boolean byte included.
ByteVector Members100(std::size_t count) {
  ByteVector bytes;
  for (std::size_t i = 0; i < count * GymMember100::kSize; ++i) {
    bytes.push_back(static_cast<uint8_t>((i * 37 + 11) & 0xFF));
  }
  return bytes;
}

// The 1.10 file of those records: each record followed by blessed false.
ByteVector Members110Of(const ByteVector& members100) {
  ByteVector bytes;
  for (std::size_t i = 0; i + GymMember100::kSize <= members100.size(); i += GymMember100::kSize) {
    bytes.insert(bytes.end(), members100.begin() + static_cast<std::ptrdiff_t>(i),
                 members100.begin() + static_cast<std::ptrdiff_t>(i + GymMember100::kSize));
    bytes.push_back(0);
  }
  return bytes;
}

// A 558-byte 1.00 configuration: strings of the given lengths with colour
// codes in them and garbage behind their lengths; every number its own
// value, monthlyCost -1 and champHitPoints 5 (below the editor's floor).
ByteVector Config100(uint8_t lordLength, uint8_t champLength) {
  ByteVector b(GymConfig100::kSize);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
  const std::string lord = "..\\`2lord\\";
  const std::string champ = "`6Grum`%the`!Strong";
  b[0] = lordLength;
  for (std::size_t i = 0; i < lordLength && i < lord.size(); ++i) b[1 + i] = static_cast<uint8_t>(lord[i]);
  b[264] = champLength;
  for (std::size_t i = 0; i < champLength && i < champ.size(); ++i) b[265 + i] = static_cast<uint8_t>(champ[i]);
  std::fill(b.begin() + 256, b.begin() + 260, 0xFF);  // monthlyCost -1
  b[538] = 5;                                         // champHitPoints 5
  b[539] = b[540] = b[541] = 0;
  return b;
}

// The 560-byte record that a 1.00 configuration becomes, built by moving
// byte ranges: the strings by their length into zeros, the first 530 bytes
// in place, 20 at offset 530, the last 28 bytes two further back.
ByteVector Config110Of(const ByteVector& old) {
  ByteVector b(GymConfig::kSize, 0);
  std::copy_n(old.begin(), 1 + old[0], b.begin());
  std::copy(old.begin() + 256, old.begin() + 264, b.begin() + 256);
  std::copy_n(old.begin() + 264, 1 + old[264], b.begin() + 264);
  std::copy(old.begin() + 520, old.begin() + 530, b.begin() + 520);
  b[530] = 20;
  std::copy(old.begin() + 530, old.end(), b.begin() + 532);
  return b;
}

ProgramRun RunWith(const TempDir& dir, const std::vector<Key>& keys, FaultInjector* faults = nullptr) {
  ScriptedTerminal terminal(keys);
  return RunProgram(Program::kUpgrade, dir.path(), terminal, {faults});
}

ProgramRun RunWith(const TempDir& dir, const std::string& keys, FaultInjector* faults = nullptr) {
  return RunWith(dir, KeysFrom(keys), faults);
}

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The screen shows the question on line 1 and nothing below it.
void ExpectOnlyQuestion(const Screen& screen, const std::string& name) {
  EXPECT_EQ(Trimmed(LineText(screen, 1)), kUpgradeQuestion) << name;
  for (int line = 2; line <= kScreenLines; ++line) {
    EXPECT_EQ(Trimmed(LineText(screen, line)), "") << name << ", line " << line << "\n" << ScreenDump(screen);
  }
}

std::string ScreenText(const Screen& screen) {
  std::string text;
  for (int line = 1; line <= kScreenLines; ++line) text += LineText(screen, line);
  return text;
}

// Lays out the two files (a missing optional means no file).
void Lay(const TempDir& dir, const std::optional<ByteVector>& members, const std::optional<ByteVector>& config) {
  for (const char* name : {"PLAYER.GYM", "TORVAL.DAT", "PLAYER.$$$", "GYM.$$$"}) std::remove((dir / name).c_str());
  if (members) WriteBytes(dir / "PLAYER.GYM", *members);
  if (config) WriteBytes(dir / "TORVAL.DAT", *config);
}

TEST(Upgrade, ConvertsBothFilesByteExact) {
  ByteVector piece = Members100(1);
  piece.resize(10);
  ByteVector twoAndPiece = Members100(3);
  twoAndPiece.resize(2 * GymMember100::kSize + 17);
  struct Case {
    const char* name;
    ByteVector members;
    uint8_t lordLength;
    uint8_t champLength;
    std::size_t memberFileSize;
  } cases[] = {
      {"three members, typical strings", Members100(3), 10, 19, 78},
      {"empty member file, empty strings", {}, 0, 0, 0},
      {"one member, strings of 255 characters", Members100(1), 255, 255, 26},
      {"a piece shorter than a record becomes an empty file", piece, 4, 2, 0},
      {"the incomplete last record is not carried over", twoAndPiece, 10, 19, 52},
      {"26 members, a size that fits both layouts", Members100(26), 10, 19, 676},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ByteVector config = Config100(c.lordLength, c.champLength);
    Lay(dir, c.members, config);
    ProgramRun r = RunWith(dir, "Y");
    EXPECT_EQ(r.code, 0) << c.name << ": " << r.report;
    EXPECT_EQ(r.report, "") << c.name;
    ByteVector members = ReadBytes(dir / "PLAYER.GYM");
    EXPECT_EQ(members.size(), c.memberFileSize) << c.name;
    EXPECT_EQ(members, Members110Of(c.members)) << c.name;
    EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), Config110Of(config)) << c.name;
    EXPECT_FALSE(PathExists(dir / "PLAYER.$$$")) << c.name;
    EXPECT_FALSE(PathExists(dir / "GYM.$$$")) << c.name;
    // Nothing more is written, and the screen is not cleared at the end.
    ExpectOnlyQuestion(r.last(), c.name);
  }
}

TEST(Upgrade, ConvertsFieldByField) {
  GymMember100 oldMember;
  oldMember.lordAccount = -3;
  oldMember.trainingPoints = 123456;
  oldMember.defensePoints = -7;
  oldMember.strengthPoints = 99;
  oldMember.hitPointPoints = 2147483647;
  oldMember.membershipDays = 45;  // beyond the editor's 30: kept
  oldMember.trainingUsesLeft = -1;
  oldMember.armWrestlesLeft = 6;
  oldMember.challengedChamp = 1;
  GymMember100::Bytes oldBytes = oldMember.Encode();
  ByteVector converted = ConvertMembers(ByteVector(oldBytes.begin(), oldBytes.end()));
  ASSERT_EQ(converted.size(), GymMember::kSize);
  GymMember::Bytes newBytes;
  std::copy(converted.begin(), converted.end(), newBytes.begin());
  GymMember m = GymMember::Decode(newBytes);
  EXPECT_EQ(m.lordAccount, -3);
  EXPECT_EQ(m.trainingPoints, 123456);
  EXPECT_EQ(m.defensePoints, -7);
  EXPECT_EQ(m.strengthPoints, 99);
  EXPECT_EQ(m.hitPointPoints, 2147483647);
  EXPECT_EQ(m.membershipDays, 45);
  EXPECT_EQ(m.trainingUsesLeft, -1);
  EXPECT_EQ(m.armWrestlesLeft, 6);
  EXPECT_EQ(m.challengedChamp, 1);
  EXPECT_EQ(m.blessed, 0);

  GymConfig100::Bytes raw;
  ByteVector old = Config100(10, 19);
  std::copy(old.begin(), old.end(), raw.begin());
  GymConfig100 c100 = GymConfig100::Decode(raw);
  GymConfig c = ConvertConfig(c100);
  EXPECT_EQ(c.lordDir.Text(), "..\\`2lord\\");
  EXPECT_EQ(c.champName.Text(), "`6Grum`%the`!Strong");
  EXPECT_EQ(c.monthlyCost, -1);
  EXPECT_EQ(c.champHitPoints, 5);
  EXPECT_EQ(c.pointsPerCharm, 20);
  EXPECT_EQ(c.champStrength, c100.champStrength);
  EXPECT_EQ(c.drugCost4, c100.drugCost4);
  EXPECT_TRUE(std::all_of(c.lordDir.raw.begin() + 11, c.lordDir.raw.end(), [](uint8_t x) { return x == 0; }));
}

// Each 1.00 record becomes its 25 bytes and blessed false, in the function
// and in the file the program writes: the expected 1.10 records are written
// out byte by byte, little-endian (account 2, training 4, defense 4,
// strength 4, hit points 4, days 2, uses 2, wrestles 2, champion 1, blessed
// 1).
TEST(Upgrade, MemberFileConversionGivesEachRecordByteExact) {
  auto member = [](int16_t account, int32_t training, int32_t defense, int32_t strength, int32_t hitPoints,
                   int16_t days, int16_t uses, int16_t wrestles, uint8_t champ) {
    GymMember100 m;
    m.lordAccount = account;
    m.trainingPoints = training;
    m.defensePoints = defense;
    m.strengthPoints = strength;
    m.hitPointPoints = hitPoints;
    m.membershipDays = days;
    m.trainingUsesLeft = uses;
    m.armWrestlesLeft = wrestles;
    m.challengedChamp = champ;
    return m;
  };
  const struct {
    const char* name;
    GymMember100 old;
    ByteVector expected;
  } records[] = {
      {"all zero", member(0, 0, 0, 0, 0, 0, 0, 0, 0), ByteVector(26, 0)},
      {"typical", member(4, 1500, 20, 35, 120, 30, 5, 3, 1), {0x04, 0x00, 0xDC, 0x05, 0x00, 0x00, 0x14, 0x00, 0x00,
                                                              0x00, 0x23, 0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00,
                                                              0x1E, 0x00, 0x05, 0x00, 0x03, 0x00, 0x01, 0x00}},
      {"negative values",
       member(-3, -123456, -7, -1, -2147483647 - 1, -30, -1, -6, 0),
       {0xFD, 0xFF, 0xC0, 0x1D, 0xFE, 0xFF, 0xF9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0x00, 0x00, 0x00, 0x80, 0xE2, 0xFF, 0xFF, 0xFF, 0xFA, 0xFF, 0x00, 0x00}},
      {"largest values",
       member(32767, 2147483647, 2147483647, 2147483647, 2147483647, 32767, 32767, 32767, 1),
       {0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF,
        0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0x01, 0x00}},
      {"a boolean byte that is neither 0 nor 1",
       member(1, 2, 3, 4, 5, 6, 7, 8, 0xFF),
       {0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00,
        0x00, 0x05, 0x00, 0x00, 0x00, 0x06, 0x00, 0x07, 0x00, 0x08, 0x00, 0xFF, 0x00}},
      {"every byte its own value",
       GymMember100::Decode([] {
         GymMember100::Bytes b{};
         for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0x80 + i * 5);
         return b;
       }()),
       {0x80, 0x85, 0x8A, 0x8F, 0x94, 0x99, 0x9E, 0xA3, 0xA8, 0xAD, 0xB2, 0xB7, 0xBC,
        0xC1, 0xC6, 0xCB, 0xD0, 0xD5, 0xDA, 0xDF, 0xE4, 0xE9, 0xEE, 0xF3, 0xF8, 0x00}},
  };
  ByteVector file;
  for (const auto& r : records) AppendRecord(file, r.old);
  const std::size_t count = sizeof(records) / sizeof(records[0]);
  ByteVector withPiece = file;
  withPiece.insert(withPiece.end(), {1, 2, 3});  // never a record: not carried over

  TempDir dir;
  Lay(dir, withPiece, Config100(10, 19));
  ProgramRun run = RunWith(dir, "Y");
  ASSERT_EQ(run.code, 0) << run.report;
  const struct {
    const char* what;
    ByteVector converted;
  } outputs[] = {{"ConvertMembers", ConvertMembers(withPiece)},
                 {"the program's PLAYER.GYM", ReadBytes(dir / "PLAYER.GYM")}};
  for (const auto& out : outputs) {
    ASSERT_EQ(out.converted.size(), count * GymMember::kSize) << out.what;
    for (std::size_t i = 0; i < count; ++i) {
      ByteVector got(out.converted.begin() + static_cast<std::ptrdiff_t>(i * GymMember::kSize),
                     out.converted.begin() + static_cast<std::ptrdiff_t>((i + 1) * GymMember::kSize));
      EXPECT_EQ(got, records[i].expected) << out.what << ", record " << i << ": " << records[i].name;
    }
  }
}

TEST(Upgrade, QuestionTakesOnlyNOrYAndEchoesNothing) {
  struct Case {
    const char* name;
    std::string keys;
    bool converts;
  } cases[] = {
      {"N", "N", false},
      {"n", "n", false},
      {"y", "y", true},
      {"other keys and Enter are ignored before N", std::string("x\r 1q\x1b", 6) + "N", false},
      {"an extended key whose scan code reads Y is ignored", std::string("\0Y", 2) + "n", false},
      {"an extended key whose scan code reads N is ignored", std::string("\0N", 2) + "Y", true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ByteVector members = Members100(2);
    ByteVector config = Config100(10, 19);
    Lay(dir, members, config);
    ProgramRun r = RunWith(dir, c.keys);
    EXPECT_EQ(r.code, 0) << c.name << ": " << r.report;
    EXPECT_EQ(ReadBytes(dir / "PLAYER.GYM"), c.converts ? Members110Of(members) : members) << c.name;
    EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), c.converts ? Config110Of(config) : config) << c.name;
    EXPECT_FALSE(PathExists(dir / "PLAYER.$$$")) << c.name;
    EXPECT_FALSE(PathExists(dir / "GYM.$$$")) << c.name;
    for (const Screen& frame : r.frames) ExpectOnlyQuestion(frame, c.name);
    EXPECT_EQ(r.last().cursorColumn, 1) << c.name;
    EXPECT_EQ(r.last().cursorLine, 2) << c.name;
  }
}

TEST(Upgrade, BreakAtTheQuestionEndsWith255AndTouchesNothing) {
  TempDir dir;
  ByteVector members = Members100(2);
  ByteVector config = Config100(10, 19);
  Lay(dir, members, config);
  ProgramRun r = RunWith(dir, std::vector<Key>{Key::Char('x'), Key::Break(), Key::Char('Y')});
  EXPECT_EQ(r.code, kBreakExitCode);
  EXPECT_EQ(ReadBytes(dir / "PLAYER.GYM"), members);
  EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), config);
}

TEST(Upgrade, RefusesAndLeavesBothFilesAsTheyWere) {
  ByteVector members = Members100(3);
  ByteVector config = Config100(10, 19);
  ByteVector members110 = Members110Of(members);         // 78 bytes: 1.10 only
  ByteVector config110 = Config110Of(config);            // 560 bytes
  ByteVector members650 = Members110Of(Members100(25));  // 650 bytes: both layouts
  ByteVector membersWithPiece(members110.begin(), members110.begin() + 60);
  struct Case {
    const char* name;
    std::optional<ByteVector> members;
    std::optional<ByteVector> config;
    const char* readOnly;  // a file without write permission, or nullptr
    int code;
    const char* says;  // on the screen, and in the report unless code is 0
  } cases[] = {
      {"missing PLAYER.GYM", std::nullopt, config, nullptr, 2, "opening PLAYER.GYM"},
      {"missing TORVAL.DAT", members, std::nullopt, nullptr, 2, "opening TORVAL.DAT"},
      {"both missing", std::nullopt, std::nullopt, nullptr, 2, "opening PLAYER.GYM"},
      {"short TORVAL.DAT", members, ByteVector(config.begin(), config.begin() + 300), nullptr, 100,
       "reading TORVAL.DAT: 300 bytes"},
      {"empty TORVAL.DAT", members, ByteVector{}, nullptr, 100, "reading TORVAL.DAT: 0 bytes"},
      {"TORVAL.DAT of 559 bytes", members, ByteVector(config110.begin(), config110.begin() + 559), nullptr, 13,
       "checking TORVAL.DAT: 559 bytes"},
      {"long TORVAL.DAT", members, ByteVector(600, 1), nullptr, 13, "checking TORVAL.DAT: 600 bytes"},
      {"read-only PLAYER.GYM", members, config, "PLAYER.GYM", 5, "opening PLAYER.GYM"},
      {"read-only TORVAL.DAT", members, config, "TORVAL.DAT", 5, "opening TORVAL.DAT"},
      {"1.10 members with a 1.00 configuration", members110, config, nullptr, 13,
       "checking PLAYER.GYM: 78 bytes, either 3 records in the 1.10 layout or 3 records in the 1.00 layout and "
       "3 bytes more, while TORVAL.DAT looks like the 1.00 layout (558 bytes): if they are 1.00 records, cut "
       "PLAYER.GYM to 75 bytes and run upgrade again; if they are 1.10 records, put back the TORVAL.DAT that "
       "belongs to them"},
      {"one 1.10 member's size with a 1.00 configuration", ByteVector(26, 0), config, nullptr, 13,
       "26 bytes, either 1 record in the 1.10 layout or 1 record in the 1.00 layout and 1 byte more"},
      {"1.00 members with a 1.10 configuration", members, config110, nullptr, 13,
       "checking PLAYER.GYM: 75 bytes, not whole 1.10 records, while TORVAL.DAT looks like the 1.10 layout"},
      {"a member file with a piece and a 1.10 configuration", membersWithPiece, config110, nullptr, 13,
       "checking PLAYER.GYM: 60 bytes"},
      {"a 1.10 pair", members110, config110, nullptr, 0, "look like the 1.10 layout. Nothing was changed."},
      {"a 1.10 pair with an empty member file", ByteVector{}, config110, nullptr, 0,
       "look like the 1.10 layout. Nothing was changed."},
      {"a 1.10 pair whose member file fits both layouts", members650, config110, nullptr, 0,
       "look like the 1.10 layout. Nothing was changed."},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Lay(dir, c.members, c.config);
    if (c.readOnly != nullptr) ::chmod((dir / c.readOnly).c_str(), 0444);
    ProgramRun r = RunWith(dir, "Y");
    EXPECT_EQ(r.code, c.code) << c.name << ": " << r.report;
    EXPECT_EQ(ReadBytes(dir / "PLAYER.GYM"), c.members.value_or(ByteVector{})) << c.name;
    EXPECT_EQ(PathExists(dir / "PLAYER.GYM"), c.members.has_value()) << c.name;
    EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), c.config.value_or(ByteVector{})) << c.name;
    EXPECT_EQ(PathExists(dir / "TORVAL.DAT"), c.config.has_value()) << c.name;
    EXPECT_FALSE(PathExists(dir / "PLAYER.$$$")) << c.name;
    EXPECT_FALSE(PathExists(dir / "GYM.$$$")) << c.name;
    std::string screen = ScreenText(r.last());
    EXPECT_EQ(Trimmed(LineText(r.last(), 1)), kUpgradeQuestion) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(r.report, "") << c.name;
      EXPECT_NE(screen.find(c.says), std::string::npos) << c.name << "\n" << ScreenDump(r.last());
    } else {
      std::string start = "upgrade: error " + std::to_string(c.code) + " (";
      EXPECT_EQ(r.report.rfind(start, 0), 0u) << c.name << ": " << r.report;
      EXPECT_NE(r.report.find(c.says), std::string::npos) << c.name << ": " << r.report;
      EXPECT_NE(r.report.find("; nothing was converted"), std::string::npos) << c.name << ": " << r.report;
      EXPECT_EQ(r.report.find('\n'), std::string::npos) << c.name;
      // The report is the caller's to write, once, below the screen: the
      // screen keeps only the question.
      EXPECT_EQ(Trimmed(screen.substr(kScreenColumns)), "") << c.name << "\n" << ScreenDump(r.last());
    }
  }
}

// A power cut during upgrade can leave the member file at its new length
// with zeros where its new last bytes belong, although those bytes (the
// last member's fields, moved back) are not zero: the zeros are the
// change's own, not another program's, so the next start puts both files
// back to their old content.
TEST(Upgrade, PowerCutLeavingZerosAtTheNewEndBringsBothFilesBack) {
  TempDir dir;
  const ByteVector members = Members100(3);
  const ByteVector config = Config100(10, 19);
  ASSERT_NE(members.back(), 0) << "the last member's last field must not be zero";
  Lay(dir, members, config);
  // The journal as upgrade wrote it, taken when upgrade would delete it.
  struct KeepJournal : FaultInjector {
    int BeforeOperation(FileOp op, const std::string& path) override {
      const std::string name = "PLAYER.TJ$";  // whatever the host's separator before it
      bool journalPath = path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0;
      if (op == FileOp::kDelete && journalPath && journal.empty()) {
        journal = ReadBytes(path);
        return kErrorAccessDenied;
      }
      return 0;
    }
    ByteVector journal;
  } keep;
  (void)RunWith(dir, "Y", &keep);
  ASSERT_FALSE(keep.journal.empty());
  const ByteVector newMembers = Members110Of(members);
  ASSERT_EQ(ReadBytes(dir / "PLAYER.GYM"), newMembers);

  // The configuration reached; the member file has its new length, but its
  // bytes behind the old length never did.
  ByteVector cut = newMembers;
  std::fill(cut.begin() + static_cast<std::ptrdiff_t>(members.size()), cut.end(), 0);
  ASSERT_NE(cut, newMembers);
  WriteBytes(dir / "PLAYER.GYM", cut);
  WriteBytes(dir / "PLAYER.TJ$", keep.journal);
  ProgramRun next = RunWith(dir, "N");
  EXPECT_EQ(next.code, 0) << next.report;
  EXPECT_EQ(ReadBytes(dir / "PLAYER.GYM"), members);
  EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), config);
  EXPECT_FALSE(PathExists(dir / "PLAYER.TJ$"));
}

// Fails every write of one file, the way a full disk refuses it.
class FailWritesOf : public FaultInjector {
 public:
  explicit FailWritesOf(std::string suffix) : suffix_(std::move(suffix)) {}
  int BeforeOperation(FileOp op, const std::string& hostPath) override {
    bool of = hostPath.size() >= suffix_.size() &&
              hostPath.compare(hostPath.size() - suffix_.size(), suffix_.size(), suffix_) == 0;
    return op == FileOp::kWrite && of ? kErrorWrite : 0;
  }

 private:
  std::string suffix_;
};

// The second file fails after the first one was changed: the first is
// changed back, the report says that nothing was converted, and the next run
// converts both.
TEST(Upgrade, SecondFileFailingUndoesTheFirst) {
  TempDir dir;
  ByteVector members = Members100(26);
  ByteVector config = Config100(10, 19);
  Lay(dir, members, config);
  FailWritesOf faults("TORVAL.DAT");
  ProgramRun failed = RunWith(dir, "Y", &faults);
  EXPECT_EQ(failed.code, kErrorWrite);
  EXPECT_NE(failed.report.find("writing TORVAL.DAT"), std::string::npos) << failed.report;
  EXPECT_NE(failed.report.find("; nothing was converted"), std::string::npos) << failed.report;
  EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), config);
  EXPECT_EQ(ReadBytes(dir / "PLAYER.GYM"), members);
  EXPECT_FALSE(PathExists(dir / "PLAYER.TJ$")) << "a file the change never reached needs no undo";

  ProgramRun again = RunWith(dir, "Y");
  EXPECT_EQ(again.code, 0) << again.report;
  EXPECT_EQ(ReadBytes(dir / "PLAYER.GYM"), Members110Of(members));
  EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), Config110Of(config));

  ProgramRun third = RunWith(dir, "Y");
  EXPECT_EQ(third.code, 0);
  EXPECT_NE(ScreenText(third.last()).find("look like the 1.10 layout. Nothing was changed."), std::string::npos);
  EXPECT_EQ(ReadBytes(dir / "PLAYER.GYM"), Members110Of(members));
}

// A PLAYER.$$$ that is not the conversion of the member file (left by
// TORVAL, say) is no reason to replace anything.
TEST(Upgrade, ForeignTemporaryBesideA110PairIsLeftAlone) {
  TempDir dir;
  ByteVector members = Members110Of(Members100(25));  // 650 bytes
  ByteVector config = Config110Of(Config100(10, 19));
  ByteVector stale(members.begin(), members.begin() + 260);
  Lay(dir, members, config);
  WriteBytes(dir / "PLAYER.$$$", stale);
  ProgramRun r = RunWith(dir, "Y");
  EXPECT_EQ(r.code, 0) << r.report;
  EXPECT_NE(ScreenText(r.last()).find("look like the 1.10 layout. Nothing was changed."), std::string::npos);
  EXPECT_EQ(ReadBytes(dir / "PLAYER.GYM"), members);
  EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), config);
  EXPECT_EQ(ReadBytes(dir / "PLAYER.$$$"), stale);
}

// Every file operation of an upgrade, failed in turn and failed from there
// on: once a program has started again, both files are old or both new, as
// the report says; and a run without the fault then leaves both converted
// exactly once. (A failure that harms nothing, such as a directory that
// cannot be listed, lets the upgrade finish.)
TEST(Upgrade, EveryFailedOperationLeavesOldOrNewAndTheNextRunFinishes) {
  ByteVector withPiece = Members100(4);
  withPiece.resize(3 * GymMember100::kSize + 5);
  for (const ByteVector& members : {withPiece, Members100(26)}) {
    ByteVector config = Config100(10, 19);
    ByteVector newMembers = Members110Of(members);
    ByteVector newConfig = Config110Of(config);
    TempDir dir;
    Lay(dir, members, config);
    CountingFaults counter;
    ASSERT_EQ(RunWith(dir, "Y", &counter).code, 0);
    long operations = counter.count;
    ASSERT_GE(operations, 10);
    for (bool onward : {false, true}) {
      for (long k = 1; k <= operations; ++k) {
        std::string name =
            std::to_string(members.size()) + " bytes, operation " + std::to_string(k) + (onward ? " onward" : "");
        Lay(dir, members, config);
        CountingFaults faults;
        faults.failAt = k;
        faults.failOnward = onward;
        ProgramRun r = RunWith(dir, "Y", &faults);
        FileServices next(dir.path());
        next.Recover("PLAYER.GYM");
        ByteVector nowMembers = ReadBytes(dir / "PLAYER.GYM");
        ByteVector nowConfig = ReadBytes(dir / "TORVAL.DAT");
        bool membersNew = nowMembers == newMembers;
        bool configNew = nowConfig == newConfig;
        EXPECT_TRUE(membersNew || nowMembers == members) << name;
        EXPECT_TRUE(configNew || nowConfig == config) << name;
        EXPECT_EQ(membersNew, configNew) << name;
        EXPECT_FALSE(PathExists(dir / "PLAYER.TJ$")) << name;
        if (r.code != 0) {
          const char* state = configNew ? "; both files are converted" : "; nothing was converted";
          EXPECT_NE(r.report.find(state), std::string::npos) << name << ": " << r.report;
        } else {
          EXPECT_TRUE(configNew) << name << ": a run that ended normally converted nothing";
        }

        ProgramRun again = RunWith(dir, "Y");
        EXPECT_EQ(again.code, 0) << name << ", run again: " << again.report;
        EXPECT_EQ(ReadBytes(dir / "PLAYER.GYM"), newMembers) << name << ", run again";
        EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), newConfig) << name << ", run again";
      }
    }
  }
}

// The converted files are what TORVAL reads: its load takes the values as
// they were, and the program starts and ends normally on them.
TEST(Upgrade, TorvalReadsTheConvertedFiles) {
  TempDir dir;
  Lay(dir, Members100(3), Config100(10, 19));
  ASSERT_EQ(RunWith(dir, "Y").code, 0);

  FileServices files(dir.path());
  GymConfig config;
  LoadConfig(files, config);
  EXPECT_EQ(config.lordDir.Text(), "..\\`2lord\\");
  EXPECT_EQ(config.champName.Text(), "`6Grum`%the`!Strong");
  EXPECT_EQ(config.monthlyCost, -1);
  EXPECT_EQ(config.champHitPoints, 5);
  EXPECT_EQ(config.pointsPerCharm, 20);

  ProgramRun torval = RunProgram(Program::kTorval, dir.path(), "Q");
  EXPECT_EQ(torval.code, 0) << torval.report;
}

}  // namespace

}  // namespace gym
