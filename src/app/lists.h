// The lists of the "LISTOR" menu: the printed customer list, key list,
// "Inkomna nycklar" (which removes every return it prints) and a
// customer's key list, and the screen list "Nyckel/Kund-lista." of the keys
// held by a customer and by every customer whose name begins with that
// customer's name.
//
// Printed pages share one layout of 66 lines: an 8-line header
// (ListPageHeader), then up to 58 list lines. A printout is: the printer
// choice, the left margin command (7), the header of page 1; before a list
// line that would not fit on the page, the new-page string and the next
// page's header; at the end the margin command (0) and the new-page
// string. A page is begun only for a line that goes on it, so a list that
// fills its last page exactly is not followed by a page with only a header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/desk_common.h"
#include "app/returning.h"
#include "registers/loan_reports.h"

namespace keyrental::app {

// List kinds (the column heading of the header).
constexpr int kCustomerListKind = 1;
constexpr int kKeyListKind = 2;
constexpr int kIncomingListKind = 3;
constexpr int kLoansOutListKind = 4;  // "Utlämnade nycklar." (loan_lists.h)
constexpr int kHistoryListKind = 5;   // "Historik." (loan_lists.h)
constexpr int kOverdueListKind = 6;   // "Försenade nycklar." (overdue_list.h)
constexpr int kPeriodListKind = 7;    // "Historik." "Period." (period_reports.h)

constexpr int kPageLines = 66;
constexpr int kHeaderLines = 8;

// The column heading of a list kind.
std::string ListColumnHeading(int kind);

// Writes the header of the next page: `page` + 1, `line` := 8.
void ListPageHeader(int16_t& page, int16_t& line, int kind, std::string_view title);

// The list line of each printed list.
std::string CustomerListLine(const Post& customer);
std::string KeyListLine(std::string_view key_number, std::string_view description);
std::string IncomingListLine(std::string_view key_number, std::string_view description,
                             std::string_view customer_number, std::string_view customer_name);
// Kind 6: key number (10), customer number (7), name (26), phone (12),
// lending date YYYY-MM-DD (11), days out right-aligned in 5.
std::string OverdueListLine(const registers::LoanRow& loan);
// Kind 7: receipt (7), key number (10), customer number (7), name (26),
// lending date (11) and return date, both YYYY-MM-DD.
std::string PeriodListLine(const registers::HistoryRow& loan);

// Menu line "Kundlista.": every customer in customer-number order.
void PrintCustomerList();
// Menu line "Nyckellista.": every key in key-number order.
void PrintKeyList();
// Menu line "Inkomna nycklar": asks for dates until Esc; prints the keys
// returned on each date and removes them from the in-register.
void PrintIncomingKeys();
// Menu line "Nyckel/Kund-lista.".
void CustomerKeysList();

// The loans of every customer whose name, upper-cased, begins with `name`
// (trailing blanks dropped, upper-cased), walking the customer register in
// its current key order; at most 100 entries. Shows
// "INGA NYCKLAR FINNS REGISTRERADE PÅ KUNDEN !" when there are none.
void CollectKeysByCustomerName(RegisterHandle customers, RegisterHandle keys, RegisterHandle out,
                               std::string_view name, CustomerKeyList& list, bool& has_keys);

// One printout in the lists' page layout, for the lists of other modules:
// Begin writes the margin command and page 1's header, Write one list line
// (a new page first when the page is full), End the margin command (0)
// and the new-page string. The printer is chosen before Begin.
struct ListPrintout {
  int kind = 0;
  std::string title;
  int16_t page = 0;
  int16_t line = 0;
};
ListPrintout BeginListPrintout(int kind, std::string title);
void WriteListPrintoutLine(ListPrintout& printout, std::string_view text);
void EndListPrintout();

// Prints the list shown by ShowCustomerKeys, titled with the customer.
void PrintCustomerKeyList(const Post& customer, const CustomerKeyList& list);

}  // namespace keyrental::app
