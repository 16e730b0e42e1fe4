// The file services: DOS-style error numbers, the journaled change in place
// (old or new content at every failure, the same file kept, the journal
// rolled back after a crash and refused when it is not one), appends, host
// names ignoring letter case, and the text-file rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>

#include "console/break_request.h"
#include "fault_host.h"
#include "file_errors.h"
#include "files/files.h"
#include "files/journal.h"
#include "temp_dir.h"
#include "torn_journal.h"

namespace gym {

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
  EXPECT_EQ(ErrorOf([&] { files.CreateMarker("NODIR\\X.DAT"); }), kErrorPathNotFound);
  EXPECT_EQ(ErrorOf([&] { files.WriteWhole("NODIR\\X.DAT", {1}); }), kErrorPathNotFound);
  EXPECT_EQ(ErrorOf([&] { files.Change("MISSING.DAT", [](FileReader&) { return FileChange{}; }); }),
            kErrorFileNotFound);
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

TEST(FileServices, UncaughtExceptionsBecomeAReportAndANumber) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    int number;
    std::string report;
  } cases[] = {
      {"out of memory", std::make_exception_ptr(std::bad_alloc()), 8, "TORVAL: error 8 (insufficient memory)"},
      {"a vector too long", std::make_exception_ptr(std::length_error("vector::_M_default_append")), 8,
       "TORVAL: error 8 (insufficient memory)"},
      {"a fault of the program", std::make_exception_ptr(std::out_of_range("map::at\n")), 31,
       "TORVAL: error 31 (general failure): map::at\\x0A"},
      {"not even an exception", std::make_exception_ptr(42), 31,
       "TORVAL: error 31 (general failure): an unknown exception"},
      {"a file's failure", std::make_exception_ptr(FileError(2, FileOp::kOpen, "opening", "PLAYER.GYM")), 2,
       "TORVAL: error 2 (file not found) opening PLAYER.GYM"},
  };
  for (const Case& c : cases) {
    std::string report;
    EXPECT_EQ(UncaughtFailure("TORVAL", c.error, report), c.number) << c.name;
    EXPECT_EQ(report, c.report) << c.name;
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

// Read-only as DOS means it: no write bit for anyone. One write bit, of
// the owner, the group or the others, makes the file writable.
TEST(FileServices, ReadOnlyFileFailsWhenOpenedForWriting) {
  struct Case {
    unsigned mode;
    bool readOnly;
  } cases[] = {
      {0444, true},  {0644, false},
#ifndef _WIN32  // Windows keeps one read-only attribute, not three write bits
      {0464, false}, {0446, false}, {0000, true},
#endif
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteText(dir / "TORVAL.DAT", "x");
    ::chmod((dir / "TORVAL.DAT").c_str(), c.mode);
    FileServices files(dir.path());
    EXPECT_EQ(ErrorOf([&] { files.ReadWhole("TORVAL.DAT", true); }), c.readOnly ? kErrorAccessDenied : 0)
        << std::oct << c.mode;
    EXPECT_EQ(files.ReadWhole("TORVAL.DAT", false), Bytes("x")) << std::oct << c.mode;
  }
}

// A change is made in the file itself: the same inode (so a hard link and a
// descriptor that another program holds see it), the same permission bits.
TEST(FileServices, ChangeKeepsTheFileItself) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have attributes, not permission bits (tests/windows/ checks those)";
#else
  TempDir dir;
  WriteText(dir / "PLAYER.GYM", "old content");
  ::chmod((dir / "PLAYER.GYM").c_str(), 0640);
  ASSERT_EQ(::link((dir / "PLAYER.GYM").c_str(), (dir / "HARD.LNK").c_str()), 0);
  struct stat before;
  ASSERT_EQ(::stat((dir / "PLAYER.GYM").c_str(), &before), 0);
  FileServices files(dir.path());
  files.WriteWhole("PLAYER.GYM", Bytes("new"));
  struct stat after;
  ASSERT_EQ(::stat((dir / "PLAYER.GYM").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadBytes(dir / "HARD.LNK"), Bytes("new"));
  EXPECT_FALSE(PathExists(dir / "PLAYER.TJ$"));
#endif
}

// Every operation of a change, failed in turn and from there on, leaves the
// whole old or the whole new content, and no journal beside a changed file.
// The journal of a failed change that could not be undone in place is
// rolled back by the next program that touches the file.
TEST(FileServices, ChangeLeavesOldOrNewUnderEveryFault) {
  const std::vector<uint8_t> oldBytes = Bytes("old content, a little longer");
  struct Case {
    const char* name;
    std::vector<uint8_t> now;
  } cases[] = {{"longer", Bytes("new content, longer than the old one")},
               {"shorter", Bytes("new")},
               {"same length", Bytes("OLD content, a little longer")}};
  for (const Case& c : cases) {
    TempDir dir;
    CountingFaults counter;
    {
      WriteBytes(dir / "F.DAT", oldBytes);
      FileServices files(dir.path(), &counter);
      files.WriteWhole("F.DAT", c.now);
    }
    long operations = counter.count;
    ASSERT_GE(operations, 8) << c.name;
    for (bool onward : {false, true}) {
      for (long k = 1; k <= operations; ++k) {
        std::string where = std::string(c.name) + ", operation " + std::to_string(k) + (onward ? " onward" : "");
        WriteBytes(dir / "F.DAT", oldBytes);
        CountingFaults faults;
        faults.failAt = k;
        faults.failOnward = onward;
        FileServices files(dir.path(), &faults);
        (void)ErrorOf([&] { files.WriteWhole("F.DAT", c.now); });
        FileServices next(dir.path());
        next.Recover("F.DAT");
        std::vector<uint8_t> now = ReadBytes(dir / "F.DAT");
        EXPECT_TRUE(now == oldBytes || now == c.now) << where;
        EXPECT_FALSE(PathExists(dir / "F.TJ$")) << where;
      }
    }
  }
}

// What a crash leaves: a whole journal beside a half-changed file is rolled
// back; a file of a journal's name that is no whole journal is removed and
// never applied.
TEST(FileServices, JournalLeftByACrashIsRolledBackAndAnythingElseRemoved) {
  TempDir dir;
  WriteText(dir / "F.DAT", "old content");
  {
    CountingFaults counter;
    FileServices files(dir.path(), &counter);
    files.WriteWhole("F.DAT", Bytes("NEW content, longer"));
  }
  // The same change again, stopped after the journal is on the disk: the
  // journal's bytes are taken from the disk as the crash would leave them.
  WriteText(dir / "F.DAT", "old content");
  struct KeepJournal : FaultInjector {
    int BeforeOperation(FileOp op, const std::string& path) override {
      if (op == FileOp::kDelete && path.find("F.TJ$") != std::string::npos) {
        journal = ReadBytes(path);
        return kErrorAccessDenied;
      }
      return 0;
    }
    std::vector<uint8_t> journal;
  } keep;
  {
    FileServices files(dir.path(), &keep);
    EXPECT_EQ(ErrorOf([&] { files.WriteWhole("F.DAT", Bytes("NEW content, longer")); }), kErrorAccessDenied);
  }
  ASSERT_FALSE(keep.journal.empty());
  EXPECT_EQ(ReadBytes(dir / "F.DAT"), Bytes("NEW content, longer")) << "the change was made";
  EXPECT_EQ(ReadBytes(dir / "F.TJ$").size(), 0u) << "the journal that could not go is emptied, never applied";

  // A power cut: the journal is whole, the file torn half-way.
  WriteBytes(dir / "F.TJ$", keep.journal);
  WriteText(dir / "F.DAT", "NEW content, l");
  FileServices files(dir.path());
  EXPECT_EQ(files.ReadWhole("F.DAT"), Bytes("old content"));
  EXPECT_FALSE(PathExists(dir / "F.TJ$"));

  // A torn journal, and a stale file of another program under the name.
  for (std::vector<uint8_t> notAJournal :
       {std::vector<uint8_t>(keep.journal.begin(), keep.journal.end() - 1), Bytes("PLAYER.GYM copy")}) {
    WriteText(dir / "F.DAT", "current");
    WriteBytes(dir / "F.TJ$", notAJournal);
    FileServices later(dir.path());
    EXPECT_EQ(later.ReadWhole("F.DAT"), Bytes("current"));
    EXPECT_FALSE(PathExists(dir / "F.TJ$"));
  }
}

// A journal is only applied to the file it is named after: a whole journal
// of PLAYER.GYM found as TORVAL.TJ$ changes neither file and is removed.
// Under its own name the same journal is applied.
TEST(FileServices, JournalUnderAnotherFilesNameIsNeverApplied) {
  TempDir dir;
  const std::vector<uint8_t> members = Bytes("members: 0123456789abcdef");
  const std::vector<uint8_t> config = Bytes("configuration");
  const std::vector<uint8_t> journal = EncodeJournal({TornChangeEntry("PLAYER.GYM", members)});
  for (const char* started : {"TORVAL.DAT", "PLAYER.GYM"}) {
    WriteBytes(dir / "PLAYER.GYM", members);
    WriteBytes(dir / "TORVAL.DAT", config);
    WriteBytes(dir / "TORVAL.TJ$", journal);
    FileServices files(dir.path());
    files.Recover(started);
    EXPECT_EQ(ReadBytes(dir / "PLAYER.GYM"), members) << "recovering " << started;
    EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), config) << "recovering " << started;
    EXPECT_FALSE(PathExists(dir / "TORVAL.TJ$")) << "recovering " << started;
  }
  WriteBytes(dir / "PLAYER.TJ$", journal);
  FileServices files(dir.path());
  files.Recover("PLAYER.GYM");
  std::vector<uint8_t> rolledBack = members;
  std::fill_n(rolledBack.begin(), 8, 'X');
  EXPECT_EQ(ReadBytes(dir / "PLAYER.GYM"), rolledBack) << "the journal under its own name is not applied";
  EXPECT_FALSE(PathExists(dir / "PLAYER.TJ$"));
}

