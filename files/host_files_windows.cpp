// The Windows host primitives: each operation of host_files.h through the
// Win32 file API, with Windows error codes turned into DOS-style numbers in
// one function. Files are opened sharing reading, writing and deleting with
// everyone, so that the game's nodes go on working while a tool has a file
// open; locks are Windows byte-range locks over the whole file, the kind
// that the game's own DOS locks become on this host. The host enforces
// them: while one handle holds an exclusive lock, reads and writes through
// any other handle fail with 33 (a shared lock keeps every write out, also
// the holder's own). A host handle points to an OpenFile that remembers
// what the Win32 handle alone does not tell: that it appends, and which
// lock it holds.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cctype>
#include <string>

#include "files/files.h"
#include "files/host_files.h"

#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace gym {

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
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], n, nullptr, nullptr);
  }
  return text;
}

// The host's own text for a Windows error code, without its line end.
std::string SystemMessage(DWORD err) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, err, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return "Windows error " + std::to_string(err);
  return Utf8(text);
}

bool IsReadOp(FileOp op) {
  return op == FileOp::kOpen || op == FileOp::kRead || op == FileOp::kStat || op == FileOp::kList;
}

// The one place where a Windows error code becomes a DOS-style number.
int DosNumberFromWindows(DWORD err, FileOp op) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND: return op == FileOp::kCreate ? kErrorPathNotFound : kErrorFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return kErrorPathNotFound;
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY: return kErrorInvalidDrive;
    case ERROR_TOO_MANY_OPEN_FILES: return kErrorTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DELETE_PENDING:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_PIPE_BUSY:              // a pipe's every instance in use
    case ERROR_CANT_ACCESS_FILE:       // a reparse point the host cannot follow
    case ERROR_CANT_RESOLVE_FILENAME:  // links that lead round in a circle
      return kErrorAccessDenied;
    case ERROR_LOCK_VIOLATION: return kErrorLockViolation;
    case ERROR_WRITE_PROTECT: return kErrorWriteProtected;
    case ERROR_NOT_SAME_DEVICE: return kErrorNotSameDevice;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_QUOTA_EXCEEDED:
    case ERROR_FILE_TOO_LARGE: return kErrorWrite;
    default: return IsReadOp(op) ? kErrorRead : kErrorWrite;
  }
}

HostStatus FromWindows(DWORD err, FileOp op) {
  return HostStatus::Fail(DosNumberFromWindows(err, op), SystemMessage(err));
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The most bytes handed to one ReadFile or WriteFile.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

enum class LockHeld { kNone, kShared, kExclusive };

struct OpenFile {
  HANDLE handle;
  bool append;
  LockHeld lock = LockHeld::kNone;
};

OpenFile& FileOf(HostHandle handle) { return *reinterpret_cast<OpenFile*>(handle); }

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// Lock, or unlock, every byte the file has or can ever have. Return whether
// the call succeeded; GetLastError tells why it failed.
bool LockWholeFile(HANDLE handle, bool exclusive) {
  OVERLAPPED at = At(0);
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &at) != FALSE;
}

bool UnlockWholeFile(HANDLE handle) {
  OVERLAPPED at = At(0);
  return UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &at) != FALSE;
}

// True for a reparse point that stands for another name: a symbolic link, a
// junction, and their kin.
bool IsLinkTag(DWORD attributes, DWORD reparseTag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(reparseTag);
}

// True when the open file is itself a link (opened without following it).
// A reparse point whose tag cannot be read counts as a link.
bool HandleIsLink(HANDLE handle, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return true;
  return IsLinkTag(tag.FileAttributes, tag.ReparseTag);
}

uint32_t ModeOf(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444u : 0666u; }

