// torval config: every setting by its field name, each new value stored by
// the configuration editor's rules, and every refusal leaving TORVAL.DAT and
// CLEAN.SET exactly as they were. The output is read back: name = value
// lines given again change nothing, and --json parses to the stored values.
#include <gtest/gtest.h>

#include "board.h"
#include "datafiles/config_file.h"
#include "json_reader.h"
#include "program_run.h"
#include "records/records.h"
#include "temp_dir.h"
#include "torval/command_line_tools.h"

namespace gym {

namespace {

// The record of the tests: the defaults, with bytes behind the texts'
// lengths that a save must carry along.
GymConfig StartingConfig() {
  // The long texts go in before the defaults, and the order matters: SetDefaultConfig then puts
  // shorter texts over them, so the tail of the old bytes stays behind the new lengths. With
  // lordDir the default ends after "LORD\" and "OLD\" is left over. A tool that rebuilt the record
  // from its visible values would lose these bytes and fail the byte comparisons below.
  GymConfig config;
  config.champName.Assign("`6Bubba the Unbeaten");
  config.lordDir.Assign("C:\\DOORS\\LORD\\OLD\\");
  SetDefaultConfig(config);
  return config;
}

// Runs the config command on a board directory of its own for each test. googletest builds a new
// fixture per TEST_F, so files left by one test are not seen by the next, while several runs
// inside one test do share the directory.
class ConfigCommandTest : public ::testing::Test {
 protected:
  // Writes the record but no CLEAN.SET, so a test starts with clean mode off unless it creates the
  // marker itself.
  void SetUp() override { WriteBytes(dir / "TORVAL.DAT", RecordBytes(StartingConfig())); }
  // Takes the arguments by value because the command word is put in front of them. An empty list
  // therefore runs plain "config", which lists the settings.
  ToolRun Config(std::vector<std::string> args) {
    args.insert(args.begin(), "config");
    return RunTool(dir.path(), args);
  }
  TempDir dir;
};

// Compares the whole record after each setting, so a wrong stored value and a stray change to
// another field or to the leftover bytes both show up.
TEST_F(ConfigCommandTest, SetsEveryValueByTheEditorsRules) {
  struct Case {
    const char* name;
    std::string arg;
    // This is the value as stored, not as typed: pointsPerStrength=65535 becomes -1 in 16 bits, is
    // raised to the floor of 1, and is printed as 1.
    std::string printed;           // what the command prints
    // Changes a copy of the starting record, not an empty one, so that a shorter text assigned
    // here leaves the same old bytes behind it as the tool's own save.
    void (*expect)(GymConfig& c);  // the starting record with the stored value
  } cases[] = {
      {"B takes a negative value", "monthlyCost=-100", "monthlyCost = -100",
       [](GymConfig& c) { c.monthlyCost = -100; }},
      {"C takes 0", "dailyUses=0", "dailyUses = 0", [](GymConfig& c) { c.dailyUses = 0; }},
      {"E below 20 becomes 20", "champHitPoints=19", "champHitPoints = 20",
       [](GymConfig& c) { c.champHitPoints = 20; }},
      {"E at 20 stays", "champHitPoints=20", "champHitPoints = 20", [](GymConfig& c) { c.champHitPoints = 20; }},
      {"F below 10 becomes 10", "champStrength=-5", "champStrength = 10", [](GymConfig& c) { c.champStrength = 10; }},
      {"G below 10 becomes 10", "champDefense=9", "champDefense = 10", [](GymConfig& c) { c.champDefense = 10; }},
      {"H below 1 becomes 1", "armWrestlesPerDay=0", "armWrestlesPerDay = 1",
       [](GymConfig& c) { c.armWrestlesPerDay = 1; }},
      {"I keeps the low 16 bits, then the floor", "pointsPerHitPoint=65536", "pointsPerHitPoint = 1",
       [](GymConfig& c) { c.pointsPerHitPoint = 1; }},
      {"J: 65535 is -1 in 16 bits", "pointsPerStrength=65535", "pointsPerStrength = 1",
       [](GymConfig& c) { c.pointsPerStrength = 1; }},
      {"K: 70000 keeps 4464", "pointsPerDefense=70000", "pointsPerDefense = 4464",
       [](GymConfig& c) { c.pointsPerDefense = 4464; }},
      {"P: a value above 32767 wraps negative", "pointsPerCharm=32768", "pointsPerCharm = 1",
       [](GymConfig& c) { c.pointsPerCharm = 1; }},
      {"P takes 32767", "pointsPerCharm=+32767", "pointsPerCharm = 32767",
       [](GymConfig& c) { c.pointsPerCharm = 32767; }},
      {"L below 1 becomes 1", "drugCost1=0", "drugCost1 = 1", [](GymConfig& c) { c.drugCost1 = 1; }},
      {"M below 1 becomes 2", "drugCost2=-7", "drugCost2 = 2", [](GymConfig& c) { c.drugCost2 = 2; }},
      {"M at 1 stays 1", "drugCost2=1", "drugCost2 = 1", [](GymConfig& c) { c.drugCost2 = 1; }},
      {"N below 1 becomes 3", "drugCost3=0", "drugCost3 = 3", [](GymConfig& c) { c.drugCost3 = 3; }},
      {"O below 1 becomes 4", "drugCost4=-2147483648", "drugCost4 = 4", [](GymConfig& c) { c.drugCost4 = 4; }},
      {"A gets its trailing backslash", "lordDir=D:\\BBS\\LORD", "lordDir = D:\\BBS\\LORD\\",
       [](GymConfig& c) { c.lordDir.Assign("D:\\BBS\\LORD\\"); }},
      {"A with a backslash is stored as given", "lordDir=..\\lord\\", "lordDir = ..\\lord\\",
       [](GymConfig& c) { c.lordDir.Assign("..\\lord\\"); }},
      {"D takes an empty name", "champName=", "champName = ", [](GymConfig& c) { c.champName.Assign(""); }},
      {"D keeps colour codes and stores code page 437", "champName=`4Grünhilde ☺", "champName = `4Grünhilde ☺",
       [](GymConfig& c) { c.champName.Assign("`4Gr\x81nhilde \x01"); }},
      {"D takes 255 characters", "champName=" + std::string(255, 'x'), "champName = " + std::string(255, 'x'),
       [](GymConfig& c) { c.champName.Assign(std::string(255, 'x')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Put back for each case, since the expected record is the starting one with a single change;
    // values of earlier cases would otherwise add up.
    WriteBytes(dir / "TORVAL.DAT", RecordBytes(StartingConfig()));
    ToolRun run = Config({c.arg});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, c.printed + "\n");
    GymConfig expected = StartingConfig();
    c.expect(expected);
    EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), RecordBytes(expected)) << "only that field changed";
  }
}

TEST_F(ConfigCommandTest, SeveralValuesAtOnceAndCleanMode) {
  // The settings are deliberately not in listing order: the output follows the order of the
  // arguments. The 5 for champDefense is printed as 10, its floor.
  ToolRun run = Config({"champDefense=5", "cleanMode=true", "monthlyCost=7"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "champDefense = 10\ncleanMode = true\nmonthlyCost = 7\n");
  EXPECT_TRUE(PathExists(dir / "CLEAN.SET"));
  // The marker counts by its presence alone and has no content. Clean mode is not part of the
  // record either, so the expected record below differs in two fields, not three.
  EXPECT_TRUE(ReadBytes(dir / "CLEAN.SET").empty());
  GymConfig expected = StartingConfig();
  expected.champDefense = 10;
  expected.monthlyCost = 7;
  EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), RecordBytes(expected));

