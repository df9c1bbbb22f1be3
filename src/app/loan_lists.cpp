#include "app/loan_lists.h"

#include <algorithm>
#include <functional>
#include <span>
#include <vector>

#include "app/desk_common.h"
#include "app/key_legend.h"
#include "app/lending.h"
#include "app/lists.h"
#include "app/main_program.h"
#include "app/pickers.h"
#include "app/receipt.h"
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
constexpr int kTableLines = 14;

const char kCustomerMissing[] = "FINNS EJ I KUNDREG !";

std::string NameOf(RegisterHandle customers, const std::string& number, Post& work) {
  int32_t found = 0;
  if (FindPostExactly(customers, customer_fields::kNumber, number, found, work)) {
    return work.Field(customer_fields::kName);
  }
  return kCustomerMissing;
}

// The columns of one table, one text array each; a table shows at least
// one (empty) row.
struct TextColumns {
  std::vector<std::vector<std::string>> cells;
  int rows = 0;
  explicit TextColumns(size_t columns) : cells(columns) {}
  void Add(std::vector<std::string> row) {
    for (size_t c = 0; c < cells.size(); ++c) cells[c].push_back(c < row.size() ? row[c] : "");
    ++rows;
  }
  void Pad() {
    for (auto& column : cells) {
      if (column.empty()) column.emplace_back();
    }
  }
};

struct ColumnSpec {
  const char* heading;
  int width;
};

// Shows `table` until Esc or one of `more_keys`; F1 calls `print`. Returns
// the exit key; `row` the row it ended on.
screen::KeyCode ShowTable(TextColumns& table, const std::vector<ColumnSpec>& specs, std::string_view title,
                          const std::function<void()>& print, std::vector<screen::KeyCode> more_keys,
                          int& row) {
  table.Pad();
  screen::SavedWindow window = screen::GetWindow();
  screen::FullScreenWindow();
  screen::PushScreen();
  ShowKeyLegend(kLegendCustomerKeys, kSubjectNone);
  screen::TableSetup setup;
  setup.x0 = kTableColumn;
  setup.y0 = kTableRow;
  setup.lines = kTableLines;
  setup.columns = static_cast<int>(specs.size());
  setup.max_rows = std::max(table.rows, 1);
  setup.first_row = 1;
  setup.last_row = table.rows;
  setup.exit_keys = screen::MakeExitKeys({screen::kKeyF1, screen::kKeyEsc});
  size_t slot = 2;
  for (screen::KeyCode k : more_keys) {
    if (slot < setup.exit_keys.size()) setup.exit_keys[slot++] = k;
  }
  setup.allowed = screen::PickKeys();
  setup.title = std::string(title);
  setup.highlight = true;
  setup.interactive = true;
  for (size_t c = 0; c < specs.size(); ++c) {
    screen::DefineColumn(setup.definitions, std::span<std::string>(table.cells[c]), 'S', static_cast<int>(c) + 1,
                         specs[c].width, 0, specs[c].width, 0, 0, specs[c].heading, false);
  }
  screen::TableCursor cursor;
  cursor.used_rows = table.rows;
  cursor.row = 1;
  cursor.line = 1;
  cursor.column = 1;
  screen::KeyCode key = 0;
  for (;;) {
    screen::TableView(setup, cursor);
    key = cursor.key;
    if (key == screen::kKeyF1 && print) print();
    if (key == screen::kKeyEsc) break;
    if (std::find(more_keys.begin(), more_keys.end(), key) != more_keys.end()) break;
  }
  row = cursor.row;
  screen::FullScreenWindow();
  screen::PopScreen();
  screen::SetWindowFrom(window);
  return key;
}

// --- "Utlånade nycklar." -------------------------------------------------------------

struct LoanOut {
  std::string key_number, customer_number, customer_name, date, mark;
  int days = 0;
};

std::vector<LoanOut> CollectLoansOut() {
  RegisterHandle out = OpenDeskRegister(kOutRegisterPath, 1);
  RegisterHandle customers = OpenDeskRegister(kCustomerRegisterPath, 1);
  int period = registers::LoanPeriodDays();
  std::string today = screen::ShortDateText();
  std::vector<LoanOut> loans;
  auto loan = registers::NewPost();
  auto work = registers::NewPost();
  for (;;) {
    int32_t number = 0;
    registers::ReadNextPost(out, number, *loan);
    if (number == 0) break;
    LoanOut entry;
    entry.key_number = loan->Field(outs::kKeyNumber);
    entry.customer_number = loan->Field(outs::kCustomerNumber);
    entry.customer_name = NameOf(customers, entry.customer_number, *work);
    entry.date = loan->Field(outs::kDate);
    entry.days = DaysBetween(entry.date, today);
    entry.mark = OverdueMark(entry.days, period);
    loans.push_back(std::move(entry));
  }
  CloseDeskRegister(customers);
  CloseDeskRegister(out);
  return loans;
}