// A second program that changes the file waits for the lock of the first,
// and gives up with 33 after the time it waits.
TEST(FileServices, ChangeWaitsForTheLockAndReportsABusyFile) {
  TempDir dir;
  WriteText(dir / "F.DAT", "old");
  FileServices first(dir.path());
  FileServices second(dir.path());
  second.SetLockWaitMs(50);
  first.Change("F.DAT", [&](FileReader&) {
    try {
      second.WriteWhole("F.DAT", Bytes("second"));
      ADD_FAILURE() << "the second change did not wait";
    } catch (const FileError& e) {
      EXPECT_EQ(e.number, kErrorLockViolation);
      EXPECT_EQ(e.op, FileOp::kLock);
      EXPECT_NE(FailureReport("TORVAL", e).find("locking F.DAT"), std::string::npos) << FailureReport("TORVAL", e);
    }
    return FileChange::Between(Bytes("old"), Bytes("first"));
  });
  EXPECT_EQ(ReadBytes(dir / "F.DAT"), Bytes("first"));
}

// An interrupted call is tried again, a bounded number of times; a break
// requested meanwhile ends the change, rolled back.
TEST(FileServices, InterruptedCallsAreRetriedButNotForever) {
  struct Interrupting : FaultInjector {
    int BeforeOperation(FileOp op, const std::string&) override {
      if (op != FileOp::kWrite || interruptions == 0) return 0;
      if (interruptions > 0) --interruptions;
      return kInterrupted;
    }
    long interruptions = 0;  // -1: forever
  } faults;
  TempDir dir;
  WriteText(dir / "F.DAT", "old");
  FileServices files(dir.path(), &faults);
  faults.interruptions = 3;
  files.WriteWhole("F.DAT", Bytes("new"));
  EXPECT_EQ(ReadBytes(dir / "F.DAT"), Bytes("new"));

  faults.interruptions = -1;
  EXPECT_EQ(ErrorOf([&] { files.WriteWhole("F.DAT", Bytes("newer")); }), kErrorWrite);
  EXPECT_EQ(ReadBytes(dir / "F.DAT"), Bytes("new"));

  int checks = 0;
  files.SetBreakCheck([&] {
    if (++checks == 2) throw BreakRequest{};
  });
  EXPECT_THROW(files.WriteWhole("F.DAT", Bytes("newer")), BreakRequest);
  EXPECT_EQ(ReadBytes(dir / "F.DAT"), Bytes("new"));
  EXPECT_FALSE(PathExists(dir / "F.TJ$"));
}

