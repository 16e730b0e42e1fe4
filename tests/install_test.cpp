// Whole-program scenarios of the commands Install (I) and Uninstall (U): the
// module's entry in LORD's 3RDPARTY.DAT and the news in LOGNOW.TXT, byte for
// byte, the questions and their answers, the listings' texts and colours, and
// that every failure leaves each file whole.
#include <gtest/gtest.h>

#include <cstdio>

#include "board.h"
#include "datafiles/config_file.h"
#include "datafiles/module_list.h"
#include "fault_host.h"
#include "program_run.h"
#include "scripted_terminal.h"
#include "temp_dir.h"
#include "torval/torval.h"

namespace gym {

namespace {

// A colour code is a backtick and one character. With the codes dropped this reads "Thrag's
// Gymnasium", which the listings show in capitals as THRAG'S GYMNASIUM.
const std::string kTitle = "`1T`9h`%r`9a`1g`2's Gymnasium";
// An entry is two lines, the program line and the title, each closed by CR LF. The tests expect
// this exact text whether C:\GYM is typed with or without its closing backslash.
const std::string kEntry = "C:\\GYM\\GYM.EXE * C:\\GYM\\\r\n" + kTitle + "\r\n";
const std::string kInstallNews =
    "  `2Something `0WONDERFUL `2has happened!\r\n"
    "  `1T`9h`%r`9a`1g`2's Gymnasium has been installed!\r\n"
    "                                `2-`0=`2-`0=`2-`0=`2-\r\n";
const std::string kUninstallNews =
    "  `2Tis a `0SAD `2time indeed....\r\n"
    "  `2Some fool went and uninstalled `1T`9h`%r`9a`1g`2's Gymnasium\r\n"
    "                                `2-`0=`2-`0=`2-`0=`2-\r\n";

// Two other modules: one in a directory whose name holds GYM, one whose title
// holds the word Gym. They belong to other modules and must survive.
const std::string kOtherModules =
    "C:\\GYMNAST\\GYMNAST.EXE * C:\\GYMNAST\\\r\n"
    "`2The `0Gymnast's `2Tumbling Hall\r\n"
    "C:\\DOORS\\BARAK\\BARAK.EXE * C:\\DOORS\\BARAK\\\r\n"
    "`6Barak's Jungle `0Gym\r\n";

// It ends in CR LF, so the expected news is plainly this text followed by the new lines.
// AppendEndsTheLastLineAndCutsCtrlZ covers news without that line end.
const std::string kOldNews = "`2  The smith's forge burned down.\r\n";

// Keys that answer Install's first two questions with Y and type C:\GYM.
const std::string kInstallYes = "IYYC:\\GYM\r";

// Keys from a literal that may hold zero bytes (extended keys).
template <std::size_t N>
std::string Keys(const char (&text)[N]) {
  // The array size counts the literal's closing zero, which must not become a key. "x\0H" has N =
  // 4 and gives three bytes; a string built from the bare pointer would stop at the first zero and
  // keep only x.
  return std::string(text, N - 1);
}

// Finds the first frame that shows text somewhere; fails the test when none.
const Screen& FrameWith(const ProgramRun& run, const std::string& text) {
  // The result refers into run.frames, so the run must outlive it.
  for (const Screen& s : run.frames) {
    for (int line = 1; line <= kScreenLines; ++line) {
      if (LineText(s, line).find(text) != std::string::npos) return s;
    }
  }
  ADD_FAILURE() << "no frame shows: " << text;
  static Screen empty;
  // ADD_FAILURE does not leave the function, so some screen must still be returned. The last frame
  // serves, or the static blank one when the run drew none, which keeps the reference valid.
  return run.frames.empty() ? empty : run.frames.back();
}

// The screen line (1..25) that begins with text, or 0.
int LineStarting(const Screen& s, const std::string& text) {
  for (int line = 1; line <= kScreenLines; ++line) {
    // Only a match at column 1 counts; text further along the line is passed over.
    if (LineText(s, line).compare(0, text.size(), text) == 0) return line;
  }
  return 0;
}

// Checks that text stands at column, line in colour attr (every character).
void ExpectShown(const Screen& s, int column, int line, const std::string& text, uint8_t attr) {
  // Stops here when LineStarting found nothing and returned 0. ASSERT leaves only this helper, so
  // the calling test carries on with its next check.
  ASSERT_GE(line, 1) << text;
  // Columns count from 1 and string positions from 0, hence the subtraction.
  EXPECT_EQ(LineText(s, line).substr(static_cast<std::size_t>(column - 1), text.size()), text) << ScreenDump(s);
  for (std::size_t i = 0; i < text.size(); ++i) {
    EXPECT_EQ(AttrAt(s, column + static_cast<int>(i), line), attr) << text << " at " << i;
  }
}

// A module directory and a LORD directory side by side; TORVAL.DAT names the
// LORD directory by its host path with a trailing separator.
class InstallTest : public ::testing::Test {
 protected:
  // Googletest builds a new fixture for each test, so each starts in its own directory with
  // neither 3RDPARTY.DAT nor LOGNOW.TXT present. Cases looped inside one test share that directory
  // and must reset the files themselves.
  void SetUp() override {
    MakeDir(root / "gym");
    MakeDir(root / "lord");
    WriteConfig(LordDir());
  }