  // From here the runs build on each other: the marker made above is still there, is kept, and is
  // then removed once before being switched off a second time.
  run = Config({"cleanMode=true"});
  EXPECT_EQ(run.code, 0);
  EXPECT_TRUE(PathExists(dir / "CLEAN.SET")) << "on again stays on";
  run = Config({"cleanMode=false"});
  EXPECT_EQ(run.out, "cleanMode = false\n");
  EXPECT_FALSE(PathExists(dir / "CLEAN.SET"));
  run = Config({"cleanMode=false"});
  EXPECT_EQ(run.code, 0) << "off when already off is no failure: " << run.err;
}

TEST_F(ConfigCommandTest, RefusesAWrongValueAndWritesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // A piece of the error text to look for. Mostly it is the setting or option at fault; for
    // showing and setting at once it is part of the message itself.
    std::string named;  // the message names it
  } cases[] = {
      {"unknown name", {"monthlycost=5"}, "monthlycost"},
      {"unknown name to show", {"bogus"}, "bogus"},
      {"not a number", {"dailyUses=ten"}, "dailyUses"},
      {"an empty number", {"dailyUses="}, "dailyUses"},
      {"blanks around a number", {"dailyUses= 5"}, "dailyUses"},
      {"a number beyond 32 bits", {"monthlyCost=2147483648"}, "monthlyCost"},
      {"a text over its capacity", {"champName=" + std::string(256, 'x')}, "champName"},
      {"a directory with no room for its backslash", {"lordDir=" + std::string(255, 'x')}, "lordDir"},
      {"an empty directory", {"lordDir="}, "lordDir"},
      {"a control character", {"champName=a\nb"}, "champName"},
      {"no UTF-8", {"champName=\xff"}, "champName"},
      {"a character without a code page 437 byte", {"champName=€"}, "champName"},
      {"clean mode other than true or false", {"cleanMode=1"}, "cleanMode"},
      {"a setting given twice", {"dailyUses=1", "dailyUses=2"}, "dailyUses"},
      {"a good value before a bad one", {"monthlyCost=1", "cleanMode=true", "drugCost1=x"}, "drugCost1"},
      {"showing and setting at once", {"monthlyCost", "dailyUses=3"}, "not both"},
      {"an unknown option", {"--yaml"}, "--yaml"},
  };
  // Taken once and never written back between the cases: each refusal has to leave the file as
  // SetUp wrote it. The case with two good values before drugCost1=x shows that all arguments must
  // pass before the first one is stored.
  const std::vector<uint8_t> before = RecordBytes(StartingConfig());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run = Config(c.args);
    EXPECT_EQ(run.code, kArgumentExitCode);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    // rfind with position 0 can match at the start alone, so this checks that the message begins
    // with the prefix.
    EXPECT_EQ(run.err.rfind("TORVAL: ", 0), 0u) << run.err;
    EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), before);
    EXPECT_FALSE(PathExists(dir / "CLEAN.SET"));
  }
  // A refusal on a board without TORVAL.DAT does not create it either.
  TempDir empty;
  // Needs a second directory, because SetUp has already put a TORVAL.DAT into the fixture's.
  EXPECT_EQ(RunTool(empty.path(), {"config", "dailyUses=x"}).code, kArgumentExitCode);
  EXPECT_FALSE(PathExists(empty / "TORVAL.DAT"));
}

