// Value rules of the field types: whole numbers, decimals, dates.
#include "text/field_types.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "text/text.h"

namespace keyrental::text {
namespace {

std::string_view SkipBlanks(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Days in the month, 0 for a month that does not exist.
int DaysInMonth(int two_digit_year, int month) {
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
      return 31;
    case 4: case 6: case 9: case 11:
      return 30;
    case 2:
      return two_digit_year % 4 == 0 ? 29 : 28;
    default:
      return 0;
  }
}

// One two-character part of a date text; not a number counts as 0.
int DatePart(std::string_view text, size_t from) {
  if (from >= text.size()) return 0;
  return ParseNumber(text.substr(from, 2)).value_or(0);
}

// Leading blanks, an optional sign and at least one digit, nothing else:
// the form of a whole number, whatever its size.
bool HasWholeShape(std::string_view text) {
  std::string_view rest = SkipBlanks(text);
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) rest.remove_prefix(1);
  return !rest.empty() && std::all_of(rest.begin(), rest.end(), IsDigit);
}

// Leading blanks, an optional sign, digits, optionally "." and digits, and
// optionally "e" or "E", a sign and digits, nothing else: the form of a
// decimal number, whatever its size.
bool HasDecimalShape(std::string_view text) {
  std::string_view rest = SkipBlanks(text);
  size_t i = 0;
  auto digits = [&] {
    size_t start = i;
    while (i < rest.size() && IsDigit(rest[i])) ++i;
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
  return i == rest.size();
}

}  // namespace

FieldKind KindOfType(char type_letter) {
  switch (type_letter) {
    case 'I': case 'i': return FieldKind::kWhole;
    case 'R': case 'r': return FieldKind::kDecimal;
    case 'D': case 'd': return FieldKind::kDate;
    default: return FieldKind::kText;
  }
}

bool ParseWhole(std::string_view text, int32_t* value) {
  *value = 0;
  if (!HasWholeShape(text)) return false;
  std::string_view rest = SkipBlanks(text);
  bool negative = rest[0] == '-';
  if (rest[0] == '+' || rest[0] == '-') rest.remove_prefix(1);
  int64_t magnitude = 0;
  for (char c : rest) {
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
  }
  int64_t signed_value = negative ? -magnitude : magnitude;
  if (signed_value > std::numeric_limits<int32_t>::max()) return false;
  *value = static_cast<int32_t>(signed_value);
  return true;
}

bool ParseDecimal(std::string_view text, double* value) {
  *value = 0;
  if (!HasDecimalShape(text)) return false;
  std::string copy(SkipBlanks(text));
  errno = 0;
  double parsed = std::strtod(copy.c_str(), nullptr);
  if (errno == ERANGE && (parsed > 1 || parsed < -1)) return false;  // beyond any real
  *value = parsed;
  return true;
}

std::string DecimalText(double value) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  std::string text = buffer;
  if (text == "-0.00") text = "0.00";
  return text;
}

bool DecimalFitsWidth(double number, int width) {
  std::string text = DecimalText(number);
  if (static_cast<int>(text.size()) <= width) return true;
  double stored = 0, whole = 0;
  return ParseDecimal(std::string_view(text).substr(0, static_cast<size_t>(std::max(width, 0))), &stored) &&
         ParseDecimal(text, &whole) && stored == whole;
}

bool IsValidShortDate(std::string_view text) {
  const int year = DatePart(text, 0);
  const int month = DatePart(text, 2);
  const int day = DatePart(text, 4);
  // A negative year part ("-1") would make % give a negative remainder; only
  // two characters are read, so the year is -9..99.
  const int days = DaysInMonth(year < 0 ? -year : year, month);
  return day >= 1 && day <= days;
}

bool IsStoredDate(std::string_view text) {
  return text.empty() || (static_cast<int>(text.size()) <= kDateLength && IsValidShortDate(text));
}

FieldFault CheckFieldValue(char type_letter, std::string_view text, int width) {
  switch (KindOfType(type_letter)) {
    case FieldKind::kText:
      return FieldFault::kNone;
    case FieldKind::kWhole: {
      if (!HasWholeShape(text)) return FieldFault::kNotWhole;
      int32_t number = 0;
      if (!ParseWhole(text, &number) || number < -kWholeLimit) return FieldFault::kWholeOutOfRange;
      return FieldFault::kNone;
    }
    case FieldKind::kDecimal: {
      if (!HasDecimalShape(text)) return FieldFault::kNotDecimal;
      double number = 0;
      if (!ParseDecimal(text, &number)) return FieldFault::kDecimalOutOfRange;
      if (number < -kDecimalLimit || number > kDecimalLimit) return FieldFault::kDecimalOutOfRange;
      return DecimalFitsWidth(number, width) ? FieldFault::kNone : FieldFault::kDecimalTooWide;
    }
    case FieldKind::kDate:
      return IsStoredDate(text) ? FieldFault::kNone : FieldFault::kNotDate;
  }
  return FieldFault::kNone;
}

}  // namespace keyrental::text
