// Typed working copy of a post field and the key part marker.
#include "maintenance/field_values.h"

#include <algorithm>

namespace keyrental::maintenance {

// The results of the parsers are not looked at here. Only the member belonging to the kind is
// filled; the others keep their defaults.
TypedValue ToTypedValue(char type_letter, std::string_view text) {
  TypedValue value;
  value.kind = KindOfType(type_letter);
  switch (value.kind) {
    case ValueKind::kWhole: ParseWhole(text, &value.whole); break;
    case ValueKind::kDecimal: ParseDecimal(text, &value.decimal); break;
    case ValueKind::kText:
    case ValueKind::kDate: value.text = std::string(text); break;
  }
  return value;
}

TypedValue ToQueryValue(char type_letter, std::string_view text) {
  TypedValue value = ToTypedValue(type_letter, text);
  // The search for a non-blank also fails on a text of no length, so "" and "   " both become
  // empty, while "0" stays the number 0.
  if ((value.kind == ValueKind::kWhole || value.kind == ValueKind::kDecimal) &&
      text.find_first_not_of(' ') == std::string_view::npos) {
    value.empty = true;
  }
  return value;
}

std::string ValueText(const TypedValue& value) {
  // Must come before the switch: an empty number still carries a numeric member and would
  // otherwise print as "0".
  if (value.empty) return std::string();
  switch (value.kind) {
    case ValueKind::kWhole: return std::to_string(value.whole);
    case ValueKind::kDecimal: return DecimalText(value.decimal);
    case ValueKind::kText:
    case ValueKind::kDate: break;
  }
  return value.text;
}

std::string KeyPartMarker(const registers::RegisterDescription& description, int key, int field) {
  if (key < 1 || key > description.key_count || key > registers::kMaxKeys) return "  ";
  const registers::KeyDefinition& definition = description.Key(key);
  // The cap keeps the loop inside the part_field array whatever count the description holds.
  int parts = std::min<int>(definition.part_count, registers::kMaxParts);
  for (int j = 1; j <= parts; ++j) {
    // With a key made of fields 2 and 5, field 5 matches at j = 2 and gives " 2".
    if (definition.part_field[j - 1] == field) {
      std::string number = std::to_string(j);
      return number.size() < 2 ? " " + number : number;
    }
  }
  return "  ";
}

}  // namespace keyrental::maintenance
