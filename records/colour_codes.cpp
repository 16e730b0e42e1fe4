// The two rules of reading colour codes (see colour_codes.h).
#include "records/colour_codes.h"

namespace gym {

std::string ShownText(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  // A mark that ends the text is dropped alone.
  ForEachShownCharacter(text.data(), text.size(), [&shown](char c) { shown.push_back(c); });
  return shown;
}

std::string ListStrippedText(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Looking back into text, not result, lets a dropped mark still drop its follower: "B``ob"
    // gives "Bb", where ShownText gives "Bob".
    if (text[i] == kColourCodeMark || (i > 0 && text[i - 1] == kColourCodeMark)) continue;
    result.push_back(text[i]);
  }
  return result;
}

}  // namespace gym
