// Stripping the lines of LORD's module list and telling this module's own
// lines from those of LORD and of other modules.
#include <gtest/gtest.h>

#include "datafiles/module_list.h"

namespace gym {

namespace {

// An accent and the character behind it are dropped, and only then are a to z raised: "`Gym" loses
// "`G" and leaves "YM". An accent taken as a code character still acts as an accent itself, so
// "a``bc" loses b as well and gives "AC". An accent at the end goes alone.
TEST(StripColorUpper, Table) {
  struct Case {
    const char* name;
    // A std::string, as the texts hold control and high bytes. One literal is split after \x01,
    // since a hex escape would take the c behind it as another digit.
    std::string text;
    std::string stripped;
  } cases[] = {
      {"empty", "", ""},
      {"the title", "`1T`9h`%r`9a`1g`2's Gymnasium", "THRAG'S GYMNASIUM"},
      {"only a to z are raised", "abz AZ 09 \x84\xE1~{", "ABZ AZ 09 \x84\xE1~{"},
      {"an accent takes any character with it",
       "`xa`Gb`\x01"
       "c",
       "ABC"},
      {"two accents in a row take the character behind them too", "a``bc", "AC"},
      {"a closing accent", "abc`", "ABC"},
      {"a code between G and y", "G`2ym", "GYM"},
      {"a G taken as a code character", "`Gym", "YM"},
  };
  for (const Case& c : cases) EXPECT_EQ(StripColorUpper(c.text), c.stripped) << c.name;
}

// A line matches in one of two ways: the file name of its program part is GYM.EXE, or the whole
// line is the title, both compared without colours and case. The file name starts behind the last
// backslash, slash or colon, so D:GYM.EXE matches and MYGYM.EXE does not. "C:\`GYM.EXE" fails
// because stripping leaves YM.EXE.
TEST(ModuleLine, OnlyThisModulesLinesMatch) {
  struct Case {
    const char* name;
    std::string line;
    bool mine;
  } cases[] = {
      {"the entry's program line", "C:\\GYM\\GYM.EXE * C:\\GYM\\", true},
      {"the entry's title line", "`1T`9h`%r`9a`1g`2's Gymnasium", true},
      {"the title in other colours and case", "`4thrag's `5GYMNASIUM", true},
      {"program in lower case with colour codes", "c:\\doors\\gym\\`2gym.exe * c:\\doors\\gym\\", true},
      {"program without a directory", "GYM.EXE * .\\", true},
      {"program on a drive only", "D:GYM.EXE * D:\\", true},
      {"program with host separators", "/srv/bbs/gym/GYM.EXE * /srv/bbs/gym/", true},
      {"directory with blanks", "C:\\MY GYM\\GYM.EXE * C:\\MY GYM\\", true},
      {"no asterisk: the first word", "  C:\\GYM\\GYM.EXE /N", true},
      {"options behind the program", "C:\\GYM\\GYM.EXE /N * C:\\GYM\\", true},
      {"options behind a program in a directory with blanks", "C:\\MY GYM\\GYM.EXE /N /X * C:\\MY GYM\\", true},
      {"a cut entry line keeps its program",
       "C:\\" + std::string(118, 'G') + "\\GYM.EXE * C:\\" + std::string(110, 'G'), true},
      {"empty line", "", false},
      {"another module in a GYM-named directory", "C:\\GYMNAST\\GYMNAST.EXE * C:\\GYMNAST\\", false},
      {"another program in the gym's directory", "C:\\GYM\\OTHER.EXE * C:\\GYM\\", false},
      {"a title with the word Gym", "`2Barak's Jungle `0Gym", false},
      {"the title with more behind it", "`1Thrag's Gymnasium II", false},
      {"GYM.EXE only as the directory part", "C:\\GYM.EXE\\RUN.EXE * C:\\GYM.EXE\\", false},
      {"GYM.EXE after the asterisk", "C:\\X\\X.EXE * C:\\GYM\\GYM.EXE", false},
      {"a longer file name", "C:\\GYM\\MYGYM.EXE * C:\\GYM\\", false},
      {"a G taken as a code character", "C:\\`GYM.EXE * C:\\", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsModuleLine(c.line), c.mine) << c.name;
}

// An entry goes as a whole: the line behind a program line of the module
// goes with it when it mentions GYM, whatever its colours or version text;
// another module's lines stay, even when they mention GYM.
TEST(ModuleLine, EntriesGoWhole) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    // One flag for each line, in the same order. The title with a version is true only through the
    // program line in front of it: by itself, a title with more behind it does not match, as the
    // table above shows for "Gymnasium II".
    std::vector<bool> mine;
  } cases[] = {
      {"the entry as Install writes it",
       {"C:\\GYM\\GYM.EXE * C:\\GYM\\", "`1T`9h`%r`9a`1g`2's Gymnasium"},
       {true, true}},
      {"a title with a version", {"C:\\GYM\\GYM.EXE /N * C:\\GYM\\", "  `1Thrag's `2Gym  v1.10"}, {true, true}},
      {"a line without GYM behind the program stays",
       {"C:\\GYM\\GYM.EXE * C:\\GYM\\", "`2Barak's Jungle"},
       {true, false}},
      {"another module's title with Gym stays",
       {"C:\\B\\BARAK.EXE * C:\\B\\", "`6Barak's Jungle `0Gym"},
       {false, false}},
      {"the title alone still goes", {"`4thrag's `5GYMNASIUM"}, {true}},
  };
  for (const Case& c : cases) EXPECT_EQ(ModuleLines(c.lines), c.mine) << c.name;
}

TEST(ModuleLine, ProgramPart) {
  EXPECT_EQ(ProgramPart("C:\\GYM\\GYM.EXE * C:\\GYM\\"), "C:\\GYM\\GYM.EXE");
  // The first asterisk ends the program part, and blanks are trimmed at its ends but kept inside.
  EXPECT_EQ(ProgramPart(" A B  *  C * D"), "A B");
  // Without an asterisk the part ends at the first blank behind the first word.
  EXPECT_EQ(ProgramPart("  FIRST WORD"), "FIRST");
  // Blanks alone give an empty part.
  EXPECT_EQ(ProgramPart("   "), "");
}

}  // namespace

}  // namespace gym
