// The physical floor of every benchmark that rewrites a file: one
// sequential copy of the file into a temporary beside it, one fsync and one
// rename over the old name. And the preparation of such a file, untimed.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "records.h"

// Copies the file sequentially into temp and flushes temp to the disk.
inline void CopyToTemporary(const std::string& path, const std::string& temp) {
  int in = ::open(path.c_str(), O_RDONLY);
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) std::abort();
  static char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) std::abort();
    if (n == 0) break;
    if (::write(out, buffer, static_cast<std::size_t>(n)) != n) std::abort();
  }
  if (::fsync(out) != 0) std::abort();
  ::close(in);
  ::close(out);
}

inline void CopyFloor(const std::string& path, const std::string& temp) {
  CopyToTemporary(path, temp);
  if (::rename(temp.c_str(), path.c_str()) != 0) std::abort();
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

// A member file of count generated members in the layout of Member (GymMember
// or GymMember100).
template <typename Member>
std::vector<uint8_t> MemberFile(int count) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i) {
    Member m;
    m.lordAccount = static_cast<int16_t>(i % 100);
    m.trainingPoints = i;
    auto b = m.Encode();
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return bytes;
}
