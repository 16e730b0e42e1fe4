// The JSON writer of the commands for scripts (json_writer.h).
#include "torval/json_writer.h"

#include "torval/script_text.h"

namespace gym {

// The key is escaped here but json goes in verbatim, so it must be valid JSON already; a key added
// twice appears twice.
JsonObject& JsonObject::Raw(const std::string& key, const std::string& json) {
  // Empty members_ means no member yet, so the first gets no separator before it.
  if (!members_.empty()) members_ += separator_;
  members_ += JsonString(key) + ": " + json;
  return *this;
}

JsonObject& JsonObject::Text(const std::string& key, const std::string& utf8) { return Raw(key, JsonString(utf8)); }

JsonObject& JsonObject::Bool(const std::string& key, bool value) { return Raw(key, JsonBool(value)); }

JsonObject& JsonObject::Number(const std::string& key, long long value) { return Raw(key, std::to_string(value)); }

std::string JsonArray(const std::vector<std::string>& values, const std::string& indent, bool closeOnOwnLine) {
  // With indent "\n  " the values 1 and 2 give "[\n  1,\n  2]"; with none, "[1, 2]".
  std::string between = "," + (indent.empty() ? std::string(" ") : indent);
  std::string array = "[";
  for (std::size_t i = 0; i < values.size(); ++i) array += (i == 0 ? indent : between) + values[i];
  // An empty array stays "[]" whatever the layout.
  if (closeOnOwnLine && !values.empty()) array += "\n";
  return array + "]";
}

std::string JsonTextArray(const std::vector<std::string>& utf8Texts, const std::string& indent) {
  std::vector<std::string> values;
  for (const std::string& text : utf8Texts) values.push_back(JsonString(text));
  return JsonArray(values, indent);
}

}  // namespace gym
