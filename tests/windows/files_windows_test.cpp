// The Windows file services: native host names, the read-only attribute,
// attributes kept by a replace, sharing violations, and the errno values
// that the fault seam injects numbered as on POSIX hosts.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <functional>

#include "file_errors.h"
#include "files.h"
#include "temp_dir.h"

namespace {

DWORD Attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }

TEST(WindowsFiles, HostNamesAreNative) {
  FileServices files("C:\\DOORS\\GYM");
  struct Case {
    const char* name;
    std::string dosName;
    std::string host;
  } cases[] = {
      {"bare name in the current directory", "TORVAL.DAT", "C:\\DOORS\\GYM\\TORVAL.DAT"},
      {"relative directory", "..\\LORD\\PLAYER.DAT", "C:\\DOORS\\GYM\\..\\LORD\\PLAYER.DAT"},
      {"absolute name unchanged", "D:\\LORD\\PLAYER.DAT", "D:\\LORD\\PLAYER.DAT"},
      {"trailing backslash kept", "C:\\DOORS\\LORD\\", "C:\\DOORS\\LORD\\"},
      {"root of the current drive", "\\LORD\\3RDPARTY.DAT", "\\LORD\\3RDPARTY.DAT"},
  };
  for (const Case& c : cases) EXPECT_EQ(files.HostPath(c.dosName), c.host) << c.name;

  files.SetDriveMap(ParseDriveMap("C=E:\\dos\\c\\"));
  EXPECT_EQ(files.HostPath("C:\\DOORS\\LORD\\PLAYER.DAT"), "E:\\dos\\c\\DOORS\\LORD\\PLAYER.DAT");
  EXPECT_EQ(files.HostPath("C:LOGNOW.TXT"), "E:\\dos\\c\\LOGNOW.TXT");
  EXPECT_EQ(ErrorOf([&] { files.HostPath("D:\\X"); }), kErrorInvalidDrive);
}

TEST(WindowsFiles, LetterCaseIsIgnoredByTheHost) {
  TempDir dir;
  MakeDir(dir / "Lord");
  WriteText(dir / "Lord/player.dat", "p");
  FileServices files(dir.path());
  EXPECT_EQ(files.ReadWhole("LORD\\PLAYER.DAT"), Bytes("p"));
  EXPECT_TRUE(files.FileExists("lord\\Player.Dat"));
}

