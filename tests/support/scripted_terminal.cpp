// The scripted terminal of the tests.
#include "scripted_terminal.h"

namespace gym {

// Turns a key script into keys and plays them back through one shared position, next_, which both
// read methods advance. A zero byte pairs with the byte after it, while a zero at the very end has
// no partner and becomes an ordinary key. A break is handed over as a key and also recorded in
// breakRequested, so code that polls the flag sees it too. The screen helpers turn cells into text
// for comparisons and messages.
std::vector<Key> KeysFrom(const std::string& text) {
  std::vector<Key> keys;
  for (std::size_t i = 0; i < text.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == 0 && i + 1 < text.size()) {
      keys.push_back(Key::Extended(static_cast<uint8_t>(text[++i])));
    } else {
      keys.push_back(Key::Char(c));
    }
  }
  return keys;
}

Key ScriptedTerminal::ReadKey() {
  if (next_ >= keys_.size()) {
    if (throwWhenExhausted) throw ScriptExhausted();
    breakRequested = true;
    return Key::Break();
  }
  Key key = keys_[next_++];
  if (key.kind == Key::Kind::kBreak) breakRequested = true;
  return key;
}

std::optional<Key> ScriptedTerminal::ReadKeyWithin(int timeoutMs) {
  (void)timeoutMs;
  ++limitedWaits;
  // Only an Esc of the script is typed during a limited wait; any other key
  // waits for the next ReadKey.
  if (next_ < keys_.size() && keys_[next_] == Key::Char(0x1B)) return keys_[next_++];
  if (next_ < keys_.size() && keys_[next_].kind == Key::Kind::kBreak) {
    breakRequested = true;
    return keys_[next_++];
  }
  return std::nullopt;
}

std::string LineText(const Screen& screen, int line) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    text.push_back(static_cast<char>(screen.At(column, line).ch));
  }
  return text;
}

uint8_t AttrAt(const Screen& screen, int column, int line) { return screen.At(column, line).attr; }

std::string ScreenDump(const Screen& screen) {
  std::string dump;
  for (int line = 1; line <= kScreenLines; ++line) {
    std::string text = LineText(screen, line);
    // On a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    dump += text + "\n";
  }
  return dump;
}

}  // namespace gym
