// The strict JSON reader of the tests.
#include "json_reader.h"

#include "terminal/cp437.h"

namespace gym {

namespace {

// Parses JSON by recursive descent with one position, at_, that only moves forward. Document reads
// one Value and accepts nothing but blanks behind it; Value chooses by the first character and
// calls itself for members and items. A failure passes up as nullopt without setting at_ back, so
// a parser serves for one document. It keeps a reference to the text, which must outlive it.
class Parser {
 public:
  explicit Parser(const std::string& s) : s_(s) {}

  std::optional<JsonValue> Document() {
    std::optional<JsonValue> v = Value();
    Blanks();
    if (!v || at_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  void Blanks() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\r' || s_[at_] == '\t')) ++at_;
  }
  bool Take(const std::string& word) {
    // At the end of the text compare sees an empty rest, so Take returns false there. at_ moves
    // only on a full match.
    if (s_.compare(at_, word.size(), word) != 0) return false;
    at_ += word.size();
    return true;
  }

  std::optional<std::string> String() {
    if (!Take("\"")) return std::nullopt;
    std::string out;
    while (at_ < s_.size() && s_[at_] != '"') {
      char c = s_[at_++];
      // The cast matters where char is signed: the bytes of UTF-8 letters would be negative and be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= s_.size()) return std::nullopt;
      char e = s_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/': out += e; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          if (at_ + 4 > s_.size()) return std::nullopt;
          char32_t code = static_cast<char32_t>(std::stoul(s_.substr(at_, 4), nullptr, 16));
          at_ += 4;
          out += EncodeUtf8(code);
          break;
        }
        default: return std::nullopt;
      }
    }
    // The loop also ends when the text runs out; the missing quote then makes the string fail.
    if (!Take("\"")) return std::nullopt;
    return out;
  }

  std::optional<JsonValue> Value() {
    Blanks();
    JsonValue v;
    if (at_ >= s_.size()) return std::nullopt;
    char c = s_[at_];
    if (c == '{') {
      ++at_;
      v.type = JsonValue::Type::kObject;
      Blanks();
      // The empty object is settled before the loop, so a name must follow each comma and {"a":1,}
      // fails.
      if (Take("}")) return v;
      for (;;) {
        Blanks();
        std::optional<std::string> name = String();
        Blanks();
        if (!name || !Take(":")) return std::nullopt;
        std::optional<JsonValue> member = Value();
        if (!member) return std::nullopt;
        // Repeated names are all kept in order; operator[] finds the first.
        v.members.emplace_back(*name, *member);
        Blanks();
        if (Take("}")) return v;
        if (!Take(",")) return std::nullopt;
      }
    }
    if (c == '[') {
      ++at_;
      v.type = JsonValue::Type::kArray;
      Blanks();
      if (Take("]")) return v;
      for (;;) {
        std::optional<JsonValue> item = Value();
        if (!item) return std::nullopt;
        v.items.push_back(*item);
        Blanks();
        if (Take("]")) return v;
        if (!Take(",")) return std::nullopt;
      }
    }
    if (c == '"') {
      std::optional<std::string> text = String();
      if (!text) return std::nullopt;
      v.type = JsonValue::Type::kString;
      v.text = *text;
      return v;
    }
    if (Take("true") || Take("false")) {
      v.type = JsonValue::Type::kBool;
      // at_ is already behind the word, so the last two letters decide: "ue" is true, "se" is
      // false.
      v.boolean = s_[at_ - 1] == 'e' && s_[at_ - 2] == 'u';
      return v;
    }
    if (Take("null")) return v;
    std::size_t start = at_;
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
    // Whatever matched no other form ends up here and fails without a digit, as does a lone minus.
    // Only whole numbers are read: 1.5 stops at the point, and the caller then fails on the rest.
    if (at_ == start || (at_ == start + 1 && s_[start] == '-')) return std::nullopt;
    v.type = JsonValue::Type::kNumber;
    v.number = std::stoll(s_.substr(start, at_ - start));
    return v;
  }

  const std::string& s_;
  std::size_t at_ = 0;
};

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& name) const {
  // Static, so the returned reference stays valid and lookups can be chained through a missing
  // name. Has tells a missing member from one that is null.
  static const JsonValue kNull;
  for (const auto& m : members) {
    if (m.first == name) return m.second;
  }
  return kNull;
}

bool JsonValue::Has(const std::string& name) const {
  for (const auto& m : members) {
    if (m.first == name) return true;
  }
  return false;
}

std::optional<JsonValue> ParseJson(const std::string& document) { return Parser(document).Document(); }

}  // namespace gym
