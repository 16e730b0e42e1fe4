// The columns of torval members, one table for every form of its output:
// the table for people, CSV and JSON. A member's number, its LORD account
// and its LORD name come first, then each field of kMemberFields in the
// player editor's order, under the field's own name and header.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "records/records.h"
#include "torval/member_fields.h"

namespace gym {

// A member as torval members shows it.
struct MemberRow {
  int number;
  GymMember member;
  std::optional<std::string> lordName;  // UTF-8, as the screen shows it; nullopt when not found
  std::string rawName;                  // the name's code page 437 bytes, for the find rule
};

struct MemberColumn {
  const char* name;          // CSV's header and JSON's key: "number", ..., "blessed"
  const char* header;        // over the column for people: "No.", ..., "Blessed"
  const MemberField* field;  // the member field shown; nullptr for the three columns before them
};

// The three columns before the fields: the number, the LORD account and the
// LORD name.
inline constexpr std::size_t kLordNameColumn = 2;
inline constexpr std::size_t kMemberColumnCount = kLordNameColumn + 1 + std::tuple_size<decltype(kMemberFields)>::value;

// Every column, in order.
const std::array<MemberColumn, kMemberColumnCount>& MemberColumns();

// A member's values in the order of the columns, for people and CSV; a
// name not found is nameWhenMissing.
std::vector<std::string> MemberValues(const MemberRow& row, const std::string& nameWhenMissing);

// A member as one JSON object of the columns; a name not found is null.
std::string MemberJson(const MemberRow& row);

}  // namespace gym
