// The Windows half of the file services: host paths, and every primitive
// operation on the host's files through the Win32 file API, with Windows
// error codes (and the errno values that tests inject) turned into the same
// DOS numbers as on POSIX hosts. Names are native here: a DOS name such as
// C:\DOORS\LORD\PLAYER.DAT is already a host path, and letter case is
// ignored by the host itself.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "files.h"

#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace {

// A name as the wide string the Win32 API takes: UTF-8 where the bytes are
// valid UTF-8, else code page 437, the character set in which the programs
// keep typed names and DOS wrote them into the data files.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  for (UINT codePage : {static_cast<UINT>(CP_UTF8), 437u, static_cast<UINT>(CP_OEMCP)}) {
    DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    int n = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) continue;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
  }
  return std::wstring(text.begin(), text.end());
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], n,
                        nullptr, nullptr);
  }
  return text;
}

// The host's own text for a Windows error code, without its line end.
std::string SystemMessage(DWORD err) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, err, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return "Windows error " + std::to_string(err);
  return Utf8(text);
}

std::string::size_type LastSeparator(const std::string& path) { return path.find_last_of("\\/"); }

std::string ParentOf(const std::string& hostPath) {
  std::string::size_type slash = LastSeparator(hostPath);
  if (slash == std::string::npos) return ".";
  if (slash == 0 || (slash == 2 && hostPath[1] == ':')) return hostPath.substr(0, slash + 1);
  return hostPath.substr(0, slash);
}

bool IsDirectory(const std::string& hostPath) {
  DWORD attributes = GetFileAttributesW(Wide(hostPath).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsReadOp(FileOp op) { return op == FileOp::kOpen || op == FileOp::kRead || op == FileOp::kStat; }

// The one place where a Windows error code becomes a DOS-style number.
int DosNumberFromWindows(DWORD err, FileOp op) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
      return op == FileOp::kCreate ? kErrorPathNotFound : kErrorFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return kErrorPathNotFound;
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
      return kErrorInvalidDrive;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kErrorTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DELETE_PENDING:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_PRIVILEGE_NOT_HELD:
      return kErrorAccessDenied;
    case ERROR_WRITE_PROTECT:
      return kErrorWriteProtected;
    case ERROR_NOT_SAME_DEVICE:
      return kErrorNotSameDevice;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_QUOTA_EXCEEDED:
      return kErrorWrite;
    default:
      return IsReadOp(op) ? kErrorRead : kErrorWrite;
  }
}

// The same for an errno value, as the fault seam hands them over; it numbers
// them exactly as the POSIX services do.
int DosNumberFromErrno(int err, FileOp op, const std::string& hostPath) {
  switch (err) {
    case ENOENT:
      if (op == FileOp::kCreate) return kErrorPathNotFound;
      return IsDirectory(ParentOf(hostPath)) ? kErrorFileNotFound : kErrorPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY:
      return kErrorAccessDenied;
    case EROFS:
      return kErrorWriteProtected;
    case EXDEV:
      return kErrorNotSameDevice;
    case ENOSPC:
    case EFBIG:
      return kErrorWrite;
    default:
      return IsReadOp(op) ? kErrorRead : kErrorWrite;
  }
}

[[noreturn]] void FailWindows(DWORD err, FileOp op, const std::string& verb, const std::string& dosName) {
  throw FileError(DosNumberFromWindows(err, op), verb, dosName, SystemMessage(err));
}

