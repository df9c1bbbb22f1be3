#include "app/lending.h"

#include <algorithm>
#include <memory>
#include <span>

#include "app/key_legend.h"
#include "app/loans.h"
#include "app/main_program.h"
#include "app/pickers.h"
#include "app/receipt.h"
#include "registers/keyrental_registers.h"
#include "screen/input_fields.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/table_view.h"
#include "text/text.h"

namespace keyrental::app {
namespace {

namespace keys = registers::key_register;
namespace outs = registers::out_register;
namespace customer_fields = registers::customer_register;
using screen::KeyCode;

constexpr int kKeyNumberWidth = 9;

// Places on the lending screen.
constexpr int kDateColumn = 1, kDateRow = 4;
constexpr int kCustomerColumn = 32, kCustomerRow = 4;
constexpr int kReceiptColumn = 68, kReceiptRow = 6, kReceiptRows = 12;
constexpr int kCustomerPickerColumn = 4, kCustomerPickerRow = 7, kCustomerPickerRows = 10;
constexpr int kKeyPickerColumn = 2, kKeyPickerRow = 7, kKeyPickerRows = 14;

void DefineReceiptColumn(screen::TableSetup& setup, ReceiptKeyList& list) {
  screen::DefineColumn(setup.definitions, std::span<std::string>(list.key_numbers), 'S', 1, 10, 0,
                       kKeyNumberWidth, 0, 0, "Nyckelnr", false);
}

screen::TableSetup ReceiptTable(int column, int row, int rows, const ReceiptKeyList& list) {
  screen::TableSetup setup;
  setup.x0 = column;
  setup.y0 = row;
  setup.lines = rows;
  setup.columns = 1;
  setup.max_rows = kReceiptKeysMax;
  setup.first_row = 1;
  setup.last_row = list.count;
  setup.title = "KVITTO";
  setup.highlight = true;
  return setup;
}

// "Kund: " + number + " " + name at the customer's place on the task screen.
void ShowChosenCustomer(const Post& customer) {
  screen::GotoXY(kCustomerColumn, kCustomerRow);
  screen::ClearToEndOfLine();
  screen::WriteAt(kCustomerColumn, kCustomerRow,
                  "Kund: " + customer.Field(customer_fields::kNumber) + " " +
                      customer.Field(customer_fields::kName));
}

// The steps of a lending, in their order. Each step runs, and then the key
// that ended it (the last key read, which the steps that read none keep)
// chooses the next one in NextStep.
enum class LendingStep {
  kDate,          // the lending date
  kCustomer,      // the customer picker
  kPickKey,       // the key picker; F3 edits the receipt's key list
  kAddKey,        // the picked key into the receipt's key list (not on F10)
  kShowAddedKey,  // the added key into the small table "KVITTO"
  kStore,         // the loans stored and the receipt printed
  kDone,
};

// The registers of one lending and its working state.
struct Lending {
  RegisterHandle keys = 0;
  RegisterHandle out = 0;
  RegisterHandle history = 0;
  RegisterHandle customers = 0;
  std::unique_ptr<Post> customer = registers::NewPost();
  std::unique_ptr<Post> key_post = registers::NewPost();
  ReceiptKeyList list;
  std::string date;
  LendingStep step = LendingStep::kDate;
  int16_t key = 0;
  bool added = false;
  bool stored = false;
  bool customer_gone = false;  // the last store found the customer deleted
};

void ReadDate(Lending& l) {
  ShowKeyLegend(kLegendConfirm, kSubjectNone);
  l.date = ReadDeskDate(kDateColumn, kDateRow, "Ange utl\x84mningsdatum: ", l.date, l.key);
}

void PickCustomer(Lending& l) {
  CustomerPicker(l.customers, kCustomerPickerColumn, kCustomerPickerRow, kCustomerPickerRows,
                 *l.customer, l.key);
  // Only a chosen customer is shown; Ctrl-Home goes back to the date and
  // leaves the screen as the date left it.
  if (l.key == screen::kKeyEnter) {
    ShowChosenCustomer(*l.customer);
    ShowReceiptKeyList(l.list, kReceiptColumn, kReceiptRow, kReceiptRows);
  }
}

// The key picker; F3 edits the receipt's key list and then, its Esc turned
// into key 0, lets the picker open again.
void PickKey(Lending& l) {
  KeyPicker(l.keys, l.out, l.customers, kKeyPickerColumn, kKeyPickerRow, kKeyPickerRows,
            *l.key_post, l.key, true);
  if (l.key == screen::kKeyF3) {
    EditReceiptKeyList(kReceiptColumn, kReceiptRow, kReceiptRows, l.list, l.key);
    if (l.key == screen::kKeyEsc) l.key = 0;
  }
}

// F10 finishes without adding; the added flag then keeps the next step from
// writing the last key a second time.
void AddPickedKey(Lending& l) {
  l.added = false;
  if (l.key != screen::kKeyF10) {
    AddToReceiptKeyList(l.list, l.customer->Field(customer_fields::kNumber),
                        l.key_post->Field(keys::kNumber), l.date, l.added);
  }
}

void RunStep(Lending& l) {
  switch (l.step) {
    case LendingStep::kDate: ReadDate(l); break;
    case LendingStep::kCustomer: PickCustomer(l); break;
    case LendingStep::kPickKey: PickKey(l); break;
    case LendingStep::kAddKey: AddPickedKey(l); break;
    case LendingStep::kShowAddedKey:
      if (l.added) ShowAddedKey(kReceiptColumn, kReceiptRow, kReceiptRows + 1, l.list);
      break;
    case LendingStep::kStore:
      l.stored = StoreLending(l.out, l.history, l.keys, l.customers, l.list, *l.customer,
                              l.customer_gone);
      if (!l.stored) ShowReceiptKeyList(l.list, kReceiptColumn, kReceiptRow, kReceiptRows);
      break;
    case LendingStep::kDone: break;
  }
}

// The step after `step` ended with `key`. Esc ends the lending from any step
// with nothing stored; a key a step does not name runs the step again.
// Enter and F10 go forward alike, except that Enter after a key was added
// opens the key picker again while F10 goes on to store: the key picker's
// F10 is kept through kAddKey and kShowAddedKey, so the one key press adds
// nothing, stores and ends.
LendingStep NextStep(LendingStep step, int16_t key, bool stored, bool customer_gone) {
  if (key == screen::kKeyEsc) return LendingStep::kDone;
  bool forward = key == screen::kKeyEnter || key == screen::kKeyF10;
  switch (step) {
    case LendingStep::kDate:
      return forward ? LendingStep::kCustomer : step;
    case LendingStep::kCustomer:
      if (key == screen::kKeyCtrlHome) return LendingStep::kDate;
      return forward ? LendingStep::kPickKey : step;
    case LendingStep::kPickKey:
      return forward ? LendingStep::kAddKey : step;
    case LendingStep::kAddKey:
      return forward ? LendingStep::kShowAddedKey : step;
    case LendingStep::kShowAddedKey:
      if (key == screen::kKeyEnter) return LendingStep::kPickKey;
      return key == screen::kKeyF10 ? LendingStep::kStore : step;
    case LendingStep::kStore:
      // Reached only with the F10 that finished the key picker. A lending
      // refused because another desk lent a chosen key meanwhile goes back
      // to the key picker with the other keys kept; one whose customer was
      // deleted meanwhile goes back to the customer picker.
      if (stored) return LendingStep::kDone;
      return customer_gone ? LendingStep::kCustomer : LendingStep::kPickKey;
    case LendingStep::kDone:
      return step;
  }
  return LendingStep::kDone;
}

}  // namespace

void AddToReceiptKeyList(ReceiptKeyList& list, std::string_view customer_number,
                         std::string_view key_number, std::string_view date, bool& added) {
  auto used_end = list.key_numbers.begin() + std::clamp<int>(list.count, 0, kReceiptKeysMax);
  added = list.count < kReceiptKeysMax &&
          std::find(list.key_numbers.begin(), used_end, key_number) == used_end;
  if (!added) return;
  list.customer_number = std::string(customer_number.substr(0, 4));
  list.date = std::string(date.substr(0, 6));
  list.key_numbers[static_cast<size_t>(list.count)] = std::string(key_number.substr(0, kKeyNumberWidth));
  ++list.count;
}

void ShowReceiptKeyList(ReceiptKeyList& list, int column, int row, int rows) {
  screen::TableSetup setup = ReceiptTable(column, row, rows, list);
  DefineReceiptColumn(setup, list);
  setup.allowed = screen::PickKeys();
  setup.interactive = false;
  screen::TableCursor cursor;
  cursor.used_rows = list.count;
  cursor.row = 1;
  cursor.line = 1;
  cursor.column = 1;
  screen::TableView(setup, cursor);
}

void EditReceiptKeyList(int column, int row, int rows, ReceiptKeyList& list, int16_t& key) {
  ShowKeyLegend(kLegendRows, kSubjectNone);
  screen::TableSetup setup = ReceiptTable(column, row, rows, list);
  DefineReceiptColumn(setup, list);
  setup.exit_keys = screen::MakeExitKeys({screen::kKeyEsc});
  setup.allowed = screen::ListKeys();
  setup.interactive = true;
  screen::TableCursor cursor;
  cursor.used_rows = list.count;
  cursor.row = 1;
  cursor.line = 0;
  cursor.column = 1;
  screen::TableView(setup, cursor);
  list.count = static_cast<int16_t>(std::clamp(cursor.used_rows, 0, kReceiptKeysMax));
  key = cursor.key;
}

void ShowAddedKey(int column, int row, int rows, const ReceiptKeyList& list) {
  if (list.count <= 0) return;
  screen::SavedWindow window = screen::GetWindow();
  screen::ColourEntry colour = screen::SaveColour();
  screen::SetColour(screen::Normal);
  screen::SetWindow(column + 1, row + 3, column + 10, row + rows + 1);
  int line = list.count;
  if (list.count >= rows) {
    screen::GotoXY(1, 1);
    screen::DeleteLine();
    line = rows - 1;
  }
  screen::WriteAt(1, line, text::Justify(list.key_numbers[static_cast<size_t>(list.count - 1)],
                                           kKeyNumberWidth, 'V'));
  screen::SetWindowFrom(window);
  screen::RestoreColour(colour);
}

bool StoreLending(RegisterHandle out, RegisterHandle history, RegisterHandle keys_handle,
                  RegisterHandle customers, ReceiptKeyList& list, const Post& customer,
                  bool& customer_gone) {
  LendingOutcome outcome = CommitLending(out, history, keys_handle, customers, list);
  customer_gone = outcome.customer_gone;
  if (outcome.out_of_numbers) {
    screen::PressAnyKey(kOutOfReceiptNumbers);
    return false;
  }
  if (!outcome.Stored()) {
    // A customer deleted meanwhile takes the whole list with it: the clerk
    // picks a customer again and starts a new list.
    if (outcome.customer_gone) {
      screen::PressAnyKey(CustomerGoneMessage(list.customer_number));
      RemoveFromReceiptKeyList(list, ListedKeys(list));
      return false;
    }
    for (const std::string& key_number : outcome.gone) screen::PressAnyKey(KeyGoneMessage(key_number));
    for (const std::string& key_number : outcome.refused) {
      screen::PressAnyKey(AlreadyLentMessage(key_number));
    }
    RemoveFromReceiptKeyList(list, outcome.gone);
    RemoveFromReceiptKeyList(list, outcome.refused);
    return false;
  }
  for (const std::string& message : outcome.messages) screen::PressAnyKey(message);
  // The loans are stored: a receipt not printed (Esc in the printer list,
  // after a failed printout or not) is said, and can be printed from the
  // history.
  bool printed = PrintReceipt(keys_handle, list, outcome.receipt, customer);
  if (list.count > 0) {
    if (printed) {
      screen::TimedNotice(ReceiptPrintedMessage(outcome.receipt));
    } else {
      screen::PressAnyKey(kReceiptNotPrinted);
    }
  }
  return true;
}

void LendKeys() {
  Lending l;
  l.keys = OpenDeskRegister(kKeyRegisterPath, 2);
  l.out = OpenDeskRegister(kOutRegisterPath, 3);
  l.history = OpenDeskRegister(kHistoryRegisterPath, 1);
  l.customers = OpenDeskRegister(kCustomerRegisterPath, 1);
  screen::ClearLines(3, 25);
  l.date = screen::ShortDateText();
  while (l.step != LendingStep::kDone) {
    RunStep(l);
    l.step = NextStep(l.step, l.key, l.stored, l.customer_gone);
  }
  CloseDeskRegister(l.keys);
  CloseDeskRegister(l.out);
  CloseDeskRegister(l.history);
  CloseDeskRegister(l.customers);
}

}  // namespace keyrental::app
