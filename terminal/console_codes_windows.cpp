// Code page 437 glyphs and PC key codes for the Windows console backend.
#include "terminal/console_codes_windows.h"

#include <array>

#include "terminal/cp437.h"

namespace {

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

wchar_t GlyphOfCp437(uint8_t byte) { return static_cast<wchar_t>(Cp437ToUnicode(byte)); }

std::optional<uint8_t> Cp437OfTyped(wchar_t ch) { return UnicodeToCp437(static_cast<char32_t>(ch)); }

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
