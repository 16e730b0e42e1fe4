// Code page 437 glyphs and PC key codes for the Windows console backend.
#include "console_codes_windows.h"

#include <array>

namespace {

// Every code page 437 byte as Unicode, control bytes as the glyphs the PC's
// text mode shows for them.
constexpr std::array<char16_t, 256> kCp437 = {
    u' ',    u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC',
    u' ', u'!', u'"', u'#', u'$', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    u'@', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'[', u'\\', u']', u'^', u'_',
    u'`', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'{', u'|', u'}', u'~', u'\u2302',
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',
};

// Look-alike characters that keyboards type for some code page 437 glyphs.
struct Alias {
  char16_t ch;
  uint8_t byte;
};
constexpr Alias kAliases[] = {
    {u'\u03B2', 0xE1},  // Greek beta for the sharp s
    {u'\u03BC', 0xE6},  // Greek mu for the micro sign
    {u'\u2211', 0xE4},  // n-ary sum for capital sigma
    {u'\u2126', 0xEA},  // ohm sign for capital omega
    {u'\u2208', 0xEE},  // element of for epsilon
    {u'\u2205', 0xED},  // empty set for phi
};

// PC scan codes of the function keys: F1 to F10 plain, with Shift, Ctrl and
// Alt; then F11 and F12 in the same four forms.
constexpr uint8_t kF1Base[4] = {0x3B, 0x54, 0x5E, 0x68};
constexpr uint8_t kF11Base[4] = {0x85, 0x87, 0x89, 0x8B};

// The cursor block: plain (also with Shift), with Ctrl and with Alt. A zero
// is a combination that the PC keyboard BIOS does not report.
struct NavigationKey {
  WORD virtualKey;
  uint8_t plain, ctrl, alt;
};
constexpr NavigationKey kNavigation[] = {
    {VK_HOME, 0x47, 0x77, 0x97},   {VK_UP, 0x48, 0x8D, 0x98},    {VK_PRIOR, 0x49, 0x84, 0x99},
    {VK_LEFT, 0x4B, 0x73, 0x9B},   {VK_RIGHT, 0x4D, 0x74, 0x9D}, {VK_END, 0x4F, 0x75, 0x9F},
    {VK_DOWN, 0x50, 0x91, 0xA0},   {VK_NEXT, 0x51, 0x76, 0xA1},  {VK_INSERT, 0x52, 0x92, 0xA2},
    {VK_DELETE, 0x53, 0x93, 0xA3},
};

// The scan codes of the letter keys on the PC keyboard, A to Z, for events
// that come without one.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Form index for the modifier tables: 0 plain, 1 Shift, 2 Ctrl, 3 Alt; Alt
// wins over Ctrl, Ctrl over Shift, as on the PC.
int FormOf(DWORD state) {
  if (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) return 3;
  if (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) return 2;
  if (state & SHIFT_PRESSED) return 1;
  return 0;
}

std::optional<Key> CharKey(wchar_t ch) {
  if (ch == 0) return std::nullopt;
  if (ch < 0x20) return Key::Char(static_cast<uint8_t>(ch));
  std::optional<uint8_t> byte = Cp437OfTyped(ch);
  if (!byte) return std::nullopt;
  return Key::Char(*byte);
}

}  // namespace

wchar_t GlyphOfCp437(uint8_t byte) { return static_cast<wchar_t>(kCp437[byte]); }

std::optional<uint8_t> Cp437OfTyped(wchar_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<uint8_t>(ch);
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    if (kCp437[static_cast<std::size_t>(byte)] == static_cast<char16_t>(ch)) return static_cast<uint8_t>(byte);
  }
  for (const Alias& alias : kAliases) {
    if (alias.ch == static_cast<char16_t>(ch)) return alias.byte;
  }
  return std::nullopt;
}

std::optional<Key> TranslateKeyEvent(const KEY_EVENT_RECORD& event) {
  WORD vk = event.wVirtualKeyCode;
  wchar_t ch = event.uChar.UnicodeChar;
  DWORD state = event.dwControlKeyState;
  if (!event.bKeyDown) {
    // Alt and digits on the numeric keypad type a character when Alt is let go.
    if (vk == VK_MENU && ch != 0) return CharKey(ch);
    return std::nullopt;
  }
  bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  bool ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  bool shift = (state & SHIFT_PRESSED) != 0;
  int form = FormOf(state);

  if (vk >= VK_F1 && vk <= VK_F10) return Key::Extended(static_cast<uint8_t>(kF1Base[form] + (vk - VK_F1)));
  if (vk == VK_F11 || vk == VK_F12) {
    return Key::Extended(static_cast<uint8_t>(kF11Base[form] + (vk - VK_F11)));
  }
  for (const NavigationKey& key : kNavigation) {
    if (key.virtualKey != vk) continue;
    // Alt with the keypad's own cursor keys types a character code instead.
    if (alt && (state & ENHANCED_KEY) == 0) return std::nullopt;
    uint8_t scan = alt ? key.alt : ctrl ? key.ctrl : key.plain;
    if (scan == 0) return std::nullopt;
    return Key::Extended(scan);
  }
  switch (vk) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_LWIN: case VK_RWIN: case VK_APPS:
    case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL: case VK_PAUSE: case VK_CANCEL:
      return std::nullopt;
    case VK_ESCAPE:
      return alt ? Key::Extended(0x01) : Key::Char(0x1B);
    case VK_RETURN:
      return alt ? Key::Extended(0x1C) : Key::Char(ctrl ? 0x0A : 0x0D);
    case VK_BACK:
      return alt ? Key::Extended(0x0E) : Key::Char(ctrl ? 0x7F : 0x08);
    case VK_TAB:
      if (alt) return Key::Extended(0xA5);
      if (ctrl) return Key::Extended(0x94);
      return shift ? Key::Extended(0x0F) : Key::Char(0x09);
    default:
      break;
  }
  // Alt with a letter or a digit row key (AltGr, which is Ctrl and Alt
  // together, types characters instead).
  if (alt && !ctrl) {
    if (vk >= 'A' && vk <= 'Z') {
      WORD scan = event.wVirtualScanCode;
      if (scan == 0 || scan >= 0x80) scan = kLetterScan[vk - 'A'];
      return Key::Extended(static_cast<uint8_t>(scan));
    }
    if (vk >= '1' && vk <= '9') return Key::Extended(static_cast<uint8_t>(0x78 + (vk - '1')));
    if (vk == '0') return Key::Extended(0x81);
    if (vk == VK_OEM_MINUS) return Key::Extended(0x82);
    if (vk == VK_OEM_PLUS) return Key::Extended(0x83);
    return std::nullopt;
  }
  return CharKey(ch);
}
