// The pseudo-terminal harness: openpty, fork and exec the program with a
// clean environment, and a libvterm screen fed with everything it writes.
#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "terminal/cp437.h"
#include "terminal/pc_palette.h"

namespace gym {

namespace {

// Compares by squared distance in RGB space, so no square root is needed. The starting distance of
// 1 << 30 is above any possible one for 8-bit components (3 * 255 * 255 = 195075), so the first
// entry is accepted; on a tie the lower index stays, because the test is strict.
int NearestPc(int r, int g, int b) {
  int best = 0;
  int bestDistance = 1 << 30;
  for (int i = 0; i < 16; ++i) {
    int dr = r - kPcPalette[i].r, dg = g - kPcPalette[i].g, db = b - kPcPalette[i].b;
    int d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

// user points to the session's master_ rather than holding a copy of it, so once Hangup has set it
// to -1 the answers are dropped instead of going to a closed descriptor.
void OnTerminalOutput(const char* bytes, size_t length, void* user) {
  // The emulator's answers to the program's queries go back as input.
  int fd = *static_cast<int*>(user);
  if (fd >= 0 && ::write(fd, bytes, length) < 0) return;
}

// Taken from the steady clock, so a change of the system time can neither stretch nor cut short a
// deadline.
long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// What the emulator reports besides the cells: titles and modes as they are
// set, and each ring of the bell.
struct PtyCallbacks {
  static_assert(VTERM_N_PROPS <= 16, "PtySession::modes_ holds every mode");
  // Titles and icon names are appended to titles_, repeats included, while other properties
  // overwrite their slot in modes_. The range check keeps a property number outside the array from
  // being stored; returning 1 tells the emulator the report was handled.
  static int TermProp(VTermProp prop, VTermValue* value, void* user) {
    PtySession& s = *static_cast<PtySession*>(user);
    if (prop == VTERM_PROP_TITLE || prop == VTERM_PROP_ICONNAME) {
      s.titles_.push_back(value->string != nullptr ? value->string : "");
    } else if (static_cast<int>(prop) >= 0 &&
               static_cast<int>(prop) < static_cast<int>(sizeof s.modes_ / sizeof s.modes_[0])) {
      // VTermValue is a union, so the property's declared type decides which member may be read.
      s.modes_[prop] = vterm_get_prop_type(prop) == VTERM_VALUETYPE_BOOL ? value->boolean : value->number;
    }
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<PtySession*>(user)->bells_;
    return 1;
  }
};

namespace {
// The entries are positional. The null ones are events the session does not follow, such as damage
// and scrolling: cells and cursor are read from the emulator when a test asks.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr, nullptr, nullptr, PtyCallbacks::TermProp, PtyCallbacks::Bell, nullptr, nullptr, nullptr,
};
}  // namespace

// The terminal is set up and its settings noted before the fork, so the program cannot have
// altered them yet. This process keeps slave_ open as well, which lets InputPending query it and
// keeps the terminal in being after the program ends, for SttySettings and the last output.
PtySession::PtySession(const Options& options)
    : latin1_(options.latin1), onOutput_(options.onOutput), rows_(options.rows), columns_(options.columns) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows_);
  ws.ws_col = static_cast<unsigned short>(columns_);
  if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  slaveName_ = ::ttyname(slave_) != nullptr ? ::ttyname(slave_) : "";
  // A known, ordinary starting state: cooked mode with echo, UTF-8 input,
  // and an erase character that no default has, so a restore that merely
  // resets to defaults is caught.
  termios modes{};
  ::tcgetattr(slave_, &modes);
  modes.c_lflag |= ICANON | ECHO | ISIG;
  modes.c_iflag |= ICRNL | IUTF8;
  modes.c_cc[VERASE] = 0x08;
  ::tcsetattr(slave_, TCSANOW, &modes);
  if (options.takeSettings) settingsBefore_ = SttySettings();

  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  // The reading end stays here. Both it and master_ are made non-blocking because Pump reads each
  // until nothing is left, and would otherwise hang on the last read.
  errorPipe_ = pipeFds[0];
  ::fcntl(errorPipe_, F_SETFL, O_NONBLOCK);
  ::fcntl(master_, F_SETFL, O_NONBLOCK);

