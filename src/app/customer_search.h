// Finding a customer by any part of the name, the address, the phone number
// or the organisation, and the window "SÖKRESULTAT" that shows the
// customers found to pick one from.
//
// The search reads the customer register as the pickers read it: walking the
// register's current key without holding it, one post buffer for the whole
// walk, so a register of 9999 customers is one pass. Case does not count
// (text::FoldText): "öberg" finds "Öberg", but "a" never finds "å".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/desk_common.h"

namespace keyrental::app {

// One customer found: its post number and the texts the window shows.
struct CustomerMatch {
  int32_t post = 0;
  std::string number, name, address, telephone, organisation;
};

// The customers whose name, address, postal address, phone number or
// organisation holds `text` (any part of the field, case folded), in the
// order of the register's current key. The walk moves that key's position
// (the caller puts its list back); the current key stays.
std::vector<CustomerMatch> FindCustomers(RegisterHandle customers, std::string_view text);

// The window "SÖKRESULTAT" over the screen with the customers found, one
// row each (Kundnr, Kundnamn, Adress, Telefon, Organisation), and its key
// legend. Returns the row chosen with Enter (1 upwards), or 0 after Esc.
// The screen under it is restored. REQUIRES: `matches` is not empty.
int ChooseCustomerMatch(const std::vector<CustomerMatch>& matches);

}  // namespace keyrental::app
