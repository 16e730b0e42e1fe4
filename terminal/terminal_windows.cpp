// The Windows console backend. A frame is written with one
// WriteConsoleOutputW call into the visible window of the console's own
// screen buffer (no second buffer, so the last frame stays when the program
// ends), covering only the lines that changed. Keys come from
// ReadConsoleInputW with processed input off, so Ctrl-C is the ordinary
// character 0x03; the console control handler (Ctrl-Break, a Ctrl-C signal,
// closing the window) sets the break flag and an event that wakes a waiting
// key read.
#include "terminal/terminal_windows.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "terminal/console_codes_windows.h"
#include "terminal/pc_palette.h"

namespace gym {

namespace {

// The break request, shared with the control handler, which runs on a
// thread of its own.
std::atomic<bool> breakRequested{false};
HANDLE breakEvent = nullptr;

BOOL WINAPI OnConsoleControl(DWORD type) {
  breakRequested = true;
  if (breakEvent != nullptr) SetEvent(breakEvent);
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    // The process ends when this returns: give the program the few seconds
    // that the system allows to unwind, restore the console and exit itself.
    Sleep(4500);
  }
  return TRUE;
}

constexpr const wchar_t* kTooSmallNotice = L"Please make the window at least 80 columns by 25 lines.";

int Width(const SMALL_RECT& r) { return r.Right - r.Left + 1; }
int Height(const SMALL_RECT& r) { return r.Bottom - r.Top + 1; }
bool SameRect(const SMALL_RECT& a, const SMALL_RECT& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

HANDLE OpenConsole(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}

}  // namespace

struct WindowsConsoleTerminal::State {
  HANDLE in = INVALID_HANDLE_VALUE;
  HANDLE out = INVALID_HANDLE_VALUE;
  bool active = false;

  // The console as it was found.
  DWORD inMode = 0;
  DWORD outMode = 0;
  bool haveInMode = false;
  bool haveOutMode = false;
  CONSOLE_SCREEN_BUFFER_INFOEX original{};
  bool haveOriginal = false;
  bool resized = false;
  bool paletteSet = false;
  CONSOLE_CURSOR_INFO cursor{};
  bool haveCursor = false;

  // Where the frame goes: the top left corner of the window in the buffer.
  COORD origin{0, 0};
  bool tooSmall = false;

  Screen last;
  bool haveLast = false;
  bool beepPending = false;
  std::deque<Key> pending;

  void Layout();
  void Draw(const Screen& screen, bool whole);
  void ShowNotice();
};

// Finds where the frame goes, in the window as it is now.
void WindowsConsoleTerminal::State::Layout() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out, &info)) return;
  origin.X = info.srWindow.Left;
  origin.Y = info.srWindow.Top;
  if (origin.X + kScreenColumns > info.dwSize.X)
    origin.X = static_cast<SHORT>(std::max(0, info.dwSize.X - kScreenColumns));
  if (origin.Y + kScreenLines > info.dwSize.Y) origin.Y = static_cast<SHORT>(std::max(0, info.dwSize.Y - kScreenLines));
  tooSmall = Width(info.srWindow) < kScreenColumns || Height(info.srWindow) < kScreenLines;
}

