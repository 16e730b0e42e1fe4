// Code page 437 against Unicode: one table of the 256 glyphs, searched
// backwards for typed input.
#include "terminal/cp437.h"

#include <array>

namespace gym {

namespace {

// The glyph of every byte, in byte order.
// clang-format off: a table laid out by hand, eight to a line
constexpr std::array<char16_t, 256> kGlyphs = {
    // 0x00: a blank, then the PC's pictures for the control bytes.
    u' ',
    u'\u263A',
    u'\u263B',
    u'\u2665',
    u'\u2666',
    u'\u2663',
    u'\u2660',
    u'\u2022',
    u'\u25D8',
    u'\u25CB',
    u'\u25D9',
    u'\u2642',
    u'\u2640',
    u'\u266A',
    u'\u266B',
    u'\u263C',
    u'\u25BA',
    u'\u25C4',
    u'\u2195',
    u'\u203C',
    u'\u00B6',
    u'\u00A7',
    u'\u25AC',
    u'\u21A8',
    u'\u2191',
    u'\u2193',
    u'\u2192',
    u'\u2190',
    u'\u221F',
    u'\u2194',
    u'\u25B2',
    u'\u25BC',
    // 0x20-0x7E: ASCII.
    u' ',
    u'!',
    u'"',
    u'#',
    u'$',
    u'%',
    u'&',
    u'\'',
    u'(',
    u')',
    u'*',
    u'+',
    u',',
    u'-',
    u'.',
    u'/',
    u'0',
    u'1',
    u'2',
    u'3',
    u'4',
    u'5',
    u'6',
    u'7',
    u'8',
    u'9',
    u':',
    u';',
    u'<',
    u'=',
    u'>',
    u'?',
    u'@',
    u'A',
    u'B',
    u'C',
    u'D',
    u'E',
    u'F',
    u'G',
    u'H',
    u'I',
    u'J',
    u'K',
    u'L',
    u'M',
    u'N',
    u'O',
    u'P',
    u'Q',
    u'R',
    u'S',
    u'T',
    u'U',
    u'V',
    u'W',
    u'X',
    u'Y',
    u'Z',
    u'[',
    u'\\',
    u']',
    u'^',
    u'_',
    u'`',
    u'a',
    u'b',
    u'c',
    u'd',
    u'e',
    u'f',
    u'g',
    u'h',
    u'i',
    u'j',
    u'k',
    u'l',
    u'm',
    u'n',
    u'o',
    u'p',
    u'q',
    u'r',
    u's',
    u't',
    u'u',
    u'v',
    u'w',
    u'x',
    u'y',
    u'z',
    u'{',
    u'|',
    u'}',
    u'~',
    u'\u2302',  // 0x7F, a house
    // 0x80: accented letters and currency.
    u'\u00C7',
    u'\u00FC',
    u'\u00E9',
    u'\u00E2',
    u'\u00E4',
    u'\u00E0',
    u'\u00E5',
    u'\u00E7',
    u'\u00EA',
    u'\u00EB',
    u'\u00E8',
    u'\u00EF',
    u'\u00EE',
    u'\u00EC',
    u'\u00C4',
    u'\u00C5',
    u'\u00C9',
    u'\u00E6',
    u'\u00C6',
    u'\u00F4',
    u'\u00F6',
    u'\u00F2',
    u'\u00FB',
    u'\u00F9',
    u'\u00FF',
    u'\u00D6',
    u'\u00DC',
    u'\u00A2',
    u'\u00A3',
    u'\u00A5',
    u'\u20A7',
    u'\u0192',
    u'\u00E1',
    u'\u00ED',
    u'\u00F3',
    u'\u00FA',
    u'\u00F1',
    u'\u00D1',
    u'\u00AA',
    u'\u00BA',
    u'\u00BF',
    u'\u2310',
    u'\u00AC',
    u'\u00BD',
    u'\u00BC',
    u'\u00A1',
    u'\u00AB',
    u'\u00BB',
    // 0xB0: shades and box drawing.
    u'\u2591',
    u'\u2592',
    u'\u2593',
    u'\u2502',
    u'\u2524',
    u'\u2561',
    u'\u2562',
    u'\u2556',
    u'\u2555',
    u'\u2563',
    u'\u2551',
    u'\u2557',
    u'\u255D',
    u'\u255C',
    u'\u255B',
    u'\u2510',
    u'\u2514',
    u'\u2534',
    u'\u252C',
    u'\u251C',
    u'\u2500',
    u'\u253C',
    u'\u255E',
    u'\u255F',
    u'\u255A',
    u'\u2554',
    u'\u2569',
    u'\u2566',
    u'\u2560',
    u'\u2550',
    u'\u256C',
    u'\u2567',
    u'\u2568',
    u'\u2564',
    u'\u2565',
    u'\u2559',
    u'\u2558',
    u'\u2552',
    u'\u2553',
    u'\u256B',
    u'\u256A',
    u'\u2518',
    u'\u250C',
    u'\u2588',
    u'\u2584',
    u'\u258C',
    u'\u2590',
    u'\u2580',
    // 0xE0: Greek and mathematics.
    u'\u03B1',
    u'\u00DF',
    u'\u0393',
    u'\u03C0',
    u'\u03A3',
    u'\u03C3',
    u'\u00B5',
    u'\u03C4',
    u'\u03A6',
    u'\u0398',
    u'\u03A9',
    u'\u03B4',
    u'\u221E',
    u'\u03C6',
    u'\u03B5',
    u'\u2229',
    u'\u2261',
    u'\u00B1',
    u'\u2265',
    u'\u2264',
    u'\u2320',
    u'\u2321',
    u'\u00F7',
    u'\u2248',
    u'\u00B0',
    u'\u2219',
    u'\u00B7',
    u'\u221A',
    u'\u207F',
    u'\u00B2',
    u'\u25A0',
    u'\u00A0',
};
// clang-format on

// Characters that look like a code page 437 glyph and are typed in its place.
struct LookAlike {
  char32_t codePoint;
  uint8_t byte;
};
constexpr LookAlike kLookAlikes[] = {
    {U'\u03B2', 0xE1},  // beta for the sharp s
    {U'\u2126', 0xEA},  // ohm sign for omega
    {U'\u03D5', 0xED},  // phi symbol
    {U'\u2208', 0xEE},  // element of, for epsilon
    {U'\u2205', 0xED},  // empty set, drawn like phi
    {U'\u2211', 0xE4},  // n-ary sum for sigma
};

// The alternate-character-set letter of each byte from 0xB0 (shades, then
// box drawing, then blocks) to 0xDF; a blank where the set has nothing.
constexpr char kLineDrawing[0x30 + 1] =
    "   xuuukkuxkjjjk"   // 0xB0-0xBF: the shades have ASCII stand-ins
    "mvwtqnttmlvwtqnv"   // 0xC0-0xCF
    "vwwmmllnnjl0    ";  // 0xD0-0xDF

// The ASCII stand-in of every byte from 0x00 to 0x1F (the PC's pictures),
// then of 0x80 to 0xFF.
constexpr char kLowStandIns[0x20 + 1] = " oo****o#o#mfdd*><|!PS-|^v><L-^v";
constexpr char kHighStandIns[0x80 + 1] =
    "CueaaaaceeeiiiAA"   // 0x80-0x8F
    "EaAooouuyOUcLYPf"   // 0x90-0x9F
    "aiounNao?--24!<>"   // 0xA0-0xAF
    ":%#|++++++|+++++"   // 0xB0-0xBF: three shades, light to dark
    "++++-++++++++-++"   // 0xC0-0xCF
    "+++++++++++#####"   // 0xD0-0xDF
    "aBGpSsutFOOd8fen"   // 0xE0-0xEF
    "=+><()/~o..vn2# ";  // 0xF0-0xFF

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) { return kGlyphs[byte]; }

char Cp437LineDrawing(uint8_t byte) {
  switch (byte) {
    case 0x04: return '`';  // diamond
    case 0x07: return '~';  // bullet
    case 0xE3: return '{';  // pi
    case 0xF1: return 'g';  // plus or minus
    case 0xF2: return 'z';  // greater than or equal
    case 0xF3: return 'y';  // less than or equal
    case 0xF8: return 'f';  // degree
    case 0xF9: return '~';  // bullet operator
    default: break;
  }
  if (byte < 0xB0 || byte > 0xDF) return 0;
  char letter = kLineDrawing[byte - 0xB0];
  return letter == ' ' ? 0 : letter;
}

char Cp437AsciiStandIn(uint8_t byte) {
  if (byte < 0x20) return kLowStandIns[byte];
  if (byte == 0x7F) return '^';  // the house
  if (byte < 0x80) return static_cast<char>(byte);
  return kHighStandIns[byte - 0x80];
}

char LineDrawingAsciiStandIn(char letter) {
  switch (letter) {
    case 'q': return '-';
    case 'x': return '|';
    case 'a':
    case '0':
    case 'g': return '#';
    case '`': return '+';
    case '~': return 'o';
    case 'y': return '<';
    case 'z': return '>';
    case '{': return '*';
    case 'f': return '\'';
    default: return '+';  // corners and tees
  }
}

std::optional<uint8_t> UnicodeToCp437(char32_t codePoint) {
  if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<uint8_t>(codePoint);
  for (int byte = 0x7F; byte <= 0xFF; ++byte) {
    if (kGlyphs[byte] == codePoint) return static_cast<uint8_t>(byte);
  }
  for (const LookAlike& l : kLookAlikes) {
    if (l.codePoint == codePoint) return l.byte;
  }
  return std::nullopt;
}

std::string EncodeUtf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace gym
