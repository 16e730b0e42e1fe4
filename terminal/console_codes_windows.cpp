// Code page 437 glyphs and PC key codes for the Windows console backend.
#include "terminal/console_codes_windows.h"

#include <array>

#include "terminal/cp437.h"
#include "terminal/pc_keys.h"

namespace gym {

namespace {

// The cursor block's virtual keys.
struct NavigationKey {
  WORD virtualKey;
  PcKey key;
};
constexpr NavigationKey kNavigation[] = {
    {VK_HOME, PcKey::kHome},     {VK_UP, PcKey::kUp},         {VK_PRIOR, PcKey::kPageUp}, {VK_LEFT, PcKey::kLeft},
    {VK_RIGHT, PcKey::kRight},   {VK_END, PcKey::kEnd},       {VK_DOWN, PcKey::kDown},    {VK_NEXT, PcKey::kPageDown},
    {VK_INSERT, PcKey::kInsert}, {VK_DELETE, PcKey::kDelete},
};

// The form a key takes with the modifiers held: Alt wins over Ctrl, Ctrl
// over Shift, as on the PC.
KeyForm FormOf(DWORD state) {
  if (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) return KeyForm::kAlt;
  if (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) return KeyForm::kCtrl;
  if (state & SHIFT_PRESSED) return KeyForm::kShift;
  return KeyForm::kPlain;
}

std::optional<Key> CharKey(wchar_t ch) {
  if (ch == 0) return std::nullopt;
  if (ch == kCtrlBackslashByte) return Key::Break();  // Ctrl-\ breaks off, as on a terminal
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
  KeyForm form = FormOf(state);

  if (vk >= VK_F1 && vk <= VK_F12) return Key::Extended(ScanCode(FunctionKey(1 + (vk - VK_F1)), form));
  for (const NavigationKey& key : kNavigation) {
    if (key.virtualKey != vk) continue;
    // Alt with the keypad's own cursor keys types a character code instead.
    if (alt && (state & ENHANCED_KEY) == 0) return std::nullopt;
    return Key::Extended(ScanCode(key.key, form));
  }
  // clang-format off: the keys that type nothing, side by side
  switch (vk) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_PAUSE:
    case VK_CANCEL: return std::nullopt;
    case VK_ESCAPE: return alt ? Key::Extended(kScanAltEscape) : Key::Char(0x1B);
    case VK_RETURN: return alt ? Key::Extended(kScanAltEnter) : Key::Char(ctrl ? 0x0A : 0x0D);
    case VK_BACK: return alt ? Key::Extended(kScanAltBackspace) : Key::Char(ctrl ? 0x7F : 0x08);
    case VK_TAB:
      if (alt) return Key::Extended(kScanAltTab);
      if (ctrl) return Key::Extended(kScanCtrlTab);
      return shift ? Key::Extended(kScanShiftTab) : Key::Char(0x09);
    default: break;
  }
  // clang-format on
  // Alt with a letter or a digit row key (AltGr, which is Ctrl and Alt
  // together, types characters instead).
  if (alt && !ctrl) {
    if (vk >= 'A' && vk <= 'Z') {
      WORD scan = event.wVirtualScanCode;
      if (scan == 0 || scan >= 0x80) scan = *AltScanCode(static_cast<uint8_t>(vk));
      return Key::Extended(static_cast<uint8_t>(scan));
    }
    if (vk >= '0' && vk <= '9') return Key::Extended(*AltScanCode(static_cast<uint8_t>(vk)));
    if (vk == VK_OEM_MINUS) return Key::Extended(*AltScanCode('-'));
    if (vk == VK_OEM_PLUS) return Key::Extended(*AltScanCode('='));
    return std::nullopt;
  }
  return CharKey(ch);
}

}  // namespace gym
