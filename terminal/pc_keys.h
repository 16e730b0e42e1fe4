// The PC keyboard's scan codes: what the keyboard BIOS delivers, after a
// zero, for a key that types no character. Both key translators (the
// terminal key decoder and the Windows console's key events) and the screens
// that wait for such a key read them here, so a code is written once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace gym {

// The keys that have a scan code in each of the four forms, in the order of
// kPcScanCodes.
enum class PcKey : uint8_t {
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
};

// The modifier that reaches the PC with a key. Only one does: Alt wins over
// Ctrl, Ctrl over Shift, which is the order of the values.
enum class KeyForm : uint8_t { kPlain, kShift, kCtrl, kAlt };

struct PcScanCodes {
  uint8_t plain, shift, ctrl, alt;
};

// The scan codes of each PcKey, plain and with Shift, Ctrl and Alt. Shift
// leaves the cursor block's codes as they are.
inline constexpr PcScanCodes kPcScanCodes[] = {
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
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A}, {0x3E, 0x57, 0x61, 0x6B},
    {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D}, {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70}, {0x44, 0x5D, 0x67, 0x71},  // F1 to F10
    {0x85, 0x87, 0x89, 0x8B},                            // F11
    {0x86, 0x88, 0x8A, 0x8C},                            // F12
};

static_assert(sizeof kPcScanCodes / sizeof kPcScanCodes[0] == static_cast<std::size_t>(PcKey::kF12) + 1,
              "one row for each PcKey");

// The names of the PcKeys as the keyboard labels them, in the order of
// kPcScanCodes.
inline constexpr const char* kPcKeyNames[] = {"Up",  "Down", "Left", "Right", "Home", "End", "PgUp", "PgDn",
                                              "Ins", "Del",  "F1",   "F2",    "F3",   "F4",  "F5",   "F6",
                                              "F7",  "F8",   "F9",   "F10",   "F11",  "F12"};
static_assert(sizeof kPcKeyNames / sizeof kPcKeyNames[0] == sizeof kPcScanCodes / sizeof kPcScanCodes[0],
              "one name for each PcKey");

// The prefix of each KeyForm's name ("Shift-"), in the order of the values.
inline constexpr const char* kKeyFormPrefixes[] = {"", "Shift-", "Ctrl-", "Alt-"};

// The scan code of key in form.
constexpr uint8_t ScanCode(PcKey key, KeyForm form = KeyForm::kPlain) {
  const PcScanCodes& s = kPcScanCodes[static_cast<int>(key)];
  switch (form) {
    case KeyForm::kShift: return s.shift;
    case KeyForm::kCtrl: return s.ctrl;
    case KeyForm::kAlt: return s.alt;
    default: return s.plain;
  }
}

// Function key number n, 1 to 12.
constexpr PcKey FunctionKey(int n) { return static_cast<PcKey>(static_cast<int>(PcKey::kF1) + n - 1); }

// The character Ctrl-\ types (the terminal's quit character), which breaks
// off as Ctrl-Break does on the PC.
inline constexpr uint8_t kCtrlBackslashByte = 0x1C;

// The keys with one scan code of their own.
inline constexpr uint8_t kScanCtrlAt = 0x03;  // Ctrl-@, the NUL character
inline constexpr uint8_t kScanShiftTab = 0x0F;
inline constexpr uint8_t kScanCtrlTab = 0x94;
inline constexpr uint8_t kScanAltTab = 0xA5;
inline constexpr uint8_t kScanAltEscape = 0x01;
inline constexpr uint8_t kScanAltBackspace = 0x0E;
inline constexpr uint8_t kScanAltEnter = 0x1C;

// The scan code of Alt with the key that types c: a letter (either case), a
// digit of the top row, '-', '=', Backspace (0x08 or 0x7F) or Enter ('\r');
// nullopt for every other character, which gives nothing with Alt.
constexpr std::optional<uint8_t> AltScanCode(uint8_t c) {
  constexpr uint8_t kLetters[26] = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
  };
  if (c >= 'a' && c <= 'z') return kLetters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kLetters[c - 'A'];
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(0x78 + (c - '1'));
  if (c == '0') return 0x81;
  if (c == '-') return 0x82;
  if (c == '=') return 0x83;
  if (c == 0x7F || c == 0x08) return kScanAltBackspace;
  if (c == '\r') return kScanAltEnter;
  return std::nullopt;
}

}  // namespace gym
