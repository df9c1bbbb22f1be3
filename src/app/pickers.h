// The desk's pickers: the customer list "KUNDLISTA" and the key list
// "NYCKELLISTA" (for lending, or for looking up who holds a key), and the
// key-holder window "NYCKELINNEHAVARE".
//
// The lists are post views (maintenance/post_view.h) in a window of their
// own on an open register, in list format 1 and the register's current key.
// They keep nothing between calls; a sort order chosen with F2 stays the
// register's current key after the picker returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/desk_common.h"

namespace keyrental::app {

// The customer list at (column, row) with `rows` list rows. Ends with
// key 13 (the chosen customer's post copied into `post`), 27 (Esc) or 319
// (Ctrl-Home, which the lending and returning tasks use to go back to the
// date). F1 searches by the sort order's fields (numbers zero-padded), F2
// changes the sort order, F3 registers one new customer and shows the list
// positioned on it. An empty register shows "INGA KUNDER REGISTRERADE !"
// and ends as Esc.
void CustomerPicker(RegisterHandle customers, int column, int row, int rows, Post& post,
                    int16_t& key);

// The key list. Lending mode: ends with 13 (the chosen key's post copied
// into `post`), 268 (F10), 261 (F3) or 27; a lent key ("*" in field 3)
// cannot be chosen. In lending mode a key number typed and ended with Enter
// (as a barcode scanner types it) picks that key at once; an unknown
// number shows "NYCKEL <nr> FINNS EJ !" and the list stays. Key-holder mode: Enter shows who holds the key and only
// Esc ends the list. The list stays drawn when it returns.
void KeyPicker(RegisterHandle keys, RegisterHandle out, RegisterHandle customers, int column,
               int row, int rows, Post& post, int16_t& key, bool lending_mode);

// A key number typed into a list (as a barcode scanner types it), starting
// with `first`, shown at column 32 of row 3 and ended with Enter; Esc gives
// up (""). At most 9 characters; more beep.
std::string ReadTypedKeyNumber(int first);

// The key list for choosing any key, lent or not (the history of a key):
// ends with 13 (the key's post copied into `post`) or 27; F1 searches, F2
// changes the sort order, as in KeyPicker.
void KeyChooser(RegisterHandle keys, int column, int row, int rows, Post& post, int16_t& key);

// The window "NYCKELINNEHAVARE" (64 x 10 at column 9, row 8) with the key and
// the particulars of customer post `customer_number`; waits for one key.
void ShowKeyHolder(RegisterHandle customers, int32_t customer_number, std::string_view key_number,
                   std::string_view description);

}  // namespace keyrental::app
