// The real terminal backend on Windows, on the Win32 console API: presents
// frames as console cells (the PC attribute byte is the console's own, the
// code page 437 bytes become their Unicode glyphs), reads key events as PC
// keys, and turns Ctrl-Break, Ctrl-C delivered as a signal, and the closing
// of the console window into the break request.
#pragma once

#include <memory>

#include "terminal/terminal.h"

namespace gym {

class WindowsConsoleTerminal : public Terminal {
 public:
  // Takes over the console the program runs in (one is made when it has
  // none): raw key input, the PC palette, a window of at least 80x25.
  // Throws std::runtime_error when no console can be had.
  WindowsConsoleTerminal();
  // Restores the console, leaving the last frame visible.
  ~WindowsConsoleTerminal() override;

  // Gives the console back as it was found (input and output modes, buffer
  // and window size, palette, text colour, cursor); the last frame stays in
  // the console's buffer with the cursor behind it; with reportFollows,
  // when standard error is this console, at the start of the line below the
  // frame, where the caller writes its report. Safe to call more than once.
  void Restore(bool reportFollows = false);

  void Present(const Screen& screen) override;
  Key ReadKey() override;
  std::optional<Key> ReadKeyWithin(int timeoutMs) override;
  bool BreakRequested() const override;
  void DiscardTypeAhead() override;
  void Beep() override;

 private:
  // The next key, waiting at most timeoutMs (-1: as long as it takes).
  std::optional<Key> ReadKeyUntil(int timeoutMs);
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace gym
