// Expected printouts, written from the page layouts (not from the program's
// own code): the key receipt, a list printout of the lists' page layout,
// and the reminder letter.
#pragma once

#include <string>
#include <vector>

#include "desk_fixture.h"

namespace keyrental::app::testing {

// The lines of the receipt of 1991-05-07 for organisation KQ, in UTF-8:
// the key lines as given, the page filled up to 35 key lines, the fixed
// lines and the customer's six fields.
inline std::vector<std::string> ReceiptLines(int receipt, const std::vector<std::string>& key_lines,
                                             const std::vector<std::string>& customer) {
  std::string number = std::to_string(receipt);
  std::string rule;
  for (int i = 0; i < 72; ++i) rule += "═";
  std::vector<std::string> lines = {
      "",
      "1991-05-07" + std::string(23, ' ') + "NYCKELKVITTENS" + std::string(23, ' ') + "KQ",
      "",
      "Kvittonr: " + std::string(number.size() < 5 ? 5 - number.size() : 0, ' ') + number,
      "",
      rule,
      "Nyckelnr   Beskrivning",
      rule,
  };
  lines.insert(lines.end(), key_lines.begin(), key_lines.end());
  for (size_t i = key_lines.size(); i < 35; ++i) lines.push_back("");
  for (const char* text : {"Jag är medveten om att jag är ansvarig för skador som uppkommer om",
                           "nyckeln/nycklarna används felaktigt. Jag kan dessutom ställas till",
                           "ekonomiskt ansvar om nyckeln/nycklarna förkommer.",
                           "Alla utkvitterade nycklar skall omedelbart återlämnas efter fullgjort",
                           "förvärv eller på direkt uppmaning av KQ:s personal."}) {
    lines.push_back(text);
  }
  lines.insert(lines.end(), {"", "", "Vrem 1991-05-07" + std::string(40, '_'), ""});
  lines.insert(lines.end(), customer.begin(), customer.end());
  return lines;
}

// The receipt in code page 437 with CR LF after each line, and NYSID of
// the print-to-file choice (33 "*") without a line end.
inline std::string ExpectedReceipt(int receipt, const std::vector<std::string>& key_lines,
                                   const std::vector<std::string>& customer) {
  std::vector<std::string> lines = ReceiptLines(receipt, key_lines, customer);
  for (std::string& line : lines) line = Cp(line);
  return CrLfLines(lines) + std::string(33, '*');
}

// Number of CR LF line ends.
inline size_t LineCount(const std::string& bytes) {
  size_t count = 0;
  for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2)) ++count;
  return count;
}

// `utf8` as CP437, cut or blank-padded to `width`.
inline std::string PadTo(const std::string& utf8, size_t width) {
  std::string cp = Cp(utf8);
  cp.resize(width, ' ');
  return cp;
}

// `text` right-aligned in `width`.
inline std::string RightIn(const std::string& text, size_t width) {
  return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

// A list printed to PRINTFIL.DAT on `date` (YYYY-MM-DD) for organisation
// KQ: the margin commands of the file choice are empty; every page of 58
// lines has the 8-line header (title, "KQ" right-justified in 68 minus the
// title; the date, 50 blanks, "Sida: " and the page number in 3; the
// heading between two rules; an empty line); NYSID (33 "*") between pages
// and at the end. `lines` are CP437 already.
inline std::string ExpectedListPrintout(const std::string& date, const std::string& title,
                                        const std::string& heading, const std::vector<std::string>& lines) {
  std::string cp_title = Cp(title);
  std::string bytes;
  int page = 0;
  for (size_t i = 0; i < lines.size() || page == 0; i += 58) {
    if (page > 0) bytes += std::string(33, '*');
    std::string number = std::to_string(++page);
    bytes += CrLfLines({"", cp_title + " " + std::string(68 - cp_title.size() - 2, ' ') + "KQ", "",
                        date + std::string(50, ' ') + "Sida: " + RightIn(number, 3), Rule(), Cp(heading), Rule(),
                        ""});
    for (size_t j = i; j < lines.size() && j < i + 58; ++j) bytes += lines[j] + "\r\n";
  }
  return bytes + std::string(33, '*');
}

// The reminder letter of `date` (YYYY-MM-DD) for organisation KQ to the
// customer (number, name, address, postal address; UTF-8) with the key
// lines given (CP437) under loan period `period`, then NYSID of the file
// choice (33 "*") without a line end.
inline std::string ExpectedReminderLetter(const std::string& date, const std::vector<std::string>& customer,
                                          int period, const std::vector<std::string>& key_lines) {
  std::vector<std::string> lines = {
      "",
      date + std::string(25, ' ') + Cp("PÅMINNELSE") + std::string(25, ' ') + "KQ",
      "",
      "Kundnr: " + Cp(customer[0]),
      "",
      Cp(customer[1]),
      Cp(customer[2]),
      Cp(customer[3]),
      "",
      "",
      Cp("Enligt våra noteringar har Ni nedanstående nycklar lånade längre än"),
      Cp("lånetiden, " + std::to_string(period) + " dagar. Vi ber Er återlämna dem snarast."),
      "",
      Rule(),
      Cp("Nyckelnr   Beskrivning                    Kvitto Utdatum    Dagar över"),
      Rule(),
  };
  for (const std::string& line : key_lines) lines.push_back(line);
  for (size_t i = key_lines.size(); i < 30; ++i) lines.push_back("");
  lines.insert(lines.end(), {"", "", Cp("Med vänlig hälsning"), "KQ"});
  return CrLfLines(lines) + std::string(33, '*');
}

}  // namespace keyrental::app::testing
