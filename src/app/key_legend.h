// The key-help bar of the desk's screens: fixed layouts of key texts
// shown at the bottom of the screen (rows 22 to 25).
#pragma once

namespace keyrental::app {

// Legend layouts.
constexpr int kLegendConfirm = 1;        // date prompts of lending and returning
constexpr int kLegendRows = 2;           // forms, key-holder window, editing "KVITTO"
constexpr int kLegendPicker = 3;         // customer picker, key picker for key holders
constexpr int kLegendLendingPicker = 4;  // key picker while lending
constexpr int kLegendCustomerKeys = 9;   // table of a customer's lent keys
constexpr int kLegendSearchResult = 10;  // the customers found, "SÖKRESULTAT"
constexpr int kLegendQuickReturn = 11;   // key numbers of "Snabbinlämning."
constexpr int kLegendReport = 12;        // a report table printed with F1 ("Historik." "Period.")
constexpr int kLegendOverdue = 13;       // "FÖRSENADE NYCKLAR": F1 prints, F2 reminder letters
constexpr int kLegendHistory = 14;       // "HISTORIK" of a key or customer: F1 prints, Enter a receipt copy

// Subject words of layouts 3 and 4 ("F1=Sök " + word).
constexpr int kSubjectNone = 0;
constexpr int kSubjectKey = 1;       // "Nyckel"
constexpr int kSubjectCustomer = 2;  // "Kund"

// Draws the layout's bar with the full-screen window in force; window and
// colour are restored afterwards. An unknown layout draws an empty bar.
void ShowKeyLegend(int layout, int subject);

}  // namespace keyrental::app
