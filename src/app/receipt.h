// The key receipt "NYCKELKVITTENS" that the customer signs when keys are
// lent: receipt number, the keys with their descriptions, the liability
// text, a place-and-date line with the signature line, and the customer's
// particulars.
//
// Page layout, one line each, every line ended by CR LF:
//   1       empty
//   2       today (YYYY-MM-DD), "NYCKELKVITTENS" centred in 62 minus the
//           length of the organisation name, the organisation name
//   3       empty
//   4       "Kvittonr: " and the receipt number right-aligned in 5
//   5       empty
//   6, 8    72 double rules; 7 "Nyckelnr   Beskrivning"
//   keys    key number left-justified to 11, its description (or
//           "FINNS EJ I NYCKELREG !"), one line per key in list order
//   fill    35 - count empty lines (none for 35 keys or more)
//   5 lines the liability text; 2 empty; "Vrem " + today + 40 "_";
//           1 empty; customer fields 1 to 6, one per line
//   end     the printer's new-page string, without a line end
// Up to 35 keys the page is 58 lines long.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/desk_common.h"
#include "app/lending.h"

namespace keyrental::app {

// Asks for a printer (column 24, row 5) and prints the receipt. A printout
// that fails is shown and the printer list offered again; true when the
// receipt was printed, false when the clerk left the list with Esc. The key
// register is looked up in key 1 and left on key 2, the order of the
// lending's key list. A copy (a receipt printed again from the history)
// has "KOPIA" on the line after the receipt number, which is blank on the
// original.
bool PrintReceipt(RegisterHandle keys, const ReceiptKeyList& list, int32_t receipt,
                  const Post& customer, bool copy = false);

// Shown when a stored lending's receipt was not printed; the receipt can be
// printed later from "Historik." (KOPIA).
constexpr std::string_view kReceiptNotPrinted = "L\x8FNET \x8ER REGISTRERAT, KVITTOT \x8ER EJ UTSKRIVET !";

}  // namespace keyrental::app