// A name typed in TORVAL holds code page 437 bytes: 0x82 is e acute.
TEST(WindowsFiles, CodePage437NamesBecomeTheirCharacters) {
  TempDir dir;
  FileServices files(dir.path());
  files.CreateEmpty("CAF\x82.DAT");
  std::wstring wide(dir.path().begin(), dir.path().end());
  EXPECT_NE(GetFileAttributesW((wide + L"\\CAF\u00C9.DAT").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(files.FileExists("caf\xC3\xA9.dat")) << "the same name in UTF-8";
}

// A file with the read-only attribute is opened for reading only, and is
// neither replaced, emptied nor deleted; its content stays whole.
TEST(WindowsFiles, ReadOnlyAttributeRefusesEveryChange) {
  TempDir dir;
  WriteText(dir / "TORVAL.DAT", "old");
  ASSERT_TRUE(SetFileAttributesA((dir / "TORVAL.DAT").c_str(), FILE_ATTRIBUTE_READONLY));
  FileServices files(dir.path());
  EXPECT_EQ(files.ReadWhole("TORVAL.DAT", false), Bytes("old"));
  EXPECT_EQ(ErrorOf([&] { files.ReadWhole("TORVAL.DAT", true); }), kErrorAccessDenied);
  EXPECT_EQ(ErrorOf([&] { files.ReplaceWhole("TORVAL.DAT", "GYM.$$$", Bytes("new")); }), kErrorAccessDenied);
  EXPECT_EQ(ErrorOf([&] { files.CreateEmpty("TORVAL.DAT"); }), kErrorAccessDenied);
  EXPECT_EQ(ErrorOf([&] { files.Delete("TORVAL.DAT"); }), kErrorAccessDenied);
  EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), Bytes("old"));
  SetFileAttributesA((dir / "TORVAL.DAT").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsFiles, ReplaceKeepsHiddenAndSystemAttributes) {
  TempDir dir;
  WriteText(dir / "PLAYER.GYM", "old");
  ASSERT_TRUE(SetFileAttributesA((dir / "PLAYER.GYM").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  FileServices files(dir.path());
  files.ReplaceWhole("PLAYER.GYM", "PLAYER.$$$", Bytes("new"));
  EXPECT_EQ(ReadBytes(dir / "PLAYER.GYM"), Bytes("new"));
  DWORD attributes = Attributes(dir / "PLAYER.GYM");
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_SYSTEM, 0u);
  EXPECT_FALSE(PathExists(dir / "PLAYER.$$$"));
}

// Another program holding the file without sharing it: access denied, as a
// DOS share violation is reported, and nothing replaced.
TEST(WindowsFiles, FileHeldByAnotherProgramIsAccessDenied) {
  TempDir dir;
  WriteText(dir / "PLAYER.GYM", "old");
  HANDLE held = CreateFileA((dir / "PLAYER.GYM").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  FileServices files(dir.path());
  EXPECT_EQ(ErrorOf([&] { files.ReadWhole("PLAYER.GYM"); }), kErrorAccessDenied);
  EXPECT_EQ(ErrorOf([&] { files.ReplaceWhole("PLAYER.GYM", "PLAYER.$$$", Bytes("new")); }), kErrorAccessDenied);
  CloseHandle(held);
  EXPECT_EQ(ReadBytes(dir / "PLAYER.GYM"), Bytes("old"));
}

// Fails every operation of one kind with one errno value.
class FailKind : public FaultInjector {
 public:
  FailKind(FileOp op, int err) : op_(op), err_(err) {}
  int BeforeOperation(FileOp op, const std::string&) override { return op == op_ ? err_ : 0; }

 private:
  FileOp op_;
  int err_;
};

TEST(WindowsFiles, InjectedErrnoValuesAreNumberedAsOnPosix) {
  TempDir dir;
  WriteText(dir / "F.DAT", "x");
  struct Case {
    const char* name;
    FileOp op;
    int err;
    std::string dosName;
    int number;
  } cases[] = {
      {"failed read", FileOp::kRead, EIO, "F.DAT", kErrorRead},
      {"failed open", FileOp::kOpen, EIO, "F.DAT", kErrorRead},
      {"full disk", FileOp::kWrite, ENOSPC, "F.DAT", kErrorWrite},
      {"failed flush", FileOp::kSync, EIO, "F.DAT", kErrorWrite},
      {"no access", FileOp::kOpen, EACCES, "F.DAT", kErrorAccessDenied},
      {"missing file", FileOp::kOpen, ENOENT, "F.DAT", kErrorFileNotFound},
      {"missing directory", FileOp::kOpen, ENOENT, "NODIR\\F.DAT", kErrorPathNotFound},
      {"write-protected disk", FileOp::kCreate, EROFS, "F.DAT", kErrorWriteProtected},
      {"rename across drives", FileOp::kRename, EXDEV, "F.DAT", kErrorNotSameDevice},
  };
  for (const Case& c : cases) {
    FailKind faults(c.op, c.err);
    FileServices files(dir.path(), &faults);
    bool reads = c.op == FileOp::kOpen || c.op == FileOp::kRead;
    int number = ErrorOf([&] {
      if (reads) {
        files.ReadWhole(c.dosName);
      } else {
        files.ReplaceWhole(c.dosName, "F.$$$", Bytes("new"));
      }
    });
    EXPECT_EQ(number, c.number) << c.name;
  }
  EXPECT_EQ(ReadBytes(dir / "F.DAT"), Bytes("x"));
}

}  // namespace
