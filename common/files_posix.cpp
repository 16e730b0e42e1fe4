// The POSIX half of the file services: host paths, and every primitive
// operation on the host's files with its errno turned into a DOS number.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "files.h"

namespace {

bool ParentExists(const std::string& hostPath) {
  std::string::size_type slash = hostPath.find_last_of('/');
  std::string parent = slash == std::string::npos ? "." : hostPath.substr(0, slash);
  if (parent.empty()) parent = "/";
  struct stat st;
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The one place where a host errno becomes a DOS-style number.
int DosNumberFromErrno(int err, FileOp op, const std::string& hostPath) {
  switch (err) {
    case ENOENT:
      if (op == FileOp::kCreate) return kErrorPathNotFound;
      return ParentExists(hostPath) ? kErrorFileNotFound : kErrorPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
      return kErrorAccessDenied;
    case EROFS:
      return kErrorWriteProtected;
    case EXDEV:
      return kErrorNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrorWrite;
    default:
      return (op == FileOp::kOpen || op == FileOp::kRead || op == FileOp::kStat) ? kErrorRead
                                                                                 : kErrorWrite;
  }
}

[[noreturn]] void Fail(int err, FileOp op, const std::string& verb, const std::string& dosName,
                       const std::string& hostPath) {
  throw FileError(DosNumberFromErrno(err, op, hostPath), verb, dosName, std::strerror(err));
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The entry of dir whose name equals name ignoring letter case; the first in
// byte order when several do. Empty when there is none.
std::string FindIgnoringCase(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "/" : dir.c_str());
  if (d == nullptr) return "";
  std::string best;
  while (struct dirent* e = ::readdir(d)) {
    std::string entry = e->d_name;
    if (EqualIgnoringCase(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  ::closedir(d);
  return best;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

FileServices::FileServices(std::string currentDir, FaultInjector* faults)
    : currentDir_(std::move(currentDir)), faults_(faults) {}

int FileServices::Inject(FileOp op, const std::string& hostPath) {
  return faults_ == nullptr ? 0 : faults_->BeforeOperation(op, hostPath);
}

std::string FileServices::HostPath(const std::string& dosName) const {
  if (dosName.find('\0') != std::string::npos) {
    throw FileError(kErrorPathNotFound, "opening", dosName, "the name holds a NUL byte");
  }
  std::string name = dosName;
  std::replace(name.begin(), name.end(), '\\', '/');
  std::string path;
  std::string rest;
  bool hasDrive = name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
  if (drives_ && hasDrive) {
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    const std::optional<std::string>& mapped = (*drives_)[static_cast<std::size_t>(letter - 'A')];
    if (!mapped) {
      throw FileError(kErrorInvalidDrive, "opening", dosName,
                      std::string("drive ") + letter + ": is not mapped in " + kDriveVariable);
    }
    path = *mapped;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    rest = name.substr(2);
  } else if (!name.empty() && name[0] == '/') {
    path = "";
    rest = name.substr(1);
  } else {
    path = currentDir_;
    rest = name;
  }
  // Walk the components; where one does not exist exactly, take an entry
  // that differs only in letter case. Once one is missing, the rest keep the
  // program's spelling.
  bool resolving = true;
  std::string::size_type start = 0;
  while (start <= rest.size()) {
    std::string::size_type slash = rest.find('/', start);
    std::string component =
        rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!component.empty()) {
      std::string candidate = path + "/" + component;
      if (resolving && component != "." && component != ".." && !Exists(candidate)) {
        std::string found = FindIgnoringCase(path, component);
        if (!found.empty()) {
          candidate = path + "/" + found;
        } else {
          resolving = false;
        }
      }
      path = candidate;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (!name.empty() && name.back() == '/') path += "/";
  return path.empty() ? "/" : path;
}

bool FileServices::FileExists(const std::string& dosName) {
  std::string host;
  try {
    host = HostPath(dosName);
  } catch (const FileError&) {
    return false;  // a name on an unmapped drive cannot be opened
  }
  if (Inject(FileOp::kOpen, host) != 0) return false;
  // Without blocking: a named pipe or a device in place of a data file
  // must not hang the program; only a regular file counts.
  int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  int injected = Inject(FileOp::kClose, host);
  if (::close(fd) != 0 && injected == 0) injected = errno;
  if (injected != 0) Fail(injected, FileOp::kClose, "closing", dosName, host);
  return regular;
}

std::vector<uint8_t> FileServices::ReadWhole(const std::string& dosName, bool forWriting) {
  std::string host = HostPath(dosName);
  int injected = Inject(FileOp::kOpen, host);
  if (injected != 0) Fail(injected, FileOp::kOpen, "opening", dosName, host);
  // Opened without blocking, so that a named pipe or a device in place of a
  // data file is refused instead of hanging the program.
  int fd = ::open(host.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_NONBLOCK);
  if (fd < 0) Fail(errno, FileOp::kOpen, "opening", dosName, host);
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    Fail(err, FileOp::kOpen, "opening", dosName, host);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw FileError(kErrorAccessDenied, "opening", dosName, "not a regular file");
  }
  // Reads block again, as they do for every regular file.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // A file with no write permission for anyone is read-only as DOS means it,
  // also for a super-user whom the host would let write.
  if (forWriting && (st.st_mode & 0222) == 0) {
    ::close(fd);
    Fail(EACCES, FileOp::kOpen, "opening", dosName, host);
  }
  // Every file is read whole into memory: one larger than any data file of
  // a board (a sparse file, a device behind a link) is refused with a report
  // instead of exhausting the memory.
  auto tooLarge = [&](long long size) {
    ::close(fd);
    throw FileError(kErrorRead, "reading", dosName,
                    "the file has " + std::to_string(size) + " bytes, more than the " +
                        std::to_string(kMaxReadBytes) + " that are read at most");
  };
  if (st.st_size > static_cast<off_t>(kMaxReadBytes)) tooLarge(static_cast<long long>(st.st_size));
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0));
  uint8_t buffer[1 << 16];
  for (;;) {
    injected = Inject(FileOp::kRead, host);
    if (injected != 0) {
      ::close(fd);
      Fail(injected, FileOp::kRead, "reading", dosName, host);
    }
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      Fail(err, FileOp::kRead, "reading", dosName, host);
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxReadBytes) {
      tooLarge(static_cast<long long>(bytes.size() + static_cast<std::size_t>(n)));
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  injected = Inject(FileOp::kClose, host);
  if (::close(fd) != 0 && injected == 0) injected = errno;
  if (injected != 0) Fail(injected, FileOp::kClose, "closing", dosName, host);
  return bytes;
}

void FileServices::ReplaceWhole(const std::string& dosName, const std::string& tempDosName,
                                const std::vector<uint8_t>& bytes) {
  WriteTemporary(dosName, tempDosName, bytes);
  CommitTemporary(dosName, tempDosName);
}

void FileServices::WriteTemporary(const std::string& dosName, const std::string& tempDosName,
                                  const std::vector<uint8_t>& bytes) {
  std::string host = HostPath(dosName);
  std::string tempHost = HostPath(tempDosName);
  // Writing the temporary would empty the file itself: no atomic replace.
  if (tempHost == host) {
    throw FileError(kErrorAccessDenied, "creating", tempDosName, "the temporary file would be the file itself");
  }

  // The permission bits and group of the file being replaced carry over.
  int injected = Inject(FileOp::kStat, host);
  if (injected != 0) Fail(injected, FileOp::kStat, "opening", dosName, host);
  struct stat old;
  bool hadOld = ::stat(host.c_str(), &old) == 0;
  if (hadOld && S_ISDIR(old.st_mode)) Fail(EISDIR, FileOp::kOpen, "opening", dosName, host);

  injected = Inject(FileOp::kCreate, tempHost);
  if (injected != 0) Fail(injected, FileOp::kCreate, "creating", tempDosName, tempHost);
  int fd = ::open(tempHost.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) Fail(errno, FileOp::kCreate, "creating", tempDosName, tempHost);
  if (hadOld) {
    // The group is kept where the host lets us; the permission bits always.
    if (old.st_gid != getegid()) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    if (::fchmod(fd, old.st_mode & 07777) != 0) {
      int err = errno;
      ::close(fd);
      Fail(err, FileOp::kCreate, "creating", tempDosName, tempHost);
    }
  }

  // One write call per chunk the host accepts; a write that stores nothing
  // means a full disk.
  std::size_t done = 0;
  while (done < bytes.size()) {
    int err = Inject(FileOp::kWrite, tempHost);
    ssize_t n = 0;
    if (err == 0) {
      n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) err = errno;
      if (n == 0) err = ENOSPC;
    }
    if (err != 0) {
      ::close(fd);
      Fail(err, FileOp::kWrite, "writing", tempDosName, tempHost);
    }
    done += static_cast<std::size_t>(n);
  }
  injected = Inject(FileOp::kSync, tempHost);
  if (injected != 0 || ::fsync(fd) != 0) {
    int err = injected != 0 ? injected : errno;
    ::close(fd);
    Fail(err, FileOp::kSync, "writing", tempDosName, tempHost);
  }
  injected = Inject(FileOp::kClose, tempHost);
  if (::close(fd) != 0 && injected == 0) injected = errno;
  if (injected != 0) Fail(injected, FileOp::kClose, "closing", tempDosName, tempHost);
}

void FileServices::CommitTemporary(const std::string& dosName, const std::string& tempDosName) {
  std::string host = HostPath(dosName);
  std::string tempHost = HostPath(tempDosName);
  int injected = Inject(FileOp::kRename, host);
  if (injected != 0 || ::rename(tempHost.c_str(), host.c_str()) != 0) {
    Fail(injected != 0 ? injected : errno, FileOp::kRename, "renaming " + tempDosName + " to",
         dosName, host);
  }

  // Make the rename itself durable.
  std::string::size_type slash = host.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : host.substr(0, slash);
  if (dir.empty()) dir = "/";
  injected = Inject(FileOp::kSync, dir);
  int dfd = injected != 0 ? -1 : ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd < 0 || ::fsync(dfd) != 0) {
    int err = injected != 0 ? injected : errno;
    if (dfd >= 0) ::close(dfd);
    Fail(err, FileOp::kSync, "writing the directory of", dosName, host);
  }
  ::close(dfd);
}

void FileServices::CreateEmpty(const std::string& dosName) {
  std::string host = HostPath(dosName);
  int injected = Inject(FileOp::kCreate, host);
  if (injected != 0) Fail(injected, FileOp::kCreate, "creating", dosName, host);
  int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) Fail(errno, FileOp::kCreate, "creating", dosName, host);
  injected = Inject(FileOp::kClose, host);
  if (::close(fd) != 0 && injected == 0) injected = errno;
  if (injected != 0) Fail(injected, FileOp::kClose, "closing", dosName, host);
}

void FileServices::Delete(const std::string& dosName) {
  std::string host = HostPath(dosName);
  int injected = Inject(FileOp::kDelete, host);
  if (injected != 0) Fail(injected, FileOp::kDelete, "deleting", dosName, host);
  struct stat st;
  if (::lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    Fail(EACCES, FileOp::kDelete, "deleting", dosName, host);
  }
  if (::unlink(host.c_str()) != 0) Fail(errno, FileOp::kDelete, "deleting", dosName, host);
}
