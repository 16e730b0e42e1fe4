// The console operations on the virtual screen. Output changes only the
// virtual screen; the terminal sees a whole frame each time a key is awaited.
#include "console/console.h"

#include <algorithm>

#include "records/ascii.h"
#include "records/colour_codes.h"

namespace gym {

namespace {
constexpr uint8_t kBEL = 0x07;
constexpr uint8_t kBS = 0x08;
constexpr uint8_t kLF = 0x0A;
constexpr uint8_t kCR = 0x0D;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kGrave = static_cast<uint8_t>(kColourCodeMark);
// ReadTypedNumber cuts a longer word to this many characters before ConvertNumber sees it.
constexpr std::size_t kMaxNumberWord = 32;

}  // namespace

Console::Console(Terminal& terminal) : terminal_(terminal) {
  for (Cell& cell : screen_.cells) cell = Cell{' ', textAttribute_};
}

// The flag is set before ShowBreak because ShowBreak writes through WriteChar, which calls this
// method again; without it the two would call each other endlessly. Once set, it also lets code
// that runs during unwinding write to the screen without a second throw.
void Console::CheckBreak() {
  if (breaking_ || !terminal_.BreakRequested()) return;
  breaking_ = true;
  terminal_.DiscardTypeAhead();
  ShowBreak();
  throw BreakRequest{};
}

void Console::CheckBreakAmongTypedKeys() {
  CheckBreak();
  while (std::optional<Key> key = terminal_.ReadKeyWithin(0)) {
    if (key->kind == Key::Kind::kBreak) {
      // CheckBreak normally shows the break and throws here. The throw after it covers the case
      // where it returns, because the break was already shown or the terminal has no request
      // pending.
      CheckBreak();
      throw BreakRequest{};
    }
  }
}

// Presents at once, since after a break no key read follows that would hand the frame over.
void Console::ShowBreak() {
  WriteChar('^');
  WriteChar('C');
  WriteChar(kCR);
  WriteChar(kLF);
  terminal_.Present(screen_);
}

void Console::ShowBreakAgain() {
  if (breaking_) ShowBreak();
}

void Console::ClearScreen() {
  CheckBreak();
  for (Cell& cell : screen_.cells) cell = Cell{' ', textAttribute_};
  // The spans must go with the text they describe: a stale one would make the next character
  // written on its line blank whatever had been drawn there since.
  notices_.fill(NoticeSpan{});
  screen_.cursorColumn = 1;
  screen_.cursorLine = 1;
}

void Console::SetTextColor(int colour) {
  // 0x70 keeps the background bits and drops bit 7. For example, attribute 0x97 with colour 10
  // becomes 0x10 | 0x0A = 0x1A.
  textAttribute_ = static_cast<uint8_t>((textAttribute_ & 0x70) | (colour & 0x0F));
}

void Console::SetBackground(int colour) {
  textAttribute_ = static_cast<uint8_t>((textAttribute_ & 0x8F) | ((colour & 0x07) << 4));
}

void Console::MoveCursor(int column, int line) {
  if (column < 1 || column > kScreenColumns || line < 1 || line > kScreenLines) return;
  screen_.cursorColumn = column;
  screen_.cursorLine = line;
}

void Console::ScrollUp() {
  std::copy(screen_.cells.begin() + kScreenColumns, screen_.cells.end(), screen_.cells.begin());
  std::fill(screen_.cells.end() - kScreenColumns, screen_.cells.end(), Cell{' ', textAttribute_});
  // Each line's span moves up with its text, so a notice can still be erased at its new place; the
  // span of the line that scrolls off is lost with it.
  std::copy(notices_.begin() + 1, notices_.end(), notices_.begin());
  notices_.back() = NoticeSpan{};
}

void Console::BlankToEnd(int column, int line) {
  for (int c = column; c <= kScreenColumns; ++c) screen_.At(c, line) = Cell{' ', textAttribute_};
}

void Console::EraseNotice(int line) {
  // A copy, not a reference: the loop resets this line's own span when it reaches it, and the
  // notice number is still needed for the lines below.
  NoticeSpan erased = notices_[line - 1];
  if (erased.from == 0) return;
  for (int l = 1; l <= kScreenLines; ++l) {
    NoticeSpan& span = notices_[l - 1];
    if (span.from == 0 || span.notice != erased.notice) continue;
    BlankToEnd(span.from, l);
    span = NoticeSpan{};
  }
}

void Console::LineFeed() {
  if (screen_.cursorLine == kScreenLines) {
    ScrollUp();
  } else {
    ++screen_.cursorLine;
  }
}

void Console::WriteChar(uint8_t ch) {
  CheckBreak();
  switch (ch) {
    case kBEL: terminal_.Beep(); return;
    case kBS:
      // Moves the cursor without erasing and stops at column 1; a caller that wants the character
      // gone writes a blank over it, as ReadTypedLine does.
      if (screen_.cursorColumn > 1) --screen_.cursorColumn;
      return;
    case kCR: screen_.cursorColumn = 1; return;
    case kLF: LineFeed(); return;
    default:
      // Must come before the cell is stored, or the blanking could wipe the new character. The
      // control characters above return earlier, so moving the cursor through a notice leaves it
      // standing.
      EraseNotice(screen_.cursorLine);
      screen_.At(screen_.cursorColumn, screen_.cursorLine) = Cell{ch, textAttribute_};
      if (++screen_.cursorColumn > kScreenColumns) {
        screen_.cursorColumn = 1;
        LineFeed();
      }
  }
}

void Console::WritePlain(const std::string& text) {
  for (char c : text) WriteChar(static_cast<uint8_t>(c));
}

void Console::WriteColored(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c != kGrave) {
      WriteChar(c);
      continue;
    }
    if (++i >= text.size()) return;  // a closing accent has no code character
    uint8_t code = static_cast<uint8_t>(text[i]);
    // Codes 1 to 9 are the colour numbers themselves, and the codes from 0 on continue at 10.
    // "`2Hi" selects colour 2 and writes two characters.
    if (code >= '1' && code <= '9') {
      SetTextColor(code - '0');
    } else {
      switch (code) {
        case '0': SetTextColor(10); break;
        case '!': SetTextColor(11); break;
        case '"': SetTextColor(12); break;
        case '#': SetTextColor(13); break;
        case '$': SetTextColor(14); break;
        case '%': SetTextColor(15); break;
        case '@': SetTextColor(12); break;
        case 'C':
        case 'c':
          ClearScreen();
          NewLine();
          NewLine();
          break;
        // An unknown code, a second grave accent included, is swallowed together with its accent.
        default: break;
      }
    }
  }
}

