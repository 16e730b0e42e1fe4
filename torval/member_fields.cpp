// The member fields of the player editor's keys 1 to 9 (see member_fields.h).
#include "torval/member_fields.h"

#include "console/console.h"

namespace gym {

// Maps field names to members of GymMember through pointers to members, so that one routine stores
// and one prints whichever field a row describes. Each row sets exactly one of the three pointers;
// the code tests the flag first, then the 32-bit number, and takes the 16-bit one otherwise.
const std::array<MemberField, 9> kMemberFields = {{
    {"trainingPoints", "Training", '1', &GymMember::trainingPoints, nullptr, nullptr, kMemberCounterRule},
    {"defensePoints", "Defense", '2', &GymMember::defensePoints, nullptr, nullptr, kMemberCounterRule},
    {"strengthPoints", "Strength", '3', &GymMember::strengthPoints, nullptr, nullptr, kMemberCounterRule},
    {"hitPointPoints", "HP", '4', &GymMember::hitPointPoints, nullptr, nullptr, kMemberCounterRule},
    {"membershipDays", "Days", '5', nullptr, &GymMember::membershipDays, nullptr, kMembershipDaysRule},
    {"trainingUsesLeft", "Uses", '6', nullptr, &GymMember::trainingUsesLeft, nullptr, kMemberCounterRule},
    {"armWrestlesLeft", "Wrestles", '7', nullptr, &GymMember::armWrestlesLeft, nullptr, kMemberCounterRule},
    {"challengedChamp", "Champ", '8', nullptr, nullptr, &GymMember::challengedChamp, {}},
    {"blessed", "Blessed", '9', nullptr, nullptr, &GymMember::blessed, {}},
}};

// The match is exact, letter case included. The pointer leads into the table itself, so callers
// can compare pointers to spot a field named twice.
const MemberField* FindMemberField(const std::string& name) {
  for (const MemberField& f : kMemberFields) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

bool StoreMemberField(GymMember& member, const MemberField& field, const std::string& value) {
  if (field.flag != nullptr) {
    // Only these two lower-case words pass; "1" or "True" is refused before the flag is touched.
    if (value != "true" && value != "false") return false;
    uint8_t& flag = member.*field.flag;
    // The editor writes 1 when it sets a flag; a byte that reads as true
    // already is true, and stays as it is.
    if (value == "false") {
      flag = 0;
    } else if (flag == 0) {
      flag = 1;
    }
    return true;
  }
  // Parsing comes before any write, so refused text leaves the member as it was. A number out of
  // range is no failure: 45 membership days become 30.
  std::optional<int32_t> typed = ConvertNumber(value);
  if (!typed) return false;
  if (field.number32 != nullptr) {
    member.*field.number32 = StoredNumber(*typed, field.rule);
  } else {
    member.*field.number16 = StoredNumber16(*typed, field.rule);
  }
  return true;
}

std::string MemberFieldText(const GymMember& member, const MemberField& field) {
  if (field.flag != nullptr) return member.*field.flag != 0 ? "true" : "false";
  return std::to_string(field.number32 != nullptr ? member.*field.number32 : member.*field.number16);
}

}  // namespace gym
