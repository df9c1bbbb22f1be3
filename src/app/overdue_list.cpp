/*
 * Shows the loans that have run past the loan period and lets the clerk print them or write
 * reminder letters. The rows are collected once, and the three registers are closed again before
 * anything is shown. Table, printout and letters all work from that one vector, so a return made
 * at another desk meanwhile appears only when the list is opened again.
 */
#include "app/overdue_list.h"

#include <string>
#include <vector>

#include "app/desk_common.h"
#include "app/key_legend.h"
#include "app/lists.h"
#include "app/main_program.h"
#include "app/reminder_letters.h"
#include "app/report_table.h"
#include "printing/print_output.h"
#include "printing/printer_choice.h"
#include "registers/desk_settings.h"
#include "registers/loan_reports.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "text/text.h"

namespace keyrental::app {
namespace {

constexpr int kPrinterColumn = 24;
constexpr int kPrinterRow = 5;
constexpr int kTableColumn = 7;
// \x99 is the CP437 byte for Ö; the R after it is no hex digit, so the escape ends there.
const char kTitle[] = "F\x99RSENADE NYCKLAR";

std::vector<registers::LoanRow> CollectOverdue(int loan_period) {
  RegisterHandle out = OpenDeskRegister(kOutRegisterPath, 1);
  RegisterHandle customers = OpenDeskRegister(kCustomerRegisterPath, 1);
  RegisterHandle keys = OpenDeskRegister(kKeyRegisterPath, 1);
  std::vector<registers::LoanRow> overdue =
      registers::OverdueRows(registers::LoansOutRows(out, customers, keys, screen::ShortDateText(), loan_period));
  CloseDeskRegister(keys);
  CloseDeskRegister(customers);
  CloseDeskRegister(out);
  return overdue;
}

// When EndPrinting reports failure the clerk chooses a printer again and the whole list is printed
// from its first row. Declining the choice leaves without printing.
void PrintOverdue(const std::vector<registers::LoanRow>& overdue) {
  while (printing::ChoosePrinter(kPrinterColumn, kPrinterRow, kDeskPrinterDirectory)) {
    ListPrintout printout = BeginListPrintout(kOverdueListKind, kTitle);
    for (const registers::LoanRow& loan : overdue) WriteListPrintoutLine(printout, OverdueListLine(loan));
    EndListPrintout();
    if (printing::EndPrinting()) return;
  }
}

}  // namespace

void OverdueList() {
  screen::ClearLines(3, 25);
  int loan_period = registers::LoanPeriodDays();
  // Tested before any register is opened: with no period set, no loan can count as late.
  if (loan_period == 0) {
    screen::PressAnyKey(kNoLoanPeriod);
    return;
  }
  std::vector<registers::LoanRow> overdue = CollectOverdue(loan_period);
  if (overdue.empty()) {
    screen::PressAnyKey(kNothingOverdue);
    return;
  }
  // Six is the number of cells added per loan and of headings below; change them together. The
  // days are aligned to the Dagar width of 5.
  TextColumns table(6);
  for (const registers::LoanRow& loan : overdue) {
    // The lending date as stored (YYMMDD), as every table on screen shows
    // a date; the printout has it as YYYY-MM-DD.
    table.Add({loan.key_number, loan.customer_number, loan.customer_name, loan.telephone, loan.out_date,
               RightAligned(text::LongToText(loan.days_out), 5)});
  }
  ReportTableLook look;
  look.column = kTableColumn;
  look.legend = kLegendOverdue;
  int row = 1;
  ShowReportTable(table,
                  {{"Nyckelnr", 9}, {"Kundnr", 6}, {"Kundnamn", 20}, {"Telefon", 11}, {"Utdatum", 7},
                   {"Dagar", 5}},
                  kTitle, look,
                  {{screen::kKeyF1, [&](int) { PrintOverdue(overdue); }},
                   {screen::kKeyF2, [&](int) { (void)PrintReminderLetters(overdue, loan_period); }}},
                  {}, row);
}

}  // namespace keyrental::app
