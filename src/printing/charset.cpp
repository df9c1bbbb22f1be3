#include "printing/charset.h"

#include <array>

#include "text/cp437.h"

namespace keyrental::printing {
namespace {

// Code page 437 bytes 128..255 in HP Roman-8; characters Roman-8 lacks
// have an ASCII stand-in.
constexpr std::array<uint8_t, 128> kRoman8 = {
    0xB4, 0xCF, 0xC5, 0xC0, 0xCC, 0xC8, 0xD4, 0xB5,  // Ç ü é â ä à å ç
    0xC1, 0xCD, 0xC9, 0xDD, 0xD1, 0xD9, 0xD8, 0xD0,  // ê ë è ï î ì Ä Å
    0xDC, 0xD7, 0xD3, 0xC2, 0xCE, 0xCA, 0xC3, 0xCB,  // É æ Æ ô ö ò û ù
    0xEF, 0xDA, 0xDB, 0xBF, 0xBB, 0xBC, 'P',  0xBE,  // ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    0xC4, 0xD5, 0xC6, 0xC7, 0xB7, 0xB6, 0xF9, 0xFA,  // á í ó ú ñ Ñ ª º
    0xB9, '-',  '-',  0xF8, 0xF7, 0xB8, 0xFB, 0xFD,  // ¿ ⌐ ¬ ½ ¼ ¡ « »
    '#',  '#',  '#',  '|',  '+',  '+',  '+',  '+',   // shades, box lines
    '+',  '+',  '|',  '+',  '+',  '+',  '+',  '+',
    '+',  '+',  '+',  '+',  '-',  '+',  '+',  '+',
    '+',  '+',  '+',  '+',  '+',  '=',  '+',  '+',
    '+',  '+',  '+',  '+',  '+',  '+',  '+',  '+',
    '+',  '+',  '+',  '#',  '#',  '#',  '#',  '#',   // ┘ ┌ and blocks
    'a',  0xDE, 'G',  'p',  'S',  's',  0xF3, 't',   // α ß Γ π Σ σ µ τ
    'F',  'O',  'O',  'd',  '?',  'f',  'e',  '?',   // Φ Θ Ω δ ∞ φ ε ∩
    '=',  0xFE, '>',  '<',  '?',  '?',  '/',  '?',   // ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈
    0xB3, '.',  0xF2, '?',  'n',  '2',  0xFC, 0xA0,  // ° ∙ · √ ⁿ ² ■ nbsp
};

// Code page 437 bytes 128..255 in 7-bit Swedish (ISO 646-SE).
constexpr std::array<uint8_t, 128> kSwedish7 = {
    'C', 'u', 'e', 'a', '{', 'a', '}', 'c',   // Ç ü é â ä à å ç
    'e', 'e', 'e', 'i', 'i', 'i', '[', ']',   // ê ë è ï î ì Ä Å
    'E', '{', '[', 'o', '|', 'o', 'u', 'u',   // É æ Æ ô ö ò û ù
    'y', '\\', 'U', 'c', 'L', 'Y', 'P', 'f',  // ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    'a', 'i', 'o', 'u', 'n', 'N', 'a', 'o',   // á í ó ú ñ Ñ ª º
    '?', '-', '-', '?', '?', '!', '<', '>',   // ¿ ⌐ ¬ ½ ¼ ¡ « »
    '#', '#', '#', '!', '+', '+', '+', '+',   // shades, box lines
    '+', '+', '!', '+', '+', '+', '+', '+',
    '+', '+', '+', '+', '-', '+', '+', '+',
    '+', '+', '+', '+', '+', '=', '+', '+',
    '+', '+', '+', '+', '+', '+', '+', '+',
    '+', '+', '+', '#', '#', '#', '#', '#',   // ┘ ┌ and blocks
    'a', 's', 'G', 'p', 'S', 's', 'u', 't',   // α ß Γ π Σ σ µ τ
    'F', 'O', 'O', 'd', '?', 'f', 'e', '?',   // Φ Θ Ω δ ∞ φ ε ∩
    '=', '?', '>', '<', '?', '?', '/', '?',   // ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈
    '?', '.', '.', '?', 'n', '2', '#', ' ',   // ° ∙ · √ ⁿ ² ■ nbsp
};

}  // namespace

uint8_t Cp437ToRoman8(uint8_t byte) { return byte < 128 ? byte : kRoman8[byte - 128]; }

uint8_t Cp437ToSwedish7(uint8_t byte) { return byte < 128 ? byte : kSwedish7[byte - 128]; }

std::string ConvertForPrinter(std::string_view cp437, std::string_view prtyp) {
  if (prtyp == kUtf8PrinterType) {
    std::string result;
    result.reserve(cp437.size());
    for (char c : cp437) {
      if (static_cast<uint8_t>(c) < 128) {
        result.push_back(c);
      } else {
        result += text::Cp437ToUtf8(std::string_view(&c, 1));
      }
    }
    return result;
  }
  uint8_t (*convert)(uint8_t) = nullptr;
  if (prtyp == "ROM8") convert = Cp437ToRoman8;
  if (prtyp == "PC7") convert = Cp437ToSwedish7;
  std::string result(cp437);
  if (convert == nullptr) return result;
  for (char& c : result) c = static_cast<char>(convert(static_cast<uint8_t>(c)));
  return result;
}

std::string_view LineEndForPrinter(std::string_view prtyp) {
  return prtyp == kUtf8PrinterType ? "\n" : "\r\n";
}

}  // namespace keyrental::printing
