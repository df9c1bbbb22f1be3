/*
 * Maps DOS names to the desk's numbered registers and rebuilds, from a bare number, the text key 1
 * compares it by, so that callers can match numbers as the key does.
 */
#include "repair_numbers.h"

#include <algorithm>
#include <cctype>

#include "registers/keyrental_registers.h"
#include "text/text.h"

namespace keyrental::admin::repair {
namespace {

bool SameDosName(std::string_view a, std::string_view b) {
  // The size test must come first: std::equal reads as many characters of b as a has. The casts
  // keep bytes above 127 from reaching toupper as negative values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

std::string DeskName(std::string_view name) {
  return std::string(registers::kRegisterDrive) + ":" + registers::KeyRentalPath(name);
}

// Key 1 begins with field 1.
bool KeyOneStartsWithTheNumber(const registers::RegisterDescription& d) {
  return d.key_count >= 1 && d.Key(1).part_count >= 1 && d.Key(1).part_field[0] == 1;
}

}  // namespace

NumberedRegister NumberedRegisterOf(std::string_view dos_name) {
  if (SameDosName(dos_name, DeskName("KUNDREG"))) return NumberedRegister::kCustomers;
  if (SameDosName(dos_name, DeskName("NYCKREG"))) return NumberedRegister::kKeys;
  return NumberedRegister::kNone;
}

std::string NumberText(const registers::RegisterDescription& d, std::string_view number) {
  if (!KeyOneStartsWithTheNumber(d)) return std::string(number);
  const registers::KeyDefinition& key = d.Key(1);
  const auto length = static_cast<size_t>(std::clamp<int>(key.part_length[0], 0, registers::kMaxKeyTextLength));
  // Cut to the field's width first, then fitted to the part's length: with width 6 and length 4,
  // "K5" becomes "K5" and two blanks, "K12345" becomes "K123".
  std::string text(number.substr(0, std::min(number.size(), static_cast<size_t>(std::max(d.Width(1), 0)))));
  text.resize(length, ' ');
  return key.upper_case != 0 ? text::UpperText(text) : text;
}

bool KeyOneIsTheNumber(const registers::RegisterDescription& d) {
  // A second part would add text that the number alone does not give.
  return KeyOneStartsWithTheNumber(d) && d.Key(1).part_count == 1;
}

bool IsDeskCustomerNumber(std::string_view number) {
  return number.size() == 4 &&
         std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         number != "0000";
}

}  // namespace keyrental::admin::repair
