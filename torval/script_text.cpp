// Code page 437 against UTF-8 for the command line, and quoting for JSON
// and CSV.
#include "torval/script_text.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "terminal/cp437.h"

namespace gym {

namespace {

// Decodes one UTF-8 character at text[i], advancing i; nullopt for a
// malformed or overlong sequence or a surrogate.
std::optional<char32_t> DecodeUtf8(const std::string& text, std::size_t& i) {
  auto byte = [&](std::size_t at) { return static_cast<uint8_t>(text[at]); };
  uint8_t first = byte(i);
  std::size_t length = first < 0x80             ? 1
                       : (first & 0xE0) == 0xC0 ? 2
                       : (first & 0xF0) == 0xE0 ? 3
                       : (first & 0xF8) == 0xF0 ? 4
                                                : 0;
  // A stray continuation byte or a lead byte from 0xF8 up has length 0. The size test keeps the
  // loop below from reading past a sequence cut short by the end of the text.
  if (length == 0 || i + length > text.size()) return std::nullopt;
  // The mask keeps the payload bits of the lead byte: E2 90 80 has length 3, so 0x7F >> 3 = 0x0F
  // leaves 2, and the loop makes 0x90, then 0x2400.
  char32_t code = length == 1 ? first : first & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by length: the least code that needs that many bytes. C0 80 decodes to 0, below 0x80,
  // and is refused as overlong.
  static const char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  i += length;
  return code;
}

}  // namespace

std::string Cp437ToUtf8(const std::string& bytes) {
  std::string text;
  for (char c : bytes) text += EncodeUtf8(c == '\0' ? kNulGlyph : Cp437ToUnicode(static_cast<uint8_t>(c)));
  return text;
}

std::optional<std::string> Utf8ToCp437(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size();) {
    std::optional<char32_t> code = DecodeUtf8(text, i);
    if (!code || *code < 0x20 || *code == 0x7F) return std::nullopt;
    // NUL is settled first, as an optional that holds 0 and so counts as found; the searches below
    // are then skipped.
    std::optional<uint8_t> byte = *code == kNulGlyph ? std::optional<uint8_t>(0) : UnicodeToCp437(*code);
    // The pictures of the control bytes are given back as those bytes.
    for (int b = 1; !byte && b < 0x20; ++b) {
      if (Cp437ToUnicode(static_cast<uint8_t>(b)) == *code) byte = static_cast<uint8_t>(b);
    }
    if (!byte && Cp437ToUnicode(0x7F) == *code) byte = 0x7F;
    if (!byte) return std::nullopt;
    bytes.push_back(static_cast<char>(*byte));
  }
  return bytes;
}

std::size_t Utf8Length(const std::string& text) {
  std::size_t n = 0;
  // Continuation bytes (10xxxxxx) add nothing, so E2 90 80 counts as one.
  for (char c : text) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return n;
}

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (char c : text) {
    uint8_t b = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (b < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
      json += escaped;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

std::string CsvField(const std::string& text) {
  // The test for empty text guards front() and back(), which need at least one character.
  bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
               (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return text;
  std::string field = "\"";
  for (char c : text) {
    // A quote inside is doubled: a"b becomes "a""b".
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

}  // namespace gym
