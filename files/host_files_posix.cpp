// The POSIX host primitives: each operation of host_files.h as one system
// call (or a short fixed sequence), with errno turned into a DOS-style number
// in one function. Locks are open file description locks where the host has
// them (Linux: F_OFD_SETLK, the kind that DOS emulators use for the game's
// own locks), classic record locks elsewhere. Run by the super-user, the
// file work can take the rights of a directory's owner: on Linux its
// file-system ids (the process stays the super-user in everything else),
// elsewhere its effective ids.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/fsuid.h>
#include <sys/prctl.h>
#endif
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files/files.h"
#include "files/host_files.h"

namespace gym {

namespace {

bool ParentIsDirectory(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  std::string parent = slash == std::string::npos ? "." : path.substr(0, slash);
  if (parent.empty()) parent = "/";
  struct stat st;
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The one place where an errno becomes a DOS-style number.
int DosNumberFromErrno(int err, FileOp op, const std::string& path) {
  switch (err) {
    case EINTR: return kInterrupted;
    case ENOENT:
      if (op == FileOp::kCreate) return kErrorPathNotFound;
      return path.empty() || ParentIsDirectory(path) ? kErrorFileNotFound : kErrorPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return kErrorPathNotFound;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case EEXIST:
    case ELOOP:  // a link where none may be followed
    case ENXIO:  // a pipe without a writer, a device without its driver
      return kErrorAccessDenied;
    case EROFS: return kErrorWriteProtected;
    case EXDEV: return kErrorNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kErrorWrite;
    default:
      return (op == FileOp::kOpen || op == FileOp::kRead || op == FileOp::kStat || op == FileOp::kList) ? kErrorRead
                                                                                                        : kErrorWrite;
  }
}

HostStatus FromErrno(int err, FileOp op, const std::string& path = "") {
  HostStatus status = HostStatus::Fail(DosNumberFromErrno(err, op, path), std::strerror(err));
  status.lacksRights = err == EACCES || err == EPERM;
  return status;
}

// The user's name, group and groups from the user database; for a user it
// does not know, "user N", the given group and that group alone.
struct Account {
  std::string name;
  gid_t group;
  std::vector<gid_t> groups;
};

Account AccountOf(uid_t uid, gid_t fallbackGroup) {
  Account account{"user " + std::to_string(uid), fallbackGroup, {fallbackGroup}};
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return account;
  account.name = found->pw_name;
  account.group = found->pw_gid;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) count = 0;
  }
  groups.resize(static_cast<std::size_t>(count));
  if (groups.empty()) groups.push_back(found->pw_gid);
  account.groups = groups;
  return account;
}

// Sets the user and group that the host checks file access against: the
// file-system ids on Linux (the program stays the super-user in all else,
// and can take its own back), the effective ids elsewhere.
bool SetFileIds(uid_t uid, gid_t gid) {
#if defined(__linux__)
  // Neither call reports failure: each returns the id before it, and a
  // second call with an invalid id reads the one in force.
  ::setfsgid(gid);
  ::setfsuid(uid);
  return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == uid &&
         static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) == gid;
#else
  if (uid == 0) return ::seteuid(0) == 0 && ::setegid(gid) == 0;
  return ::setegid(gid) == 0 && ::seteuid(uid) == 0;
#endif
}

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISLNK(mode)) return FileKind::kLink;
  return FileKind::kOther;
}

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  info.kind = KindOf(st.st_mode);
  info.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.mode = st.st_mode & 07777;
  info.links = static_cast<uint32_t>(st.st_nlink);
  return info;
}

int Fd(HostHandle handle) { return static_cast<int>(handle); }

// A lock request on the whole file.
struct flock WholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return lock;
}

#if defined(F_OFD_SETLK)
constexpr int kSetLock = F_OFD_SETLK;
#else
constexpr int kSetLock = F_SETLK;
#endif

class PosixHostFiles : public HostFiles {
 public:
  PosixHostFiles() {
    // A write over the file-size limit is to fail with EFBIG and be
    // reported, not to kill the program.
    std::signal(SIGXFSZ, SIG_IGN);
  }

