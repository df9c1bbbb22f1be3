// Code page 437 <-> Unicode.
//
// Every byte 0..255 has its IBM PC glyph (0x00 shows as blank, 1..31 as the
// PC's graphic symbols, 127 as "⌂"). Conversion from Unicode gives nullopt
// for characters the code page lacks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keyrental::text {

char32_t Cp437ToUnicode(uint8_t byte);
std::optional<uint8_t> UnicodeToCp437(char32_t code_point);

// True for the bytes whose glyph is a letter (Unicode's letter categories):
// the Latin letters with marks 128..154 (Ç ü é ... Ö Ü), ƒ 159, á í ó ú ñ Ñ
// ª º 160..167, the Greek letters and ß 224..235, φ 237, ε 238 and ⁿ 252;
// not the ASCII letters (below 128), nor any symbol, frame or block glyph.
bool IsCp437Letter(uint8_t byte);

// Whole texts. Unknown code points become "?" when converting to CP437.
std::string Cp437ToUtf8(std::string_view cp437);
std::string Utf8ToCp437(std::string_view utf8);

}  // namespace keyrental::text
