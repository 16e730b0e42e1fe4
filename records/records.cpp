// Byte-exact encoding of the record layouts. Every field is written at its
// explicit offset, least significant byte first.
#include "records/records.h"

#include <algorithm>
#include <type_traits>

namespace gym {

void PutInt16(uint8_t* at, int16_t value) {
  uint16_t v = static_cast<uint16_t>(value);
  at[0] = static_cast<uint8_t>(v & 0xFF);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void PutInt32(uint8_t* at, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

int16_t GetInt16(const uint8_t* at) { return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8))); }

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

// A configuration field's width, and its bytes written or read at offset
// at: an int32_t, an int16_t or a counted string.
template <typename T>
constexpr std::size_t Width(const T&) {
  if constexpr (std::is_same_v<T, int32_t>) {
    return 4;
  } else if constexpr (std::is_same_v<T, int16_t>) {
    return 2;
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    return 1;
  } else {
    return T::kSize;  // a counted string: its length byte and capacity
  }
}

template <std::size_t N, typename T>
void PutField(std::array<uint8_t, N>& b, std::size_t at, const T& field) {
  if constexpr (std::is_same_v<T, int32_t>) {
    PutInt32(&b[at], field);
  } else if constexpr (std::is_same_v<T, int16_t>) {
    PutInt16(&b[at], field);
  } else {
    PutString(b, at, field);
  }
}

template <std::size_t N, typename T>
void GetField(const std::array<uint8_t, N>& b, std::size_t at, T& field) {
  if constexpr (std::is_same_v<T, int32_t>) {
    field = GetInt32(&b[at]);
  } else if constexpr (std::is_same_v<T, int16_t>) {
    field = GetInt16(&b[at]);
  } else {
    GetString(b, at, field);
  }
}

// A number field written or read at a plain pointer: an int32_t, an int16_t
// or a boolean byte kept as stored.
template <typename T>
void PutValue(uint8_t* at, T value) {
  if constexpr (std::is_same_v<T, int32_t>) {
    PutInt32(at, value);
  } else if constexpr (std::is_same_v<T, int16_t>) {
    PutInt16(at, value);
  } else {
    static_assert(std::is_same_v<T, uint8_t>);
    *at = value;
  }
}

template <typename T>
void GetValue(const uint8_t* at, T& value) {
  if constexpr (std::is_same_v<T, int32_t>) {
    value = GetInt32(at);
  } else if constexpr (std::is_same_v<T, int16_t>) {
    value = GetInt16(at);
  } else {
    static_assert(std::is_same_v<T, uint8_t>);
    value = *at;
  }
}

// Where version 1.10 of a member keeps blessed, behind the shared fields.
constexpr std::size_t kMemberBlessedOffset = 25;

// Where version 1.10 keeps pointsPerCharm. Version 1.00 lacks the field, so
// every field behind it lies kCharmWidth bytes further forward there.
constexpr std::size_t kCharmOffset = 530;
constexpr std::size_t kCharmWidth = 2;

// The one description of both configuration layouts: calls
// field(offset, member) for every field of c (a GymConfig or a GymConfig100,
// const or not) in the record's order, with the field's offset in c's
// layout.
template <typename Config, typename Field>
constexpr void ForEachConfigField(Config& c, Field&& field) {
  constexpr bool kHasCharm = std::is_same_v<std::remove_const_t<Config>, GymConfig>;
  auto at = [](std::size_t offsetIn110) {
    return kHasCharm || offsetIn110 < kCharmOffset ? offsetIn110 : offsetIn110 - kCharmWidth;
  };
  field(at(0), c.lordDir);
  field(at(256), c.monthlyCost);
  field(at(260), c.dailyUses);
  field(at(264), c.champName);
  field(at(520), c.armWrestlesPerDay);
  field(at(524), c.pointsPerHitPoint);
  field(at(526), c.pointsPerStrength);
  field(at(528), c.pointsPerDefense);
  if constexpr (kHasCharm) field(kCharmOffset, c.pointsPerCharm);
  field(at(532), c.champStrength);
  field(at(536), c.champDefense);
  field(at(540), c.champHitPoints);
  field(at(544), c.drugCost1);
  field(at(548), c.drugCost2);
  field(at(552), c.drugCost3);
  field(at(556), c.drugCost4);
}

