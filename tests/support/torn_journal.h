// A journal entry as a crash in the middle of a change in place leaves it,
// for tests of what recovery does with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/journal.h"

namespace gym {

// The entry of a change of the first 16 bytes of name, which holds `now`
// (16 bytes or more) and looks torn by it: its first 8 bytes are the
// change's new ones, the next 8 its old ones. Rolled back, X stands in the
// first 8 bytes; the lengths stay.
inline JournalEntry TornChangeEntry(const std::string& name, const std::vector<uint8_t>& now) {
  JournalEntry entry;
  entry.name = name;
  entry.oldLength = entry.newLength = now.size();
  entry.bytes = std::vector<uint8_t>(8, 'X');
  entry.bytes.insert(entry.bytes.end(), now.begin() + 8, now.begin() + 16);
  entry.newBytes = std::vector<uint8_t>(now.begin(), now.begin() + 8);
  entry.newBytes.insert(entry.newBytes.end(), 8, 'Y');
  return entry;
}

}  // namespace gym
