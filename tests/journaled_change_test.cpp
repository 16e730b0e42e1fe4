// The guards of a change in place, each against the fault it is there for:
// a data flush that fails after every byte was written, a journal swapped
// while it is made, separate regions that must stay separate, a short
// append, and a file that is another one on another device.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fault_host.h"
#include "file_errors.h"
#include "files/files.h"
#include "files/journal.h"
#include "temp_dir.h"

namespace gym {

namespace {

// True when the host path names the file name in its directory, whatever
// the host's separator.
bool Names(const std::string& path, const std::string& name) {
  return path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0 &&
         (path[path.size() - name.size() - 1] == '/' || path[path.size() - name.size() - 1] == '\\');
}

// Forwards every primitive, noting which host path each handle was opened
// from, so that a test can act on one file's handles.
struct Watching : FaultInjector {
  HostStatus Open(const std::string& path, OpenMode mode, bool followLinks, uint32_t newMode,
                  HostHandle& handle) override {
    HostStatus status = FaultInjector::Open(path, mode, followLinks, newMode, handle);
    if (status.ok()) pathOf[handle] = path;
    return status;
  }
  int BeforeOperation(FileOp, const std::string&) override { return 0; }
  std::map<HostHandle, std::string> pathOf;
};

// A change whose bytes all reached the file but whose flush failed is not
// known to be on the disk: the services put the old content back rather
// than keep it.
TEST(JournaledChange, DataFlushFailingAfterEveryByteBringsTheOldContentBack) {
  TempDir dir;
  WriteText(dir / "F.DAT", "old content");
  struct FailDataFlush : FaultInjector {
    int BeforeOperation(FileOp op, const std::string& path) override {
      if (op == FileOp::kFlush && Names(path, "F.DAT") && !failed) {
        failed = true;
        return kErrorRead;
      }
      return 0;
    }
    bool failed = false;
  } faults;
  FileServices files(dir.path(), &faults);
  std::optional<ChangeOutcome> outcome;
  try {
    files.WriteWhole("F.DAT", Bytes("NEW CONTENT"));
    ADD_FAILURE() << "the change succeeded";
  } catch (const FileError& e) {
    EXPECT_EQ(e.number, kErrorRead);
    outcome = e.outcome;
  }
  ASSERT_TRUE(faults.failed);
  EXPECT_EQ(ReadBytes(dir / "F.DAT"), Bytes("old content"));
  EXPECT_EQ(outcome, ChangeOutcome::kNotChanged);
  EXPECT_FALSE(PathExists(dir / "F.TJ$"));
}

// Another program that puts a file of its own under the journal's name
// after ours was created would have its bytes taken for the journal at the
// next start: the change is refused before the first byte changes.
TEST(JournaledChange, JournalSwappedWhileItIsMadeRefusesTheChange) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows does not let another program remove a file that is open";
#endif
  TempDir dir;
  WriteText(dir / "F.DAT", "old content");
  struct Swap : FaultInjector {
    int BeforeOperation(FileOp op, const std::string& path) override {
      if (op == FileOp::kCreate && Names(path, "F.TJ$")) created = true;
      if (op == FileOp::kStat && Names(path, "F.TJ$") && created && !swapped) {
        swapped = true;
        std::remove(journal.c_str());
        WriteText(journal, "another program's file");
      }
      return 0;
    }
    std::string journal;
    bool created = false;
    bool swapped = false;
  } faults;
  faults.journal = dir / "F.TJ$";
  FileServices files(dir.path(), &faults);
  EXPECT_EQ(ErrorOf([&] { files.WriteWhole("F.DAT", Bytes("NEW CONTENT")); }), kErrorAccessDenied);
  ASSERT_TRUE(faults.swapped);
  EXPECT_EQ(ReadBytes(dir / "F.DAT"), Bytes("old content"));
}

// Two writes with a byte between them are two regions: a crash that tears
// the change, and another program that writes the byte between them, leave
// the other program's byte and our old bytes around it.
TEST(JournaledChange, RegionsWithAByteBetweenThemStaySeparate) {
  TempDir dir;
  const std::vector<uint8_t> old = Bytes("0123456789abcdefghijklmnopqrstuvwxyz");
  WriteBytes(dir / "F.DAT", old);
  // The journal as the change writes it, taken when the change would
  // delete it.
  struct KeepJournal : FaultInjector {
    int BeforeOperation(FileOp op, const std::string& path) override {
      if (op == FileOp::kDelete && Names(path, "F.TJ$")) {
        journal = ReadBytes(path);
        return kErrorAccessDenied;
      }
      return 0;
    }
    std::vector<uint8_t> journal;
  } keep;
  {
    FileServices files(dir.path(), &keep);
    (void)ErrorOf([&] {
      files.Change("F.DAT", [](FileReader&) {
        FileChange change;
        change.writes = {{22, Bytes("AB")}, {25, Bytes("C")}};
        return change;
      });
    });
  }
  ASSERT_FALSE(keep.journal.empty());
  // Torn: bytes 22 and 23 are ours, 25 still old; the game wrote byte 24.
  std::vector<uint8_t> torn = old;
  torn[22] = 'A';
  torn[23] = 'B';
  torn[24] = '!';
  WriteBytes(dir / "F.DAT", torn);
  WriteBytes(dir / "F.TJ$", keep.journal);
  FileServices next(dir.path());
  next.Recover("F.DAT");
  std::vector<uint8_t> expected = old;
  expected[24] = '!';
  EXPECT_EQ(ReadBytes(dir / "F.DAT"), expected);
  EXPECT_FALSE(PathExists(dir / "F.TJ$"));
}

// A write to the end that stores fewer bytes than asked (a full disk) is
// undone: the file goes back to its old length.
TEST(JournaledChange, ShortAppendIsUndone) {
  TempDir dir;
  WriteText(dir / "LOGNOW.TXT", "old news\r\n");
  struct ShortAppend : Watching {
    HostStatus WriteAt(HostHandle handle, uint64_t offset, const uint8_t* data, std::size_t count,
                       std::size_t& written) override {
      // The write of the append: to the file's end, through a handle of its
      // own (or the locked one, where locks keep other handles out).
      if (Names(pathOf[handle], "LOGNOW.TXT") && offset == 10 && count > 3 && !shortened) {
        shortened = true;
        return FaultInjector::WriteAt(handle, offset, data, count - 3, written);
      }
      return FaultInjector::WriteAt(handle, offset, data, count, written);
    }
    bool shortened = false;
  } faults;
  FileServices files(dir.path(), &faults);
  EXPECT_EQ(ErrorOf([&] { files.AppendLines("LOGNOW.TXT", {"ours"}, false); }), kErrorWrite);
  ASSERT_TRUE(faults.shortened);
  EXPECT_EQ(ReadBytes(dir / "LOGNOW.TXT"), Bytes("old news\r\n"));
  EXPECT_FALSE(PathExists(dir / "LOGNOW.TJ$"));
}

// Device and inode together tell one file from another: a file opened with
// the inode of the one that was looked at, but on another device, is
// another file, and is refused.
TEST(JournaledChange, SameInodeOnAnotherDeviceIsAnotherFile) {
  TempDir dir;
  WriteText(dir / "F.DAT", "content");
  struct OtherDevice : Watching {
    HostStatus StatHandle(HostHandle handle, FileInfo& info) override {
      HostStatus status = FaultInjector::StatHandle(handle, info);
      if (Names(pathOf[handle], "F.DAT")) info.device ^= 1;
      return status;
    }
  } faults;
  FileServices files(dir.path(), &faults);
  EXPECT_EQ(ErrorOf([&] { (void)files.ReadWhole("F.DAT"); }), kErrorAccessDenied);
  EXPECT_EQ(ErrorOf([&] { files.WriteWhole("F.DAT", Bytes("changed")); }), kErrorAccessDenied);
  EXPECT_EQ(ReadBytes(dir / "F.DAT"), Bytes("content"));
}

}  // namespace

}  // namespace gym
