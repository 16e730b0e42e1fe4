// The key decoder against the byte sequences that xterm, VT100, the Linux
// console and rxvt send, and its waiting rules for Escape, cut-off sequences
// and UTF-8, all without a clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "terminal/cp437.h"
#include "terminal/key_decoder.h"

namespace gym {

namespace {

Key Ext(uint8_t scan) { return Key::Extended(scan); }
Key Chr(uint8_t c) { return Key::Char(c); }

std::string Describe(const Key& key) {
  char text[32];
  const char* kind = key.kind == Key::Kind::kChar ? "Char" : key.kind == Key::Kind::kExtended ? "Extended" : "Break";
  std::snprintf(text, sizeof text, "%s(0x%02X)", kind, key.code);
  return text;
}

std::string Describe(const std::vector<Key>& keys) {
  std::string out;
  for (const Key& k : keys) out += Describe(k) + " ";
  return out;
}

// Decodes a whole burst of bytes as the terminal loop does: keys are taken
// while they are complete; when more is needed and no more comes, the rest
// is decoded as timed out.
std::vector<Key> DecodeAll(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  std::vector<Key> keys;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    KeyDecoding d = DecodeKey(bytes.data() + pos, bytes.size() - pos, false);
    if (d.status == KeyDecoding::Status::kNeedMore) d = DecodeKey(bytes.data() + pos, bytes.size() - pos, true);
    EXPECT_NE(d.status, KeyDecoding::Status::kNeedMore) << "asked for more after timing out";
    EXPECT_GE(d.consumed, 1u) << "consumed nothing";
    if (d.consumed == 0) break;
    if (d.status == KeyDecoding::Status::kKey) keys.push_back(d.key);
    pos += d.consumed;
  }
  return keys;
}

struct SequenceCase {
  const char* name;
  std::string bytes;
  std::vector<Key> keys;
};

TEST(KeyDecoder, TerminalSequences) {
  const SequenceCase cases[] = {
      // Cursor keys: normal mode (CSI), application mode (SS3).
      {"xterm up", "\x1b[A", {Ext(0x48)}},
      {"xterm down", "\x1b[B", {Ext(0x50)}},
      {"xterm right", "\x1b[C", {Ext(0x4D)}},
      {"xterm left", "\x1b[D", {Ext(0x4B)}},
      {"vt100 application up", "\x1bOA", {Ext(0x48)}},
      {"vt100 application down", "\x1bOB", {Ext(0x50)}},
      {"vt100 application left", "\x1bOD", {Ext(0x4B)}},
      {"vt100 application right", "\x1bOC", {Ext(0x4D)}},
      // Home, End, Insert, Delete, Page Up, Page Down in their variants.
      {"xterm home", "\x1b[H", {Ext(0x47)}},
      {"xterm end", "\x1b[F", {Ext(0x4F)}},
      {"xterm application home", "\x1bOH", {Ext(0x47)}},
      {"xterm application end", "\x1bOF", {Ext(0x4F)}},
      {"linux home", "\x1b[1~", {Ext(0x47)}},
      {"linux end", "\x1b[4~", {Ext(0x4F)}},
      {"rxvt home", "\x1b[7~", {Ext(0x47)}},
      {"rxvt end", "\x1b[8~", {Ext(0x4F)}},
      {"insert", "\x1b[2~", {Ext(0x52)}},
      {"delete", "\x1b[3~", {Ext(0x53)}},
      {"page up", "\x1b[5~", {Ext(0x49)}},
      {"page down", "\x1b[6~", {Ext(0x51)}},
      // Function keys.
      {"xterm F1", "\x1bOP", {Ext(0x3B)}},
      {"xterm F4", "\x1bOS", {Ext(0x3E)}},
      {"rxvt F1", "\x1b[11~", {Ext(0x3B)}},
      {"rxvt F4", "\x1b[14~", {Ext(0x3E)}},
      {"linux F1", "\x1b[[A", {Ext(0x3B)}},
      {"linux F5", "\x1b[[E", {Ext(0x3F)}},
      {"F5", "\x1b[15~", {Ext(0x3F)}},
      {"F6", "\x1b[17~", {Ext(0x40)}},
      {"F10", "\x1b[21~", {Ext(0x44)}},
      {"F11", "\x1b[23~", {Ext(0x85)}},
      {"F12", "\x1b[24~", {Ext(0x86)}},
      // xterm's modifier parameter.
      {"xterm shift-F1", "\x1b[1;2P", {Ext(0x54)}},
      {"xterm ctrl-F1", "\x1b[1;5P", {Ext(0x5E)}},
      {"xterm alt-F1", "\x1b[1;3P", {Ext(0x68)}},
      {"xterm shift-F5", "\x1b[15;2~", {Ext(0x58)}},
      {"xterm ctrl-F10", "\x1b[21;5~", {Ext(0x67)}},
      {"xterm alt-F10", "\x1b[21;3~", {Ext(0x71)}},
      {"xterm ctrl-alt-F2 counts as alt", "\x1b[1;7Q", {Ext(0x69)}},
      {"xterm shift-F11", "\x1b[23;2~", {Ext(0x87)}},
      {"xterm ctrl-F12", "\x1b[24;5~", {Ext(0x8A)}},
      {"xterm alt-F12", "\x1b[24;3~", {Ext(0x8C)}},
      {"old xterm shift-F1", "\x1bO2P", {Ext(0x54)}},
      {"xterm ctrl-up", "\x1b[1;5A", {Ext(0x8D)}},
      {"xterm shift-down is down", "\x1b[1;2B", {Ext(0x50)}},
      {"xterm ctrl-page down", "\x1b[6;5~", {Ext(0x76)}},
      // rxvt's and the Linux console's F13 to F20 are Shift-F3 to Shift-F10;
      // rxvt marks Ctrl with ^ and Shift with $.
      {"rxvt shift-F3", "\x1b[25~", {Ext(0x56)}},
      {"rxvt shift-F10", "\x1b[34~", {Ext(0x5D)}},
      {"rxvt ctrl-F1", "\x1b[11^", {Ext(0x5E)}},
      {"rxvt ctrl-F10", "\x1b[21^", {Ext(0x67)}},
      {"rxvt shift-F5 with $", "\x1b[15$", {Ext(0x58)}},
      {"rxvt shift-up", "\x1b[a", {Ext(0x48)}},
      {"rxvt ctrl-left", "\x1bOd", {Ext(0x73)}},
      {"rxvt ctrl-home", "\x1b[7^", {Ext(0x77)}},
      {"shift-tab", "\x1b[Z", {Ext(0x0F)}},
      // Alt: ESC before a letter, digit, or a whole sequence; Meta's 8th bit.
      {"alt-q", "\x1bq", {Ext(0x10)}},
      {"alt-Q", "\x1bQ", {Ext(0x10)}},
      {"alt-a",
       "\x1b"
       "a",
       {Ext(0x1E)}},
      {"alt-m", "\x1bm", {Ext(0x32)}},
      {"alt-z", "\x1bz", {Ext(0x2C)}},
      {"alt-p", "\x1bp", {Ext(0x19)}},
      {"alt-l", "\x1bl", {Ext(0x26)}},
      {"alt-1",
       "\x1b"
       "1",
       {Ext(0x78)}},
      {"alt-0",
       "\x1b"
       "0",
       {Ext(0x81)}},
      {"alt-backspace", "\x1b\x7f", {Ext(0x0E)}},
      {"alt-up through ESC ESC", "\x1b\x1b[A", {Ext(0x98)}},
      {"alt-F1 through ESC ESC", "\x1b\x1bOP", {Ext(0x68)}},
      {"meta-x as a lone 8-bit byte", "\xf8", {Ext(0x2D)}},
      {"alt with a character that has no alt code", "\x1b;", {}},
      // Plain keys.
      {"escape alone", "\x1b", {Chr(0x1B)}},
      {"escape pressed twice", "\x1b\x1b", {Chr(0x1B), Chr(0x1B)}},
      {"escape then alt-q", "\x1b\x1b\x1bq", {Chr(0x1B), Chr(0x1B), Ext(0x10)}},
      {"enter is CR", "\r", {Chr(0x0D)}},
      {"LF is enter", "\n", {Chr(0x0D)}},
      {"CR LF is one enter", "\r\n", {Chr(0x0D)}},
      {"CR NUL is one enter", std::string("\r\0", 2), {Chr(0x0D)}},
      {"two enters", "\r\r", {Chr(0x0D), Chr(0x0D)}},
      {"keypad enter", "\x1bOM", {Chr(0x0D)}},
      {"keypad digit", "\x1bOq", {Chr('1')}},
      {"DEL is backspace", "\x7f", {Chr(0x08)}},
      {"BS is backspace", "\x08", {Chr(0x08)}},
      {"tab", "\t", {Chr(0x09)}},
      {"ctrl-c is a character", "\x03", {Chr(0x03)}},
      {"ctrl-z is a character", "\x1a", {Chr(0x1A)}},
      {"ctrl-backslash breaks off", "\x1c", {Key::Break()}},
      {"keys after ctrl-backslash", "q\x1cq", {Chr('q'), Key::Break(), Chr('q')}},
      {"ctrl-@ is the PC's extended 3", std::string(1, '\0'), {Ext(0x03)}},
      {"letters", "qQ", {Chr('q'), Chr('Q')}},
      // Typed Unicode to code page 437.
      {"e acute", "\xc3\xa9", {Chr(0x82)}},
      {"u umlaut", "\xc3\xbc", {Chr(0x81)}},
      {"square root", "\xe2\x88\x9a", {Chr(0xFB)}},
      {"box drawing", "\xe2\x95\x94", {Chr(0xC9)}},
      {"pound sign", "\xc2\xa3", {Chr(0x9C)}},
      {"no code page 437 byte: euro", "\xe2\x82\xac", {}},
      {"no code page 437 byte: emoji", "\xf0\x9f\x98\x80", {}},
      {"the glyph of a control byte is not the control", "\xe2\x99\xaa", {}},
      {"overlong encoding is not a slash", "\xc0\xaf", {}},
      {"unicode between keys",
       "a\xc3\xa9"
       "b",
       {Chr('a'), Chr(0x82), Chr('b')}},
      // Sequences that are no PC key are swallowed whole.
      {"bracketed paste marks", "\x1b[200~hi\x1b[201~", {Chr('h'), Chr('i')}},
      {"focus report", "\x1b[I", {}},
      {"unknown tilde number", "\x1b[99~", {}},
      {"sequences back to back", "\x1b[A\x1b[B\x1bOP", {Ext(0x48), Ext(0x50), Ext(0x3B)}},
  };
  for (const SequenceCase& c : cases) {
    std::vector<Key> keys = DecodeAll(c.bytes);
    EXPECT_EQ(keys, c.keys) << c.name << ": got " << Describe(keys) << ", want " << Describe(c.keys);
  }
}

struct WaitCase {
  const char* name;
  std::string bytes;
  int waitMs;
};

// Prefixes of longer keys ask for more bytes, a lone Escape only briefly.
TEST(KeyDecoder, PrefixesWait) {
  const WaitCase cases[] = {
      {"escape", "\x1b", kEscapeWaitMs},
      {"escape escape", "\x1b\x1b", kEscapeWaitMs},
      {"CSI", "\x1b[", kSequenceWaitMs},
      {"CSI with a parameter", "\x1b[1", kSequenceWaitMs},
      {"CSI with a modifier", "\x1b[1;5", kSequenceWaitMs},
      {"SS3", "\x1bO", kSequenceWaitMs},
      {"linux function key", "\x1b[[", kSequenceWaitMs},
      {"alt with CSI", "\x1b\x1b[", kSequenceWaitMs},
      {"two-byte UTF-8", "\xc3", kSequenceWaitMs},
      {"three-byte UTF-8", "\xe2\x88", kSequenceWaitMs},
  };
  for (const WaitCase& c : cases) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    KeyDecoding d = DecodeKey(bytes, c.bytes.size(), false);
    EXPECT_EQ(d.status, KeyDecoding::Status::kNeedMore) << c.name;
    EXPECT_EQ(d.waitMs, c.waitMs) << c.name;
  }
}