void Console::WriteColoredAside(int column, int line, const std::string& text) {
  int cursorColumn = screen_.cursorColumn;
  int cursorLine = screen_.cursorLine;
  uint8_t attribute = textAttribute_;
  // MoveCursor ignores a position outside the screen, and the text would then start at the cursor.
  // The text should also be short enough not to scroll, because the saved cursor position is put
  // back unadjusted.
  MoveCursor(column, line);
  WriteColored(text);
  screen_.cursorColumn = cursorColumn;
  screen_.cursorLine = cursorLine;
  textAttribute_ = attribute;
}

int Console::WriteNotice(int column, int line, const std::string& text, std::optional<int> plainColour) {
  // Column 80 is refused too: it would leave a width of 0, and BreakBetweenWords needs at least 1.
  // Column 41 leaves 39, that is columns 41 to 79.
  if (column < 1 || column >= kScreenColumns || line < 1 || line > kScreenLines) return 0;
  int cursorColumn = screen_.cursorColumn;
  int cursorLine = screen_.cursorLine;
  uint8_t attribute = textAttribute_;
  if (plainColour) SetTextColor(*plainColour);
  bool colourCodes = !plainColour;
  // Ending before column 80 keeps the cursor from wrapping, and the screen
  // from scrolling at line 25.
  std::size_t width = static_cast<std::size_t>(kScreenColumns - column);
  // The number wraps after 255 and may become 0, which does no harm: a line without a notice is
  // recognised by from being 0, not by this number.
  uint8_t notice = ++lastNotice_;
  int at = line;
  // With <= an empty text still takes one blank line, and so does the empty piece after a final
  // '\n'. After the last piece start is size + 1, which ends the loop.
  for (std::size_t start = 0; start <= text.size() && at <= kScreenLines;) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    for (const std::string& part : BreakBetweenWords(text.substr(start, end - start), width, colourCodes)) {
      if (at > kScreenLines) break;
      // Removes an older notice on all its lines, even where it began left of this column;
      // BlankToEnd then clears other text to the right.
      EraseNotice(at);
      BlankToEnd(column, at);
      MoveCursor(column, at);
      if (colourCodes) {
        WriteColored(part);
      } else {
        WritePlain(part);
      }
      // Recorded only after the line is written. Set earlier, it would make each WriteChar above
      // take the line for an old notice and blank what was just written.
      notices_[at - 1] = NoticeSpan{static_cast<uint8_t>(column), notice};
      ++at;
    }
    start = end + 1;
  }
  screen_.cursorColumn = cursorColumn;
  screen_.cursorLine = cursorLine;
  textAttribute_ = attribute;
  return at - line;
}

