// The rows of the desk's reports on loans, built from the registers: the
// keys out now, the overdue ones among them, the history's loans of a
// period, and the keys the history records as returned on a date. The
// desk's lists show and print these rows and keyrental-admin's reports
// write them to files, so both give the same rows.
//
// Every builder walks its register once, reads each post once, keeps only
// the rows it returns (memory in proportion to them, not to the register),
// takes no lock (a report is a reading of the moment) and leaves every
// register's current key as it found it. Names and descriptions are looked
// up by the exact customer or key number (key 1 of the customer and key
// register); one missing from its register gives kCustomerMissing or
// kKeyMissing in its place. A customer or key register handle of 0 leaves
// those fields empty.
//
// Dates are the desk's YYMMDD, by its century rule: YY below 80 is 20YY,
// else 19YY (991231 is the day before 000101). Texts are code page 437.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "registers/registers.h"

namespace keyrental::registers {

inline constexpr std::string_view kCustomerMissing = "FINNS EJ I KUNDREG !";
inline constexpr std::string_view kKeyMissing = "FINNS EJ I NYCKELREG !";

// --- dates ----------------------------------------------------------------------

// Date YYMMDD as a day number (days since 1970-01-01) by the century rule;
// false when the text is not six digits of a calendar date.
bool DayOfDate(std::string_view date, int32_t& day);
// Days from `from` to `to` (both YYMMDD); 0 when either is no date.
int DaysFromTo(std::string_view from, std::string_view to);
// A date YYMMDD as the printouts and screen headers show dates,
// YYYY-MM-DD ("261215" is "2026-12-15"); a text that is no date as it
// stands.
std::string LongDateText(std::string_view date);
// A loan `days_out` old is overdue when a loan period is set (above 0) and
// its days out are more than the period: the last day of the period is not
// overdue.
bool IsOverdue(int days_out, int loan_period);

// --- loans out now ------------------------------------------------------------------

// One post of the out-register.
struct LoanRow {
  std::string key_number;
  std::string description;      // key register field 2, or kKeyMissing
  std::string customer_number;
  std::string customer_name;    // or kCustomerMissing
  std::string telephone;        // empty when the customer is missing
  std::string receipt;          // without leading zeros (ShownReceiptText)
  std::string out_date;         // YYMMDD as stored
  int days_out = 0;             // today minus the lending date; 0 when it is no date
  int days_over = 0;            // days past the loan period; 0 unless overdue
  bool overdue = false;         // IsOverdue(days_out, loan_period)
};

// Every loan of the out-register `out`, in key-number order (its key 1),
// counted to `today` (YYMMDD) under `loan_period` days (0: none).
std::vector<LoanRow> LoansOutRows(RegisterHandle out, RegisterHandle customers, RegisterHandle keys,
                                  std::string_view today, int loan_period);
// The overdue loans of `loans`, the most days out first; loans of equal
// days in key-number order, then by receipt.
std::vector<LoanRow> OverdueRows(const std::vector<LoanRow>& loans);

// --- the history ------------------------------------------------------------------

// One post of the history (HISTREG).
struct HistoryRow {
  std::string receipt;          // without leading zeros (ShownReceiptText)
  std::string key_number;
  std::string description;      // key register field 2, or kKeyMissing
  std::string customer_number;
  std::string customer_name;    // or kCustomerMissing
  std::string out_date;         // YYMMDD as stored
  std::string in_date;          // YYMMDD, empty while the key is out
  std::string out_station;
  std::string in_station;
};

// Every loan of the history that was out on some day from `from` to `to`
// (YYMMDD, both included): lent in the period, returned in it, or lent
// before it and returned after it or not yet. Newest first: by lending
// date, latest first; one date's loans by receipt, greatest first, then in
// key-number order. A post whose lending date is no date belongs to no
// period and is left out; one whose return date is no date (but not empty)
// counts by its lending date alone. None when `from` or `to` is no date or
// `from` lies after `to`.
std::vector<HistoryRow> PeriodHistoryRows(RegisterHandle history, RegisterHandle customers,
                                          RegisterHandle keys, std::string_view from,
                                          std::string_view to);

// The loans of the history returned on `date` (Indatum equal to it), in the
// order of the described "Inkomna nycklar" list (the in-register's key 1:
// return date, then the key number blank-padded to its 9 characters); a
// key returned twice that day by receipt, the smaller first.
std::vector<HistoryRow> ReturnedOnRows(RegisterHandle history, RegisterHandle customers,
                                       RegisterHandle keys, std::string_view date);

}  // namespace keyrental::registers
