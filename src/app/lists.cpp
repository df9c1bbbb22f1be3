/*
 * Prints registers and prepared key lists as paged lists, and runs the screen task that shows the
 * keys held under a customer name. The print loops here pick a printer, send the margin command
 * and the first header, add text through WriteListLine, which breaks pages, close with
 * EndPrintout, and ask printing::EndPrinting for the result; false leads back to the printer
 * choice. A Printout carries the page and line counters through these calls, while the output
 * channel behind the printing functions is shared state, so the printer must be chosen before
 * anything is written. The ListPrintout functions offer the same paging to other modules.
 */
#include "app/lists.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/main_program.h"
#include "app/pickers.h"
#include "printing/output_channel.h"
#include "printing/print_output.h"
#include "printing/printer_choice.h"
#include "registers/keyrental_registers.h"
#include "screen/input_fields.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "text/text.h"

namespace keyrental::app {
namespace {

namespace keys = registers::key_register;
namespace ins = registers::in_register;
namespace customer_fields = registers::customer_register;

// Rows of the printer list of each printout.
constexpr int kPrinterColumn = 24;
constexpr int kListPrinterRow = 5;
constexpr int kCustomerKeysPrinterRow = 10;
constexpr int kIncomingPrinterRow = 7;

// One printout under way: the page and line counters of its pages.
struct Printout {
  int kind = 0;
  std::string title;
  // Zero until ListPageHeader raises it, so the first header prints page 1.
  int16_t page = 0;
  // Lines used on the current page, header included: kHeaderLines right after a header, then one
  // more for each list line.
  int16_t line = 0;
};

// The margin command and the header of page 1.
Printout BeginPrintout(int kind, std::string title) {
  Printout printout{kind, std::move(title)};
  printing::WriteControl(printing::LeftMarginCommand(7));
  ListPageHeader(printout.page, printout.line, printout.kind, printout.title);
  return printout;
}

void WriteListLine(Printout& printout, std::string_view text) {
  if (printout.line >= kPageLines) {
    printing::WriteControl(printing::NewPageCommand());
    ListPageHeader(printout.page, printout.line, printout.kind, printout.title);
  }
  printing::WriteOutputLine(text);
  ++printout.line;
}

void EndPrintout() {
  // Takes back the margin of 7 set at the start, so that it does not stay in force after this
  // list.
  printing::WriteControl(printing::LeftMarginCommand(0));
  printing::WriteControl(printing::NewPageCommand());
}

// The printout of every post of a register in key 1 order.
void PrintRegister(std::string_view path, int kind, std::string title,
                   const std::function<std::string(const Post&)>& line_of) {
  auto post = registers::NewPost();
  screen::ClearLines(3, 25);
  // Leaving the printer choice ends the task. A printout that failed comes round to the choice
  // again and is printed from page 1.
  while (printing::ChoosePrinter(kPrinterColumn, kListPrinterRow, kDeskPrinterDirectory)) {
    printing::WriteControl(printing::LeftMarginCommand(7));
    // Opened anew for each try, so a second printout does not continue from the place where the
    // failed one stopped.
    RegisterHandle handle = OpenDeskRegister(path, 1);
    // The title is copied, not moved, because a later turn of the loop needs it again.
    Printout printout{kind, title};
    ListPageHeader(printout.page, printout.line, printout.kind, printout.title);
    int32_t count = registers::CountPosts(handle);
    // The count, taken before the walk, bounds it, and a failed output ends it early. A register
    // with no posts still gives one page holding only the header.
    for (int32_t i = 0; i < count && !printing::OutputFailed(); ++i) {
      int32_t number = registers::StepForward(handle, 1);
      if (number == 0) {
        // The index holds fewer entries than the register live posts: a
        // damaged register stops here rather than print a list cut short.
        registers::CheckWalkedAll(handle, i);
        break;
      }
      registers::ReadPost(handle, number, *post);
      WriteListLine(printout, line_of(*post));
    }
    EndPrintout();
    CloseDeskRegister(handle);
    if (printing::EndPrinting()) return;
  }
}

std::string FieldOrMissing(RegisterHandle handle, int field, std::string_view text, int wanted,
                           std::string_view missing, Post& work) {
  // Returns a copy of the field, so the caller may reuse the same work post for the next lookup.
  // When no post matches, the text in missing takes its place and the list line is still printed.
  int32_t number = 0;
  if (FindPostExactly(handle, field, text, number, work)) return work.Field(wanted);
  return std::string(missing);
}

// Prints and removes the in-register posts of `date`. They are removed only
// once the printout has ended without an error (the spooler took the whole
// job): a printout that failed leaves them for the next try. False when the
// printout failed.
bool PrintIncomingOf(const std::string& date) {
  RegisterHandle in = OpenDeskRegister(kInRegisterPath, 1);
  RegisterHandle keys_handle = OpenDeskRegister(kKeyRegisterPath, 1);
  RegisterHandle customers = OpenDeskRegister(kCustomerRegisterPath, 1);
  auto returned = registers::NewPost();
  auto next = registers::NewPost();
  auto work = registers::NewPost();
  int32_t number = 0;
  // The record number and a copy of each post listed, kept so that deletion can wait until the
  // result of the printout is known.
  std::vector<std::pair<int32_t, Post>> printed;
  // Finds the post where the walk starts. Without one, only the message is shown and no page is
  // begun.
  if (!FindPostExactly(in, ins::kDate, date, number, *returned)) {
    screen::PressAnyKey("INGA NYCKLAR INKOMNA " + date);
  } else {
    Printout printout{kIncomingListKind, "INKOMNA NYCKLAR"};
    ListPageHeader(printout.page, printout.line, printout.kind, printout.title);
    // The walk stops at the first post with another date, so it relies on the posts of one date
    // lying together in the order that ReadNextPost follows.
    while (number != 0 && returned->Field(ins::kDate) == date && !printing::OutputFailed()) {
      const std::string& key_number = returned->Field(ins::kKeyNumber);
      const std::string& customer_number = returned->Field(ins::kCustomerNumber);
      std::string description = FieldOrMissing(keys_handle, keys::kNumber, key_number,
                                                keys::kDescription, "FINNS EJ I NYCKELREG !", *work);
      std::string name = FieldOrMissing(customers, customer_fields::kNumber, customer_number,
                                        customer_fields::kName, "FINNS EJ I KUNDREG !", *work);
      WriteListLine(printout, IncomingListLine(key_number, description, customer_number, name));
      // The copy must be made before the swap below, since the two work posts are reused for the
      // whole walk.
      printed.emplace_back(number, *returned);
      int32_t next_number = 0;
      registers::ReadNextPost(in, next_number, *next);
      number = next_number;
      // Swaps only the pointers: the post just read becomes the current one, and the old one is
      // the buffer for the next read.
      std::swap(returned, next);
    }
    EndPrintout();
  }
  // Also reached when nothing was found, because the caller has already chosen a printer and
  // written to it.
  bool done = printing::EndPrinting();
  // With the list emptied, the loop below deletes nothing and the same date can be printed again.
  if (!done) printed.clear();
  for (const auto& [printed_number, post] : printed) {
    // A post that cannot be deleted is reported and the rest are still tried; the function's
    // result tells of the printout alone.
    if (!registers::DeletePost(in, printed_number, post).ok()) {
      screen::PressAnyKey("FEL VID BORTTAGNING AV NYCKEL I INREG");
    }
  }
  CloseDeskRegister(customers);
  CloseDeskRegister(keys_handle);
  CloseDeskRegister(in);
  return done;
}

}  // namespace

// The headings are spaced by hand to match the widths in the line functions below, so change both
// together. For kind 6 the widths 10, 7, 26, 12 and 11 put the columns at positions 1, 11, 18, 44,
// 56 and 67. An unknown kind gives an empty heading, which still takes up its line.
std::string ListColumnHeading(int kind) {
  switch (kind) {
    case kCustomerListKind:
      return "Kundnr  Kundnamn                       Adress          "
             "               Ort                      Telefon";
    case kKeyListKind:
      return "Nyckelnr  Beskrivning";
    case kIncomingListKind:
      return "Nyckelnr  Beskrivning                    Kundnr "
             "Kundnamn";
    case kLoansOutListKind:
      return "Nyckelnr  Kundnr Kundnamn                       Utdatum Dagar F\x94rsenad";
    case kHistoryListKind:
      return "Kvitto Nyckelnr  Kundnr Utdatum Indatum Utstation       Instation";
    case kOverdueListKind:
      return "Nyckelnr  Kundnr Kundnamn                  Telefon     Utdatum    Dagar";
    case kPeriodListKind:
      return "Kvitto Nyckelnr  Kundnr Kundnamn                  Utdatum    Indatum";
    default:
      return "";
  }
}

void ListPageHeader(int16_t& page, int16_t& line, int kind, std::string_view title) {
  ++page;
  int title_length = static_cast<int>(title.size());
  printing::WriteOutputLine("");
  // The organisation name gets what the title leaves of 68 positions: "KUNDLISTA" has 9
  // characters, so the name is set in 59. A title must therefore stay shorter than 68 characters.
  printing::WriteOutputLine(std::string(title) + " " +
                            text::Justify(text::UpperText(OrganisationName()), 68 - title_length, 'H'));
  printing::WriteOutputLine("");
  printing::WriteOutputLine(screen::DateText() + text::Spaces(50) + "Sida: " +
                            RightAligned(text::LongToText(page), 3));
  printing::WriteOutputLine(DoubleRule());
  printing::WriteOutputLine(ListColumnHeading(kind));
  printing::WriteOutputLine(DoubleRule());
  printing::WriteOutputLine("");
  // Must equal the number of WriteOutputLine calls above, blank ones included; otherwise
  // WriteListLine breaks the pages at the wrong place.
  line = kHeaderLines;
}

// The widths 8, 31, 31, 26 and 12 make a line of 108 positions, wider than the 69 or so of the
// page header.
std::string CustomerListLine(const Post& customer) {
  return text::Justify(customer.Field(customer_fields::kNumber), 8, 'V') +
         text::Justify(customer.Field(customer_fields::kName), 31, 'V') +
         text::Justify(customer.Field(customer_fields::kAddress), 31, 'V') +
         text::Justify(customer.Field(customer_fields::kPostalAddress), 26, 'V') +
         text::Justify(customer.Field(customer_fields::kTelephone), 12, 'V');
}

// The description comes last and is neither padded nor cut, so its length decides the length of
// the line.
std::string KeyListLine(std::string_view key_number, std::string_view description) {
  return text::Justify(key_number, 10, 'V') + std::string(description);
}

std::string IncomingListLine(std::string_view key_number, std::string_view description,
                             std::string_view customer_number, std::string_view customer_name) {
  return text::Justify(key_number, 10, 'V') + text::Justify(description, 31, 'V') +
         text::Justify(customer_number, 7, 'V') + std::string(customer_name);
}

// The widths add up to 71 positions. The day count is set against the right edge, so 7 and 12 days
// line up on their last digit.
std::string OverdueListLine(const registers::LoanRow& loan) {
  return text::Justify(loan.key_number, 10, 'V') + text::Justify(loan.customer_number, 7, 'V') +
         text::Justify(loan.customer_name, 26, 'V') + text::Justify(loan.telephone, 12, 'V') +
         text::Justify(registers::LongDateText(loan.out_date), 11, 'V') +
         RightAligned(text::LongToText(loan.days_out), 5);
}

// The return date ends the line and needs no padding; it starts at position 62, after widths of 7,
// 10, 7, 26 and 11.
std::string PeriodListLine(const registers::HistoryRow& loan) {
  return text::Justify(loan.receipt, 7, 'V') + text::Justify(loan.key_number, 10, 'V') +
         text::Justify(loan.customer_number, 7, 'V') + text::Justify(loan.customer_name, 26, 'V') +
         text::Justify(registers::LongDateText(loan.out_date), 11, 'V') + registers::LongDateText(loan.in_date);
}

void PrintCustomerList() {
  PrintRegister(kCustomerRegisterPath, kCustomerListKind, "KUNDLISTA", CustomerListLine);
}

void PrintKeyList() {
  PrintRegister(kKeyRegisterPath, kKeyListKind, "NYCKELLISTA", [](const Post& key_post) {
    return KeyListLine(key_post.Field(keys::kNumber), key_post.Field(keys::kDescription));
  });
}

void PrintCustomerKeyList(const Post& customer, const CustomerKeyList& list) {
  while (printing::ChoosePrinter(kPrinterColumn, kCustomerKeysPrinterRow, kDeskPrinterDirectory)) {
    Printout printout = BeginPrintout(kKeyListKind, "NYCKELLISTA F\x99R KUND " +
                                                        customer.Field(customer_fields::kNumber) + " " +
                                                        customer.Field(customer_fields::kName));
    // Entries 0 to count - 1 are used, with key_numbers and descriptions running in parallel. An
    // empty list prints a header only.
    for (int i = 0; i < list.count; ++i) {
      size_t n = static_cast<size_t>(i);
      WriteListLine(printout, KeyListLine(list.key_numbers[n], list.descriptions[n]));
    }
    EndPrintout();
    if (printing::EndPrinting()) return;
  }
}

void PrintIncomingKeys() {
  screen::ClearLines(3, 25);
  std::string date = screen::ShortDateText();
  screen::KeyCode key = 0;
  do {
    // The date just entered is offered again at the next prompt; at first it is today's.
    date = screen::ReadDateField(1, 4, "Ange datum: ", date, true, key).substr(0, 6);
    // In a do-while loop, continue goes to the test at the bottom: Esc ends the task there, and
    // other keys ask for the date again.
    if (key != screen::kKeyEnter) continue;
    while (printing::ChoosePrinter(kPrinterColumn, kIncomingPrinterRow, kDeskPrinterDirectory)) {
      printing::WriteControl(printing::LeftMarginCommand(7));
      // False means the printout failed with its posts still in the register, so the printer is
      // chosen again for the same date. Leaving the printer choice returns to the date prompt.
      if (PrintIncomingOf(date)) break;
    }
  } while (key != screen::kKeyEsc);
}

void CollectKeysByCustomerName(RegisterHandle customers, RegisterHandle keys_handle,
                               RegisterHandle out, std::string_view name, CustomerKeyList& list,
                               bool& has_keys) {
  screen::WorkInProgress(28, 11);
  size_t end = name.find_last_not_of(' ');
  // A blank name gives an empty pattern, which matches every customer.
  std::string pattern = text::UpperText(end == std::string_view::npos ? "" : name.substr(0, end + 1));
  list.count = 0;
  auto customer = registers::NewPost();
  int32_t walked = 0;
  // Steps through the customers one at a time, as a match may turn up anywhere in the current key
  // order; walked counts them for the check at the end.
  for (int32_t number = registers::FirstPost(customers, 1);;
       number = registers::StepForward(customers, 1)) {
    if (number == 0) {
      // Every customer was looked at: none may lack its entry.
      registers::CheckWalkedAll(customers, walked);
      break;
    }
    ++walked;
    registers::ReadPost(customers, number, *customer);
    std::string customer_name = text::UpperText(customer->Field(customer_fields::kName));
    // A match at the start of the name is enough: "BERG" takes in both "BERG" and "BERGMAN", while
    // the shorter "BER" does not match.
    if (customer_name.compare(0, pattern.size(), pattern) != 0) continue;
    AppendCustomerKeys(out, keys_handle, customer->Field(customer_fields::kNumber), list);
    // A full list ends the walk early. This way out passes by CheckWalkedAll, which would
    // otherwise compare an unfinished walk with the whole register.
    if (list.count >= kCustomerKeysMax) break;
  }
  has_keys = list.count > 0;
  if (!has_keys) screen::PressAnyKey("INGA NYCKLAR FINNS REGISTRERADE P\x8F KUNDEN !");
}

// Runs three steps in a circle: 1 picks a customer, 2 collects the keys, 3 shows them. The
// customer register stays open throughout, since steps 1 and 2 both use it.
void CustomerKeysList() {
  auto customer = registers::NewPost();
  screen::ClearLines(3, 25);
  RegisterHandle customers = OpenDeskRegister(kCustomerRegisterPath, 2);
  CustomerKeyList list;
  bool has_keys = false;
  int step = 1;
  bool done = false;
  while (!done) {
    // Starts as Enter on each turn, so a step that reads no key moves on by itself. That carries
    // step 2 to step 3, and step 3 back to step 1 when there are no keys to show.
    int16_t key = screen::kKeyEnter;
    if (step == 1) {
      CustomerPicker(customers, 4, 5, 16, *customer, key);
      if (key == screen::kKeyEnter) {
        screen::WriteAt(1, 4,
                        text::Justify(customer->Field(customer_fields::kNumber) + "  " +
                                            customer->Field(customer_fields::kName),
                                        80, 'M'));
      }
    } else if (step == 2) {
      // These two registers are open only while the keys are collected, not while the clerk looks
      // at the table.
      RegisterHandle out = OpenDeskRegister(kOutRegisterPath, 2);
      RegisterHandle keys_handle = OpenDeskRegister(kKeyRegisterPath, 1);
      CollectKeysByCustomerName(customers, keys_handle, out, customer->Field(customer_fields::kName),
                                list, has_keys);
      CloseDeskRegister(out);
      CloseDeskRegister(keys_handle);
    } else if (step == 3 && has_keys) {
      int row = 1;
      ShowCustomerKeys(list, 10, 6, 10, *customer, key, row, false);
    }
    // Enter and Down go forward, with step 3 wrapping round to 1, and Esc ends the task. After
    // another key the same step runs again.
    if (key == screen::kKeyEnter || key == screen::kKeyDown) {
      step = step == 3 ? 1 : step + 1;
    } else if (key == screen::kKeyEsc) {
      done = true;
    }
  }
  CloseDeskRegister(customers);
}

ListPrintout BeginListPrintout(int kind, std::string title) {
  Printout begun = BeginPrintout(kind, std::move(title));
  return {begun.kind, begun.title, begun.page, begun.line};
}

void WriteListPrintoutLine(ListPrintout& printout, std::string_view text) {
  // WriteListLine works on the internal Printout, so the state is copied in and the counters
  // copied back. Without the copy back, line would stay at 8 and no new page would ever begin.
  Printout current{printout.kind, printout.title, printout.page, printout.line};
  WriteListLine(current, text);
  printout.page = current.page;
  printout.line = current.line;
}

void EndListPrintout() { EndPrintout(); }

}  // namespace keyrental::app
