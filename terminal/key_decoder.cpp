// The key decoder: control bytes, Escape and Alt prefixes, CSI and SS3
// sequences of the common terminals, and UTF-8, each mapped to what the PC
// keyboard delivers for the same key.
#include "terminal/key_decoder.h"

#include <optional>
#include <vector>

#include "terminal/cp437.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kEnter = 0x0D;
constexpr uint8_t kBackspace = 0x08;
constexpr std::size_t kMaxSequenceBytes = 32;  // longer ones are junk

enum class Modifier : uint8_t { kPlain, kShift, kCtrl, kAlt };

// The keys that have scan codes of their own, in the order of kScanCodes.
enum NamedKey : uint8_t {
  kUp, kDown, kLeft, kRight, kHome, kEnd, kPageUp, kPageDown, kInsert, kDelete,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
};

struct ScanCodes {
  uint8_t plain, shift, ctrl, alt;
};

// The PC scan codes of each named key, plain and with Shift, Ctrl and Alt.
constexpr ScanCodes kScanCodes[] = {
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x49, 0x49, 0x84, 0x99},  // Page Up
    {0x51, 0x51, 0x76, 0xA1},  // Page Down
    {0x52, 0x52, 0x92, 0xA2},  // Insert
    {0x53, 0x53, 0x93, 0xA3},  // Delete
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71},  // F1 to F10
    {0x85, 0x87, 0x89, 0x8B},  // F11
    {0x86, 0x88, 0x8A, 0x8C},  // F12
};

Key ScanKey(NamedKey key, Modifier mod) {
  const ScanCodes& s = kScanCodes[key];
  switch (mod) {
    case Modifier::kShift: return Key::Extended(s.shift);
    case Modifier::kCtrl: return Key::Extended(s.ctrl);
    case Modifier::kAlt: return Key::Extended(s.alt);
    default: return Key::Extended(s.plain);
  }
}

// The scan code of Alt with a letter, digit, minus or equals; nullopt for
// characters that give nothing with Alt.
std::optional<uint8_t> AltScanCode(uint8_t c) {
  static constexpr uint8_t kLetters[26] = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
  };
  if (c >= 'a' && c <= 'z') return kLetters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kLetters[c - 'A'];
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(0x78 + (c - '1'));
  if (c == '0') return 0x81;
  if (c == '-') return 0x82;
  if (c == '=') return 0x83;
  if (c == 0x7F || c == kBackspace) return 0x0E;  // Alt-Backspace
  if (c == '\r') return 0x1C;                      // Alt-Enter
  return std::nullopt;
}

// xterm's modifier parameter: 1 plus a bit set of Shift 1, Alt 2, Ctrl 4,
// Meta 8. Alt wins over Ctrl, Ctrl over Shift, as only one reaches the PC.
Modifier XtermModifier(int param) {
  if (param < 2) return Modifier::kPlain;
  int bits = param - 1;
  if (bits & (2 | 8)) return Modifier::kAlt;
  if (bits & 4) return Modifier::kCtrl;
  if (bits & 1) return Modifier::kShift;
  return Modifier::kPlain;
}

Modifier Stronger(Modifier a, Modifier b) { return a > b ? a : b; }

KeyDecoding Found(Key key, std::size_t consumed) {
  KeyDecoding d;
  d.status = KeyDecoding::Status::kKey;
  d.key = key;
  d.consumed = consumed;
  return d;
}

KeyDecoding Ignored(std::size_t consumed) {
  KeyDecoding d;
  d.status = KeyDecoding::Status::kIgnored;
  d.consumed = consumed;
  return d;
}

KeyDecoding NeedMore(int waitMs) {
  KeyDecoding d;
  d.status = KeyDecoding::Status::kNeedMore;
  d.waitMs = waitMs;
  return d;
}

// What a sequence after ESC [ or ESC O stands for: a named key with its
// modifier, a plain key, or nothing; with the bytes it took after the
// introducer.
struct Sequence {
  KeyDecoding::Status status = KeyDecoding::Status::kIgnored;
  std::optional<NamedKey> named;
  Modifier mod = Modifier::kPlain;
  Key plain;
  std::size_t length = 0;
  int waitMs = 0;
};

Sequence SequenceNeedsMore() {
  Sequence s;
  s.status = KeyDecoding::Status::kNeedMore;
  s.waitMs = kSequenceWaitMs;
  return s;
}

Sequence SequenceIgnored(std::size_t length) {
  Sequence s;
  s.length = length;
  return s;
}

Sequence SequenceNamed(NamedKey key, Modifier mod, std::size_t length) {
  Sequence s;
  s.status = KeyDecoding::Status::kKey;
  s.named = key;
  s.mod = mod;
  s.length = length;
  return s;
}

