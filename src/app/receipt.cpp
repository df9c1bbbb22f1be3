/*
 * Prints a key receipt as plain lines on whichever printer the clerk picks. PrintReceipt runs the
 * printer loop, WriteReceipt builds the page from top to bottom, and KeyLine looks up each key's
 * description. The lines go to the output channel that the printing module holds open, so
 * ChoosePrinter must have returned true before the first line, and EndPrinting must follow the
 * last.
 */
#include "app/receipt.h"

#include <array>
#include <string>

#include "app/main_program.h"
#include "printing/output_channel.h"
#include "printing/print_output.h"
#include "printing/printer_choice.h"
#include "registers/keyrental_registers.h"
#include "screen/screen.h"
#include "text/text.h"

namespace keyrental::app {
namespace {

namespace keys = registers::key_register;

constexpr int kKeyLinesBeforeFill = 35;

const std::array<const char*, 5> kLiabilityText = {
    "Jag \x84r medveten om att jag \x84r ansvarig f\x94r skador som uppkommer om",
    "nyckeln/nycklarna anv\x84nds felaktigt. Jag kan dessutom st\x84llas till",
    "ekonomiskt ansvar om nyckeln/nycklarna f\x94rkommer.",
    "Alla utkvitterade nycklar skall omedelbart \x86terl\x84mnas efter fullgjort",
    "f\x94rv\x84rv eller p\x86 direkt uppmaning av KQ:s personal.",
};

void Line(std::string_view text) { printing::WriteOutputLine(text); }

std::string KeyLine(RegisterHandle keys_handle, const std::string& key_number, Post& key_post) {
  int32_t number = 0;
  std::string description = "FINNS EJ I NYCKELREG !";
  // The caller's post is reused for key after key, so its description is read only when this key
  // was found; otherwise the preset text stands.
  if (FindPostExactly(keys_handle, keys::kNumber, key_number, number, key_post)) {
    description = key_post.Field(keys::kDescription);
  }
  return text::Justify(key_number, 11, 'V') + description;
}

// The receipt's lines, written to the open output channel.
void WriteReceipt(RegisterHandle keys_handle, const ReceiptKeyList& list, int32_t receipt, const Post& customer,
                  bool copy) {
  // Selected on every call, since the previous attempt left the register on key 2.
  registers::SelectKey(keys_handle, 1);
  auto key_post = registers::NewPost();
  const std::string& organisation = OrganisationName();
  std::string today = screen::DateText();
  Line("");
  Line(today + text::Justify("NYCKELKVITTENS", 62 - static_cast<int>(organisation.size()), 'M') +
       organisation);
  Line("");
  Line("Kvittonr: " + RightAligned(text::LongToText(receipt), 5));
  Line(copy ? "KOPIA" : "");
  Line(DoubleRule());
  Line("Nyckelnr   Beskrivning");
  Line(DoubleRule());
  for (int i = 0; i < list.count; ++i) {
    Line(KeyLine(keys_handle, list.key_numbers[static_cast<size_t>(i)], *key_post));
  }
  // With 3 keys the loop runs from 3 to 34 and writes 32 empty lines, which keeps the liability
  // text at the same height for any list up to 35 keys.
  for (int i = list.count; i < kKeyLinesBeforeFill; ++i) Line("");
  for (const char* text : kLiabilityText) Line(text);
  Line("");
  Line("");
  Line("Vrem " + today + text::RepeatChar(40, '_'));
  Line("");
  for (int field = 1; field <= 6; ++field) Line(customer.Field(field));
  printing::WriteControl(printing::NewPageCommand());
  registers::SelectKey(keys_handle, 2);
}

}  // namespace

bool PrintReceipt(RegisterHandle keys_handle, const ReceiptKeyList& list, int32_t receipt,
                  const Post& customer, bool copy) {
  while (printing::ChoosePrinter(24, 5, kDeskPrinterDirectory)) {
    WriteReceipt(keys_handle, list, receipt, customer, copy);
    // A failed printout goes back to the printer list, and the next attempt writes the whole page
    // again from its first line.
    if (printing::EndPrinting()) return true;
  }
  return false;
}

}  // namespace keyrental::app
