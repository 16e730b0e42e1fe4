// What the two editors (configuration and player) share: one screen line
// of a label and a number, and a typed number read into a field through
// the field's rule. The command line stores numbers through the same rule,
// so a value gets the same floor and ceiling however it is set.
#pragma once

#include <climits>
#include <cstdint>

#include "console/console.h"

namespace gym {

// Writes label (with colour codes), the number and a line end.
void DrawNumberLine(Console& con, const char* label, int32_t value);

// How a typed number is stored: a 16-bit field keeps the typed number's low
// 16 bits; then a value below floor becomes replacement, and one above
// ceiling becomes ceiling.
struct NumberRule {
  int32_t floor = INT32_MIN;  // INT32_MIN: no floor
  int32_t replacement = 0;
  int32_t ceiling = INT32_MAX;
};

// The value a field of 32 or of 16 bits stores for typed.
int32_t StoredNumber(int32_t typed, const NumberRule& rule);
int16_t StoredNumber16(int32_t typed, const NumberRule& rule);

// Reads a number (Console::ReadNumberOrEscape) and stores it into field by
// rule. Input that is no number, and Esc, leave the field as it was.
void ReadInto(Console& con, int32_t& field, const NumberRule& rule);
void ReadInto(Console& con, int16_t& field, const NumberRule& rule);

}  // namespace gym
