/*
 * Converts between the fixed-size register description bytes and RegisterDescription; both
 * directions walk the same offset constants, so a change to one needs the matching change in the
 * other. Decoding reports a bad count but still fills the whole structure, leaving it to the
 * caller to look at the fault. Encoding has no fault result and writes the counts as given.
 */
#include "codec/description_file.h"

#include <algorithm>

namespace keyrental::codec {

Decoded<RegisterDescription> DecodeDescription(Bytes bytes) {
  Decoded<RegisterDescription> out;
  if (bytes.size() < static_cast<size_t>(kDescriptionSize)) {
    out.fault = Fault::kTruncated;
    return out;
  }
  const uint8_t* b = bytes.data();
  RegisterDescription& d = out.value;
  // Keeps the first failed test as the fault; later failures do not replace it and decoding goes
  // on.
  auto count = [&](bool fits) {
    if (!fits && out.ok()) out.fault = Fault::kCount;
  };
  d.key_count = GetI16(b + kOffsetKeyCount);
  d.unused2 = GetI16(b + kOffsetUnused2);
  d.field_count = GetI16(b + kOffsetFieldCount);
  d.largest_width = GetI16(b + kOffsetLargestWidth);
  d.longest_name = GetI16(b + kOffsetLongestName);
  count(d.key_count >= 0 && d.key_count <= kDescriptionKeys);
  count(d.field_count >= 0 && d.field_count <= kMaxFields);
  // Runs over all 60 slots whatever field_count says, so a bad count cannot steer the reads and
  // entries beyond it are kept.
  for (int i = 0; i < kMaxFields; ++i) {
    d.width[i] = GetI16(b + kOffsetWidths + 2 * i);
    const int slot = kOffsetNames + kNameSlotSize * i;
    count(b[slot] <= kMaxFieldNameLength);
    // Keeps the copy inside its slot: field 2 has its length byte at 250 + 31 = 281 and its text
    // in 282 to 311, even when that byte says 200.
    const int length = std::min<int>(b[slot], kMaxFieldNameLength);
    d.name[i].assign(reinterpret_cast<const char*>(b + slot + 1), static_cast<size_t>(length));
    d.type[i] = static_cast<char>(b[kOffsetTypes + i]);
  }
  std::copy_n(b + kOffsetUnused130, kUnused130Size, d.unused130.begin());
  for (int k = 0; k < kDescriptionKeys; ++k) {
    const uint8_t* slot = b + kOffsetKeys + kKeySlotSize * k;
    KeyDefinition& key = d.key[k];
    key.unused = slot[kKeyOffsetUnused];
    key.upper_case = slot[kKeyOffsetUpperCase];
    key.part_count = GetI16(slot + kKeyOffsetPartCount);
    // k is 0-based, so with key_count 2 only k = 0 and 1 are tested; part counts of the other keys
    // may hold anything.
    if (k < d.key_count) count(key.part_count >= 0 && key.part_count <= kMaxParts);
    for (int p = 0; p < kMaxParts; ++p) {
      key.part_field[p] = GetI16(slot + kKeyOffsetPartFields + 2 * p);
      key.part_length[p] = GetI16(slot + kKeyOffsetPartLengths + 2 * p);
    }
  }
  return out;
}

std::string EncodeDescription(const RegisterDescription& d) {
  // Starting from zeros leaves the rest of a name slot zero behind a short name.
  std::string bytes(kDescriptionSize, '\0');
  auto* b = reinterpret_cast<uint8_t*>(bytes.data());
  PutI16(b + kOffsetKeyCount, d.key_count);
  PutI16(b + kOffsetUnused2, d.unused2);
  PutI16(b + kOffsetFieldCount, d.field_count);
  PutI16(b + kOffsetLargestWidth, d.largest_width);
  PutI16(b + kOffsetLongestName, d.longest_name);
  for (int i = 0; i < kMaxFields; ++i) {
    PutI16(b + kOffsetWidths + 2 * i, d.width[i]);
    const int slot = kOffsetNames + kNameSlotSize * i;
    // The length byte gets the cut length, so a 35-character name is stored as 30 and does not run
    // into the next slot.
    const size_t length = std::min<size_t>(d.name[i].size(), kMaxFieldNameLength);
    b[slot] = static_cast<uint8_t>(length);
    std::copy_n(d.name[i].data(), length, bytes.begin() + slot + 1);
    b[kOffsetTypes + i] = static_cast<uint8_t>(d.type[i]);
  }
  std::copy_n(d.unused130.begin(), kUnused130Size, b + kOffsetUnused130);
  for (int k = 0; k < kDescriptionKeys; ++k) {
    uint8_t* slot = b + kOffsetKeys + kKeySlotSize * k;
    const KeyDefinition& key = d.key[k];
    slot[kKeyOffsetUnused] = key.unused;
    slot[kKeyOffsetUpperCase] = key.upper_case;
    PutI16(slot + kKeyOffsetPartCount, key.part_count);
    for (int p = 0; p < kMaxParts; ++p) {
      PutI16(slot + kKeyOffsetPartFields + 2 * p, key.part_field[p]);
      PutI16(slot + kKeyOffsetPartLengths + 2 * p, key.part_length[p]);
    }
  }
  return bytes;
}

}  // namespace keyrental::codec