// When the wait runs out, what arrived is decided on: Escape, Alt-O, a
// Meta key, or nothing for a cut-off sequence; it never waits again.
TEST(KeyDecoder, TimeoutDecides) {
  const SequenceCase cases[] = {
      {"escape", "\x1b", {Chr(0x1B)}},
      {"ESC O is alt-O", "\x1bO", {Ext(0x18)}},
      {"ESC [ alone is nothing", "\x1b[", {}},
      {"cut-off CSI is nothing", "\x1b[1;5", {}},
      {"cut-off UTF-8 on a letter is meta", "\xe1", {Ext(0x1E)}},
  };
  for (const SequenceCase& c : cases) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    KeyDecoding d = DecodeKey(bytes, c.bytes.size(), true);
    EXPECT_NE(d.status, KeyDecoding::Status::kNeedMore) << c.name;
    EXPECT_EQ(d.consumed, c.bytes.size()) << c.name;
    std::vector<Key> keys;
    if (d.status == KeyDecoding::Status::kKey) keys.push_back(d.key);
    EXPECT_EQ(keys, c.keys) << c.name << ": got " << Describe(keys);
  }
}

// A terminal of single-byte characters (ISO-8859-1 here): each byte from
// 0x80 on is one character, its code page 437 byte or nothing, never a Meta
// key or the start of UTF-8; ASCII and escape sequences decode as ever.
TEST(KeyDecoder, SingleByteCharset) {
  EightBitCharset latin1;
  latin1.fill(-1);
  for (int b = 0xA0; b < 0x100; ++b) {
    if (std::optional<uint8_t> byte = UnicodeToCp437(static_cast<char32_t>(b))) latin1[b] = *byte;
  }
  const SequenceCase cases[] = {
      {"e acute", "\xe9", {Chr(0x82)}},
      {"sharp s", "\xdf", {Chr(0xE1)}},
      {"A with a tilde, a lead byte in UTF-8, is no code page 437 letter", "\xc3", {}},
      {"currency sign, not in code page 437", "\xa4", {}},
      {"ASCII", "a", {Chr('a')}},
      {"arrow", "[A", {Ext(0x48)}},
  };
  for (const SequenceCase& c : cases) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    KeyDecoding d = DecodeKey(bytes, c.bytes.size(), false, latin1);
    EXPECT_EQ(d.consumed, c.bytes.size()) << c.name;
    std::vector<Key> keys;
    if (d.status == KeyDecoding::Status::kKey) keys.push_back(d.key);
    EXPECT_EQ(keys, c.keys) << c.name << ": got " << Describe(keys);
  }
}

// A complete key is taken at once and leaves what follows for the next call,
// so a key typed right after Escape is not swallowed with it.
TEST(KeyDecoder, TakesOnlyItsOwnBytes) {
  const std::string bytes = "\x1b[Bq";
  KeyDecoding d = DecodeKey(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false);
  EXPECT_EQ(d.status, KeyDecoding::Status::kKey);
  EXPECT_EQ(d.key, Ext(0x50));
  EXPECT_EQ(d.consumed, 3u);
}

}  // namespace

}  // namespace gym