// The spans of a configuration layout's Count fields.
template <typename Config, std::size_t Count>
constexpr std::array<FieldSpan, Count> ConfigFieldSpans() {
  std::array<FieldSpan, Count> spans{};
  std::size_t n = 0;
  Config c{};
  ForEachConfigField(c, [&](std::size_t at, const auto& field) { spans[n++] = FieldSpan{at, Width(field)}; });
  return spans;
}

// True when the fields follow one another without a gap and fill size bytes.
template <std::size_t Count>
constexpr bool FillsRecord(const std::array<FieldSpan, Count>& spans, std::size_t size) {
  std::size_t end = 0;
  for (const FieldSpan& f : spans) {
    if (f.offset != end) return false;
    end += f.width;
  }
  return end == size;
}
static_assert(FillsRecord(ConfigFieldSpans<GymConfig, 16>(), GymConfig::kSize), "the 1.10 layout is whole");
static_assert(FillsRecord(ConfigFieldSpans<GymConfig100, 15>(), GymConfig100::kSize), "the 1.00 layout is whole");

template <typename Config>
typename Config::Bytes EncodeConfig(const Config& c) {
  typename Config::Bytes b{};
  ForEachConfigField(c, [&b](std::size_t at, const auto& field) { PutField(b, at, field); });
  return b;
}

template <typename Config>
Config DecodeConfig(const typename Config::Bytes& b) {
  Config c;
  ForEachConfigField(c, [&b](std::size_t at, auto& field) { GetField(b, at, field); });
  return c;
}

}  // namespace

const std::array<FieldSpan, 16> GymConfig::kFields = ConfigFieldSpans<GymConfig, 16>();

GymConfig::Bytes GymConfig::Encode() const { return EncodeConfig(*this); }
GymConfig GymConfig::Decode(const Bytes& b) { return DecodeConfig<GymConfig>(b); }
GymConfig100::Bytes GymConfig100::Encode() const { return EncodeConfig(*this); }
GymConfig100 GymConfig100::Decode(const Bytes& b) { return DecodeConfig<GymConfig100>(b); }

namespace {

// The one description of the fields that both member layouts share, their
// first 25 bytes: calls field(offset, member) for each in the record's order.
template <typename Fields, typename Field>
constexpr void ForEachMemberField(Fields& m, Field&& field) {
  field(0, m.lordAccount);
  field(2, m.trainingPoints);
  field(6, m.defensePoints);
  field(10, m.strengthPoints);
  field(14, m.hitPointPoints);
  field(18, m.membershipDays);
  field(20, m.trainingUsesLeft);
  field(22, m.armWrestlesLeft);
  field(24, m.challengedChamp);
}

// The spans of GymMember's fields as its encoder writes them: the shared
// fields, then blessed.
constexpr std::array<FieldSpan, 10> MemberFieldSpans() {
  std::array<FieldSpan, 10> spans{};
  std::size_t n = 0;
  GymMember m{};
  ForEachMemberField(m, [&](std::size_t at, const auto& field) { spans[n++] = FieldSpan{at, Width(field)}; });
  spans[n] = FieldSpan{kMemberBlessedOffset, Width(m.blessed)};
  return spans;
}

constexpr bool SameSpans(const std::array<FieldSpan, 10>& a, const std::array<FieldSpan, 10>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].offset != b[i].offset || a[i].width != b[i].width) return false;
  }
  return true;
}
static_assert(SameSpans(MemberFieldSpans(), GymMember::kFields), "GymMember::kFields is the encoder's layout");
static_assert(FillsRecord(GymMember::kFields, GymMember::kSize), "the 1.10 member layout is whole");

// The shared fields are written and read through a plain pointer to the
// record's first byte, not through the record's array type: GCC, folding the
// per-size copies of such code under the sanitizers, mixed up the two
// arrays' bounds and warned.
void PutMemberFields(uint8_t* b, const GymMemberFields& m) {
  ForEachMemberField(m, [b](std::size_t at, const auto& field) { PutValue(b + at, field); });
}

void GetMemberFields(const uint8_t* b, GymMemberFields& m) {
  ForEachMemberField(m, [b](std::size_t at, auto& field) { GetValue(b + at, field); });
}

}  // namespace

GymMember::Bytes GymMember::Encode() const {
  Bytes b{};
  PutMemberFields(b.data(), *this);
  b[kMemberBlessedOffset] = blessed;
  return b;
}

GymMember GymMember::Decode(const Bytes& b) {
  GymMember m;
  GetMemberFields(b.data(), m);
  m.blessed = b[kMemberBlessedOffset];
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

}  // namespace gym