[[noreturn]] void FailInjected(int err, FileOp op, const std::string& verb, const std::string& dosName,
                               const std::string& hostPath) {
  throw FileError(DosNumberFromErrno(err, op, hostPath), verb, dosName, std::strerror(err));
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Attributes that a replaced file hands on to its new content.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

HANDLE Open(const std::string& hostPath, DWORD access, DWORD disposition) {
  return CreateFileW(Wide(hostPath).c_str(), access, kShareAll, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool IsAbsolute(const std::string& name) {
  bool hasDrive = name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
  return hasDrive || (!name.empty() && (name[0] == '\\' || name[0] == '/'));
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
  bool hasDrive = dosName.size() >= 2 && dosName[1] == ':' &&
                  std::isalpha(static_cast<unsigned char>(dosName[0]));
  if (drives_ && hasDrive) {
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(dosName[0])));
    const std::optional<std::string>& mapped = (*drives_)[static_cast<std::size_t>(letter - 'A')];
    if (!mapped) {
      throw FileError(kErrorInvalidDrive, "opening", dosName,
                      std::string("drive ") + letter + ": is not mapped in " + kDriveVariable);
    }
    std::string path = *mapped;
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    std::string rest = dosName.substr(2);
    if (!rest.empty() && rest[0] != '\\' && rest[0] != '/') path += '\\';
    return path + rest;
  }
  if (IsAbsolute(dosName) || currentDir_.empty()) return dosName;
  char last = currentDir_.back();
  return currentDir_ + (last == '\\' || last == '/' || last == ':' ? "" : "\\") + dosName;
}

bool FileServices::FileExists(const std::string& dosName) {
  std::string host;
  try {
    host = HostPath(dosName);
  } catch (const FileError&) {
    return false;  // a name on an unmapped drive cannot be opened
  }
  if (Inject(FileOp::kOpen, host) != 0) return false;
  HANDLE file = Open(host, GENERIC_READ, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool regular = GetFileInformationByHandle(file, &info) &&
                 (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  int injected = Inject(FileOp::kClose, host);
  if (injected != 0) {
    CloseHandle(file);
    FailInjected(injected, FileOp::kClose, "closing", dosName, host);
  }
  if (!CloseHandle(file)) FailWindows(GetLastError(), FileOp::kClose, "closing", dosName);
  return regular;
}

std::vector<uint8_t> FileServices::ReadWhole(const std::string& dosName, bool forWriting) {
  std::string host = HostPath(dosName);
  int injected = Inject(FileOp::kOpen, host);
  if (injected != 0) FailInjected(injected, FileOp::kOpen, "opening", dosName, host);
  HANDLE file = Open(host, forWriting ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) FailWindows(GetLastError(), FileOp::kOpen, "opening", dosName);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) {
    DWORD err = GetLastError();
    CloseHandle(file);
    FailWindows(err, FileOp::kOpen, "opening", dosName);
  }
  // A read-only file is never opened for writing, also where the host would
  // let a privileged user do it.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      (forWriting && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)) {
    CloseHandle(file);
    FailWindows(ERROR_ACCESS_DENIED, FileOp::kOpen, "opening", dosName);
  }
  // Every file is read whole into memory: one larger than any data file of
  // a board (a sparse file, a device) is refused with a report instead of
  // exhausting the memory.
  auto tooLarge = [&](unsigned long long size) {
    CloseHandle(file);
    throw FileError(kErrorRead, "reading", dosName,
                    "the file has " + std::to_string(size) + " bytes, more than the " +
                        std::to_string(kMaxReadBytes) + " that are read at most");
  };
  unsigned long long size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > kMaxReadBytes) tooLarge(size);
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  std::vector<uint8_t> buffer(1 << 16);
  for (;;) {
    injected = Inject(FileOp::kRead, host);
    if (injected != 0) {
      CloseHandle(file);
      FailInjected(injected, FileOp::kRead, "reading", dosName, host);
    }
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      DWORD err = GetLastError();
      CloseHandle(file);
      FailWindows(err, FileOp::kRead, "reading", dosName);
    }
    if (got == 0) break;
    if (bytes.size() + got > kMaxReadBytes) tooLarge(bytes.size() + got);
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
  }
  injected = Inject(FileOp::kClose, host);
  if (injected != 0) {
    CloseHandle(file);
    FailInjected(injected, FileOp::kClose, "closing", dosName, host);
  }
  if (!CloseHandle(file)) FailWindows(GetLastError(), FileOp::kClose, "closing", dosName);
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
  // The host ignores letter case and takes either separator.
  auto sameName = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             if (x == '/') x = '\\';
             if (y == '/') y = '\\';
             return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
  };
  if (sameName(tempHost, host)) {
    throw FileError(kErrorAccessDenied, "creating", tempDosName, "the temporary file would be the file itself");
  }

  // The hidden, system and not-indexed attributes of the file being
  // replaced carry over to its new content.
  int injected = Inject(FileOp::kStat, host);
  if (injected != 0) FailInjected(injected, FileOp::kStat, "opening", dosName, host);
  DWORD old = GetFileAttributesW(Wide(host).c_str());
  if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    FailWindows(ERROR_ACCESS_DENIED, FileOp::kOpen, "opening", dosName);
  }

  injected = Inject(FileOp::kCreate, tempHost);
  if (injected != 0) FailInjected(injected, FileOp::kCreate, "creating", tempDosName, tempHost);
  HANDLE file = CreateFileW(Wide(tempHost).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) FailWindows(GetLastError(), FileOp::kCreate, "creating", tempDosName);

  // One write call per chunk the host accepts; a write that stores nothing
  // means a full disk.
  std::size_t done = 0;
  while (done < bytes.size()) {
    injected = Inject(FileOp::kWrite, tempHost);
    if (injected != 0) {
      CloseHandle(file);
      FailInjected(injected, FileOp::kWrite, "writing", tempDosName, tempHost);
    }
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    DWORD err = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) {
      err = GetLastError();
    } else if (written == 0) {
      err = ERROR_DISK_FULL;
    }
    if (err != 0) {
      CloseHandle(file);
      FailWindows(err, FileOp::kWrite, "writing", tempDosName);
    }
    done += written;
  }
  injected = Inject(FileOp::kSync, tempHost);
  if (injected != 0) {
    CloseHandle(file);
    FailInjected(injected, FileOp::kSync, "writing", tempDosName, tempHost);
  }
  if (!FlushFileBuffers(file)) {
    DWORD err = GetLastError();
    CloseHandle(file);
    FailWindows(err, FileOp::kSync, "writing", tempDosName);
  }
  injected = Inject(FileOp::kClose, tempHost);
  if (injected != 0) {
    CloseHandle(file);
    FailInjected(injected, FileOp::kClose, "closing", tempDosName, tempHost);
  }
  if (!CloseHandle(file)) FailWindows(GetLastError(), FileOp::kClose, "closing", tempDosName);

  if (old != INVALID_FILE_ATTRIBUTES && (old & kKeptAttributes) != 0 &&
      !SetFileAttributesW(Wide(tempHost).c_str(), (old & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE)) {
    FailWindows(GetLastError(), FileOp::kCreate, "creating", tempDosName);
  }
}