void Console::ClearNotices() {
  for (int line = 1; line <= kScreenLines; ++line) EraseNotice(line);
}

void Console::NewLine() {
  WriteChar(kCR);
  WriteChar(kLF);
}

void Console::WriteNumber(int32_t value) { WritePlain(std::to_string(value)); }

void Console::WriteBool(bool value) { WritePlain(value ? "TRUE" : "FALSE"); }

void Console::Present() { terminal_.Present(screen_); }

uint8_t Console::ReadKeyByte() {
  CheckBreak();
  terminal_.Present(screen_);
  Key key = terminal_.ReadKey();
  if (key.kind == Key::Kind::kBreak) {
    CheckBreak();
    throw BreakRequest{};  // a terminal that reports a break always sets its flag
  }
  if (key.kind == Key::Kind::kExtended) {
    // Kept for the next GetKey, so one extended key is delivered as two reads: 0, then this code.
    pendingScan_ = key.code;
    return 0;
  }
  return key.code;
}

bool Console::EscapeWithin(int timeoutMs) {
  CheckBreak();
  terminal_.Present(screen_);
  std::optional<Key> key = terminal_.ReadKeyWithin(timeoutMs);
  if (key && key->kind == Key::Kind::kBreak) {
    CheckBreak();
    throw BreakRequest{};
  }
  // False on a timeout as well. An extended key is dropped whole, as its scan code is not stored
  // in pendingScan_.
  return key && key->kind == Key::Kind::kChar && key->code == kEsc;
}

uint8_t Console::GetKey() {
  // Needed for the pending scan code, which is returned without passing through ReadKeyByte and
  // its own check.
  CheckBreak();
  if (pendingScan_) {
    uint8_t scan = *pendingScan_;
    pendingScan_.reset();
    return scan;
  }
  return ReadKeyByte();
}

// The folding applies to a pending scan code too: 0x68 comes back as 0x48. A caller that needs the
// exact code reads it with GetKey.
uint8_t Console::GetKeyUpper() { return AsciiUpper(GetKey()); }

// The dereference is valid because ReadTypedLine gives nullopt only for Esc, and only when
// escapeEnds is true.
std::string Console::ReadLine() { return *ReadTypedLine(false); }

std::optional<std::string> Console::ReadLineOrEscape() { return ReadTypedLine(true); }

std::optional<std::string> Console::ReadTypedLine(bool escapeEnds) {
  std::string line;
  for (;;) {
    pendingScan_.reset();  // extended keys do nothing while a line is typed
    uint8_t c = ReadKeyByte();
    if (c == kCR || (escapeEnds && c == kEsc)) {
      NewLine();
      pendingScan_.reset();
      if (c == kEsc) return std::nullopt;
      return line;
    }
    if (c == kBS) {
      if (!line.empty()) {
        line.pop_back();
        WriteChar(kBS);
        WriteChar(' ');
        WriteChar(kBS);
      }
      continue;
    }
    // Drops the 0 of an extended key, and Esc where it does not end the line. Enter and Backspace
    // were handled above.
    if (c < 0x20) continue;
    if (line.size() >= kMaxLineLength) continue;
    line.push_back(static_cast<char>(c));
    WriteChar(c);
  }
}

