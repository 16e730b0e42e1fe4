// An open file of the file services and the reader that plans and recovery
// read it through, shared by the services' own files (checked_open.cpp opens
// them, the others read and change them); and the bound on retrying a call
// that a signal interrupted. Internal to files/.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "files/files.h"

namespace gym {

// How often an interrupted call is tried before it counts as failed.
inline constexpr int kMaxInterruptedTries = 100;

// Whether a and b are one file (the same device and inode).
inline bool SameFile(const FileInfo& a, const FileInfo& b) { return a.device == b.device && a.inode == b.inode; }

// The refusal of a file that a name swapped meanwhile turned into another.
inline constexpr const char* kReplacedWhileOpened = "the file was replaced while it was opened";

// Runs call again while a signal interrupts it, at most kMaxInterruptedTries
// times, for the calls whose failure is handled rather than thrown (no break
// check: they also run while a break unwinds). One still interrupted then
// fails as a write error: every such call changes the disk.
inline HostStatus Uninterrupted(const std::function<HostStatus()>& call) {
  HostStatus status = call();
  for (int tries = 1; status.number == kInterrupted && tries < kMaxInterruptedTries; ++tries) status = call();
  if (status.number == kInterrupted) status.number = kErrorWrite;
  return status;
}

// An open file of the services: closed (and so unlocked) when it goes.
struct FileServices::Opened {
  Opened(HostFiles& host_, std::string hostPath_, std::string dosName_)
      : host(host_), hostPath(std::move(hostPath_)), dosName(std::move(dosName_)) {}
  ~Opened() {
    if (handle != kNoHandle) (void)host.Close(handle);
  }
  HostFiles& host;
  std::string hostPath;
  std::string dosName;
  HostHandle handle = kNoHandle;
  FileInfo info;  // of the open file
};

class FileServices::Reader : public FileReader {
 public:
  Reader(FileServices& services, Opened& file) : services_(services), file_(file) {}
  const std::string& Name() const override { return file_.dosName; }
  uint64_t Size() override {
    FileInfo info;
    services_.Retrying(FileOp::kStat, "reading", file_.dosName,
                       [&] { return file_.host.StatHandle(file_.handle, info); });
    return info.size;
  }
  std::vector<uint8_t> ReadAt(uint64_t offset, std::size_t count) override {
    std::vector<uint8_t> bytes(count);
    std::size_t done = 0;
    while (done < count) {
      std::size_t got = 0;
      services_.Retrying(FileOp::kRead, "reading", file_.dosName, [&] {
        return file_.host.ReadAt(file_.handle, offset + done, bytes.data() + done, count - done, got);
      });
      if (got == 0) break;
      done += got;
    }
    bytes.resize(done);
    return bytes;
  }

 private:
  FileServices& services_;
  Opened& file_;
};

// Runs work and returns what it returns; a FileError that does not say yet
// what became of the file is marked "not changed" (nothing of the change
// reached it) on its way out.
template <typename Work>
auto UnchangedOnFailure(Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (FileError& e) {
    if (!e.outcome) e.outcome = ChangeOutcome::kNotChanged;
    throw;
  }
}

}  // namespace gym