void FileServices::CommitTemporary(const std::string& dosName, const std::string& tempDosName) {
  std::string host = HostPath(dosName);
  std::string tempHost = HostPath(tempDosName);
  // One rename that replaces the old file; write-through makes it durable
  // before the call returns, so no separate flush of the directory exists.
  int injected = Inject(FileOp::kRename, host);
  if (injected != 0) {
    FailInjected(injected, FileOp::kRename, "renaming " + tempDosName + " to", dosName, host);
  }
  // A read-only file is not replaced, as DOS would not delete it.
  DWORD attributes = GetFileAttributesW(Wide(host).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    FailWindows(ERROR_ACCESS_DENIED, FileOp::kRename, "renaming " + tempDosName + " to", dosName);
  }
  if (!MoveFileExW(Wide(tempHost).c_str(), Wide(host).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    FailWindows(GetLastError(), FileOp::kRename, "renaming " + tempDosName + " to", dosName);
  }
  // The seam still sees the step where a POSIX host flushes the directory,
  // so that both hosts count the same operations.
  injected = Inject(FileOp::kSync, ParentOf(host));
  if (injected != 0) {
    FailInjected(injected, FileOp::kSync, "writing the directory of", dosName, host);
  }
}

void FileServices::CreateEmpty(const std::string& dosName) {
  std::string host = HostPath(dosName);
  int injected = Inject(FileOp::kCreate, host);
  if (injected != 0) FailInjected(injected, FileOp::kCreate, "creating", dosName, host);
  // Opened (or made) and then cut to nothing, so that an existing file keeps
  // its attributes, as DOS's create does; a read-only one is refused.
  DWORD attributes = GetFileAttributesW(Wide(host).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    FailWindows(ERROR_ACCESS_DENIED, FileOp::kCreate, "creating", dosName);
  }
  HANDLE file = Open(host, GENERIC_WRITE, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) FailWindows(GetLastError(), FileOp::kCreate, "creating", dosName);
  if (!SetEndOfFile(file)) {
    DWORD err = GetLastError();
    CloseHandle(file);
    FailWindows(err, FileOp::kCreate, "creating", dosName);
  }
  injected = Inject(FileOp::kClose, host);
  if (injected != 0) {
    CloseHandle(file);
    FailInjected(injected, FileOp::kClose, "closing", dosName, host);
  }
  if (!CloseHandle(file)) FailWindows(GetLastError(), FileOp::kClose, "closing", dosName);
}

void FileServices::Delete(const std::string& dosName) {
  std::string host = HostPath(dosName);
  int injected = Inject(FileOp::kDelete, host);
  if (injected != 0) FailInjected(injected, FileOp::kDelete, "deleting", dosName, host);
  DWORD attributes = GetFileAttributesW(Wide(host).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    FailWindows(ERROR_ACCESS_DENIED, FileOp::kDelete, "deleting", dosName);
  }
  if (!DeleteFileW(Wide(host).c_str())) FailWindows(GetLastError(), FileOp::kDelete, "deleting", dosName);
}
