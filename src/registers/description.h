// Register description: the 3490-byte ".SYS" file beside every register.
//
// Owns what a description means (the byte layout and its decoding are the
// codec's, codec/description_file.h, repeated here for the reader). The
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

#include "codec/description_file.h"

namespace keyrental::registers {

// The layout's sizes (codec/description_file.h) under the layer's names.
using codec::kDescriptionSize;
using codec::kMaxFieldNameLength;
using codec::kMaxFields;
using codec::kMaxParts;
constexpr int kMaxKeys = codec::kDescriptionKeys;
constexpr int kMaxFieldWidth = 80;      // a post field holds at most 80 characters
constexpr int kMaxKeyTextLength = 30;
constexpr int kStoredPostSize = 4804;   // work area a stored post is built in
constexpr int kPostHeaderSize = 4;

using codec::KeyDefinition;
using codec::RegisterDescription;

// The description in the first kDescriptionSize bytes (codec::DecodeDescription;
// a name's length byte above 30 is taken as 30). REQUIRES: at least that
// many bytes (fewer give an empty description, which CheckDescription
// refuses). Whether the values are usable is CheckDescription's to say.
RegisterDescription DecodeDescription(std::string_view bytes);
// The kDescriptionSize bytes of a description.
using codec::EncodeDescription;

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
RegisterDescription BuildDescription(const RegisterLayout& layout);

}  // namespace keyrental::registers
