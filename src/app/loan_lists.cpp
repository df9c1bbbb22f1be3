/*
 * Shows two tables, the loans out now and the lending history of one key or customer, and prints
 * them. LoansOutList and HistoryList first copy what they need from the registers into vectors;
 * the table rows and the F1 printout are both made from that same copy, so paper and screen agree
 * even if a loan changes meanwhile. The history register stays open while its table is shown,
 * because Enter on a row goes back to it to gather the whole receipt for a reprint. Registers are
 * opened and closed by hand, so every way out of a function has to close what it opened.
 */
#include "app/loan_lists.h"

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "app/desk_common.h"
#include "app/key_legend.h"
#include "app/lending.h"
#include "app/lists.h"
#include "app/main_program.h"
#include "app/period_reports.h"
#include "app/pickers.h"
#include "app/receipt.h"
#include "app/report_table.h"
#include "printing/output_channel.h"
#include "printing/print_output.h"
#include "printing/printer_choice.h"
#include "registers/desk_settings.h"
#include "registers/history.h"
#include "registers/keyrental_registers.h"
#include "registers/loan_reports.h"
#include "screen/menu.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/table_view.h"
#include "text/text.h"

namespace keyrental::app {
namespace {

namespace outs = registers::out_register;
namespace hist = registers::history_register;
namespace customer_fields = registers::customer_register;

constexpr int kPrinterColumn = 24;
constexpr int kPrinterRow = 5;
constexpr int kTableColumn = 4;
constexpr int kTableRow = 5;
// A key's history has the customers' names too: 77 columns wide from
// column 3, the frame's last column 79.
constexpr int kKeyHistoryColumn = 3;

// The look of lines 6 and 7: the table ends above the legend's frame, and
// the legend names the keys that work there (the moves, F1, Esc; Enter in
// the history).
ReportTableLook LoanListLook(int legend) {
  ReportTableLook look;
  look.column = kTableColumn;
  look.row = kTableRow;
  look.lines = kReportTableLines;
  look.legend = legend;
  look.pick_keys = false;
  return look;
}

// --- "Utlämnade nycklar." -------------------------------------------------------------

std::vector<registers::LoanRow> CollectLoansOut() {
  RegisterHandle out = OpenDeskRegister(kOutRegisterPath, 1);
  RegisterHandle customers = OpenDeskRegister(kCustomerRegisterPath, 1);
  // Days out and the overdue flag are reckoned here against today's date and the desk's loan
  // period, and stay as they are for as long as the table is shown.
  std::vector<registers::LoanRow> loans =
      registers::LoansOutRows(out, customers, 0, screen::ShortDateText(), registers::LoanPeriodDays());
  CloseDeskRegister(customers);
  CloseDeskRegister(out);
  return loans;
}

// A hex escape runs on over every hex digit that follows it. The R ends it here, but a letter A to
// F in that place would be swallowed, and the text would then have to be split into two literals.
std::string MarkOf(const registers::LoanRow& loan) { return loan.overdue ? "F\x99RSENAD" : ""; }

void PrintLoansOut(const std::vector<registers::LoanRow>& loans) {
  // Each pass asks for the printer and writes the whole list from the top. A true EndPrinting ends
  // the loop, a false one brings the printer choice back, and a choice that returns false leaves
  // without printing again.
  while (printing::ChoosePrinter(kPrinterColumn, kPrinterRow, kDeskPrinterDirectory)) {
    ListPrintout printout = BeginListPrintout(kLoansOutListKind, "UTL\x8EMNADE NYCKLAR");
    for (const registers::LoanRow& l : loans) {
      WriteListPrintoutLine(printout, LoansOutLine(l.key_number, l.customer_number, l.customer_name, l.out_date,
                                                   l.days_out, MarkOf(l)));
    }
    EndListPrintout();
    if (printing::EndPrinting()) return;
  }
}

// --- "Historik." -------------------------------------------------------------------------

// The history posts of key `key_number` (key 1) or customer `customer` (key
// 2), newest first.
std::vector<Post> CollectHistory(RegisterHandle history, int key, const std::string& number) {
  registers::SelectKey(history, static_cast<int16_t>(key));
  // The index and the compared field must belong together: key 1 goes with the key number, key 2
  // with the customer number. HistoryList passes its menu choice straight in as `key`, so the
  // order of its menu items is tied to these index numbers.
  int field = key == 1 ? hist::kKeyNumber : hist::kCustomerNumber;
  std::vector<Post> posts;
  auto post = registers::NewPost();
  int32_t at = 0;
  bool found = FindPostExactly(history, field, number, at, *post);
  if (at != 0 && !found && post->Field(field) != number) return posts;
  // Posts with the same number are neighbours in the selected index, so the run ends at the first
  // post with another number or when `at` becomes 0. Each post is copied before the next read
  // overwrites the buffer.
  while (at != 0 && post->Field(field) == number) {
    posts.push_back(*post);
    registers::ReadNextPost(history, at, *post);
  }
  // The newest-first order rests on the index giving the posts of one number oldest first; nothing
  // here compares dates.
  std::reverse(posts.begin(), posts.end());
  return posts;
}

// The names of the customers of `posts`, one per post, read from the
// customer register by the exact customer number; a customer deleted since
// is kCustomerMissing, as the receipt copy names it.
std::vector<std::string> CustomerNamesOf(const std::vector<Post>& posts) {
  RegisterHandle customers = OpenDeskRegister(kCustomerRegisterPath, 1);
  std::map<std::string, std::string> known;
  auto customer = registers::NewPost();
  std::vector<std::string> names;
  for (const Post& p : posts) {
    const std::string& number = p.Field(hist::kCustomerNumber);
    // Each customer number is looked up once, however many posts have it: for customers 12, 7, 12
    // the register is searched twice and three names come back. An empty number is not searched
    // and gets an empty name, not kCustomerMissing.
    auto [at, added] = known.try_emplace(number);
    if (added && !number.empty()) {
      int32_t found_at = 0;
      at->second = FindPostExactly(customers, customer_fields::kNumber, number, found_at, *customer)
                       ? customer->Field(customer_fields::kName)
                       : std::string(registers::kCustomerMissing);
    }
    // Added for every post, found or not, because HistoryList pairs names[i] with posts[i].
    names.push_back(at->second);
  }
  CloseDeskRegister(customers);
  return names;
}

// Runs the same printer loop as PrintLoansOut. The lines have the customer's number but no name,
// also for a key's history, where the table shows both.
void PrintHistory(const std::string& title, const std::vector<Post>& posts) {
  while (printing::ChoosePrinter(kPrinterColumn, kPrinterRow, kDeskPrinterDirectory)) {
    ListPrintout printout = BeginListPrintout(kHistoryListKind, title);
    for (const Post& p : posts) {
      WriteListPrintoutLine(printout, HistoryLine(registers::ShownReceiptText(p.Field(hist::kReceiptNumber)),
                                                  p.Field(hist::kKeyNumber),
                                                  p.Field(hist::kCustomerNumber), p.Field(hist::kOutDate),
                                                  p.Field(hist::kInDate), p.Field(hist::kOutStation)));
    }
    EndListPrintout();
    if (printing::EndPrinting()) return;
  }
}

// The receipt of history post `chosen` printed again: every key of its
// receipt number, marked "KOPIA".
void ReprintReceipt(RegisterHandle history, const Post& chosen) {
  int32_t receipt = registers::ReceiptValue(chosen.Field(hist::kReceiptNumber));
  ReceiptKeyList list;
  // Customer and lending date are taken from the chosen post and used for every key of the
  // receipt; those of the other posts are not compared with them.
  list.customer_number = chosen.Field(hist::kCustomerNumber);
  list.date = chosen.Field(hist::kOutDate);
  // The receipt's posts in either stored form ("000012", "12").
  for (const Post& post : registers::HistoryPostsOfReceipt(history, receipt)) {
    bool added = false;
    // The list holds kReceiptKeysMax keys, and posts past that number are left off the copy.
    // `added` is there because the call needs it; its result is not used.
    if (list.count < kReceiptKeysMax) {
      AddToReceiptKeyList(list, list.customer_number, post.Field(hist::kKeyNumber), list.date, added);
    }
  }
  RegisterHandle keys_handle = OpenDeskRegister(kKeyRegisterPath, 1);
  RegisterHandle customers = OpenDeskRegister(kCustomerRegisterPath, 1);
  auto customer = registers::NewPost();
  int32_t number = 0;
  if (!FindPostExactly(customers, customer_fields::kNumber, list.customer_number, number, *customer)) {
    // The history outlives a customer deleted since: the number, and that it is gone.
    registers::ClearPost(*customer);
    // The post is cleared before this, so nothing the failed search left in the buffer can reach
    // the receipt.
    customer->Field(customer_fields::kNumber) = list.customer_number;
    customer->Field(customer_fields::kName) = std::string(registers::kCustomerMissing);
  }
  (void)PrintReceipt(keys_handle, list, receipt, *customer, true);  // Esc: back to the history
  CloseDeskRegister(customers);
  CloseDeskRegister(keys_handle);
}

}  // namespace

int DaysBetween(std::string_view from, std::string_view to) { return registers::DaysFromTo(from, to); }

// Judges the loan from its days, while MarkOf reads the flag already set in the row. The text
// stands in both and must be changed in both.
std::string OverdueMark(int days, int loan_period) {
  return registers::IsOverdue(days, loan_period) ? "F\x99RSENAD" : "";
}

// The widths 10, 7, 31, 8 and 5 and one blank put the mark after 62 characters. They are separate
// from the table's column widths in LoansOutList, and the printed headings have to match them.
std::string LoansOutLine(std::string_view key_number, std::string_view customer_number,
                         std::string_view customer_name, std::string_view date, int days,
                         std::string_view mark) {
  return text::Justify(key_number, 10, 'V') + text::Justify(customer_number, 7, 'V') +
         text::Justify(customer_name, 31, 'V') + text::Justify(date, 8, 'V') +
         RightAligned(text::LongToText(days), 5) + " " + std::string(mark);
}

// The five fixed fields take 7 + 10 + 7 + 8 + 8 = 40 characters. The station comes last and is not
// padded, so its length moves no other column.
std::string HistoryLine(std::string_view receipt, std::string_view key_number,
                        std::string_view customer_number, std::string_view out_date,
                        std::string_view in_date, std::string_view out_station) {
  return text::Justify(receipt, 7, 'V') + text::Justify(key_number, 10, 'V') +
         text::Justify(customer_number, 7, 'V') + text::Justify(out_date, 8, 'V') +
         text::Justify(in_date, 8, 'V') + std::string(out_station);
}

void LoansOutList() {
  screen::ClearLines(3, 25);
  std::vector<registers::LoanRow> loans = CollectLoansOut();
  if (loans.empty()) {
    screen::PressAnyKey("INGA NYCKLAR \x8ER UTL\x8EMNADE !");
    return;
  }
  TextColumns table(6);
  for (const registers::LoanRow& l : loans) {
    // Six values, in the order of the column specs given to ShowReportTable below.
    table.Add({l.key_number, l.customer_number, l.customer_name, l.out_date, text::LongToText(l.days_out),
               MarkOf(l)});
  }
  int row = 1;
  // The F1 handler refers to `loans` instead of copying it, so the vector must live until this
  // call returns. It ignores the row it is given and prints the whole list.
  ShowReportTable(table, {{"Nyckelnr", 9}, {"Kundnr", 6}, {"Kundnamn", 22}, {"Utdatum", 7}, {"Dagar", 5},
                          {"F\x94rsenad", 8}},
                  "UTL\x8EMNADE NYCKLAR", LoanListLook(kLegendReport), {{screen::kKeyF1, [&](int) { PrintLoansOut(loans); }}}, {},
                  row);
}

void HistoryList() {
  screen::ClearLines(3, 25);
  screen::MenuItems items{};
  // Items count from 1, so `choice` is the item's own number, and 1 and 2 go on to CollectHistory
  // as the index to select.
  items[1] = "Nyckel.";
  items[2] = "Kund.";
  items[3] = "Period.";
  int16_t menu_key = 0;
  int16_t choice = screen::Menu(33, 7, 3, items, 1, "HISTORIK", "Listor.", menu_key);
  if (choice == 3) {
    PeriodHistoryList();
    return;
  }
  if (choice != 1 && choice != 2) return;
  screen::ClearLines(3, 25);
  auto picked = registers::NewPost();
  int16_t key = 0;
  std::string number, title;
  if (choice == 1) {
    RegisterHandle keys_handle = OpenDeskRegister(kKeyRegisterPath, 1);
    KeyChooser(keys_handle, 9, 5, 16, *picked, key);
    CloseDeskRegister(keys_handle);
    number = picked->Field(registers::key_register::kNumber);
    title = "HISTORIK F\x99R NYCKEL " + number;
  } else {
    RegisterHandle customers = OpenDeskRegister(kCustomerRegisterPath, 2);
    CustomerPicker(customers, 4, 5, 16, *picked, key);
    CloseDeskRegister(customers);
    number = picked->Field(customer_fields::kNumber);
    title = "HISTORIK F\x99R KUND " + number + " " + picked->Field(customer_fields::kName);
  }
  // Number and title are already filled in, but count only if the picker was ended with Enter. The
  // picker's register is closed in both branches, so leaving here leaves none open.
  if (key != screen::kKeyEnter) return;
  screen::ClearLines(3, 25);
  // Kept open until the table is left, since each reprint reads it again; the empty case below
  // closes it before returning.
  RegisterHandle history = OpenDeskRegister(kHistoryRegisterPath, 1);
  std::vector<Post> posts = CollectHistory(history, choice, number);
  if (posts.empty()) {
    screen::PressAnyKey("INGEN HISTORIK F\x99R " + number + " !");
    CloseDeskRegister(history);
    return;
  }
  // A key's loans name their customers; a customer's loans name theirs in
  // the title (the printout's too).
  const bool by_key = choice == 1;
  std::vector<std::string> names = by_key ? CustomerNamesOf(posts) : std::vector<std::string>{};
  // The name is the fourth of seven columns for a key and absent for a customer. The count here,
  // the row values and the specs must all follow `by_key` alike.
  TextColumns table(by_key ? 7 : 6);
  for (size_t i = 0; i < posts.size(); ++i) {
    const Post& p = posts[i];
    std::vector<std::string> row = {registers::ShownReceiptText(p.Field(hist::kReceiptNumber)),
                                    p.Field(hist::kKeyNumber), p.Field(hist::kCustomerNumber)};
    if (by_key) row.push_back(names[i]);
    for (int field : {hist::kOutDate, hist::kInDate, hist::kOutStation}) row.push_back(p.Field(field));
    table.Add(std::move(row));
  }
  std::vector<ColumnSpec> specs = {{"Kvitto", 6}, {"Nyckelnr", 9}, {"Kundnr", 6}};
  if (by_key) specs.push_back({"Kundnamn", 20});
  specs.insert(specs.end(), {{"Utdatum", 7}, {"Indatum", 7}, {"Utstation", 15}});
  ReportTableLook look = LoanListLook(kLegendHistory);
  if (by_key) look.column = kKeyHistoryColumn;
  // F1 is handled while the table is up; Enter ends the call with the chosen row, prints the
  // receipt copy and shows the table again, with `row` set back to 1. Any other ending key leaves
  // the loop.
  for (;;) {
    int row = 1;
    screen::KeyCode ended = ShowReportTable(table, specs, title, look,
                                            {{screen::kKeyF1, [&](int) { PrintHistory(title, posts); }}},
                                            {screen::kKeyEnter}, row);
    if (ended != screen::kKeyEnter) break;
    // Rows count from 1 and stand in the order of `posts`, so row 3 is posts[2]. The test comes
    // before the cast because row 0 would turn into a huge index.
    if (row >= 1 && row <= static_cast<int>(posts.size())) {
      ReprintReceipt(history, posts[static_cast<size_t>(row - 1)]);
    }
  }
  CloseDeskRegister(history);
}

}  // namespace keyrental::app
