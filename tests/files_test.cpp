// The file services: DOS-style error numbers, the atomic replace (old or new
// content at every failure, permission bits kept), host names ignoring
// letter case, and the text-file rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <functional>

#include "file_errors.h"
#include "files.h"
#include "temp_dir.h"

namespace {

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
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have attributes, not permission bits (tests/windows/ checks those)";
#endif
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
#ifdef _WIN32
  GTEST_SKIP() << "Windows ignores letter case itself: host paths keep the program's spelling";
#endif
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

namespace {

TEST(DriveMap, ParsesAndRefuses) {
  DriveMap drives = ParseDriveMap("C=/srv/c;d:=/srv/d;");
  EXPECT_EQ(drives[2], std::optional<std::string>("/srv/c"));
  EXPECT_EQ(drives[3], std::optional<std::string>("/srv/d"));
  EXPECT_FALSE(drives[4]);
  for (const char* bad : {"C", "CC=/x", "1=/x", "C=", "C=/a;c=/b"}) {
    EXPECT_THROW(ParseDriveMap(bad), std::invalid_argument) << bad;
  }
  EXPECT_NO_THROW(ParseDriveMap(""));
}

TEST(DriveMap, DosNamesResolveInsideTheMappedDirectories) {
  TempDir dir;
  MakeDir(dir / "c/Doors/lord");
  MakeDir(dir / "c/Doors/GYM");
  MakeDir(dir / "c/Doors/gym");
  MakeDir(dir / "module");
  WriteText(dir / "c/Doors/lord/player.dat", "p");
  FileServices files(dir / "module");
  files.SetDriveMap(ParseDriveMap("C=" + dir.path() + "/c/"));
  struct Case {
    const char* name;
    std::string dosName;
    std::string host;
  } cases[] = {
      {"mapped drive, other case", "C:\\DOORS\\LORD\\PLAYER.DAT", dir / "c/Doors/lord/player.dat"},
      {"lower-case drive letter", "c:\\doors\\lord\\player.dat", dir / "c/Doors/lord/player.dat"},
      {"trailing backslash", "C:\\DOORS\\LORD\\", dir / "c/Doors/lord/"},
      {"exact spelling wins", "C:\\DOORS\\gym\\X", dir / "c/Doors/gym/X"},
      {"root of the drive", "C:\\", dir / "c/"},
      {"new file keeps its spelling", "C:\\DOORS\\LORD\\TEMP.$$$", dir / "c/Doors/lord/TEMP.$$$"},
      {"relative name stays in the module directory", "..\\c\\Doors\\LORD\\", dir / "module/../c/Doors/lord/"},
      {"bare name", "TORVAL.DAT", dir / "module/TORVAL.DAT"},
  };
#ifndef _WIN32  // Windows host paths keep the program's spelling and separators
  for (const Case& c : cases) EXPECT_EQ(files.HostPath(c.dosName), c.host) << c.name;
#endif
  EXPECT_EQ(files.ReadWhole("C:\\DOORS\\LORD\\PLAYER.DAT"), Bytes("p"));

  try {
    files.ReadWhole("D:\\LORD\\PLAYER.DAT");
    ADD_FAILURE() << "an unmapped drive was opened";
  } catch (const FileError& e) {
    EXPECT_EQ(e.number, kErrorInvalidDrive);
    std::string report = FailureReport("TORVAL", e);
    EXPECT_NE(report.find("drive D:"), std::string::npos) << report;
    EXPECT_NE(report.find("TORVAL_DRIVES"), std::string::npos) << report;
  }
  EXPECT_FALSE(files.FileExists("D:\\LORD\\PLAYER.DAT"));
}

TEST(DriveMap, WithoutAMappingNothingChanges) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows a name with a drive letter is the host's own absolute name";
#endif
  TempDir dir;
  FileServices files(dir.path());
  EXPECT_EQ(files.HostPath("C:\\DOORS\\LORD\\PLAYER.DAT"), dir / "C:/DOORS/LORD/PLAYER.DAT");
  EXPECT_FALSE(files.FileExists("C:\\DOORS\\LORD\\PLAYER.DAT"));
}

TEST(FileServices, CreatedFilesTakeTheProgramsSpelling) {
#ifdef _WIN32
  GTEST_SKIP() << "names that differ only in letter case are one file on Windows";
#endif
  TempDir dir;
  WriteText(dir / "torval.dat", "old");
  FileServices files(dir.path());
  files.ReplaceWhole("TORVAL.DAT", "GYM.$$$", Bytes("new"));
  EXPECT_EQ(ReadBytes(dir / "torval.dat"), Bytes("new")) << "an existing file is used under its own name";
  EXPECT_FALSE(PathExists(dir / "TORVAL.DAT"));
  files.CreateEmpty("CLEAN.SET");
  EXPECT_TRUE(PathExists(dir / "CLEAN.SET"));
  EXPECT_TRUE(PathExists(dir / "GYM.$$$") == false);
}

}  // namespace

#ifndef _WIN32
namespace {

// A named pipe in place of a data file is refused at once, never waited on.
TEST(FileServices, NamedPipeIsNoFileAndNeverBlocks) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "CLEAN.SET").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((dir / "TORVAL.DAT").c_str(), 0644), 0);
  FileServices files(dir.path());
  EXPECT_FALSE(files.FileExists("CLEAN.SET"));
  for (bool forWriting : {false, true}) {
    try {
      files.ReadWhole("TORVAL.DAT", forWriting);
      ADD_FAILURE() << "a pipe was read";
    } catch (const FileError& e) {
      EXPECT_EQ(e.number, kErrorAccessDenied);
      EXPECT_NE(FailureReport("TORVAL", e).find("not a regular file"), std::string::npos);
    }
  }
}

}  // namespace
#endif
