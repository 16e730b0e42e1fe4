// The real terminal backend, on ncursesw: presents frames with code page 437
// glyphs and the PC colours, turns terminal key sequences into PC keys, and
// turns SIGINT, SIGTERM, SIGHUP and SIGQUIT into the break request. A window
// smaller than 80x25 shows a notice until it is enlarged.
#pragma once

#include <memory>

#include "terminal/terminal.h"

namespace gym {

class CursesTerminal : public Terminal {
 public:
  // Takes over the terminal (standard input and output). Throws
  // std::runtime_error with a one-line reason when it cannot be used (not a
  // terminal, TERM unset or unknown); the terminal is then left untouched.
  CursesTerminal();
  // Restores the terminal, leaving the last frame visible.
  ~CursesTerminal() override;

  // Gives the terminal back as it was found; the last frame stays visible in
  // the terminal's normal screen. With reportFollows (a failure report
  // follows, on this terminal or elsewhere) the cursor is left at the start
  // of the line below the frame. Safe to call more than once.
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
