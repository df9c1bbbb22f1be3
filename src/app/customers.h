// Customer registration: the form "REGISTRERA KUND" and the next customer
// number.
//
// Customer numbers are four digits with leading zeros ("0001" upwards): one
// more than the greatest number in use, so never one in use. Texts that
// are no number (register maintenance and older imports may have stored
// "ABCD") are passed over; a shorter number ("7") counts by its value. The
// four-character field cannot hold a fifth digit, so once customer 9999
// exists registration refuses new customers with a message and stores
// nothing (a fifth digit would be cut to a number already in use).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/desk_common.h"

namespace keyrental::app {

constexpr int32_t kLastCustomerNumber = 9999;
// Shown instead of storing a customer after customer 9999.
inline constexpr std::string_view kCustomerRegisterFull =
    "KUNDREGISTRET \x8ER FULLT: KUNDNR 9999 \x8ER DET SISTA !";

// The numeric value the next customer gets: one more than the greatest
// field 1 of 1 to 4 digits (1 when there is none). Walks customer-number
// order back from the end up to the first four-digit number. The
// register's current key is kept (its position is lost).
int32_t NextCustomerNumberValue(RegisterHandle customers);
// That value as four digits with leading zeros ("0001").
std::string NextCustomerNumber(RegisterHandle customers);

// The form's five texts: name, address, postal address, telephone,
// organisation.
using CustomerTexts = std::array<std::string, 5>;
enum class CustomerStored { kStored, kRegisterFull, kFailed };
// Stores a new customer with the next number, both under the register's
// hold, so two desks registering at once never get one number. `post`
// receives the post stored and `number` its post number (unchanged when
// nothing is stored). kRegisterFull after customer 9999: nothing stored.
CustomerStored StoreNewCustomer(RegisterHandle customers, const CustomerTexts& texts, Post& post,
                                int32_t& number);

// "KUND 0008 ÄR REGISTRERAD !": the number a stored customer was given.
std::string CustomerRegisteredMessage(std::string_view customer_number);

// The form at (column, row). Stores one customer per confirmed form
// ("Stämmer allt (J/N)" answered with Enter or J) until Esc, or after one
// form when `once`; each customer stored is told with its number on the
// message row (CustomerRegisteredMessage, screen::TimedNotice). `number` receives the post number of each customer
// stored (unchanged when none is). `clear` clears rows 3 to 25 first;
// `open` makes the form open and close the customer register itself
// (`customers` is then ignored). Ends with `key` 27 after Esc.
void RegisterCustomer(int column, int row, RegisterHandle customers, Post& post, int32_t& number,
                      bool once, int16_t& key, bool clear, bool open);

}  // namespace keyrental::app
