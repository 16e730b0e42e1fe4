// A terminal for tests: feeds a fixed list of keys, keeps every frame it is
// shown, and fails the test (by throwing) instead of blocking when the keys
// run out.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "terminal/terminal.h"

namespace gym {

// Thrown when the program wants a key after the script has ended.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the program wanted a key after the script had ended") {}
};

// Builds a key list from a text: every byte is an ordinary key, except that a
// zero byte and the byte after it are one extended key with that scan code.
std::vector<Key> KeysFrom(const std::string& text);

class ScriptedTerminal : public Terminal {
 public:
  explicit ScriptedTerminal(std::vector<Key> keys) : keys_(std::move(keys)) {}
  explicit ScriptedTerminal(const std::string& keys) : keys_(KeysFrom(keys)) {}

  void Present(const Screen& screen) override { frames.push_back(screen); }
  // The next key; a Key::Break() in the script sets the break flag.
  Key ReadKey() override;
  // The next key when it is an Esc (or a break) of the script, as if typed
  // during the wait; nothing otherwise, at once.
  std::optional<Key> ReadKeyWithin(int timeoutMs) override;
  bool BreakRequested() const override { return breakRequested; }
  void DiscardTypeAhead() override { next_ = keys_.size(); }
  void Beep() override { ++beeps; }

  std::size_t KeysLeft() const { return keys_.size() - next_; }

  std::vector<Screen> frames;
  int beeps = 0;
  int limitedWaits = 0;  // calls of ReadKeyWithin
  bool breakRequested = false;
  // When the script ends: true fails the test by throwing ScriptExhausted;
  // false requests a break instead (to end a program run cleanly).
  bool throwWhenExhausted = true;

 private:
  std::vector<Key> keys_;
  std::size_t next_ = 0;
};

// The text of a screen line (1..25), 80 characters.
std::string LineText(const Screen& screen, int line);
// The attribute of one cell.
uint8_t AttrAt(const Screen& screen, int column, int line);
// The whole screen as 25 lines joined by newlines, trailing blanks cut (for
// failure messages).
std::string ScreenDump(const Screen& screen);

}  // namespace gym
