// The printer character sets: what the system sends for each code page 437
// byte of a printout's text.
//
//   "PC8"  the PC's own 8-bit set: every byte unchanged;
//   "ROM8" HP Roman-8: bytes below 128 unchanged; CP437 letters and signs
//          that Roman-8 has go to their Roman-8 codes (å 134 -> 212,
//          ä 132 -> 204, ö 148 -> 206, Å 143 -> 208, Ä 142 -> 216,
//          Ö 153 -> 218); the rest to a plain ASCII stand-in (lines and
//          corners of boxes to "-", "|", "+", shades and blocks to "#");
//   "PC7"  7-bit Swedish, ISO 646-SE: Ä "[", Ö "\", Å "]", ä "{", ö "|",
//          å "}" (and the Danish Æ æ as Ä ä); other bytes from 128 up to a
//          7-bit stand-in (accented letters lose the accent, box lines
//          become "-", "!" and "+" because "|" is ö there). Bytes below 128
//          go unchanged: the printer itself shows [ \ ] { | } as letters;
//   "UTF8" UTF-8 text for a Linux editor or printer: bytes below 128
//          unchanged, every byte from 128 up as the UTF-8 of its PC glyph
//          (å 134 -> C3 A5, ═ 205 -> E2 95 90); its lines end with LF
//          alone, where every other type ends them with CR LF.
// Any other printer type sends the bytes unchanged. Only text is converted;
// control strings go to the printer as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace keyrental::printing {

uint8_t Cp437ToRoman8(uint8_t byte);
uint8_t Cp437ToSwedish7(uint8_t byte);

inline constexpr std::string_view kUtf8PrinterType = "UTF8";

// The text converted for the printer type `prtyp` ("ROM8", "PC7", "PC8",
// "UTF8").
std::string ConvertForPrinter(std::string_view cp437, std::string_view prtyp);

// The line end of the printer type: LF for "UTF8", CR LF for any other.
std::string_view LineEndForPrinter(std::string_view prtyp);

}  // namespace keyrental::printing
