// The PC character set, code page 437, against Unicode: the glyph a terminal
// shows for each byte, and the byte a typed Unicode character stands for.
// Control bytes (0x00-0x1F, 0x7F) have the PC's own glyphs (0x01 is a smiling
// face, 0x7F a house), so no data byte ever reaches a terminal as a control.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace gym {

// The Unicode character shown for a code page 437 byte. 0x00 shows as a
// blank, 0xFF as a no-break space; every other byte has a visible glyph.
char32_t Cp437ToUnicode(uint8_t byte);

// The code page 437 byte of a typed character, for the printable bytes 0x20
// to 0xFF (with a few look-alike Greek and mathematical letters). The glyphs
// of the control bytes give nullopt: typing a musical note must not act as
// Enter. nullopt also for every character the code page lacks.
std::optional<uint8_t> UnicodeToCp437(char32_t codePoint);

// For terminals whose character set lacks a glyph (a locale that is not
// UTF-8): the letter of the VT100 alternate character set that draws it
// ('q' a horizontal line, 'l' an upper left corner, '0' a block, ...),
// double lines drawn as single ones; 0 for a byte that is no line, block or
// other symbol of that set. The set has one shade only, so the three shades
// of the code page are left to their ASCII stand-ins, which differ.
char Cp437LineDrawing(uint8_t byte);

// The plain ASCII character that stands in for a byte's glyph where nothing
// better can show it: the letter under an accent, '+' for a corner, '#' for a
// block, ':', '%' and '#' for the light, medium and dark shade, 'v' for the
// check mark. Printable ASCII stands for itself; 0x00 and
// 0xFF are blanks. Never a control character.
char Cp437AsciiStandIn(uint8_t byte);

// The ASCII character that stands in for a letter of the VT100 alternate
// character set on a terminal that lacks it.
char LineDrawingAsciiStandIn(char letter);

// The UTF-8 bytes of a Unicode character (no validation beyond the range).
std::string EncodeUtf8(char32_t codePoint);

}  // namespace gym