// Appends are one write at the end; a torn append is removed after a crash,
// and whatever another program appended behind it stays.
TEST(FileServices, AppendsAndTheirRecovery) {
  TempDir dir;
  WriteText(dir / "LOGNOW.TXT", "old news");
  FileServices files(dir.path());
  files.AppendLines("LOGNOW.TXT", {"one", "two"}, false);
  EXPECT_EQ(ReadBytes(dir / "LOGNOW.TXT"), Bytes("old news\r\none\r\ntwo\r\n"));
  files.AppendLines("NEW.TXT", {"first"}, true);
  EXPECT_EQ(ReadBytes(dir / "NEW.TXT"), Bytes("first\r\n"));
  EXPECT_EQ(ErrorOf([&] { files.AppendLines("NONE.TXT", {"x"}, false); }), kErrorFileNotFound);
  WriteText(dir / "Z.TXT", "a\r\n\x1A");
  files.AppendLines("Z.TXT", {"b"}, false);
  EXPECT_EQ(ReadBytes(dir / "Z.TXT"), Bytes("a\r\nb\r\n")) << "cut at its Ctrl-Z first";

  // The journal of an append as a crash leaves it: two of its bytes
  // reached the file before the power went, then a game node appended.
  struct KeepJournal : FaultInjector {
    int BeforeOperation(FileOp op, const std::string& path) override {
      if (op == FileOp::kWrite && path.find("LOGNOW.TJ$") == std::string::npos && journal.empty()) {
        journal = ReadBytes(JournalPath);
        return kErrorWrite;
      }
      return 0;
    }
    std::string JournalPath;
    std::vector<uint8_t> journal;
  } keep;
  keep.JournalPath = dir / "LOGNOW.TJ$";
  WriteText(dir / "LOGNOW.TXT", "old\r\n");
  {
    FileServices failing(dir.path(), &keep);
    EXPECT_EQ(ErrorOf([&] { failing.AppendLines("LOGNOW.TXT", {"ours"}, false); }), kErrorWrite);
  }
  ASSERT_FALSE(keep.journal.empty());
  EXPECT_EQ(ReadBytes(dir / "LOGNOW.TXT"), Bytes("old\r\n"));
  struct Case {
    const char* name;
    std::string torn;
    std::string recovered;
  } cases[] = {
      // Whatever follows may be another program's and stays, also where
      // it begins like ours.
      {"torn, with the game's line behind",
       "old\r\nou"
       "game\r\n",
       "old\r\nou"
       "game\r\n"},
      {"torn at the end", "old\r\nou", "old\r\n"},
      {"torn by a power cut to its whole length", "old\r\nou\xEE\xEE\xEE\xEE", "old\r\n"},
      {"whole: the append stays", "old\r\nours\r\ngame\r\n", "old\r\nours\r\ngame\r\n"},
      {"nothing of it reached the file", "old\r\ngame news\r\n", "old\r\ngame news\r\n"},
  };
  for (const Case& c : cases) {
    WriteText(dir / "LOGNOW.TXT", c.torn);
    WriteBytes(dir / "LOGNOW.TJ$", keep.journal);
    FileServices next(dir.path());
    next.Recover("LOGNOW.TXT");
    EXPECT_EQ(ReadBytes(dir / "LOGNOW.TXT"), Bytes(c.recovered)) << c.name;
    EXPECT_FALSE(PathExists(dir / "LOGNOW.TJ$")) << c.name;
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
      {"ctrl-z ends the text",
       "a\r\n\x1A"
       "b\r\n",
       {"a"}},
      {"ctrl-z inside a line",
       "ab\x1A"
       "cd\r\n",
       {"ab"}},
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
      {"first ctrl-z of the last 128 bytes",
       "a\r\n\x1A"
       "b\x1A",
       "a\r\nN\r\n"},
      {"ctrl-z further back stays", "\x1A" + std::string(200, 'x') + "\r\n",
       "\x1A" + std::string(200, 'x') + "\r\nN\r\n"},
      {"ctrl-z before the last byte is cut with what follows it",
       "a\r\n\x1A"
       "junk",
       "a\r\nN\r\n"},
      {"ctrl-z as the first of the last 128 bytes is cut", "a\r\n\x1A" + std::string(127, 'y'), "a\r\nN\r\n"},
      {"ctrl-z 129 bytes from the end stays", "a\r\n\x1A" + std::string(128, 'y'),
       "a\r\n\x1A" + std::string(128, 'y') + "\r\nN\r\n"},
  };
  // The same rule for the bytes and for an append to a file, which looks
  // at the file's tail only. A file that is not cut is only added to, as
  // the game appends: through a handle that writes at the end the file has
  // then (where locks keep other handles out, the locked one writes).
  struct AppendHandles : FaultInjector {
    int BeforeOperation(FileOp, const std::string&) override { return 0; }
    HostStatus Open(const std::string& path, OpenMode mode, bool followLinks, uint32_t newMode,
                    HostHandle& handle) override {
      if (mode == OpenMode::kAppend) ++opened;
      return FaultInjector::Open(path, mode, followLinks, newMode, handle);
    }
    int opened = 0;
  } host;
  TempDir dir;
  FileServices files(dir.path(), &host);
  for (const Case& c : cases) {
    EXPECT_EQ(AppendTextLines(Bytes(c.before), {"N"}), Bytes(c.after)) << c.name;
    WriteText(dir / "NEWS.TXT", c.before);
    host.opened = 0;
    files.AppendLines("NEWS.TXT", {"N"}, false);
    EXPECT_EQ(ReadBytes(dir / "NEWS.TXT"), Bytes(c.after)) << c.name << ", appended to a file";
    bool onlyAdded = c.after.compare(0, c.before.size(), c.before) == 0;
    if (onlyAdded && !host.MandatoryLocks()) {
      EXPECT_EQ(host.opened, 1) << c.name << ": not appended through an append handle";
    }
  }
}

}  // namespace

