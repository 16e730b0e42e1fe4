// The key decoder: control bytes, Escape and Alt prefixes, CSI and SS3
// sequences of the common terminals, and UTF-8, each mapped to what the PC
// keyboard delivers for the same key.
#include "terminal/key_decoder.h"

#include <optional>
#include <vector>

#include "terminal/cp437.h"
#include "terminal/pc_keys.h"

namespace gym {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kEnter = 0x0D;
constexpr uint8_t kBackspace = 0x08;
constexpr std::size_t kMaxSequenceBytes = 32;  // longer ones are junk

Key ScanKey(PcKey key, KeyForm mod) { return Key::Extended(ScanCode(key, mod)); }

// xterm's modifier parameter: 1 plus a bit set of Shift 1, Alt 2, Ctrl 4,
// Meta 8. Alt wins over Ctrl, Ctrl over Shift, as only one reaches the PC.
KeyForm XtermModifier(int param) {
  if (param < 2) return KeyForm::kPlain;
  int bits = param - 1;
  if (bits & (2 | 8)) return KeyForm::kAlt;
  if (bits & 4) return KeyForm::kCtrl;
  if (bits & 1) return KeyForm::kShift;
  return KeyForm::kPlain;
}

KeyForm Stronger(KeyForm a, KeyForm b) { return a > b ? a : b; }

KeyDecoding Found(Key key, std::size_t consumed) { return {KeyDecoding::Status::kKey, key, consumed, 0}; }
KeyDecoding Ignored(std::size_t consumed) { return {KeyDecoding::Status::kIgnored, Key(), consumed, 0}; }
KeyDecoding NeedMore(int waitMs) { return {KeyDecoding::Status::kNeedMore, Key(), 0, waitMs}; }

// What a sequence after ESC [ or ESC O stands for: a named key with its
// modifier, a plain key, or nothing; with the bytes it took after the
// introducer.
struct Sequence {
  KeyDecoding::Status status = KeyDecoding::Status::kIgnored;
  std::optional<PcKey> named;
  KeyForm mod = KeyForm::kPlain;
  Key plain;
  std::size_t length = 0;
  int waitMs = 0;
};

Sequence SequenceNeedsMore() {
  return {KeyDecoding::Status::kNeedMore, std::nullopt, KeyForm::kPlain, Key(), 0, kSequenceWaitMs};
}
Sequence SequenceIgnored(std::size_t length) {
  return {KeyDecoding::Status::kIgnored, std::nullopt, KeyForm::kPlain, Key(), length, 0};
}
Sequence SequenceNamed(PcKey key, KeyForm mod, std::size_t length) {
  return {KeyDecoding::Status::kKey, key, mod, Key(), length, 0};
}
Sequence SequencePlain(Key key, std::size_t length) {
  return {KeyDecoding::Status::kKey, std::nullopt, KeyForm::kPlain, key, length, 0};
}

// The numeric parameters of a sequence ("1;5" gives 1 and 5); an empty one
// is 0, and sub-parameters after a colon are dropped.
std::vector<int> Parameters(const uint8_t* bytes, std::size_t length) {
  std::vector<int> params(1, 0);
  bool inSub = false;
  for (std::size_t i = 0; i < length; ++i) {
    uint8_t c = bytes[i];
    if (c == ';') {
      params.push_back(0);
      inSub = false;
    } else if (c == ':') {
      inSub = true;
    } else if (c >= '0' && c <= '9' && !inSub && params.back() < 10000) {
      params.back() = params.back() * 10 + (c - '0');
    }
  }
  return params;
}

// The keys of CSI number ~ (VT220, xterm, Linux console, rxvt); the numbers
// 25 to 34 are the VT220's F13 to F20, which rxvt and the Linux console send
// for Shift-F3 to Shift-F10.
std::optional<Sequence> TildeKey(int number, KeyForm mod, std::size_t length) {
  struct Entry {
    int number;
    PcKey key;
    KeyForm mod;
  };
  static constexpr Entry kTable[] = {
      {1, PcKey::kHome, KeyForm::kPlain}, {2, PcKey::kInsert, KeyForm::kPlain}, {3, PcKey::kDelete, KeyForm::kPlain},
      {4, PcKey::kEnd, KeyForm::kPlain},  {5, PcKey::kPageUp, KeyForm::kPlain}, {6, PcKey::kPageDown, KeyForm::kPlain},
      {7, PcKey::kHome, KeyForm::kPlain}, {8, PcKey::kEnd, KeyForm::kPlain},    {11, PcKey::kF1, KeyForm::kPlain},
      {12, PcKey::kF2, KeyForm::kPlain},  {13, PcKey::kF3, KeyForm::kPlain},    {14, PcKey::kF4, KeyForm::kPlain},
      {15, PcKey::kF5, KeyForm::kPlain},  {17, PcKey::kF6, KeyForm::kPlain},    {18, PcKey::kF7, KeyForm::kPlain},
      {19, PcKey::kF8, KeyForm::kPlain},  {20, PcKey::kF9, KeyForm::kPlain},    {21, PcKey::kF10, KeyForm::kPlain},
      {23, PcKey::kF11, KeyForm::kPlain}, {24, PcKey::kF12, KeyForm::kPlain},   {25, PcKey::kF3, KeyForm::kShift},
      {26, PcKey::kF4, KeyForm::kShift},  {28, PcKey::kF5, KeyForm::kShift},    {29, PcKey::kF6, KeyForm::kShift},
      {31, PcKey::kF7, KeyForm::kShift},  {32, PcKey::kF8, KeyForm::kShift},    {33, PcKey::kF9, KeyForm::kShift},
      {34, PcKey::kF10, KeyForm::kShift},
  };
  for (const Entry& e : kTable) {
    if (e.number == number) return SequenceNamed(e.key, Stronger(e.mod, mod), length);
  }
  return std::nullopt;
}

// The keys named by a final letter: cursor keys, Home, End and F1 to F4.
std::optional<PcKey> LetterKey(uint8_t final) {
  switch (final) {
    case 'A': return PcKey::kUp;
    case 'B': return PcKey::kDown;
    case 'C': return PcKey::kRight;
    case 'D': return PcKey::kLeft;
    case 'H': return PcKey::kHome;
    case 'F': return PcKey::kEnd;
    case 'P': return PcKey::kF1;
    case 'Q': return PcKey::kF2;
    case 'R': return PcKey::kF3;
    case 'S': return PcKey::kF4;
    default: return std::nullopt;
  }
}

// rxvt's cursor keys with a lower-case final: Shift after CSI, Ctrl after SS3.
std::optional<PcKey> RxvtArrow(uint8_t final) {
  switch (final) {
    case 'a': return PcKey::kUp;
    case 'b': return PcKey::kDown;
    case 'c': return PcKey::kRight;
    case 'd': return PcKey::kLeft;
    default: return std::nullopt;
  }
}

// Decodes what follows ESC [ (bytes[0..size)).
Sequence DecodeCsi(const uint8_t* bytes, std::size_t size, bool timedOut) {
  if (size == 0) return timedOut ? SequenceIgnored(0) : SequenceNeedsMore();
  if (bytes[0] == '[') {  // Linux console: ESC [ [ A to E are F1 to F5
    if (size < 2) return timedOut ? SequenceIgnored(1) : SequenceNeedsMore();
    if (bytes[1] >= 'A' && bytes[1] <= 'E') {
      return SequenceNamed(FunctionKey(1 + (bytes[1] - 'A')), KeyForm::kPlain, 2);
    }
    return SequenceIgnored(2);
  }
  std::size_t i = 0;
  while (i < size && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;                     // parameters
  while (i < size && bytes[i] >= 0x20 && bytes[i] <= 0x2F && bytes[i] != '$') ++i;  // intermediates
  if (i == size) {
    if (i >= kMaxSequenceBytes || timedOut) return SequenceIgnored(size);
    return SequenceNeedsMore();
  }
  uint8_t final = bytes[i];
  if (!(final >= 0x40 && final <= 0x7E) && final != '$') return SequenceIgnored(i);  // broken off
  std::size_t length = i + 1;
  std::vector<int> params = Parameters(bytes, i);
  KeyForm mod = params.size() >= 2 ? XtermModifier(params[1]) : KeyForm::kPlain;

  if (std::optional<PcKey> key = LetterKey(final)) return SequenceNamed(*key, mod, length);
  if (std::optional<PcKey> key = RxvtArrow(final)) return SequenceNamed(*key, KeyForm::kShift, length);
  switch (final) {
    case 'Z': return SequencePlain(Key::Extended(kScanShiftTab), length);
    case '~': break;
    case '$': mod = Stronger(mod, KeyForm::kShift); break;  // rxvt's Shift
    case '^':
    case '@': mod = Stronger(mod, KeyForm::kCtrl); break;  // rxvt's Ctrl
    default: return SequenceIgnored(length);
  }
  if (std::optional<Sequence> s = TildeKey(params[0], mod, length)) return *s;
  return SequenceIgnored(length);  // bracketed paste marks, focus reports, ...
}

// Decodes what follows ESC O (bytes[0..size)): VT100 application cursor
// keys, PF1 to PF4, the application keypad, rxvt's Ctrl arrows.
Sequence DecodeSs3(const uint8_t* bytes, std::size_t size, bool timedOut) {
  std::size_t i = 0;
  while (i < size && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) ++i;
  if (i == size) {
    if (i >= kMaxSequenceBytes || timedOut) return SequenceIgnored(size);
    return SequenceNeedsMore();
  }
  uint8_t final = bytes[i];
  std::size_t length = i + 1;
  std::vector<int> params = Parameters(bytes, i);
  KeyForm mod = XtermModifier(params.back());
  if (std::optional<PcKey> key = LetterKey(final)) return SequenceNamed(*key, mod, length);
  if (std::optional<PcKey> key = RxvtArrow(final)) return SequenceNamed(*key, KeyForm::kCtrl, length);
  if (final == 'M') return SequencePlain(Key::Char(kEnter), length);
  if (final == 'X') return SequencePlain(Key::Char('='), length);
  if (final >= 'j' && final <= 'y') {  // keypad * + , - . / 0 to 9
    static constexpr char kKeypad[] = "*+,-./0123456789";
    return SequencePlain(Key::Char(static_cast<uint8_t>(kKeypad[final - 'j'])), length);
  }
  return SequenceIgnored(length);
}

// Turns a decoded sequence into the decoder's result; `prefix` bytes came
// before it (ESC [ or ESC O, and an Alt's ESC), `alt` forces the Alt code.
KeyDecoding FromSequence(const Sequence& s, std::size_t prefix, bool alt) {
  if (s.status == KeyDecoding::Status::kNeedMore) return NeedMore(s.waitMs);
  if (s.status == KeyDecoding::Status::kIgnored) return Ignored(prefix + s.length);
  if (s.named) return Found(ScanKey(*s.named, alt ? KeyForm::kAlt : s.mod), prefix + s.length);
  return Found(s.plain, prefix + s.length);
}

// An 8-bit byte that is no part of a valid UTF-8 character: a Meta key
// (the eighth bit on a letter) or nothing.
KeyDecoding MetaByte(uint8_t b) {
  if (std::optional<uint8_t> scan = AltScanCode(static_cast<uint8_t>(b & 0x7F))) {
    return Found(Key::Extended(*scan), 1);
  }
  return Ignored(1);
}

KeyDecoding DecodeUtf8(const uint8_t* bytes, std::size_t size, bool timedOut) {
  uint8_t lead = bytes[0];
  std::size_t extra;
  char32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    return MetaByte(lead);
  }
  for (std::size_t k = 1; k <= extra; ++k) {
    if (k >= size) return timedOut ? MetaByte(lead) : NeedMore(kSequenceWaitMs);
    uint8_t c = bytes[k];
    bool valid = (c & 0xC0) == 0x80;
    if (k == 1) {  // no overlong forms, surrogates or values past U+10FFFF
      if (lead == 0xE0 && c < 0xA0) valid = false;
      if (lead == 0xED && c > 0x9F) valid = false;
      if (lead == 0xF0 && c < 0x90) valid = false;
      if (lead == 0xF4 && c > 0x8F) valid = false;
    }
    if (!valid) return MetaByte(lead);
    cp = (cp << 6) | (c & 0x3F);
  }
  if (std::optional<uint8_t> byte = UnicodeToCp437(cp)) return Found(Key::Char(*byte), extra + 1);
  return Ignored(extra + 1);
}

KeyDecoding DecodeEscape(const uint8_t* bytes, std::size_t size, bool timedOut) {
  if (size == 1) return timedOut ? Found(Key::Char(kEsc), 1) : NeedMore(kEscapeWaitMs);
  uint8_t next = bytes[1];
  if (next == '[') return FromSequence(DecodeCsi(bytes + 2, size - 2, timedOut), 2, false);
  if (next == 'O') {
    if (size == 2 && timedOut) return Found(Key::Extended(*AltScanCode('O')), 2);  // Alt-O
    return FromSequence(DecodeSs3(bytes + 2, size - 2, timedOut), 2, false);
  }
  if (next == kEsc) {
    // ESC ESC [ ... is Alt with a cursor or function key; otherwise the
    // first ESC was the Escape key pressed on its own.
    if (size == 2) return timedOut ? Found(Key::Char(kEsc), 1) : NeedMore(kEscapeWaitMs);
    if (bytes[2] == '[') return FromSequence(DecodeCsi(bytes + 3, size - 3, timedOut), 3, true);
    if (bytes[2] == 'O') return FromSequence(DecodeSs3(bytes + 3, size - 3, timedOut), 3, true);
    return Found(Key::Char(kEsc), 1);
  }
  if (next >= 0x80) return Ignored(1);  // Alt with a non-ASCII key: just the key
  if (std::optional<uint8_t> scan = AltScanCode(next)) return Found(Key::Extended(*scan), 2);
  return Ignored(2);
}

}  // namespace

