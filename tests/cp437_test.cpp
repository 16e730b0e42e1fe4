// Code page 437 against Unicode: known glyphs, every byte shown as something
// visible and distinct (never a control code), and typed characters mapped
// back to the bytes they show.
#include <gtest/gtest.h>

#include <set>

#include "terminal/cp437.h"

namespace gym {

namespace {

struct GlyphCase {
  uint8_t byte;
  char32_t glyph;
};

TEST(Cp437, KnownGlyphs) {
  const GlyphCase cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x0D, U'\u266A'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'},
      {'A', U'A'},       {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x9E, U'\u20A7'}, {0xB3, U'\u2502'}, {0xC9, U'\u2554'},
      {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFB, U'\u221A'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const GlyphCase& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.glyph) << "byte 0x" << std::hex << int(c.byte);
  }
}

// No byte reaches a terminal as a C0 or C1 control or DEL, and no two bytes
// look alike (but for the blanks 0x00 and 0x20).
TEST(Cp437, EveryByteIsVisibleAndDistinct) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    char32_t g = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_FALSE(g < 0x20 || (g >= 0x7F && g < 0xA0)) << "byte " << b << " is a control";
    if (b != 0x00) {
      EXPECT_TRUE(seen.insert(g).second) << "byte " << b << " repeats a glyph";
    }
  }
}

TEST(Cp437, TypedCharactersGiveTheirBytes) {
  for (int b = 0x20; b < 256; ++b) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(b))), std::optional<uint8_t>(b)) << "byte " << b;
  }
  EXPECT_EQ(UnicodeToCp437(U'\u03B2'), std::optional<uint8_t>(0xE1)) << "beta for sharp s";
  EXPECT_EQ(UnicodeToCp437(U'\u2126'), std::optional<uint8_t>(0xEA)) << "ohm for omega";
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), std::nullopt) << "euro";
  EXPECT_EQ(UnicodeToCp437(U'\u3042'), std::nullopt) << "hiragana";
  // The pictures of control bytes do not type controls: a pasted musical
  // note must not act as Enter, nor a square with a hole as Backspace.
  for (int b = 1; b < 0x20; ++b) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(b))), std::nullopt) << "byte " << b;
  }
}

// Where a terminal's character set lacks a glyph: lines, shades and a few
// symbols by the alternate character set's letters, everything else by a
// printable ASCII stand-in that is never a question mark for a glyph that
// is none.
TEST(Cp437, StandInsForCharsetsWithoutTheGlyph) {
  struct Case {
    uint8_t byte;
    char lineDrawing;
    char ascii;
  } cases[] = {
      {0xC9, 'l', '+'}, {0xCD, 'q', '-'}, {0xBA, 'x', '|'}, {0xBC, 'j', '+'}, {0xC5, 'n', '+'}, {0xB0, 0, ':'},
      {0xB1, 0, '%'},   {0xB2, 0, '#'},   {0xDB, '0', '#'}, {0xDF, 0, '#'},   {0xFB, 0, 'v'},   {0x82, 0, 'e'},
      {0xE3, '{', 'p'}, {0x01, 0, 'o'},   {0x18, 0, '^'},   {'A', 0, 'A'},    {0xFF, 0, ' '},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437LineDrawing(c.byte), c.lineDrawing) << "byte 0x" << std::hex << int(c.byte);
    EXPECT_EQ(Cp437AsciiStandIn(c.byte), c.ascii) << "byte 0x" << std::hex << int(c.byte);
  }
  for (int b = 0; b < 256; ++b) {
    char ascii = Cp437AsciiStandIn(static_cast<uint8_t>(b));
    EXPECT_TRUE(ascii >= 0x20 && ascii < 0x7F) << "byte " << b;
    if (b != '?' && b != 0xA8) {  // 0xA8 is the inverted question mark
      EXPECT_NE(ascii, '?') << "byte " << b;
    }
    if (char letter = Cp437LineDrawing(static_cast<uint8_t>(b))) {
      char fallback = LineDrawingAsciiStandIn(letter);
      EXPECT_TRUE(fallback > 0x20 && fallback < 0x7F) << "byte " << b;
    }
  }
}

TEST(Cp437, EncodesUtf8) {
  EXPECT_EQ(EncodeUtf8(U'A'), "A");
  EXPECT_EQ(EncodeUtf8(U'\u00E9'), "\xc3\xa9");
  EXPECT_EQ(EncodeUtf8(U'\u221A'), "\xe2\x88\x9a");
  EXPECT_EQ(EncodeUtf8(U'\U0001F600'), "\xf0\x9f\x98\x80");
}

}  // namespace

}  // namespace gym
