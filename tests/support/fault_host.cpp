// The forwarding half of the fault seam.
#include "fault_host.h"

#include <csignal>
#include <map>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "files/files.h"

namespace gym {

// Puts a decision point in front of the host's file primitives. Each method defined here asks
// BeforeOperation first; 0 forwards the call to the real host, another number becomes a failed
// status. Operations on an open handle carry only the handle, so Open records its path here, later
// calls look it up, and Close drops it. CountingFaults decides by a running count of these
// questions; primitives forwarded directly in the header are not counted.
struct FaultInjector::Paths {
  std::map<HostHandle, std::string> byHandle;
};

FaultInjector::FaultInjector() : real_(MakeHostFiles()), paths_(std::make_unique<Paths>()) {}
// Defaulted here, not in the header, because unique_ptr can delete Paths only where that type is
// complete.
FaultInjector::~FaultInjector() = default;

std::string FaultInjector::PathOf(HostHandle handle) const {
  auto it = paths_->byHandle.find(handle);
  return it == paths_->byHandle.end() ? std::string() : it->second;
}

HostStatus FaultInjector::Injected(int number, FileOp) const {
  return HostStatus::Fail(number, number == kInterrupted ? "Interrupted system call" : "injected fault");
}

// Returns from the enclosing method when a fault is injected, so the real primitive is then never
// reached and its output arguments stay untouched.
#define GYM_INJECT(op, path)                          \
  do {                                                \
    int injected = BeforeOperation(op, path);         \
    if (injected != 0) return Injected(injected, op); \
  } while (false)

HostStatus FaultInjector::Open(const std::string& path, OpenMode mode, bool followLinks, uint32_t newMode,
                               HostHandle& handle) {
  // Only kCreateNew is asked about as kCreate; every other mode counts as kOpen.
  GYM_INJECT(mode == OpenMode::kCreateNew ? FileOp::kCreate : FileOp::kOpen, path);
  HostStatus status = real_->Open(path, mode, followLinks, newMode, handle);
  if (status.ok()) paths_->byHandle[handle] = path;
  return status;
}

HostStatus FaultInjector::Close(HostHandle handle) {
  std::string path = PathOf(handle);
  paths_->byHandle.erase(handle);
  // GYM_INJECT would return before the real close and leak the handle, so the answer is kept until
  // that has run. An injected number then hides the real status. The path was fetched before its
  // entry was erased.
  int injected = BeforeOperation(FileOp::kClose, path);
  HostStatus status = real_->Close(handle);  // the handle is given back either way
  return injected != 0 ? Injected(injected, FileOp::kClose) : status;
}

HostStatus FaultInjector::ReadAt(HostHandle handle, uint64_t offset, uint8_t* buffer, std::size_t count,
                                 std::size_t& got) {
  GYM_INJECT(FileOp::kRead, PathOf(handle));
  return real_->ReadAt(handle, offset, buffer, count, got);
}

HostStatus FaultInjector::WriteAt(HostHandle handle, uint64_t offset, const uint8_t* data, std::size_t count,
                                  std::size_t& written) {
  GYM_INJECT(FileOp::kWrite, PathOf(handle));
  return real_->WriteAt(handle, offset, data, count, written);
}

HostStatus FaultInjector::Truncate(HostHandle handle, uint64_t size) {
  GYM_INJECT(FileOp::kTruncate, PathOf(handle));
  return real_->Truncate(handle, size);
}

HostStatus FaultInjector::Flush(HostHandle handle) {
  GYM_INJECT(FileOp::kFlush, PathOf(handle));
  return real_->Flush(handle);
}

HostStatus FaultInjector::FlushDirectory(const std::string& dir) {
  GYM_INJECT(FileOp::kFlush, dir);
  return real_->FlushDirectory(dir);
}

HostStatus FaultInjector::TryLock(HostHandle handle, bool exclusive, bool& acquired) {
  GYM_INJECT(FileOp::kLock, PathOf(handle));
  return real_->TryLock(handle, exclusive, acquired);
}

HostStatus FaultInjector::StatHandle(HostHandle handle, FileInfo& info) {
  GYM_INJECT(FileOp::kStat, PathOf(handle));
  return real_->StatHandle(handle, info);
}

HostStatus FaultInjector::Stat(const std::string& path, bool followLinks, FileInfo& info) {
  GYM_INJECT(FileOp::kStat, path);
  return real_->Stat(path, followLinks, info);
}

HostStatus FaultInjector::TakeOwnership(HostHandle handle, const FileInfo& like) {
  // Shares kCreate with the creating Open, so an injector that fails kCreate by path can meet the
  // same file twice.
  GYM_INJECT(FileOp::kCreate, PathOf(handle));
  return real_->TakeOwnership(handle, like);
}

HostStatus FaultInjector::Rename(const std::string& from, const std::string& to, bool replace) {
  // Only the target is passed on: an injector that matches paths does not see the source name.
  GYM_INJECT(FileOp::kRename, to);
  return real_->Rename(from, to, replace);
}

HostStatus FaultInjector::Delete(const std::string& path) {
  GYM_INJECT(FileOp::kDelete, path);
  return real_->Delete(path);
}

HostStatus FaultInjector::List(const std::string& dir, std::vector<std::string>& names) {
  GYM_INJECT(FileOp::kList, dir);
  return real_->List(dir, names);
}

HostStatus FaultInjector::HoldDirectory(const std::string& path, const AdmitPart& admit) {
  GYM_INJECT(FileOp::kOpen, path);
  return real_->HoldDirectory(path, admit);
}

#undef GYM_INJECT

int CountingFaults::BeforeOperation(FileOp op, const std::string&) {
  // Counted even when nothing is to fail, so a run with failAt 0 measures how many operations
  // there are to sweep.
  ++count;
  if (failAt <= 0) return 0;
  if (kill && count == failAt) {
#ifdef _WIN32
    std::_Exit(137);
#else
    ::kill(::getpid(), SIGKILL);
#endif
  }
  // With kill set, operations other than number failAt run normally, and failOnward has no effect.
  if (kill) return 0;
  // With failAt 3, operations 1 and 2 run and 3 fails; 4 runs again unless failOnward is set.
  if (count == failAt || (failOnward && count > failAt)) return op == FileOp::kWrite ? kErrorWrite : kErrorRead;
  return 0;
}

}  // namespace gym