  std::string termVar = "TERM=" + options.term;
  std::string langVar = "LANG=" + options.lang;
  startedAt_ = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  // In the child, setsid must come first: only a session leader without a controlling terminal can
  // take slave_ as its own, and that is what brings it SIGWINCH and SIGHUP. Failures leave through
  // _exit, with 126 for the directory and 127 for the exec, which WaitForExit then returns as exit
  // codes.
  if (pid == 0) {
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    int input = options.inputIsTerminal ? slave_ : ::open("/dev/null", O_RDONLY);
    ::dup2(input, 0);
    ::dup2(slave_, 1);
    ::dup2(options.errorsOnTerminal ? slave_ : pipeFds[1], 2);
    // Done after the dup2 calls, as it closes the originals. The program must not inherit master_
    // in particular, or Hangup would not close the last copy of it.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    // Blocked and ignored signals survive an exec, so whatever the test process has set is undone
    // here.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGWINCH}) ::signal(sig, SIG_DFL);
    if (::chdir(options.directory.c_str()) != 0) ::_exit(126);
    // A clean environment: nothing of the developer's own terminal.
    std::string termVarCopy = termVar;
    std::string langVarCopy = langVar;
    // The array holds bare pointers into langVarCopy, termVarCopy and more, so these strings must
    // stay alive and unchanged until execve. The list has to end in a null pointer.
    std::vector<char*> env = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>(langVarCopy.c_str()),
                              const_cast<char*>(termVarCopy.c_str())};
    std::vector<std::string> more = options.environment;
    for (std::string& entry : more) env.push_back(&entry[0]);
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(options.program.c_str()), nullptr};
    ::execve(options.program.c_str(), argv, env.data());
    ::_exit(127);
  }
  // The writing end is closed here next, so the program and its children hold the only copies and
  // the pipe reports its end when they are gone.
  pid_ = pid;
  ::close(pipeFds[1]);

  vt_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vt_, 1);
  // Passes the address of master_, so OnTerminalOutput sees the change Hangup makes.
  vterm_output_set_callback(vt_, OnTerminalOutput, &master_);
  screen_ = vterm_obtain_screen(vt_);
  // Set before the reset below, which reports the starting modes, such as a visible cursor,
  // through TermProp into modes_.
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

// A program already reaped by WaitForExit is left alone, since its process id may belong to
// another process by now. Descriptors closed by Hangup are -1 and skipped.
PtySession::~PtySession() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {master_, slave_, errorPipe_}) {
    if (fd >= 0) ::close(fd);
  }
  if (vt_ != nullptr) vterm_free(vt_);
}

// master_ is non-blocking, so a write may take only part of the bytes or none; the rest is retried
// for up to two seconds, after which it is dropped without a report.
void PtySession::Send(const std::string& bytes) {
  std::size_t done = 0;
  long long deadline = NowMs() + 2000;
  while (done < bytes.size() && NowMs() < deadline) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else {
      Pump(10);  // the program may be waiting for its output to be read
    }
  }
}

void PtySession::Signal(int signalNumber) { ::kill(pid_, signalNumber); }

// The kernel's window size, the emulator's and rows_ and columns_ must change together: LineText
// and Dump use the latter two as their bounds.
void PtySession::Resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(master_, TIOCSWINSZ, &ws);
  vterm_set_size(vt_, rows, columns);
}

// With master_ at -1, poll ignores that entry, so Pump goes on collecting standard error.
// InputPending reports false from here on, as its ioctl fails.
void PtySession::Hangup() {
  ::close(master_);
  master_ = -1;
  ::close(slave_);  // the program's own descriptors keep the terminal half-open
  slave_ = -1;
}

// Only terminal output counts for the result; standard error is collected into errors_ but does
// not make it true, so it does not restart the quiet period in WaitUntil.
bool PtySession::Pump(int timeoutMs) {
  pollfd fds[2] = {{master_, POLLIN, 0}, {errorPipe_, POLLIN, 0}};
  if (::poll(fds, 2, timeoutMs) <= 0) return false;
  char buffer[4096];
  bool any = false;
  if (master_ >= 0 && (fds[0].revents & POLLIN)) {
    for (;;) {
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      if (onOutput_) onOutput_(buffer, static_cast<std::size_t>(n));
      if (latin1_) {
        // A Latin-1 terminal: each byte from 0xA0 on is the character of that
        // number, which the emulator (reading UTF-8) is given as such.
        std::string text;
        // Byte 0xE9 becomes U+00E9, the two bytes C3 A9. Bytes below 0xA0 pass unchanged, which
        // keeps escape sequences intact.
        for (ssize_t i = 0; i < n; ++i) {
          uint8_t b = static_cast<uint8_t>(buffer[i]);
          text += b >= 0xA0 ? EncodeUtf8(b) : std::string(1, static_cast<char>(b));
        }
        vterm_input_write(vt_, text.data(), text.size());
      } else {
        vterm_input_write(vt_, buffer, static_cast<size_t>(n));
      }
      any = true;
    }
  }
  // POLLHUP is accepted too, since a pipe whose writers are gone may still hold text.
  if (fds[1].revents & (POLLIN | POLLHUP)) {
    for (;;) {
      ssize_t n = ::read(errorPipe_, buffer, sizeof buffer);
      if (n <= 0) break;
      errors_.append(buffer, static_cast<size_t>(n));
    }
  }
  return any;
}

