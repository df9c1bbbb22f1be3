#include "app/returning.h"

#include <memory>
#include <span>

#include "app/key_legend.h"
#include "app/lists.h"
#include "app/loans.h"
#include "app/main_program.h"
#include "app/pickers.h"
#include "registers/keyrental_registers.h"
#include "screen/input_fields.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/table_view.h"

namespace keyrental::app {
namespace {

namespace keys = registers::key_register;
namespace outs = registers::out_register;
namespace ins = registers::in_register;
namespace customer_fields = registers::customer_register;

// Places on the return screen.
constexpr int kDateColumn = 1, kDateRow = 4;
constexpr int kCustomerColumn = 32, kCustomerRow = 4;
constexpr int kReceiptColumn = 68, kReceiptRow = 6, kReceiptRows = 12;
constexpr int kCustomerPickerColumn = 4, kCustomerPickerRow = 7, kCustomerPickerRows = 10;
constexpr int kTableColumn = 2, kTableRow = 6, kTableRows = 12;

void DefineCustomerKeyColumns(screen::TableSetup& setup, CustomerKeyList& list) {
  screen::TableColumns& columns = setup.definitions;
  screen::DefineColumn(columns, std::span<std::string>(list.key_numbers), 'S', 1, 9, 0, 9, 0, 0,
                       "Nyckelnr", false);
  screen::DefineColumn(columns, std::span<std::string>(list.descriptions), 'S', 2, 46, 0, 50, 0, 0,
                       "Beskrivning", false);
  screen::DefineColumn(columns, std::span<std::string>(list.receipt_numbers), 'S', 3, 6, 0, 6, 0, 0,
                       "Kvitto", false);
}

// The steps of a return, in their order. Each step runs, and then the key
// that ended it (the last key read, which the steps that read none keep)
// chooses the next one in NextStep.
enum class ReturnStep {
  kDate,          // the return date
  kCustomer,      // the customer picker
  kCollectLoans,  // the customer's loans read from the out-register
  kPickLoan,      // the table "UTLÄMNADE NYCKLAR"; F3 edits the return's key list
  kAddKey,        // the chosen loan's key into the return's key list (not on F10)
  kShowAddedKey,  // the added key into the small table "KVITTO"
  kStore,         // the returns stored
  kDone,
};

// The registers of one return and its working state.
struct Return {
  RegisterHandle keys = 0;
  RegisterHandle out = 0;
  RegisterHandle in = 0;
  RegisterHandle history = 0;
  std::unique_ptr<Post> customer = registers::NewPost();
  ReceiptKeyList list;
  CustomerKeyList loans;
  std::string date;
  int table_row = 1;
  ReturnStep step = ReturnStep::kDate;
  int16_t key = 0;
  bool added = false;
  bool has_loans = false;
  bool stored = false;
};

void ReadDate(Return& r) {
  ShowKeyLegend(kLegendConfirm, kSubjectNone);
  r.date = ReadDeskDate(kDateColumn, kDateRow, "Ange inl\x84mningsdatum: ", r.date, r.key);
}

void ChooseCustomer(Return& r) {
  RegisterHandle customers = OpenDeskRegister(kCustomerRegisterPath, 1);
  CustomerPicker(customers, kCustomerPickerColumn, kCustomerPickerRow, kCustomerPickerRows,
                 *r.customer, r.key);
  // Only a chosen customer is shown; Ctrl-Home goes back to the date and
  // leaves the screen as the date left it.
  if (r.key == screen::kKeyEnter) {
    screen::GotoXY(kCustomerColumn, kCustomerRow);
    screen::ClearToEndOfLine();
    screen::WriteAt(kCustomerColumn, kCustomerRow,
                    "Kund: " + r.customer->Field(customer_fields::kNumber) + " " +
                        r.customer->Field(customer_fields::kName));
    ShowReceiptKeyList(r.list, kReceiptColumn, kReceiptRow, kReceiptRows);
  }
  CloseDeskRegister(customers);
}

void CollectLoans(Return& r) {
  int16_t remembered = registers::CurrentKey(r.out);
  registers::SelectKey(r.out, 2);
  CollectCustomerKeys(r.out, r.keys, r.customer->Field(customer_fields::kNumber), r.loans,
                      r.has_loans);
  registers::SelectKey(r.out, remembered);
}

// The table of the customer's loans; F3 edits the return's key list and
// then, its Esc turned into key 0, lets the table open again.
void PickLoan(Return& r) {
  ShowCustomerKeys(r.loans, kTableColumn, kTableRow, kTableRows, *r.customer, r.key, r.table_row,
                   true);
  if (r.key == screen::kKeyF3) {
    EditReceiptKeyList(kReceiptColumn, kReceiptRow, kReceiptRows, r.list, r.key);
    if (r.key == screen::kKeyEsc) r.key = 0;
  }
}

// F10 finishes without adding; the added flag then keeps the next step from
// writing the last key a second time.
void AddChosenKey(Return& r) {
  r.added = false;
  if (r.key != screen::kKeyF10 && r.table_row >= 1 && r.table_row <= r.loans.count) {
    AddToReceiptKeyList(r.list, r.customer->Field(customer_fields::kNumber),
                        r.loans.key_numbers[static_cast<size_t>(r.table_row - 1)], r.date,
                        r.added);
  }
}

void RunStep(Return& r) {
  switch (r.step) {
    case ReturnStep::kDate: ReadDate(r); break;
    case ReturnStep::kCustomer: ChooseCustomer(r); break;
    case ReturnStep::kCollectLoans: CollectLoans(r); break;
    case ReturnStep::kPickLoan: PickLoan(r); break;
    case ReturnStep::kAddKey: AddChosenKey(r); break;
    case ReturnStep::kShowAddedKey:
      if (r.added) ShowAddedKey(kReceiptColumn, kReceiptRow, kReceiptRows + 1, r.list);
      break;
    case ReturnStep::kStore:
      r.stored = StoreReturn(r.in, r.out, r.history, r.keys, r.list);
      if (!r.stored) ShowReceiptKeyList(r.list, kReceiptColumn, kReceiptRow, kReceiptRows);
      break;
    case ReturnStep::kDone: break;
  }
}

// The step after the current one ended with the last key. Esc ends the
// return from any step with nothing stored; a key a step does not name runs
// the step again. Enter and F10 go forward alike, except that Enter after a
// key was added collects the loans again and reopens their table while F10
// goes on to store: the table's F10 is kept through kAddKey and
// kShowAddedKey, so the one key press adds nothing, stores and ends. A
// customer without loans sends the clerk back to the customer picker.
ReturnStep NextStep(const Return& r) {
  if (r.key == screen::kKeyEsc) return ReturnStep::kDone;
  bool forward = r.key == screen::kKeyEnter || r.key == screen::kKeyF10;
  switch (r.step) {
    case ReturnStep::kDate:
      return forward ? ReturnStep::kCustomer : r.step;
    case ReturnStep::kCustomer:
      if (r.key == screen::kKeyCtrlHome) return ReturnStep::kDate;
      return forward ? ReturnStep::kCollectLoans : r.step;
    case ReturnStep::kCollectLoans:
      if (!forward) return r.has_loans ? r.step : ReturnStep::kDate;
      return r.has_loans ? ReturnStep::kPickLoan : ReturnStep::kCustomer;
    case ReturnStep::kPickLoan:
      return forward ? ReturnStep::kAddKey : r.step;
    case ReturnStep::kAddKey:
      return forward ? ReturnStep::kShowAddedKey : r.step;
    case ReturnStep::kShowAddedKey:
      if (r.key == screen::kKeyEnter) return ReturnStep::kCollectLoans;
      return r.key == screen::kKeyF10 ? ReturnStep::kStore : r.step;
    case ReturnStep::kStore:
      // Reached only with the F10 that finished the table. A return refused
      // because another desk returned a chosen key meanwhile collects the
      // loans again, the other keys kept.
      return r.stored ? ReturnStep::kDone : ReturnStep::kCollectLoans;
    case ReturnStep::kDone:
      return r.step;
  }
  return ReturnStep::kDone;
}

}  // namespace

bool AppendCustomerKeys(RegisterHandle out, RegisterHandle keys_handle,
                        std::string_view customer_number, CustomerKeyList& list) {
  auto loan = registers::NewPost();
  auto key_post = registers::NewPost();
  int32_t number = 0;
  if (!FindPostExactly(out, outs::kCustomerNumber, customer_number, number, *loan)) return false;
  while (number != 0 && loan->Field(outs::kCustomerNumber) == customer_number &&
         list.count < kCustomerKeysMax) {
    size_t i = static_cast<size_t>(list.count);
    list.key_numbers[i] = loan->Field(outs::kKeyNumber).substr(0, 9);
    list.receipt_numbers[i] = loan->Field(outs::kReceiptNumber).substr(0, 6);
    int32_t key_number = 0;
    if (FindPostExactly(keys_handle, keys::kNumber, list.key_numbers[i], key_number, *key_post)) {
      list.descriptions[i] = key_post->Field(keys::kDescription).substr(0, 50);
    } else {
      list.descriptions[i] = "FINNS EJ I NYCKELREG !!";
    }
    ++list.count;
    number = registers::StepForward(out, 1);
    if (number != 0) registers::ReadPost(out, number, *loan);
  }
  return true;
}

void CollectCustomerKeys(RegisterHandle out, RegisterHandle keys_handle,
                         std::string_view customer_number, CustomerKeyList& list, bool& has_keys) {
  list.count = 0;
  has_keys = AppendCustomerKeys(out, keys_handle, customer_number, list);
  if (!has_keys) screen::PressAnyKey("INGA NYCKLAR FINNS REGISTRERADE P\x8F KUNDEN !");
}

void ShowCustomerKeys(CustomerKeyList& list, int column, int row, int rows, const Post& customer,
                      int16_t& key, int& current_row, bool return_mode) {
  screen::SavedWindow window = screen::GetWindow();
  screen::FullScreenWindow();
  screen::PushScreen();
  ShowKeyLegend(kLegendCustomerKeys, kSubjectNone);
  screen::TableSetup setup;
  setup.x0 = column;
  setup.y0 = row;
  setup.lines = rows;
  setup.columns = 3;
  setup.max_rows = kCustomerKeysMax;
  setup.first_row = 1;
  setup.last_row = list.count;
  setup.exit_keys = return_mode ? screen::MakeExitKeys({screen::kKeyF1, screen::kKeyEsc,
                                                        screen::kKeyEnter, screen::kKeyF3,
                                                        screen::kKeyF10})
                                : screen::MakeExitKeys({screen::kKeyF1, screen::kKeyEsc});
  setup.allowed = screen::PickKeys();
  setup.title = "UTL\x8EMNADE NYCKLAR";
  setup.highlight = true;
  setup.interactive = true;
  setup.characters = return_mode;
  screen::TableCursor cursor;
  cursor.used_rows = list.count;
  cursor.row = 1;
  cursor.line = 1;
  cursor.column = 1;
  int kept = 0;  // a typed character that closed the last box
  for (;;) {
    if (kept != 0) {
      key = static_cast<int16_t>(kept);
      kept = 0;
    } else {
      DefineCustomerKeyColumns(setup, list);
      screen::TableView(setup, cursor);
      key = cursor.key;
    }
    if (return_mode && screen::IsTypedCharacter(key)) {
      // A typed key number picks its loan as Enter on its row would.
      std::string typed = ReadTypedKeyNumber(key);
      key = 0;
      if (typed.empty()) continue;
      int found = 0;
      for (int i = 0; i < list.count && found == 0; ++i) {
        if (list.key_numbers[static_cast<size_t>(i)] == typed) found = i + 1;
      }
      if (found == 0) {
        kept = PressAnyKeyKeepingTyped("NYCKEL " + typed + " \x8ER EJ UTL\x8EMNAD TILL KUNDEN !");
        continue;
      }
      cursor.row = found;
      cursor.line = 0;
      key = screen::kKeyEnter;
      break;
    }
    if (key == screen::kKeyF1) PrintCustomerKeyList(customer, list);
    if (key == screen::kKeyEsc) break;
    if (return_mode && (key == screen::kKeyEnter || key == screen::kKeyF10 || key == screen::kKeyF3)) {
      break;
    }
  }
  current_row = cursor.row;
  screen::FullScreenWindow();
  screen::PopScreen();
  screen::SetWindowFrom(window);
}

bool StoreReturn(RegisterHandle in, RegisterHandle out, RegisterHandle history, RegisterHandle keys_handle,
                 ReceiptKeyList& list) {
  ReturnOutcome outcome = CommitReturn(in, out, history, keys_handle, list);
  if (!outcome.Stored()) {
    for (const std::string& refusal : outcome.refusals) screen::PressAnyKey(refusal);
    RemoveFromReceiptKeyList(list, outcome.refused);
    return false;
  }
  for (const std::string& message : outcome.messages) screen::PressAnyKey(message);
  if (outcome.keys_returned > 0) screen::TimedNotice(KeysReturnedMessage(outcome.keys_returned));
  return true;
}

void ReturnKeys() {
  Return r;
  r.keys = OpenDeskRegister(kKeyRegisterPath, 1);
  r.out = OpenDeskRegister(kOutRegisterPath, 1);
  r.in = OpenDeskRegister(kInRegisterPath, 1);
  r.history = OpenDeskRegister(kHistoryRegisterPath, 1);
  screen::ClearLines(3, 25);
  r.date = screen::ShortDateText();
  while (r.step != ReturnStep::kDone) {
    RunStep(r);
    r.step = NextStep(r);
  }
  CloseDeskRegister(r.keys);
  CloseDeskRegister(r.out);
  CloseDeskRegister(r.in);
  CloseDeskRegister(r.history);
}

}  // namespace keyrental::app
