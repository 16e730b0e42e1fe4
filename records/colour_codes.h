// Colour codes in the texts that the game and the module store: a grave
// accent followed by one code character (`1 to `9, `0, `! and so on) sets
// the colour of what follows. Two rules read such texts, and both live here
// so that every caller uses the same one:
// - the screen's rule (ShownText): each grave accent is taken together with
//   the one character behind it, whatever that is, and neither is shown;
//   "B``ob" shows as "Bob" (the second accent is the first one's code);
// - the module list's rule (ListStrippedText), which LORD's list of in-game
//   modules is compared by: every grave accent is dropped, and so is every
//   character that follows a grave accent, so "``x" strips to "".
#pragma once

#include <cstddef>
#include <string>

namespace gym {

// The character that starts a colour code.
inline constexpr char kColourCodeMark = '`';

// Calls shown(c) for each character of text[0..size) that the screen shows,
// in order: colour codes (the mark and its code character) are left out.
template <typename Shown>
void ForEachShownCharacter(const char* text, std::size_t size, Shown&& shown) {
  for (std::size_t i = 0; i < size; ++i) {
    if (text[i] == kColourCodeMark) {
      ++i;  // the code character is never shown either
      continue;
    }
    shown(text[i]);
  }
}

// The characters the screen shows of a text (the screen's rule above).
std::string ShownText(const std::string& text);

// A text stripped by the module list's rule above.
std::string ListStrippedText(const std::string& text);

}  // namespace gym
