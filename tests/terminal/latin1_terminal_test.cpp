// TORVAL in a terminal whose locale is ISO-8859-1 rather than UTF-8: each
// code page 437 glyph shows as the locale's character where Latin-1 has it,
// line drawing and shades through the terminal's alternate character set,
// and a plain ASCII stand-in otherwise, never a question mark; a typed
// Latin-1 letter is stored as its code page 437 byte. The locale is made
// for the test with localedef, in a directory of its own (LOCPATH).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "datafiles/config_file.h"
#include "records/records.h"
#include "terminal_scenario.h"

namespace gym {

namespace {

const char kLocale[] = "en_US.ISO-8859-1";

class Latin1Terminal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    locales_ = new TempDir;
    // The locale's files are in the byte order of the program that reads
    // them, which need not be that of the localedef that makes them (a
    // big-endian program run by an emulator).
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    const char byteOrder[] = "--big-endian";
#else
    const char byteOrder[] = "--little-endian";
#endif
    std::string command = std::string("localedef ") + byteOrder + " -i en_US -f ISO-8859-1 '" + (*locales_ / kLocale) +
                          "' >/dev/null 2>&1";
    made_ = std::system(command.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    delete locales_;
    locales_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(made_) << "localedef could not make " << kLocale << " (install the locales package)";
  }

  std::unique_ptr<PtySession> StartTorval(const std::vector<std::string>& environment = {}) {
    PtySession::Options options;
    options.program = TORVAL_PATH;
    options.directory = dir_.path();
    options.term = "xterm-256color";
    options.lang = kLocale;
    options.environment = {"LOCPATH=" + locales_->path()};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    options.latin1 = true;
    return std::make_unique<PtySession>(options);
  }

  static TempDir* locales_;
  static bool made_;
  TempDir dir_;
};

TempDir* Latin1Terminal::locales_ = nullptr;
bool Latin1Terminal::made_ = false;

// Every line of the screen that shows a question mark.
std::string LinesWithQuestionMarks(const PtySession& s) {
  std::string lines;
  for (int line = 1; line <= kScenarioLines; ++line) {
    if (s.LineText(line).find('?') != std::string::npos) lines += s.LineText(line) + "\n";
  }
  return lines;
}

GymConfig StoredConfig(const std::string& path) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  GymConfig::Bytes raw{};
  EXPECT_EQ(bytes.size(), raw.size());
  std::copy_n(bytes.begin(), std::min(bytes.size(), raw.size()), raw.begin());
  return GymConfig::Decode(raw);
}

TEST_F(Latin1Terminal, GlyphsShowAndTypedLettersAreStoredInCodePage437) {
  // A champion's name of a double-line corner and line, a shade of each
  // density, a block, e acute, pi, the check mark and a smiling face.
  GymConfig config;
  SetDefaultConfig(config);
  config.champName.Assign("\xC9\xCD\xBB\xB0\xB1\xB2\xDB\x82\xE3\xFB\x01");
  auto bytes = config.Encode();
  WriteBytes(dir_ / "TORVAL.DAT", std::vector<uint8_t>(bytes.begin(), bytes.end()));

  auto s = StartTorval();
  ASSERT_TRUE(WaitForLine(*s, "      (Q)uit")) << s->Dump() << s->ErrorOutput();
  // The menu's marker, a check mark, which Latin-1 lacks.
  ASSERT_TRUE(s->WaitUntil([&] { return s->CursorLine() == 7; }, kScenarioWaitMs)) << s->Dump();
  EXPECT_EQ(s->CellText(5, 7), "v") << s->Dump();
  EXPECT_EQ(s->ForegroundColour(5, 7), 5);
  EXPECT_EQ(LinesWithQuestionMarks(*s), "");

  s->Send("C");
  ASSERT_TRUE(WaitForText(*s, "D Current Armwrestling champ  :")) << s->Dump();
  // Lines as the alternate character set draws them (single lines for
  // double ones); the three shades as three different ASCII stand-ins, as
  // the set has one shade only; the block, which xterm's set lacks, as '#';
  // e acute as Latin-1's own; pi from the alternate set; ASCII for the rest.
  EXPECT_EQ(s->LineText(6), "D Current Armwrestling champ  : \u250C\u2500\u2510:%##\u00E9\u03C0vo") << s->Dump();
  EXPECT_EQ(LinesWithQuestionMarks(*s), "");

  // A new name typed in Latin-1: e acute is byte 0xE9 there, 0x82 in code
  // page 437; a character the code page lacks (the currency sign) is dropped.
  s->Send("D");
  ASSERT_TRUE(WaitForText(*s, "D New Value:")) << s->Dump();
  s->Send("\xE9t\xA4\xE9\r");
  ASSERT_TRUE(WaitForText(*s, "D Current Armwrestling champ  : \u00E9t\u00E9")) << s->Dump();
  s->Send("Q");
  ASSERT_TRUE(WaitForLine(*s, "      (Q)uit")) << s->Dump();
  s->Send("Q");
  EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 0) << s->Dump() << s->ErrorOutput();
  EXPECT_EQ(StoredConfig(dir_ / "TORVAL.DAT").champName.Text(), "\x82t\x82");
}

TEST_F(Latin1Terminal, DriveLettersAreAsciiWhateverTheLocaleCallsALetter) {
  // A LORD directory whose first byte is code page 437's alpha (0xE0),
  // which Latin-1 calls a letter (a grave): with drives mapped, it is no
  // drive letter but a directory name of the module directory.
  GymConfig config;
  SetDefaultConfig(config);
  config.lordDir.Assign("\xE0:\\LORD\\");
  auto bytes = config.Encode();
  WriteBytes(dir_ / "TORVAL.DAT", std::vector<uint8_t>(bytes.begin(), bytes.end()));
  // Record 0, then member 1, of LORD account 0.
  WriteBytes(dir_ / "PLAYER.GYM", std::vector<uint8_t>(2 * GymMember::kSize, 0));

  auto s = StartTorval({"TORVAL_DRIVES=C=" + dir_.path()});
  ASSERT_TRUE(WaitForLine(*s, "      (Q)uit")) << s->Dump() << s->ErrorOutput();
  s->Send("E");
  ASSERT_TRUE(WaitForText(*s, "Player Editor")) << s->Dump() << s->ErrorOutput();
  s->Send("Q");
  ASSERT_TRUE(WaitForLine(*s, "      (Q)uit")) << s->Dump();
  s->Send("Q");
  EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 0) << s->Dump() << s->ErrorOutput();
  EXPECT_EQ(s->SttySettings(), s->SttySettingsBefore());
}

}  // namespace

}  // namespace gym
