// Byte-exact encoding of the record layouts. Every field is written at its
// explicit offset, least significant byte first.
#include "records/records.h"

#include <algorithm>

void PutInt16(uint8_t* at, int16_t value) {
  uint16_t v = static_cast<uint16_t>(value);
  at[0] = static_cast<uint8_t>(v & 0xFF);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void PutInt32(uint8_t* at, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

int16_t GetInt16(const uint8_t* at) {
  return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}

int32_t GetInt32(const uint8_t* at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(at[i]) << (8 * i);
  return static_cast<int32_t>(v);
}

namespace {

template <std::size_t N, std::size_t Capacity>
void PutString(std::array<uint8_t, N>& bytes, std::size_t offset, const CountedString<Capacity>& s) {
  std::copy(s.raw.begin(), s.raw.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

template <std::size_t N, std::size_t Capacity>
void GetString(const std::array<uint8_t, N>& bytes, std::size_t offset, CountedString<Capacity>& s) {
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), s.raw.size(), s.raw.begin());
}

}  // namespace

GymConfig::Bytes GymConfig::Encode() const {
  Bytes b{};
  PutString(b, 0, lordDir);
  PutInt32(&b[256], monthlyCost);
  PutInt32(&b[260], dailyUses);
  PutString(b, 264, champName);
  PutInt32(&b[520], armWrestlesPerDay);
  PutInt16(&b[524], pointsPerHitPoint);
  PutInt16(&b[526], pointsPerStrength);
  PutInt16(&b[528], pointsPerDefense);
  PutInt16(&b[530], pointsPerCharm);
  PutInt32(&b[532], champStrength);
  PutInt32(&b[536], champDefense);
  PutInt32(&b[540], champHitPoints);
  PutInt32(&b[544], drugCost1);
  PutInt32(&b[548], drugCost2);
  PutInt32(&b[552], drugCost3);
  PutInt32(&b[556], drugCost4);
  return b;
}

GymConfig GymConfig::Decode(const Bytes& b) {
  GymConfig c;
  GetString(b, 0, c.lordDir);
  c.monthlyCost = GetInt32(&b[256]);
  c.dailyUses = GetInt32(&b[260]);
  GetString(b, 264, c.champName);
  c.armWrestlesPerDay = GetInt32(&b[520]);
  c.pointsPerHitPoint = GetInt16(&b[524]);
  c.pointsPerStrength = GetInt16(&b[526]);
  c.pointsPerDefense = GetInt16(&b[528]);
  c.pointsPerCharm = GetInt16(&b[530]);
  c.champStrength = GetInt32(&b[532]);
  c.champDefense = GetInt32(&b[536]);
  c.champHitPoints = GetInt32(&b[540]);
  c.drugCost1 = GetInt32(&b[544]);
  c.drugCost2 = GetInt32(&b[548]);
  c.drugCost3 = GetInt32(&b[552]);
  c.drugCost4 = GetInt32(&b[556]);
  return c;
}

GymConfig100::Bytes GymConfig100::Encode() const {
  Bytes b{};
  PutString(b, 0, lordDir);
  PutInt32(&b[256], monthlyCost);
  PutInt32(&b[260], dailyUses);
  PutString(b, 264, champName);
  PutInt32(&b[520], armWrestlesPerDay);
  PutInt16(&b[524], pointsPerHitPoint);
  PutInt16(&b[526], pointsPerStrength);
  PutInt16(&b[528], pointsPerDefense);
  PutInt32(&b[530], champStrength);
  PutInt32(&b[534], champDefense);
  PutInt32(&b[538], champHitPoints);
  PutInt32(&b[542], drugCost1);
  PutInt32(&b[546], drugCost2);
  PutInt32(&b[550], drugCost3);
  PutInt32(&b[554], drugCost4);
  return b;
}

GymConfig100 GymConfig100::Decode(const Bytes& b) {
  GymConfig100 c;
  GetString(b, 0, c.lordDir);
  c.monthlyCost = GetInt32(&b[256]);
  c.dailyUses = GetInt32(&b[260]);
  GetString(b, 264, c.champName);
  c.armWrestlesPerDay = GetInt32(&b[520]);
  c.pointsPerHitPoint = GetInt16(&b[524]);
  c.pointsPerStrength = GetInt16(&b[526]);
  c.pointsPerDefense = GetInt16(&b[528]);
  c.champStrength = GetInt32(&b[530]);
  c.champDefense = GetInt32(&b[534]);
  c.champHitPoints = GetInt32(&b[538]);
  c.drugCost1 = GetInt32(&b[542]);
  c.drugCost2 = GetInt32(&b[546]);
  c.drugCost3 = GetInt32(&b[550]);
  c.drugCost4 = GetInt32(&b[554]);
  return c;
}

namespace {

// The first 25 bytes are the same in both member layouts. They are written
// and read through a plain pointer to the record's first byte, not through
// the record's array type: GCC, folding the per-size copies of such code
// under the sanitizers, mixed up the two arrays' bounds and warned.
template <typename Member>
void PutMemberFields(uint8_t* b, const Member& m) {
  PutInt16(b + 0, m.lordAccount);
  PutInt32(b + 2, m.trainingPoints);
  PutInt32(b + 6, m.defensePoints);
  PutInt32(b + 10, m.strengthPoints);
  PutInt32(b + 14, m.hitPointPoints);
  PutInt16(b + 18, m.membershipDays);
  PutInt16(b + 20, m.trainingUsesLeft);
  PutInt16(b + 22, m.armWrestlesLeft);
  b[24] = m.challengedChamp;
}

template <typename Member>
void GetMemberFields(const uint8_t* b, Member& m) {
  m.lordAccount = GetInt16(b + 0);
  m.trainingPoints = GetInt32(b + 2);
  m.defensePoints = GetInt32(b + 6);
  m.strengthPoints = GetInt32(b + 10);
  m.hitPointPoints = GetInt32(b + 14);
  m.membershipDays = GetInt16(b + 18);
  m.trainingUsesLeft = GetInt16(b + 20);
  m.armWrestlesLeft = GetInt16(b + 22);
  m.challengedChamp = b[24];
}

}  // namespace

GymMember::Bytes GymMember::Encode() const {
  Bytes b{};
  PutMemberFields(b.data(), *this);
  b[25] = blessed;
  return b;
}

GymMember GymMember::Decode(const Bytes& b) {
  GymMember m;
  GetMemberFields(b.data(), m);
  m.blessed = b[25];
  return m;
}

GymMember100::Bytes GymMember100::Encode() const {
  Bytes b{};
  PutMemberFields(b.data(), *this);
  return b;
}

GymMember100 GymMember100::Decode(const Bytes& b) {
  GymMember100 m;
  GetMemberFields(b.data(), m);
  return m;
}

LordPlayerRecord::Bytes LordPlayerRecord::Encode() const {
  Bytes b{};
  std::copy(playerName.raw.begin(), playerName.raw.end(), b.begin());
  std::copy(rest.begin(), rest.end(), b.begin() + CountedString<20>::kSize);
  return b;
}

LordPlayerRecord LordPlayerRecord::Decode(const Bytes& b) {
  LordPlayerRecord r;
  std::copy_n(b.begin(), r.playerName.raw.size(), r.playerName.raw.begin());
  std::copy(b.begin() + CountedString<20>::kSize, b.end(), r.rest.begin());
  return r;
}