// done is tested only after 60 ms without output, counted from the call at the earliest: with
// output at 10 and 50 ms, the first test comes at about 110 ms. At the deadline it is tested once
// more, quiet or not.
bool PtySession::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  constexpr int kQuietMs = 60;
  long long deadline = NowMs() + timeoutMs;
  long long lastOutput = NowMs();
  for (;;) {
    long long now = NowMs();
    if (now - lastOutput >= kQuietMs && done()) return true;
    if (now >= deadline) return done();
    if (Pump(20)) lastOutput = NowMs();
  }
}

bool PtySession::InputPending() const {
  int unread = 0;
  return ::ioctl(slave_, FIONREAD, &unread) == 0 && unread > 0;
}

bool PtySession::WaitForInputRead(int timeoutMs) {
  long long deadline = NowMs() + timeoutMs;
  for (;;) {
    if (!InputPending()) return true;
    if (NowMs() >= deadline) return false;
    // Keeps the output flowing, as a program blocked on writing would never get to its input.
    Pump(5);
  }
}

// Output is pumped between the checks so that a full terminal buffer cannot keep the program from
// ending. Meant to be called once, because a reaped child cannot be waited for again.
std::optional<int> PtySession::WaitForExit(int timeoutMs, rusage* usage) {
  long long deadline = NowMs() + timeoutMs;
  int status = 0;
  for (;;) {
    pid_t r = ::wait4(pid_, &status, WNOHANG, usage);
    if (r == pid_) break;
    if (NowMs() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::wait4(pid_, nullptr, 0, usage);
      exited_ = true;
      return std::nullopt;
    }
    Pump(20);
  }
  // Tells the destructor that there is nothing left to kill or reap.
  exited_ = true;
  // Take what it wrote before it ended: the pseudo-terminal keeps it.
  while (Pump(30)) {
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

// A cell can hold a base character with combining ones, all of which are joined. An empty cell
// gives a space, so that later columns of LineText keep their place.
std::string PtySession::CellText(int column, int line) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{line - 1, column - 1}, &cell);
  std::string text;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) text += EncodeUtf8(cell.chars[i]);
  return text.empty() ? " " : text;
}

std::string PtySession::LineText(int line) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) text += CellText(column, line);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int PtySession::PcColour(int column, int line, bool foreground) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{line - 1, column - 1}, &cell);
  VTermColor colour = foreground ? cell.fg : cell.bg;
  // Tested before any conversion, because as an RGB value a default colour could no longer be told
  // from a chosen one.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
    int idx = colour.indexed.idx;
    // Index 9 gives kPcToAnsi[1] + 8, and so does index 1 in bold. Bold does not brighten a
    // background.
    bool bright = idx >= 8 || (foreground && cell.attrs.bold);
    return kPcToAnsi[idx & 7] + (bright ? 8 : 0);  // the map is its own inverse
  }
  // Reached by palette indexes from 16 on and by direct RGB colours, which have no exact PC
  // number.
  vterm_screen_convert_color_to_rgb(screen_, &colour);
  return NearestPc(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

int PtySession::ForegroundColour(int column, int line) const { return PcColour(column, line, true); }
int PtySession::BackgroundColour(int column, int line) const { return PcColour(column, line, false); }

// The emulator counts from 0, the tests from 1.
int PtySession::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

int PtySession::CursorLine() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

std::string PtySession::Dump() const {
  std::string out;
  for (int line = 1; line <= rows_; ++line) out += LineText(line) + "\n";
  return out;
}

// The letters come in a fixed order, so equal looks give equal strings: bold and underlined in
// font 2 is "bu2".
std::string PtySession::CellStyle(int column, int line) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{line - 1, column - 1}, &cell);
  std::string style;
  if (cell.attrs.bold) style += 'b';
  if (cell.attrs.underline) style += 'u';
  if (cell.attrs.italic) style += 'i';
  if (cell.attrs.blink) style += 'k';
  if (cell.attrs.reverse) style += 'r';
  if (cell.attrs.strike) style += 's';
  if (cell.attrs.font) style += std::to_string(cell.attrs.font);
  return style;
}

// A mode that was never reported reads as 0.
std::string PtySession::Modes() const {
  return "cursor shown " + std::to_string(modes_[VTERM_PROP_CURSORVISIBLE]) + ", blinking " +
         std::to_string(modes_[VTERM_PROP_CURSORBLINK]) + ", alternate screen " +
         std::to_string(modes_[VTERM_PROP_ALTSCREEN]) + ", reverse " + std::to_string(modes_[VTERM_PROP_REVERSE]) +
         ", cursor shape " + std::to_string(modes_[VTERM_PROP_CURSORSHAPE]) + ", mouse " +
         std::to_string(modes_[VTERM_PROP_MOUSE]);
}

// Runs stty on the device by name, so it works whether or not the program is still running. Error
// text is captured with the output, so a failed stty shows up in a comparison instead of giving an
// empty string.
std::string PtySession::SttySettings() const {
  std::string command = "stty -g -F '" + slaveName_ + "' 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return "(stty could not run)";
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
  ::pclose(p);
  return out;
}

}  // namespace gym
