// Screens as the sysop must see them, shared by the in-process scenarios and
// the real-terminal tests: one text per screen line, trailing blanks cut.
#pragma once

#include <string>
#include <vector>

namespace gym {

// A screen's first line with "F1 Help" at its right end, in columns 74 to
// 80, where the main menu and both editors show it.
inline std::string WithHelpHint(const std::string& line) {
  return line + std::string(line.size() < 73 ? 73 - line.size() : 0, ' ') + "F1 Help";
}

// The configuration editor's lines 1 to 20 for the default values, with
// lordDir as the LORD directory.
inline std::vector<std::string> DefaultConfigScreen(const std::string& lordDir) {
  return {
      WithHelpHint("Configuration"),
      "",
      "A Lord System files Directory : " + lordDir,
      "B Monthly membership cost     : $10000",
      "C Daily uses                  : 15",
      "D Current Armwrestling champ  : Bubba",
      "E Champ's HitPoints           : 800",
      "F Champ's Strength            : 1400",
      "G Champ's Defense             : 1000",
      "H Arm Wrestles per day        : 5",
      "I Training points per HP      : 10",
      "J Training points per Strength: 5",
      "K Training points per Defense : 5",
      "L Cost of Drug #1             : 1000",
      "M Cost of Drug #2             : 5000",
      "N Cost of Drug #3             : 10000",
      "O Cost of Drug #4             : 25000",
      "P Training Points Per Charm   : 20",
      "* Clean Mode (no vulgarity)   : FALSE",
      "Q Quit to Main",
  };
}

}  // namespace gym
