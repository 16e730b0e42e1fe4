// The file services on Windows and the Windows host primitives under them:
// native host names, letter case and code page 437 names, the read-only
// attribute, a change in place that keeps the file's identity, attributes
// and hard links, byte-range locks between handles, sharing violations, and
// the primitives' own rules (appends at the end, creation that never
// replaces, renames, what Stat tells, links).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "file_errors.h"
#include "files/files.h"
#include "files/host_files.h"
#include "temp_dir.h"

namespace gym {

namespace {

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

DWORD Attributes(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()); }

HANDLE OpenShared(const std::string& path, DWORD access,
                  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE) {
  return CreateFileW(Wide(path).c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The volume's file index of path: the same number for as long as it is
// the same file.
uint64_t FileIndex(const std::string& path) {
  HANDLE file = OpenShared(path, FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return ok ? (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
}

std::vector<uint8_t> ReadThrough(HANDLE file) {
  std::vector<uint8_t> bytes(256);
  OVERLAPPED at{};
  DWORD got = 0;
  if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, &at)) got = 0;
  bytes.resize(got);
  return bytes;
}

bool LockWhole(HANDLE file, bool exclusive) {
  OVERLAPPED at{};
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &at) != FALSE;
}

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
      {"forward slashes unchanged", "D:/LORD/PLAYER.DAT", "D:/LORD/PLAYER.DAT"},
      {"trailing backslash kept", "C:\\DOORS\\LORD\\", "C:\\DOORS\\LORD\\"},
      {"root of the current drive", "\\LORD\\3RDPARTY.DAT", "\\LORD\\3RDPARTY.DAT"},
      {"network share", "\\\\BBS\\DOORS\\PLAYER.DAT", "\\\\BBS\\DOORS\\PLAYER.DAT"},
      {"current directory of a drive is not joined", "C:LOGNOW.TXT", "C:LOGNOW.TXT"},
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
  files.WriteWhole("LORD\\PLAYER.DAT", Bytes("q"));
  EXPECT_EQ(ReadBytes(dir / "Lord/player.dat"), Bytes("q"));
}

// A name typed in TORVAL holds code page 437 bytes: 0x82 is e acute.
TEST(WindowsFiles, CodePage437NamesBecomeTheirCharacters) {
  TempDir dir;
  FileServices files(dir.path());
  files.CreateMarker("CAF\x82.DAT");
  EXPECT_NE(GetFileAttributesW((Wide(dir.path()) + L"\\CAF\u00C9.DAT").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(files.FileExists("caf\xC3\xA9.dat")) << "the same name in UTF-8";
}

// A file with the read-only attribute is read, but neither changed, appended
// to, replaced by a marker nor deleted: its content and attribute stay, and
// no journal is left beside it.
TEST(WindowsFiles, ReadOnlyAttributeRefusesEveryChange) {
  TempDir dir;
  std::string path = dir / "TORVAL.DAT";
  WriteText(path, "old\r\n");
  ASSERT_TRUE(SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
  FileServices files(dir.path());
  EXPECT_EQ(files.ReadWhole("TORVAL.DAT", false), Bytes("old\r\n"));
  struct Case {
    const char* name;
    std::function<void()> action;
  } cases[] = {
      {"read for writing", [&] { files.ReadWhole("TORVAL.DAT", true); }},
      {"change",
       [&] {
         files.Change("TORVAL.DAT", [](FileReader&) { return FileChange{{{0, Bytes("new")}}, {}, {}, {}, {}}; });
       }},
      {"write whole", [&] { files.WriteWhole("TORVAL.DAT", Bytes("new")); }},
      {"append", [&] { files.AppendLines("TORVAL.DAT", {"line"}, true); }},
      {"marker", [&] { files.CreateMarker("TORVAL.DAT"); }},
      {"delete", [&] { files.Delete("TORVAL.DAT"); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf(c.action), kErrorAccessDenied) << c.name;
    EXPECT_EQ(ReadBytes(path), Bytes("old\r\n")) << c.name;
    EXPECT_NE(Attributes(path) & FILE_ATTRIBUTE_READONLY, 0u) << c.name;
    EXPECT_FALSE(PathExists(dir / "TORVAL.TJ$")) << c.name;
  }
  SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Every change is made in place: the file keeps its index, its hidden and
// system attributes and its second name, and a handle that a game node
// holds open sees the new content.
TEST(WindowsFiles, ChangeKeepsIdentityAttributesAndLinks) {
  struct Case {
    const char* name;
    std::function<void(FileServices&)> action;
    std::string expected;
  } cases[] = {
      {"change",
       [](FileServices& f) {
         f.Change("PLAYER.GYM", [](FileReader&) { return FileChange{{{0, Bytes("NEW")}}, {}, {}, {}, {}}; });
       },
       "NEW\r\n"},
      {"write whole, shorter", [](FileServices& f) { f.WriteWhole("PLAYER.GYM", Bytes("n")); }, "n"},
      {"append", [](FileServices& f) { f.AppendLines("PLAYER.GYM", {"more"}, false); }, "old\r\nmore\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir / "PLAYER.GYM";
    WriteText(path, "old\r\n");
    ASSERT_TRUE(CreateHardLinkW(Wide(dir / "SECOND.GYM").c_str(), Wide(path).c_str(), nullptr)) << c.name;
    ASSERT_TRUE(SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) << c.name;
    uint64_t index = FileIndex(path);
    ASSERT_NE(index, 0u) << c.name;
    HANDLE node = OpenShared(path, GENERIC_READ);
    ASSERT_NE(node, INVALID_HANDLE_VALUE) << c.name;

    FileServices files(dir.path());
    c.action(files);

    EXPECT_EQ(FileIndex(path), index) << c.name;
    DWORD attributes = Attributes(path);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << c.name;
    EXPECT_NE(attributes & FILE_ATTRIBUTE_SYSTEM, 0u) << c.name;
    EXPECT_EQ(ReadThrough(node), Bytes(c.expected)) << c.name;
    EXPECT_EQ(ReadBytes(dir / "SECOND.GYM"), Bytes(c.expected)) << c.name;
    EXPECT_FALSE(PathExists(dir / "PLAYER.TJ$")) << c.name;
    CloseHandle(node);
  }
}

// Another program holding the file without sharing it: access denied, as a
// DOS share violation is reported, and nothing changed.
TEST(WindowsFiles, FileHeldWithoutSharingIsAccessDenied) {
  TempDir dir;
  WriteText(dir / "PLAYER.GYM", "old");
  HANDLE held = OpenShared(dir / "PLAYER.GYM", GENERIC_READ, 0);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  FileServices files(dir.path());
  EXPECT_EQ(ErrorOf([&] { files.ReadWhole("PLAYER.GYM"); }), kErrorAccessDenied);
  EXPECT_EQ(ErrorOf([&] { files.WriteWhole("PLAYER.GYM", Bytes("new")); }), kErrorAccessDenied);
  CloseHandle(held);
  EXPECT_EQ(ReadBytes(dir / "PLAYER.GYM"), Bytes("old"));
  EXPECT_FALSE(PathExists(dir / "PLAYER.TJ$"));
}

// A lock that another program holds on the file keeps a change out for as
// long as the services wait (33), whether it is exclusive or shared; once
// it is given back, the change goes through.
TEST(WindowsFiles, LockOfAnotherHandleKeepsChangesOut) {
  for (bool exclusive : {true, false}) {
    const char* name = exclusive ? "exclusive lock" : "shared lock";
    TempDir dir;
    WriteText(dir / "PLAYER.GYM", "old");
    HANDLE other = OpenShared(dir / "PLAYER.GYM", GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(other, INVALID_HANDLE_VALUE) << name;
    ASSERT_TRUE(LockWhole(other, exclusive)) << name;
    FileServices files(dir.path());
    files.SetLockWaitMs(50);
    EXPECT_EQ(ErrorOf([&] { files.WriteWhole("PLAYER.GYM", Bytes("new")); }), kErrorLockViolation) << name;
    EXPECT_EQ(ErrorOf([&] { files.AppendLines("PLAYER.GYM", {"line"}, false); }), kErrorLockViolation) << name;
    EXPECT_EQ(ReadBytes(dir / "PLAYER.GYM"), Bytes("old")) << name;
    EXPECT_FALSE(PathExists(dir / "PLAYER.TJ$")) << name;

    OVERLAPPED at{};
    ASSERT_TRUE(UnlockFileEx(other, 0, MAXDWORD, MAXDWORD, &at)) << name;
    files.WriteWhole("PLAYER.GYM", Bytes("new"));
    EXPECT_EQ(ReadThrough(other), Bytes("new")) << name;
    CloseHandle(other);
  }
}

TEST(WindowsFiles, FailuresAreNumberedAsDosNumbersThem) {
  TempDir dir;
  MakeDir(dir / "SUB");
  WriteText(dir / "F.DAT", "x");
  FileServices files(dir.path());
  struct Case {
    const char* name;
    std::function<void()> action;
    int number;
  } cases[] = {
      {"missing file", [&] { files.ReadWhole("MISSING.DAT"); }, kErrorFileNotFound},
      {"missing directory", [&] { files.ReadWhole("NODIR\\F.DAT"); }, kErrorPathNotFound},
      {"file used as a directory", [&] { files.ReadWhole("F.DAT\\X.DAT"); }, kErrorPathNotFound},
      {"directory read as a file", [&] { files.ReadWhole("SUB"); }, kErrorAccessDenied},
      {"directory deleted", [&] { files.Delete("SUB"); }, kErrorAccessDenied},
      {"missing file deleted", [&] { files.Delete("MISSING.DAT"); }, kErrorFileNotFound},
      {"created in a missing directory", [&] { files.CreateNew("NODIR\\N.DAT", Bytes("n")); }, kErrorPathNotFound},
      {"device in place of a file", [&] { files.ReadWhole("NUL"); }, kErrorAccessDenied},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.action), c.number) << c.name;
}

// The primitives themselves, through the real host.
class WindowsHost : public ::testing::Test {
 protected:
  std::unique_ptr<HostFiles> host = MakeHostFiles();
  TempDir dir;

  HostHandle Open(const std::string& name, OpenMode mode, bool followLinks = false, uint32_t newMode = 0666) {
    HostHandle handle = kNoHandle;
    HostStatus status = host->Open(dir / name, mode, followLinks, newMode, handle);
    EXPECT_TRUE(status.ok()) << name << ": " << status.number << " " << status.detail;
    return handle;
  }
  int OpenFails(const std::string& name, OpenMode mode, bool followLinks = false) {
    HostHandle handle = kNoHandle;
    HostStatus status = host->Open(dir / name, mode, followLinks, 0666, handle);
    if (status.ok()) host->Close(handle);
    return status.number;
  }
  FileInfo Stat(const std::string& name, bool followLinks = false) {
    FileInfo info;
    EXPECT_TRUE(host->Stat(dir / name, followLinks, info).ok()) << name;
    return info;
  }
};

// Every write of an append handle goes to the end, also when the file grew
// through another handle since it was opened.
TEST_F(WindowsHost, AppendWritesAtTheEnd) {
  WriteText(dir / "NEWS.TXT", "A");
  HostHandle append = Open("NEWS.TXT", OpenMode::kAppend);
  HostHandle other = Open("NEWS.TXT", OpenMode::kReadWrite);
  std::size_t written = 0;
  ASSERT_TRUE(host->WriteAt(other, 1, Bytes("B").data(), 1, written).ok());
  ASSERT_TRUE(host->WriteAt(append, 0, Bytes("C").data(), 1, written).ok());
  EXPECT_EQ(written, 1u);
  host->Close(append);
  host->Close(other);
  EXPECT_EQ(ReadBytes(dir / "NEWS.TXT"), Bytes("ABC"));
}

TEST_F(WindowsHost, ReadsWritesAndTruncatesAtOffsets) {
  WriteText(dir / "F.DAT", "0123456789");
  HostHandle file = Open("F.DAT", OpenMode::kReadWrite);
  std::size_t count = 0;
  ASSERT_TRUE(host->WriteAt(file, 8, Bytes("XYZ").data(), 3, count).ok());
  uint8_t buffer[8] = {};
  ASSERT_TRUE(host->ReadAt(file, 7, buffer, sizeof buffer, count).ok());
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + count), Bytes("7XYZ"));
  ASSERT_TRUE(host->ReadAt(file, 11, buffer, sizeof buffer, count).ok()) << "at the end";
  EXPECT_EQ(count, 0u);
  ASSERT_TRUE(host->ReadAt(file, 50, buffer, sizeof buffer, count).ok()) << "past the end";
  EXPECT_EQ(count, 0u);
  ASSERT_TRUE(host->Truncate(file, 4).ok());
  ASSERT_TRUE(host->Flush(file).ok());
  host->Close(file);
  EXPECT_EQ(ReadBytes(dir / "F.DAT"), Bytes("0123"));
}

// A new file is made only where no name is: never over a file or a
// directory. newMode without write permission makes it read-only.
TEST_F(WindowsHost, CreateNewNeverReplaces) {
  WriteText(dir / "OLD.DAT", "old");
  MakeDir(dir / "SUB");
  EXPECT_EQ(OpenFails("OLD.DAT", OpenMode::kCreateNew), kErrorAccessDenied);
  EXPECT_EQ(OpenFails("SUB", OpenMode::kCreateNew), kErrorAccessDenied);
  EXPECT_EQ(OpenFails("NODIR\\NEW.DAT", OpenMode::kCreateNew), kErrorPathNotFound);
  EXPECT_EQ(ReadBytes(dir / "OLD.DAT"), Bytes("old"));

  HostHandle made = Open("NEW.DAT", OpenMode::kCreateNew, false, 0444);
  std::size_t written = 0;
  EXPECT_TRUE(host->WriteAt(made, 0, Bytes("n").data(), 1, written).ok()) << "the creating handle writes";
  host->Close(made);
  EXPECT_EQ(Stat("NEW.DAT").mode, 0444u);
  EXPECT_NE(Attributes(dir / "NEW.DAT") & FILE_ATTRIBUTE_READONLY, 0u);
  SetFileAttributesW(Wide(dir / "NEW.DAT").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WindowsHost, RenameReplacesOnlyWhenAsked) {
  WriteText(dir / "A.DAT", "a");
  WriteText(dir / "B.DAT", "b");
  EXPECT_EQ(host->Rename(dir / "A.DAT", dir / "B.DAT", false).number, kErrorAccessDenied);
  EXPECT_EQ(ReadBytes(dir / "B.DAT"), Bytes("b"));
  EXPECT_TRUE(host->Rename(dir / "A.DAT", dir / "B.DAT", true).ok());
  EXPECT_EQ(ReadBytes(dir / "B.DAT"), Bytes("a"));
  EXPECT_FALSE(PathExists(dir / "A.DAT"));
  EXPECT_EQ(host->Rename(dir / "A.DAT", dir / "C.DAT", false).number, kErrorFileNotFound);
}

// Stat and StatHandle tell the same file by the same device and inode;
// hard links count, the read-only attribute is mode 0444, a device is
// kOther, and a missing name is no failure.
TEST_F(WindowsHost, StatTellsKindSizeAndIdentity) {
  WriteText(dir / "F.DAT", "12345");
  MakeDir(dir / "SUB");
  ASSERT_TRUE(CreateHardLinkW(Wide(dir / "G.DAT").c_str(), Wide(dir / "F.DAT").c_str(), nullptr));
  FileInfo named = Stat("F.DAT");
  EXPECT_EQ(named.kind, FileKind::kRegular);
  EXPECT_EQ(named.size, 5u);
  EXPECT_EQ(named.links, 2u);
  EXPECT_EQ(named.mode, 0666u);
  FileInfo second = Stat("G.DAT");
  EXPECT_EQ(second.inode, named.inode);
  EXPECT_EQ(second.device, named.device);

  HostHandle file = Open("F.DAT", OpenMode::kRead);
  FileInfo opened;
  ASSERT_TRUE(host->StatHandle(file, opened).ok());
  host->Close(file);
  EXPECT_EQ(opened.kind, FileKind::kRegular);
  EXPECT_EQ(opened.inode, named.inode);
  EXPECT_EQ(opened.device, named.device);

  EXPECT_EQ(Stat("SUB").kind, FileKind::kDirectory);
  EXPECT_EQ(Stat("MISSING.DAT").kind, FileKind::kMissing);
  EXPECT_EQ(Stat("NODIR\\MISSING.DAT").kind, FileKind::kMissing);
  EXPECT_EQ(Stat("NUL").kind, FileKind::kOther);
  ASSERT_TRUE(SetFileAttributesW(Wide(dir / "F.DAT").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(Stat("F.DAT").mode, 0444u);
  SetFileAttributesW(Wide(dir / "F.DAT").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A lock belongs to its handle: other handles of the same program are kept
// out; asking again for the lock held, or for the other kind, replaces it;
// closing gives it back.
TEST_F(WindowsHost, LocksBelongToHandles) {
  WriteText(dir / "F.DAT", "x");
  HostHandle first = Open("F.DAT", OpenMode::kReadWrite);
  HostHandle second = Open("F.DAT", OpenMode::kReadWrite);
  auto tryLock = [&](HostHandle handle, bool exclusive) {
    bool acquired = false;
    HostStatus status = host->TryLock(handle, exclusive, acquired);
    EXPECT_TRUE(status.ok()) << status.detail;
    return acquired;
  };
  EXPECT_TRUE(tryLock(first, true));
  EXPECT_TRUE(tryLock(first, true)) << "the same lock again";
  EXPECT_FALSE(tryLock(second, true));
  EXPECT_FALSE(tryLock(second, false));

  EXPECT_TRUE(tryLock(first, false)) << "exclusive turned shared";
  EXPECT_TRUE(tryLock(second, false)) << "two shared locks";
  EXPECT_FALSE(tryLock(second, true)) << "shared cannot turn exclusive while another is held";
  EXPECT_FALSE(tryLock(first, true));

  host->Close(first);
  EXPECT_TRUE(tryLock(second, true)) << "shared turned exclusive once alone";
  first = Open("F.DAT", OpenMode::kReadWrite);
  EXPECT_FALSE(tryLock(first, false));
  host->Close(second);
  EXPECT_TRUE(tryLock(first, true)) << "closing gave the lock back";
  host->Close(first);
}

// A symbolic link is seen as itself where links are not followed: Stat says
// kLink, opening it fails with 5, a new file is never made through it, and
// deleting removes the link, not what it names.
TEST_F(WindowsHost, LinksAreNotFollowedUnlessAsked) {
  WriteText(dir / "TARGET.DAT", "t");
  // Some hosts refuse links to users without the privilege; some (Wine
  // before version 9) report success and make none.
  for (const char* link : {"LINK.DAT", "DANGLING.DAT"}) {
    std::string target = std::string(link) == "LINK.DAT" ? "TARGET.DAT" : "NONE.DAT";
    if (!CreateSymbolicLinkW(Wide(dir / link).c_str(), Wide(dir / target).c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        !PathExists(dir / link)) {
      GTEST_SKIP() << "this host makes no symbolic links for this user";
    }
  }
  EXPECT_EQ(Stat("LINK.DAT").kind, FileKind::kLink);
  EXPECT_EQ(Stat("LINK.DAT", true).kind, FileKind::kRegular);
  EXPECT_EQ(Stat("LINK.DAT", true).inode, Stat("TARGET.DAT").inode);
  EXPECT_EQ(Stat("DANGLING.DAT").kind, FileKind::kLink);
  EXPECT_EQ(Stat("DANGLING.DAT", true).kind, FileKind::kMissing);

  EXPECT_EQ(OpenFails("LINK.DAT", OpenMode::kRead), kErrorAccessDenied);
  EXPECT_EQ(OpenFails("LINK.DAT", OpenMode::kReadWrite), kErrorAccessDenied);
  EXPECT_EQ(OpenFails("LINK.DAT", OpenMode::kRead, true), 0);
  EXPECT_EQ(OpenFails("DANGLING.DAT", OpenMode::kCreateNew), kErrorAccessDenied);
  EXPECT_FALSE(PathExists(dir / "NONE.DAT"));

  EXPECT_TRUE(host->Delete(dir / "LINK.DAT").ok());
  EXPECT_EQ(Stat("LINK.DAT").kind, FileKind::kMissing);
  EXPECT_EQ(ReadBytes(dir / "TARGET.DAT"), Bytes("t"));
}

TEST_F(WindowsHost, ListsNamesWithoutDots) {
  WriteText(dir / "A.DAT", "");
  MakeDir(dir / "SUB");
  std::vector<std::string> names;
  ASSERT_TRUE(host->List(dir.path(), names).ok());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.DAT", "SUB"}));
  EXPECT_TRUE(host->List(dir / "SUB", names).ok());
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(host->List(dir / "NODIR", names).number, kErrorPathNotFound);
}

TEST_F(WindowsHost, AbsoluteNames) {
  struct Case {
    const char* path;
    bool absolute;
  } cases[] = {
      {"C:\\DOORS", true},       {"c:/doors", true},
      {"\\\\SERVER\\BBS", true}, {"\\DOORS", true},
      {"/DOORS", true},          {"C:LOGNOW.TXT", true},
      {"DOORS\\LORD", false},    {"..\\LORD", false},
      {"PLAYER.DAT", false},     {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(host->IsAbsolute(c.path), c.absolute) << c.path;
  EXPECT_EQ(host->Separator(), '\\');
  EXPECT_TRUE(host->IgnoresCase());
  EXPECT_FALSE(host->EnforcesOwners());
}

}  // namespace

}  // namespace gym
