// The host's primitive file operations: the small seam under the file
// services. Each host (POSIX, Windows) implements it once, and turns its own
// error codes into the DOS-style numbers of file_errors.h in one function of
// its own; everything else about files (safe opening, locks, the rollback
// journal, merging, text files) is written once above it, in the file
// services (files.h).
// Tests wrap an implementation to fail, or stop the process at, any one
// operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/ascii.h"

namespace gym {

// The primitive operations, as the fault seam and FileError name them.
enum class FileOp {
  kOpen,      // open an existing file
  kCreate,    // create a new file
  kRead,      // read at an offset
  kWrite,     // write at an offset, or append
  kTruncate,  // set a file's length
  kFlush,     // flush a file or a directory to the disk
  kLock,      // take a lock
  kClose,
  kRename,
  kDelete,
  kStat,  // what a name or an open file is
  kList,  // the names in a directory
};

// The number a primitive reports for a call that a signal interrupted
// (EINTR): not a failure of the file, and not a DOS number. The services
// retry such a call a bounded number of times.
inline constexpr int kInterrupted = -1;

// The outcome of a primitive: 0, or the DOS-style number of the failure
// with the host's own words for it.
struct HostStatus {
  int number = 0;
  std::string detail;
  // The host refused for want of rights (EACCES, EPERM): the user the
  // program acts as may not do this.
  bool lacksRights = false;

  bool ok() const { return number == 0; }
  static HostStatus Ok() { return {}; }
  static HostStatus Fail(int number, std::string detail) { return {number, std::move(detail)}; }
};

enum class FileKind { kMissing, kRegular, kDirectory, kLink, kOther };

// What a name or an open file is. Owner, group and mode are the POSIX ones;
// on Windows owner and group are 0 and mode holds 0444 for a read-only file,
// else 0666.
struct FileInfo {
  FileKind kind = FileKind::kMissing;
  uint64_t size = 0;
  uint64_t device = 0;  // device and inode together tell one file from another
  uint64_t inode = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t mode = 0;   // permission bits, 07777
  uint32_t links = 1;  // hard links
};

using HostHandle = std::intptr_t;
inline constexpr HostHandle kNoHandle = -1;

enum class OpenMode {
  kRead,       // an existing file, for reading only
  kReadWrite,  // an existing file, for reading and writing in place
  kAppend,     // an existing file; every write goes to its end in one step
  kCreateNew,  // a new file: fails with 5 when the name exists in any form
               // (a file, a directory, a link, whether or not it leads
               // anywhere); reading and writing
};

class HostFiles {
 public:
  virtual ~HostFiles() = default;

  // Opens path. With followLinks false a symbolic link as the last component
  // fails with 5 (access denied). A named pipe or a device opens without
  // blocking (Stat then says kOther), so that no open ever hangs. kCreateNew
  // never follows a link and gives the new file newMode's permission bits as
  // far as the host's umask lets it.
  virtual HostStatus Open(const std::string& path, OpenMode mode, bool followLinks, uint32_t newMode,
                          HostHandle& handle) = 0;
  virtual HostStatus Close(HostHandle handle) = 0;

  // One read of at most count bytes at offset; got is 0 at or past the end.
  virtual HostStatus ReadAt(HostHandle handle, uint64_t offset, uint8_t* buffer, std::size_t count,
                            std::size_t& got) = 0;
  // One write of at most count bytes at offset (for a kAppend handle: at the
  // end, and offset is ignored); written may be less than count.
  virtual HostStatus WriteAt(HostHandle handle, uint64_t offset, const uint8_t* data, std::size_t count,
                             std::size_t& written) = 0;
  virtual HostStatus Truncate(HostHandle handle, uint64_t size) = 0;
  // Flushes the file's data and length to the disk.
  virtual HostStatus Flush(HostHandle handle) = 0;
  // Flushes a directory's entries to the disk, where the host has such a
  // thing (a no-op on Windows).
  virtual HostStatus FlushDirectory(const std::string& dir) = 0;

  // Tries once to lock the whole file, shared or exclusive, without waiting:
  // acquired tells whether it was taken. The lock belongs to this handle and
  // ends with it; locks of other programs (other processes, and other
  // handles of this one) exclude it.
  virtual HostStatus TryLock(HostHandle handle, bool exclusive, bool& acquired) = 0;

