// The value rules of the input fields, apart from any drawing.
//
// Which characters may enter a field, how a typed text becomes an integer
// (low 16 bits), a real or a checked short date (YYMMDD), and how a real is
// shown as fixed-point text. The fields in input_fields.h and the table view
// use these; nothing here touches the screen or keeps state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/field_types.h"

namespace keyrental::screen {

// Longest text any field holds.
constexpr int kMaxFieldLength = 80;

// Codes 32..126 and the letters of code page 437 (text::IsCp437Letter):
// the six Swedish letters ä å Ä Å ö Ö (132, 134, 142, 143, 148, 153) of the
// described set, and beside them é ü É Ü á à è ï ç ñ Æ ß and the others.
// Never a control character, a frame, block or other symbol glyph.
bool IsFieldCharacter(uint8_t character);

// The low 16 bits of a 32-bit value as a signed integer (70000 -> 4464).
int16_t LowWord(int32_t value);

// A real as typed: optional leading blanks, optional sign, digits with an
// optional decimal point and fraction (at least one digit), optional
// exponent "e"/"E" with optional sign and digits. nullopt on anything else,
// the empty text included, and on values outside the range of a double.
std::optional<double> ParseRealText(std::string_view text);

// Fixed-point text with `decimals` decimals (0..40 used; more are cut to 40)
// and no minimum width: 3.5 with 2 decimals is "3.50", with 0 it is "4".
std::string FixedText(double value, int decimals);

// True when the value shows as something other than zero at `decimals`
// decimals (the "holds data" test of real cells).
bool RealShowsNonZero(double value, int decimals);

// The calendar check of date fields (text/field_types.h, shared with the
// register fields' rules).
using text::IsValidShortDate;

}  // namespace keyrental::screen