std::optional<int32_t> ConvertNumber(const std::string& word) {
  std::size_t i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
  if (i == word.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return std::nullopt;
    value = value * 10 + (word[i] - '0');
    // Checked at each digit, so that a long word cannot overflow the 64-bit value. 2147483648
    // itself passes here because "-2147483648" is valid; without the minus sign the range check
    // below refuses it.
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647LL || value < -2147483648LL) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<int32_t> Console::ReadNumber() { return ReadTypedNumber(false); }

std::optional<int32_t> Console::ReadNumberOrEscape() { return ReadTypedNumber(true); }

std::optional<int32_t> Console::ReadTypedNumber(bool escapeEnds) {
  for (;;) {
    std::optional<std::string> typed = ReadTypedLine(escapeEnds);
    if (!typed) return std::nullopt;
    const std::string& line = *typed;
    // The scans compare unsigned bytes, so characters from 0x80 up count as part of a word, not as
    // blanks. " 42 abc" gives 42, while "12abc" gives nullopt.
    std::size_t pos = 0;
    while (pos < line.size() && static_cast<uint8_t>(line[pos]) <= 0x20) ++pos;
    if (pos == line.size()) continue;  // no answer yet: wait for the next line
    std::size_t end = pos;
    while (end < line.size() && static_cast<uint8_t>(line[end]) > 0x20) ++end;
    std::string word = line.substr(pos, std::min(end - pos, kMaxNumberWord));
    return ConvertNumber(word);
  }
}

uint8_t Console::AskYesNo() {
  for (;;) {
    uint8_t k = GetKeyUpper();
    if (k == kCR || k == 'N' || k == 'Y') return k;
  }
}

void Console::PauseMore() {
  WriteColored("`2<MORE>");
  GetKey();
}

// Each round takes the blanks before a word and the word itself, and measures both before placing
// them. With width 6, "ab  cd ef" gives "ab  cd" (2 + 2 + 2 = 6 fits) and then "ef" (6 + 1 + 2 = 9
// does not). The width must be at least 1.
std::vector<std::string> BreakBetweenWords(const std::string& text, std::size_t width, bool colourCodes) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t lineWidth = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // The next word with the blanks before it.
    std::size_t start = i;
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t blanks = i - start;
    std::string word;
    std::size_t wordWidth = 0;
    while (i < text.size() && text[i] != ' ') {
      if (colourCodes && static_cast<uint8_t>(text[i]) == kGrave) {
        word += text.substr(i, 2);
        // May step past the end when the text closes with a lone accent; substr then yields just
        // that accent, and the loop conditions test with <.
        i += 2;
        continue;
      }
      word += text[i++];
      ++wordWidth;
    }
    // The test for lineWidth > 0 keeps an overlong first word from pushing an empty line ahead of
    // it; such a word is cut below instead.
    if (lineWidth > 0 && lineWidth + blanks + wordWidth > width) {
      lines.push_back(line);
      line.clear();
      lineWidth = 0;
      blanks = 0;
    }
    line += std::string(blanks, ' ');
    lineWidth += blanks;
    // A word longer than a whole line is cut at the line's end.
    for (std::size_t pos = 0; pos < word.size();) {
      // An accent and its code are moved as one piece of no width, so a cut never separates them,
      // and a code that follows a full line stays on that line.
      std::size_t take = colourCodes && static_cast<uint8_t>(word[pos]) == kGrave ? 2 : 1;
      if (take == 1 && lineWidth == width) {
        lines.push_back(line);
        line.clear();
        lineWidth = 0;
      }
      line += word.substr(pos, take);
      if (take == 1) ++lineWidth;
      pos += take;
    }
  }
  // An empty text yields one empty line, so callers get at least one element.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

void WriteNoticeHere(Console& con, const std::string& text, std::optional<int> plainColour) {
  int lines = con.WriteNotice(con.screen().cursorColumn, con.screen().cursorLine, text, plainColour);
  // The carriage return and line feed do not erase the notice, and if they scroll the screen its
  // spans move along. When WriteNotice refuses the position, the cursor stays where it was.
  for (int i = 0; i < lines; ++i) con.NewLine();
}

void WriteWrapped(Console& con, const std::string& text) {
  // One column short of the screen's width: a line of 80 characters would
  // move the cursor to the next line by itself, and the line end after it
  // would leave a blank line.
  std::vector<std::string> lines = BreakBetweenWords(text, kScreenColumns - 1, true);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) con.NewLine();
    con.WriteColored(lines[i]);
  }
}

}  // namespace gym