TEST_F(ConfigCommandTest, ListingGivenBackChangesNothing) {
  // Texts with code page 437 bytes of every kind, control pictures too.
  GymConfig config = StartingConfig();
  // The literal is split after \x81 because a hex escape takes in all hex digits that follow, and
  // the "b" of "bba" is one. The equals sign near the end checks that an argument is divided at
  // its first one and the rest stays in the value.
  config.champName.Assign(
      "`6B\x81"
      "bba \x01\x0A\x1B\x7F\xB0\xFE= x");
  config.lordDir.Assign("C:\\L\x84RD\\");
  config.monthlyCost = -1;
  config.champHitPoints = 5;  // below its floor, as the file may hold it
  WriteBytes(dir / "TORVAL.DAT", RecordBytes(config));
  WriteBytes(dir / "CLEAN.SET", {});

  ToolRun list = Config({});
  ASSERT_EQ(list.code, 0) << list.err;
  std::vector<std::string> lines;
  std::vector<std::string> assignments;
  // Cuts the output at line feeds. This works although champName holds the byte 0x0A, since the
  // listing shows that byte as the picture ◙ and not as a line break.
  for (std::size_t at = 0, end; (end = list.out.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = list.out.substr(at, end - at);
    std::size_t eq = line.find(" = ");
    ASSERT_NE(eq, std::string::npos) << line;
    lines.push_back(line.substr(0, eq));
    // Turns "dailyUses = 15" into "dailyUses=15"; the 3 skips the blanks and the equals sign.
    // champHitPoints is left out because giving its 5 back would store the floor of 20 and change
    // the record.
    if (line.substr(0, eq) != "champHitPoints") assignments.push_back(line.substr(0, eq) + "=" + line.substr(eq + 3));
  }
  // Fixes the order of the listing too, with cleanMode last, after the fields of the record.
  EXPECT_EQ(lines, (std::vector<std::string>{"lordDir", "monthlyCost", "dailyUses", "champName", "armWrestlesPerDay",
                                             "pointsPerHitPoint", "pointsPerStrength", "pointsPerDefense",
                                             "pointsPerCharm", "champStrength", "champDefense", "champHitPoints",
                                             "drugCost1", "drugCost2", "drugCost3", "drugCost4", "cleanMode"}));
  EXPECT_NE(list.out.find("champHitPoints = 5\n"), std::string::npos) << "a stored value below its floor is shown";
  EXPECT_EQ(Config({"champName"}).out, "`6Bübba ☺◙←⌂░■= x\n");

  ToolRun again = Config(assignments);
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), RecordBytes(config)) << "every value came back as it was";
  EXPECT_TRUE(PathExists(dir / "CLEAN.SET"));
}

