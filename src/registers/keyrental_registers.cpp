#include "registers/keyrental_registers.h"

namespace keyrental::registers {
namespace {

KeyLayout Key(std::vector<KeyPart> parts, bool upper_case) {
  KeyLayout key;
  key.parts = std::move(parts);
  key.upper_case = upper_case;
  key.duplicates = true;
  return key;
}

std::vector<KeyRentalRegister> Build() {
  std::vector<KeyRentalRegister> registers;
  // Key register: the key number is its identity and is compared exactly;
  // key 2 lists keys by description (case-insensitive), then by number.
  registers.push_back({"NYCKREG",
                       {{{"Nyckelnr", 9, 'S'}, {"Beskrivning", 50, 'S'}, {"Utl\x86nad", 1, 'S'}},
                        {Key({{1, 9}}, false), Key({{2, 21}, {1, 9}}, true)}}});
  // Customer register: key 2 orders by name (case-insensitive), then by number.
  registers.push_back({"KUNDREG",
                       {{{"Kundnr", 4, 'S'},
                         {"Kundnamn", 30, 'S'},
                         {"Adress", 30, 'S'},
                         {"Postadress", 25, 'S'},
                         {"Telefon", 11, 'S'},
                         {"Organisation", 30, 'S'}},
                        {Key({{1, 4}}, false), Key({{2, 26}, {1, 4}}, true)}}});
  // Out-register: one post per lent key.
  registers.push_back({"UTREG",
                       {{{"Nyckelnr", 9, 'S'}, {"Kundnr", 4, 'S'}, {"Kvitto", 6, 'I'}, {"Datum", 6, 'D'}},
                        {Key({{1, 9}}, false), Key({{2, 4}, {1, 9}}, false),
                         Key({{3, 6}, {1, 9}}, false)}}});
  // In-register: one post per returned key; key 2 serves register maintenance.
  registers.push_back({"INREG",
                       {{{"Nyckelnr", 9, 'S'}, {"Kundnr", 4, 'S'}, {"Datum", 6, 'D'}},
                        {Key({{3, 6}, {1, 9}}, false), Key({{1, 9}, {3, 6}}, false)}}});
  // History: one post per lent key, kept when the key comes back. Dates
  // are YYMMDD of one century (the desk's dates are 20YY), so their text
  // order is their time order; the receipt has leading zeros for the same,
  // and is a text field (as the customer number) so that register
  // maintenance keeps them (it writes a whole number without them).
  registers.push_back({"HISTREG",
                       {{{"Nyckelnr", 9, 'S'},
                         {"Kundnr", 4, 'S'},
                         {"Kvitto", 6, 'S'},
                         {"Utdatum", 6, 'D'},
                         {"Indatum", 6, 'D'},
                         {"Utstation", 15, 'S'},
                         {"Instation", 15, 'S'}},
                        {Key({{1, 9}, {4, 6}}, false), Key({{2, 4}, {4, 6}}, false),
                         Key({{3, 6}, {1, 9}}, false)}}});
  return registers;
}

}  // namespace

const std::vector<KeyRentalRegister>& KeyRentalRegisters() {
  static const std::vector<KeyRentalRegister> registers = Build();
  return registers;
}

std::string KeyRentalPath(std::string_view name) {
  return std::string(kRegisterDirectory) + std::string(name);
}

}  // namespace keyrental::registers
