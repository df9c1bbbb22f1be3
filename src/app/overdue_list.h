// The list "Försenade nycklar." (LISTOR line 8): the loans out now that are
// overdue under the loan period (LANETID, registers/desk_settings.h), the
// most days out first, each with the customer's phone. F1 prints the list in
// the lists' page layout ("FÖRSENADE NYCKLAR", kind 6), F2 prints a reminder
// letter to each customer in it (reminder_letters.h). Without a loan period
// nothing is overdue and the list says so.
#pragma once

#include <string_view>

namespace keyrental::app {

// "INGEN LÅNETID ÄR INSTÄLLD !" / "INGA NYCKLAR ÄR FÖRSENADE !".
constexpr std::string_view kNoLoanPeriod = "INGEN L\x8FNETID \x8ER INST\x8ELLD !";
constexpr std::string_view kNothingOverdue = "INGA NYCKLAR \x8ER F\x99RSENADE !";

// Menu line "Försenade nycklar.".
void OverdueList();

}  // namespace keyrental::app
