// One check of a program's stream against a table row's expectation, for
// the tables of command runs.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace gym {

// An empty expectation means the stream stays empty; otherwise the stream
// must contain it.
inline void ExpectStreamHolds(const std::string& stream, const std::string& expected) {
  if (expected.empty()) {
    EXPECT_EQ(stream, "");
  } else {
    EXPECT_NE(stream.find(expected), std::string::npos) << stream;
  }
}

}  // namespace gym