// Writes the lines of screen that differ from the last frame (all of them
// when whole), moves the cursor and sounds a pending beep.
void WindowsConsoleTerminal::State::Draw(const Screen& screen, bool whole) {
  int first = 0;
  int lastLine = kScreenLines - 1;
  if (!whole && haveLast) {
    while (first < kScreenLines && std::equal(screen.cells.begin() + first * kScreenColumns,
                                              screen.cells.begin() + (first + 1) * kScreenColumns,
                                              last.cells.begin() + first * kScreenColumns)) {
      ++first;
    }
    while (lastLine >= first && std::equal(screen.cells.begin() + lastLine * kScreenColumns,
                                           screen.cells.begin() + (lastLine + 1) * kScreenColumns,
                                           last.cells.begin() + lastLine * kScreenColumns)) {
      --lastLine;
    }
  }
  if (first <= lastLine) {
    std::vector<CHAR_INFO> cells(static_cast<std::size_t>((lastLine - first + 1) * kScreenColumns));
    for (int line = first; line <= lastLine; ++line) {
      for (int column = 0; column < kScreenColumns; ++column) {
        const Cell& cell = screen.cells[static_cast<std::size_t>(line * kScreenColumns + column)];
        CHAR_INFO& target = cells[static_cast<std::size_t>((line - first) * kScreenColumns + column)];
        target.Char.UnicodeChar = GlyphOfCp437(cell.ch);
        // The console's attribute byte is the PC's; its bit 7 would brighten
        // the background where the PC blinks, so it is left out.
        target.Attributes = static_cast<WORD>(cell.attr & 0x7F);
      }
    }
    SMALL_RECT region{origin.X, static_cast<SHORT>(origin.Y + first), static_cast<SHORT>(origin.X + kScreenColumns - 1),
                      static_cast<SHORT>(origin.Y + lastLine)};
    WriteConsoleOutputW(out, cells.data(), COORD{kScreenColumns, static_cast<SHORT>(lastLine - first + 1)}, COORD{0, 0},
                        &region);
  }
  int column = std::min(std::max(screen.cursorColumn, 1), kScreenColumns);
  int line = std::min(std::max(screen.cursorLine, 1), kScreenLines);
  SetConsoleCursorPosition(out,
                           COORD{static_cast<SHORT>(origin.X + column - 1), static_cast<SHORT>(origin.Y + line - 1)});
  // After the cursor, which may scroll the window to itself.
  if (tooSmall) ShowNotice();
  if (beepPending) {
    DWORD written;
    WriteConsoleW(out, L"\a", 1, &written, nullptr);
    beepPending = false;
  }
  last = screen;
  haveLast = true;
}

// Tells the user, on the first line of the window, that it is too small.
void WindowsConsoleTerminal::State::ShowNotice() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out, &info)) return;
  std::wstring notice = kTooSmallNotice;
  notice.resize(std::min<std::size_t>(notice.size(), static_cast<std::size_t>(Width(info.srWindow))));
  std::vector<CHAR_INFO> cells(notice.size());
  for (std::size_t i = 0; i < notice.size(); ++i) {
    cells[i].Char.UnicodeChar = notice[i];
    cells[i].Attributes = 0x4F;  // white on red
  }
  SMALL_RECT region{info.srWindow.Left, info.srWindow.Top, static_cast<SHORT>(info.srWindow.Left + notice.size() - 1),
                    info.srWindow.Top};
  WriteConsoleOutputW(out, cells.data(), COORD{static_cast<SHORT>(notice.size()), 1}, COORD{0, 0}, &region);
}

