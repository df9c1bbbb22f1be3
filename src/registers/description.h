// Register description: the 3490-byte ".SYS" file beside every register.
//
// Owns the byte layout of the description file and its decoded form. The
// register layer reads one description per open register; register
// maintenance reads the decoded fields through the register handle. Nothing
// in the running program writes a description; keyrental-admin encodes them.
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
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keyrental::registers {

constexpr int kDescriptionSize = 3490;
constexpr int kMaxFields = 60;
constexpr int kMaxKeys = 30;
constexpr int kMaxParts = 10;
constexpr int kMaxFieldWidth = 80;      // a post field holds at most 80 characters
constexpr int kMaxFieldNameLength = 30;
constexpr int kMaxKeyTextLength = 30;
constexpr int kStoredPostSize = 4804;   // work area a stored post is built in
constexpr int kPostHeaderSize = 4;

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
  std::array<KeyDefinition, kMaxKeys> key{};     // index 0 is key 1

  // 1-based accessors. REQUIRES: 1 <= i <= kMaxFields / 1 <= k <= kMaxKeys.
  int Width(int i) const { return width[i - 1]; }
  const KeyDefinition& Key(int k) const { return key[k - 1]; }
};

// Decodes exactly kDescriptionSize bytes. A name's length byte above 30 is
// taken as 30 (the slot holds no more).
RegisterDescription DecodeDescription(std::string_view bytes);
// The kDescriptionSize bytes of a description.
std::string EncodeDescription(const RegisterDescription& description);

// Bytes of the stored post for this description: 4 + sum of (width + 1).
// REQUIRES: field_count and widths in range (CheckDescription passed).
int StoredPostLength(const RegisterDescription& description);

// The first fault of a description that the layer cannot work with, as a
// Swedish message text naming the value ("" when it is sound): counts out
// of range (keys 0 or above 30, fields 0 or above 60, parts 0 or above 10),
// a width outside 0..80, a part's field outside 1..N or a negative part
// length, or stored posts longer than the 4804-byte work area.
std::string CheckDescription(const RegisterDescription& description);

// The fault of a key whose parts make key texts longer than the index's
// key length (1..30) allows, or "" when key k fits.
std::string CheckKeyLength(const RegisterDescription& description, int k, int index_key_length);

// The length of key k's key texts: the sum of its part lengths, cut to 30.
int KeyTextLength(const RegisterDescription& description, int k);

// A register's fields and keys in readable form, as keyrental-admin builds
// registers from them. `duplicates` belongs to the index file (not to the
// description): whether equal key texts may be stored with different posts.
struct FieldLayout {
  std::string name;  // CP437, at most 30 characters
  int width = 0;     // 0..80
  char type = 'S';   // S, I, R or D
};
struct KeyPart {
  int field = 0;   // 1..N
  int length = 0;  // characters taken from the field
};
struct KeyLayout {
  std::vector<KeyPart> parts;  // 1..10
  bool upper_case = false;
  bool duplicates = true;
};
struct RegisterLayout {
  std::vector<FieldLayout> fields;  // 1..60
  std::vector<KeyLayout> keys;      // 1..30
};

// The description of a register layout: counts, widths, names, types and key parts,
// with the largest width and the longest name filled in. Entries beyond
// the layout's fields and keys are zero. Counts beyond the table sizes are
// stored as counts but only the first 60 fields / 30 keys / 10 parts are
// kept, so CheckDescription reports them.
RegisterDescription BuildDescription(const RegisterLayout& spec);

}  // namespace keyrental::registers
