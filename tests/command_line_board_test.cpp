// torval members, install, uninstall and check against a small board: a
// module directory and a LORD directory side by side, TORVAL.DAT naming the
// LORD directory relatively (..\lord\), so that two boards hold the same
// bytes and a scripted command can be compared with the interactive one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "board.h"
#include "datafiles/config_file.h"
#include "datafiles/history.h"
#include "expect_text.h"
#include "fault_host.h"
#include "files/journal.h"
#include "json_reader.h"
#include "program_run.h"
#include "records/records.h"
#include "scripted_terminal.h"
#include "temp_dir.h"
#include "torn_journal.h"
#include "torval/command_line_tools.h"
#include "torval/script_text.h"
#include "torval/torval.h"

namespace gym {

namespace {

namespace fs = std::filesystem;

// Gives every column its own value so that swapped columns show up in the expected output:
// Member(1, 100) is listed with 100, 101, 102 and 103 points, 30 days, 4 uses and 2 wrestles.
GymMember Member(int16_t account, int32_t training) {
  GymMember m = SeededMember(account, training);
  m.membershipDays = 30;
  m.trainingUsesLeft = 4;
  m.armWrestlesLeft = 2;
  return m;
}

// An entry of the module list is two lines, each ended by CR LF: the program with its directory
// behind " * ", then the coloured title. kOwnEntry has the program line that install writes for
// --gym-dir C:\GYM, so the directories in the tests and this text must change together.
const std::string kOtherModule = "C:\\DOORS\\BARAK\\BARAK.EXE * C:\\DOORS\\BARAK\\\r\n`6Barak's Jungle `0Gym\r\n";
const std::string kOwnEntry = "C:\\GYM\\GYM.EXE * C:\\GYM\\\r\n`1T`9h`%r`9a`1g`2's Gymnasium\r\n";
const std::string kOldNews = "  `2The smith's forge burned down.\r\n";

// The real host, except that one name (a file or directory) may not be
// written, as a read-only file or directory of another user looks.
class ReadOnlyHost : public FaultInjector {
 public:
  // weakly_canonical also takes a path that does not exist and resolves "..", so the target and
  // the path asked about later compare equal however each is spelled.
  explicit ReadOnlyHost(const std::string& hostPath) : target_(fs::weakly_canonical(hostPath)) {}
  // No operation is made to fail here. What changes is the answer of MayWrite, so the tests show
  // whether a command asks before it writes.
  int BeforeOperation(FileOp, const std::string&) override { return 0; }
  HostStatus MayWrite(const std::string& path, bool& writable) override {
    HostStatus status = FaultInjector::MayWrite(path, writable);
    // Only a successful answer is turned into a no, and only for the target itself. With "gym" as
    // the target, gym/TORVAL.DAT still gets its own answer.
    if (status.ok() && fs::weakly_canonical(path) == target_) writable = false;
    return status;
  }

 private:
  fs::path target_;
};

// A board of its own for each test or case. The tests spoil files directly through Gym and Lord,
// run a command with Tool or Interactive, and compare Files() from before and after to show what
// was touched.
class Board {
 public:
  // The scenario tests' board (board.h) with a second LORD directory lord2,
  // players whose names hold colour codes and upper-half bytes, a member
  // file whose record 0 and member 2 both name account 0, and its own module
  // list and news.
  Board() {
    // The layout has to come first: the writes below go into its gym and lord directories and
    // replace files there, while lord2 is added without a module list.
    LayOutBoard(root.path());
    MakeDir(root / "lord2");
    // Record 0 is no member, so members 1, 2 and 3 have accounts 1, 0 and 2, one for each player
    // below. Counting record 0 as a member would make account 0 a duplicate and the healthy board
    // unhealthy.
    SetMembers({Member(0, 0), Member(1, 100), Member(0, 200), Member(2, 300)});
    // A LORD account is the index of a record here, counted from 0. The names come out as Grimbold
    // (the codes `2 and `% vanish), Maärwen (the byte 0x84 becomes ä) and Old Tobias.
    WriteBytes(Lord("PLAYER.DAT"),
               RecordsBytes(std::vector<LordPlayerRecord>{PlayerNamed("`2Grim`%bold"), PlayerNamed("Ma\x84rwen"),
                                                          PlayerNamed("Old Tobias")}));
    // Exactly one entry of the module, behind another one: with none or two of them, check would
    // have a finding on every board that is meant to be healthy.
    WriteText(Lord("3RDPARTY.DAT"), kOtherModule + kOwnEntry);
    WriteText(Lord("LOGNOW.TXT"), kOldNews);
  }

  // PLAYER.GYM of these records (the first is no member).
  void SetMembers(const std::vector<GymMember>& records) { WriteBytes(Gym("PLAYER.GYM"), RecordsBytes(records)); }

  std::string Gym(const std::string& name) const { return root / ("gym/" + name); }
  std::string Lord(const std::string& name) const { return root / ("lord/" + name); }

  // The host is passed on as a plain pointer, so it has to outlive the call.
  ToolRun Tool(const std::vector<std::string>& args, HostFiles* host = nullptr) {
    return RunTool(root / "gym", args, host);
  }

  // The interactive program on keys; returns its exit code.
  int Interactive(const std::string& keys) {
    // A key left over means that the program ended before the end of the script, so the test did
    // not take the path its keys describe. These are EXPECTs, so the exit code still reaches the
    // caller.
    ProgramRun run = RunProgram(Program::kTorval, root / "gym", keys);
    EXPECT_EQ(run.keysLeft, 0u);
    EXPECT_EQ(run.report, "");
    return run.code;
  }

  // Every file of the board with its bytes.
  std::map<std::string, std::vector<uint8_t>> Files() const {
    std::map<std::string, std::vector<uint8_t>> files;
    // Names are relative to the root, so that two boards in different temporary directories can
    // compare equal. Directories are not in the map: one that a command made or removed, as long
    // as no file went with it, is not noticed.
    for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
      if (entry.is_regular_file()) {
        files[fs::relative(entry.path(), root.path()).generic_string()] = ReadBytes(entry.path().string());
      }
    }
    return files;
  }

