// The value rules of a register field's type letter: which stored texts a
// field of each type holds, as register maintenance's forms read and write
// them. Pure functions, shared by the forms (screen, maintenance) and by
// keyrental-admin's import, so that both take the same values.
//
// Type letters (either case): "I" whole number, "R" decimal number, "D" date
// YYMMDD; every other letter ("S" and any byte a description holds) is text.
//
// A stored text is what the edit form shows and keeps:
//   I  a signed decimal number after leading blanks, nothing after it, from
//      -kWholeLimit to kWholeLimit ("0042", "  7", "+7" and "-7" are whole
//      numbers; "", "4A", "42 " and "$10" are not: the form would show 0);
//   R  a decimal number (ParseDecimal) from -kDecimalLimit to kDecimalLimit
//      that the field still holds when the form writes it back with two
//      decimals (DecimalFitsWidth);
//   D  empty, or at most kDateLength characters that IsValidShortDate takes;
//   text: anything (the code page's rules are the caller's).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace keyrental::text {

enum class FieldKind { kText, kWhole, kDecimal, kDate };

// The kind of a type letter (either case); any letter but I, R, D is text.
FieldKind KindOfType(char type_letter);

// The edit form's limits: whole numbers from -kWholeLimit to kWholeLimit,
// decimals from -kDecimalLimit to kDecimalLimit, dates of at most
// kDateLength characters.
constexpr int32_t kWholeLimit = 2147483647;
constexpr double kDecimalLimit = 1.7e38;
constexpr int kDateLength = 6;

// A signed 32-bit decimal number after leading blanks, with nothing after
// it; false (and 0) otherwise.
bool ParseWhole(std::string_view text, int32_t* value);
// A decimal number (sign, digits, optional fraction and exponent) after
// leading blanks, with nothing after it; false (and 0) otherwise.
bool ParseDecimal(std::string_view text, double* value);
// A decimal number with exactly two decimals, no leading blanks.
std::string DecimalText(double value);
// True when `number`, written with two decimals (DecimalText) and cut to a
// field of `width` characters as the register stores it, still reads
// (ParseDecimal) as the same number. An exponent lets a short text stand for
// a long number (1e9 in a field of 8 would be stored as 10000000), and a cut
// that ends on the decimal point ("10000000." in 9) would read as no number.
bool DecimalFitsWidth(double number, int width);

// The calendar check of date fields. Year = characters 1-2, month = 3-4,
// day = 5-6; a part that is not a number (ParseNumber's rules, the missing
// part of a short text included) counts as 0. February has 29 days when the
// two-digit year is divisible by 4 (00 included).
bool IsValidShortDate(std::string_view text);
// A date field's stored text: empty, or at most kDateLength characters that
// IsValidShortDate takes (what the edit form lets the clerk store).
bool IsStoredDate(std::string_view text);

// What is wrong with a stored text of a field of type `type_letter` and
// `width` characters, by the rules above.
enum class FieldFault {
  kNone,
  kNotWhole,          // I: not a whole number
  kWholeOutOfRange,   // I: beyond -kWholeLimit .. kWholeLimit
  kNotDecimal,        // R: not a decimal number
  kDecimalOutOfRange, // R: beyond -kDecimalLimit .. kDecimalLimit
  kDecimalTooWide,    // R: not held by the field with two decimals
  kNotDate,           // D: not empty and not a date
};
FieldFault CheckFieldValue(char type_letter, std::string_view text, int width);

}  // namespace keyrental::text
