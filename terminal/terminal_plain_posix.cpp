// The plain-text terminal for runs without a terminal.
#include "terminal/terminal_plain.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "terminal/cp437.h"

namespace gym {

namespace {

volatile std::sig_atomic_t plainBreakRequested = 0;

void RequestBreak(int) { plainBreakRequested = 1; }

void InstallBreakHandlers() {
  struct sigaction action {};
  action.sa_handler = RequestBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a waiting read returns at once
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
}

}  // namespace

std::string PlainLineText(const Screen& screen, int line) {
  std::string text;
  int last = kScreenColumns;
  while (last >= 1 && screen.At(last, line).ch == ' ') --last;
  for (int column = 1; column <= last; ++column) {
    uint8_t ch = screen.At(column, line).ch;
    text += ch < 0x20 ? std::string(" ") : EncodeUtf8(Cp437ToUnicode(ch));
  }
  return text;
}

PlainTerminal::PlainTerminal(int inputFd, std::FILE* output, uint8_t endOfInputKey)
    : inputFd_(inputFd), output_(output), endOfInputKey_(endOfInputKey) {
  InstallBreakHandlers();
}

PlainTerminal::~PlainTerminal() { std::fflush(output_); }

void PlainTerminal::Present(const Screen& screen) {
  // The lines that hold text, and the cursor's line once it has text.
  int lastLine = screen.cursorLine - 1;
  for (int line = kScreenLines; line > lastLine; --line) {
    if (!PlainLineText(screen, line).empty()) {
      lastLine = line;
      break;
    }
  }
  std::vector<std::string> lines;
  for (int line = 1; line <= lastLine; ++line) lines.push_back(PlainLineText(screen, line));
  std::size_t first = 0;
  while (first < lines.size() && first < written_.size() && lines[first] == written_[first]) ++first;
  for (std::size_t i = first; i < lines.size(); ++i) std::fprintf(output_, "%s\n", lines[i].c_str());
  written_ = lines;
  std::fflush(output_);
}

Key PlainTerminal::ReadKey() {
  for (;;) {
    if (plainBreakRequested) return Key::Break();
    if (atEnd_) return Key::Char(endOfInputKey_);
    unsigned char byte;
    ssize_t n = ::read(inputFd_, &byte, 1);
    if (n == 1) return Key::Char(byte);
    if (n < 0 && errno == EINTR) continue;
    atEnd_ = true;  // the end of the input, or an input that cannot be read
  }
}

bool PlainTerminal::BreakRequested() const { return plainBreakRequested != 0; }

}  // namespace gym
