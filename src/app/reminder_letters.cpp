/*
 * Turns a list of overdue loans into one letter per customer and prints them as a single printout.
 * PrintReminderLetters first has CustomersOf fetch the customers, then picks out each customer's
 * loans and writes the lines that ReminderLetterLines composes. Composing is kept apart from
 * printing: the line functions only return text, while the output channel is used in the print
 * loop alone.
 */
#include "app/reminder_letters.h"

#include <map>

#include "app/main_program.h"
#include "printing/output_channel.h"
#include "printing/print_output.h"
#include "printing/printer_choice.h"
#include "registers/keyrental_registers.h"
#include "screen/screen.h"
#include "text/text.h"

namespace keyrental::app {
namespace {

namespace customer_fields = registers::customer_register;

constexpr int kPrinterColumn = 24;
constexpr int kPrinterRow = 5;

// The customer of each number among `overdue`, looked up once each.
std::map<std::string, Post> CustomersOf(const std::vector<registers::LoanRow>& overdue) {
  // The map decides the order of the letters. Its keys compare as text, so a number "10" comes
  // before "9".
  std::map<std::string, Post> customers;
  RegisterHandle handle = OpenDeskRegister(kCustomerRegisterPath, 1);
  auto work = registers::NewPost();
  for (const registers::LoanRow& loan : overdue) {
    // A customer with several overdue keys appears several times in the list; only the first loan
    // causes a lookup.
    if (customers.count(loan.customer_number) != 0) continue;
    Post& customer = customers[loan.customer_number];
    int32_t number = 0;
    if (FindPostExactly(handle, customer_fields::kNumber, loan.customer_number, number, *work)) {
      customer = *work;
    } else {
      // The number is filled in by hand because no post was found to copy, and the letter prints
      // it on its "Kundnr: " line.
      customer.Field(customer_fields::kNumber) = loan.customer_number;
      customer.Field(customer_fields::kName) = std::string(registers::kCustomerMissing);
    }
  }
  CloseDeskRegister(handle);
  return customers;
}

}  // namespace

std::string ReminderHeading() {
  return text::Justify("Nyckelnr", 11, 'V') + text::Justify("Beskrivning", 31, 'V') +
         text::Justify("Kvitto", 7, 'V') + text::Justify("Utdatum", 11, 'V') + "Dagar \x94ver";
}

std::string ReminderKeyLine(const registers::LoanRow& loan) {
  // The widths must match those in ReminderHeading, or the texts slip out from under their
  // headings: 11, 31, 7 and 11 place the last column at character 61.
  return text::Justify(loan.key_number, 11, 'V') + text::Justify(loan.description, 31, 'V') +
         text::Justify(loan.receipt, 7, 'V') + text::Justify(registers::LongDateText(loan.out_date), 11, 'V') +
         RightAligned(text::LongToText(loan.days_over), 10);
}

std::vector<std::string> ReminderLetterLines(const Post& customer, const std::vector<registers::LoanRow>& loans,
                                             int loan_period) {
  const std::string& organisation = OrganisationName();
  std::vector<std::string> lines = {
      "",
      screen::DateText() + text::Justify("P\x8FMINNELSE", 62 - static_cast<int>(organisation.size()), 'M') +
          organisation,
      "",
      "Kundnr: " + customer.Field(customer_fields::kNumber),
      "",
      customer.Field(customer_fields::kName),
      customer.Field(customer_fields::kAddress),
      customer.Field(customer_fields::kPostalAddress),
      "",
      "",
      "Enligt v\x86ra noteringar har Ni nedanst\x86" "ende nycklar l\x86nade l\x84ngre \x84n",
      "l\x86netiden, " + text::LongToText(loan_period) + " dagar. Vi ber Er \x86terl\x84mna dem snarast.",
      "",
      DoubleRule(),
      ReminderHeading(),
      DoubleRule(),
  };
  for (const registers::LoanRow& loan : loans) lines.push_back(ReminderKeyLine(loan));
  // Counts up from the number of loans instead of subtracting, as an unsigned 30 - 31 would wrap
  // to a huge number. 4 loans give 26 empty lines, 31 give none.
  for (size_t i = loans.size(); i < static_cast<size_t>(kReminderKeyLinesBeforeFill); ++i) lines.emplace_back();
  lines.insert(lines.end(), {"", "", "Med v\x84nlig h\x84lsning", organisation});
  return lines;
}

bool PrintReminderLetters(const std::vector<registers::LoanRow>& overdue, int loan_period) {
  // Read once before the printer list opens, so a repeated printout uses the same customers and
  // the register is already closed while the clerk chooses.
  std::map<std::string, Post> customers = CustomersOf(overdue);
  while (printing::ChoosePrinter(kPrinterColumn, kPrinterRow, kDeskPrinterDirectory)) {
    for (const auto& [number, customer] : customers) {
      // After an output failure no more letters are composed, but EndPrinting below is still
      // reached to finish the printout. A new attempt starts again with the first customer.
      if (printing::OutputFailed()) break;
      std::vector<registers::LoanRow> loans;
      // Walks the whole list for each customer, which keeps that customer's loans in the order
      // they had there.
      for (const registers::LoanRow& loan : overdue) {
        if (loan.customer_number == number) loans.push_back(loan);
      }
      for (const std::string& line : ReminderLetterLines(customer, loans, loan_period)) {
        printing::WriteOutputLine(line);
      }
      printing::WriteControl(printing::NewPageCommand());
    }
    if (printing::EndPrinting()) return true;
  }
  return false;
}

}  // namespace keyrental::app
