// Temporary directories and small file helpers for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gym {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<uint8_t> ReadBytes(const std::string& hostPath);  // empty when missing
void WriteBytes(const std::string& hostPath, const std::vector<uint8_t>& bytes);
void WriteText(const std::string& hostPath, const std::string& text);
bool PathExists(const std::string& hostPath);
void MakeDir(const std::string& hostPath);
std::vector<uint8_t> Bytes(const std::string& text);

}  // namespace gym
