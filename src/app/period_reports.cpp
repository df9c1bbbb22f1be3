/*
 * Answers two questions from the loan history, each in a loop that runs from date entry through
 * the registers to output. One collects the loans of a period, shows them as a table and prints
 * them from there on F1; the other collects the keys returned on one date and goes straight to the
 * printer choice. Both gather their rows into a vector and close the registers before anything is
 * shown or printed, so table and printouts work from the same snapshot. An empty result gives a
 * message and a new date question.
 */
#include "app/period_reports.h"

#include <vector>

#include "app/desk_common.h"
#include "app/key_legend.h"
#include "app/lists.h"
#include "app/main_program.h"
#include "app/report_table.h"
#include "printing/print_output.h"
#include "printing/printer_choice.h"
#include "registers/loan_reports.h"
#include "screen/input_fields.h"
#include "screen/messages.h"
#include "screen/screen.h"

namespace keyrental::app {
namespace {

constexpr int kPrinterColumn = 24;
constexpr int kPeriodPrinterRow = 5;
constexpr int kIncomingPrinterRow = 7;  // as "Inkomna nycklar"
constexpr int kDateRow = 4;
constexpr int kToColumn = 22;
constexpr int kTableColumn = 7;

std::vector<registers::HistoryRow> CollectPeriod(const std::string& from, const std::string& to) {
  RegisterHandle history = OpenDeskRegister(kHistoryRegisterPath, 1);
  RegisterHandle customers = OpenDeskRegister(kCustomerRegisterPath, 1);
  std::vector<registers::HistoryRow> rows = registers::PeriodHistoryRows(history, customers, 0, from, to);
  CloseDeskRegister(customers);
  CloseDeskRegister(history);
  return rows;
}

// Needs the key register as well, which the period search does without: the printed line carries
// the key's description.
std::vector<registers::HistoryRow> CollectReturnedOn(const std::string& date) {
  RegisterHandle history = OpenDeskRegister(kHistoryRegisterPath, 1);
  RegisterHandle keys = OpenDeskRegister(kKeyRegisterPath, 1);
  RegisterHandle customers = OpenDeskRegister(kCustomerRegisterPath, 1);
  std::vector<registers::HistoryRow> rows = registers::ReturnedOnRows(history, customers, keys, date);
  CloseDeskRegister(customers);
  CloseDeskRegister(keys);
  CloseDeskRegister(history);
  return rows;
}

// Repeats until a printout succeeds or the printer choice is abandoned. Each attempt begins a new
// printout and writes every row again, so a failed one is never continued halfway.
void PrintPeriod(const std::string& title, const std::vector<registers::HistoryRow>& rows) {
  while (printing::ChoosePrinter(kPrinterColumn, kPeriodPrinterRow, kDeskPrinterDirectory)) {
    ListPrintout printout = BeginListPrintout(kPeriodListKind, title);
    for (const registers::HistoryRow& row : rows) WriteListPrintoutLine(printout, PeriodListLine(row));
    EndListPrintout();
    if (printing::EndPrinting()) return;
  }
}

void ShowPeriod(const std::string& title, const std::vector<registers::HistoryRow>& rows) {
  TextColumns table(6);
  for (const registers::HistoryRow& row : rows) {
    // The dates as stored (YYMMDD), as every table on screen shows a date;
    // the title and the printout have them as YYYY-MM-DD.
    table.Add({row.receipt, row.key_number, row.customer_number, row.customer_name, row.out_date, row.in_date});
  }
  ReportTableLook look;
  look.column = kTableColumn;
  look.legend = kLegendReport;
  int at = 1;
  // The F1 handler captures `title` and `rows` by reference; both belong to the caller and outlive
  // this call. It ignores the row number it is given and prints the whole period.
  ShowReportTable(table,
                  {{"Kvitto", 6}, {"Nyckelnr", 9}, {"Kundnr", 6}, {"Kundnamn", 20}, {"Utdatum", 7},
                   {"Indatum", 7}},
                  title, look, {{screen::kKeyF1, [&](int) { PrintPeriod(title, rows); }}}, {}, at);
}

}  // namespace

std::string PeriodTitle(std::string_view from, std::string_view to) {
  return "HISTORIK " + registers::LongDateText(from) + " - " + registers::LongDateText(to);
}

void PeriodHistoryList() {
  screen::ClearLines(3, 25);
  std::string to = screen::ShortDateText();
  // Keeps YYMM and sets the day to 01: "261215" gives "261201".
  std::string from = to.substr(0, 4) + "01";
  for (;;) {
    ShowKeyLegend(kLegendConfirm, kSubjectNone);
    int16_t key = 0;
    // `from` and `to` live outside the loop, so after a refusal or a closed table the dates last
    // entered are offered again.
    from = ReadDeskDate(1, kDateRow, "Fr\x86n datum: ", from, key);
    if (key == screen::kKeyEsc) return;
    to = ReadDeskDate(kToColumn, kDateRow, "Till datum: ", to, key);
    if (key == screen::kKeyEsc) return;
    if (DeskDateAfter(from, to)) {
      screen::PressAnyKey(kFromAfterTo);
      continue;
    }
    std::vector<registers::HistoryRow> rows = CollectPeriod(from, to);
    if (rows.empty()) {
      screen::PressAnyKey(kNoHistoryInPeriod);
      continue;
    }
    ShowPeriod(PeriodTitle(from, to), rows);
  }
}

void PrintIncomingKeysFromHistory() {
  screen::ClearLines(3, 25);
  std::string date = screen::ShortDateText();
  for (;;) {
    ShowKeyLegend(kLegendConfirm, kSubjectNone);
    int16_t key = 0;
    date = ReadDeskDate(1, kDateRow, "Ange datum: ", date, key);
    if (key == screen::kKeyEsc) return;
    std::vector<registers::HistoryRow> rows = CollectReturnedOn(date);
    if (rows.empty()) {
      screen::PressAnyKey("INGA NYCKLAR INKOMNA " + date);
      continue;
    }
    while (printing::ChoosePrinter(kPrinterColumn, kIncomingPrinterRow, kDeskPrinterDirectory)) {
      ListPrintout printout = BeginListPrintout(kIncomingListKind, "INKOMNA NYCKLAR");
      for (const registers::HistoryRow& row : rows) {
        WriteListPrintoutLine(printout,
                              IncomingListLine(row.key_number, row.description, row.customer_number, row.customer_name));
      }
      EndListPrintout();
      // Leaves only the printer loop; the outer loop then asks for another date, offering this
      // one.
      if (printing::EndPrinting()) break;
    }
  }
}

}  // namespace keyrental::app
