#include "app/quick_return.h"

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "app/desk_common.h"
#include "app/key_legend.h"
#include "app/lists.h"
#include "app/loans.h"
#include "app/main_program.h"
#include "printing/printer_choice.h"
#include "registers/keyrental_registers.h"
#include "screen/input_fields.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/table_view.h"

namespace keyrental::app {
namespace {

namespace keys = registers::key_register;
namespace outs = registers::out_register;
namespace customer_fields = registers::customer_register;

// Places on the screen.
constexpr int kDateColumn = 1, kDateRow = 4;
constexpr int kNumberColumn = 32, kNumberRow = 4;
// A text longer than the key number field names no key and is refused
// whole, never cut to another key's number.
constexpr int kNumberLength = 30;
constexpr int kMessageRow = 5;
constexpr int kTableColumn = 1, kTableRow = 6, kTableLines = 12;
constexpr int kPrinterColumn = 24, kPrinterRow = 7;

constexpr char kCustomerMissing[] = "FINNS EJ I KUNDREG !";
constexpr char kKeyMissing[] = "FINNS EJ I NYCKELREG !";

// One key whose return was stored, for the printout.
struct ReturnedKey {
  std::string key_number, customer_number, customer_name;
};

// The registers of the task, and the table of what each number gave.
struct QuickReturn {
  RegisterHandle keys = 0;
  RegisterHandle out = 0;
  RegisterHandle in = 0;
  RegisterHandle history = 0;
  RegisterHandle customers = 0;
  std::string date;
  std::vector<std::string> key_numbers, customer_numbers, names, results;
  std::vector<ReturnedKey> returned;
  int keys_returned = 0;  // loans ended, for the count at the end
};

std::string FieldOrMissing(RegisterHandle handle, int field, const std::string& text, int wanted,
                           std::string_view missing) {
  auto post = registers::NewPost();
  int32_t number = 0;
  if (FindPostExactly(handle, field, text, number, *post)) return post->Field(wanted);
  return std::string(missing);
}

// The table, drawn only, with the last number's line at its foot.
void DrawTable(QuickReturn& r) {
  int rows = static_cast<int>(r.key_numbers.size());
  // The view shows at least one (empty) row.
  std::vector<std::string> blank(1);
  auto column = [&](std::vector<std::string>& cells) {
    return rows > 0 ? std::span<std::string>(cells) : std::span<std::string>(blank);
  };
  screen::TableSetup setup;
  setup.x0 = kTableColumn;
  setup.y0 = kTableRow;
  setup.lines = kTableLines;
  setup.columns = 4;
  setup.max_rows = std::max(rows, 1);
  setup.first_row = 1;
  setup.last_row = rows;
  setup.title = "INL\x8EMNADE NYCKLAR";
  setup.highlight = false;
  setup.interactive = false;
  screen::TableColumns& columns = setup.definitions;
  screen::DefineColumn(columns, column(r.key_numbers), 'S', 1, 9, 0, kNumberLength, 0, 0, "Nyckelnr", false);
  screen::DefineColumn(columns, column(r.customer_numbers), 'S', 2, 6, 0, 6, 0, 0, "Kundnr", false);
  screen::DefineColumn(columns, column(r.names), 'S', 3, 16, 0, 30, 0, 0, "Kundnamn", false);
  screen::DefineColumn(columns, column(r.results), 'S', 4, 44, 0, 80, 0, 0, "Resultat", false);
  screen::TableCursor cursor;
  cursor.used_rows = rows;
  cursor.row = std::max(rows, 1);
  cursor.line = std::max(std::min(rows, kTableLines), 1);
  screen::TableView(setup, cursor);
}

// The row under the date: the whole message of the last number's refusal,
// or nothing.
void ShowMessage(const std::string& message) {
  screen::GotoXY(1, kMessageRow);
  screen::ClearToEndOfLine();
  if (message.empty()) return;
  screen::ColourEntry colour = screen::SaveColour();
  screen::SetColour(screen::Alert);
  screen::WriteAt(1, kMessageRow, message.substr(0, 80));
  screen::RestoreColour(colour);
  screen::Beep();
}

std::string Joined(const DeskMessages& messages) {
  std::string text;
  for (const std::string& m : messages) text += (text.empty() ? "" : " ") + m;
  return text;
}

// The return of the key `typed`: one table line, and the key kept for the
// printout when its return was stored.
void ReturnTyped(QuickReturn& r, const std::string& typed) {
  auto loan = registers::NewPost();
  std::string customer, name, message;
  bool stored = false;
  switch (FindKeyLoan(r.out, r.keys, typed, *loan)) {
    case KeyLoan::kUnknownKey: message = KeyGoneMessage(typed); break;
    case KeyLoan::kNotLent: message = NotLentMessage(typed); break;
    case KeyLoan::kLent: {
      ReturnOutcome outcome = CommitKeyReturn(r.in, r.out, r.history, r.keys, *loan, r.date);
      customer = loan->Field(outs::kCustomerNumber);
      name = FieldOrMissing(r.customers, customer_fields::kNumber, customer, customer_fields::kName,
                            kCustomerMissing);
      stored = outcome.Stored();
      r.keys_returned += outcome.keys_returned;
      message = stored ? Joined(outcome.messages) : Joined(outcome.refusals);
      break;
    }
  }
  if (stored) r.returned.push_back({typed, customer, name});
  r.key_numbers.push_back(typed);
  r.customer_numbers.push_back(customer);
  r.names.push_back(name);
  r.results.push_back(message.empty() ? std::string(kReturnedResult) : ResultText(typed, message));
  ShowMessage(message);
}

// The printout of the returned keys, "Inkomna nycklar"'s list kind. A
// printout that failed has been shown and the printer list comes back; Esc
// there leaves without one (the returns are stored all the same).
void PrintReturned(const QuickReturn& r) {
  while (printing::ChoosePrinter(kPrinterColumn, kPrinterRow, kDeskPrinterDirectory)) {
    ListPrintout printout = BeginListPrintout(kIncomingListKind, QuickReturnTitle(r.date));
    for (const ReturnedKey& k : r.returned) {
      std::string description =
          FieldOrMissing(r.keys, keys::kNumber, k.key_number, keys::kDescription, kKeyMissing);
      WriteListPrintoutLine(printout,
                            IncomingListLine(k.key_number, description, k.customer_number, k.customer_name));
    }
    EndListPrintout();
    if (printing::EndPrinting()) return;
  }
}

// The return date, as "Inlämning." reads it; false after Esc.
bool ReadDate(QuickReturn& r) {
  ShowKeyLegend(kLegendConfirm, kSubjectNone);
  int16_t key = 0;
  do {
    r.date = ReadDeskDate(kDateColumn, kDateRow, "Ange inl\x84mningsdatum: ", r.date, key);
  } while (key != screen::kKeyEnter && key != screen::kKeyF10 && key != screen::kKeyEsc);
  return key != screen::kKeyEsc;
}

// Key numbers until Esc; Enter without a number and other keys read again.
void ReadNumbers(QuickReturn& r) {
  ShowKeyLegend(kLegendQuickReturn, kSubjectNone);
  DrawTable(r);
  for (;;) {
    int16_t key = 0;
    std::string typed = screen::ReadTextField(kNumberColumn, kNumberRow, "Nyckelnr: ", screen::kAfterLabel,
                                              screen::kAfterLabel, "", kNumberLength, false,
                                              screen::kMarkUnderscores, false, key);
    if (key == screen::kKeyEsc) return;
    if (key == screen::kKeyF1) screen::NoHelpText();
    if (key != screen::kKeyEnter || typed.empty()) continue;
    ReturnTyped(r, typed);
    DrawTable(r);
  }
}

}  // namespace

std::string ResultText(std::string_view key_number, std::string_view message) {
  std::string prefix = "NYCKEL " + std::string(key_number) + " ";
  if (message.substr(0, prefix.size()) == prefix) message.remove_prefix(prefix.size());
  return std::string(message);
}

std::string QuickReturnTitle(std::string_view date) {
  return "INL\x8EMNADE NYCKLAR " + std::string(date);
}

void ReturnKeysByNumber() {
  QuickReturn r;
  r.keys = OpenDeskRegister(kKeyRegisterPath, 1);
  r.out = OpenDeskRegister(kOutRegisterPath, 1);
  r.in = OpenDeskRegister(kInRegisterPath, 1);
  r.history = OpenDeskRegister(kHistoryRegisterPath, 1);
  r.customers = OpenDeskRegister(kCustomerRegisterPath, 1);
  screen::ClearLines(3, 25);
  r.date = screen::ShortDateText();
  if (ReadDate(r)) {
    ReadNumbers(r);
    if (!r.returned.empty()) PrintReturned(r);
    // The batch's count is the last word before the menu, as after
    // "Inlämning.".
    if (r.keys_returned > 0) screen::TimedNotice(KeysReturnedMessage(r.keys_returned));
  }
  CloseDeskRegister(r.keys);
  CloseDeskRegister(r.out);
  CloseDeskRegister(r.in);
  CloseDeskRegister(r.history);
  CloseDeskRegister(r.customers);
}

}  // namespace keyrental::app
