// DOS names to host paths: backslashes become the host's separators, drive
// letters go through the sysop's mapping, and on a host that tells letter
// case apart each component that does not exist exactly is matched ignoring
// case, as DOS would find it. Also the parsing of the mapping itself.
#include <algorithm>

#include "files/files.h"
#include "files/name_parts.h"

namespace gym {

// Where the walk of a name begins, and the components that follow.
struct FileServices::RootAndRest {
  std::string root;  // a mapped drive's directory, "" for the host's root, or the current directory
  std::string rest;  // the components below it, separated by '/' on a host that tells case apart
};

namespace {

// root and rest joined as they are, with one separator between them.
std::string JoinAsGiven(const std::string& root, const std::string& rest, char sep) {
  if (root.empty()) return rest;
  char last = root.back();
  bool ended = last == '/' || last == sep || last == ':';
  return rest.empty() ? root : root + (ended ? "" : std::string(1, sep)) + rest;
}

}  // namespace

std::string FileServices::HostPath(const std::string& dosName) const {
  if (dosName.find('\0') != std::string::npos) {
    throw FileError(kErrorPathNotFound, FileOp::kOpen, "opening", dosName, "the name holds a NUL byte");
  }
  std::string name = dosName;
  if (host_->Separator() == '/') std::replace(name.begin(), name.end(), '\\', '/');
  RootAndRest start = SplitAtRoot(dosName, name);
  // A host that matches letter case itself takes the name as it is.
  if (host_->IgnoresCase()) return JoinAsGiven(start.root, start.rest, host_->Separator());
  std::string path = ResolveCase(start.root, start.rest);
  if (!name.empty() && name.back() == '/') path += "/";
  return path.empty() ? "/" : path;
}

FileServices::RootAndRest FileServices::SplitAtRoot(const std::string& dosName, const std::string& name) const {
  bool hasDrive = name.size() >= 2 && name[1] == ':' && IsDriveLetter(name[0]);
  if (drives_ && hasDrive) {
    std::string rest = name.substr(2);
    rest.erase(0, rest.find_first_not_of(std::string("/") + host_->Separator()));
    return {MappedDrive(dosName, name[0]), rest};
  }
  if (host_->IsAbsolute(name)) {
    // Where the host matches case itself, the whole name is the path.
    return {"", host_->IgnoresCase() ? name : name.substr(1)};
  }
  return {currentDir_, name};
}

std::string FileServices::MappedDrive(const std::string& dosName, char drive) const {
  char letter = AsciiUpper(drive);
  const std::optional<std::string>& mapped = (*drives_)[static_cast<std::size_t>(letter - 'A')];
  if (!mapped) {
    throw FileError(kErrorInvalidDrive, FileOp::kOpen, "opening", dosName,
                    std::string("drive ") + letter + ": is not mapped in " + kDriveVariable);
  }
  const char sep = host_->Separator();
  std::string path = *mapped;
  // A drive's root keeps its separator: "D:" alone names D's current directory.
  while (path.size() > 1 && (path.back() == '/' || path.back() == sep) && !(path.size() == 3 && path[1] == ':')) {
    path.pop_back();
  }
  return path;
}

std::string FileServices::ResolveCase(std::string path, const std::string& rest) const {
  // Once a component is missing, the rest keep the program's spelling.
  bool resolving = true;
  std::string::size_type start = 0;
  while (start <= rest.size()) {
    std::string::size_type slash = rest.find('/', start);
    std::string component = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!component.empty()) {
      std::string exact = path + "/" + component;
      if (resolving && component != "." && component != ".." && !Exists(exact)) {
        std::string found = EntryIgnoringCase(path.empty() ? "/" : path, component);
        resolving = !found.empty();
        path = resolving ? path + "/" + found : exact;
      } else {
        path = exact;
      }
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return path;
}

bool FileServices::Exists(const std::string& path) const {
  FileInfo info;
  return host_->Stat(path, false, info).ok() && info.kind != FileKind::kMissing;
}

std::string FileServices::EntryIgnoringCase(const std::string& dir, const std::string& component) const {
  std::vector<std::string> names;
  std::string found;
  if (!host_->List(dir, names).ok()) return found;
  for (const std::string& entry : names) {
    if (EqualIgnoringCase(entry, component) && (found.empty() || entry < found)) found = entry;
  }
  return found;
}

DriveMap ParseDriveMap(const std::string& text) {
  DriveMap drives;
  std::string::size_type start = 0;
  while (start <= text.size()) {
    std::string::size_type end = text.find(';', start);
    std::string entry = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!entry.empty()) {
      std::string::size_type eq = entry.find('=');
      if (eq == std::string::npos) throw std::invalid_argument("\"" + entry + "\" has no \"=\"");
      std::string drive = entry.substr(0, eq);
      if (drive.size() == 2 && drive[1] == ':') drive.resize(1);
      if (drive.size() != 1 || !IsDriveLetter(drive[0])) {
        throw std::invalid_argument("\"" + drive + "\" is not a drive letter");
      }
      std::string dir = entry.substr(eq + 1);
      if (dir.empty()) throw std::invalid_argument("drive " + drive + ": has no directory");
      auto& slot = drives[static_cast<std::size_t>(AsciiUpper(drive[0]) - 'A')];
      if (slot) throw std::invalid_argument("drive " + drive + ": is given twice");
      slot = dir;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return drives;
}

}  // namespace gym