WindowsConsoleTerminal::WindowsConsoleTerminal() : state_(new State) {
  State& s = *state_;
  s.in = OpenConsole(L"CONIN$");
  if (s.in == INVALID_HANDLE_VALUE && AllocConsole()) s.in = OpenConsole(L"CONIN$");
  s.out = OpenConsole(L"CONOUT$");
  if (s.in == INVALID_HANDLE_VALUE || s.out == INVALID_HANDLE_VALUE) {
    if (s.in != INVALID_HANDLE_VALUE) CloseHandle(s.in);
    if (s.out != INVALID_HANDLE_VALUE) CloseHandle(s.out);
    throw std::runtime_error("no console to run in");
  }
  s.active = true;

  breakRequested = false;
  if (breakEvent == nullptr) breakEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(breakEvent);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);

  // Raw keys: no line editing, no echo, Ctrl-C as a character, no mouse
  // selection (which would hold the program's output); size changes reported.
  s.haveInMode = GetConsoleMode(s.in, &s.inMode) != 0;
  SetConsoleMode(s.in, ENABLE_EXTENDED_FLAGS | ENABLE_WINDOW_INPUT);
  s.haveOutMode = GetConsoleMode(s.out, &s.outMode) != 0;
  // Processed output, so that a written BEL sounds.
  if (s.haveOutMode) SetConsoleMode(s.out, s.outMode | ENABLE_PROCESSED_OUTPUT);
  s.haveCursor = GetConsoleCursorInfo(s.out, &s.cursor) != 0;
  if (s.haveCursor) {
    CONSOLE_CURSOR_INFO visible = s.cursor;
    visible.bVisible = TRUE;
    SetConsoleCursorInfo(s.out, &visible);
  }

  s.original.cbSize = sizeof s.original;
  s.haveOriginal = GetConsoleScreenBufferInfoEx(s.out, &s.original) != 0;
  if (s.haveOriginal) {
    const SMALL_RECT& window = s.original.srWindow;
    // A window smaller than the PC screen grows to it where the console lets
    // it; the buffer first, as the window must fit into it.
    if (Width(window) < kScreenColumns || Height(window) < kScreenLines) {
      COORD size{std::max<SHORT>(s.original.dwSize.X, kScreenColumns),
                 std::max<SHORT>(s.original.dwSize.Y, kScreenLines)};
      if (size.X != s.original.dwSize.X || size.Y != s.original.dwSize.Y) {
        s.resized = SetConsoleScreenBufferSize(s.out, size) != 0;
      }
      COORD largest = GetLargestConsoleWindowSize(s.out);
      SHORT width = std::max<SHORT>(static_cast<SHORT>(Width(window)), kScreenColumns);
      SHORT height = std::max<SHORT>(static_cast<SHORT>(Height(window)), kScreenLines);
      if (largest.X > 0) width = std::min(width, largest.X);
      if (largest.Y > 0) height = std::min(height, largest.Y);
      CONSOLE_SCREEN_BUFFER_INFO now;
      if (GetConsoleScreenBufferInfo(s.out, &now)) {
        SHORT left = std::min<SHORT>(window.Left, static_cast<SHORT>(std::max(0, now.dwSize.X - width)));
        SHORT top = std::min<SHORT>(window.Top, static_cast<SHORT>(std::max(0, now.dwSize.Y - height)));
        SMALL_RECT grown{left, top, static_cast<SHORT>(left + width - 1), static_cast<SHORT>(top + height - 1)};
        if (SetConsoleWindowInfo(s.out, TRUE, &grown)) s.resized = true;
      }
    }
    // The PC palette for the 16 attribute colours. Setting it may move the
    // window by a line or column on some consoles: it is put back.
    CONSOLE_SCREEN_BUFFER_INFOEX pc{};
    pc.cbSize = sizeof pc;
    if (GetConsoleScreenBufferInfoEx(s.out, &pc)) {
      SMALL_RECT window2 = pc.srWindow;
      for (int i = 0; i < 16; ++i) pc.ColorTable[i] = RGB(kPcPalette[i].r, kPcPalette[i].g, kPcPalette[i].b);
      if (SetConsoleScreenBufferInfoEx(s.out, &pc)) {
        s.paletteSet = true;
        CONSOLE_SCREEN_BUFFER_INFO after;
        if (GetConsoleScreenBufferInfo(s.out, &after) && !SameRect(after.srWindow, window2)) {
          SetConsoleWindowInfo(s.out, TRUE, &window2);
        }
      }
    }
  }
  s.Layout();

  // The window is blanked once, so nothing of what was there shows beside a
  // frame that is smaller than the window.
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(s.out, &info)) {
    WORD attributes = s.haveOriginal ? s.original.wAttributes : 0x07;
    for (SHORT line = info.srWindow.Top; line <= info.srWindow.Bottom; ++line) {
      DWORD done;
      COORD at{info.srWindow.Left, line};
      FillConsoleOutputCharacterW(s.out, L' ', static_cast<DWORD>(Width(info.srWindow)), at, &done);
      FillConsoleOutputAttribute(s.out, attributes, static_cast<DWORD>(Width(info.srWindow)), at, &done);
    }
  }
}

WindowsConsoleTerminal::~WindowsConsoleTerminal() { Restore(); }

