// The real terminal backend. Output goes through ncursesw: each frame is drawn
// into stdscr and refreshed once, so ncurses sends only what changed. Input
// is read as raw bytes from standard input and turned into PC keys by the
// key decoder. SIGINT, SIGTERM, SIGHUP and SIGQUIT only set the break flag,
// as Ctrl-\ does (the terminal's quit character, read here as a key);
// the wait for input is a ppoll with those signals blocked outside it, so a
// signal always ends the wait at once. Restore gives the terminal back as it
// was found and reprints the last frame on the normal screen, where it stays
// visible after the program, as on the PC. A terminal of 24 lines shows 24
// lines of the 80x25 frame (screen_window.h).
#include "terminal/terminal_curses.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "terminal/cp437.h"
#include "terminal/key_decoder.h"
#include "terminal/pc_keys.h"
#include "terminal/pc_palette.h"
#include "terminal/screen_window.h"

namespace gym {

namespace {

// The break request: the number of the signal that asked for it, or 0. The
// one piece of state a signal handler touches.
volatile std::sig_atomic_t gBreakSignal = 0;

extern "C" void OnBreakSignal(int signalNumber) { gBreakSignal = signalNumber; }
// SIGWINCH and SIGCONT only end the wait for input; what changed is looked
// up afterwards (the window size, the terminal modes).
extern "C" void OnWakeSignal(int) {}

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT, SIGPIPE};
constexpr std::size_t kSignalCount = sizeof kHandledSignals / sizeof kHandledSignals[0];

const char kSmallNotice[] = "Please enlarge the terminal to 80x24";
const char kSmallNoticeLeave[] = "Ctrl-\\ breaks off.";

// The entry of the 256-colour palette nearest to an RGB colour, among the
// colour cube (16-231) and the grey ramp (232-255), whose values are the same
// everywhere; entries 0-15 follow each user's theme and are left out.
int Nearest256(const PcRgb& c) {
  static constexpr int kCube[6] = {0, 95, 135, 175, 215, 255};
  auto distance = [](const PcRgb& a, const PcRgb& b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
  };
  int best = 16;
  int bestDistance = INT_MAX;
  for (int i = 16; i < 256; ++i) {
    PcRgb p;
    if (i < 232) {
      int n = i - 16;
      p = {kCube[n / 36], kCube[(n / 6) % 6], kCube[n % 6]};
    } else {
      int v = 8 + 10 * (i - 232);
      p = {v, v, v};
    }
    int d = distance(c, p);
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

enum class ColourMode : uint8_t {
  kNone,    // no colours: only the characters
  kAnsi8,   // eight colours, bright foregrounds as bold
  kAnsi16,  // sixteen colours
  k256,     // the nearest 256-colour entries
};

// How one PC attribute is shown: terminal colour numbers and attributes.
struct Look {
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool operator==(const Look& o) const { return fg == o.fg && bg == o.bg && bold == o.bold && blink == o.blink; }
  bool operator!=(const Look& o) const { return !(*this == o); }
};

Look LookOf(uint8_t attr, ColourMode mode) {
  Look look;
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  look.blink = (attr & 0x80) != 0;
  switch (mode) {
    case ColourMode::kNone: break;
    case ColourMode::kAnsi8:
      look.fg = kPcToAnsi[fg & 7];
      look.bg = kPcToAnsi[bg];
      look.bold = fg >= 8;
      break;
    case ColourMode::kAnsi16:
      look.fg = kPcToAnsi[fg & 7] + (fg >= 8 ? 8 : 0);
      look.bg = kPcToAnsi[bg];
      break;
    case ColourMode::k256: {
      // Looked up once per PC colour: a search for each of the 256
      // attributes took 0.4 ms of every start.
      static const std::array<int, 16> kNearest = [] {
        std::array<int, 16> t{};
        for (int i = 0; i < 16; ++i) t[i] = Nearest256(kPcPalette[i]);
        return t;
      }();
      look.fg = kNearest[fg];
      look.bg = kNearest[bg];
      break;
    }
  }
  return look;
}

// A terminfo string capability, or nullptr when the terminal lacks it.
const char* Capability(const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return nullptr;
  return s;
}

// A capability's bytes without its padding marks ($<5>), which only slow
// serial lines need.
std::string WithoutPadding(const char* s) {
  std::string out;
  if (s == nullptr) return out;
  for (const char* p = s; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

// Writes all of bytes to fd, retrying after signals; gives up on any other
// failure (a terminal that is gone takes nothing).
void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// How one code page 437 byte is shown: a character of the locale, or,
// where the locale lacks it, a letter of the terminal's alternate character
// set (acs, with ch the ASCII stand-in for a terminal without that set) or
// a plain ASCII stand-in.
struct Glyph {
  wchar_t ch = L' ';
  char acs = 0;
};

// Everything the backend keeps between calls.
struct TerminalState {
  int inFd = STDIN_FILENO;
  int outFd = STDOUT_FILENO;

  // What was found, to be given back.
  termios savedIn{};
  termios savedOut{};
  bool modesSaved = false;
  struct sigaction savedActions[kSignalCount] {};
  bool handlersInstalled = false;
  std::string savedLocale;
  bool localeChanged = false;

  SCREEN* screen = nullptr;
  bool cursesActive = false;  // between newterm and endwin
  termios programModes{};     // the raw modes in force while running
  ColourMode colourMode = ColourMode::kNone;
  std::array<Look, 256> looks{};           // how each PC attribute is shown
  std::array<short, 256> pairOfAttr{};     // its colour pair; -1 until first used
  std::vector<std::pair<int, int>> pairs;  // colour pair n+1 is pairs[n] (fg, bg)
  std::array<Glyph, 256> glyphs{};         // how each code page 437 byte is shown
  // In a locale of single-byte characters (ISO-8859-1, ...), what each typed
  // byte stands for; otherwise typed characters are UTF-8.
  std::optional<EightBitCharset> inputCharset;
  bool asciiOnly = false;  // the locale has no character beyond ASCII (C, POSIX)

  int rowCount = 0;
  int columnCount = 0;
  bool tooSmall = false;
  bool breakKeyPressed = false;  // Ctrl-\ was typed

  Screen last;  // the last frame presented
  bool haveFrame = false;
  bool beepPending = false;

  std::vector<uint8_t> pending;  // bytes read but not yet decoded
  bool inputGone = false;        // standard input ended or failed: the terminal is gone
};

// The colour pair for a foreground and background, set up on first use; 0
// (the terminal's own colours) when the terminal has no pair left.
short PairFor(TerminalState& s, int fg, int bg) {
  for (std::size_t i = 0; i < s.pairs.size(); ++i) {
    if (s.pairs[i].first == fg && s.pairs[i].second == bg) return static_cast<short>(i + 1);
  }
  int number = static_cast<int>(s.pairs.size()) + 1;
  if (number >= COLOR_PAIRS || number > SHRT_MAX) return 0;
  if (init_pair(static_cast<short>(number), static_cast<short>(fg), static_cast<short>(bg)) == ERR) return 0;
  s.pairs.emplace_back(fg, bg);
  return static_cast<short>(number);
}

// True when the locale's character set is plain ASCII (the C and POSIX
// locales): single bytes, none from 0x80 on a character.
bool LocaleIsAsciiOnly() {
  if (MB_CUR_MAX != 1) return false;
  for (int b = 0x80; b < 0x100; ++b) {
    char c = static_cast<char>(b);
    wchar_t w;
    std::mbstate_t state{};
    if (std::mbrtowc(&w, &c, 1, &state) == 1) return false;
  }
  return true;
}

// The glyph shown for every code page 437 byte in the current locale: its
// Unicode character where the locale can encode it, else a line of the
// alternate character set, else an ASCII stand-in. An ASCII-only locale
// gets ASCII stand-ins for everything beyond ASCII: nothing there says that
// the terminal understands anything else.
void ChooseGlyphs(TerminalState& s) {
  for (int b = 0; b < 256; ++b) {
    uint8_t byte = static_cast<uint8_t>(b);
    wchar_t w = static_cast<wchar_t>(Cp437ToUnicode(byte));
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    Glyph& glyph = s.glyphs[b];
    if (s.asciiOnly) {
      glyph = Glyph{static_cast<wchar_t>(Cp437AsciiStandIn(byte)), 0};
    } else if (std::wcrtomb(bytes, w, &state) != static_cast<std::size_t>(-1)) {
      glyph = Glyph{w, 0};
    } else if (char letter = Cp437LineDrawing(byte)) {
      glyph = Glyph{static_cast<wchar_t>(LineDrawingAsciiStandIn(letter)), letter};
    } else {
      glyph = Glyph{static_cast<wchar_t>(Cp437AsciiStandIn(byte)), 0};
    }
  }
}

// In a locale whose characters are single bytes and not UTF-8, the code
// page 437 byte of each typed byte from 0x80 on, for the key decoder. In an
// ASCII-only locale a byte from 0x80 on is taken as it comes, as the PC's
// keyboard would give it.
void ChooseInputCharset(TerminalState& s) {
  s.inputCharset.reset();
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 || MB_CUR_MAX != 1) return;
  EightBitCharset charset;
  charset.fill(-1);
  if (s.asciiOnly) {
    for (int b = 0x80; b < 0x100; ++b) charset[b] = static_cast<int16_t>(b);
    s.inputCharset = charset;
    return;
  }
  for (int b = 0x80; b < 0x100; ++b) {
    char c = static_cast<char>(b);
    wchar_t w;
    std::mbstate_t state{};
    if (std::mbrtowc(&w, &c, 1, &state) != 1) continue;
    if (std::optional<uint8_t> byte = UnicodeToCp437(static_cast<char32_t>(w))) charset[b] = *byte;
  }
  s.inputCharset = charset;
}

// Takes the character type of the environment's locale (LANG, LC_ALL,
// LC_CTYPE); one that cannot be set leaves the C locale, ASCII only.
void ChooseLocale(TerminalState& s) {
  const char* before = std::setlocale(LC_CTYPE, nullptr);
  s.savedLocale = before != nullptr ? before : "C";
  s.localeChanged = true;
  if (std::setlocale(LC_CTYPE, "") == nullptr) std::setlocale(LC_CTYPE, "C");
  s.asciiOnly = LocaleIsAsciiOnly();
}

void InstallHandlers(TerminalState& s) {
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    int sig = kHandledSignals[i];
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a signal must end a wait
    if (sig == SIGPIPE) {
      action.sa_handler = SIG_IGN;  // a vanished terminal must not kill us
    } else if (sig == SIGWINCH || sig == SIGCONT) {
      action.sa_handler = OnWakeSignal;
    } else {
      action.sa_handler = OnBreakSignal;
    }
    sigaction(sig, &action, &s.savedActions[i]);
  }
  s.handlersInstalled = true;
}

sigset_t HandledSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kHandledSignals) sigaddset(&set, sig);
  return set;
}

// True while output can reach the terminal. After a hangup (SIGHUP, or
// input that ended) only if the terminal still takes output without waiting.
bool OutputUsable(const TerminalState& s) {
  if (gBreakSignal != SIGHUP && !s.inputGone) return true;
  pollfd p{s.outFd, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) && !(p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

// Looks up the window size; on a change tells ncurses and returns true.
bool UpdateWindowSize(TerminalState& s) {
  winsize ws{};
  int rowCount = s.rowCount;
  int columnCount = s.columnCount;
  if (::ioctl(s.outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rowCount = ws.ws_row;
    columnCount = ws.ws_col;
  }
  bool changed = rowCount != s.rowCount || columnCount != s.columnCount;
  if (changed) {
    s.rowCount = rowCount;
    s.columnCount = columnCount;
    resize_term(rowCount, columnCount);
    clearok(curscr, TRUE);
  }
  s.tooSmall = s.rowCount < kMinimumTerminalLines || s.columnCount < kScreenColumns;
  return changed;
}

// After the program was stopped and continued, the shell may have put its
// own modes back: puts the program's modes in force again and returns true.
bool RestoreProgramModes(TerminalState& s) {
  termios now{};
  if (::tcgetattr(s.outFd, &now) != 0 || SameModes(now, s.programModes)) return false;
  ::tcsetattr(s.outFd, TCSANOW, &s.programModes);
  clearok(curscr, TRUE);
  return true;
}

// The first key of the bytes read so far, in the locale's character set.
KeyDecoding Decode(const TerminalState& s, bool timedOut) {
  if (s.inputCharset) return DecodeKey(s.pending.data(), s.pending.size(), timedOut, *s.inputCharset);
  return DecodeKey(s.pending.data(), s.pending.size(), timedOut);
}

void DrawNotice(TerminalState& s) {
  werase(stdscr);
  mvaddnstr(0, 0, kSmallNotice, s.columnCount);
  std::string size = "(now " + std::to_string(s.columnCount) + "x" + std::to_string(s.rowCount) + ")";
  if (s.rowCount > 1) mvaddnstr(1, 0, size.c_str(), s.columnCount);
  if (s.rowCount > 2) mvaddnstr(2, 0, kSmallNoticeLeave, s.columnCount);
  wrefresh(stdscr);
}

// Draws the last frame (or, while the window is too small, the notice) and
// refreshes the terminal once.
void Draw(TerminalState& s) {
  if (!s.cursesActive || !s.haveFrame) return;
  if (s.tooSmall) {
    DrawNotice(s);
    return;
  }
  int first = FirstShownLine(s.last, s.rowCount);
  int lastLine = std::min(kScreenLines, first + s.rowCount - 1);
  for (int line = first; line <= lastLine; ++line) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& cell = s.last.At(column, line);
      const Look& look = s.looks[cell.attr];
      attr_t attrs = A_NORMAL;
      if (look.bold) attrs |= A_BOLD;
      if (look.blink) attrs |= A_BLINK;
      short& pair = s.pairOfAttr[cell.attr];
      if (pair < 0) pair = look.fg >= 0 ? PairFor(s, look.fg, look.bg) : 0;
      const Glyph& glyph = s.glyphs[cell.ch];
      // A line of the alternate character set: ncurses sends the
      // terminal's own character for it, or a stand-in where it has none.
      wchar_t text[2] = {glyph.acs != 0 ? static_cast<wchar_t>(glyph.acs) : glyph.ch, L'\0'};
      if (glyph.acs != 0) attrs |= A_ALTCHARSET;
      cchar_t cc;
      setcchar(&cc, text, attrs, pair, nullptr);
      mvadd_wch(line - first, column - 1, &cc);  // the bottom right cell reports ERR, yet is drawn
    }
  }
  move(std::max(s.last.cursorLine - first, 0), s.last.cursorColumn - 1);
  wrefresh(stdscr);
}

// The bytes that select a look outside curses: everything off, then bold,
// blink and the colours.
std::string LookBytes(const Look& look) {
  std::string out = WithoutPadding(Capability("sgr0"));
  if (look.bold) out += WithoutPadding(Capability("bold"));
  if (look.blink) out += WithoutPadding(Capability("blink"));
  const char* setaf = Capability("setaf");
  const char* setab = Capability("setab");
  if (look.fg >= 0 && setaf != nullptr) out += WithoutPadding(tiparm(setaf, look.fg));
  if (look.bg >= 0 && setab != nullptr) out += WithoutPadding(tiparm(setab, look.bg));
  return out;
}

// The bytes that show a glyph outside curses: the locale's bytes of its
// character, or a line of the alternate character set (switched on and
// off around it, as the looks' sgr0 may switch it off anyway) where the
// terminal has that line, else its ASCII stand-in.
std::string GlyphBytes(const Glyph& glyph) {
  if (glyph.acs != 0) {
    const char* smacs = Capability("smacs");
    const char* rmacs = Capability("rmacs");
    const char* acsc = Capability("acsc");
    if (smacs != nullptr && rmacs != nullptr && acsc != nullptr) {
      for (const char* p = acsc; p[0] != '\0' && p[1] != '\0'; p += 2) {
        if (p[0] == glyph.acs) return WithoutPadding(smacs) + p[1] + WithoutPadding(rmacs);
      }
    }
  }
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  std::size_t n = std::wcrtomb(bytes, glyph.ch, &state);
  return n == static_cast<std::size_t>(-1) ? std::string(1, ' ') : std::string(bytes, n);
}

// Once curses has left the terminal (and, on xterm-like terminals, its
// alternate screen), draws the last frame again on the normal screen with
// its colours and puts the cursor where the frame had it, so the program's
// closing screen stays in view as on the PC.
void ReprintLastFrame(const TerminalState& s) {
  const char* cup = Capability("cup");
  if (!s.haveFrame || cup == nullptr) return;
  int first = FirstShownLine(s.last, s.rowCount);
  int lineCount = std::min(kScreenLines - first + 1, s.rowCount);
  int columnCount = std::min(kScreenColumns, s.columnCount);
  bool scrollsAtLastCell = tigetflag("am") == 1 && tigetflag("xenl") != 1;
  std::string out = WithoutPadding(Capability("clear"));
  Look current;
  bool lookSet = false;
  for (int row = 1; row <= lineCount; ++row) {
    out += WithoutPadding(tiparm(cup, row - 1, 0));
    for (int column = 1; column <= columnCount; ++column) {
      if (scrollsAtLastCell && row == s.rowCount && column == s.columnCount) break;
      const Cell& cell = s.last.At(column, row + first - 1);
      const Look& look = s.looks[cell.attr];
      if (!lookSet || look != current) {
        out += LookBytes(look);
        current = look;
        lookSet = true;
      }
      out += GlyphBytes(s.glyphs[cell.ch]);
    }
  }
  out += WithoutPadding(Capability("sgr0"));
  out += WithoutPadding(Capability("op"));
  int cursorLine = std::min(std::max(s.last.cursorLine - first + 1, 1), lineCount);
  int cursorColumn = std::min(s.last.cursorColumn, columnCount);
  out += WithoutPadding(tiparm(cup, cursorLine - 1, cursorColumn - 1));
  WriteAll(s.outFd, out);
}

// Puts the cursor at the start of the line below the reprinted frame (the
// terminal scrolls when the frame fills it), so that a report written next
// stands on a line of its own instead of over the frame, and a shell's
// prompt after it (when the report goes elsewhere) does not overwrite it.
void LeaveLineBelowFrame(const TerminalState& s) {
  const char* cup = Capability("cup");
  if (!s.haveFrame || cup == nullptr) return;
  int lastLine = std::min(kScreenLines - FirstShownLine(s.last, s.rowCount) + 1, s.rowCount);
  WriteAll(s.outFd, WithoutPadding(tiparm(cup, lastLine - 1, 0)) + "\r\n");
}

// Takes over the terminal; throws std::runtime_error with a one-line reason
// when it cannot. Each step records what it changed, for Restore.
void Setup(TerminalState& s) {
  if (!::isatty(s.inFd) || !::isatty(s.outFd)) {
    throw std::runtime_error("standard input and output must be a terminal");
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') throw std::runtime_error("the TERM environment variable is not set");
  if (::tcgetattr(s.inFd, &s.savedIn) != 0 || ::tcgetattr(s.outFd, &s.savedOut) != 0) {
    throw std::runtime_error(std::string("cannot read the terminal's settings: ") + std::strerror(errno));
  }
  s.modesSaved = true;

  int status = 0;
  if (setupterm(term, s.outFd, &status) != OK) {
    if (status == 0) throw std::runtime_error(std::string("the terminal type \"") + term + "\" is not known");
    throw std::runtime_error("the terminal database (terminfo) cannot be found");
  }
  // A full screen needs cursor addressing: without it (TERM=dumb) every
  // frame would run together on one line.
  bool placesCursor = Capability("cup") != nullptr;
  del_curterm(cur_term);
  if (!placesCursor) {
    throw std::runtime_error(std::string("the terminal type \"") + term + "\" cannot place the cursor");
  }

  ChooseLocale(s);
  gBreakSignal = 0;
  InstallHandlers(s);  // before newterm, so that ncurses leaves these signals to us

  use_env(TRUE);
  use_tioctl(TRUE);
  s.screen = newterm(term, stdout, stdin);
  if (s.screen == nullptr) {
    throw std::runtime_error(std::string("the terminal type \"") + term + "\" cannot show a full screen");
  }
  s.cursesActive = true;
  raw();
  noecho();
  nonl();
  typeahead(-1);  // the keys are ours: ncurses must not look at the input
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);

  // Eight-bit input for UTF-8, and reads that wait for one byte.
  termios modes{};
  ::tcgetattr(s.outFd, &modes);
  modes.c_iflag &= ~static_cast<tcflag_t>(ISTRIP | INLCR | IGNCR);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  ::tcsetattr(s.outFd, TCSANOW, &modes);
  def_prog_mode();
  ::tcgetattr(s.outFd, &s.programModes);

  if (has_colors() && start_color() == OK) {
    // Colour pair 0, which ncurses puts back at the end of every refresh,
    // is the terminal's own colours: "back to normal" is then one short
    // sequence instead of also setting white on black, on every key.
    use_default_colors();
    if (COLORS >= 256) {
      s.colourMode = ColourMode::k256;
    } else if (COLORS >= 16) {
      s.colourMode = ColourMode::kAnsi16;
    } else if (COLORS >= 8) {
      s.colourMode = ColourMode::kAnsi8;
    }
  }
  for (int attr = 0; attr < 256; ++attr) {
    s.looks[attr] = LookOf(static_cast<uint8_t>(attr), s.colourMode);
    s.pairOfAttr[attr] = -1;
  }
  ChooseGlyphs(s);
  ChooseInputCharset(s);
  s.rowCount = LINES;
  s.columnCount = COLS;
  UpdateWindowSize(s);
}

}  // namespace

struct CursesTerminal::State : TerminalState {};

CursesTerminal::CursesTerminal() : state_(new State) {
  try {
    Setup(*state_);
  } catch (...) {
    Restore();
    throw;
  }
}

CursesTerminal::~CursesTerminal() {
  Restore();
  if (state_->screen != nullptr && OutputUsable(*state_)) delscreen(state_->screen);
  state_->screen = nullptr;
}

void CursesTerminal::Restore(bool reportFollows) {
  State& s = *state_;
  bool usable = OutputUsable(s);
  if (s.cursesActive) {
    s.cursesActive = false;
    if (usable) {
      endwin();
      ReprintLastFrame(s);
      if (reportFollows) LeaveLineBelowFrame(s);
    }
  }
  if (s.modesSaved) {
    s.modesSaved = false;
    int when = usable ? TCSADRAIN : TCSANOW;
    ::tcsetattr(s.outFd, when, &s.savedOut);
    ::tcsetattr(s.inFd, when, &s.savedIn);
  }
  if (s.handlersInstalled) {
    s.handlersInstalled = false;
    for (std::size_t i = 0; i < kSignalCount; ++i) sigaction(kHandledSignals[i], &s.savedActions[i], nullptr);
  }
  if (s.localeChanged) {
    s.localeChanged = false;
    std::setlocale(LC_CTYPE, s.savedLocale.c_str());
  }
}

void CursesTerminal::Present(const Screen& screen) {
  State& s = *state_;
  s.last = screen;
  s.haveFrame = true;
  if (!s.cursesActive || !OutputUsable(s)) return;
  UpdateWindowSize(s);
  Draw(s);
  if (s.beepPending) {
    beep();
    s.beepPending = false;
  }
}

Key CursesTerminal::ReadKey() { return *ReadKeyUntil(-1); }

std::optional<Key> CursesTerminal::ReadKeyWithin(int timeoutMs) { return ReadKeyUntil(std::max(timeoutMs, 0)); }

std::optional<Key> CursesTerminal::ReadKeyUntil(int timeoutMs) {
  State& s = *state_;
  if (!s.cursesActive) return Key::Break();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The signals are blocked except inside ppoll, so none can slip in between
  // the look at the flag and the wait.
  sigset_t handled = HandledSignalSet();
  sigset_t outside;
  sigprocmask(SIG_BLOCK, &handled, &outside);
  std::optional<Key> key = Key::Break();
  for (;;) {
    if (gBreakSignal != 0 || s.inputGone || s.breakKeyPressed) break;
    bool changed = UpdateWindowSize(s);
    if (RestoreProgramModes(s)) changed = true;
    if (changed && OutputUsable(s)) Draw(s);
    if (s.tooSmall) {
      // Keys typed blind are dropped, all but the one that breaks off.
      if (std::find(s.pending.begin(), s.pending.end(), kCtrlBackslashByte) != s.pending.end())
        s.breakKeyPressed = true;
      s.pending.clear();
      if (s.breakKeyPressed) break;
    }

    int waitMs = -1;
    if (!s.pending.empty()) {
      KeyDecoding d = Decode(s, false);
      if (d.status != KeyDecoding::Status::kNeedMore) {
        s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(d.consumed));
        if (d.status == KeyDecoding::Status::kKey) {
          key = d.key;
          s.breakKeyPressed = d.key.kind == Key::Kind::kBreak;
          break;
        }
        continue;
      }
      waitMs = d.waitMs;
    }
    if (timeoutMs >= 0) {
      // A limited wait: no longer than what is left of it.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      int leftMs = static_cast<int>(std::max<int64_t>(left.count(), 0));
      if (waitMs < 0 || leftMs < waitMs) waitMs = leftMs;
    }

    pollfd p{s.inFd, POLLIN, 0};
    timespec timeout{waitMs / 1000, (waitMs % 1000) * 1000000L};
    int ready = ::ppoll(&p, 1, waitMs < 0 ? nullptr : &timeout, &outside);
    if (ready < 0) {
      if (errno != EINTR) s.inputGone = true;
      continue;
    }
    if (ready == 0 && s.pending.empty()) {  // no key came within the limited wait
      key = std::nullopt;
      break;
    }
    if (ready == 0) {  // the rest of a sequence did not come
      KeyDecoding d = Decode(s, true);
      s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(d.consumed));
      if (d.status == KeyDecoding::Status::kKey) {
        key = d.key;
        s.breakKeyPressed = d.key.kind == Key::Kind::kBreak;
        break;
      }
      continue;
    }
    uint8_t buffer[256];
    ssize_t n = ::read(s.inFd, buffer, sizeof buffer);
    if (n > 0) {
      s.pending.insert(s.pending.end(), buffer, buffer + n);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      s.inputGone = true;
    }
  }
  sigprocmask(SIG_SETMASK, &outside, nullptr);
  return key;
}

bool CursesTerminal::BreakRequested() const {
  return gBreakSignal != 0 || state_->inputGone || state_->breakKeyPressed;
}

void CursesTerminal::DiscardTypeAhead() {
  state_->pending.clear();
  if (state_->cursesActive) ::tcflush(state_->inFd, TCIFLUSH);
}

void CursesTerminal::Beep() { state_->beepPending = true; }

}  // namespace gym
