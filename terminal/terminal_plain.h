// A terminal for a program that runs without one, from a script: every byte
// of the input stream is one key, and what the program writes on its screen
// goes out as plain text lines. SIGINT, SIGTERM, SIGHUP and SIGQUIT request a
// break, as on the real terminal.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "terminal/terminal.h"

namespace gym {

class PlainTerminal : public Terminal {
 public:
  // Reads keys from inputFd and writes text to output. At the end of the
  // input every key read returns endOfInputKey.
  PlainTerminal(int inputFd, std::FILE* output, uint8_t endOfInputKey);
  ~PlainTerminal() override;

  // Writes the lines of the frame that differ from what was written before,
  // up to the cursor's line, each as one line of text.
  void Present(const Screen& screen) override;
  Key ReadKey() override;
  bool BreakRequested() const override;
  // True once the input has ended (or could not be read).
  bool InputEnded() const { return atEnd_; }
  void DiscardTypeAhead() override {}
  void Beep() override {}

 private:
  int inputFd_;
  std::FILE* output_;
  uint8_t endOfInputKey_;
  bool atEnd_ = false;
  std::vector<std::string> written_;  // the text written for each screen line
};

// A screen line as plain text: trailing blanks cut, code page 437 characters
// as UTF-8, control bytes as blanks.
std::string PlainLineText(const Screen& screen, int line);

}  // namespace gym