namespace {

TEST(DriveMap, ParsesAndRefuses) {
  DriveMap drives = ParseDriveMap("C=/srv/c;d:=/srv/d;");
  EXPECT_EQ(drives[2], std::optional<std::string>("/srv/c"));
  EXPECT_EQ(drives[3], std::optional<std::string>("/srv/d"));
  EXPECT_FALSE(drives[4]);
  // Drive letters are ASCII letters only: not the bytes around them, not
  // code page 437's alpha (0xE0), whatever the locale says.
  for (const char* bad : {"C", "CC=/x", "1=/x", "C=", "C=/a;c=/b", "@=/x", "[=/x", "`=/x", "{=/x", "\xE0=/x"}) {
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
      {"new file keeps its spelling", "C:\\DOORS\\LORD\\NEW.DAT", dir / "c/Doors/lord/NEW.DAT"},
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
  files.WriteWhole("TORVAL.DAT", Bytes("new"));
  EXPECT_EQ(ReadBytes(dir / "torval.dat"), Bytes("new")) << "an existing file is used under its own name";
  EXPECT_FALSE(PathExists(dir / "TORVAL.DAT"));
  files.CreateMarker("CLEAN.SET");
  EXPECT_TRUE(PathExists(dir / "CLEAN.SET"));
  EXPECT_FALSE(PathExists(dir / "torval.TJ$"));
}

// A name made or removed is only kept through a power cut once its
// directory is flushed: each new file, marker and deletion ends with a
// flush of the directory, after the name's last change.
TEST(FileServices, NamesMadeOrRemovedAreFlushedInTheirDirectory) {
  struct Step {
    FileOp op;
    std::string path;
  };
  struct Log : FaultInjector {
    int BeforeOperation(FileOp op, const std::string& path) override {
      steps.push_back({op, path});
      return 0;
    }
    std::vector<Step> steps;
  };
  struct Case {
    const char* name;
    const char* file;
    std::function<void(FileServices&)> act;
  } cases[] = {
      {"a new file written whole", "NEW.DAT", [](FileServices& f) { f.WriteWhole("NEW.DAT", Bytes("n")); }},
      {"a new file appended to", "NEW.TXT", [](FileServices& f) { f.AppendLines("NEW.TXT", {"n"}, true); }},
      {"a marker", "CLEAN.SET", [](FileServices& f) { f.CreateMarker("CLEAN.SET"); }},
      {"a deletion", "OLD.DAT", [](FileServices& f) { f.Delete("OLD.DAT"); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteText(dir / "OLD.DAT", "o");
    Log log;
    {
      FileServices files(dir.path(), &log);
      c.act(files);
    }
    const std::string path = FileServices(dir.path()).HostPath(c.file);
    const std::string parent = path.substr(0, path.find_last_of("/\\"));
    std::size_t named = log.steps.size();
    for (std::size_t i = 0; i < log.steps.size(); ++i) {
      const Step& s = log.steps[i];
      bool names = s.op == FileOp::kRename || s.op == FileOp::kDelete || s.op == FileOp::kCreate;
      if (names && s.path == path) named = i;
    }
    ASSERT_LT(named, log.steps.size()) << c.name << ": the name was never made or removed";
    bool flushed = false;
    for (std::size_t i = named + 1; i < log.steps.size(); ++i) {
      flushed = flushed || (log.steps[i].op == FileOp::kFlush && log.steps[i].path == parent);
    }
    EXPECT_TRUE(flushed) << c.name << ": the directory is not flushed after the name's last change";
  }
}

}  // namespace

#ifndef _WIN32
namespace {

// A named pipe in place of a data file is refused at once, never waited on;
// in place of the marker it is no marker.
TEST(FileServices, NamedPipeIsNoFileAndNeverBlocks) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "CLEAN.SET").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((dir / "TORVAL.DAT").c_str(), 0644), 0);
  FileServices files(dir.path());
  EXPECT_FALSE(files.MarkerExists("CLEAN.SET"));
  EXPECT_EQ(ErrorOf([&] { files.FileExists("CLEAN.SET"); }), kErrorAccessDenied);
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

namespace {

// A failure during a change names the data file, never its journal, and
// carries what became of the file as a value; the report says it.
TEST(ChangeFailure, NamesTheDataFileAndWhatBecameOfIt) {
  struct Case {
    const char* name;
    FileOp op;
    const char* pathPart;  // of the primitive that fails
    ChangeOutcome outcome;
    const char* reportEnd;
  } cases[] = {
      {"the journal cannot be made", FileOp::kCreate, ".TJ$", ChangeOutcome::kNotChanged, "; F.DAT was not changed"},
      {"the journal cannot be flushed", FileOp::kFlush, ".TJ$", ChangeOutcome::kNotChanged, "; F.DAT was not changed"},
      {"the file cannot be written", FileOp::kWrite, "F.DAT", ChangeOutcome::kNotChanged, "; F.DAT was not changed"},
      {"the journal cannot be deleted", FileOp::kDelete, ".TJ$", ChangeOutcome::kChanged, "; F.DAT was changed"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteText(dir / "F.DAT", "old content");
    struct FailOne : FaultInjector {
      int BeforeOperation(FileOp op, const std::string& path) override {
        return op == failing && path.find(part) != std::string::npos ? kErrorAccessDenied : 0;
      }
      FileOp failing;
      std::string part;
    } fail;
    fail.failing = c.op;
    fail.part = c.pathPart;
    FileServices files(dir.path(), &fail);
    try {
      files.WriteWhole("F.DAT", Bytes("new content"));
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const FileError& e) {
      EXPECT_EQ(e.fileName, "F.DAT") << c.name;
      EXPECT_EQ(e.outcome, std::optional<ChangeOutcome>(c.outcome)) << c.name;
      std::string report = FailureReport("TORVAL", e);
      EXPECT_EQ(report.substr(report.size() - std::string(c.reportEnd).size()), c.reportEnd)
          << c.name << ": " << report;
    }
    std::vector<uint8_t> now = ReadBytes(dir / "F.DAT");
    EXPECT_TRUE(now == Bytes(c.outcome == ChangeOutcome::kChanged ? "new content" : "old content")) << c.name;
  }
}

}  // namespace

}  // namespace gym