  std::string LordDir() const { return root / "lord/"; }
  std::string Lord(const std::string& name) const { return root / ("lord/" + name); }
  std::string Gym(const std::string& name) const { return root / ("gym/" + name); }

  // The default configuration naming lordDir; written over a first lordDir
  // when one is given, whose bytes stay behind the new length.
  std::vector<uint8_t> ConfigBytes(const std::string& lordDir, const std::string& first = "") const {
    GymConfig config;
    SetDefaultConfig(config);
    // The order of the two assignments matters, because the tests compare the whole record. With
    // first ending in "nowhere/" and lordDir in "lord\", the shorter name covers "nowhe" and the
    // bytes "re/" stay behind it, as they do in the file the program saves.
    if (!first.empty()) config.lordDir.Assign(first);
    config.lordDir.Assign(lordDir);
    return RecordBytes(config);
  }
  void WriteConfig(const std::string& lordDir) { WriteBytes(Gym("TORVAL.DAT"), ConfigBytes(lordDir)); }

  ProgramRun Run(const std::string& keys, FaultInjector* faults = nullptr, bool exhaustFails = true) {
    // The last option has the opposite sense of the parameter, so it is negated: by default a
    // script that runs out of keys is an error, and only a caller that passes false lets such a
    // run end quietly.
    return RunProgram(Program::kTorval, root / "gym", keys, {faults, kDefaultLockWaitMs, !exhaustFails});
  }

  // No temporary file is left in the LORD directory.
  void ExpectNoTemporaries() {
    // Both names are checked in the LORD directory, one beside the module list and one beside the
    // news, whichever command ran.
    EXPECT_FALSE(PathExists(Lord("TEMP.$$$")));
    EXPECT_FALSE(PathExists(Lord("LOGNOW.$$$")));
  }