void WindowsConsoleTerminal::Restore(bool reportFollows) {
  State& s = *state_;
  if (!s.active) return;
  s.active = false;
  if (s.haveOriginal) {
    if (s.paletteSet) {
      CONSOLE_SCREEN_BUFFER_INFOEX now{};
      now.cbSize = sizeof now;
      if (GetConsoleScreenBufferInfoEx(s.out, &now)) {
        SMALL_RECT window = now.srWindow;
        for (int i = 0; i < 16; ++i) now.ColorTable[i] = s.original.ColorTable[i];
        SetConsoleScreenBufferInfoEx(s.out, &now);
        CONSOLE_SCREEN_BUFFER_INFO after;
        if (GetConsoleScreenBufferInfo(s.out, &after) && !SameRect(after.srWindow, window)) {
          SetConsoleWindowInfo(s.out, TRUE, &window);
        }
      }
    }
    if (s.resized) {
      // The window shrinks before the buffer does, so that it always fits.
      SetConsoleWindowInfo(s.out, TRUE, &s.original.srWindow);
      SetConsoleScreenBufferSize(s.out, s.original.dwSize);
      SetConsoleWindowInfo(s.out, TRUE, &s.original.srWindow);
    }
    SetConsoleTextAttribute(s.out, s.original.wAttributes);
  }
  // A report that follows on this console stands on the line below the
  // frame: the cursor goes to the frame's last line and a line end (output
  // is still processed) moves it down, scrolling where the buffer ends.
  DWORD errorMode;
  if (reportFollows && s.haveLast && GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &errorMode)) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(s.out, &info)) {
      SHORT line =
          std::min<SHORT>(static_cast<SHORT>(s.origin.Y + kScreenLines - 1), static_cast<SHORT>(info.dwSize.Y - 1));
      SetConsoleCursorPosition(s.out, COORD{0, line});
      DWORD written;
      WriteConsoleW(s.out, L"\r\n", 2, &written, nullptr);
    }
  }
  if (s.haveCursor) SetConsoleCursorInfo(s.out, &s.cursor);
  if (s.haveOutMode) SetConsoleMode(s.out, s.outMode);
  // With the extended flag, so that quick edit and insert mode come back too.
  if (s.haveInMode) SetConsoleMode(s.in, s.inMode | ENABLE_EXTENDED_FLAGS);
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  CloseHandle(s.in);
  CloseHandle(s.out);
  s.in = s.out = INVALID_HANDLE_VALUE;
}

void WindowsConsoleTerminal::Present(const Screen& screen) {
  if (!state_->active) return;
  state_->Draw(screen, false);
}

Key WindowsConsoleTerminal::ReadKey() { return *ReadKeyUntil(-1); }

std::optional<Key> WindowsConsoleTerminal::ReadKeyWithin(int timeoutMs) { return ReadKeyUntil(std::max(timeoutMs, 0)); }

std::optional<Key> WindowsConsoleTerminal::ReadKeyUntil(int timeoutMs) {
  State& s = *state_;
  ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max(timeoutMs, 0));
  for (;;) {
    if (breakRequested) return Key::Break();
    if (!s.pending.empty()) {
      Key key = s.pending.front();
      s.pending.pop_front();
      if (key.kind == Key::Kind::kBreak) breakRequested = true;  // Ctrl-\ typed
      return key;
    }
    if (!s.active) return Key::Break();
    HANDLE handles[2] = {s.in, breakEvent};
    DWORD waitMs = INFINITE;
    if (timeoutMs >= 0) {
      ULONGLONG now = GetTickCount64();
      waitMs = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    }
    DWORD woken = WaitForMultipleObjects(2, handles, FALSE, waitMs);
    if (woken == WAIT_TIMEOUT) return std::nullopt;
    if (woken == WAIT_OBJECT_0 + 1) continue;
    INPUT_RECORD records[32];
    DWORD count = 0;
    // A console that can no longer be read (it is gone) ends the program as
    // a break does, instead of spinning.
    if (woken != WAIT_OBJECT_0 || !ReadConsoleInputW(s.in, records, 32, &count)) return Key::Break();
    for (DWORD i = 0; i < count; ++i) {
      const INPUT_RECORD& record = records[i];
      if (record.EventType == KEY_EVENT) {
        std::optional<Key> key = TranslateKeyEvent(record.Event.KeyEvent);
        if (!key) continue;
        WORD repeat = std::max<WORD>(record.Event.KeyEvent.wRepeatCount, 1);
        for (WORD n = 0; n < repeat; ++n) s.pending.push_back(*key);
      } else if (record.EventType == WINDOW_BUFFER_SIZE_EVENT && s.haveLast) {
        s.Layout();
        s.Draw(s.last, true);
      }
    }
  }
}

bool WindowsConsoleTerminal::BreakRequested() const { return breakRequested; }

void WindowsConsoleTerminal::DiscardTypeAhead() {
  state_->pending.clear();
  if (state_->active) FlushConsoleInputBuffer(state_->in);
}

void WindowsConsoleTerminal::Beep() { state_->beepPending = true; }

}  // namespace gym
