// The editors' shared screen line and number input.
#include "torval/editor_fields.h"

#include <optional>

namespace gym {

void DrawNumberLine(Console& con, const char* label, int32_t value) {
  con.WriteColored(label);
  con.WriteNumber(value);
  con.NewLine();
}

// A value below the floor returns the replacement at once, without comparing it to the ceiling.
// With floor 1 and replacement 3, typing 0 stores 3, while typing 2 stores 2.
int32_t StoredNumber(int32_t typed, const NumberRule& rule) {
  if (typed < rule.floor) return rule.replacement;
  return typed > rule.ceiling ? rule.ceiling : typed;
}

int16_t StoredNumber16(int32_t typed, const NumberRule& rule) {
  // The cut to 16 bits comes before the rule: 65536 becomes 0, and a floor of 1 then lifts it to
  // 1.
  return static_cast<int16_t>(StoredNumber(Low16(typed), rule));
}

void ReadInto(Console& con, int32_t& field, const NumberRule& rule) {
  if (std::optional<int32_t> value = con.ReadNumberOrEscape()) field = StoredNumber(*value, rule);
}

void ReadInto(Console& con, int16_t& field, const NumberRule& rule) {
  if (std::optional<int32_t> value = con.ReadNumberOrEscape()) field = StoredNumber16(*value, rule);
}

}  // namespace gym
