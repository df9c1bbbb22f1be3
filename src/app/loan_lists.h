// The lists of loans beside the described ones in "LISTOR": line 6
// "Utlämnade nycklar." (every key out now, how long, and whether overdue)
// and line 7 "Historik." (the loans of one key or one customer from the
// history, newest first, and a receipt printed again).
//
// Both show a table ("TableView") that F1 prints in the lists' shared page
// layout (lists.h). Days out count from the lending date to today; a loan
// is overdue when the loan period (registers/desk_settings.h) is set and
// its days out are more than that. Dates are YYMMDD: YY below 80 is 20YY,
// else 19YY.
#pragma once

#include <string>
#include <string_view>

namespace keyrental::app {

// Days from `from` to `to` (both YYMMDD); 0 when either is no date.
int DaysBetween(std::string_view from, std::string_view to);
// The overdue mark of a loan `days` old under `loan_period` days (0: none):
// "F\x99RSENAD" when overdue, else "".
std::string OverdueMark(int days, int loan_period);

// The printed lines of the two lists (their column headings: ListColumnHeading).
std::string LoansOutLine(std::string_view key_number, std::string_view customer_number,
                         std::string_view customer_name, std::string_view date, int days,
                         std::string_view mark);
std::string HistoryLine(std::string_view receipt, std::string_view key_number,
                        std::string_view customer_number, std::string_view out_date,
                        std::string_view in_date, std::string_view out_station);

// Menu line "Utlämnade nycklar.".
void LoansOutList();
// Menu line "Historik.".
void HistoryList();

}  // namespace keyrental::app