  HostStatus Open(const std::string& path, OpenMode mode, bool followLinks, uint32_t newMode,
                  HostHandle& handle) override {
    int flags = O_NONBLOCK | O_CLOEXEC;
    switch (mode) {
      case OpenMode::kRead: flags |= O_RDONLY; break;
      case OpenMode::kReadWrite: flags |= O_RDWR; break;
      case OpenMode::kAppend: flags |= O_WRONLY | O_APPEND; break;
      case OpenMode::kCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    }
    if (!followLinks) flags |= O_NOFOLLOW;
    FileOp op = mode == OpenMode::kCreateNew ? FileOp::kCreate : FileOp::kOpen;
    int fd = ::open(path.c_str(), flags, static_cast<mode_t>(newMode & 0777));
    if (fd < 0) return FromErrno(errno, op, path);
    // Reads and writes of regular files block as they always do; only the
    // open itself must not wait for a pipe's other end.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    handle = fd;
    return HostStatus::Ok();
  }

  HostStatus Close(HostHandle handle) override {
    // The descriptor is gone after close whatever it returns; EINTR is no
    // failure of the file.
    if (::close(Fd(handle)) != 0 && errno != EINTR) return FromErrno(errno, FileOp::kClose);
    return HostStatus::Ok();
  }

  HostStatus ReadAt(HostHandle handle, uint64_t offset, uint8_t* buffer, std::size_t count, std::size_t& got) override {
    got = 0;
    ssize_t n = ::pread(Fd(handle), buffer, count, static_cast<off_t>(offset));
    if (n < 0) return FromErrno(errno, FileOp::kRead);
    got = static_cast<std::size_t>(n);
    return HostStatus::Ok();
  }

  HostStatus WriteAt(HostHandle handle, uint64_t offset, const uint8_t* data, std::size_t count,
                     std::size_t& written) override {
    written = 0;
    int flags = ::fcntl(Fd(handle), F_GETFL);
    ssize_t n = (flags >= 0 && (flags & O_APPEND) != 0) ? ::write(Fd(handle), data, count)
                                                        : ::pwrite(Fd(handle), data, count, static_cast<off_t>(offset));
    if (n < 0) return FromErrno(errno, FileOp::kWrite);
    written = static_cast<std::size_t>(n);
    return HostStatus::Ok();
  }

  HostStatus Truncate(HostHandle handle, uint64_t size) override {
    if (::ftruncate(Fd(handle), static_cast<off_t>(size)) != 0) return FromErrno(errno, FileOp::kTruncate);
    return HostStatus::Ok();
  }

  HostStatus Flush(HostHandle handle) override {
    if (::fsync(Fd(handle)) != 0) return FromErrno(errno, FileOp::kFlush);
    return HostStatus::Ok();
  }

  HostStatus FlushDirectory(const std::string& dir) override {
    int fd = ::open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FromErrno(errno, FileOp::kFlush, dir);
    int result = ::fsync(fd);
    int err = errno;
    ::close(fd);
    // Some file systems cannot flush a directory at all; their entries are
    // as durable as they get.
    if (result != 0 && err != EINVAL && err != ENOTSUP) return FromErrno(err, FileOp::kFlush, dir);
    return HostStatus::Ok();
  }

  HostStatus TryLock(HostHandle handle, bool exclusive, bool& acquired) override {
    acquired = false;
    struct flock lock = WholeFile(exclusive ? F_WRLCK : F_RDLCK);
    if (::fcntl(Fd(handle), kSetLock, &lock) == 0) {
      acquired = true;
      return HostStatus::Ok();
    }
    if (errno == EAGAIN || errno == EACCES) return HostStatus::Ok();
    return FromErrno(errno, FileOp::kLock);
  }

  HostStatus StatHandle(HostHandle handle, FileInfo& info) override {
    struct stat st;
    if (::fstat(Fd(handle), &st) != 0) return FromErrno(errno, FileOp::kStat);
    info = InfoOf(st);
    return HostStatus::Ok();
  }

  HostStatus MayWrite(const std::string& path, bool& writable) override {
    // AT_EACCESS asks with the identity that file work uses, not the real
    // user's.
    writable = ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
    if (writable || errno == EACCES || errno == EROFS || errno == EPERM) return HostStatus::Ok();
    return FromErrno(errno, FileOp::kStat, path);
  }

  HostStatus Stat(const std::string& path, bool followLinks, FileInfo& info) override {
    struct stat st;
    int result = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (result != 0) {
      if (errno == ENOENT || errno == ENOTDIR) {
        info = FileInfo{};
        return HostStatus::Ok();
      }
      return FromErrno(errno, FileOp::kStat, path);
    }
    info = InfoOf(st);
    return HostStatus::Ok();
  }

