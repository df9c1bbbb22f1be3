// Customer registration: the form "REGISTRERA KUND" and the next customer
// number.
//
// Customer numbers are four digits with leading zeros ("0001" upwards), the
// last customer in number order plus one. The four-character field cannot
// hold a fifth digit, so once customer 9999 exists registration refuses new
// customers with a message and stores nothing (a fifth digit would be cut
// to a number already in use).
#pragma once

#include <cstdint>
#include <string>

#include "app/desk_common.h"

namespace keyrental::app {

constexpr int32_t kLastCustomerNumber = 9999;
// Shown instead of storing a customer after customer 9999.
inline constexpr std::string_view kCustomerRegisterFull =
    "KUNDREGISTRET \x8ER FULLT: KUNDNR 9999 \x8ER DET SISTA !";

// The numeric value the next customer gets: 1 for an empty register, else
// field 1 of the last post in customer-number order plus 1 (a field that is
// no number counts as 0). The register's current key is kept.
int32_t NextCustomerNumberValue(RegisterHandle customers);
// That value as four digits with leading zeros ("0001").
std::string NextCustomerNumber(RegisterHandle customers);

// The form at (column, row). Stores one customer per confirmed form
// ("Stämmer allt (J/N)" answered with Enter or J) until Esc, or after one
// form when `once`. `number` receives the post number of each customer
// stored (unchanged when none is). `clear` clears rows 3 to 25 first;
// `open` makes the form open and close the customer register itself
// (`customers` is then ignored). Ends with `key` 27 after Esc.
void RegisterCustomer(int column, int row, RegisterHandle customers, Post& post, int32_t& number,
                      bool once, int16_t& key, bool clear, bool open);

}  // namespace keyrental::app
