// Texts of the data files on the command line. The files hold code page 437
// bytes; the command line speaks UTF-8. Each byte is shown as the glyph the
// full-screen program shows for it (control bytes as the PC's pictures, so
// no stored byte can break a line of output), and a typed glyph is stored
// as its byte again: whatever is printed can be given back unchanged. JSON
// and CSV quoting for the machine-readable outputs.
#pragma once

#include <optional>
#include <string>

namespace gym {

// The glyph that stands for a NUL byte on the command line (the screen
// shows it as a blank, which a blank given back could not tell apart).
inline constexpr char32_t kNulGlyph = U'\u2400';

// The UTF-8 text of code page 437 bytes.
std::string Cp437ToUtf8(const std::string& bytes);

// The code page 437 bytes of a UTF-8 text; nullopt when it is no valid
// UTF-8, holds a control character, or a character that the code page lacks.
std::optional<std::string> Utf8ToCp437(const std::string& text);

// The number of characters of a UTF-8 text (for lining up columns).
std::size_t Utf8Length(const std::string& text);

// A UTF-8 text as a JSON string, quoted and escaped.
std::string JsonString(const std::string& text);

// A UTF-8 text as one CSV field: quoted when it holds a comma, a quote or a
// line end, or begins or ends with a blank.
std::string CsvField(const std::string& text);

}  // namespace gym
