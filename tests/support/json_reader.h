// A small strict JSON reader for tests that parse the programs' --json
// output back: objects, arrays, strings (with escapes), whole numbers,
// true, false and null. A document that is not exactly one JSON value (with
// blanks around it) gives nullopt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gym {

struct JsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  int64_t number = 0;
  std::string text;  // UTF-8
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;  // in document order

  // The member of an object by name; a null value when there is none.
  const JsonValue& operator[](const std::string& name) const;
  bool Has(const std::string& name) const;
};

std::optional<JsonValue> ParseJson(const std::string& document);

}  // namespace gym
