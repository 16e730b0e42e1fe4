// The columns of torval members (member_columns.h).
#include "torval/member_columns.h"

#include "torval/json_writer.h"
#include "torval/script_text.h"

namespace gym {

// Builds the column table once, on the first call, and turns a member row into values in that same
// order. The JSON form takes its values from the text form and pairs them with the table by index,
// so the two orders must stay equal.
const std::array<MemberColumn, kMemberColumnCount>& MemberColumns() {
  static const std::array<MemberColumn, kMemberColumnCount> columns = [] {
    std::array<MemberColumn, kMemberColumnCount> c = {{
        {"number", "No.", nullptr},
        {"lordAccount", "Account", nullptr},
        {"lordName", "LORD name", nullptr},
    }};
    for (std::size_t i = 0; i < kMemberFields.size(); ++i) {
      const MemberField& f = kMemberFields[i];
      // The fields follow the three fixed columns: i = 0 lands in column 3 and i = 8 in column 11,
      // the last.
      c[kLordNameColumn + 1 + i] = {f.name, f.header, &f};
    }
    return c;
  }();
  return columns;
}

std::vector<std::string> MemberValues(const MemberRow& row, const std::string& nameWhenMissing) {
  std::vector<std::string> values = {std::to_string(row.number), std::to_string(row.member.lordAccount),
                                     row.lordName.value_or(nameWhenMissing)};
  for (const MemberColumn& c : MemberColumns()) {
    if (c.field != nullptr) values.push_back(MemberFieldText(row.member, *c.field));
  }
  return values;
}

std::string MemberJson(const MemberRow& row) {
  std::vector<std::string> values = MemberValues(row, "");
  JsonObject member;
  for (std::size_t c = 0; c < kMemberColumnCount; ++c) {
    std::string value = values[c];
    // Numbers, true and false are valid JSON as they stand; the name alone needs quoting, or null
    // when absent.
    if (c == kLordNameColumn) value = row.lordName ? JsonString(*row.lordName) : "null";
    member.Raw(MemberColumns()[c].name, value);
  }
  return member.Close();
}

}  // namespace gym