TEST_F(ConfigCommandTest, JsonParsesBackToTheStoredValues) {
  GymConfig config = StartingConfig();
  config.champName.Assign("\"Q\" \\ `2\x01");
  WriteBytes(dir / "TORVAL.DAT", RecordBytes(config));

  ToolRun run = Config({"--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  std::optional<JsonValue> doc = ParseJson(run.out);
  ASSERT_TRUE(doc) << run.out;
  ASSERT_EQ(doc->members.size(), 18u);
  EXPECT_EQ((*doc)["version"].number, 1);
  EXPECT_EQ((*doc)["lordDir"].text, "C:\\DOORS\\LORD\\");
  EXPECT_EQ((*doc)["champName"].text, "\"Q\" \\ `2☺");
  EXPECT_EQ((*doc)["monthlyCost"].number, 10000);
  EXPECT_EQ((*doc)["pointsPerCharm"].number, 20);
  EXPECT_EQ((*doc)["drugCost4"].number, 25000);
  EXPECT_EQ((*doc)["cleanMode"].type, JsonValue::Type::kBool);
  EXPECT_FALSE((*doc)["cleanMode"].boolean);

  run = Config({"--json", "champStrength=3", "cleanMode=true"});
  ASSERT_EQ(run.code, 0) << run.err;
  doc = ParseJson(run.out);
  ASSERT_TRUE(doc) << run.out;
  ASSERT_EQ(doc->members.size(), 3u);
  EXPECT_EQ((*doc)["champStrength"].number, 10);
  EXPECT_TRUE((*doc)["cleanMode"].boolean);

  doc = ParseJson(Config({"dailyUses", "--json"}).out);
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["dailyUses"].number, 15);
}

TEST_F(ConfigCommandTest, MissingAndShortFiles) {
  TempDir fresh;
  ToolRun show = RunTool(fresh.path(), {"config"});
  EXPECT_EQ(show.code, 2) << "showing creates nothing";
  EXPECT_EQ(show.err.rfind("TORVAL: error 2 (file not found) opening TORVAL.DAT", 0), 0u) << show.err;
  EXPECT_FALSE(PathExists(fresh / "TORVAL.DAT"));

  ToolRun set = RunTool(fresh.path(), {"config", "lordDir=..\\lord"});
  ASSERT_EQ(set.code, 0) << "setting creates the defaults first, as the program's start does: " << set.err;
  GymConfig expected;
  SetDefaultConfig(expected);
  // Assigned after the defaults, in the order the tool works: the new text is shorter than the
  // default directory, so the end of the default stays behind it and counts in the comparison.
  expected.lordDir.Assign("..\\lord\\");
  EXPECT_EQ(ReadBytes(fresh / "TORVAL.DAT"), RecordBytes(expected));

  // A file of the wrong length must be refused for showing and for setting alike, and must not be
  // filled up to a full record; hence the size check after each run.
  WriteBytes(dir / "TORVAL.DAT", std::vector<uint8_t>(558, 0));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"config"}, {"config", "dailyUses=3"}}) {
    ToolRun run = RunTool(dir.path(), args);
    EXPECT_EQ(run.code, 100);
    EXPECT_NE(run.err.find("version 1.00"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT").size(), 558u);
  }
}

}  // namespace

}  // namespace gym