  // What the open file is.
  virtual HostStatus StatHandle(HostHandle handle, FileInfo& info) = 0;
  // What the name is; a missing name is no failure: kind kMissing. With
  // followLinks false a symbolic link is reported as kLink with its own
  // owner.
  virtual HostStatus Stat(const std::string& path, bool followLinks, FileInfo& info) = 0;
  // Whether the program's file identity may write the file (or create and
  // remove names in the directory) at path, as far as the host tells without
  // trying: writable is false for a read-only file or file system and for
  // missing rights. A missing name fails with 2 (3 where a directory on its
  // way is missing).
  virtual HostStatus MayWrite(const std::string& path, bool& writable) = 0;
  // Gives a file that this program created the owner and group of `like`
  // (where the host lets it) and like's permission bits without set-user-ID,
  // set-group-ID and sticky bits (none at all when like.mode is 0: then the
  // bits the file was created with stay). No-op on hosts without owners.
  virtual HostStatus TakeOwnership(HostHandle handle, const FileInfo& like) = 0;

  // Renames from to to; with replace false it fails with 5 when to exists,
  // so that nothing another program made meanwhile is replaced.
  virtual HostStatus Rename(const std::string& from, const std::string& to, bool replace) = 0;
  // Removes the name; a symbolic link is removed itself, never what it names.
  virtual HostStatus Delete(const std::string& path) = 0;
  // The names in a directory, without "." and "..".
  virtual HostStatus List(const std::string& dir, std::vector<std::string>& names) = 0;

  // Told of each directory and link on the path that HoldDirectory walks
  // (where: the path so far; the last directory as the whole path given),
  // before the walk goes on through it; a failure it returns ends the walk
  // with that failure. It may change the rights the file work has.
  using AdmitPart = std::function<HostStatus(const std::string& where, const FileInfo& info)>;
  // Opens the directory at path and holds it open: from now on every
  // operation on a path below it (path + separator + name) works relative
  // to the open directory, so that a name or link of the path swapped later
  // changes nothing. The walk opens one component at a time, never
  // following a link by itself: a link is admitted, then followed by its
  // text. Fails with 3 for a component that is missing or no directory, 5
  // where rights are missing, or with what admit returned. A path held
  // already is held as it is. Hosts without owners hold nothing.
  virtual HostStatus HoldDirectory(const std::string& path, const AdmitPart& admit) = 0;
  // Closes every held directory: paths are walked by name again.
  virtual void ReleaseDirectories() = 0;

  // Run by the super-user, does all later file work with the rights of
  // user (that user, the user's group and supplementary groups, as the user
  // database has them; group alone for a user it does not know), so that
  // the host checks every access as that user's and new files belong to
  // that user; on Linux the effective capabilities are empty meanwhile.
  // Nothing changes when the program does not run as the super-user, for
  // user 0, and on hosts without owners: then who is empty, else the
  // user's name ("bbs", or "user 4321" for a user without a name). Fails
  // with 5 when the rights cannot be taken; then the program keeps its own.
  virtual HostStatus ActAsUser(uint32_t user, uint32_t group, std::string& who) = 0;
  // Gives the program back its own rights (ids, groups, capabilities) after
  // ActAsUser; nothing else changes.
  virtual void ActAsItself() = 0;
  // The user's name for reports: "bbs", or "user 4321" for a user the user
  // database does not know.
  virtual std::string UserName(uint32_t user) const = 0;

  // The user whose rights the file work has: the effective user running the
  // program, or the user of ActAsUser (0 for the super-user; 0 also on
  // hosts without users, where EnforcesOwners is false).
  virtual uint32_t UserId() const = 0;
  // True where files have owners whose rights the host enforces (POSIX).
  virtual bool EnforcesOwners() const = 0;
  // True where a lock keeps every other handle from reading and writing the
  // locked bytes (Windows); false where locks bind only programs that ask
  // for them (POSIX).
  virtual bool MandatoryLocks() const = 0;
  // True where the host itself matches names ignoring letter case (Windows).
  virtual bool IgnoresCase() const = 0;
  // True when path is absolute on this host (/x, or C:\x and \\server\x on
  // Windows).
  virtual bool IsAbsolute(const std::string& path) const = 0;
  // The directory separator of host paths.
  virtual char Separator() const = 0;
};

// The real primitives of the host the program runs on.
std::unique_ptr<HostFiles> MakeHostFiles();

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, so that no file the program opens later becomes standard input,
// output or error (POSIX; nothing elsewhere). Called first by both programs.
void KeepStandardDescriptorsOpen();

}  // namespace gym
