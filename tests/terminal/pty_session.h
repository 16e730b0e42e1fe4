// A real program in a pseudo-terminal of its own, read back through a
// terminal emulator (libvterm, with an xterm-like alternate screen): the
// tests type bytes, send signals, resize the window and look at the cells,
// their colours and the cursor as a person would see them. Every wait has a
// time limit, and a program still running at the end is killed, so a test
// can fail but never hang. The terminal benchmark runs its programs in the
// same session and adds its byte accounting on top (bench/pty_probe.h).
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace gym {

class PtySession {
 public:
  struct Options {
    std::string program;    // path of the executable
    std::string directory;  // where it runs
    std::string term;       // its TERM
    int rows = 25;
    int columns = 80;
    bool inputIsTerminal = true;                // false: standard input is /dev/null
    bool errorsOnTerminal = false;              // true: standard error is the terminal too, as in a shell
    std::string lang = "C.UTF-8";               // its LANG
    std::vector<std::string> environment = {};  // more NAME=value entries for it
    // The terminal's character set is ISO-8859-1 instead of UTF-8: every
    // byte the program writes from 0xA0 on is one character.
    bool latin1 = false;
    // Note the terminal's settings before the start (SttySettingsBefore);
    // off for a measurement, as it runs stty first.
    bool takeSettings = true;
    // Called with every piece the program writes, as it is read and before
    // the emulator gets it: for byte accounting.
    std::function<void(const char* bytes, std::size_t count)> onOutput = nullptr;
  };

  // Starts the program; throws std::runtime_error when the pseudo-terminal
  // or the process cannot be made.
  explicit PtySession(const Options& options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types bytes as the terminal would send them.
  void Send(const std::string& bytes);
  void Signal(int signalNumber);
  // Changes the window size (the program gets SIGWINCH from the kernel).
  void Resize(int rows, int columns);
  // Closes the terminal's side, as when its window is closed: the program
  // gets SIGHUP and its output goes nowhere.
  void Hangup();

  // Feeds the program's output to the emulator until `done` holds and the
  // program has written nothing more for a moment (so a frame is seen
  // whole), or timeoutMs has passed; returns done().
  bool WaitUntil(const std::function<bool()>& done, int timeoutMs);
  // Feeds what the program wrote within timeoutMs to the emulator; returns
  // true when there was something.
  bool Pump(int timeoutMs);
  // True while the program has not read everything typed so far.
  bool InputPending() const;
  // Waits until the program has read everything typed so far; returns
  // false when it did not within timeoutMs.
  bool WaitForInputRead(int timeoutMs);
  // Waits for the program to end and takes the rest of its output; returns
  // its exit code, or nullopt when it did not end in time (it is killed) or
  // was killed by a signal. usage, when given, gets its resource use.
  std::optional<int> WaitForExit(int timeoutMs, rusage* usage = nullptr);

  // The program's process id, and the moment just before it was forked.
  int Pid() const { return pid_; }
  std::chrono::steady_clock::time_point StartedAt() const { return startedAt_; }
  // The emulator itself, for a caller that reads more of its state than
  // these functions give (a benchmark's whole-screen snapshots).
  VTerm* Emulator() const { return vt_; }
  VTermScreen* EmulatorScreen() const { return screen_; }

  // What the emulator shows; lines and columns count from 1.
  std::string LineText(int line) const;  // UTF-8, trailing blanks cut
  std::string CellText(int column, int line) const;
  // The PC colour (0-15) nearest to a cell's foreground or background, as
  // shown (bold makes a dark ANSI colour bright); -1 for the terminal's
  // default colour.
  int ForegroundColour(int column, int line) const;
  int BackgroundColour(int column, int line) const;
  int CursorColumn() const;
  int CursorLine() const;
  // The whole screen, for failure messages.
  std::string Dump() const;
  // A cell's looks other than its colours, as letters: b bold, u underline,
  // i italic, k blink, r reverse, s strike, and a font number when not 0;
  // empty for a plain cell.
  std::string CellStyle(int column, int line) const;

  // How often the terminal's bell has rung.
  int BellCount() const { return bells_; }
  // Every window title and icon name the program has set, in order.
  const std::vector<std::string>& TitlesSet() const { return titles_; }
  // The modes a program can switch (cursor shown and blinking, alternate
  // screen, reverse video, cursor shape, mouse reporting) as one text, for
  // comparing the terminal's state at two moments.
  std::string Modes() const;

  // The terminal's settings as `stty -g` prints them, now and as they were
  // before the program started.
  std::string SttySettings() const;
  const std::string& SttySettingsBefore() const { return settingsBefore_; }
  // What the program wrote to standard error.
  const std::string& ErrorOutput() const { return errors_; }

 private:
  int PcColour(int column, int line, bool foreground) const;
  friend struct PtyCallbacks;  // the emulator's reports of titles, modes and the bell

  int master_ = -1;
  int slave_ = -1;
  int errorPipe_ = -1;
  int pid_ = -1;
  bool exited_ = false;
  bool latin1_ = false;
  std::function<void(const char*, std::size_t)> onOutput_;
  std::chrono::steady_clock::time_point startedAt_{};
  std::string slaveName_;
  std::string errors_;
  std::string settingsBefore_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_;
  int columns_;
  int bells_ = 0;
  std::vector<std::string> titles_;
  int modes_[16] = {};  // the last value of each boolean or numeric mode, by its number
};

}  // namespace gym