  TempDir root;
};

TEST_F(InstallTest, IntoEmptyLordDirCreatesListAndNews) {
  ProgramRun run = Run(kInstallYes + "Q");
  ASSERT_EQ(run.code, 0) << run.report;
  EXPECT_EQ(run.keysLeft, 0u);
  EXPECT_EQ(ReadBytes(Lord("3RDPARTY.DAT")), Bytes(kEntry)) << "the backslash is added to C:\\GYM";
  EXPECT_EQ(ReadBytes(Lord("LOGNOW.TXT")), Bytes(kInstallNews)) << "a missing news file is created";
  EXPECT_EQ(ReadBytes(Gym("TORVAL.DAT")), ConfigBytes(LordDir())) << "no new directory, no save";
  ExpectNoTemporaries();
  // Nothing confirms the install: the main menu follows at once.
  ASSERT_GE(run.frames.size(), 2u);
  // The next to last frame is the menu that took the Q.
  EXPECT_NE(LineText(run.frames[run.frames.size() - 2], 9).find("(I)nstall"), std::string::npos);
}

TEST_F(InstallTest, Screens) {
  ProgramRun run =
      Run(Keys("I"
               "x\0H"
               "Y"
               "q\0P"
               "\r"
               "\rC:\\GYM\\\rQ"));
  ASSERT_EQ(run.code, 0) << run.report;

  const Screen& ask = FrameWith(run, "Install Thrag's Gymnasium?");
  ExpectShown(ask, 1, 1, "Thrag's Gymnasium ONLY works if LORD's communication options is set", 2);
  ExpectShown(ask, 1, 2, "at REGULAR FOSSIL COMMUNICATIONS!!!! Otherwise it freezes!!!!", 2);
  ExpectShown(ask, 1, 3, "Install Thrag's Gymnasium? ", 2);
  // The question with its closing blank is 27 characters long, so the choices start at column 28.
  ExpectShown(ask, 28, 3, "[Y/n]", 8);
  EXPECT_EQ(ask.cursorLine, 4);
  EXPECT_EQ(ask.cursorColumn, 1);
  // Other keys at the question are ignored and not echoed.
  for (std::size_t i = 2; i <= 3; ++i) EXPECT_EQ(run.frames[i].cells, ask.cells) << "frame " << i;

  const Screen& confirm = FrameWith(run, "Is this correct?");
  ExpectShown(confirm, 1, 5, "All directory names MUST be finished with a trailing backslash!!", 13);
  ExpectShown(confirm, 1, 6, "Lord system files directory: ", 13);
  // "Lord system files directory: " takes 29 columns, and the directory follows at column 30 in
  // its own colour.
  ExpectShown(confirm, 30, 6, LordDir(), 5);
  ExpectShown(confirm, 1, 7, "Is this correct? ", 2);
  ExpectShown(confirm, 18, 7, "[Y/n] ", 8);
  EXPECT_EQ(confirm.cursorLine, 8);
  for (std::size_t i = 5; i <= 6; ++i) EXPECT_EQ(run.frames[i].cells, confirm.cells) << "frame " << i;

  // Enter confirmed the directory; an empty module directory asks again on
  // the next line; the typing shows in magenta.
  const Screen& typed = run.frames[run.frames.size() - 3];  // before the last Enter
  ExpectShown(typed, 1, 8, "Enter Gym system files directory name: ", 2);
  ExpectShown(typed, 1, 9, "Enter Gym system files directory name: ", 2);
  // The prompt is 39 characters long, so typing starts at column 40.
  ExpectShown(typed, 40, 9, "C:\\GYM", 5);
  EXPECT_EQ(ReadBytes(Lord("3RDPARTY.DAT")), Bytes(kEntry)) << "a typed backslash is not doubled";
}

TEST_F(InstallTest, DeclinedChangesNothing) {
  // Enter declines at this first question, although it accepts at "Is this correct?" and at
  // "Install anyway?". The last answer passes over x and an arrow before its Enter. No answer may
  // write a file, so the loop needs no reset.
  for (const std::string& answer : {std::string("N"), std::string("n"), std::string("\r"), Keys("x\0P\r")}) {
    ProgramRun run = Run("I" + answer + "Q");
    ASSERT_EQ(run.code, 0) << run.report;
    EXPECT_EQ(run.keysLeft, 0u);
    EXPECT_FALSE(PathExists(Lord("3RDPARTY.DAT")));
    EXPECT_FALSE(PathExists(Lord("LOGNOW.TXT")));
    EXPECT_EQ(ReadBytes(Gym("TORVAL.DAT")), ConfigBytes(LordDir()));
    const Screen& back = run.frames[run.frames.size() - 2];
    EXPECT_EQ(back.At(5, 7).ch, 0xFB) << "the menu again, marker on its first row";
  }
}

TEST_F(InstallTest, AlreadyInstalledAsksAgain) {
  // The answer goes to the "Install anyway?" question; appended tells whether a second entry and
  // fresh news must follow. Agreeing adds a second copy and does not replace the first.
  struct Case {
    const char* name;
    std::string answer;
    bool appended;
  } cases[] = {
      {"Y", "Y", true},
      {"Enter counts as Y", "\r", true},
      {"other keys are ignored", Keys("xq\0Hy"), true},
      {"N", "n", false},
  };
  const std::string before = kOtherModules + kEntry;
  for (const Case& c : cases) {
    // Both files are laid out again for each case, since an accepted install lengthens them.
    WriteText(Lord("3RDPARTY.DAT"), before);
    WriteText(Lord("LOGNOW.TXT"), kOldNews);
    ProgramRun run = Run(kInstallYes + c.answer + "Q");
    ASSERT_EQ(run.code, 0) << c.name << ": " << run.report;
    EXPECT_EQ(run.keysLeft, 0u) << c.name;
    EXPECT_EQ(ReadBytes(Lord("3RDPARTY.DAT")), Bytes(c.appended ? before + kEntry : before)) << c.name;
    EXPECT_EQ(ReadBytes(Lord("LOGNOW.TXT")), Bytes(c.appended ? kOldNews + kInstallNews : kOldNews)) << c.name;
    ExpectNoTemporaries();
  }

  // The listing and the question.
  WriteText(Lord("3RDPARTY.DAT"), before);
  ProgramRun run = Run(kInstallYes + "NQ");
  const Screen& s = FrameWith(run, "Install anyway?");
  // The listing's place is searched for, and the lines after it are checked relative to it, so the
  // check does not depend on how much text stands above.
  int first = LineStarting(s, "C:\\GYMNAST\\GYMNAST.EXE * C:\\GYMNAST\\");
  ASSERT_GT(first, 0) << ScreenDump(s);
  EXPECT_EQ(LineText(s, first - 1), std::string(80, ' ')) << "a line end before the listing";
  // Colour 2 marks the lines taken as this module's, 7 the others. GYMNAST.EXE and a title that
  // merely holds the word Gym must stay in 7, which shows that a bare search for "gym" would be
  // too wide.
  const std::pair<std::string, uint8_t> listing[] = {
      {"C:\\GYMNAST\\GYMNAST.EXE * C:\\GYMNAST\\", 7},
      {"THE GYMNAST'S TUMBLING HALL", 7},
      {"C:\\DOORS\\BARAK\\BARAK.EXE * C:\\DOORS\\BARAK\\", 7},
      {"BARAK'S JUNGLE GYM", 7},
      {"C:\\GYM\\GYM.EXE * C:\\GYM\\", 2},
      {"THRAG'S GYMNASIUM", 2},
  };
  for (int i = 0; i < 6; ++i) ExpectShown(s, 1, first + i, listing[i].first, listing[i].second);
  EXPECT_EQ(LineText(s, first + 6), std::string(80, ' '));
  ExpectShown(s, 1, first + 7, "Gymasium has already been installed.  Install anyway? ", 2);
  // The question takes 54 columns. The Y at column 56 has the question's colour while the brackets
  // and the n are in 8, so each part is checked by itself.
  ExpectShown(s, 55, first + 7, "[", 8);
  ExpectShown(s, 56, first + 7, "Y", 2);
  ExpectShown(s, 57, first + 7, "/n]", 8);
  EXPECT_EQ(s.cursorLine, first + 8);
}

TEST_F(InstallTest, NewLordDirIsSavedAndUsed) {
  struct Case {
    const char* name;
    std::string typed;
    std::string saved;
  } cases[] = {
      {"a backslash is added", root / "lord", root / "lord\\"},
      {"a closing backslash is kept", root / "lord\\", root / "lord\\"},
  };
  for (const Case& c : cases) {
    // The configured directory does not exist, so the run can succeed only by using the typed one.
    // The two removals make sure the files checked below come from this case and not from the one
    // before.
    WriteConfig(root / "nowhere/");
    std::remove(Lord("3RDPARTY.DAT").c_str());
    std::remove(Lord("LOGNOW.TXT").c_str());
    ProgramRun run =
        Run("IY"
            "N"
            "\r" +
            c.typed + "\rC:\\GYM\rQ");
    ASSERT_EQ(run.code, 0) << c.name << ": " << run.report;
    EXPECT_EQ(run.keysLeft, 0u) << c.name;
    // The saved record must hold the new name with its backslash, and behind its length the tail
    // of the old, longer name.
    EXPECT_EQ(ReadBytes(Gym("TORVAL.DAT")), ConfigBytes(c.saved, root / "nowhere/")) << c.name;
    EXPECT_EQ(ReadBytes(Lord("3RDPARTY.DAT")), Bytes(kEntry)) << c.name;
    EXPECT_EQ(ReadBytes(Lord("LOGNOW.TXT")), Bytes(kInstallNews)) << c.name;
    EXPECT_FALSE(PathExists(root / "nowhere")) << c.name;
    const Screen& s = FrameWith(run, "Enter Gym system files");
    int prompt = LineStarting(s, "Enter new directory name: ");
    ASSERT_GT(prompt, 0) << ScreenDump(s);
    EXPECT_EQ(LineText(s, prompt - 1), std::string(80, ' ')) << c.name << ": a new line before the prompt";
    EXPECT_EQ(LineText(s, prompt + 1), std::string(80, ' ')) << c.name << ": and before the repeated one";
    ExpectShown(s, 1, prompt + 2, "Enter new directory name: ", 2);
    // The prompt is 26 characters long, so typing starts at column 27 and 54 cells are left on the
    // line. Comparing at most 53 characters keeps a long temporary path from being checked past
    // the line's end.
    ExpectShown(s, 27, prompt + 2, c.typed.substr(0, 53), 5);
  }
}

TEST_F(InstallTest, AppendEndsTheLastLineAndCutsCtrlZ) {
  // The last line has no CR LF and is followed by two Ctrl-Z. Both must go and a CR LF must be
  // added, or the new entry would run on from "X's Hut" or stand behind the end-of-text mark.
  WriteText(Lord("3RDPARTY.DAT"), "C:\\X\\X.EXE * C:\\X\\\r\n`2X's Hut\x1A\x1A");
  WriteText(Lord("LOGNOW.TXT"), "`2Old news");
  ProgramRun run = Run(kInstallYes + "Q");
  ASSERT_EQ(run.code, 0) << run.report;
  EXPECT_EQ(ReadBytes(Lord("3RDPARTY.DAT")), Bytes("C:\\X\\X.EXE * C:\\X\\\r\n`2X's Hut\r\n" + kEntry));
  EXPECT_EQ(ReadBytes(Lord("LOGNOW.TXT")), Bytes("`2Old news\r\n" + kInstallNews));
}

TEST_F(InstallTest, LongModuleDirectoryCutsTheEntryLine) {
  std::string dir = "C:\\" + std::string(120, 'D');  // 124 characters with the backslash
  ProgramRun run = Run("IYY" + dir + "\rQ");
  ASSERT_EQ(run.code, 0) << run.report;
  // With its backslash the directory has 124 characters, "GYM.EXE * " has 10, and the directory
  // comes again: 258 in all. The cut to 255 drops the last three, "DD\", while the title line
  // stays whole.
  std::string line = (dir + "\\GYM.EXE * " + dir + "\\").substr(0, 255);
  EXPECT_EQ(ReadBytes(Lord("3RDPARTY.DAT")), Bytes(line + "\r\n" + kTitle + "\r\n"));

  // The cut entry is still the module's: a second install asks first.
  ProgramRun again = Run("IYY" + dir + "\rNQ");
  ASSERT_EQ(again.code, 0) << again.report;
  EXPECT_EQ(again.keysLeft, 0u);
}

TEST_F(InstallTest, MissingLordDirEndsWithPathNotFound) {
  WriteConfig(root / "nowhere/");
  // No Q is needed: the failed creation of the list ends the run, with the DOS error number as
  // exit code.
  ProgramRun run = Run(kInstallYes);
  EXPECT_EQ(run.code, kErrorPathNotFound);
  EXPECT_EQ(run.report.rfind("TORVAL: error 3 (path not found) ", 0), 0u) << run.report;
  EXPECT_NE(run.report.find(root / "nowhere/3RDPARTY.DAT"), std::string::npos) << run.report;
  EXPECT_FALSE(PathExists(root / "nowhere"));
}

// The module directory stays known for the rest of the run, and the command
// leaves a blank as the main loop's key.
TEST_F(InstallTest, KeepsGymDirForTheRun) {
  // The commands are called without the main loop, so the script has no I, U or Q. The first line
  // serves InstallModule; "Y " serves UninstallModule, accepting the directory and then passing
  // <MORE>.
  ScriptedTerminal term(
      std::string("YYC:\\DOORS\\GYM\r"
                  "Y "));
  FileServices files(root / "gym");
  Console console(term);
  Torval t(console, files);
  InstallModule(t);
  EXPECT_EQ(t.gymDir.Text(), "C:\\DOORS\\GYM\\");
  EXPECT_EQ(t.menuKey, ' ');
  EXPECT_EQ(t.menuRow, 0);
  UninstallModule(t);  // a later command leaves it as it is
  EXPECT_EQ(t.gymDir.Text(), "C:\\DOORS\\GYM\\");
  EXPECT_EQ(term.KeysLeft(), 0u);
}

TEST_F(InstallTest, UninstallRemovesOnlyThisModulesLines) {
  const std::string lordLines = "`2LORD's own line\r\n\r\n";
  // Same program name and title in lower case, under another drive and directory. It must go too,
  // so a line is recognised by its content without regard to case, not by the directory given at
  // Install.
  const std::string secondEntry = "d:\\bbs\\Gym\\gym.exe * d:\\bbs\\Gym\\\r\n`4thrag's gymnasium\r\n";
  const std::string longLine(300, 'L');
  WriteText(Lord("3RDPARTY.DAT"),
            lordLines + kEntry + kOtherModules + secondEntry + longLine + "\r\n" + "`3Last, unended");
  WriteText(Lord("LOGNOW.TXT"), kOldNews + "\x1A");
  ProgramRun run =
      Run(Keys("U"
               "x\0H"
               "\r"
               "\0PQ"));
  ASSERT_EQ(run.code, 0) << run.report;
  EXPECT_EQ(run.keysLeft, 0u) << "the arrow at <MORE> gives its zero there and its P to the menu";
  EXPECT_EQ(ReadBytes(Lord("3RDPARTY.DAT")),
            Bytes(lordLines + kOtherModules + std::string(255, 'L') + "\r\n" + "`3Last, unended\r\n"));
  EXPECT_EQ(ReadBytes(Lord("LOGNOW.TXT")), Bytes(kOldNews + kUninstallNews));
  EXPECT_EQ(ReadBytes(Gym("TORVAL.DAT")), ConfigBytes(LordDir()));
  ExpectNoTemporaries();

  const Screen& s = FrameWith(run, "<MORE>");
  ExpectShown(s, 1, 1, "All directory names MUST be finished with a trailing backslash!!", 13);
  ExpectShown(s, 30, 2, LordDir(), 5);
  ExpectShown(s, 1, 3, "Is this correct? ", 2);
  EXPECT_EQ(LineText(s, 4), std::string(80, ' '));
  // Line 5 onward: the listing, in capitals without colour codes.
  const std::pair<std::string, uint8_t> listing[] = {
      {"LORD'S OWN LINE", 7},
      {"", 7},
      {"C:\\GYM\\GYM.EXE * C:\\GYM\\", 2},
      {"THRAG'S GYMNASIUM", 2},
      {"C:\\GYMNAST\\GYMNAST.EXE * C:\\GYMNAST\\", 7},
      {"THE GYMNAST'S TUMBLING HALL", 7},
      {"C:\\DOORS\\BARAK\\BARAK.EXE * C:\\DOORS\\BARAK\\", 7},
      {"BARAK'S JUNGLE GYM", 7},
      {"D:\\BBS\\GYM\\GYM.EXE * D:\\BBS\\GYM\\", 2},
      {"THRAG'S GYMNASIUM", 2},
  };
  int first = 5;
  for (int i = 0; i < 10; ++i) ExpectShown(s, 1, first + i, listing[i].first, listing[i].second);
  ExpectShown(s, 1, 15, std::string(80, 'L'), 7);  // the long line wraps over four screen lines
  // The long line shows the 255 characters that are kept: three full lines of 80 on 15 to 17, then
  // 15 more on 18.
  ExpectShown(s, 1, 18, std::string(15, 'L'), 7);
  ExpectShown(s, 1, 19, "LAST, UNENDED", 7);
  EXPECT_EQ(LineText(s, 20), std::string(80, ' '));
  ExpectShown(s, 1, 21, "<MORE>", 2);
  // After the key the main menu stands again, the arrow's P moved its marker.
  const Screen& menu = run.frames[run.frames.size() - 2];
  EXPECT_EQ(menu.At(5, 8).ch, 0xFB);
}

TEST_F(InstallTest, UninstallEdgeCases) {
  // A list without the module's lines stays byte for byte, with no news;
  // one with them is written without them, each line kept ended by CR LF
  // and cut to 255 characters, and the news follows.
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    bool news;
  } cases[] = {
      {"an empty list stays empty", "", "", false},
      {"a list without the module's lines stays as it is", "A\r\nB\x1A" + std::string(300, 'c'),
       "A\r\nB\x1A" + std::string(300, 'c'), false},
      {"only the entry leaves an empty file", kEntry, "", true},
      {"two entries at once", kEntry + "A\r\n" + kEntry, "A\r\n", true},
      {"a last line without CR LF is ended", kEntry + "A\r\nB", "A\r\nB\r\n", true},
      {"a Ctrl-Z ends the list", "A\r\n" + kEntry + "\x1A" + kEntry + "B\r\n", "A\r\n", true},
      {"an entry behind a Ctrl-Z is not in the list", "A\r\n\x1A" + kEntry, "A\r\n\x1A" + kEntry, false},
      {"a Ctrl-Z inside a line",
       kEntry + "AB\x1A"
                "CD\r\nE\r\n",
       "AB\r\n", true},
      {"long lines keep 255 characters", kEntry + std::string(256, 'a') + "\r\n" + std::string(255, 'b'),
       std::string(255, 'a') + "\r\n" + std::string(255, 'b') + "\r\n", true},
      {"a long line of the module's is removed", "C:\\GYM\\GYM.EXE * " + std::string(300, 'x') + "\r\nA\r\n", "A\r\n",
       true},
      {"the program named with colour codes inside", "`2G`3ym`1.EXE\r\n", "", true},
  };
  for (const Case& c : cases) {
    WriteText(Lord("3RDPARTY.DAT"), c.before);
    WriteText(Lord("LOGNOW.TXT"), kOldNews);
    ProgramRun run = Run("UY Q");
    ASSERT_EQ(run.code, 0) << c.name << ": " << run.report;
    EXPECT_EQ(ReadBytes(Lord("3RDPARTY.DAT")), Bytes(c.after)) << c.name;
    EXPECT_EQ(ReadBytes(Lord("LOGNOW.TXT")), Bytes(kOldNews + (c.news ? kUninstallNews : ""))) << c.name;
    ExpectNoTemporaries();
  }
}

// Uninstall with nothing of the module's in the list: the notice stands
// below the menu until a key is pressed there; the scan code of an arrow
// pressed at <MORE> moves the marker but is no new key.
TEST_F(InstallTest, UninstallWithoutTheEntrySaysSoUntilTheNextKey) {
  const std::string list = "C:\\GYMNAST\\GYMNAST.EXE * C:\\GYMNAST\\\r\n`2Barak's Jungle Gym";
  WriteText(Lord("3RDPARTY.DAT"), list);
  WriteText(Lord("LOGNOW.TXT"), kOldNews);
  ProgramRun run =
      Run(Keys("UY"
               "\0P"
               "xQ"));
  ASSERT_EQ(run.code, 0) << run.report;
  EXPECT_EQ(ReadBytes(Lord("3RDPARTY.DAT")), Bytes(list));
  EXPECT_EQ(ReadBytes(Lord("LOGNOW.TXT")), Bytes(kOldNews));
  ASSERT_GE(run.frames.size(), 3u);
  const Screen& shown = run.frames[run.frames.size() - 3];  // the wait for x
  ExpectShown(shown, 7, 12, "Thrag's Gymnasium is not in LORD's list:", 12);
  ExpectShown(shown, 7, 13, "nothing was removed, no news was written", 12);
  EXPECT_EQ(shown.At(5, 8).ch, 0xFB) << "the arrow's scan code moved the marker";
  const Screen& after = run.frames[run.frames.size() - 2];  // the wait for Q
  EXPECT_EQ(LineText(after, 12), std::string(80, ' '));
  EXPECT_EQ(LineText(after, 13), std::string(80, ' '));
}

TEST_F(InstallTest, UninstallWithoutListSaysSo) {
  WriteText(Lord("LOGNOW.TXT"), kOldNews);
  ProgramRun run = Run("UY Q");
  ASSERT_EQ(run.code, 0) << run.report;
  EXPECT_FALSE(PathExists(Lord("3RDPARTY.DAT")));
  EXPECT_EQ(ReadBytes(Lord("LOGNOW.TXT")), Bytes(kOldNews)) << "no news without a list";
  const Screen& s = FrameWith(run, "<MORE>");
  ExpectShown(s, 1, 5, LordDir() + "3RDPARTY.DAT Not Found!", 8);
  EXPECT_EQ(LineText(s, 6), std::string(80, ' '));
  ExpectShown(s, 1, 7, "<MORE>", 2);
}

TEST_F(InstallTest, UninstallCreatesMissingNews) {
  WriteText(Lord("3RDPARTY.DAT"), kEntry);
  ProgramRun run = Run("UY Q");
  ASSERT_EQ(run.code, 0) << run.report;
  EXPECT_EQ(ReadBytes(Lord("LOGNOW.TXT")), Bytes(kUninstallNews));
}

TEST_F(InstallTest, UninstallWithNewLordDir) {
  WriteConfig(root / "nowhere/");
  WriteText(Lord("3RDPARTY.DAT"), kOtherModules + kEntry);
  // Uninstall has no opening question, so n answers the directory question at once. An empty Enter
  // repeats the prompt, the new directory follows, then a blank for <MORE> and Q.
  ProgramRun run =
      Run("U"
          "n"
          "\r" +
          root / "lord" + "\r Q");
  ASSERT_EQ(run.code, 0) << run.report;
  // As at Install, the typed name gains a backslash and the old name's tail stays behind it.
  EXPECT_EQ(ReadBytes(Gym("TORVAL.DAT")), ConfigBytes(root / "lord\\", root / "nowhere/"));
  EXPECT_EQ(ReadBytes(Lord("3RDPARTY.DAT")), Bytes(kOtherModules));
}

TEST_F(InstallTest, UninstallChangesNothingBeforeTheKeyAtMore) {
  const std::string before = kOtherModules + kEntry;
  WriteText(Lord("3RDPARTY.DAT"), before);
  WriteText(Lord("LOGNOW.TXT"), kOldNews);
  // A break is not a character, so the script is built from keys instead of a string.
  ScriptedTerminal term(std::vector<Key>{Key::Char('U'), Key::Char('Y'), Key::Break()});
  ProgramRun run = RunProgram(Program::kTorval, root / "gym", term);
  EXPECT_EQ(run.code, kBreakExitCode);
  // The ^C right behind <MORE> proves that the break came at that prompt, after the listing, and
  // not at an earlier question.
  EXPECT_NE(ScreenDump(run.last()).find("<MORE>^C"), std::string::npos) << ScreenDump(run.last());
  EXPECT_EQ(ReadBytes(Lord("3RDPARTY.DAT")), Bytes(before));
  EXPECT_EQ(ReadBytes(Lord("LOGNOW.TXT")), Bytes(kOldNews));
  ExpectNoTemporaries();
}

// Whichever file operation fails, and whether the failures go on from there,
// each of LORD's files holds its whole old or its whole new content.
TEST_F(InstallTest, EveryFaultLeavesEachFileWhole) {
  // listAfter and newsAfter are the contents after a faultless run. The list already holds an
  // entry in both cases, so install also passes the "Install anyway?" question and ends with two
  // entries.
  struct Case {
    const char* name;
    std::string keys;
    std::string listAfter;
    std::string newsAfter;
  } cases[] = {
      {"install", kInstallYes + "YQ", kOtherModules + kEntry + kEntry, kOldNews + kInstallNews},
      {"uninstall", "UY Q", kOtherModules, kOldNews + kUninstallNews},
  };
  for (const Case& c : cases) {
    WriteText(Lord("3RDPARTY.DAT"), kOtherModules + kEntry);
    WriteText(Lord("LOGNOW.TXT"), kOldNews);
    // A first run without faults counts the file operations, which sets the range of k below. It
    // also proves the expected contents, without which the comparisons under faults would mean
    // little.
    CountingFaults counter;
    ASSERT_EQ(Run(c.keys, &counter).code, 0) << c.name;
    ASSERT_EQ(ReadBytes(Lord("3RDPARTY.DAT")), Bytes(c.listAfter)) << c.name;
    // First operation k alone fails, so that later steps and any tidying up can succeed; then each
    // operation from k on fails, as with a disk that is gone.
    for (bool onward : {false, true}) {
      for (long k = 1; k <= counter.count; ++k) {
        // Each round starts from the same files, because the round before may have changed the
        // list, the news or both.
        WriteText(Lord("3RDPARTY.DAT"), kOtherModules + kEntry);
        WriteText(Lord("LOGNOW.TXT"), kOldNews);
        WriteConfig(LordDir());
        CountingFaults faults;
        faults.failAt = k;
        faults.failOnward = onward;
        // A failed operation can lead the program along another path that asks for more keys, so
        // running out of them is allowed here; only the files are judged.
        ProgramRun run = Run(c.keys, &faults, false);
        std::string at = std::string(c.name) + ", operation " + std::to_string(k) + (onward ? " onward" : "");
        auto list = ReadBytes(Lord("3RDPARTY.DAT"));
        auto news = ReadBytes(Lord("LOGNOW.TXT"));
        // List and news are judged apart. A fault between the two writes may leave one new and the
        // other old, but neither may be partly written.
        EXPECT_TRUE(list == Bytes(kOtherModules + kEntry) || list == Bytes(c.listAfter)) << at;
        EXPECT_TRUE(news == Bytes(kOldNews) || news == Bytes(c.newsAfter)) << at;
        if (run.code == 0) {
          // A run that ends well did all of the command or, where a failed
          // file test made it see no list, none of it.
          EXPECT_EQ(list == Bytes(c.listAfter), news == Bytes(c.newsAfter)) << at;
        }
      }
    }
  }
}

}  // namespace

}  // namespace gym
