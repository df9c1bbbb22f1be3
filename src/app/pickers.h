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

// Numbers typed into a list. A barcode scanner types a key's number (or a
// customer card's) and Enter in one burst; a clerk may type them too. In
// every picker below a field character (not the blank) starts a number,
// shown after `label` at column 32 of row 3 and ended with Enter; Esc gives
// up. The number picks the post whose number field is exactly that text,
// whatever row is highlighted, or is refused by name in the press-any-key
// box; Enter without typing answers for the highlighted row as before.
//
// The key that closes a box in a picker is not lost when it could start a
// number: it becomes the first character of the next one. Every other key
// (Enter, Esc, the blank, arrows, function keys) only closes the box and
// never reaches the list as a pick of the highlighted row. So a scanner's
// next code after a refusal is read whole (the burst "K99<Enter>K1<Enter>"
// after an unknown K99 picks K1; the box has beeped), and the rule depends
// only on the keys, never on when they arrived.

// The customer list at (column, row) with `rows` list rows. Ends with
// key 13 (the chosen customer's post copied into `post`), 27 (Esc) or 319
// (Ctrl-Home, which the lending and returning tasks use to go back to the
// date). F1 searches by the sort order's fields (numbers zero-padded), F2
// changes the sort order, F3 registers one new customer and shows the list
// positioned on it. What is typed (after "Sök kund: ") is a customer number
// when it is one to four digits: it picks that customer (zero-padded to
// four, as the desk numbers customers; an unknown one shows "KUNDNUMMER 0009
// FINNS EJ !"). Any other text (a letter or a sign in it, or five digits or
// more) searches name, address, postal address, phone number and
// organisation for it (customer_search.h): the customers found are shown in
// "SÖKRESULTAT", where Enter picks one and Esc goes back to the list; none
// found shows "INGEN KUND MATCHAR !". An empty register shows "INGA KUNDER
// REGISTRERADE !" and ends as Esc.
void CustomerPicker(RegisterHandle customers, int column, int row, int rows, Post& post,
                    int16_t& key);

// The key list. Lending mode: ends with 13 (the chosen key's post copied
// into `post`), 268 (F10), 261 (F3) or 27; a lent key ("*" in field 3)
// cannot be chosen. Key-holder mode: Enter shows who holds the key and only
// Esc ends the list. In both modes a typed key number stands for the key it
// names; an unknown one shows "NYCKEL K9 FINNS EJ !" and the list stays.
// The list stays drawn when it returns.
void KeyPicker(RegisterHandle keys, RegisterHandle out, RegisterHandle customers, int column,
               int row, int rows, Post& post, int16_t& key, bool lending_mode);

// The key list for choosing any key, lent or not (the history of a key):
// ends with 13 (the key's post copied into `post`) or 27; F1 searches, F2
// changes the sort order, a typed key number picks that key, as in
// KeyPicker.
void KeyChooser(RegisterHandle keys, int column, int row, int rows, Post& post, int16_t& key);

// A number typed into a list, starting with `first` (a typed character,
// screen::IsTypedCharacter), shown after `label` and ended with Enter; Esc
// gives up (""). At most 30 characters (more beep): a text longer than the
// number field it is looked up in matches nothing, so an overlong code is
// refused instead of being cut to some other number.
std::string ReadTypedNumber(int first, std::string_view label);
// ReadTypedNumber with the label "Nyckelnr: ".
std::string ReadTypedKeyNumber(int first);

// The press-any-key box of a picker: shows `message` and returns the key
// that closed it when that key starts the next typed number, else 0.
int PressAnyKeyKeepingTyped(std::string_view message);

// The window "NYCKELINNEHAVARE" (64 x 10 at column 9, row 8) with the key and
// the particulars of customer post `customer_number`, and on the key's row
// its loan: "Utlämnad: " + the lending date (YYMMDD, as stored) and
// "Kvitto: " + the receipt number; waits for one key and returns it (200 +
// scan code for an extended key, taken whole).
int ShowKeyHolder(RegisterHandle customers, int32_t customer_number, std::string_view key_number,
                  std::string_view description, std::string_view lending_date, std::string_view receipt);

}  // namespace keyrental::app