  HostStatus TakeOwnership(HostHandle handle, const FileInfo& like) override {
    int fd = Fd(handle);
    struct stat st;
    if (::fstat(fd, &st) != 0) return FromErrno(errno, FileOp::kCreate);
    if (st.st_uid != like.owner || st.st_gid != like.group) {
      // Only the super-user may give a file away; others keep what they may.
      bool superUser = UserId() == 0;
      uid_t owner = superUser ? like.owner : static_cast<uid_t>(-1);
      if (::fchown(fd, owner, like.group) != 0 && superUser) return FromErrno(errno, FileOp::kCreate);
    }
    if (like.mode != 0 && ::fchmod(fd, static_cast<mode_t>(like.mode & 0777)) != 0) {
      return FromErrno(errno, FileOp::kCreate);
    }
    return HostStatus::Ok();
  }

  HostStatus Rename(const std::string& from, const std::string& to, bool replace) override {
    if (replace) {
      if (::rename(from.c_str(), to.c_str()) != 0) return FromErrno(errno, FileOp::kRename, to);
      return HostStatus::Ok();
    }
#if defined(SYS_renameat2) && defined(__linux__)
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1u /* RENAME_NOREPLACE */) == 0) {
      return HostStatus::Ok();
    }
    if (errno != EINVAL && errno != ENOSYS) return FromErrno(errno, FileOp::kRename, to);
#endif
    // Without renameat2: a hard link cannot replace anything either.
    if (::link(from.c_str(), to.c_str()) != 0) return FromErrno(errno, FileOp::kRename, to);
    if (::unlink(from.c_str()) != 0) return FromErrno(errno, FileOp::kRename, from);
    return HostStatus::Ok();
  }

  HostStatus Delete(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return FromErrno(errno, FileOp::kDelete, path);
    return HostStatus::Ok();
  }

  HostStatus List(const std::string& dir, std::vector<std::string>& names) override {
    names.clear();
    DIR* d = ::opendir(dir.empty() ? "/" : dir.c_str());
    if (d == nullptr) return FromErrno(errno, FileOp::kList, dir);
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(d);
    return HostStatus::Ok();
  }

  HostStatus ActAsOwnerOf(const std::string& dir, std::string& who) override {
    who.clear();
    if (acting_ || ::geteuid() != 0) return HostStatus::Ok();
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return FromErrno(errno, FileOp::kStat, dir);
    if (st.st_uid == 0) return HostStatus::Ok();
    Account account = AccountOf(st.st_uid, st.st_gid);
    int count = ::getgroups(0, nullptr);
    ownGroups_.assign(count > 0 ? static_cast<std::size_t>(count) : 0, 0);
    if (count < 0 || ::getgroups(count, ownGroups_.data()) < 0) return FromErrno(errno, FileOp::kStat, dir);
    ownGroup_ = ::getegid();
#if defined(__linux__)
    // Taking other file ids makes the process undumpable; ActAsItself
    // gives that back too.
    ownDumpable_ = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
#endif
    HostStatus refused = HostStatus::Fail(kErrorAccessDenied, "the rights of " + account.name +
                                                                  ", the owner of the module directory, "
                                                                  "cannot be taken: ");
    if (::setgroups(account.groups.size(), account.groups.data()) != 0) {
      refused.detail += std::strerror(errno);
      return refused;
    }
    acting_ = true;
    actingUser_ = st.st_uid;
    if (!SetFileIds(st.st_uid, account.group)) {
      int err = errno;
      ActAsItself();
      refused.detail += std::strerror(err);
      return refused;
    }
    who = account.name;
    return HostStatus::Ok();
  }

  void ActAsItself() override {
    if (!acting_) return;
    // The super-user's own ids always come back: its saved and real ids
    // were never changed.
    (void)SetFileIds(0, ownGroup_);
    (void)::setgroups(ownGroups_.size(), ownGroups_.data());
#if defined(__linux__)
    if (ownDumpable_ == 1) (void)::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
#endif
    acting_ = false;
  }

  ~PosixHostFiles() override { ActAsItself(); }

  uint32_t UserId() const override { return acting_ ? actingUser_ : static_cast<uint32_t>(::geteuid()); }
  bool EnforcesOwners() const override { return true; }
  bool MandatoryLocks() const override { return false; }
  bool IgnoresCase() const override { return false; }
  bool IsAbsolute(const std::string& path) const override { return !path.empty() && path[0] == '/'; }
  char Separator() const override { return '/'; }

 private:
  bool acting_ = false;  // ActAsOwnerOf is in force
  uid_t actingUser_ = 0;
  gid_t ownGroup_ = 0;
  std::vector<gid_t> ownGroups_;
  int ownDumpable_ = 0;
};

}  // namespace

std::unique_ptr<HostFiles> MakeHostFiles() { return std::make_unique<PosixHostFiles>(); }

}  // namespace gym
