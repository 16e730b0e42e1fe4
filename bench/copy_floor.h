// The physical floors of the benchmarks that change files: one sequential
// copy of a file into a temporary beside it, one fsync and one rename over
// the old name (what a rewrite of the whole file costs); and one durable
// small change in place, guarded by a journal (what saving one record
// costs). And the preparation of such files, untimed.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board.h"  // the records-to-bytes helpers of the tests
#include "records/records.h"

namespace gym {

// Copies the file sequentially to the end of the open file out, through
// one 64 KiB buffer.
inline void AppendFile(const std::string& path, int out) {
  int in = ::open(path.c_str(), O_RDONLY);
  if (in < 0) std::abort();
  static char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) std::abort();
    if (n == 0) break;
    if (::write(out, buffer, static_cast<std::size_t>(n)) != n) std::abort();
  }
  ::close(in);
}

// Copies the file sequentially into temp and flushes temp to the disk.
inline void CopyToTemporary(const std::string& path, const std::string& temp) {
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) std::abort();
  AppendFile(path, out);
  if (::fsync(out) != 0) std::abort();
  ::close(out);
}

inline void CopyFloor(const std::string& path, const std::string& temp) {
  CopyToTemporary(path, temp);
  if (::rename(temp.c_str(), path.c_str()) != 0) std::abort();
}

// Makes a directory's entries durable.
inline void SyncDirectory(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0 || ::fsync(fd) != 0) std::abort();
  ::close(fd);
}

// Writes all of bytes at offset of an open file.
inline void WriteAllAt(int fd, uint64_t offset, const uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
}

// Creates the journal exclusively, writes bytes into it and flushes it.
inline void WriteNewJournal(const std::string& journal, const std::vector<uint8_t>& bytes) {
  int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) std::abort();
  WriteAllAt(fd, 0, bytes.data(), bytes.size());
  if (::fsync(fd) != 0) std::abort();
  ::close(fd);
}

// Writes bytes at offset of an existing file and flushes it.
inline void WriteInPlace(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) std::abort();
  WriteAllAt(fd, offset, bytes.data(), bytes.size());
  if (::fsync(fd) != 0) std::abort();
  ::close(fd);
}

// The least that changes bytes.size() bytes at offset of the file durably
// and undoably: a journal of twice as many bytes (the old and the new ones)
// created and flushed, the bytes written in place and flushed, the journal
// deleted and its directory flushed, so that the deletion survives a power
// cut as the change does. With syncDirectory the journal's directory entry
// is also flushed before the file changes.
inline void SmallChangeFloor(const std::string& path, const std::string& journal, const std::string& dir,
                             uint64_t offset, const std::vector<uint8_t>& bytes, bool syncDirectory) {
  std::vector<uint8_t> oldAndNew = bytes;
  oldAndNew.insert(oldAndNew.end(), bytes.begin(), bytes.end());
  WriteNewJournal(journal, oldAndNew);
  if (syncDirectory) SyncDirectory(dir);
  WriteInPlace(path, offset, bytes);
  if (::unlink(journal.c_str()) != 0) std::abort();
  SyncDirectory(dir);
}

// Writes a file and waits until it is on the disk, so that a round starts
// with the disk at rest, as the files of a board are long before a sysop
// works on them.
inline void WriteAtRest(const std::string& path, const std::vector<uint8_t>& bytes) {
  int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) std::abort();
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(out, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(out) != 0) std::abort();
  ::close(out);
}

// A LORD PLAYER.DAT of count players, each called Somebody.
inline std::vector<uint8_t> PlayerFile(int count) {
  LordPlayerRecord player;
  player.playerName.Assign("Somebody");
  std::vector<uint8_t> players;
  for (int i = 0; i < count; ++i) AppendRecord(players, player);
  return players;
}

// A member file of count generated members in the layout of Member (GymMember
// or GymMember100).
template <typename Member>
std::vector<uint8_t> MemberFile(int count) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i) {
    Member m;
    m.lordAccount = static_cast<int16_t>(i % 100);
    m.trainingPoints = i;
    AppendRecord(bytes, m);
  }
  return bytes;
}

}  // namespace gym
