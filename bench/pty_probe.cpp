// The pseudo-terminal probe: openpty, fork and exec with a clean
// environment, a libvterm screen fed with everything the program writes.
#include "pty_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

long long NowNs() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

void OnEmulatorOutput(const char* bytes, size_t length, void* user) {
  // The emulator's answers to the program's queries go back as input.
  int fd = *static_cast<int*>(user);
  if (fd >= 0 && ::write(fd, bytes, length) < 0) return;
}

std::string Utf8(uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace

PtyProbe::PtyProbe(const std::string& program, const std::string& directory, const std::string& term,
                   int rows, int columns)
    : rows_(rows), columns_(columns) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  termios modes{};
  ::tcgetattr(slave_, &modes);
  modes.c_lflag |= ICANON | ECHO | ISIG;
  modes.c_iflag |= ICRNL | IUTF8;
  ::tcsetattr(slave_, TCSANOW, &modes);
  ::fcntl(master_, F_SETFL, O_NONBLOCK);

  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, OnEmulatorOutput, &master_);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);

  std::string termVar = "TERM=" + term;
  startNs_ = NowNs();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    ::dup2(slave_, 0);
    ::dup2(slave_, 1);
    int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 2);
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    char* env[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("LANG=C.UTF-8"),
                   const_cast<char*>(termVar.c_str()), nullptr};
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execve(program.c_str(), argv, env);
    ::_exit(127);
  }
  pid_ = pid;
}

PtyProbe::~PtyProbe() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  if (vt_ != nullptr) vterm_free(vt_);
}

void PtyProbe::Send(const std::string& bytes) {
  std::size_t done = 0;
  long long deadline = NowNs() + 2'000'000'000LL;
  while (done < bytes.size() && NowNs() < deadline) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else {
      Pump(5);
    }
  }
}

void PtyProbe::Resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(master_, TIOCSWINSZ, &ws);
  vterm_set_size(vt_, rows, columns);
}

std::size_t PtyProbe::Pump(int timeoutMs) {
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) return 0;
  long long now = NowNs();
  char buffer[65536];
  std::size_t total = 0;
  for (;;) {
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    vterm_input_write(vt_, buffer, static_cast<size_t>(n));
    output_.append(buffer, static_cast<std::size_t>(n));
    total += static_cast<std::size_t>(n);
  }
  if (total > 0) {
    bytesOut_ += total;
    lastOutputNs_ = now;
  }
  return total;
}

long long PtyProbe::WaitFor(const std::function<bool()>& done, int timeoutMs) {
  long long deadline = NowNs() + timeoutMs * 1'000'000LL;
  while (NowNs() < deadline) {
    if (Pump(10) > 0 && done()) return lastOutputNs_;
  }
  return -1;
}

bool PtyProbe::Settle(int quietMs, int timeoutMs) {
  long long deadline = NowNs() + timeoutMs * 1'000'000LL;
  long long quietSince = NowNs();
  while (NowNs() < deadline) {
    int unread = 0;
    bool inputTaken = ::ioctl(slave_, FIONREAD, &unread) != 0 || unread == 0;
    if (Pump(5) > 0 || !inputTaken) {
      quietSince = NowNs();
      continue;
    }
    if (NowNs() - quietSince >= quietMs * 1'000'000LL) return true;
  }
  return false;
}

bool PtyProbe::Wait(int timeoutMs, rusage& usage) {
  long long deadline = NowNs() + timeoutMs * 1'000'000LL;
  int status = 0;
  for (;;) {
    pid_t r = ::wait4(pid_, &status, WNOHANG, &usage);
    if (r == pid_) break;
    if (NowNs() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::wait4(pid_, &status, 0, &usage);
      exited_ = true;
      return false;
    }
    Pump(5);
  }
  exited_ = true;
  while (Pump(20) > 0) {
  }
  return WIFEXITED(status);
}

long PtyProbe::PeakResidentKb() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      long kb = -1;
      status >> kb;
      return kb;
    }
    status.ignore(1 << 20, '\n');
  }
  return -1;
}

Snapshot PtyProbe::Take() const {
  Snapshot s;
  s.rows = rows_;
  s.columns = columns_;
  s.cells.resize(static_cast<std::size_t>(rows_ * columns_));
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < columns_; ++column) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
      CellView& v = s.cells[static_cast<std::size_t>(row * columns_ + column)];
      v.ch = cell.chars[0] == 0 ? ' ' : cell.chars[0];
      v.look.fg = cell.fg;
      v.look.bg = cell.bg;
      v.look.bold = cell.attrs.bold;
      v.look.blink = cell.attrs.blink;
      v.look.reverse = cell.attrs.reverse;
      v.look.underline = cell.attrs.underline;
    }
  }
  VTermState* state = vterm_obtain_state(vt_);
  VTermPos pos{};
  vterm_state_get_cursorpos(state, &pos);
  s.cursorRow = pos.row;
  s.cursorColumn = pos.col;
  VTermValue value{};
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
  s.pen.fg = value.color;
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
  s.pen.bg = value.color;
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &value);
  s.pen.bold = value.boolean != 0;
  vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &value);
  s.pen.blink = value.boolean != 0;
  vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &value);
  s.pen.reverse = value.boolean != 0;
  vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &value);
  s.pen.underline = value.number;
  return s;
}

std::string PtyProbe::LineText(int line) const {
  std::string text;
  for (int column = 0; column < columns_; ++column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{line - 1, column}, &cell);
    text += Utf8(cell.chars[0] == 0 ? ' ' : cell.chars[0]);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}
