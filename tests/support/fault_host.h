// The fault seam of the tests: host primitives that forward to the real
// host's, after asking BeforeOperation whether the operation is to fail (a
// DOS-style number) or run (0). Tests derive from FaultInjector to fail any
// one primitive, or, through CountingFaults, to fail or stop the process at
// the Nth one. Nothing of this ships in the programs.
#pragma once

#include <memory>
#include <string>

#include "files/host_files.h"

namespace gym {

class FaultInjector : public HostFiles {
 public:
  FaultInjector();
  ~FaultInjector() override;

  // Returns 0 to let the operation run, or the DOS-style number to fail it
  // with (kInterrupted: as if a signal interrupted the call). path is the
  // host path the operation works on ("" for an operation on an open file
  // whose path is not known: the path of the Open that made the handle is
  // passed instead).
  virtual int BeforeOperation(FileOp op, const std::string& path) = 0;

  HostStatus Open(const std::string& path, OpenMode mode, bool followLinks, uint32_t newMode,
                  HostHandle& handle) override;
  HostStatus Close(HostHandle handle) override;
  HostStatus ReadAt(HostHandle handle, uint64_t offset, uint8_t* buffer, std::size_t count, std::size_t& got) override;
  HostStatus WriteAt(HostHandle handle, uint64_t offset, const uint8_t* data, std::size_t count,
                     std::size_t& written) override;
  HostStatus Truncate(HostHandle handle, uint64_t size) override;
  HostStatus Flush(HostHandle handle) override;
  HostStatus FlushDirectory(const std::string& dir) override;
  HostStatus TryLock(HostHandle handle, bool exclusive, bool& acquired) override;
  HostStatus StatHandle(HostHandle handle, FileInfo& info) override;
  HostStatus Stat(const std::string& path, bool followLinks, FileInfo& info) override;
  HostStatus MayWrite(const std::string& path, bool& writable) override { return real_->MayWrite(path, writable); }
  HostStatus TakeOwnership(HostHandle handle, const FileInfo& like) override;
  HostStatus Rename(const std::string& from, const std::string& to, bool replace) override;
  HostStatus Delete(const std::string& path) override;
  HostStatus List(const std::string& dir, std::vector<std::string>& names) override;
  HostStatus HoldDirectory(const std::string& path, const AdmitPart& admit) override;
  void ReleaseDirectories() override { real_->ReleaseDirectories(); }
  HostStatus ActAsUser(uint32_t user, uint32_t group, std::string& who) override {
    return real_->ActAsUser(user, group, who);
  }
  void ActAsItself() override { real_->ActAsItself(); }
  std::string UserName(uint32_t user) const override { return real_->UserName(user); }
  uint32_t UserId() const override { return real_->UserId(); }
  bool EnforcesOwners() const override { return real_->EnforcesOwners(); }
  bool MandatoryLocks() const override { return real_->MandatoryLocks(); }
  bool IgnoresCase() const override { return real_->IgnoresCase(); }
  bool IsAbsolute(const std::string& path) const override { return real_->IsAbsolute(path); }
  char Separator() const override { return real_->Separator(); }

 private:
  std::string PathOf(HostHandle handle) const;
  HostStatus Injected(int number, FileOp op) const;

  std::unique_ptr<HostFiles> real_;
  struct Paths;
  std::unique_ptr<Paths> paths_;
};

// Counts the operations and fails the one numbered failAt (counted from 1),
// or, with failOnward, every one from there on: writes with a full disk
// (101), everything else with an I/O error (100). With kill, the process
// stops itself with SIGKILL at operation failAt instead, before it runs:
// what a crash or a power cut leaves.
class CountingFaults : public FaultInjector {
 public:
  int BeforeOperation(FileOp op, const std::string& path) override;
  long count = 0;
  long failAt = 0;  // 0: fail nothing
  bool failOnward = false;
  bool kill = false;
};

}  // namespace gym
