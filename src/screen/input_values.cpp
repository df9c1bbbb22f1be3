// Value rules of the input fields: accepted characters, real numbers,
// fixed-point text.
#include "screen/input_values.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "text/cp437.h"

namespace keyrental::screen {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t SkipBlanks(std::string_view text, size_t at) {
  while (at < text.size() && text[at] == ' ') ++at;
  return at;
}

}  // namespace

bool IsFieldCharacter(uint8_t character) {
  // The described set: 32..126 and ä å Ä Å ö Ö (132, 134, 142, 143, 148,
  // 153), all of them letters of the code page; beside it every other
  // letter the code page has, so names such as André and Müller can be
  // typed as import stores them.
  return (character >= 32 && character <= 126) || text::IsCp437Letter(character);
}

int16_t LowWord(int32_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
}

std::optional<double> ParseRealText(std::string_view text) {
  size_t at = SkipBlanks(text, 0);
  const size_t start = at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  size_t mantissa_digits = 0;
  while (at < text.size() && IsDigit(text[at])) { ++at; ++mantissa_digits; }
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && IsDigit(text[at])) { ++at; ++mantissa_digits; }
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    size_t exponent_digits = 0;
    while (at < text.size() && IsDigit(text[at])) { ++at; ++exponent_digits; }
    if (exponent_digits == 0) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  // The text is now known to be a plain C number; strtod reads it.
  std::string plain(text.substr(start));
  errno = 0;
  double value = std::strtod(plain.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(value)) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::string FixedText(double value, int decimals) {
  decimals = std::clamp(decimals, 0, 40);
  if (!std::isfinite(value)) value = 0.0;
  char buffer[400];
  int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  if (n < 0) return "0";
  if (static_cast<size_t>(n) >= sizeof buffer) {
    // Only values beyond 1e350 could get here; doubles stop near 1.8e308.
    return std::string(buffer, sizeof buffer - 1);
  }
  std::string text(buffer, static_cast<size_t>(n));
  // "-0.00" shows a zero; the sign of a rounded-away value is dropped.
  if (text[0] == '-' && text.find_first_of("123456789") == std::string::npos) text.erase(0, 1);
  return text;
}

bool RealShowsNonZero(double value, int decimals) {
  return FixedText(value, decimals).find_first_of("123456789") != std::string::npos;
}

}  // namespace keyrental::screen
