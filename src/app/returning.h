// Returning ("Inlämning."): a date, a customer, and from the table of that
// customer's lent keys "UTLÄMNADE NYCKLAR" the keys handed back, stored on
// F10. Also the table itself, which "Nyckel/Kund-lista." shows too.
//
// Nothing is written before F10; Esc at any step discards the return. Each
// returned key gets an in-register post (key number, customer number,
// return date), its out-register post removed and then its key register
// mark cleared (loans.h gives the order); a key missing from the key
// register keeps its loan.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/desk_common.h"
#include "app/lending.h"

namespace keyrental::app {

constexpr int kCustomerKeysMax = 100;

// The loans of a customer (or of all customers of one name).
struct CustomerKeyList {
  int16_t count = 0;  // entries 1..count used (index 0 is entry 1)
  std::array<std::string, kCustomerKeysMax> key_numbers{};      // 9
  std::array<std::string, kCustomerKeysMax> descriptions{};     // 50
  std::array<std::string, kCustomerKeysMax> receipt_numbers{};  // 6
};

// Appends the loans of customer `customer_number` to `list` (at most 100
// entries in all), walking the out-register on its current key 2 and
// looking the descriptions up in the key register (key 1); a key missing
// there is described as "FINNS EJ I NYCKELREG !!". Returns whether the
// customer has any loan.
bool AppendCustomerKeys(RegisterHandle out, RegisterHandle keys, std::string_view customer_number,
                        CustomerKeyList& list);

// The list of the customer's loans (count 0 first). A customer without any
// shows "INGA NYCKLAR FINNS REGISTRERADE PÅ KUNDEN !".
void CollectCustomerKeys(RegisterHandle out, RegisterHandle keys, std::string_view customer_number,
                         CustomerKeyList& list, bool& has_keys);

// The table "UTLÄMNADE NYCKLAR" at (column, row); F1 prints the list
// (PrintCustomerKeyList). Ends with Esc, and in return mode also with Enter,
// F3 or F10; `row` is the table row it ended on.
void ShowCustomerKeys(CustomerKeyList& list, int column, int row, int rows, const Post& customer,
                      int16_t& key, int& current_row, bool return_mode);

// Stores the returns of the list (CommitReturn, loans.h); true when stored.
// A key that is no longer lent to the list's customer (another desk returned
// it meanwhile) refuses the whole return: "NYCKEL <key> ÄR REDAN INLÄMNAD !"
// for each such key, which leaves the list, nothing is stored, and the
// result is false. A failing key of a stored return is shown and the others
// stored all the same; the keys taken back are counted on the message row
// (KeysReturnedMessage).
bool StoreReturn(RegisterHandle in, RegisterHandle out, RegisterHandle history, RegisterHandle keys,
                 ReceiptKeyList& list);

// The whole task of the main menu line "Inlämning.".
void ReturnKeys();

}  // namespace keyrental::app
