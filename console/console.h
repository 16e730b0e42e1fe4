// The console operations of both programs over a virtual 80x25 PC text
// screen: colours, cursor, plain and colour-coded writing, keys, typed lines
// and numbers. All output lands on the virtual screen; the whole screen is
// handed to the Terminal as one frame whenever the program waits for a key,
// so the logic never talks to a real terminal itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/break_request.h"
#include "terminal/terminal.h"

namespace gym {

// BreakRequest is thrown at the first key read or console write after a
// break request, once "^C" and a line end are on the screen.
constexpr std::size_t kMaxLineLength = 126;  // typed characters in one line

class Console {
 public:
  explicit Console(Terminal& terminal);

  // Fills the screen with blanks in textAttribute; cursor to column 1, line 1.
  void ClearScreen();
  // Foreground := colour (0..15), blink bit cleared, background unchanged.
  void SetTextColor(int colour);
  // Background := colour (0..7); foreground and blink unchanged.
  void SetBackground(int colour);
  // Moves the cursor; a column outside 1..80 or a line outside 1..25 leaves it.
  void MoveCursor(int column, int line);
  // Writes one character with the PC console's control rules (BEL, BS, CR, LF,
  // wrap past column 80, scrolling at line 25).
  void WriteChar(uint8_t ch);
  // WriteChar for every character; a grave accent is an ordinary character.
  void WritePlain(const std::string& text);
  // Writes text, interpreting colour codes (a grave accent and one code
  // character); never reads past the text and never shows a grave accent.
  void WriteColored(const std::string& text);
  void NewLine();
  // WriteColored of text from column, line on; then the cursor and
  // textAttribute are put back as they were: a remark beside a screen
  // that waits for a key where its cursor stands.
  void WriteColoredAside(int column, int line, const std::string& text);
  // A notice of the program's own beside a screen (a remark below it, a
  // wait's report): text from column, line on, colour-coded, or plain in
  // plainColour when that is given; broken between words and at a '\n' so
  // that every line ends before column 80 (the rest takes the lines below,
  // as far as the screen goes). Each line of it is blanked from column to
  // column 80 first, and again before any other text is written on that
  // line (all lines of the notice go together), so that a notice never
  // mixes with other text nor stays under a later one. The cursor and
  // textAttribute are put back as they were. Returns the number of lines
  // it took.
  int WriteNotice(int column, int line, const std::string& text, std::optional<int> plainColour = std::nullopt);
  // Blanks every notice that stands on the screen.
  void ClearNotices();
  void WriteNumber(int32_t value);
  void WriteBool(bool value);

  // Waits for a key; an extended key yields 0 now and its scan code on the
  // next key read.
  uint8_t GetKey();
  // GetKey with a to z turned into A to Z.
  uint8_t GetKeyUpper();
  // The scan code that the next key read returns, when the last read gave
  // the zero of an extended key; nullopt otherwise. Reads nothing.
  std::optional<uint8_t> PendingScan() const { return pendingScan_; }
  // Reads one typed line (at most 126 characters) with echo and Backspace;
  // returns it without its line end.
  std::string ReadLine();
  // Reads a signed 32-bit number from typed lines: skips blanks and empty
  // lines, takes one word, discards the rest of the line. Returns nullopt
  // when the word is not a number; callers then leave their field unchanged.
  std::optional<int32_t> ReadNumber();
  // The prompts of the editors: ReadLine and ReadNumber where Esc also ends
  // the line, with a line end on the screen, and gives nullopt, so that the
  // caller keeps the value as it was.
  std::optional<std::string> ReadLineOrEscape();
  std::optional<int32_t> ReadNumberOrEscape();
  // GetKeyUpper until CR, N or Y arrives; returns it. Nothing is echoed.
  uint8_t AskYesNo();
  // Writes "<MORE>" in green and discards one key (of an extended key only
  // its zero).
  void PauseMore();

