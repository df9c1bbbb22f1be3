// The reminder letter "PÅMINNELSE": one page to each customer who holds
// overdue keys, naming the keys, their lending dates, receipt numbers and
// the days past the loan period. Printed from "Försenade nycklar." (F2).
//
// Page layout, one line each, every line ended by CR LF:
//   1        empty
//   2        today (YYYY-MM-DD), "PÅMINNELSE" centred in 62 minus the
//            length of the organisation name, the organisation name (as
//            the receipt's line 2; 72 characters with "KQ")
//   3        empty
//   4        "Kundnr: " and the customer number
//   5        empty
//   6 - 8    the customer's name, address and postal address
//   9, 10    empty
//   11, 12   kReminderText: "Enligt våra noteringar har Ni nedanstående
//            nycklar lånade längre än" / "lånetiden, N dagar. Vi ber Er
//            återlämna dem snarast." (N the loan period)
//   13       empty
//   14, 16   72 double rules; 15 the column heading (ReminderHeading)
//   keys     one line per overdue key (ReminderKeyLine), most days first
//   fill     30 - count empty lines (none for 30 keys or more)
//   2 empty, "Med vänlig hälsning", the organisation name
//   end      the printer's new-page string, without a line end
// Up to 30 keys the page is 50 lines long; more keys push the rest down.
// As on the receipt, no margin command is written. A customer missing
// from the customer register gets the letter with "FINNS EJ I KUNDREG !"
// as the name and no address, so that the clerk sees the loan.
#pragma once

#include <string>
#include <vector>

#include "app/desk_common.h"
#include "registers/loan_reports.h"

namespace keyrental::app {

constexpr int kReminderKeyLinesBeforeFill = 30;

// "Nyckelnr   Beskrivning                    Kvitto Utdatum    Dagar över".
std::string ReminderHeading();
// Key number (11), description (31), receipt (7), lending date YYYY-MM-DD
// (11), days past the loan period right-aligned in 10.
std::string ReminderKeyLine(const registers::LoanRow& loan);

// The lines of one letter (without the new-page string) to `customer`
// for `loans` (all the customer's, in the order given).
std::vector<std::string> ReminderLetterLines(const Post& customer, const std::vector<registers::LoanRow>& loans,
                                             int loan_period);

// Asks for a printer (column 24, row 5) and prints one letter to each
// customer of `overdue`, in customer-number order, each customer's keys in
// the order of `overdue`. A printout that fails is shown and the printer
// list offered again; true when the letters were printed, false when the
// clerk left the list with Esc.
bool PrintReminderLetters(const std::vector<registers::LoanRow>& overdue, int loan_period);

}  // namespace keyrental::app
