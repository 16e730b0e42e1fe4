// The terminal types that the real-terminal tests run under, shared by every
// test file: add a type to kTermTypes and every parameterised test runs
// under it too. A type whose terminfo entry is missing here is skipped.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace gym {

// A terminal type to run under; `colours` is false where it shows none.
struct TermType {
  const char* name;
  bool colours;
};

inline void PrintTo(const TermType& t, std::ostream* os) { *os << t.name; }

inline constexpr TermType kTermTypes[] = {
    {"xterm-256color", true}, {"xterm", true}, {"screen", true},
    {"tmux-256color", true},  {"linux", true}, {"vt100", false},
};

// True when this machine's terminfo database has the type.
inline bool TerminfoKnows(const std::string& term) {
  std::string command = "infocmp '" + term + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A test name part for a terminal type: its name with - as _.
inline std::string TermTestName(const TermType& t) {
  std::string name = t.name;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

// The check mark 0xFB of the main menu's marker as its Unicode glyph.
inline constexpr char kMarker[] = "\xe2\x88\x9a";

}  // namespace gym
