// Tells which DOS-style error number an action fails with.
#pragma once

#include <functional>

#include "files/files.h"

namespace gym {

// The number of the FileError that action throws; 0 when it throws none.
inline int ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const FileError& e) {
    return e.number;
  }
  return 0;
}

}  // namespace gym
