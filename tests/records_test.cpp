// Byte-exact layouts of the records: the default configuration against its
// known bytes, every member field at its offset, and the raw image of
// counted strings surviving a decode and encode.
#include <gtest/gtest.h>

#include "datafiles/config_file.h"
#include "records/records.h"

namespace gym {

namespace {

// Holds the records to fixed byte images. The layout tests fill a record, Encode it and compare
// the bytes at known offsets; the string tests start from raw bytes, Decode them and require
// Encode to return the same bytes. Slice copies n bytes from offset at into a vector, so that one
// EXPECT_EQ compares length and content; it checks no bounds, so at + n must stay within N.
template <std::size_t N>
std::vector<uint8_t> Slice(const std::array<uint8_t, N>& bytes, std::size_t at, std::size_t n) {
  return std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + n);
}

TEST(Records, DefaultConfigHasTheKnownBytes) {
  GymConfig config;
  SetDefaultConfig(config);
  GymConfig::Bytes b = config.Encode();
  struct Expect {
    std::size_t offset;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0, {0x0E, 0x43, 0x3A, 0x5C, 0x44, 0x4F, 0x4F, 0x52, 0x53, 0x5C, 0x4C, 0x4F, 0x52, 0x44, 0x5C}},
      {256, {0x10, 0x27, 0x00, 0x00}},
      {260, {0x0F, 0x00, 0x00, 0x00}},
      {264, {0x07, 0x60, 0x36, 0x42, 0x75, 0x62, 0x62, 0x61}},
      {520, {0x05, 0x00, 0x00, 0x00}},
      {524, {0x0A, 0x00}},
      {526, {0x05, 0x00}},
      {528, {0x05, 0x00}},
      {530, {0x14, 0x00}},
      {532, {0x78, 0x05, 0x00, 0x00}},
      {536, {0xE8, 0x03, 0x00, 0x00}},
      {540, {0x20, 0x03, 0x00, 0x00}},
      {544, {0xE8, 0x03, 0x00, 0x00}},
      {548, {0x88, 0x13, 0x00, 0x00}},
      {552, {0x10, 0x27, 0x00, 0x00}},
      {556, {0xA8, 0x61, 0x00, 0x00}},
  };
  for (const Expect& e : cases) {
    EXPECT_EQ(Slice(b, e.offset, e.bytes.size()), e.bytes) << "at offset " << e.offset;
  }
}

TEST(Records, MemberFieldsSitAtTheirOffsetsLittleEndian) {
  GymMember m;
  m.lordAccount = -2;             // FE FF
  m.trainingPoints = 0x01020304;  // 04 03 02 01
  m.defensePoints = -1;           // FF FF FF FF
  m.strengthPoints = 0x11223344;
  m.hitPointPoints = 0x7FFFFFFF;
  m.membershipDays = 30;
  m.trainingUsesLeft = 0x0102;
  m.armWrestlesLeft = -32768;
  m.challengedChamp = 2;
  m.blessed = 1;
  GymMember::Bytes b = m.Encode();
  // The whole record is compared, 26 bytes, so a field that moves or changes width shows: 2 for
  // the account, 16 for the four point fields, 6 for the three 16-bit counts and 2 for the flags.
  std::vector<uint8_t> expected = {0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x44, 0x33, 0x22,
                                   0x11, 0xFF, 0xFF, 0xFF, 0x7F, 0x1E, 0x00, 0x02, 0x01, 0x00, 0x80, 0x02, 0x01};
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.end()), expected);
  GymMember back = GymMember::Decode(b);
  EXPECT_EQ(back.Encode(), b);
  EXPECT_EQ(back.armWrestlesLeft, -32768);
  EXPECT_EQ(back.challengedChamp, 2) << "a true byte other than 1 is kept as stored";
}

TEST(Records, OldLayoutsPlaceTheirFieldsAsVersion100Did) {
  GymConfig100 c;
  c.champStrength = 0x01020304;
  c.drugCost4 = 0x0A0B0C0D;
  c.pointsPerDefense = 0x0506;
  GymConfig100::Bytes b = c.Encode();
  EXPECT_EQ(Slice(b, 528, 2), (std::vector<uint8_t>{0x06, 0x05}));
  // champStrength starts directly behind the two bytes at 528 here, while the current layout has
  // another 16-bit value at 530 and its strength at 532. drugCost4 differs by the same two bytes,
  // 554 against 556.
  EXPECT_EQ(Slice(b, 530, 4), (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(Slice(b, 554, 4), (std::vector<uint8_t>{0x0D, 0x0C, 0x0B, 0x0A}));
  GymMember100 m;
  m.challengedChamp = 1;
  m.armWrestlesLeft = 7;
  GymMember100::Bytes mb = m.Encode();
  EXPECT_EQ(mb[24], 1);
  EXPECT_EQ(mb[22], 7);
}

TEST(Records, CountedStringsKeepTheBytesBehindTheirLength) {
  GymConfig::Bytes b{};
  // Text must stop after 3 bytes, yet bytes 4 to 255 hold other values that Encode has to return
  // too.
  b[0] = 3;
  for (int i = 1; i < 256; ++i) b[i] = static_cast<uint8_t>(i);
  b[264] = 255;  // a full champion name
  for (int i = 265; i < 520; ++i) b[i] = 'x';
  GymConfig c = GymConfig::Decode(b);
  EXPECT_EQ(c.lordDir.Text(), std::string("\x01\x02\x03"));
  EXPECT_EQ(c.champName.Length(), 255u);
  EXPECT_EQ(c.Encode(), b) << "decode and encode must give back every byte";
}

TEST(Records, LordNameLengthBeyondCapacityReadsOnlyTheField) {
  LordPlayerRecord::Bytes b{};
  // Text has to stop at the field's end, at 'T', while Encode must still return the stored 200.
  // Trusting the length byte would bring the 'Z' into the name.
  b[0] = 200;  // longer than the 20-character field
  for (int i = 1; i <= 20; ++i) b[i] = static_cast<uint8_t>('A' + i - 1);
  b[21] = 'Z';  // the first byte behind the field
  LordPlayerRecord r = LordPlayerRecord::Decode(b);
  EXPECT_EQ(r.playerName.Text(), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(r.Encode(), b);
}

}  // namespace

}  // namespace gym
