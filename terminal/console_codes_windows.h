// The code conversions of the Windows console backend, kept apart from the
// console itself so that tests can check them without a console: code page
// 437 bytes to the UTF-16 glyphs a console cell shows (control bytes as
// their PC glyphs) and typed Unicode back to code page 437, and console key
// events to PC keys (a character, or an extended key with its PC scan code).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <optional>

#include "terminal/terminal.h"

namespace gym {

// The glyph of a code page 437 byte; 0x00 shows as a blank.
wchar_t GlyphOfCp437(uint8_t byte);

// The code page 437 byte of a typed character from 0x20 up; nullopt for a
// character that code page 437 lacks and for the PC glyphs of control bytes
// (a typed or pasted glyph never becomes a control code).
std::optional<uint8_t> Cp437OfTyped(wchar_t ch);

// The PC key that a console key event stands for, as the PC keyboard BIOS
// delivers it: ordinary characters as code page 437 bytes (Backspace 0x08,
// Tab 0x09, Enter 0x0D, Esc 0x1B, Ctrl-letters 0x01 to 0x1A); arrows, Home,
// End, PgUp, PgDn, Ins, Del, F1 to F12 and their Shift, Ctrl and Alt forms,
// Shift-Tab and Alt-letters and Alt-digits as extended keys with their scan
// codes. nullopt for events that are no key press of their own (releases,
// lone Shift, Ctrl and Alt) and for keys the PC has no code for. The
// character typed with Alt and the numeric keypad arrives with the Alt
// release and counts.
std::optional<Key> TranslateKeyEvent(const KEY_EVENT_RECORD& event);

}  // namespace gym
