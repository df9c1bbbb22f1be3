// Typed working copy of a post field and the key part marker.
#include "maintenance/field_values.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace keyrental::maintenance {
namespace {

// Turns field texts into typed values and back, and finds which part of a key a field is.
// KindOfType picks the kind from the type letter; ToTypedValue then runs ParseWhole or
// ParseDecimal and can ignore their result, because both leave 0 behind on failure. ToQueryValue
// adds the empty mark for blank numbers, and ValueText tests that mark before it looks at the
// kind. The functions keep no state between calls.
std::string_view SkipBlanks(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

ValueKind KindOfType(char type_letter) {
  switch (type_letter) {
    case 'I': case 'i': return ValueKind::kWhole;
    case 'R': case 'r': return ValueKind::kDecimal;
    case 'D': case 'd': return ValueKind::kDate;
    default: return ValueKind::kText;
  }
}

bool ParseWhole(std::string_view text, int32_t* value) {
  *value = 0;
  std::string_view rest = SkipBlanks(text);
  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return false;
  int64_t magnitude = 0;
  for (char c : rest) {
    if (!IsDigit(c)) return false;
    magnitude = magnitude * 10 + (c - '0');
    // The limit is one above the largest int32_t so that -2147483648 gets through. Testing after
    // each digit keeps the 64-bit magnitude from overflowing on a long text.
    if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
  }
  int64_t signed_value = negative ? -magnitude : magnitude;
  // Refuses 2147483648 without a minus sign, which the limit in the loop lets pass.
  if (signed_value > std::numeric_limits<int32_t>::max()) return false;
  *value = static_cast<int32_t>(signed_value);
  return true;
}

bool ParseDecimal(std::string_view text, double* value) {
  *value = 0;
  std::string_view rest = SkipBlanks(text);
  size_t i = 0;
  auto digits = [&] {
    size_t start = i;
    while (i < rest.size() && IsDigit(rest[i])) ++i;
    // False when no digit was consumed, so ".5", "5." and "1e" are all refused.
    return i > start;
  };
  if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
  if (!digits()) return false;
  if (i < rest.size() && rest[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
    ++i;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
    if (!digits()) return false;
  }
  if (i != rest.size()) return false;
  // strtod needs a terminated string, which a view does not promise. The scan above has already
  // refused forms strtod would take, such as "inf" or hexadecimal.
  std::string copy(rest);
  errno = 0;
  double parsed = std::strtod(copy.c_str(), nullptr);
  // A number too small for a double, such as 1e-400, can also set ERANGE; its result lies near 0
  // and is accepted.
  if (errno == ERANGE && (parsed > 1 || parsed < -1)) return false;  // beyond any real
  *value = parsed;
  return true;
}

std::string DecimalText(double value) {
  // The largest double prints 309 digits before the point, so 400 characters hold any finite
  // value.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  std::string text = buffer;
  // A small negative value such as -0.001 rounds to "-0.00"; the sign is dropped.
  if (text == "-0.00") text = "0.00";
  return text;
}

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
  // Looks at the text again, since the value is 0 for both "" and "0".
  if ((value.kind == ValueKind::kWhole || value.kind == ValueKind::kDecimal) && SkipBlanks(text).empty()) {
    value.empty = true;
  }
  return value;
}

std::string ValueText(const TypedValue& value) {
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
  // The key number must be in range before it is used to look up the definition.
  if (key < 1 || key > description.key_count || key > registers::kMaxKeys) return "  ";
  const registers::KeyDefinition& definition = description.Key(key);
  int parts = std::min<int>(definition.part_count, registers::kMaxParts);
  for (int j = 1; j <= parts; ++j) {
    if (definition.part_field[j - 1] == field) {
      std::string number = std::to_string(j);
      return number.size() < 2 ? " " + number : number;
    }
  }
  return "  ";
}

}  // namespace keyrental::maintenance
