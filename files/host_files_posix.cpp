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
#if defined(__linux__)
#include <linux/capability.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "files/files.h"
#include "files/host_files.h"

namespace gym {

namespace {

// The one place where an errno becomes a DOS-style number; parentIsDirectory
// tells a missing file (2) from a missing directory on its way (3).
int DosNumberFromErrno(int err, FileOp op, bool parentIsDirectory) {
  switch (err) {
    case EINTR: return kInterrupted;
    case ENOENT:
      if (op == FileOp::kCreate) return kErrorPathNotFound;
      return parentIsDirectory ? kErrorFileNotFound : kErrorPathNotFound;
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

HostStatus FromErrno(int err, FileOp op, bool parentIsDirectory = true) {
  HostStatus status = HostStatus::Fail(DosNumberFromErrno(err, op, parentIsDirectory), std::strerror(err));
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

// Flags for a directory that is held or walked through: only searched,
// never read (O_PATH where the host has it), never a link.
#if defined(O_PATH)
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

// How many links one walk of a directory's path follows at most.
constexpr int kMaxLinkHops = 40;

// a and b joined by one separator.
std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  return a.back() == '/' ? a + b : a + "/" + b;
}

#if defined(__linux__)
// The effective capabilities of this thread: emptied while the file work
// has another user's rights, so that nothing (CAP_SYS_PTRACE,
// CAP_DAC_READ_SEARCH, ...) lets the kernel check an access other than as
// that user's, and given back from the permitted set afterwards. Raw
// system calls: no library is needed for two words.
bool SetEffectiveCapabilities(bool all) {
  struct __user_cap_header_struct header {};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (auto& word : data) word.effective = all ? word.permitted : 0;
  return ::syscall(SYS_capset, &header, data) == 0;
}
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
    At at = Resolve(path);
    // A new file is never writable by others, whatever the umask lets.
    int fd = ::openat(at.dir, at.name.c_str(), flags, static_cast<mode_t>(newMode & 0775));
    if (fd < 0) return Failed(errno, op, path);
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
    At at = Resolve(dir.empty() ? "/" : dir);
    int fd = ::openat(at.dir, at.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Failed(errno, FileOp::kFlush, dir);
    int result = ::fsync(fd);
    int err = errno;
    ::close(fd);
    // Some file systems cannot flush a directory at all; their entries are
    // as durable as they get.
    if (result != 0 && err != EINVAL && err != ENOTSUP) return Failed(err, FileOp::kFlush, dir);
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
    At at = Resolve(path);
    writable = ::faccessat(at.dir, at.name.c_str(), W_OK, AT_EACCESS) == 0;
    if (writable || errno == EACCES || errno == EROFS || errno == EPERM) return HostStatus::Ok();
    return Failed(errno, FileOp::kStat, path);
  }

  HostStatus Stat(const std::string& path, bool followLinks, FileInfo& info) override {
    struct stat st;
    At at = Resolve(path);
    if (::fstatat(at.dir, at.name.c_str(), &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) {
        info = FileInfo{};
        return HostStatus::Ok();
      }
      return Failed(errno, FileOp::kStat, path);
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
    At source = Resolve(from);
    At target = Resolve(to);
    if (replace) {
      if (::renameat(source.dir, source.name.c_str(), target.dir, target.name.c_str()) != 0) {
        return Failed(errno, FileOp::kRename, to);
      }
      return HostStatus::Ok();
    }
#if defined(SYS_renameat2) && defined(__linux__)
    if (::syscall(SYS_renameat2, source.dir, source.name.c_str(), target.dir, target.name.c_str(),
                  1u /* RENAME_NOREPLACE */) == 0) {
      return HostStatus::Ok();
    }
    if (errno != EINVAL && errno != ENOSYS) return Failed(errno, FileOp::kRename, to);
#endif
    // Without renameat2: a hard link cannot replace anything either.
    if (::linkat(source.dir, source.name.c_str(), target.dir, target.name.c_str(), 0) != 0) {
      return Failed(errno, FileOp::kRename, to);
    }
    if (::unlinkat(source.dir, source.name.c_str(), 0) != 0) return Failed(errno, FileOp::kRename, from);
    return HostStatus::Ok();
  }

  HostStatus Delete(const std::string& path) override {
    At at = Resolve(path);
    if (::unlinkat(at.dir, at.name.c_str(), 0) != 0) return Failed(errno, FileOp::kDelete, path);
    return HostStatus::Ok();
  }

  HostStatus List(const std::string& dir, std::vector<std::string>& names) override {
    names.clear();
    At at = Resolve(dir.empty() ? "/" : dir);
    int fd = ::openat(at.dir, at.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
    if (d == nullptr) {
      int err = errno;
      if (fd >= 0) ::close(fd);
      return Failed(err, FileOp::kList, dir);
    }
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(d);
    return HostStatus::Ok();
  }

  HostStatus HoldDirectory(const std::string& path, const AdmitPart& admit) override {
    for (const Anchor& a : anchors_) {
      if (a.path == path) return HostStatus::Ok();
    }
    At at = Resolve(path);
    std::string shown;
    int current = -1;
    std::deque<std::string> parts;
    if (at.dir != AT_FDCWD) {
      current = ::fcntl(at.dir, F_DUPFD_CLOEXEC, 3);
      if (current < 0) return FromErrno(errno, FileOp::kStat);
      shown = path.substr(0, path.size() - (at.name == "." ? 0 : at.name.size()));
      while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
      Split(at.name, parts);
    } else {
      bool absolute = !path.empty() && path[0] == '/';
      HostStatus started = absolute ? StartAtRoot(admit, current) : StartHere(admit, current);
      if (!started.ok()) return started;
      shown = absolute ? "/" : ".";
      Split(path, parts);
    }
    int hops = 0;
    while (!parts.empty()) {
      std::string component = parts.front();
      parts.pop_front();
      if (component.empty() || component == ".") continue;
      std::string where = JoinPath(shown, component);
      struct stat named;
      if (::fstatat(current, component.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        int err = errno;
        ::close(current);
        // A missing component is a missing directory on the way: 3.
        return FromErrno(err, FileOp::kStat, err != ENOENT);
      }
      if (S_ISLNK(named.st_mode)) {
        // A link is followed by its text, from where it stands, once its
        // owner is admitted: never as the kernel's own jump (/proc's links
        // to a process's directories).
        HostStatus admitted = admit(where, InfoOf(named));
        std::vector<char> target(static_cast<std::size_t>(PATH_MAX) + 1);
        ssize_t n = admitted.ok() ? ::readlinkat(current, component.c_str(), target.data(), target.size() - 1) : -1;
        if (!admitted.ok() || n < 0 || ++hops > kMaxLinkHops) {
          int err = n < 0 ? errno : ELOOP;
          ::close(current);
          if (!admitted.ok()) return admitted;
          // EINVAL: the link looked at is no link any more, as when its
          // name was swapped for a directory meanwhile.
          if (err == EINVAL) return HostStatus::Fail(kErrorAccessDenied, where + " was changed while it was opened");
          return FromErrno(err, FileOp::kStat);
        }
        std::string text(target.data(), static_cast<std::size_t>(n));
        std::deque<std::string> more;
        Split(text, more);
        parts.insert(parts.begin(), more.begin(), more.end());
        if (!text.empty() && text[0] == '/') {
          ::close(current);
          HostStatus restarted = StartAtRoot(admit, current);
          if (!restarted.ok()) return restarted;
          shown = "/";
        }
        continue;
      }
      if (!S_ISDIR(named.st_mode)) {
        ::close(current);
        return FromErrno(ENOTDIR, FileOp::kStat);
      }
      int next = ::openat(current, component.c_str(), kDirectoryFlags);
      int err = errno;
      ::close(current);
      if (next < 0) return FromErrno(err, FileOp::kStat);
      current = next;
      struct stat opened;
      if (::fstat(current, &opened) != 0 || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        ::close(current);
        return HostStatus::Fail(kErrorAccessDenied, where + " was changed while it was opened");
      }
      shown = where;
      bool last = std::all_of(parts.begin(), parts.end(), [](const std::string& p) { return p.empty() || p == "."; });
      HostStatus admitted = admit(last ? path : where, InfoOf(opened));
      if (!admitted.ok()) {
        ::close(current);
        return admitted;
      }
    }
    anchors_.push_back({path, current});
    return HostStatus::Ok();
  }

  void ReleaseDirectories() override {
    for (const Anchor& a : anchors_) ::close(a.fd);
    anchors_.clear();
  }

  HostStatus ActAsUser(uint32_t user, uint32_t group, std::string& who) override {
    who.clear();
    if (acting_ && user == actingUser_) {
      who = actingName_;
      return HostStatus::Ok();
    }
    ActAsItself();
    if (::geteuid() != 0 || user == 0) return HostStatus::Ok();
    Account account = AccountOf(user, static_cast<gid_t>(group));
    int count = ::getgroups(0, nullptr);
    ownGroups_.assign(count > 0 ? static_cast<std::size_t>(count) : 0, 0);
    if (count < 0 || ::getgroups(count, ownGroups_.data()) < 0) return FromErrno(errno, FileOp::kStat);
    ownGroup_ = ::getegid();
#if defined(__linux__)
    // Taking other file ids makes the process undumpable; ActAsItself
    // gives that back too.
    ownDumpable_ = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
#endif
    HostStatus refused = HostStatus::Fail(kErrorAccessDenied, "the rights of " + account.name + " cannot be taken: ");
    if (::setgroups(account.groups.size(), account.groups.data()) != 0) {
      refused.detail += std::strerror(errno);
      return refused;
    }
    acting_ = true;
    actingUser_ = user;
    actingName_ = account.name;
    bool taken = SetFileIds(user, account.group);
#if defined(__linux__)
    taken = taken && SetEffectiveCapabilities(false);
#endif
    if (!taken) {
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
#if defined(__linux__)
    (void)SetEffectiveCapabilities(true);
#endif
    // The super-user's own ids always come back: its saved and real ids
    // were never changed, and the effective capabilities came back just
    // above from the permitted set, which never changes.
    (void)SetFileIds(0, ownGroup_);
    (void)::setgroups(ownGroups_.size(), ownGroups_.data());
#if defined(__linux__)
    if (ownDumpable_ == 1) (void)::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
#endif
    acting_ = false;
  }

  std::string UserName(uint32_t user) const override { return AccountOf(user, 0).name; }

  ~PosixHostFiles() override {
    ActAsItself();
    ReleaseDirectories();
  }

  uint32_t UserId() const override { return acting_ ? actingUser_ : static_cast<uint32_t>(::geteuid()); }
  bool EnforcesOwners() const override { return true; }
  bool MandatoryLocks() const override { return false; }
  bool IgnoresCase() const override { return false; }
  bool IsAbsolute(const std::string& path) const override { return !path.empty() && path[0] == '/'; }
  char Separator() const override { return '/'; }

 private:
  // A directory held open, and the path the services name it by.
  struct Anchor {
    std::string path;
    int fd;
  };
  // Where a path is opened from: a held directory and the name below it,
  // or the path itself from the current directory.
  struct At {
    int dir;
    std::string name;
  };

  // The held directory that path lies in (the one with the longest path),
  // and the rest of path below it.
  At Resolve(const std::string& path) const {
    const Anchor* best = nullptr;
    std::string rest;
    for (const Anchor& a : anchors_) {
      if (best != nullptr && a.path.size() <= best->path.size()) continue;
      if (path == a.path) {
        best = &a;
        rest.clear();
        continue;
      }
      std::string prefix = a.path.back() == '/' ? a.path : a.path + "/";
      if (path.compare(0, prefix.size(), prefix) == 0) {
        best = &a;
        rest = path.substr(prefix.size());
      }
    }
    if (best == nullptr) return {AT_FDCWD, path};
    rest.erase(0, rest.find_first_not_of('/'));
    return {best->fd, rest.empty() ? "." : rest};
  }

  // Whether the directory that path would be in is there: a missing file
  // is 2, a missing directory on its way 3.
  bool ParentIsDirectory(const std::string& path) const {
    std::string::size_type slash = path.find_last_of('/');
    std::string parent = slash == std::string::npos ? "." : path.substr(0, slash);
    if (parent.empty()) parent = "/";
    At at = Resolve(parent);
    struct stat st;
    return ::fstatat(at.dir, at.name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
  }

  HostStatus Failed(int err, FileOp op, const std::string& path) const {
    bool parentIsDirectory = err != ENOENT || op == FileOp::kCreate || path.empty() || ParentIsDirectory(path);
    return FromErrno(err, op, parentIsDirectory);
  }

  static void Split(const std::string& path, std::deque<std::string>& parts) {
    std::string::size_type start = 0;
    while (start <= path.size()) {
      std::string::size_type slash = path.find('/', start);
      std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      if (!part.empty()) parts.push_back(part);
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
  }

  // Opens the host's root for a walk, admitting it.
  static HostStatus StartAtRoot(const AdmitPart& admit, int& fd) {
    fd = ::open("/", kDirectoryFlags);
    if (fd < 0) return FromErrno(errno, FileOp::kStat);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      int err = errno;
      ::close(fd);
      return FromErrno(err, FileOp::kStat);
    }
    HostStatus admitted = admit("/", InfoOf(st));
    if (!admitted.ok()) ::close(fd);
    return admitted;
  }

  // Opens the current directory for a walk, admitting it and every
  // directory above it up to the root.
  static HostStatus StartHere(const AdmitPart& admit, int& fd) {
    fd = ::open(".", kDirectoryFlags);
    if (fd < 0) return FromErrno(errno, FileOp::kStat);
    std::vector<char> buffer(static_cast<std::size_t>(PATH_MAX) + 1);
    std::string where = ::getcwd(buffer.data(), buffer.size()) != nullptr ? buffer.data() : ".";
    int level = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    struct stat st;
    bool first = true;
    while (level >= 0 && ::fstat(level, &st) == 0) {
      HostStatus admitted = admit(first ? "." : where, InfoOf(st));
      first = false;
      if (!admitted.ok()) {
        ::close(level);
        ::close(fd);
        return admitted;
      }
      int up = ::openat(level, "..", kDirectoryFlags);
      struct stat above;
      bool top = up < 0 || ::fstat(up, &above) != 0 || (above.st_dev == st.st_dev && above.st_ino == st.st_ino);
      ::close(level);
      level = -1;
      if (top) {
        if (up >= 0) ::close(up);
        break;
      }
      level = up;
      std::string::size_type slash = where.find_last_of('/');
      where = slash == std::string::npos || slash == 0 ? "/" : where.substr(0, slash);
    }
    return HostStatus::Ok();
  }

  bool acting_ = false;  // ActAsUser is in force
  uid_t actingUser_ = 0;
  std::string actingName_;
  gid_t ownGroup_ = 0;
  std::vector<gid_t> ownGroups_;
  int ownDumpable_ = 0;
  std::vector<Anchor> anchors_;
};

}  // namespace

std::unique_ptr<HostFiles> MakeHostFiles() { return std::make_unique<PosixHostFiles>(); }

void KeepStandardDescriptorsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the closed one.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

}  // namespace gym
