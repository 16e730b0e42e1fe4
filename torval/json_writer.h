// The one JSON writer of the commands for scripts: objects and arrays built
// member by member, with the layout each document has always had (members
// on one line, or each on a line of its own), so that every command writes
// its document the same way and a script reads the same bytes as before.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace gym {

// The version of the shape of every JSON document; a change of shape
// raises it.
inline constexpr int kJsonVersion = 1;

// One JSON object, its members in the order they are added. separator goes
// between two members: ", " keeps them on one line, ",\n  " gives each a
// line of its own.
class JsonObject {
 public:
  explicit JsonObject(std::string separator = ", ") : separator_(std::move(separator)) {}

  // A member whose value is JSON already (a number, an object, an array).
  JsonObject& Raw(const std::string& key, const std::string& json);
  // A member whose value is a UTF-8 text, quoted and escaped.
  JsonObject& Text(const std::string& key, const std::string& utf8);
  JsonObject& Bool(const std::string& key, bool value);
  JsonObject& Number(const std::string& key, long long value);
  // A document's first member: "version": kJsonVersion.
  JsonObject& Version() { return Number("version", kJsonVersion); }

  // The object, closed by closing ("}", or "\n}" to close on a line of its
  // own).
  std::string Close(const std::string& closing = "}") const { return "{" + members_ + closing; }

 private:
  std::string separator_;
  std::string members_;
};

// A JSON array of values that are JSON already. With an indent ("\n  ")
// each value begins a line of its own; closeOnOwnLine puts the "]" of a
// non-empty array on a line of its own too.
std::string JsonArray(const std::vector<std::string>& values, const std::string& indent = "",
                      bool closeOnOwnLine = false);

// An array of UTF-8 texts, each quoted and escaped.
std::string JsonTextArray(const std::vector<std::string>& utf8Texts, const std::string& indent = "");

// "true" or "false".
inline const char* JsonBool(bool value) { return value ? "true" : "false"; }

}  // namespace gym
