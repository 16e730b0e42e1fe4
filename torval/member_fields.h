// The nine fields of a member that the player editor changes with its keys
// 1 to 9, by the names that torval members prints them under, and the rule
// that a new value of each goes through: no counter below 0, the days of
// membership at most 30, the flags set to 1 or 0. The editor and the
// command line both store values through these.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "records/records.h"
#include "torval/editor_fields.h"

namespace gym {

// The most days of membership the editor lets a member have.
inline constexpr int32_t kMaxMembershipDays = 30;

// What a typed value of a counter becomes: never below 0, and the days of
// membership never above kMaxMembershipDays.
inline constexpr NumberRule kMemberCounterRule{0, 0};
inline constexpr NumberRule kMembershipDaysRule{0, 0, kMaxMembershipDays};

struct MemberField {
  const char* name;    // trainingPoints, ..., blessed: torval members' column and JSON key
  const char* header;  // the column's header in torval members' table for people
  char key;            // the player editor's key: '1' to '9'
  int32_t GymMember::*number32;
  int16_t GymMember::*number16;
  uint8_t GymMember::*flag;
  NumberRule rule;  // of a number field
};

// The fields of keys 1 to 9, in the keys' order.
extern const std::array<MemberField, 9> kMemberFields;

// The field of a name; nullptr for none.
const MemberField* FindMemberField(const std::string& name);

// Stores a value given as text into the member by the field's rule: a
// number (as ReadNumber reads it) for a counter, true or false for a flag
// (true keeps a flag byte that reads as true already). False, with the
// member unchanged, when the text is no such value.
bool StoreMemberField(GymMember& member, const MemberField& field, const std::string& value);

// The field's value as text: the number, or true or false.
std::string MemberFieldText(const GymMember& member, const MemberField& field);

}  // namespace gym
