// Every record layout of the module's data files, in both versions, with
// byte-exact encoding and decoding. Integers are little-endian two's
// complement; a boolean is one byte (0 false, anything else true). Records are
// plain structs; Encode/Decode work on arrays of exactly the file's size, with
// explicit byte offsets, so no compiler padding can ever reach a file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "records/counted_string.h"

namespace gym {

// The module's version, whose data layouts GymConfig and GymMember are; both
// programs report it as theirs.
inline constexpr const char* kModuleVersion = "1.10";

// A field's place in a record's bytes, so that a record can be merged field
// by field with what another program wrote meanwhile.
struct FieldSpan {
  std::size_t offset;
  std::size_t width;
};

// The bytes of a record whose every field is edited's where edited differs
// from base there, and disk's otherwise: the sysop's changes on top of what
// is on the disk now.
template <std::size_t N, std::size_t F>
std::array<uint8_t, N> MergeFields(const std::array<uint8_t, N>& base, const std::array<uint8_t, N>& edited,
                                   const std::array<uint8_t, N>& disk, const std::array<FieldSpan, F>& fields) {
  std::array<uint8_t, N> merged = disk;
  for (const FieldSpan& f : fields) {
    bool changed = false;
    for (std::size_t i = f.offset; i < f.offset + f.width; ++i) changed = changed || base[i] != edited[i];
    if (changed) {
      for (std::size_t i = f.offset; i < f.offset + f.width; ++i) merged[i] = edited[i];
    }
  }
  return merged;
}

// The places where edited differs from base, field by field: each changed
// field, or run of adjacent changed fields, as one span, in the order of
// fields. A save writes these and nothing else.
template <std::size_t N, std::size_t F>
std::vector<FieldSpan> ChangedFieldRuns(const std::array<uint8_t, N>& base, const std::array<uint8_t, N>& edited,
                                        const std::array<FieldSpan, F>& fields) {
  std::vector<FieldSpan> runs;
  for (const FieldSpan& f : fields) {
    bool changed = false;
    for (std::size_t i = f.offset; i < f.offset + f.width; ++i) changed = changed || base[i] != edited[i];
    if (!changed) continue;
    if (!runs.empty() && runs.back().offset + runs.back().width == f.offset) {
      runs.back().width += f.width;
    } else {
      runs.push_back(f);
    }
  }
  return runs;
}

// The settings that both versions of the configuration record hold. The
// record stores them in this order, with pointsPerCharm of version 1.10
// between pointsPerDefense and champStrength.
struct GymConfigSettings {
  CountedString<255> lordDir;
  int32_t monthlyCost = 0;
  int32_t dailyUses = 0;
  CountedString<255> champName;
  int32_t armWrestlesPerDay = 0;
  int16_t pointsPerHitPoint = 0;
  int16_t pointsPerStrength = 0;
  int16_t pointsPerDefense = 0;
  int32_t champStrength = 0;
  int32_t champDefense = 0;
  int32_t champHitPoints = 0;
  int32_t drugCost1 = 0;
  int32_t drugCost2 = 0;
  int32_t drugCost3 = 0;
  int32_t drugCost4 = 0;
};

// The configuration record of version 1.10, the whole of TORVAL.DAT:
// pointsPerCharm sits at offset 530.
struct GymConfig : GymConfigSettings {
  static constexpr std::size_t kSize = 560;
  using Bytes = std::array<uint8_t, kSize>;

  int16_t pointsPerCharm = 0;

  // Every field's bytes, in the record's order (a string with the bytes
  // behind its length).
  static const std::array<FieldSpan, 16> kFields;

  Bytes Encode() const;
  static GymConfig Decode(const Bytes& bytes);
};

// The configuration record of version 1.00 (558 bytes): no pointsPerCharm,
// so the champion and drug values lie two bytes further forward.
struct GymConfig100 : GymConfigSettings {
  static constexpr std::size_t kSize = 558;
  using Bytes = std::array<uint8_t, kSize>;

  Bytes Encode() const;
  static GymConfig100 Decode(const Bytes& bytes);
};

// The fields that both versions of a member hold, the first 25 bytes of
// either record; version 1.10 adds blessed behind them.
struct GymMemberFields {
  int16_t lordAccount = 0;
  int32_t trainingPoints = 0;
  int32_t defensePoints = 0;
  int32_t strengthPoints = 0;
  int32_t hitPointPoints = 0;
  int16_t membershipDays = 0;
  int16_t trainingUsesLeft = 0;
  int16_t armWrestlesLeft = 0;
  uint8_t challengedChamp = 0;  // boolean byte, kept as stored
};

// One member of PLAYER.GYM, version 1.10.
struct GymMember : GymMemberFields {
  static constexpr std::size_t kSize = 26;
  using Bytes = std::array<uint8_t, kSize>;

  uint8_t blessed = 0;  // boolean byte, kept as stored

  static constexpr std::array<FieldSpan, 10> kFields = {
      {{0, 2}, {2, 4}, {6, 4}, {10, 4}, {14, 4}, {18, 2}, {20, 2}, {22, 2}, {24, 1}, {25, 1}}};

  Bytes Encode() const;
  static GymMember Decode(const Bytes& bytes);
};

// One member of a version 1.00 PLAYER.GYM: the 1.10 record without blessed.
struct GymMember100 : GymMemberFields {
  static constexpr std::size_t kSize = 25;
  using Bytes = std::array<uint8_t, kSize>;

  Bytes Encode() const;
  static GymMember100 Decode(const Bytes& bytes);
};

// One record of LORD's PLAYER.DAT. Only the name is interpreted; the other
// bytes are carried along untouched.
struct LordPlayerRecord {
  static constexpr std::size_t kSize = 236;
  using Bytes = std::array<uint8_t, kSize>;

  CountedString<20> playerName;
  std::array<uint8_t, kSize - CountedString<20>::kSize> rest{};

  Bytes Encode() const;
  static LordPlayerRecord Decode(const Bytes& bytes);
};

// Little-endian helpers shared by the encoders and by tests.
void PutInt16(uint8_t* at, int16_t value);
void PutInt32(uint8_t* at, int32_t value);
int16_t GetInt16(const uint8_t* at);
int32_t GetInt32(const uint8_t* at);

}  // namespace gym
