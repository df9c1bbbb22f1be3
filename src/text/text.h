// Text helpers shared by every layer: justification, upper-casing with the
// Swedish letters, repetition, number <-> text and min/max. Pure functions:
// no OS, no screen, no state.
//
// Texts are std::string holding code page 437 bytes. A helper's result is a
// text of at most kMaxText characters (longer results are cut), as the
// system's 255-character texts are; callers cut to their own field widths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keyrental::text {


constexpr int kMaxText = 255;

// `count` copies of `character`; empty for count <= 0.
std::string RepeatChar(int count, uint8_t character);
// `count` blanks; empty for count <= 0.
std::string Spaces(int count);

// "a".."z" -> "A".."Z", "ä" 132 -> "Ä" 142, "å" 134 -> "Å" 143,
// "ö" 148 -> "Ö" 153; every other byte unchanged.
uint8_t UpperChar(uint8_t character);
std::string UpperText(std::string_view text);

// Case folding for searching texts (never for key texts, which UpperText
// builds): "a".."z" and every CP437 letter that has both cases to its
// upper-case form: ä Ä, å Å, ö Ö, é É, ü Ü, ç Ç, æ Æ, ñ Ñ. Every other byte
// is unchanged, so "å" stays a letter of its own and never matches "a".
uint8_t FoldChar(uint8_t character);
// FoldChar of every byte (not cut to kMaxText).
std::string FoldText(std::string_view text);
// True when `folded` (a FoldText result) occurs somewhere in `text` with
// its case folded; the empty text occurs in every text. Allocates nothing.
bool ContainsFolded(std::string_view text, std::string_view folded);

// The text cut to `width` and filled with blanks to exactly `width`:
// mode "V" left, "M" centred (the odd blank goes right), "H" right. The mode
// is upper-cased first; an unknown mode is taken as "V". Width <= 0 gives
// the empty text.
std::string Justify(std::string_view text, int width, char mode);

// The number rules: leading blanks skipped; an optional "+" or "-"; then
// decimal digits, or "$" and 1 to 8 hexadecimal digits (either case); the
// digits run to the end of the text. The empty text, any other character or
// a decimal magnitude above 2147483647 is an error (nullopt). Eight hex digits
// are taken as the 32-bit pattern they spell ($FFFFFFFF is -1).
std::optional<int32_t> ParseNumber(std::string_view text);
// `ParseNumber`, 0 on error.
int32_t TextToLong(std::string_view text);
// Decimal, "-" for negative values, no blanks.
std::string LongToText(int32_t value);
// `LongToText` with "0" added in front up to `width`; longer texts are not
// cut. (A negative value gets its zeros in front of the sign: -7 to width 4
// is "00-7".)
std::string ZeroPad(int32_t value, int width);

int16_t MaxInt(int16_t a, int16_t b);
int16_t MinInt(int16_t a, int16_t b);
int32_t MinLong(int32_t a, int32_t b);

}  // namespace keyrental::text
