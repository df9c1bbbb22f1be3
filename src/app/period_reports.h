// The history read by date (HISTREG): "Period." of "Historik." (every loan
// out on some day of a period, newest first, on screen and printed) and
// LISTOR line 9 "Inkomna nycklar, historik." (the keys the history records
// as returned on a date, printed again as "Inkomna nycklar" printed them;
// the in-register is not read and nothing is removed).
//
// The dates are asked as the desk asks a lending's date (ReadDeskDate: a
// calendar date, not after today).
#pragma once

#include <string>
#include <string_view>

namespace keyrental::app {

// "FRÅN-DATUMET ÄR SENARE ÄN TILL-DATUMET !" / "INGEN HISTORIK FÖR PERIODEN !".
constexpr std::string_view kFromAfterTo = "FR\x8FN-DATUMET \x8ER SENARE \x8EN TILL-DATUMET !";
constexpr std::string_view kNoHistoryInPeriod = "INGEN HISTORIK F\x99R PERIODEN !";

// The title of a period's table and printout: "HISTORIK 2026-12-01 - 2026-12-31".
std::string PeriodTitle(std::string_view from, std::string_view to);

// "Historik." line "Period.": "Från datum: " (the first of this month
// offered) and "Till datum: " (today) on row 4; the loans in a table that
// F1 prints ("HISTORIK <from> - <to>", kind 7); Esc goes back to the dates,
// Esc at a date ends.
void PeriodHistoryList();

// LISTOR line "Inkomna nycklar, historik.": asks for dates ("Ange datum: ")
// until Esc and prints the keys returned on each in the described
// "INKOMNA NYCKLAR" page (kind 3), the same bytes as "Inkomna nycklar"
// printed for the same returns; "INGA NYCKLAR INKOMNA " + date when the
// history holds none, and then no printer is asked for.
void PrintIncomingKeysFromHistory();

}  // namespace keyrental::app
