// Expected printouts, written from the page layouts (not from the program's
// own code): the key receipt.
#pragma once

#include <string>
#include <vector>

#include "desk_fixture.h"

namespace keyrental::app::testing {

// The receipt of 1991-05-07 for organisation KQ: the key lines as given
// (UTF-8), the page filled up to 35 key lines, the fixed lines, the
// customer's six fields (UTF-8), and NYSID of the print-to-file choice
// (33 "*") without a line end.
inline std::string ExpectedReceipt(int receipt, const std::vector<std::string>& key_lines,
                                   const std::vector<std::string>& customer) {
  std::string number = std::to_string(receipt);
  std::vector<std::string> lines = {
      "",
      "1991-05-07" + std::string(23, ' ') + "NYCKELKVITTENS" + std::string(23, ' ') + "KQ",
      "",
      "Kvittonr: " + std::string(number.size() < 5 ? 5 - number.size() : 0, ' ') + number,
      "",
      Rule(),
      "Nyckelnr   Beskrivning",
      Rule(),
  };
  for (const std::string& line : key_lines) lines.push_back(Cp(line));
  for (size_t i = key_lines.size(); i < 35; ++i) lines.push_back("");
  for (const char* text : {"Jag är medveten om att jag är ansvarig för skador som uppkommer om",
                           "nyckeln/nycklarna används felaktigt. Jag kan dessutom ställas till",
                           "ekonomiskt ansvar om nyckeln/nycklarna förkommer.",
                           "Alla utkvitterade nycklar skall omedelbart återlämnas efter fullgjort",
                           "förvärv eller på direkt uppmaning av KQ:s personal."}) {
    lines.push_back(Cp(text));
  }
  lines.insert(lines.end(), {"", "", "Vrem 1991-05-07" + std::string(40, '_'), ""});
  for (const std::string& field : customer) lines.push_back(Cp(field));
  return CrLfLines(lines) + std::string(33, '*');
}

// Number of CR LF line ends.
inline size_t LineCount(const std::string& bytes) {
  size_t count = 0;
  for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2)) ++count;
  return count;
}

}  // namespace keyrental::app::testing