  TempDir root;
};

TEST(MembersCommand, ListsEveryMemberWithItsLordName) {
  Board board;
  board.SetMembers({Member(2, 0), Member(1, 100), Member(0, 200), Member(3, 300), Member(-1, 400)});
  GymMember flagged = Member(2, 500);
  flagged.challengedChamp = 1;
  flagged.blessed = 7;  // any byte other than 0 reads as true
  std::vector<uint8_t> bytes = ReadBytes(board.Gym("PLAYER.GYM"));
  std::vector<uint8_t> more = RecordBytes(flagged);
  bytes.insert(bytes.end(), more.begin(), more.end());
  bytes.push_back(0x55);  // a trailing piece holds no member
  WriteBytes(board.Gym("PLAYER.GYM"), bytes);
  auto before = board.Files();

  ToolRun csv = board.Tool({"members", "--csv"});
  ASSERT_EQ(csv.code, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "number,lordAccount,lordName,trainingPoints,defensePoints,strengthPoints,hitPointPoints,membershipDays,"
            "trainingUsesLeft,armWrestlesLeft,challengedChamp,blessed\r\n"
            "1,1,Maärwen,100,101,102,103,30,4,2,false,false\r\n"
            "2,0,Grimbold,200,201,202,203,30,4,2,false,false\r\n"
            "3,3,,300,301,302,303,30,4,2,false,false\r\n"
            "4,-1,,400,401,402,403,30,4,2,false,false\r\n"
            "5,2,Old Tobias,500,501,502,503,30,4,2,true,true\r\n");

  ToolRun json = board.Tool({"members", "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  std::optional<JsonValue> doc = ParseJson(json.out);
  ASSERT_TRUE(doc) << json.out;
  const std::vector<JsonValue>& members = (*doc)["members"].items;
  ASSERT_EQ(members.size(), 5u);
  EXPECT_EQ(members[0]["lordName"].text, "Maärwen");
  EXPECT_EQ(members[2]["lordName"].type, JsonValue::Type::kNull) << "an account past the end has no name";
  EXPECT_EQ(members[3]["lordAccount"].number, -1);
  EXPECT_EQ(members[4]["hitPointPoints"].number, 503);
  EXPECT_TRUE(members[4]["blessed"].boolean);
  EXPECT_EQ(members[4].members.size(), 12u);

  ToolRun table = board.Tool({"members"});
  ASSERT_EQ(table.code, 0) << table.err;
  EXPECT_EQ(table.out,
            "No.  Account  LORD name                       Training  Defense  Strength   HP  Days  Uses  Wrestles  "
            "Champ  Blessed\n"
            "  1        1  Maärwen                              100      101       102  103    30     4         2  "
            "false    false\n"
            "  2        0  Grimbold                             200      201       202  203    30     4         2  "
            "false    false\n"
            "  3        3  Player Not Found in PLAYER.DAT       300      301       302  303    30     4         2  "
            "false    false\n"
            "  4       -1  Player Not Found in PLAYER.DAT       400      401       402  403    30     4         2  "
            "false    false\n"
            "  5        2  Old Tobias                           500      501       502  503    30     4         2  "
            " true     true\n");
  EXPECT_EQ(board.Files(), before) << "listing changes nothing";
}

TEST(MembersCommand, WithoutPlayerDatAndWithoutMembers) {
  Board board;
  fs::remove(board.Lord("PLAYER.DAT"));
  ToolRun run = board.Tool({"members"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("  1        1  PLAYER.DAT not Found"), std::string::npos) << run.out;

  board.SetMembers({Member(0, 0)});
  run = board.Tool({"members", "--json"});
  EXPECT_EQ(run.out, "{\"version\": 1, \"members\": []}\n");

  fs::remove(board.Gym("PLAYER.GYM"));
  run = board.Tool({"members"});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err.rfind("TORVAL: error 2 (file not found) opening PLAYER.GYM", 0), 0u) << run.err;
  EXPECT_EQ(board.Tool({"members", "--csv", "--json"}).code, kArgumentExitCode);
}

// members N, --account and --name pick members; members set and delete
// change one through the player editor's own save and delete: only the
// fields named are written, by the editor's limits, and a dry run agrees
// with the real run's exit code and writes nothing. Each case on a fresh
// board: the exit code, both streams, and PLAYER.GYM after.
TEST(MembersCommand, PickSetAndDeleteTable) {
  const std::vector<GymMember> start = {Member(0, 0), Member(1, 100), Member(0, 200), Member(2, 300)};
  auto with = [&](std::size_t n, const std::function<void(GymMember&)>& change) {
    std::vector<GymMember> records = start;
    change(records[n]);
    return records;
  };
  std::vector<GymMember> withoutTwo = {start[0], start[1], start[3]};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string out;  // held by standard output ("" for nothing at all)
    std::string err;  // held by standard error ("" for nothing at all)
    std::vector<GymMember> after;
  } cases[] = {
      {"one member by number", {"members", "--csv", "2"}, 0, "\r\n2,0,Grimbold,200,", "", start},
      {"no member of that number", {"members", "4"}, 1, "", "no member 4 (PLAYER.GYM holds members 1 to 3)", start},
      {"member 0 is none", {"members", "0"}, 64, "", "'0' is no member number", start},
      {"by LORD account", {"members", "--json", "--account", "2"}, 0, "\"number\": 3,", "", start},
      {"a negative account", {"members", "--account=-1"}, 1, "", "no member has LORD account -1", start},
      {"by part of the name, colour codes and case not counting",
       {"members", "--csv", "--name", "MBOL"},
       0,
       "2,0,Grimbold",
       "",
       start},
      {"no name contains it", {"members", "--name", "zz"}, 1, "", "contains 'zz'", start},
      {"two picks at once", {"members", "1", "--account", "1"}, 64, "", "pick by one of", start},
      {"set by the editor's limits",
       {"members", "set", "2", "trainingPoints=-5", "membershipDays=45", "blessed=true"},
       0,
       "trainingPoints = 0\nmembershipDays = 30\nblessed = true\n",
       "",
       with(2,
            [](GymMember& m) {
              m.trainingPoints = 0;
              m.membershipDays = 30;
              m.blessed = 1;
            })},
      {"a 16-bit field keeps the low 16 bits",
       {"members", "set", "1", "trainingUsesLeft=65537"},
       0,
       "trainingUsesLeft = 1\n",
       "",
       with(1, [](GymMember& m) { m.trainingUsesLeft = 1; })},
      {"set, a dry run",
       {"members", "set", "--dry-run", "2", "defensePoints=9"},
       0,
       "defensePoints = 9\n",
       "nothing was written",
       start},
      {"set, JSON",
       {"members", "set", "--json", "3", "challengedChamp=true"},
       0,
       "{\"version\": 1, \"command\": \"members set\", \"dryRun\": false, \"changed\": true, \"member\": {\"number\": "
       "3,",
       "",
       with(3, [](GymMember& m) { m.challengedChamp = 1; })},
      {"an unknown field",
       {"members", "set", "1", "lordAccount=5"},
       64,
       "",
       "unknown member field 'lordAccount'",
       start},
      {"no number", {"members", "set", "1", "trainingPoints=many"}, 64, "", "is not a number", start},
      {"a flag takes true or false", {"members", "set", "1", "blessed=1"}, 64, "", "neither true nor false", start},
      {"all or none", {"members", "set", "1", "defensePoints=4", "blessed=yes"}, 64, "", "blessed", start},
      {"set on no member", {"members", "set", "7", "blessed=true"}, 1, "", "no member 7", start},
      {"set, a dry run on no member",
       {"members", "set", "--dry-run", "7", "blessed=true"},
       1,
       "",
       "no member 7",
       start},
      {"delete", {"members", "delete", "2"}, 0, "member 2 deleted: LORD account 0, Grimbold\n", "", withoutTwo},
      {"delete, a dry run",
       {"members", "delete", "--dry-run", "2"},
       0,
       "member 2 would be deleted",
       "nothing was written",
       start},
      {"delete of no member", {"members", "delete", "4"}, 1, "", "no member 4", start},
      {"delete takes no fields", {"members", "delete", "1", "blessed=true"}, 64, "", "unexpected argument", start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.SetMembers(start);
    auto before = board.Files();
    ToolRun r = board.Tool(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    ExpectStreamHolds(r.out, c.out);
    ExpectStreamHolds(r.err, c.err);
    EXPECT_EQ(ReadBytes(board.Gym("PLAYER.GYM")), RecordsBytes(c.after));
    auto after = board.Files();
    // A change is recorded in the history beside it; nothing else changes.
    EXPECT_EQ(after.count("gym/TORVAL.HIS") == 1, RecordsBytes(c.after) != RecordsBytes(start))
        << "the history records exactly the changes";
    after.erase("gym/TORVAL.HIS");
    after.erase("gym/PLAYER.GYM");
    before.erase("gym/PLAYER.GYM");
    EXPECT_EQ(after, before) << "no other file changes";
  }
}

// The real host, except that the game rewrites PLAYER.GYM (member 2 now
// holds another LORD account) just before the command takes its lock.
class GameMovesMember : public FaultInjector {
 public:
  explicit GameMovesMember(std::vector<uint8_t> moved) : moved_(std::move(moved)) {}
  int BeforeOperation(FileOp op, const std::string& path) override {
    if (op == FileOp::kLock && !done_ && path.find("PLAYER.GYM") != std::string::npos) {
      done_ = true;
      PokeAll(path);
    }
    return 0;
  }

 private:
  void PokeAll(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fwrite(moved_.data(), 1, moved_.size(), f);
    std::fclose(f);
  }
  std::vector<uint8_t> moved_;
  bool done_ = false;
};

// A member that the game moved between the command's read and its write is
// not changed: a line says so, exit 1, and the game's bytes stay.
TEST(MembersCommand, MemberMovedMeanwhileIsNotWritten) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"members", "set", "2", "blessed=true"},
                                               std::vector<std::string>{"members", "delete", "2"}}) {
    SCOPED_TRACE(args[1]);
    Board board;
    board.SetMembers({Member(0, 0), Member(1, 100), Member(0, 200), Member(2, 300)});
    std::vector<uint8_t> moved = RecordsBytes(std::vector<GymMember>{Member(0, 0), Member(1, 100), Member(2, 300)});
    GameMovesMember game(moved);
    ToolRun r = board.Tool(args, &game);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("member 2 no longer holds LORD account 0"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    std::vector<uint8_t> now = ReadBytes(board.Gym("PLAYER.GYM"));
    EXPECT_TRUE(std::equal(moved.begin(), moved.end(), now.begin())) << "the game's bytes stay";
  }
}

// The scripted install and uninstall against the interactive commands I and
// U: the same files, byte for byte, on two boards alike.
TEST(InstallCommand, MakesTheChangesOfTheInteractiveCommands) {
  struct Case {
    const char* name;
    std::string list;  // 3RDPARTY.DAT before ("-" for none)
    std::string keys;  // the interactive command
    std::vector<std::string> args;
  } cases[] = {
      {"install into a list of other modules", kOtherModule, "IYYC:\\GYM\rQ", {"install", "--gym-dir", "C:\\GYM"}},
      {"install creates a missing list", "-", "IYYC:\\GYM\\\rQ", {"install", "--gym-dir=C:\\GYM\\"}},
      {"install into another LORD directory",
       "-",
       "IYN..\\lord2\rD:\\DOORS\\GYM\rQ",
       {"install", "--gym-dir", "D:\\DOORS\\GYM", "--lord-dir", "..\\lord2"}},
      {"install again", kOtherModule + kOwnEntry, "IYYC:\\GYM\rYQ", {"install", "--again", "--gym-dir", "C:\\GYM"}},
      {"uninstall", kOtherModule + kOwnEntry + kOwnEntry, "UY Q", {"uninstall"}},
      {"uninstall in another LORD directory", "-", "UN..\\lord\r Q", {"uninstall", "--lord-dir", "..\\lord\\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board interactive, scripted;
    for (Board* b : {&interactive, &scripted}) {
      if (c.list == "-") {
        fs::remove(b->Lord("3RDPARTY.DAT"));
      } else {
        WriteText(b->Lord("3RDPARTY.DAT"), c.list);
      }
      if (c.args[0] == "uninstall" && c.list == "-") {  // the list lies in the directory given
        GymConfig config;
        SetDefaultConfig(config);
        config.lordDir.Assign("..\\lord2\\");
        WriteBytes(b->Gym("TORVAL.DAT"), RecordBytes(config));
        WriteText(b->Lord("3RDPARTY.DAT"), kOwnEntry);
      }
    }
    ASSERT_EQ(interactive.Interactive(c.keys), 0);
    ToolRun run = scripted.Tool(c.args);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Both record the change; the entries differ only in their time.
    auto scriptedFiles = scripted.Files(), interactiveFiles = interactive.Files();
    EXPECT_EQ(scriptedFiles.erase("gym/TORVAL.HIS"), interactiveFiles.erase("gym/TORVAL.HIS"));
    EXPECT_EQ(scriptedFiles, interactiveFiles);
  }
}

TEST(InstallCommand, RefusesWithoutChangingAnything) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string says;
  } cases[] = {
      {"no module directory", {"install"}, kArgumentExitCode, "--gym-dir"},
      {"an empty module directory", {"install", "--gym-dir", ""}, kArgumentExitCode, "--gym-dir"},
      {"an option without its value", {"install", "--gym-dir"}, kArgumentExitCode, "--gym-dir"},
      {"an option as the value", {"install", "--gym-dir", "--again"}, kArgumentExitCode, "--gym-dir needs a value"},
      {"an option given twice", {"install", "--gym-dir", "C:\\A", "--gym-dir=C:\\B"}, kArgumentExitCode, "twice"},
      {"a module directory too long for the entry line",
       {"install", "--gym-dir", "C:\\" + std::string(119, 'G')},
       kArgumentExitCode,
       "122"},
      {"a LORD directory too long for its file names",
       {"install", "--gym-dir", "C:\\GYM", "--lord-dir", std::string(243, 'L')},
       kArgumentExitCode,
       "243"},
      {"an unknown option", {"install", "--gym-dir", "C:\\GYM", "--force"}, kArgumentExitCode, "--force"},
      {"uninstall takes no module directory", {"uninstall", "--gym-dir", "C:\\GYM"}, kArgumentExitCode, "--gym-dir"},
      {"a wait that is no number of seconds", {"uninstall", "--wait", "soon"}, kArgumentExitCode, "--wait"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    auto before = board.Files();
    ToolRun run = board.Tool(c.args);
    EXPECT_EQ(run.code, c.code);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(board.Files(), before);
  }
}

// --lord-dir is saved first, as the screens' confirmation saves it: a list
// that is not there in the new directory fails after the save, and the
// report says that the directory was saved.
TEST(InstallCommand, LordDirIsSavedFirst) {
  Board board;
  ToolRun run = board.Tool({"uninstall", "--lord-dir", "..\\lord2"});
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("3RDPARTY.DAT"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("the new LORD directory ..\\lord2\\ was saved in TORVAL.DAT before this failure"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(board.Tool({"config", "lordDir"}).out, "..\\lord2\\\n");

  // Nothing else to do: the new directory is saved all the same.
  Board installed;
  fs::copy_file(installed.Lord("3RDPARTY.DAT"), installed.root / "lord2/3RDPARTY.DAT");
  ToolRun again = installed.Tool({"install", "--gym-dir", "C:\\GYM", "--lord-dir", "..\\lord2"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.out.find("lordDir saved: ..\\lord2\\"), std::string::npos) << again.out;
  EXPECT_EQ(installed.Tool({"config", "lordDir"}).out, "..\\lord2\\\n");
}

// A healthy board, and one finding of each kind on it: one line each, exit
// code 1, and not a byte of the board changed (a journal left is not rolled
// back, nor removed).
TEST(CheckCommand, HealthyBoard) {
  Board board;
  auto before = board.Files();
  ToolRun run = board.Tool({"check"});
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_EQ(run.out.find("finding"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ok: TORVAL.DAT: 560 bytes"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ok: ..\\lord\\3RDPARTY.DAT: the module is installed"), std::string::npos) << run.out;
  // "check: all is well" and its line end are 19 characters, so this verdict must be the last line
  // of the output.
  EXPECT_EQ(run.out.substr(run.out.size() - 19), "check: all is well\n");

  ToolRun json = board.Tool({"check", "--json"});
  EXPECT_EQ(json.code, 0);
  std::optional<JsonValue> doc = ParseJson(json.out);
  ASSERT_TRUE(doc) << json.out;
  EXPECT_TRUE((*doc)["healthy"].boolean);
  EXPECT_TRUE((*doc)["findings"].items.empty());
  EXPECT_FALSE((*doc)["notes"].items.empty());
  EXPECT_EQ(board.Files(), before);
}

// What check leaves unread behind a journal's name, in the module
// directory and in LORD's.
const char kModuleFilesUnread[] =
    "not checked: TORVAL.DAT, PLAYER.GYM and LORD's files, since reading them would settle what stands under a "
    "journal's name";
const char kLordFilesUnread[] =
    "not checked: LORD's files, since reading them would settle what stands under a journal's name";

TEST(CheckCommand, ReportsEachFinding) {
  struct Case {
    const char* name;
    void (*spoil)(Board& b);
    std::string kind;
    std::string line;                  // the finding's line for people, behind its severity
    const char* readOnly = nullptr;    // a directory under the board's root that may not be written
    const char* noWriteBit = nullptr;  // a file under the board's root without a write bit for anyone
    const char* unread = nullptr;      // what check left unread behind a journal's name (a second finding)
  } cases[] = {
      {"no configuration", [](Board& b) { fs::remove(b.Gym("TORVAL.DAT")); }, "missing",
       "TORVAL.DAT: not found (the first start of torval creates it with the default settings)"},
      {"a 1.00 configuration",
       [](Board& b) {
         GymConfig100 old;
         old.lordDir.Assign("..\\lord\\");
         WriteBytes(b.Gym("TORVAL.DAT"), RecordBytes(old));
       },
       "layout", "TORVAL.DAT: 558 bytes, the layout of version 1.00: run torval-upgrade in this directory"},
      {"bytes behind the configuration",
       [](Board& b) {
         std::vector<uint8_t> bytes = ReadBytes(b.Gym("TORVAL.DAT"));
         bytes.resize(563, 0x1A);
         WriteBytes(b.Gym("TORVAL.DAT"), bytes);
       },
       "trailing", "TORVAL.DAT: 563 bytes: 3 bytes behind the configuration, which the next save cuts off"},
      {"a trailing piece of PLAYER.GYM",
       [](Board& b) {
         std::vector<uint8_t> bytes = ReadBytes(b.Gym("PLAYER.GYM"));
         bytes.resize(bytes.size() + 10, 0);
         WriteBytes(b.Gym("PLAYER.GYM"), bytes);
       },
       "trailing",
       "PLAYER.GYM: 114 bytes, 4 records (3 members behind the first record) and a trailing piece of 10 bytes that "
       "holds no record"},
      {"a member past the end of PLAYER.DAT",
       [](Board& b) {
         b.SetMembers({Member(0, 0), Member(1, 1), Member(3, 2)});
       },
       "account", "member 2: LORD account 3 is past the end of ..\\lord\\PLAYER.DAT (3 players)"},
      {"a negative account",
       [](Board& b) {
         b.SetMembers({Member(0, 0), Member(-4, 1)});
       },
       "account", "member 1: LORD account -4 is no record of ..\\lord\\PLAYER.DAT (3 players)"},
      {"two members of one account",
       [](Board& b) {
         b.SetMembers({Member(0, 0), Member(2, 1), Member(0, 2), Member(2, 3)});
       },
       "duplicate", "members 1 and 3 have the same LORD account 2"},
      {"no PLAYER.DAT", [](Board& b) { fs::remove(b.Lord("PLAYER.DAT")); }, "missing",
       "..\\lord\\PLAYER.DAT: not found"},
      {"a trailing piece of PLAYER.DAT",
       [](Board& b) {
         std::vector<uint8_t> bytes = ReadBytes(b.Lord("PLAYER.DAT"));
         bytes.resize(bytes.size() + 100, 0);
         WriteBytes(b.Lord("PLAYER.DAT"), bytes);
       },
       "trailing", "..\\lord\\PLAYER.DAT: 808 bytes, 3 players and a trailing piece of 100 bytes that holds no player"},
      {"not installed", [](Board& b) { WriteText(b.Lord("3RDPARTY.DAT"), kOtherModule); }, "not-installed",
       "..\\lord\\3RDPARTY.DAT: the module is not installed"},
      {"no module list", [](Board& b) { fs::remove(b.Lord("3RDPARTY.DAT")); }, "missing",
       "..\\lord\\3RDPARTY.DAT: not found: the module is not installed"},
      {"installed twice", [](Board& b) { WriteText(b.Lord("3RDPARTY.DAT"), kOwnEntry + kOtherModule + kOwnEntry); },
       "installed-twice", "..\\lord\\3RDPARTY.DAT: the module is listed 2 times"},
      {"a journal beside the configuration",
       [](Board& b) {
         WriteBytes(b.Gym("TORVAL.TJ$"),
                    EncodeJournal({TornChangeEntry("TORVAL.DAT", ReadBytes(b.Gym("TORVAL.DAT")))}));
       },
       "journal",
       "TORVAL.TJ$: the journal of a change that was cut short; the next torval or torval-upgrade rolls it back",
       nullptr, nullptr, kModuleFilesUnread},
      {"a journal beside the module list",
       [](Board& b) {
         WriteBytes(b.Lord("3RDPARTY.TJ$"),
                    EncodeJournal({TornChangeEntry("3RDPARTY.DAT", ReadBytes(b.Lord("3RDPARTY.DAT")))}));
       },
       "journal",
       "..\\lord\\3RDPARTY.TJ$: the journal of a change that was cut short; the next torval or torval-upgrade rolls "
       "it back",
       nullptr, nullptr, kLordFilesUnread},
      {"a pending entry of the history",
       [](Board& b) {
         HistoryEntry entry = NewHistoryEntry(ChangeKind::kClean);
         entry.steps.push_back({HistoryStep::Kind::kMarker, "CLEAN.SET", -1, "cleanMode", 0, {0}, {1}});
         entry.pending = true;
         WriteBytes(b.Gym("TORVAL.HIS"), HistoryWith({}, entry));
       },
       "pending",
       "TORVAL.HIS: change 1 (clean) is pending: cut short, or under way in another program; the next torval or "
       "torval-upgrade settles it from what the files hold"},
      {"garbage under a journal's name", [](Board& b) { WriteText(b.Gym("PLAYER.TJ$"), "half a journal"); },
       "not-a-journal",
       "PLAYER.TJ$: no journal of a change, under a journal's name; the next torval or torval-upgrade removes it "
       "unapplied",
       nullptr, nullptr, kModuleFilesUnread},
      {"a whole journal of a file that is no data file",
       [](Board& b) {
         WriteBytes(b.Lord("PLAYER.TJ$"), EncodeJournal({TornChangeEntry("PLAYER.DAT", std::vector<uint8_t>(16, 1))}));
       },
       "not-a-journal",
       "..\\lord\\PLAYER.TJ$: no journal of a change, under a journal's name; the next torval or torval-upgrade "
       "removes it unapplied",
       nullptr, nullptr, kLordFilesUnread},
      {"a file of any name under a journal's extension", [](Board& b) { WriteText(b.Gym("other.tj$"), "x"); },
       "not-a-journal",
       "other.tj$: no journal of a change, under a journal's name; the next torval or torval-upgrade removes it "
       "unapplied",
       nullptr, nullptr, kModuleFilesUnread},
      {"an old temporary of the members", [](Board& b) { WriteText(b.Gym("PLAYER.$$$"), "x"); }, "temporary",
       "PLAYER.$$$: a temporary file that an earlier version left; it can be removed"},
      {"an old temporary of the list", [](Board& b) { WriteText(b.Lord("TEMP.$$$"), "x"); }, "temporary",
       "..\\lord\\TEMP.$$$: a temporary file that an earlier version left; it can be removed"},
      {"a directory named CLEAN.SET", [](Board& b) { MakeDir(b.Gym("CLEAN.SET")); }, "not-a-file",
       "CLEAN.SET: a directory of the marker's name: clean mode cannot be switched on"},
      {"a directory named LOGNOW.TXT",
       [](Board& b) {
         fs::remove(b.Lord("LOGNOW.TXT"));
         MakeDir(b.Lord("LOGNOW.TXT"));
       },
       "not-a-file", "..\\lord\\LOGNOW.TXT: a directory: install and uninstall cannot append the news"},
      {"half an entry of the module",
       [](Board& b) { WriteText(b.Lord("3RDPARTY.DAT"), kOtherModule + "C:\\GYM\\GYM.EXE * C:\\GYM\\\r\n"); },
       "half-entry",
       "..\\lord\\3RDPARTY.DAT: line 3 is half an entry of the module (its program without the title behind it): "
       "C:\\GYM\\GYM.EXE * C:\\GYM\\"},
      {"a read-only module directory", [](Board&) {}, "read-only",
       "the module directory is read-only: no setting, member or clean mode can be saved", "gym"},
      {"a read-only TORVAL.DAT", [](Board&) {}, "read-only", "TORVAL.DAT is read-only: no setting can be saved",
       nullptr, "gym/TORVAL.DAT"},
      {"a read-only PLAYER.GYM", [](Board&) {}, "read-only", "PLAYER.GYM is read-only: no member can be saved", nullptr,
       "gym/PLAYER.GYM"},
      {"a read-only LORD directory", [](Board&) {}, "read-only",
       "the LORD directory ..\\lord\\ is read-only: install and uninstall cannot change its files", "lord"},
      {"a read-only list", [](Board&) {}, "read-only",
       "..\\lord\\3RDPARTY.DAT is read-only: install and uninstall cannot change it", nullptr, "lord/3RDPARTY.DAT"},
      {"a read-only news file", [](Board&) {}, "read-only",
       "..\\lord\\LOGNOW.TXT is read-only: install and uninstall cannot append the news", nullptr, "lord/LOGNOW.TXT"},
#ifndef _WIN32  // no symbolic links where the Windows tests run
      {"LOGNOW.TXT a link to nothing",
       [](Board& b) {
         fs::remove(b.Lord("LOGNOW.TXT"));
         fs::create_symlink("nowhere.txt", b.Lord("LOGNOW.TXT"));
       },
       "not-a-file",
       "..\\lord\\LOGNOW.TXT: a symbolic link to nothing, or to what may not be followed: install and uninstall "
       "cannot append the news"},
#endif
  };
  // The severity of each kind; "missing" depends on the file.
  auto severityOf = [](const Case& c) -> std::string {
    static const std::map<std::string, std::string> kSeverities = {
        {"layout", "critical"},     {"trailing", "warning"},      {"account", "warning"},
        {"duplicate", "warning"},   {"not-installed", "warning"}, {"installed-twice", "warning"},
        {"journal", "critical"},    {"not-a-journal", "warning"}, {"temporary", "warning"},
        {"not-a-file", "critical"}, {"half-entry", "critical"},   {"read-only", "critical"},
        {"pending", "warning"}};
    if (c.kind == "missing") {
      return c.line.find("3RDPARTY") != std::string::npos ? "warning" : "critical";
    }
    return kSeverities.at(c.kind);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    c.spoil(board);
    auto before = board.Files();
    std::optional<ReadOnlyHost> host;
    if (c.readOnly) host.emplace(board.root / c.readOnly);
    if (c.noWriteBit) fs::permissions(board.root / c.noWriteBit, fs::perms(0444));
    const std::string severity = severityOf(c);
    // The findings in order, each as severity and line; what is left unread
    // comes after the leftover that made check stop.
    std::vector<std::pair<std::string, std::string>> found = {{severity, c.line}};
    if (c.unread) found.push_back({"unknown", c.unread});
    std::string lines;
    for (const auto& f : found) lines += f.first + ": " + f.second + "\n";
    const std::string counts = "1 " + severity + (c.unread ? ", 1 not looked at" : "");
    const std::string summary = (c.unread ? "2 findings (" : "1 finding (") + counts + ")";
    ToolRun run = board.Tool({"check"}, host ? &*host : nullptr);
    EXPECT_EQ(run.code, 1) << "plain check: 1 for every finding, unknown too";
    for (const auto& f : found) {
      EXPECT_NE(("\n" + run.out).find("\n" + f.first + ": " + f.second + "\n"), std::string::npos) << run.out;
    }
    EXPECT_NE(run.out.find("\ncheck: " + summary + "\n"), std::string::npos) << run.out;

    ToolRun quiet = board.Tool({"check", "--quiet"}, host ? &*host : nullptr);
    EXPECT_EQ(quiet.code, 1);
    EXPECT_EQ(quiet.out, lines) << "findings only";

    // Critical before what could not be looked at, that before a warning.
    const std::string status = severity == "critical" ? "critical" : c.unread ? "unknown" : "warning";
    const std::map<std::string, std::pair<int, std::string>> kPlugin = {
        {"critical", {2, "CRITICAL"}}, {"unknown", {3, "UNKNOWN"}}, {"warning", {1, "WARNING"}}};
    const std::string& first = status == "unknown" ? found.back().second : c.line;
    ToolRun plugin = board.Tool({"check", "--plugin"}, host ? &*host : nullptr);
    EXPECT_EQ(plugin.code, kPlugin.at(status).first);
    EXPECT_EQ(plugin.out, "TORVAL " + kPlugin.at(status).second + " - " + counts + ": " + first + "\n" + lines);

    ToolRun json = board.Tool({"check", "--json"}, host ? &*host : nullptr);
    EXPECT_EQ(json.code, 1);
    std::optional<JsonValue> doc = ParseJson(json.out);
    ASSERT_TRUE(doc) << json.out;
    EXPECT_FALSE((*doc)["healthy"].boolean);
    ASSERT_EQ((*doc)["findings"].items.size(), found.size());
    EXPECT_EQ((*doc)["version"].number, 1);
    EXPECT_EQ((*doc)["status"].text, status);
    EXPECT_EQ((*doc)["findings"].items[0]["kind"].text, c.kind);
    EXPECT_EQ((*doc)["findings"].items[0]["severity"].text, severity);
    EXPECT_EQ((*doc)["findings"].items[0]["message"].text, c.line);
    if (c.unread) {
      EXPECT_EQ((*doc)["findings"].items[1]["kind"].text, "not-looked-at");
      EXPECT_EQ((*doc)["findings"].items[1]["severity"].text, "unknown");
      EXPECT_EQ((*doc)["findings"].items[1]["message"].text, c.unread);
    }
    EXPECT_EQ(board.Files(), before) << "check changes nothing";
    if (c.noWriteBit) fs::permissions(board.root / c.noWriteBit, fs::perms(0644));
  }
}

// The real host, except that looking at one name fails as in a directory
// that cannot be searched.
class UnsearchableHost : public FaultInjector {
 public:
  explicit UnsearchableHost(std::string name) : name_(std::move(name)) {}
  int BeforeOperation(FileOp op, const std::string& path) override {
    return op == FileOp::kStat && path.size() >= name_.size() &&
                   path.compare(path.size() - name_.size(), name_.size(), name_) == 0
               ? kErrorAccessDenied
               : 0;
  }

 private:
  std::string name_;
};

// What check could not look at is no "not there yet": a warning to plain
// check, UNKNOWN (3) to a monitoring system.
TEST(CheckCommand, WhatItCouldNotLookAtIsUnknown) {
  Board board;
  UnsearchableHost host("LOGNOW.TXT");
  ToolRun plain = board.Tool({"check"}, &host);
  EXPECT_EQ(plain.code, 1);
  EXPECT_NE(plain.out.find("unknown: ..\\lord\\LOGNOW.TXT: not looked at: error 5"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find("not there yet"), std::string::npos) << plain.out;
  ToolRun plugin = board.Tool({"check", "--plugin"}, &host);
  EXPECT_EQ(plugin.code, 3);
  EXPECT_EQ(plugin.out.rfind("TORVAL UNKNOWN - 1 not looked at: ..\\lord\\LOGNOW.TXT: not looked at", 0), 0u)
      << plugin.out;
  ToolRun healthy = board.Tool({"check", "--plugin"});
  EXPECT_EQ(healthy.code, 0);
  EXPECT_EQ(healthy.out, "TORVAL OK - all is well\n");
  EXPECT_EQ(board.Tool({"check", "--plugin", "--quiet"}).code, kArgumentExitCode);
}

// A LORD directory written with slashes, as a Linux board may give it: a
// journal there is a journal that the next start applies, as the file
// services read the name, and so is it told.
TEST(CheckCommand, TakesSlashesInTheLordDirectoryAsTheServicesDo) {
  Board board;
  GymConfig config;
  SetDefaultConfig(config);
  config.lordDir.Assign("../lord/");
  WriteBytes(board.Gym("TORVAL.DAT"), RecordBytes(config));
  WriteBytes(board.Lord("3RDPARTY.TJ$"),
             EncodeJournal({TornChangeEntry("3RDPARTY.DAT", ReadBytes(board.Lord("3RDPARTY.DAT")))}));
  ToolRun run = board.Tool({"check"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("critical: ../lord/3RDPARTY.TJ$: the journal of a change that was cut short"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("no journal of a change"), std::string::npos) << run.out;
}

// A LORD directory that is not there is reported as not found, for each of
// LORD's files that check reads.
TEST(CheckCommand, SaysNotFoundForAMissingLordDirectory) {
  Board board;
  GymConfig config;
  SetDefaultConfig(config);
  config.lordDir.Assign("..\\nowhere\\");
  WriteBytes(board.Gym("TORVAL.DAT"), RecordBytes(config));
  ToolRun run = board.Tool({"check"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("critical: ..\\nowhere\\PLAYER.DAT: not found\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("warning: ..\\nowhere\\3RDPARTY.DAT: not found"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("unreadable"), std::string::npos) << run.out;
}

// config with cleanMode writes no setting when the marker cannot be
// switched: the module directory does not let it be created.
TEST(ConfigCommand, CleanModeThatCannotBeSwitchedWritesNothing) {
  Board board;
  // Only the directory is refused, TORVAL.DAT itself is not. dailyUses=99 could therefore be
  // saved, and the unchanged board shows that the marker is settled before any setting is written.
  ReadOnlyHost host(board.root / "gym");
  auto before = board.Files();
  ToolRun run = board.Tool({"config", "dailyUses=99", "cleanMode=true"}, &host);
  EXPECT_EQ(run.code, 5) << run.err;
  EXPECT_NE(run.err.find("CLEAN.SET"), std::string::npos) << run.err;
  EXPECT_EQ(board.Files(), before);
}

// --json of install and uninstall says what was done; a dry run says what
// would be, and writes nothing.
TEST(InstallCommand, JsonSaysWhatWasDone) {
  Board board;
  WriteText(board.Lord("3RDPARTY.DAT"), kOtherModule);
  auto before = board.Files();
  // The dry run goes first, so that both runs work from the same list and the loop below can
  // expect the same answer from them, apart from dryRun.
  ToolRun dry = board.Tool({"install", "--dry-run", "--json", "--gym-dir", "C:\\GYM"});
  ASSERT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(board.Files(), before);
  ToolRun done = board.Tool({"install", "--json", "--gym-dir", "C:\\GYM"});
  ASSERT_EQ(done.code, 0) << done.err;
  for (const ToolRun* run : {&dry, &done}) {
    std::optional<JsonValue> doc = ParseJson(run->out);
    ASSERT_TRUE(doc) << run->out;
    EXPECT_EQ((*doc)["dryRun"].boolean, run == &dry);
    EXPECT_TRUE((*doc)["changed"].boolean);
    EXPECT_EQ((*doc)["list"].text, "..\\lord\\3RDPARTY.DAT");
    // An entry counts as two lines, the program and the title.
    ASSERT_EQ((*doc)["added"].items.size(), 2u);
    EXPECT_EQ((*doc)["added"].items[0].text, "C:\\GYM\\GYM.EXE * C:\\GYM\\");
    EXPECT_TRUE((*doc)["removed"].items.empty());
  }
  // This uninstall takes out the two lines that the real install above added, and the next one
  // finds none of them left, so the order of the four runs matters.
  ToolRun again = board.Tool({"uninstall", "--json"});
  std::optional<JsonValue> doc = ParseJson(again.out);
  ASSERT_TRUE(doc) << again.out;
  EXPECT_EQ((*doc)["removed"].items.size(), 2u);
  ToolRun nothing = board.Tool({"uninstall", "--json"});
  doc = ParseJson(nothing.out);
  ASSERT_TRUE(doc) << nothing.out;
  EXPECT_FALSE((*doc)["changed"].boolean);
}

// members shows names as the player editor does, and says so on standard
// error when PLAYER.GYM ends in a piece that holds no member.
TEST(MembersCommand, ScreenNamesAndATrailingPiece) {
  Board board;
  WriteBytes(board.Lord("PLAYER.DAT"), RecordsBytes(std::vector<LordPlayerRecord>{PlayerNamed("B``ob`")}));
  board.SetMembers({Member(0, 0), Member(0, 1)});
  std::vector<uint8_t> bytes = ReadBytes(board.Gym("PLAYER.GYM"));
  bytes.resize(bytes.size() + 5, 0);
  WriteBytes(board.Gym("PLAYER.GYM"), bytes);
  ToolRun run = board.Tool({"members", "--csv"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("\r\n1,0,Bob,"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("PLAYER.GYM: a trailing piece of 5 bytes"), std::string::npos) << run.err;
}

}  // namespace

namespace {

// A journal can only ever change the data file it belongs to, within the
// lengths a file of that kind can have: a whole journal in the LORD
// directory naming PLAYER.DAT (which the programs only read), one naming a
// file that is no data file, and one that would make TORVAL.DAT longer than
// a configuration are no journals of ours. Any start removes them
// unapplied, reports each, and the files stay as they are.
TEST(ForeignJournal, IsRemovedReportedAndNeverApplied) {
  // The journals differ in what disqualifies them. The first two have a target that may not be
  // changed by a journal; the third has the right name and target, but its 600 bytes are more than
  // the 560 of a configuration.
  struct Case {
    const char* name;
    const char* journal;  // relative to the board's root
    const char* target;
    uint64_t newLength;  // 0: the target's length
  };
  const Case cases[] = {
      {"LORD's player file", "lord/PLAYER.TJ$", "PLAYER.DAT", 0},
      {"a file that is no data file", "gym/GYM.TJ$", "GYM.EXE", 0},
      {"a configuration longer than a record", "gym/TORVAL.TJ$", "TORVAL.DAT", 600},
  };
  for (const Case& c : cases) {
    TempDir dir;
    LayOutBoard(dir.path());
    // The journal entry holds a bare file name, so the target lies beside the journal:
    // lord/PLAYER.TJ$ gives the directory lord and the target lord/PLAYER.DAT.
    const std::string journalDir = std::string(c.journal).substr(0, std::string(c.journal).find('/'));
    const std::string target = dir / (journalDir + "/" + c.target);
    // A target that the layout lacks is made here, long enough for the 8 bytes that an applied
    // journal would overwrite; without it, nothing could show that the journal was applied.
    if (!PathExists(target)) WriteBytes(target, std::vector<uint8_t>(300, 'g'));
    const std::vector<uint8_t> before = ReadBytes(target);
    // Applied, it would write X over the first 8 bytes.
    JournalEntry entry = TornChangeEntry(c.target, before);
    if (c.newLength != 0) entry.newLength = c.newLength;
    // The journal is encoded whole, so it is refused for what it names or the length it asks for,
    // and not for being cut short.
    WriteBytes(dir / c.journal, EncodeJournal({entry}));

    // members only reads, so whatever happens to the journal is the work of the program's start
    // and not of the command.
    ToolRun r = RunTool(dir / "gym", {"members"});
    EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
    EXPECT_TRUE(ReadBytes(target) == before) << c.name << ": the journal was applied";
    EXPECT_FALSE(PathExists(dir / c.journal)) << c.name << ": the journal stayed";
    EXPECT_NE(r.err.find("it was removed unapplied"), std::string::npos) << c.name << ": not reported: " << r.err;
  }
}

}  // namespace

#ifndef _WIN32
// Links and named pipes are the POSIX hosts'.
namespace {

// Whatever a start removes from under a journal's name, it says so on
// standard error, one line each: garbage, an empty file, a link, a pipe.
std::vector<std::string> JournalsLeft(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n.size() > 4 && (n.substr(n.size() - 4) == ".TJ$" || n.substr(n.size() - 4) == ".tj$")) names.push_back(n);
  }
  return names;
}

TEST(StartRemovals, EachGetsItsLine) {
  TempDir dir;
  LayOutBoard(dir.path());
  WriteText(dir / "gym/PLAYER.TJ$", "garbage");
  WriteText(dir / "gym/TORVAL.TJ$", "");
#ifndef _WIN32
  fs::create_symlink("PLAYER.GYM", dir / "gym/OTHER.TJ$");
#else
  WriteText(dir / "gym/OTHER.TJ$", "no links here");      // no symbolic links where the Windows tests run
#endif
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((dir / "lord/3RDPARTY.TJ$").c_str(), 0600), 0);
#else
  WriteText(dir / "lord/3RDPARTY.TJ$", "no pipes here");  // Windows has no named pipes in a directory
#endif
  WriteText(dir / "lord/LOGNOW.TJ$", "x");
  const std::vector<std::string> removed = {"PLAYER.TJ$", "TORVAL.TJ$", "OTHER.TJ$", "..\\lord\\3RDPARTY.TJ$",
                                            "..\\lord\\LOGNOW.TJ$"};
  ToolRun r = RunTool(dir / "gym", {"members"});
  EXPECT_EQ(r.code, 0) << r.err;
  for (const std::string& name : removed) {
    EXPECT_NE(r.err.find("TORVAL: " + name + ": this is no journal of a change; it was removed unapplied\n"),
              std::string::npos)
        << name << ": " << r.err;
  }
  EXPECT_TRUE(JournalsLeft(dir / "gym").empty());
  EXPECT_TRUE(JournalsLeft(dir / "lord").empty());
}

}  // namespace
#endif

}  // namespace gym
