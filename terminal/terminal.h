// The interface between the console layer and whatever shows its screen and
// delivers its keys: a real terminal (CursesTerminal), or a script in tests
// (ScriptedTerminal). The console hands over whole 80x25 frames and asks for
// one key at a time; the backend does all translation to and from the host.
#pragma once

#include <optional>

#include <array>
#include <cstdint>

namespace gym {

constexpr int kScreenColumns = 80;
constexpr int kScreenLines = 25;

// One character cell: a code page 437 byte and its PC text attribute
// (foreground bits 0-3, background bits 4-6, blink bit 7).
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell& o) const { return ch == o.ch && attr == o.attr; }
  bool operator!=(const Cell& o) const { return !(*this == o); }
};

// A whole frame: every cell and the cursor (column and line counted from 1).
struct Screen {
  std::array<Cell, kScreenColumns * kScreenLines> cells{};
  int cursorColumn = 1;
  int cursorLine = 1;

  Cell& At(int column, int line) { return cells[(line - 1) * kScreenColumns + (column - 1)]; }
  const Cell& At(int column, int line) const { return cells[(line - 1) * kScreenColumns + (column - 1)]; }
};

// One key press as the PC keyboard delivers it: an ordinary character (a code
// page 437 byte), an extended key (its scan code; the console turns it into a
// zero followed by the scan code), or the break request (Ctrl-Break, which
// terminals deliver as Ctrl-\ or as SIGINT, SIGTERM, SIGHUP or SIGQUIT).
struct Key {
  enum class Kind : uint8_t { kChar, kExtended, kBreak };
  Kind kind = Kind::kChar;
  uint8_t code = 0;

  static Key Char(uint8_t c) { return Key{Kind::kChar, c}; }
  static Key Extended(uint8_t scan) { return Key{Kind::kExtended, scan}; }
  static Key Break() { return Key{Kind::kBreak, 0}; }
  bool operator==(const Key& o) const { return kind == o.kind && code == o.code; }
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Shows the frame. Called whenever the program waits for a key and when it
  // ends; never character by character.
  virtual void Present(const Screen& screen) = 0;

  // Waits for the next key press. Returns Key::Break() as soon as a break has
  // been requested, also while waiting.
  virtual Key ReadKey() = 0;

  // Waits at most timeoutMs for a key press and returns it; nothing when
  // none came in that time. Returns Key::Break() as ReadKey does. A backend
  // that cannot wait for a limited time returns nothing at once.
  virtual std::optional<Key> ReadKeyWithin(int timeoutMs) {
    (void)timeoutMs;
    return std::nullopt;
  }

  // True once a break has been requested (the flag stays set).
  virtual bool BreakRequested() const = 0;

  // Drops keys typed ahead but not read yet.
  virtual void DiscardTypeAhead() = 0;

  // Sounds the bell at the next Present.
  virtual void Beep() = 0;
};

}  // namespace gym
