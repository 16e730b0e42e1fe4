// Opening files safely on a POSIX host: the primitives never follow a link
// where they were told not to and never open an existing name as a new
// file; the services open exactly the file they looked at, whatever takes
// its name in between; a journal is its owner's alone. No other users are
// needed (the board tests do the same with them, as root).
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "fault_host.h"
#include "file_errors.h"
#include "files/files.h"
#include "temp_dir.h"

namespace gym {

namespace {

bool IsMissing(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) != 0;
}

// The primitives' own refusals: a link as the last component is not
// followed unless asked, and a new file is never an existing name.
TEST(PosixOpen, LinksAreNotFollowedAndNewFilesAreNew) {
  TempDir dir;
  WriteText(dir / "target", "kept");
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "missing").c_str(), (dir / "dangling").c_str()), 0);
  std::unique_ptr<HostFiles> host = MakeHostFiles();
  struct Case {
    const char* name;
    const char* path;
    OpenMode mode;
  } cases[] = {
      {"reading through a link", "link", OpenMode::kRead},
      {"writing through a link", "link", OpenMode::kReadWrite},
      {"appending through a link", "link", OpenMode::kAppend},
      {"a new file over a link", "link", OpenMode::kCreateNew},
      {"a new file over a link to nowhere", "dangling", OpenMode::kCreateNew},
      {"a new file over an existing one", "target", OpenMode::kCreateNew},
  };
  for (const Case& c : cases) {
    HostHandle handle = kNoHandle;
    HostStatus status = host->Open(dir / c.path, c.mode, false, 0600, handle);
    EXPECT_EQ(status.number, kErrorAccessDenied) << c.name << ": " << status.detail;
    if (status.ok()) (void)host->Close(handle);
  }
  EXPECT_EQ(ReadBytes(dir / "target"), Bytes("kept"));
  EXPECT_TRUE(IsMissing(dir / "missing")) << "a new file was made through the link";

  // Asked to, the primitive follows the link.
  HostHandle handle = kNoHandle;
  EXPECT_TRUE(host->Open(dir / "link", OpenMode::kRead, true, 0, handle).ok());
  (void)host->Close(handle);
}

// Swaps the name for something else just before the services open it, and
// notes whether any open of the name was allowed to follow a link.
class SwapBeforeOpen : public FaultInjector {
 public:
  std::string path;
  std::function<void()> swap;
  bool followed = false;

  int BeforeOperation(FileOp op, const std::string& p) override {
    if (op == FileOp::kOpen && p == path && swap) {
      swap();
      swap = nullptr;
    }
    return 0;
  }
  HostStatus Open(const std::string& p, OpenMode mode, bool followLinks, uint32_t newMode,
                  HostHandle& handle) override {
    if (p == path && followLinks) followed = true;
    return FaultInjector::Open(p, mode, followLinks, newMode, handle);
  }
};

TEST(FileServices, OpensOnlyTheFileItLookedAt) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> swap;  // of F.DAT for something naming VICTIM
  } cases[] = {
      {"a symbolic link", [](const TempDir& d) { ::symlink((d / "VICTIM").c_str(), (d / "F.DAT").c_str()); }},
      {"a hard link of another file",
       [](const TempDir& d) {
         ::link((d / "VICTIM").c_str(), (d / "HARD").c_str());
         ::rename((d / "HARD").c_str(), (d / "F.DAT").c_str());
       }},
      {"another file",
       [](const TempDir& d) {
         WriteText(d / "NEW", "planted");
         ::rename((d / "NEW").c_str(), (d / "F.DAT").c_str());
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteText(dir / "F.DAT", "old content");
    WriteText(dir / "VICTIM", "victim");
    SwapBeforeOpen host;
    host.path = dir / "F.DAT";
    host.swap = [&] {
      // The file looked at goes aside, so it is plain what was changed.
      ::rename((dir / "F.DAT").c_str(), (dir / "F.OLD").c_str());
      c.swap(dir);
    };
    FileServices files(dir.path(), &host);
    int number = ErrorOf([&] { files.WriteWhole("F.DAT", Bytes("new content")); });
    EXPECT_EQ(number, kErrorAccessDenied) << c.name;
    EXPECT_FALSE(host.followed) << c.name << ": a name that was no link was opened through links";
    EXPECT_EQ(ReadBytes(dir / "VICTIM"), Bytes("victim")) << c.name;
    EXPECT_EQ(ReadBytes(dir / "F.OLD"), Bytes("old content")) << c.name;
    EXPECT_TRUE(IsMissing(dir / "F.TJ$")) << c.name;
  }
}

// Notes the journal's facts when the services first write the data file.
class JournalWatch : public FaultInjector {
 public:
  std::string dataPath, journalPath;
  bool seen = false;
  struct stat journal {};

  int BeforeOperation(FileOp op, const std::string& p) override {
    if (op == FileOp::kWrite && p == dataPath && !seen) seen = ::lstat(journalPath.c_str(), &journal) == 0;
    return 0;
  }
};

TEST(FileServices, JournalIsItsOwnersAlone) {
  // Even where the umask would let everybody read new files, and for a
  // file that its group may write.
  mode_t umask = ::umask(0);
  TempDir dir;
  WriteText(dir / "F.DAT", "old content");
  ASSERT_EQ(::chmod((dir / "F.DAT").c_str(), 0664), 0);
  JournalWatch host;
  host.dataPath = dir / "F.DAT";
  host.journalPath = dir / "F.TJ$";
  FileServices files(dir.path(), &host);
  files.WriteWhole("F.DAT", Bytes("new content"));
  ::umask(umask);
  ASSERT_TRUE(host.seen) << "no journal while the file was written";
  EXPECT_EQ(host.journal.st_mode & 07777, 0600u);
  EXPECT_TRUE(S_ISREG(host.journal.st_mode));
  EXPECT_EQ(host.journal.st_uid, ::geteuid());
  EXPECT_TRUE(IsMissing(dir / "F.TJ$"));
}

}  // namespace

}  // namespace gym
#endif
