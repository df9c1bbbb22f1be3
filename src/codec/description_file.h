// Register description: the 3490-byte ".SYS" file beside every register,
// its byte layout and decoded form. What the values mean and which of them
// the register layer can work with is registers/description.h.
//
// Layout (integers 16-bit little-endian signed; a text slot is one length
// byte followed by its fixed number of CP437 characters):
//
//   OFFSET               SIZE  CONTENT
//   0                    2     number of keys K (1..30); key k is index k
//   2                    2     not used
//   4                    2     number of fields N (1..60)
//   6                    2     largest field width
//   8                    2     length of the longest field name
//   10 + 2(i-1)          2     width of field i, i = 1..60 (at most 80)
//   130                  120   not used
//   250 + 31(i-1)        31    name of field i: length byte + 30 characters
//   2110 + (i-1)         1     type letter of field i: S, I, R or D (any case)
//   2170 + 44(k-1)       44    key definition k, k = 1..30:
//        +0              1       not used
//        +1              1       upper-case flag (0 = keep case)
//        +2              2       number of parts P (1..10)
//        +4 + 2(p-1)     2       field number of part p, p = 1..10
//        +24 + 2(p-1)    2       length of part p in characters
//
// Entries beyond N fields and K keys are present and not used. The unused
// bytes are kept as read so that encoding a decoded description gives the
// same bytes back.
#pragma once

#include <array>
#include <string>

#include "codec/layout.h"

namespace keyrental::codec {

constexpr int kDescriptionSize = 3490;
constexpr int kMaxFields = 60;
constexpr int kDescriptionKeys = 30;
constexpr int kMaxParts = 10;
constexpr int kMaxFieldNameLength = 30;

// Byte offsets in the description file.
constexpr int kOffsetKeyCount = 0;
constexpr int kOffsetUnused2 = 2;
constexpr int kOffsetFieldCount = 4;
constexpr int kOffsetLargestWidth = 6;
constexpr int kOffsetLongestName = 8;
constexpr int kOffsetWidths = 10;
constexpr int kOffsetUnused130 = 130;
constexpr int kUnused130Size = 120;
constexpr int kOffsetNames = 250;
constexpr int kNameSlotSize = 31;
constexpr int kOffsetTypes = 2110;
constexpr int kOffsetKeys = 2170;
constexpr int kKeySlotSize = 44;
constexpr int kKeyOffsetUnused = 0;
constexpr int kKeyOffsetUpperCase = 1;
constexpr int kKeyOffsetPartCount = 2;
constexpr int kKeyOffsetPartFields = 4;
constexpr int kKeyOffsetPartLengths = 24;

struct KeyDefinition {
  uint8_t unused = 0;
  uint8_t upper_case = 0;      // non-zero: key text upper-cased, searches ignore case
  int16_t part_count = 0;
  std::array<int16_t, kMaxParts> part_field{};   // field numbers, 1-based
  std::array<int16_t, kMaxParts> part_length{};  // characters taken from the field
};

struct RegisterDescription {
  int16_t key_count = 0;
  int16_t unused2 = 0;
  int16_t field_count = 0;
  int16_t largest_width = 0;
  int16_t longest_name = 0;
  std::array<int16_t, kMaxFields> width{};       // index 0 is field 1
  std::array<uint8_t, kUnused130Size> unused130{};
  std::array<std::string, kMaxFields> name{};    // CP437, at most 30 characters
  std::array<char, kMaxFields> type{};           // as stored ('S', 'i' ...)
  std::array<KeyDefinition, kDescriptionKeys> key{};  // index 0 is key 1

  // 1-based accessors. REQUIRES: 1 <= i <= kMaxFields / 1 <= k <= kDescriptionKeys.
  int Width(int i) const { return width[i - 1]; }
  const KeyDefinition& Key(int k) const { return key[k - 1]; }
};

// Decodes the first kDescriptionSize bytes. A name's length byte above 30
// is taken as 30 (the slot holds no more). Faults: kTruncated (fewer bytes;
// nothing decoded), kCount (the first of: key count outside 0 ... 30, field
// count outside 0 ... 60, a name's length byte above 30, the part count of
// one of the counted keys outside 0 ... 10). Every field is decoded also
// when a count is out of range.
Decoded<RegisterDescription> DecodeDescription(Bytes bytes);
// The kDescriptionSize bytes of a description (names cut to 30).
std::string EncodeDescription(const RegisterDescription& description);

}  // namespace keyrental::codec