KeyDecoding DecodeKey(const uint8_t* bytes, std::size_t size, bool timedOut) {
  uint8_t b = bytes[0];
  if (b == kEsc) return DecodeEscape(bytes, size, timedOut);
  if (b >= 0x80) return DecodeUtf8(bytes, size, timedOut);
  switch (b) {
    case '\r':
      // CR LF and CR NUL (telnet's line ends) are one Enter.
      if (size > 1 && (bytes[1] == '\n' || bytes[1] == 0)) return Found(Key::Char(kEnter), 2);
      return Found(Key::Char(kEnter), 1);
    case '\n': return Found(Key::Char(kEnter), 1);
    case 0x7F:
    case kBackspace: return Found(Key::Char(kBackspace), 1);
    case 0x00:
      return Found(Key::Extended(kScanCtrlAt), 1);  // Ctrl-@, as the PC gives it
    // Ctrl-\, the terminal's quit character: what Ctrl-Break is on the PC,
    // the one key that breaks off from a terminal. Ctrl-C stays a key.
    case kCtrlBackslashByte: return Found(Key::Break(), 1);
    default: return Found(Key::Char(b), 1);
  }
}

KeyDecoding DecodeKey(const uint8_t* bytes, std::size_t size, bool timedOut, const EightBitCharset& charset) {
  if (bytes[0] < 0x80) return DecodeKey(bytes, size, timedOut);
  int16_t byte = charset[bytes[0]];
  if (byte < 0) return Ignored(1);
  return Found(Key::Char(static_cast<uint8_t>(byte)), 1);
}

}  // namespace gym
