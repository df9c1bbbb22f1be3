// Field values of the one-post form: the typed working copy and the key
// part marker.
//
// Before the edit form edits a post, each field text becomes a value of its
// field's type; afterwards the value becomes text again, so whole numbers
// lose leading blanks and zeros (0042 -> 42) and decimal numbers get exactly
// two decimals (7 -> 7.00). A text that is not a number of its type counts
// as 0. Texts and dates pass unchanged.
//
// The search and filter forms keep an empty number empty: there an empty
// field means "any value", while a typed 0 still asks for 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "registers/description.h"
#include "text/field_types.h"

namespace keyrental::maintenance {

// The kinds and rules of the type letters are the register fields' own
// (text/field_types.h): import checks values by the same rules.
using ValueKind = text::FieldKind;
using text::KindOfType;
using text::ParseWhole;
using text::ParseDecimal;
using text::DecimalText;

struct TypedValue {
  ValueKind kind = ValueKind::kText;
  std::string text;   // kText, kDate
  int32_t whole = 0;  // kWhole
  double decimal = 0; // kDecimal
  bool empty = false; // kWhole, kDecimal: no number (search and filter forms)
};

// The value a field text stands for.
TypedValue ToTypedValue(char type_letter, std::string_view text);
// The value of a field text in a search or filter form: as ToTypedValue,
// but a number field holding only blanks (or nothing) is an empty value.
TypedValue ToQueryValue(char type_letter, std::string_view text);
// The text of a value: as shown in the form and as written back; an empty
// value gives the empty text.
std::string ValueText(const TypedValue& value);

// Two characters before a field's label: the part number j (right-aligned
// in two) when field `field` is part j of key `key` (the first such part),
// two blanks otherwise or when `key` is not a key of the description.
std::string KeyPartMarker(const registers::RegisterDescription& description, int key, int field);

}  // namespace keyrental::maintenance
