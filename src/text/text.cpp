// Text helpers: justification, upper-casing, numbers.
#include "text/text.h"

#include <algorithm>

namespace keyrental::text {
namespace {

// Helpers for code page 437 bytes and numbers, keeping no state between calls. Blanks come from
// RepeatChar, which caps their count at kMaxText, and both UpperText and the mode of Justify go
// through UpperChar. ParseNumber reads all numbers, using HexDigit after a "$"; TextToLong turns
// its failure into 0, so a caller that must tell "0" from a bad text needs ParseNumber itself.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string RepeatChar(int count, uint8_t character) {
  if (count <= 0) return {};
  return std::string(static_cast<size_t>(std::min(count, kMaxText)), static_cast<char>(character));
}

std::string Spaces(int count) { return RepeatChar(count, ' '); }

uint8_t UpperChar(uint8_t character) {
  if (character >= 'a' && character <= 'z') return static_cast<uint8_t>(character - 'a' + 'A');
  switch (character) {
    case 132: return 142;  // ä -> Ä
    case 134: return 143;  // å -> Å
    case 148: return 153;  // ö -> Ö
    default: return character;
  }
}

std::string UpperText(std::string_view text) {
  std::string result(text.substr(0, std::min<size_t>(text.size(), kMaxText)));
  for (char& c : result) c = static_cast<char>(UpperChar(static_cast<uint8_t>(c)));
  return result;
}

uint8_t FoldChar(uint8_t character) {
  switch (character) {
    case 0x81: return 0x9A;  // ü -> Ü
    case 0x82: return 0x90;  // é -> É
    case 0x87: return 0x80;  // ç -> Ç
    case 0x91: return 0x92;  // æ -> Æ
    case 0xA4: return 0xA5;  // ñ -> Ñ
    default: return UpperChar(character);
  }
}

std::string FoldText(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(FoldChar(static_cast<uint8_t>(c)));
  return result;
}

bool ContainsFolded(std::string_view text, std::string_view folded) {
  if (folded.size() > text.size()) return false;
  for (size_t start = 0; start + folded.size() <= text.size(); ++start) {
    size_t i = 0;
    while (i < folded.size() &&
           FoldChar(static_cast<uint8_t>(text[start + i])) == static_cast<uint8_t>(folded[i])) {
      ++i;
    }
    if (i == folded.size()) return true;
  }
  return false;
}

std::string Justify(std::string_view text, int width, char mode) {
  if (width <= 0) return {};
  width = std::min(width, kMaxText);
  int n = std::min(static_cast<int>(text.size()), width);
  std::string cut(text.substr(0, static_cast<size_t>(n)));
  int blanks = width - n;
  switch (UpperChar(static_cast<uint8_t>(mode))) {
    case 'M': {
      // "abc" centred in 6 has 3 blanks: 1 goes left and 2 go right.
      int left = blanks / 2;
      return Spaces(left) + cut + Spaces(blanks - left);
    }
    case 'H':
      return Spaces(blanks) + cut;
    default:
      return cut + Spaces(blanks);
  }
}

std::optional<int32_t> ParseNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i < text.size() && text[i] == '$') {
    ++i;
    size_t digits = text.size() - i;
    // Eight digits fill the 32 bits exactly, so the shift by 16 per digit below cannot lose any.
    if (digits == 0 || digits > 8) return std::nullopt;
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
      int d = HexDigit(text[i]);
      if (d < 0) return std::nullopt;
      value = value * 16 + static_cast<uint32_t>(d);
    }
    // Negating while unsigned wraps instead of overflowing: "-$1" becomes FFFFFFFF, which is
    // returned as -1.
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
  }
  // Catches the empty text, blanks alone and a sign with nothing after it.
  if (i >= text.size()) return std::nullopt;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    magnitude = magnitude * 10 + (text[i] - '0');
    // Checking after every digit keeps the 64-bit magnitude from overflowing on long input. The
    // sign is applied later, so "-2147483648" is refused as well.
    if (magnitude > 2147483647) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

int32_t TextToLong(std::string_view text) { return ParseNumber(text).value_or(0); }

std::string LongToText(int32_t value) { return std::to_string(value); }

std::string ZeroPad(int32_t value, int width) {
  std::string text = LongToText(value);
  // The size is cast to int so that a text longer than the width gives a negative count and stays
  // as it is.
  int missing = std::clamp(width, 0, 255) - static_cast<int>(text.size());
  if (missing > 0) text.insert(0, static_cast<size_t>(missing), '0');
  return text;
}

int16_t MaxInt(int16_t a, int16_t b) { return a > b ? a : b; }
int16_t MinInt(int16_t a, int16_t b) { return a < b ? a : b; }
int32_t MinLong(int32_t a, int32_t b) { return a < b ? a : b; }

}  // namespace keyrental::text
