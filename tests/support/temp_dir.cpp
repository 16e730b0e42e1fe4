// Temporary directories for tests.
#include "temp_dir.h"

#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace gym {

// Makes a directory under a name nobody else holds, keeps its path for the life of the object, and
// deletes the tree in the destructor. Creation throws when it fails, so a constructed object has a
// real directory. The free functions read and write whole files as raw bytes, with WriteText going
// through Bytes and WriteBytes.
TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp on Windows: a name from the clock, taken when it is free.
  auto base = std::filesystem::temp_directory_path();
  auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    auto candidate = base / ("gymtest-" + std::to_string(seed + static_cast<unsigned long long>(attempt)));
    std::error_code error;
    // create_directory returns false when the name is already taken, so the loop goes on to the
    // next number.
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "gymtest-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the pattern must be a writable buffer and holds
  // the final name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary directory");
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  // The error_code overloads report failures here instead of throwing, since an exception leaving
  // a destructor would end the test process.
  std::error_code ignored;
  // Give back write access first, so that tests of read-only files clean up.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> ReadBytes(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& hostPath, const std::vector<uint8_t>& bytes) {
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // This one check also catches a file that did not open, because writing to such a stream leaves
  // it failed.
  if (!out) throw std::runtime_error("cannot write " + hostPath);
}

void WriteText(const std::string& hostPath, const std::string& text) { WriteBytes(hostPath, Bytes(text)); }

bool PathExists(const std::string& hostPath) {
#ifdef _WIN32
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(hostPath, error));
#else
  // lstat looks at a link itself, so a link whose target is gone still counts as existing, as with
  // symlink_status above.
  struct stat st;
  return ::lstat(hostPath.c_str(), &st) == 0;
#endif
}

void MakeDir(const std::string& hostPath) { std::filesystem::create_directories(hostPath); }

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace gym