  // Hands the screen to the terminal and waits at most timeoutMs for a key:
  // true when it is Esc; any other key is dropped. Throws BreakRequest after
  // a break request.
  bool EscapeWithin(int timeoutMs);
  // Hands the current screen to the terminal (the program's last frame).
  void Present();

  uint8_t textAttribute() const { return textAttribute_; }
  const Screen& screen() const { return screen_; }

  // Where a notice stands on a line: its first column (0 for none) and
  // which notice it is, so that the lines of one notice go together.
  struct NoticeSpan {
    uint8_t from = 0;
    uint8_t notice = 0;
  };
  using NoticeSpans = std::array<NoticeSpan, kScreenLines>;

  // The screen with its cursor, textAttribute and notices, so that a screen
  // shown over it (a help screen) can return to it exactly.
  struct Snapshot {
    Screen screen;
    uint8_t textAttribute;
    NoticeSpans notices;
  };
  Snapshot TakeSnapshot() const { return {screen_, textAttribute_, notices_}; }
  void RestoreSnapshot(const Snapshot& snapshot) {
    screen_ = snapshot.screen;
    textAttribute_ = snapshot.textAttribute;
    notices_ = snapshot.notices;
  }

  // Throws BreakRequest, with "^C" and a line end on the screen, when a
  // break has been requested; otherwise returns. The file services call it
  // while they wait for a lock or retry an interrupted call.
  void CheckBreak();
  // CheckBreak, and also for the break key (Ctrl-\) among the keys typed
  // meanwhile, which are taken and the others dropped: for a wait in which
  // nothing else reads the keys.
  void CheckBreakAmongTypedKeys();
  // True once a break has been shown and is unwinding the program.
  bool Breaking() const { return breaking_; }
  // Shows the break ("^C" and a line end) again, on a screen that was put
  // back after it was first shown (a notice taken away while unwinding).
  void ShowBreakAgain();

 private:
  // "^C" and a line end at the cursor, and the screen handed to the
  // terminal.
  void ShowBreak();
  void LineFeed();
  void ScrollUp();
  // Blanks line from column to column 80.
  void BlankToEnd(int column, int line);
  // Blanks the notice that stands on line, on every line it takes.
  void EraseNotice(int line);
  uint8_t ReadKeyByte();
  std::optional<std::string> ReadTypedLine(bool escapeEnds);
  std::optional<int32_t> ReadTypedNumber(bool escapeEnds);

  Terminal& terminal_;
  Screen screen_;
  uint8_t textAttribute_ = 0x07;  // a terminal cannot tell what the screen showed
  std::optional<uint8_t> pendingScan_;
  bool breaking_ = false;
  NoticeSpans notices_{};
  uint8_t lastNotice_ = 0;
};

// Text broken into lines of at most width shown characters, between words:
// a line ends before the word that would run past width (a word longer than
// a whole line is cut). Blanks at a break are dropped. With colourCodes, a
// grave accent and its code character take no room.
std::vector<std::string> BreakBetweenWords(const std::string& text, std::size_t width, bool colourCodes);

// WriteColored of a message that may be longer than a line, broken between
// words so that no word is split at the screen's edge; ends with the
// cursor behind the message's last character.
void WriteWrapped(Console& con, const std::string& text);

// A notice of the program's own written at the cursor (Console::WriteNotice),
// with the cursor then at the start of the line below it.
void WriteNoticeHere(Console& con, const std::string& text, std::optional<int> plainColour = std::nullopt);

// The number of a word as ReadNumber converts it: an optional sign followed
// by decimal digits within the signed 32-bit range; nullopt for anything
// else.
std::optional<int32_t> ConvertNumber(const std::string& word);

// Keeps the low 16 bits of a number read as a signed 16-bit value, as the
// 16-bit fields store what ReadNumber gives.
inline int16_t Low16(int32_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF));
}

}  // namespace gym
