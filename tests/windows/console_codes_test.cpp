// The Windows console backend's code conversions: code page 437 glyphs and
// console key events turned into PC keys.
#include <gtest/gtest.h>

#include "terminal/console_codes_windows.h"

namespace gym {

namespace {

// Checks three conversions against fixed expectations: code page 437 byte to glyph, typed
// character back to byte, and console key event to PC key. The first two are inverses only in
// part, so the typed-character test feeds the glyph function's output back in and then covers the
// exceptions by hand. The key test builds synthetic events with a helper, so no real console or
// keyboard input is needed. The tests share no state and can run in any order.
TEST(WindowsConsoleCodes, GlyphsOfCodePage437) {
  struct Case {
    uint8_t byte;
    wchar_t glyph;
  } cases[] = {
      {0x00, L' '},      {0x01, L'\u263A'}, {0x07, L'\u2022'}, {0x0A, L'\u25D9'}, {0x0D, L'\u266A'}, {0x1B, L'\u2190'},
      {0x41, L'A'},      {0x60, L'`'},      {0x7F, L'\u2302'}, {0x82, L'\u00E9'}, {0xB3, L'\u2502'}, {0xC9, L'\u2554'},
      {0xDB, L'\u2588'}, {0xE1, L'\u00DF'}, {0xFB, L'\u221A'}, {0xFF, L'\u00A0'},
  };
  // The cast to int makes a failure print the byte as a number; a uint8_t would be streamed as a
  // raw character.
  for (const Case& c : cases) EXPECT_EQ(GlyphOfCp437(c.byte), c.glyph) << int(c.byte);
}

TEST(WindowsConsoleCodes, TypedCharactersBecomeTheirBytes) {
  // The counter is an int because a uint8_t could never exceed 0xFF and the loop would not end.
  // Starting at 0x20 also settles the space, which is the glyph of both 0x00 and 0x20: typed, it
  // must give 0x20.
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    // 0x7F has a glyph, U+2302, but the round trip is not asserted for it.
    if (byte == 0x7F) continue;
    EXPECT_EQ(Cp437OfTyped(GlyphOfCp437(static_cast<uint8_t>(byte))), std::optional<uint8_t>(byte)) << byte;
  }
  // This mapping is one-way: 0xE1 is shown as U+00DF, yet both that character and beta are typed
  // as 0xE1.
  EXPECT_EQ(Cp437OfTyped(L'\u03B2'), std::optional<uint8_t>(0xE1)) << "beta for sharp s";
  EXPECT_EQ(Cp437OfTyped(L'\u20AC'), std::nullopt) << "the euro sign has no byte";
  // The glyph test maps 0x01 to U+263A; the way back must be empty, or typing the symbol would
  // send control code 0x01.
  EXPECT_EQ(Cp437OfTyped(L'\u263A'), std::nullopt) << "a glyph never becomes a control code";
}

// Builds one key event, by default a press with no modifiers. A ch of 0 stands for a key that
// yields no character, such as an arrow.
KEY_EVENT_RECORD Event(WORD vk, WORD scan, wchar_t ch, DWORD state = 0, BOOL down = TRUE) {
  KEY_EVENT_RECORD e{};
  e.bKeyDown = down;
  e.wRepeatCount = 1;
  e.wVirtualKeyCode = vk;
  e.wVirtualScanCode = scan;
  e.uChar.UnicodeChar = ch;
  e.dwControlKeyState = state;
  return e;
}

TEST(WindowsConsoleCodes, KeyEventsBecomePcKeys) {
  constexpr DWORD kShift = SHIFT_PRESSED;
  constexpr DWORD kCtrl = LEFT_CTRL_PRESSED;
  constexpr DWORD kAlt = LEFT_ALT_PRESSED;
  // Windows reports AltGr as right Alt plus left Ctrl, so this state must still yield the
  // character, while kAlt alone turns a letter into an extended code.
  constexpr DWORD kAltGr = RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED;
  struct Case {
    const char* name;
    // ENHANCED_KEY separates the arrow block from the keypad: Alt-Up with it gives 0x98, without
    // it nothing, since Alt with keypad digits is composing a character code.
    KEY_EVENT_RECORD event;
    // Empty when the event yields no key. Modifiers can change the extended code: F1 is 0x3B
    // plain, 0x54 with Shift and 0x5E with Ctrl.
    std::optional<Key> key;
  } cases[] = {
      {"letter", Event('A', 0x1E, L'a'), Key::Char('a')},
      {"shifted letter", Event('A', 0x1E, L'A', kShift), Key::Char('A')},
      {"accented letter as its byte", Event(0, 0, L'\u00E9'), Key::Char(0x82)},
      {"character without a byte", Event(0, 0, L'\u20AC'), std::nullopt},
      {"AltGr character", Event('Q', 0x10, L'@', kAltGr), Key::Char('@')},
      {"Ctrl-C is a character", Event('C', 0x2E, 0x03, kCtrl), Key::Char(0x03)},
      {"Ctrl-Z is a character", Event('Z', 0x2C, 0x1A, kCtrl), Key::Char(0x1A)},
      {"Ctrl-\\ breaks off", Event(VK_OEM_5, 0x2B, 0x1C, kCtrl), Key::Break()},
      {"Enter", Event(VK_RETURN, 0x1C, L'\r'), Key::Char(0x0D)},
      {"Backspace", Event(VK_BACK, 0x0E, 0x08), Key::Char(0x08)},
      {"Esc without a character", Event(VK_ESCAPE, 0x01, 0), Key::Char(0x1B)},
      {"Tab", Event(VK_TAB, 0x0F, L'\t'), Key::Char(0x09)},
      {"Shift-Tab", Event(VK_TAB, 0x0F, L'\t', kShift), Key::Extended(0x0F)},
      {"Up", Event(VK_UP, 0x48, 0, ENHANCED_KEY), Key::Extended(0x48)},
      {"Down", Event(VK_DOWN, 0x50, 0, ENHANCED_KEY), Key::Extended(0x50)},
      {"Down on the keypad", Event(VK_DOWN, 0x50, 0), Key::Extended(0x50)},
      {"Home", Event(VK_HOME, 0x47, 0, ENHANCED_KEY), Key::Extended(0x47)},
      {"End", Event(VK_END, 0x4F, 0, ENHANCED_KEY), Key::Extended(0x4F)},
      {"PgUp", Event(VK_PRIOR, 0x49, 0, ENHANCED_KEY), Key::Extended(0x49)},
      {"PgDn", Event(VK_NEXT, 0x51, 0, ENHANCED_KEY), Key::Extended(0x51)},
      {"Ins", Event(VK_INSERT, 0x52, 0, ENHANCED_KEY), Key::Extended(0x52)},
      {"Del", Event(VK_DELETE, 0x53, 0, ENHANCED_KEY), Key::Extended(0x53)},
      {"Ctrl-Left", Event(VK_LEFT, 0x4B, 0, ENHANCED_KEY | kCtrl), Key::Extended(0x73)},
      {"Alt-Up", Event(VK_UP, 0x48, 0, ENHANCED_KEY | kAlt), Key::Extended(0x98)},
      {"Alt with the keypad types a code", Event(VK_UP, 0x48, 0, kAlt), std::nullopt},
      {"F1", Event(VK_F1, 0x3B, 0), Key::Extended(0x3B)},
      {"F10", Event(VK_F10, 0x44, 0), Key::Extended(0x44)},
      {"Shift-F1", Event(VK_F1, 0x3B, 0, kShift), Key::Extended(0x54)},
      {"Ctrl-F1", Event(VK_F1, 0x3B, 0, kCtrl), Key::Extended(0x5E)},
      {"Alt-F10", Event(VK_F10, 0x44, 0, kAlt), Key::Extended(0x71)},
      {"F12", Event(VK_F12, 0x58, 0), Key::Extended(0x86)},
      {"Alt-F11", Event(VK_F11, 0x57, 0, kAlt), Key::Extended(0x8B)},
      {"Alt-X", Event('X', 0x2D, L'x', kAlt), Key::Extended(0x2D)},
      {"Alt-X without a scan code", Event('X', 0, L'x', kAlt), Key::Extended(0x2D)},
      {"Alt-1", Event('1', 0x02, L'1', kAlt), Key::Extended(0x78)},
      {"Alt-0", Event('0', 0x0B, L'0', kAlt), Key::Extended(0x81)},
      {"lone Shift", Event(VK_SHIFT, 0x2A, 0, kShift), std::nullopt},
      {"lone Alt", Event(VK_MENU, 0x38, 0, kAlt), std::nullopt},
      {"Ctrl-Break key", Event(VK_CANCEL, 0x46, 0, kCtrl), std::nullopt},
      {"release", Event('A', 0x1E, L'a', 0, FALSE), std::nullopt},
      {"Alt released after a keypad code", Event(VK_MENU, 0x38, L'\u00E9', 0, FALSE), Key::Char(0x82)},
  };
  for (const Case& c : cases) {
    std::optional<Key> key = TranslateKeyEvent(c.event);
    EXPECT_EQ(key.has_value(), c.key.has_value()) << c.name;
    // A failed EXPECT does not stop the test, so both sides are checked before being dereferenced.
    if (key && c.key) {
      EXPECT_TRUE(*key == *c.key) << c.name << ": kind " << int(key->kind) << " code " << int(key->code);
    }
  }
}

}  // namespace

}  // namespace gym
