// Fuzzes the record decoders: any bytes decode, and encoding gives back
// exactly the bytes decoded.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "records/records.h"

using namespace gym;

namespace {
template <typename Record>
void RoundTrip(const uint8_t* data, size_t size) {
  typename Record::Bytes bytes{};
  // Input shorter than the record leaves the remaining bytes zero, and input past the record's
  // size is ignored, so any length fills exactly one record.
  std::copy_n(data, std::min(size, bytes.size()), bytes.begin());
  Record r = Record::Decode(bytes);
  if (r.Encode() != bytes) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RoundTrip<GymConfig>(data, size);
  RoundTrip<GymConfig100>(data, size);
  RoundTrip<GymMember>(data, size);
  RoundTrip<GymMember100>(data, size);
  RoundTrip<LordPlayerRecord>(data, size);
  LordPlayerRecord::Bytes b{};
  std::copy_n(data, std::min(size, b.size()), b.begin());
  // The round trip compares only bytes, so the limit of 20 characters on the decoded name needs
  // its own check.
  if (LordPlayerRecord::Decode(b).playerName.Text().size() > 20) std::abort();
  return 0;
}