Sequence SequencePlain(Key key, std::size_t length) {
  Sequence s;
  s.status = KeyDecoding::Status::kKey;
  s.plain = key;
  s.length = length;
  return s;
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
std::optional<Sequence> TildeKey(int number, Modifier mod, std::size_t length) {
  struct Entry {
    int number;
    NamedKey key;
    Modifier mod;
  };
  static constexpr Entry kTable[] = {
      {1, kHome, Modifier::kPlain},    {2, kInsert, Modifier::kPlain},
      {3, kDelete, Modifier::kPlain},  {4, kEnd, Modifier::kPlain},
      {5, kPageUp, Modifier::kPlain},  {6, kPageDown, Modifier::kPlain},
      {7, kHome, Modifier::kPlain},    {8, kEnd, Modifier::kPlain},
      {11, kF1, Modifier::kPlain},     {12, kF2, Modifier::kPlain},
      {13, kF3, Modifier::kPlain},     {14, kF4, Modifier::kPlain},
      {15, kF5, Modifier::kPlain},     {17, kF6, Modifier::kPlain},
      {18, kF7, Modifier::kPlain},     {19, kF8, Modifier::kPlain},
      {20, kF9, Modifier::kPlain},     {21, kF10, Modifier::kPlain},
      {23, kF11, Modifier::kPlain},    {24, kF12, Modifier::kPlain},
      {25, kF3, Modifier::kShift},     {26, kF4, Modifier::kShift},
      {28, kF5, Modifier::kShift},     {29, kF6, Modifier::kShift},
      {31, kF7, Modifier::kShift},     {32, kF8, Modifier::kShift},
      {33, kF9, Modifier::kShift},     {34, kF10, Modifier::kShift},
  };
  for (const Entry& e : kTable) {
    if (e.number == number) return SequenceNamed(e.key, Stronger(e.mod, mod), length);
  }
  return std::nullopt;
}

// The keys named by a final letter: cursor keys, Home, End and F1 to F4.
std::optional<NamedKey> LetterKey(uint8_t final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF2;
    case 'R': return kF3;
    case 'S': return kF4;
    default: return std::nullopt;
  }
}

// rxvt's cursor keys with a lower-case final: Shift after CSI, Ctrl after SS3.
std::optional<NamedKey> RxvtArrow(uint8_t final) {
  switch (final) {
    case 'a': return kUp;
    case 'b': return kDown;
    case 'c': return kRight;
    case 'd': return kLeft;
    default: return std::nullopt;
  }
}

// Decodes what follows ESC [ (bytes[0..size)).
Sequence DecodeCsi(const uint8_t* bytes, std::size_t size, bool timedOut) {
  if (size == 0) return timedOut ? SequenceIgnored(0) : SequenceNeedsMore();
  if (bytes[0] == '[') {  // Linux console: ESC [ [ A to E are F1 to F5
    if (size < 2) return timedOut ? SequenceIgnored(1) : SequenceNeedsMore();
    if (bytes[1] >= 'A' && bytes[1] <= 'E') {
      return SequenceNamed(static_cast<NamedKey>(kF1 + (bytes[1] - 'A')), Modifier::kPlain, 2);
    }
    return SequenceIgnored(2);
  }
  std::size_t i = 0;
  while (i < size && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;          // parameters
  while (i < size && bytes[i] >= 0x20 && bytes[i] <= 0x2F && bytes[i] != '$') ++i;  // intermediates
  if (i == size) {
    if (i >= kMaxSequenceBytes || timedOut) return SequenceIgnored(size);
    return SequenceNeedsMore();
  }
  uint8_t final = bytes[i];
  if (!(final >= 0x40 && final <= 0x7E) && final != '$') return SequenceIgnored(i);  // broken off
  std::size_t length = i + 1;
  std::vector<int> params = Parameters(bytes, i);
  Modifier mod = params.size() >= 2 ? XtermModifier(params[1]) : Modifier::kPlain;

  if (std::optional<NamedKey> key = LetterKey(final)) return SequenceNamed(*key, mod, length);
  if (std::optional<NamedKey> key = RxvtArrow(final)) return SequenceNamed(*key, Modifier::kShift, length);
  switch (final) {
    case 'Z': return SequencePlain(Key::Extended(0x0F), length);  // Shift-Tab
    case '~': break;
    case '$': mod = Stronger(mod, Modifier::kShift); break;  // rxvt's Shift
    case '^':
    case '@': mod = Stronger(mod, Modifier::kCtrl); break;   // rxvt's Ctrl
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
  Modifier mod = XtermModifier(params.back());
  if (std::optional<NamedKey> key = LetterKey(final)) return SequenceNamed(*key, mod, length);
  if (std::optional<NamedKey> key = RxvtArrow(final)) return SequenceNamed(*key, Modifier::kCtrl, length);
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
  if (s.named) return Found(ScanKey(*s.named, alt ? Modifier::kAlt : s.mod), prefix + s.length);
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
    case 0x00: return Found(Key::Extended(0x03), 1);  // Ctrl-@, as the PC gives it
    default: return Found(Key::Char(b), 1);
  }
}

KeyDecoding DecodeKey(const uint8_t* bytes, std::size_t size, bool timedOut, const EightBitCharset& charset) {
  if (bytes[0] < 0x80) return DecodeKey(bytes, size, timedOut);
  int16_t byte = charset[bytes[0]];
  if (byte < 0) return Ignored(1);
  return Found(Key::Char(static_cast<uint8_t>(byte)), 1);
}
