// The file services: DOS-style error numbers, the atomic replace (old or new
// content at every failure, permission bits kept), host names ignoring
// letter case, and the text-file rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "files.h"
#include "temp_dir.h"

namespace {

int ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const FileError& e) {
    return e.number;
  }
  return 0;
}

TEST(FileServices, ErrorNumbersFollowDos) {
  TempDir dir;
  MakeDir(dir / "sub");
  WriteText(dir / "f.txt", "x");
  FileServices files(dir.path());
  EXPECT_EQ(ErrorOf([&] { files.ReadWhole("MISSING.DAT"); }), kErrorFileNotFound);
  EXPECT_EQ(ErrorOf([&] { files.ReadWhole("NODIR\\X.DAT"); }), kErrorPathNotFound);
  EXPECT_EQ(ErrorOf([&] { files.ReadWhole("f.txt\\X.DAT"); }), kErrorPathNotFound);
  EXPECT_EQ(ErrorOf([&] { files.ReadWhole("sub"); }), kErrorAccessDenied);
  EXPECT_EQ(ErrorOf([&] { files.Delete("MISSING.DAT"); }), kErrorFileNotFound);
  EXPECT_EQ(ErrorOf([&] { files.CreateEmpty("NODIR\\X.DAT"); }), kErrorPathNotFound);
  EXPECT_EQ(ErrorOf([&] { files.ReplaceWhole("NODIR\\X.DAT", "NODIR\\X.$$$", {1}); }),
            kErrorPathNotFound);
}

TEST(FileServices, ReportNamesProgramNumberOperationAndFile) {
  TempDir dir;
  FileServices files(dir.path());
  try {
    files.ReadWhole("PLAYER.GYM");
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(FailureReport("TORVAL", e).rfind("TORVAL: error 2 (file not found) opening PLAYER.GYM", 0), 0u)
        << FailureReport("TORVAL", e);
  }
}

TEST(FileServices, FileExistsNeverFails) {
  TempDir dir;
  MakeDir(dir / "sub");
  WriteText(dir / "CLEAN.SET", "");
  FileServices files(dir.path());
  EXPECT_TRUE(files.FileExists("CLEAN.SET"));
  EXPECT_FALSE(files.FileExists("sub"));
  EXPECT_FALSE(files.FileExists("sub\\"));
  EXPECT_FALSE(files.FileExists("NONE\\CLEAN.SET"));
  EXPECT_FALSE(files.FileExists(""));
}

TEST(FileServices, ReadOnlyFileFailsWhenOpenedForWriting) {
  TempDir dir;
  WriteText(dir / "TORVAL.DAT", "x");
  ::chmod((dir / "TORVAL.DAT").c_str(), 0444);
  FileServices files(dir.path());
  EXPECT_EQ(ErrorOf([&] { files.ReadWhole("TORVAL.DAT", true); }), kErrorAccessDenied);
  EXPECT_EQ(files.ReadWhole("TORVAL.DAT", false), Bytes("x"));
}

TEST(FileServices, ReplaceKeepsPermissionBits) {
  TempDir dir;
  WriteText(dir / "PLAYER.GYM", "old");
  ::chmod((dir / "PLAYER.GYM").c_str(), 0664);
  FileServices files(dir.path());
  files.ReplaceWhole("PLAYER.GYM", "PLAYER.$$$", Bytes("new"));
  struct stat st;
  ASSERT_EQ(::stat((dir / "PLAYER.GYM").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(ReadBytes(dir / "PLAYER.GYM"), Bytes("new"));
  EXPECT_FALSE(PathExists(dir / "PLAYER.$$$"));
}

// Every operation of a replace, failed in turn and from there on, leaves the
// whole old or the whole new content.
TEST(FileServices, ReplaceLeavesOldOrNewUnderEveryFault) {
  TempDir dir;
  CountingFaults counter;
  {
    WriteText(dir / "F.DAT", "old content");
    FileServices files(dir.path(), &counter);
    files.ReplaceWhole("F.DAT", "F.$$$", Bytes("new content, longer"));
  }
  long operations = counter.count;
  ASSERT_GE(operations, 5);
  for (bool onward : {false, true}) {
    for (long k = 1; k <= operations; ++k) {
      WriteText(dir / "F.DAT", "old content");
      CountingFaults faults;
      faults.failAt = k;
      faults.failOnward = onward;
      FileServices files(dir.path(), &faults);
      int number = ErrorOf([&] { files.ReplaceWhole("F.DAT", "F.$$$", Bytes("new content, longer")); });
      EXPECT_NE(number, 0) << "operation " << k << " failed but nothing was reported";
      std::vector<uint8_t> now = ReadBytes(dir / "F.DAT");
      EXPECT_TRUE(now == Bytes("old content") || now == Bytes("new content, longer"))
          << "operation " << k << (onward ? " onward" : "");
    }
  }
}

TEST(FileServices, HostPathIgnoresLetterCase) {
  TempDir dir;
  MakeDir(dir / "Lord");
  WriteText(dir / "Lord/player.dat", "p");
  FileServices files(dir.path());
  EXPECT_EQ(files.HostPath("LORD\\PLAYER.DAT"), dir / "Lord/player.dat");
  EXPECT_EQ(files.ReadWhole("lord\\Player.Dat"), Bytes("p"));
  EXPECT_EQ(files.HostPath("LORD\\NEW.DAT"), dir / "Lord/NEW.DAT") << "a new file keeps its spelling";
  EXPECT_EQ(files.HostPath("LORD\\"), dir / "Lord/");
  EXPECT_EQ(files.HostPath(dir.path() + "/LORD/PLAYER.DAT"), dir / "Lord/player.dat");
}

TEST(TextFiles, ParseTable) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty file gives one empty line", "", {""}},
      {"two lines", "a\r\nb\r\n", {"a", "b"}},
      {"last line without end", "a\r\nb", {"a", "b"}},
      {"empty lines", "\r\n\r\n", {"", ""}},
      {"ctrl-z ends the text", "a\r\n\x1A" "b\r\n", {"a"}},
      {"ctrl-z inside a line", "ab\x1A" "cd\r\n", {"ab"}},
      {"long line cut at 255", std::string(300, 'x') + "\r\nz\r\n", {std::string(255, 'x'), "z"}},
      {"lone line feed", "a\nb\n", {"a", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseTextLines(Bytes(c.bytes)), c.lines) << c.name;
}

TEST(TextFiles, AppendTable) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"empty file", "", "N\r\n"},
      {"ended file", "a\r\n", "a\r\nN\r\n"},
      {"last line without end is ended", "a", "a\r\nN\r\n"},
      {"ctrl-z at the end is cut", "a\r\n\x1A", "a\r\nN\r\n"},
      {"first ctrl-z of the last 128 bytes", "a\r\n\x1A" "b\x1A", "a\r\nN\r\n"},
      {"ctrl-z further back stays", "\x1A" + std::string(200, 'x') + "\r\n",
       "\x1A" + std::string(200, 'x') + "\r\nN\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppendTextLines(Bytes(c.before), {"N"}), Bytes(c.after)) << c.name;
  }
}

}  // namespace
