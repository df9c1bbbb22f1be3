#include "app/customers.h"

#include <algorithm>
#include <array>
#include <string>

#include "app/key_legend.h"
#include "app/main_program.h"
#include "registers/keyrental_registers.h"
#include "screen/input_fields.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "text/text.h"

namespace keyrental::app {
namespace {

namespace fields = registers::customer_register;
using screen::KeyCode;

// The five texts of the form, their labels and their maximum lengths.
constexpr int kFormFields = 5;
const std::array<const char*, kFormFields> kLabels = {
    "Kundnamn    : ", "Adress      : ", "Postadress  : ", "Telefon     : ", "Organisation: "};
// Same order as kLabels and as the texts StoreCustomer copies by index, so a new field has to be
// added in all three places.
constexpr std::array<int, kFormFields> kLengths = {30, 30, 25, 11, 30};
constexpr int kConfirmStep = 6;
// Row 6 stays blank between the fields and the question, so step 6 cannot use its own number as
// its row.
constexpr int kConfirmRow = 7;
const char* const kConfirmLabel = "St\x84mmer allt";

using FormTexts = CustomerTexts;

void ShowForm(const FormTexts& texts) {
  screen::ClearLines(1, 8);
  for (int i = 0; i < kFormFields; ++i) screen::WriteAt(1, i + 1, kLabels[i] + texts[i]);
  screen::WriteAt(1, kConfirmRow, std::string(kConfirmLabel) + " (J/N): ");
}

// Steps 1 to 5 edit the texts, step 6 asks "Stämmer allt". Returns the key
// that ended the form: Enter after step 6 (confirmed) or Esc.
KeyCode RunForm(FormTexts& texts) {
  int step = 1;
  KeyCode key = 0;
  for (;;) {
    if (step <= kFormFields) {
      int i = step - 1;
      std::string value = screen::ReadTextField(1, step, kLabels[i], screen::kAfterLabel,
                                                screen::kAfterLabel, texts[i], kLengths[i], false,
                                                screen::kMarkUnderscores, false, key);
      texts[i] = value.substr(0, static_cast<size_t>(kLengths[i]));
    } else {
      std::string answer = screen::ReadTextField(1, kConfirmRow, kConfirmLabel, screen::kAfterLabel,
                                                 screen::kAfterLabel, "", 1, true,
                                                 screen::kMarkBlanks, false, key);
      // A no acts as arrow up: step 6 falls back to step 5 with the texts kept. Other answers
      // leave the key as it is, so Enter confirms unless the answer is N.
      if (answer == "N" || answer == "n") key = screen::kKeyUp;
    }
    if (key == screen::kKeyUp) {
      if (step > 1) --step;
    } else if (key == screen::kKeyEnter) {
      if (step == kConfirmStep) return key;
      ++step;
    } else if (key == screen::kKeyEsc) {
      return key;
    } else if (key == screen::kKeyF1) {  // the form has no help text
      screen::NoHelpText();
    }
  }
}

void StoreCustomer(RegisterHandle customers, const FormTexts& texts, Post& post, int32_t& number) {
  switch (StoreNewCustomer(customers, texts, post, number)) {
    case CustomerStored::kStored:
      screen::TimedNotice(CustomerRegisteredMessage(post.Field(fields::kNumber)));
      break;
    case CustomerStored::kRegisterFull: screen::PressAnyKey(kCustomerRegisterFull); break;
    case CustomerStored::kFailed: screen::PressAnyKey("FEL VID REGISTRERING AV KUNDPOST !!"); break;
  }
}

// A customer number as the desk hands them out, or as register maintenance
// or an older import may have stored one: 1 to 4 digits, nothing else.
bool IsCustomerNumber(std::string_view text) {
  return !text.empty() && text.size() <= 4 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string CustomerRegisteredMessage(std::string_view customer_number) {
  return "KUND " + std::string(customer_number) + " \x8E" "R REGISTRERAD !";
}

int32_t NextCustomerNumberValue(RegisterHandle customers) {
  if (registers::CountPosts(customers) == 0) return 1;
  int16_t remembered = registers::CurrentKey(customers);
  if (remembered != 1) registers::SelectKey(customers, 1);
  // Four-digit numbers sort by value and after every shorter number of
  // smaller value ("7" after "0006"), so walking back from the end, the
  // first four-digit number ends the walk: no number met later is greater.
  int32_t greatest = 0;
  auto post = registers::NewPost();
  for (int32_t at = registers::LastPost(customers, 1); at != 0;
       at = registers::StepBackward(customers, 1)) {
    registers::ReadPost(customers, at, *post);
    const std::string& number = post->Field(fields::kNumber);
    if (!IsCustomerNumber(number)) continue;
    greatest = std::max(greatest, text::TextToLong(number));
    if (number.size() == 4) break;
  }
  if (remembered != 1) registers::SelectKey(customers, remembered);
  return greatest + 1;
}

std::string NextCustomerNumber(RegisterHandle customers) {
  return text::ZeroPad(NextCustomerNumberValue(customers), 4);
}

CustomerStored StoreNewCustomer(RegisterHandle customers, const CustomerTexts& texts, Post& post,
                                int32_t& number) {
  // The number is decided and stored under one hold: another desk
  // registering at the same time waits, then numbers after this one.
  registers::HoldRegister(customers);
  CustomerStored result = CustomerStored::kStored;
  int32_t value = NextCustomerNumberValue(customers);
  if (value > kLastCustomerNumber) {
    result = CustomerStored::kRegisterFull;
  } else {
    registers::ClearPost(post);
    post.Field(fields::kNumber) = text::ZeroPad(value, 4);
    post.Field(fields::kName) = texts[0];
    post.Field(fields::kAddress) = texts[1];
    post.Field(fields::kPostalAddress) = texts[2];
    post.Field(fields::kTelephone) = texts[3];
    post.Field(fields::kOrganisation) = texts[4];
    int32_t added = 0;
    if (registers::AddPost(customers, added, post).ok()) {
      number = added;
    } else {
      result = CustomerStored::kFailed;
    }
  }
  registers::ReleaseRegister(customers);
  return result;
}

void RegisterCustomer(int column, int row, RegisterHandle customers, Post& post, int32_t& number,
                      bool once, int16_t& key, bool clear, bool open) {
  screen::ColourEntry colour = screen::SaveColour();
  screen::SetColour(screen::Normal);
  // `customers` is a by-value copy, so the handle opened here stays inside this call and has to be
  // closed below.
  if (open) customers = OpenDeskRegister(kCustomerRegisterPath, 1);
  screen::SavedWindow window = screen::GetWindow();
  screen::FullScreenWindow();
  screen::PushScreen();
  if (clear) screen::ClearLines(3, 25);
  ShowKeyLegend(kLegendRows, kSubjectNone);
  screen::AreaSize size = screen::MakeAreaSize(47, 8);
  screen::DrawFrame(column, row, size);
  screen::DrawFrameTitle(column, row, size, "REGISTRERA KUND");
  screen::SetWindowAt(column, row, size);
  do {
    screen::SetColour(screen::Normal);
    screen::ClearLines(1, 5);
    // Declared inside the loop, so the next customer starts from empty texts.
    FormTexts texts;
    ShowForm(texts);
    key = RunForm(texts);
    // A refused or failed store does not change `key`, so a new form follows unless `once` is set.
    if (key != screen::kKeyEsc) StoreCustomer(customers, texts, post, number);
  } while (key != screen::kKeyEsc && !once);
  if (open) CloseDeskRegister(customers);
  screen::FullScreenWindow();
  screen::PopScreen();
  screen::SetWindowFrom(window);
  screen::RestoreColour(colour);
}

}  // namespace keyrental::app