void PrintLoansOut(const std::vector<LoanOut>& loans) {
  while (printing::ChoosePrinter(kPrinterColumn, kPrinterRow, kDeskPrinterDirectory)) {
    ListPrintout printout = BeginListPrintout(kLoansOutListKind, "UTL\x8FNADE NYCKLAR");
    for (const LoanOut& l : loans) {
      WriteListPrintoutLine(printout, LoansOutLine(l.key_number, l.customer_number, l.customer_name, l.date,
                                                   l.days, l.mark));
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
  int field = key == 1 ? hist::kKeyNumber : hist::kCustomerNumber;
  std::vector<Post> posts;
  auto post = registers::NewPost();
  int32_t at = 0;
  bool found = FindPostExactly(history, field, number, at, *post);
  if (at != 0 && !found && post->Field(field) != number) return posts;
  while (at != 0 && post->Field(field) == number) {
    posts.push_back(*post);
    registers::ReadNextPost(history, at, *post);
  }
  std::reverse(posts.begin(), posts.end());
  return posts;
}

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
  list.customer_number = chosen.Field(hist::kCustomerNumber);
  list.date = chosen.Field(hist::kOutDate);
  // The receipt's posts in either stored form ("000012", "12").
  for (const Post& post : registers::HistoryPostsOfReceipt(history, receipt)) {
    bool added = false;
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
    customer->Field(customer_fields::kNumber) = list.customer_number;
    customer->Field(customer_fields::kName) = kCustomerMissing;
  }
  (void)PrintReceipt(keys_handle, list, receipt, *customer, true);  // Esc: back to the history
  CloseDeskRegister(customers);
  CloseDeskRegister(keys_handle);
}

}  // namespace

int DaysBetween(std::string_view from, std::string_view to) { return registers::DaysFromTo(from, to); }

std::string OverdueMark(int days, int loan_period) {
  return registers::IsOverdue(days, loan_period) ? "F\x99RSENAD" : "";
}

std::string LoansOutLine(std::string_view key_number, std::string_view customer_number,
                         std::string_view customer_name, std::string_view date, int days,
                         std::string_view mark) {
  return text::Justify(key_number, 10, 'V') + text::Justify(customer_number, 7, 'V') +
         text::Justify(customer_name, 31, 'V') + text::Justify(date, 8, 'V') +
         RightAligned(text::LongToText(days), 5) + " " + std::string(mark);
}

std::string HistoryLine(std::string_view receipt, std::string_view key_number,
                        std::string_view customer_number, std::string_view out_date,
                        std::string_view in_date, std::string_view out_station) {
  return text::Justify(receipt, 7, 'V') + text::Justify(key_number, 10, 'V') +
         text::Justify(customer_number, 7, 'V') + text::Justify(out_date, 8, 'V') +
         text::Justify(in_date, 8, 'V') + std::string(out_station);
}

void LoansOutList() {
  screen::ClearLines(3, 25);
  std::vector<LoanOut> loans = CollectLoansOut();
  if (loans.empty()) {
    screen::PressAnyKey("INGA NYCKLAR \x8ER UTL\x8FNADE !");
    return;
  }
  TextColumns table(6);
  for (const LoanOut& l : loans) {
    table.Add({l.key_number, l.customer_number, l.customer_name, l.date, text::LongToText(l.days), l.mark});
  }
  int row = 1;
  ShowTable(table, {{"Nyckelnr", 9}, {"Kundnr", 6}, {"Kundnamn", 22}, {"Utdatum", 7}, {"Dagar", 5},
                    {"F\x99rsenad", 8}},
            "UTL\x8FNADE NYCKLAR", [&] { PrintLoansOut(loans); }, {}, row);
}

void HistoryList() {
  screen::ClearLines(3, 25);
  screen::MenuItems items{};
  items[1] = "Nyckel.";
  items[2] = "Kund.";
  int16_t menu_key = 0;
  int16_t choice = screen::Menu(33, 7, 2, items, 1, "HISTORIK", "Listor.", menu_key);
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
  if (key != screen::kKeyEnter) return;
  screen::ClearLines(3, 25);
  RegisterHandle history = OpenDeskRegister(kHistoryRegisterPath, 1);
  std::vector<Post> posts = CollectHistory(history, choice, number);
  if (posts.empty()) {
    screen::PressAnyKey("INGEN HISTORIK F\x99R " + number + " !");
    CloseDeskRegister(history);
    return;
  }
  TextColumns table(6);
  for (const Post& p : posts) {
    table.Add({registers::ShownReceiptText(p.Field(hist::kReceiptNumber)), p.Field(hist::kKeyNumber),
               p.Field(hist::kCustomerNumber),
               p.Field(hist::kOutDate), p.Field(hist::kInDate), p.Field(hist::kOutStation)});
  }
  for (;;) {
    int row = 1;
    screen::KeyCode ended = ShowTable(table,
                                      {{"Kvitto", 6}, {"Nyckelnr", 9}, {"Kundnr", 6}, {"Utdatum", 7},
                                       {"Indatum", 7}, {"Utstation", 15}},
                                      "HISTORIK", [&] { PrintHistory(title, posts); }, {screen::kKeyEnter}, row);
    if (ended != screen::kKeyEnter) break;
    if (row >= 1 && row <= static_cast<int>(posts.size())) {
      ReprintReceipt(history, posts[static_cast<size_t>(row - 1)]);
    }
  }
  CloseDeskRegister(history);
}

}  // namespace keyrental::app