// What an open file is. A device or a pipe is kOther with nothing else
// known about it.
HostStatus InfoOfHandle(HANDLE handle, FileInfo& info) {
  info = FileInfo{};
  SetLastError(NO_ERROR);
  DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return FromWindows(GetLastError(), FileOp::kStat);
  if (type != FILE_TYPE_DISK) {
    info.kind = FileKind::kOther;
    return HostStatus::Ok();
  }
  BY_HANDLE_FILE_INFORMATION file;
  if (!GetFileInformationByHandle(handle, &file)) return FromWindows(GetLastError(), FileOp::kStat);
  if (HandleIsLink(handle, file.dwFileAttributes)) {
    info.kind = FileKind::kLink;
  } else {
    info.kind = (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kDirectory : FileKind::kRegular;
  }
  info.size = (static_cast<uint64_t>(file.nFileSizeHigh) << 32) | file.nFileSizeLow;
  info.device = file.dwVolumeSerialNumber;
  info.inode = (static_cast<uint64_t>(file.nFileIndexHigh) << 32) | file.nFileIndexLow;
  info.mode = ModeOf(file.dwFileAttributes);
  info.links = file.nNumberOfLinks;
  return HostStatus::Ok();
}

// The directory entry of path, as a listing gives it (attributes, size and
// reparse tag). Returns NO_ERROR or the Windows error code; a path holding
// a wildcard names no one entry and fails with ERROR_INVALID_NAME.
DWORD FindEntry(const std::wstring& path, WIN32_FIND_DATAW& entry) {
  if (path.find_first_of(L"*?") != std::wstring::npos) return ERROR_INVALID_NAME;
  HANDLE find = FindFirstFileW(path.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return GetLastError();
  FindClose(find);
  return NO_ERROR;
}

// True when the name opens as something other than a file or directory
// on a disk: a device such as NUL, or a pipe.
bool IsDevice(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool device = GetFileType(file) != FILE_TYPE_DISK;
  CloseHandle(file);
  return device;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

class WindowsHostFiles : public HostFiles {
 public:
  // kCreateNew and followLinks false open a link itself (never what it
  // names); an opened link is then refused. A new file whose newMode has no
  // owner-write bit gets the read-only attribute.
  HostStatus Open(const std::string& path, OpenMode mode, bool followLinks, uint32_t newMode,
                  HostHandle& handle) override {
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    switch (mode) {
      case OpenMode::kRead: break;
      case OpenMode::kReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
      case OpenMode::kAppend:
        // Append data without write data: the host puts every write at the
        // end in one step. Read data, because a lock needs it.
        access = FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_APPEND_DATA | SYNCHRONIZE;
        break;
      case OpenMode::kCreateNew:
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = CREATE_NEW;
        if ((newMode & 0200) == 0) flags = FILE_ATTRIBUTE_READONLY;
        break;
    }
    bool ownLink = !followLinks || mode == OpenMode::kCreateNew;
    if (ownLink) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    FileOp op = mode == OpenMode::kCreateNew ? FileOp::kCreate : FileOp::kOpen;
    HANDLE file = CreateFileW(Wide(path).c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FromWindows(GetLastError(), op);
    if (ownLink && mode != OpenMode::kCreateNew && GetFileType(file) == FILE_TYPE_DISK) {
      BY_HANDLE_FILE_INFORMATION info;
      if (!GetFileInformationByHandle(file, &info)) {
        DWORD err = GetLastError();
        CloseHandle(file);
        return FromWindows(err, op);
      }
      if (HandleIsLink(file, info.dwFileAttributes)) {
        CloseHandle(file);
        return HostStatus::Fail(kErrorAccessDenied, "the name is a symbolic link, which is not followed here");
      }
    }
    handle = reinterpret_cast<HostHandle>(new OpenFile{file, mode == OpenMode::kAppend});
    return HostStatus::Ok();
  }

  // The handle is given back whatever happens; a lock it holds is ended
  // first, so that it ends at once and not whenever the host gets to it.
  HostStatus Close(HostHandle handle) override {
    OpenFile* file = &FileOf(handle);
    if (file->lock != LockHeld::kNone) UnlockWholeFile(file->handle);  // closing ends it as well
    BOOL closed = CloseHandle(file->handle);
    DWORD err = GetLastError();
    delete file;
    if (!closed) return FromWindows(err, FileOp::kClose);
    return HostStatus::Ok();
  }

  HostStatus ReadAt(HostHandle handle, uint64_t offset, uint8_t* buffer, std::size_t count, std::size_t& got) override {
    got = 0;
    OVERLAPPED at = At(offset);
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(count < kMaxTransfer ? count : kMaxTransfer);
    if (!ReadFile(FileOf(handle).handle, buffer, chunk, &n, &at)) {
      DWORD err = GetLastError();
      if (err == ERROR_HANDLE_EOF) return HostStatus::Ok();
      return FromWindows(err, FileOp::kRead);
    }
    got = n;
    return HostStatus::Ok();
  }

  HostStatus WriteAt(HostHandle handle, uint64_t offset, const uint8_t* data, std::size_t count,
                     std::size_t& written) override {
    written = 0;
    OpenFile& file = FileOf(handle);
    // Both offset halves all ones: at the end of the file.
    OVERLAPPED at = file.append ? At(~uint64_t{0}) : At(offset);
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(count < kMaxTransfer ? count : kMaxTransfer);
    if (!WriteFile(file.handle, data, chunk, &n, &at)) return FromWindows(GetLastError(), FileOp::kWrite);
    written = n;
    return HostStatus::Ok();
  }

  HostStatus Truncate(HostHandle handle, uint64_t size) override {
    HANDLE file = FileOf(handle).handle;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
      return FromWindows(GetLastError(), FileOp::kTruncate);
    }
    return HostStatus::Ok();
  }

  HostStatus Flush(HostHandle handle) override {
    if (!FlushFileBuffers(FileOf(handle).handle)) return FromWindows(GetLastError(), FileOp::kFlush);
    return HostStatus::Ok();
  }

  // A directory's entries are the file system's own to keep on Windows;
  // renames are made with write-through.
  HostStatus FlushDirectory(const std::string&) override { return HostStatus::Ok(); }

  // A lock of this handle is replaced by the one asked for, as on POSIX.
  // Turning an exclusive lock into a shared one keeps the file locked
  // throughout; Windows cannot turn a shared lock into an exclusive one, so
  // the shared lock is given up for the try and taken back when it fails
  // (a failure with 33 when another program took the file meanwhile).
  HostStatus TryLock(HostHandle handle, bool exclusive, bool& acquired) override {
    acquired = false;
    OpenFile& file = FileOf(handle);
    LockHeld wanted = exclusive ? LockHeld::kExclusive : LockHeld::kShared;
    if (file.lock == wanted) {
      acquired = true;
      return HostStatus::Ok();
    }
    if (file.lock == LockHeld::kExclusive) {
      // A shared lock of the same handle may lie over its exclusive one;
      // the next unlock then ends the exclusive one.
      if (!LockWholeFile(file.handle, false)) return FromWindows(GetLastError(), FileOp::kLock);
      if (!UnlockWholeFile(file.handle)) return FromWindows(GetLastError(), FileOp::kLock);
      file.lock = LockHeld::kShared;
      acquired = true;
      return HostStatus::Ok();
    }
    bool hadShared = file.lock == LockHeld::kShared;
    if (hadShared) {
      if (!UnlockWholeFile(file.handle)) return FromWindows(GetLastError(), FileOp::kLock);
      file.lock = LockHeld::kNone;
    }
    if (LockWholeFile(file.handle, exclusive)) {
      file.lock = wanted;
      acquired = true;
      return HostStatus::Ok();
    }
    DWORD err = GetLastError();
    if (err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING) return FromWindows(err, FileOp::kLock);
    if (hadShared) {
      if (!LockWholeFile(file.handle, false)) {
        return HostStatus::Fail(kErrorLockViolation,
                                "another program locked the file while its shared lock was being turned into an "
                                "exclusive one");
      }
      file.lock = LockHeld::kShared;
    }
    return HostStatus::Ok();
  }

  HostStatus StatHandle(HostHandle handle, FileInfo& info) override {
    return InfoOfHandle(FileOf(handle).handle, info);
  }

  // A file with the read-only attribute cannot be written; the attribute
  // means nothing for a directory, whose rights only an attempt would tell.
  HostStatus MayWrite(const std::string& path, bool& writable) override {
    DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      writable = false;
      return FromWindows(GetLastError(), FileOp::kStat);
    }
    writable = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || (attributes & FILE_ATTRIBUTE_READONLY) == 0;
    return HostStatus::Ok();
  }

  // The name is opened for its attributes only, which no sharing mode or
  // lock of another program refuses, so that device and inode are those
  // that StatHandle gives. Where even that is refused (a system file held
  // by the host), the directory entry tells kind and size.
  HostStatus Stat(const std::string& path, bool followLinks, FileInfo& info) override {
    info = FileInfo{};
    std::wstring wide = Wide(path);
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      HostStatus status = InfoOfHandle(file, info);
      CloseHandle(file);
      return status;
    }
    DWORD err = GetLastError();
    switch (err) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_INVALID_NAME:
      case ERROR_BAD_PATHNAME:
      case ERROR_DIRECTORY: return HostStatus::Ok();
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION:
      case ERROR_CANT_ACCESS_FILE: break;
      default: return FromWindows(err, FileOp::kStat);
    }
    WIN32_FIND_DATAW entry;
    if (FindEntry(wide, entry) != NO_ERROR) return FromWindows(err, FileOp::kStat);
    if (!followLinks && IsLinkTag(entry.dwFileAttributes, entry.dwReserved0)) {
      info.kind = FileKind::kLink;
    } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      info.kind = FileKind::kDirectory;
    } else {
      info.kind = FileKind::kRegular;
    }
    info.size = (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    info.mode = ModeOf(entry.dwFileAttributes);
    return HostStatus::Ok();
  }

  // Files here have no owner to hand on, and a file is changed in place, so
  // its attributes and access rights stay as they are.
  HostStatus TakeOwnership(HostHandle, const FileInfo&) override { return HostStatus::Ok(); }

  HostStatus Rename(const std::string& from, const std::string& to, bool replace) override {
    DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), flags)) return FromWindows(GetLastError(), FileOp::kRename);
    return HostStatus::Ok();
  }

  // A link to a directory is a directory entry of its own on Windows: it is
  // removed as a directory (which leaves what it names alone). A device
  // name (NUL, COM1, also with an extension) is no entry at all: 5.
  HostStatus Delete(const std::string& path) override {
    std::wstring wide = Wide(path);
    if (DeleteFileW(wide.c_str())) return HostStatus::Ok();
    DWORD err = GetLastError();
    if (IsDevice(wide)) return HostStatus::Fail(kErrorAccessDenied, "it is a device, not a file");
    WIN32_FIND_DATAW entry;
    if (err == ERROR_ACCESS_DENIED && FindEntry(wide, entry) == NO_ERROR &&
        (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        IsLinkTag(entry.dwFileAttributes, entry.dwReserved0)) {
      if (RemoveDirectoryW(wide.c_str())) return HostStatus::Ok();
      err = GetLastError();
    }
    return FromWindows(err, FileOp::kDelete);
  }

  // An empty dir is the root of the current drive, as "" is "/" on POSIX.
  HostStatus List(const std::string& dir, std::vector<std::string>& names) override {
    names.clear();
    std::string pattern = dir;
    if (pattern.empty() || !(IsSeparator(pattern.back()) || pattern.back() == ':')) pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(Wide(pattern).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
      DWORD err = GetLastError();
      if (err == ERROR_FILE_NOT_FOUND) return HostStatus::Ok();  // not even "." (a drive's root)
      return FromWindows(err, FileOp::kList);
    }
    do {
      std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") names.push_back(Utf8(name));
    } while (FindNextFileW(find, &entry));
    DWORD err = GetLastError();
    FindClose(find);
    if (err != ERROR_NO_MORE_FILES) return FromWindows(err, FileOp::kList);
    return HostStatus::Ok();
  }

  // Names are walked as they always were: nothing is held here.
  HostStatus HoldDirectory(const std::string&, const AdmitPart&) override { return HostStatus::Ok(); }
  void ReleaseDirectories() override {}
  // Files have no owners here whose rights the programs could take.
  HostStatus ActAsUser(uint32_t, uint32_t, std::string& who) override {
    who.clear();
    return HostStatus::Ok();
  }
  void ActAsItself() override {}
  std::string UserName(uint32_t) const override { return ""; }
  uint32_t UserId() const override { return 0; }
  bool EnforcesOwners() const override { return false; }
  bool MandatoryLocks() const override { return true; }
  bool IgnoresCase() const override { return true; }

  // C:\x, C:/x, \\server\x and \x. A name with a drive letter but no
  // separator after it (C:x, in drive C's current directory) counts too:
  // it must never be joined to another directory.
  bool IsAbsolute(const std::string& path) const override {
    bool hasDrive = path.size() >= 2 && path[1] == ':' && IsDriveLetter(path[0]);
    return hasDrive || (!path.empty() && IsSeparator(path[0]));
  }
  char Separator() const override { return '\\'; }
};

}  // namespace

std::unique_ptr<HostFiles> MakeHostFiles() { return std::make_unique<WindowsHostFiles>(); }

void KeepStandardDescriptorsOpen() {}

}  // namespace gym
