#include "app/pickers.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/customer_search.h"
#include "app/customers.h"
#include "app/key_legend.h"
#include "maintenance/commands.h"
#include "maintenance/post_view.h"
#include "registers/history.h"
#include "registers/keyrental_registers.h"
#include "screen/input_fields.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "text/text.h"

namespace keyrental::app {
namespace {

namespace keys = registers::key_register;
namespace outs = registers::out_register;
namespace customer_fields = registers::customer_register;
using maintenance::PostView;
using screen::KeyCode;

constexpr int kListFormat = 1;

// Shows the view on the register's current key from its first post in list
// format 1 (the default list when that slot has been cleared). The first
// post comes from the index; when the view refuses it (it is no live post
// of that entry: a damaged register, or another station's change in
// between) the view starts from the index's first entry itself, whose rows
// are read through their entries, so that damage stops the program with
// its message instead of closing the list unseen.
int ShowFromFirstPost(RegisterHandle handle, PostView& view) {
  int32_t first = registers::FirstPost(handle, 1);
  // Read through the first entry: the view finds the post again by its own
  // key text, which would pass over an entry that names the wrong post.
  registers::ReadPost(handle, first, *registers::NewPost());
  int result = maintenance::SetPostViewOrDefault(view, registers::CurrentKey(handle), first,
                                                 kListFormat);
  if (result != maintenance::kPostRefused) return result;
  return maintenance::SetPostViewOrDefault(view, -1, 0, kListFormat);
}

// Opens the view at (column, row). False (and the view closed again) when
// the view refuses it.
bool OpenListView(RegisterHandle handle, PostView& view, int column, int row, int rows) {
  maintenance::OpenPostView(handle, view, false, true, true, column, row, rows);
  if (ShowFromFirstPost(handle, view) == maintenance::kSetOk) return true;
  maintenance::ClosePostView(view);
  return false;
}

// F2: the pick list of sort orders at (column, row); a new order shows the
// list from its first post.
void ChangeOrder(RegisterHandle handle, PostView& view, int column, int row) {
  screen::PushScreen();
  int16_t before = registers::CurrentKey(handle);
  maintenance::ChooseSortOrder(handle, column, row, view);
  if (registers::CurrentKey(handle) != before) (void)ShowFromFirstPost(handle, view);
  screen::PopScreen();
}

// F1: the search form at (column, row) over the view.
void SearchInView(PostView& view, int column, int row, bool zero_pad) {
  screen::PushScreen();
  screen::SavedWindow window = screen::GetWindow();
  maintenance::KeySearchForm(column, row, view, zero_pad);
  screen::SetWindowFrom(window);
  screen::PopScreen();
}

// The key that closed a box, kept when it starts the next typed number.
int KeptIfTyped(int closing_key) { return screen::IsTypedCharacter(closing_key) ? closing_key : 0; }

// Enter in key-holder mode: who holds the key of post `key_post`. Returns
// the key that closed the window or box when it starts a typed number.
int LookUpKeyHolder(RegisterHandle out, RegisterHandle customers, const Post& key_post) {
  auto loan = registers::NewPost();
  int32_t loan_number = 0;
  if (!FindPostExactly(out, outs::kKeyNumber, key_post.Field(keys::kNumber), loan_number, *loan)) {
    return PressAnyKeyKeepingTyped("NYCKEL \x8ER EJ UTL\x8EMNAD !");
  }
  auto customer = registers::NewPost();
  int32_t customer_number = 0;
  const std::string& number_text = loan->Field(outs::kCustomerNumber);
  if (FindPostExactly(customers, customer_fields::kNumber, number_text, customer_number, *customer)) {
    return KeptIfTyped(ShowKeyHolder(customers, customer_number, key_post.Field(keys::kNumber),
                                     key_post.Field(keys::kDescription), loan->Field(outs::kDate),
                                     registers::ShownReceiptText(loan->Field(outs::kReceiptNumber))));
  }
  return PressAnyKeyKeepingTyped("HITTAR EJ KUND " + number_text + " I KUNDREG !");
}

// The post whose field 1 is `typed`, looked up in key 1 (the number order
// of the key and the customer register) of the view's register. The
// register's current key is kept and the view's index position put back on
// its current post, so the list moves on from there as before. False when
// there is none.
bool FindTypedNumber(PostView& view, const std::string& typed, Post& post) {
  RegisterHandle handle = view.handle;
  int16_t remembered = registers::CurrentKey(handle);
  if (remembered != 1) registers::SelectKey(handle, 1);
  int32_t number = 0;
  bool found = FindPostExactly(handle, 1, typed, number, post);
  if (remembered != 1) registers::SelectKey(handle, remembered > 0 ? remembered : 1);
  if (view.current_number > 0) maintenance::SetPostView(view, -1, view.current_number, -1);
  return found;
}

constexpr size_t kCustomerNumberDigits = 4;

// Whether a typed text is a customer number: one to four digits, as many as
// the number field holds. Any other text (a letter, a sign, five digits or
// more) is a search text.
bool IsCustomerNumberText(const std::string& typed) {
  return !typed.empty() && typed.size() <= kCustomerNumberDigits &&
         std::all_of(typed.begin(), typed.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A typed customer number zero-padded to the four digits the desk numbers
// customers with ("3" is "0003").
std::string AsCustomerNumber(const std::string& typed) {
  return text::ZeroPad(text::TextToLong(typed), static_cast<int>(kCustomerNumberDigits));
}

// A typed search text: the customers whose name, address, phone number or
// organisation hold it, shown in "SÖKRESULTAT". True and the chosen
// customer's post in `post`; false after Esc, or with the press-any-key
// box's kept key in `kept` when nothing matched or the chosen customer is
// gone since (deleted at another desk). The view's index position is put
// back on its current post, so the list moves on from there as before.
bool PickSearchedCustomer(PostView& view, const std::string& typed, Post& post, int& kept) {
  std::vector<CustomerMatch> matches = FindCustomers(view.handle, typed);
  if (view.current_number > 0) maintenance::SetPostView(view, -1, view.current_number, -1);
  if (matches.empty()) {
    kept = PressAnyKeyKeepingTyped("INGEN KUND MATCHAR !");
    return false;
  }
  int row = ChooseCustomerMatch(matches);
  if (row == 0) return false;
  const CustomerMatch& chosen = matches[static_cast<size_t>(row - 1)];
  registers::ReadPost(view.handle, chosen.post, post);
  if (post.header == 0 && post.Field(customer_fields::kNumber) == chosen.number) return true;
  kept = PressAnyKeyKeepingTyped("KUNDNUMMER " + chosen.number + " FINNS EJ !");
  return false;
}

// The next key of a picker: a typed character that closed the last box
// (`kept`, then cleared), else the view's own key.
int16_t NextPickerKey(int& kept, PostView& view, const std::vector<int>& exit_keys,
                      std::string_view title) {
  int key = kept;
  kept = 0;
  if (key == 0) key = maintenance::BrowsePostView(view, exit_keys, title, true, true);
  return static_cast<int16_t>(key);
}

bool Contains(const std::vector<int>& list, int key) {
  for (int k : list) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace

std::string ReadTypedNumber(int first, std::string_view label) {
  constexpr size_t kTypedMax = 30;
  constexpr int kColumn = 32, kRow = 3, kShown = 10;
  std::string typed(1, static_cast<char>(first));
  const int blank_width = static_cast<int>(label.size()) + kShown;
  for (;;) {
    // The end of a long text stays in sight.
    std::string shown = typed.size() > kShown ? typed.substr(typed.size() - kShown) : typed;
    screen::WriteAt(kColumn, kRow, std::string(label) + text::Justify(shown, kShown, 'V'));
    screen::KeyCode key = screen::ReadKeyCodeOrCharacter();
    if (key == screen::kKeyEnter || key == screen::kKeyEsc) {
      screen::WriteAt(kColumn, kRow, text::Spaces(blank_width));
      return key == screen::kKeyEnter ? typed : "";
    }
    if (screen::IsTypedCharacter(key) && typed.size() < kTypedMax) {
      typed += static_cast<char>(key);
    } else {
      screen::Beep();
    }
  }
}

std::string ReadTypedKeyNumber(int first) { return ReadTypedNumber(first, "Nyckelnr: "); }

int PressAnyKeyKeepingTyped(std::string_view message) {
  return KeptIfTyped(screen::PressAnyKeyReadingKey(message));
}

void CustomerPicker(RegisterHandle customers, int column, int row, int rows, Post& post,
                    int16_t& key) {
  if (registers::CountPosts(customers) <= 0) {
    screen::PressAnyKey("INGA KUNDER REGISTRERADE !");
    key = screen::kKeyEsc;
    return;
  }
  PostView view;
  if (!OpenListView(customers, view, column, row, rows)) {
    key = screen::kKeyEsc;
    return;
  }
  screen::PushScreen();
  ShowKeyLegend(kLegendPicker, kSubjectCustomer);
  const std::vector<int> exit_keys = {screen::kKeyEnter, screen::kKeyF1,  screen::kKeyF2,
                                      screen::kKeyF3,    screen::kKeyEsc, screen::kKeyCtrlHome};
  auto typed_post = registers::NewPost();
  bool typed_pick = false;
  int kept = 0;
  for (;;) {
    key = NextPickerKey(kept, view, exit_keys, "KUNDLISTA");
    if (screen::IsTypedCharacter(key)) {
      std::string typed = ReadTypedNumber(key, "S\x94k kund: ");
      if (typed.empty()) continue;
      if (!IsCustomerNumberText(typed)) {
        typed_pick = PickSearchedCustomer(view, typed, *typed_post, kept);
      } else if (FindTypedNumber(view, AsCustomerNumber(typed), *typed_post)) {
        typed_pick = true;
      } else {
        kept = PressAnyKeyKeepingTyped("KUNDNUMMER " + AsCustomerNumber(typed) + " FINNS EJ !");
      }
      if (typed_pick) {
        key = screen::kKeyEnter;
        break;
      }
    } else if (key == screen::kKeyF1) {
      SearchInView(view, column + 14, row + 3, true);
    } else if (key == screen::kKeyF2) {
      ChangeOrder(customers, view, column + 33, row + 3);
    } else if (key == screen::kKeyF3) {
      int32_t number = view.current_number;
      int16_t form_key = 0;
      RegisterCustomer(15, 10, customers, post, number, true, form_key, false, false);
      maintenance::SetPostView(view, registers::CurrentKey(customers), number, kListFormat);
    } else {
      break;
    }
  }
  screen::PopScreen();
  if (key == screen::kKeyEnter) post = typed_pick ? *typed_post : *view.current_post;
  maintenance::ClosePostView(view);
}

void KeyPicker(RegisterHandle keys_handle, RegisterHandle out, RegisterHandle customers, int column,
               int row, int rows, Post& post, int16_t& key, bool lending_mode) {
  if (registers::CountPosts(keys_handle) <= 0) {
    screen::PressAnyKey("INGA NYCKLAR REGISTRERADE !");
    key = screen::kKeyEsc;
    return;
  }
  std::vector<int> exit_keys = {screen::kKeyEsc, screen::kKeyF1, screen::kKeyF2, screen::kKeyEnter};
  if (lending_mode) {
    exit_keys.push_back(screen::kKeyF10);
    exit_keys.push_back(screen::kKeyF3);
  }
  PostView view;
  if (!OpenListView(keys_handle, view, column, row, rows)) {
    key = screen::kKeyEsc;
    return;
  }
  ShowKeyLegend(lending_mode ? kLegendLendingPicker : kLegendPicker, kSubjectKey);
  const std::vector<int> lending_ends = {screen::kKeyEnter, screen::kKeyF10, screen::kKeyF3};
  auto typed_post = registers::NewPost();
  bool typed_pick = false;
  int kept = 0;
  for (;;) {
    key = NextPickerKey(kept, view, exit_keys, "NYCKELLISTA");
    if (screen::IsTypedCharacter(key)) {
      // A typed key number stands for that key as Enter on it would.
      std::string typed = ReadTypedKeyNumber(key);
      key = 0;
      if (typed.empty()) continue;
      if (!FindTypedNumber(view, typed, *typed_post)) {
        kept = PressAnyKeyKeepingTyped("NYCKEL " + typed + " FINNS EJ !");
      } else if (!lending_mode) {
        kept = LookUpKeyHolder(out, customers, *typed_post);
      } else if (typed_post->Field(keys::kLent) == "*") {
        kept = PressAnyKeyKeepingTyped("NYCKELN \x8ER REDAN UTL\x8EMNAD !");
      } else {
        typed_pick = true;
        key = screen::kKeyEnter;
        break;
      }
      continue;
    }
    if (key == screen::kKeyF1) {
      SearchInView(view, column, row + 3, false);
    } else if (key == screen::kKeyF2) {
      ChangeOrder(keys_handle, view, column + 20, row + 3);
    } else if (key == screen::kKeyEnter && !lending_mode) {
      kept = LookUpKeyHolder(out, customers, *view.current_post);
    } else if (key == screen::kKeyEnter && view.current_post->Field(keys::kLent) == "*") {
      kept = PressAnyKeyKeepingTyped("NYCKELN \x8ER REDAN UTL\x8EMNAD !");
      key = 0;
    }
    if (key == screen::kKeyEsc || (lending_mode && Contains(lending_ends, key))) break;
  }
  if (lending_mode && key == screen::kKeyEnter) post = typed_pick ? *typed_post : *view.current_post;
  maintenance::ClosePostView(view);
}

void KeyChooser(RegisterHandle keys_handle, int column, int row, int rows, Post& post, int16_t& key) {
  if (registers::CountPosts(keys_handle) <= 0) {
    screen::PressAnyKey("INGA NYCKLAR REGISTRERADE !");
    key = screen::kKeyEsc;
    return;
  }
  PostView view;
  if (!OpenListView(keys_handle, view, column, row, rows)) {
    key = screen::kKeyEsc;
    return;
  }
  ShowKeyLegend(kLegendPicker, kSubjectKey);
  const std::vector<int> exit_keys = {screen::kKeyEsc, screen::kKeyF1, screen::kKeyF2, screen::kKeyEnter};
  auto typed_post = registers::NewPost();
  bool typed_pick = false;
  int kept = 0;
  for (;;) {
    key = NextPickerKey(kept, view, exit_keys, "NYCKELLISTA");
    if (screen::IsTypedCharacter(key)) {
      std::string typed = ReadTypedKeyNumber(key);
      if (typed.empty()) continue;
      if (FindTypedNumber(view, typed, *typed_post)) {
        typed_pick = true;
        key = screen::kKeyEnter;
        break;
      }
      kept = PressAnyKeyKeepingTyped("NYCKEL " + typed + " FINNS EJ !");
    } else if (key == screen::kKeyF1) {
      SearchInView(view, column, row + 3, false);
    } else if (key == screen::kKeyF2) {
      ChangeOrder(keys_handle, view, column + 20, row + 3);
    } else {
      break;
    }
  }
  if (key == screen::kKeyEnter) post = typed_pick ? *typed_post : *view.current_post;
  maintenance::ClosePostView(view);
}

int ShowKeyHolder(RegisterHandle customers, int32_t customer_number, std::string_view key_number,
                  std::string_view description, std::string_view lending_date, std::string_view receipt) {
  auto customer = registers::NewPost();
  registers::ReadPost(customers, customer_number, *customer);
  screen::SavedWindow window = screen::GetWindow();
  screen::ColourEntry colour = screen::SaveColour();
  screen::FullScreenWindow();
  screen::PushScreen();
  ShowKeyLegend(kLegendRows, kSubjectNone);
  constexpr int kColumn = 9, kRow = 8;
  screen::AreaSize size = screen::MakeAreaSize(64, 10);
  screen::DrawFrame(kColumn, kRow, size);
  screen::DrawFrameTitle(kColumn, kRow, size, "NYCKELINNEHAVARE");
  screen::SetWindowAt(kColumn, kRow, size);
  screen::SetColour(screen::Normal);
  screen::ClearLines(1, 10);
  const std::string lines[] = {
      "Nyckelnr    : " + std::string(key_number),
      "Beskrivning : " + std::string(description),
      "Kundnamn    : " + customer->Field(customer_fields::kName),
      "Adress      : " + customer->Field(customer_fields::kAddress),
      "Postadress  : " + customer->Field(customer_fields::kPostalAddress),
      "Telefon     : " + customer->Field(customer_fields::kTelephone),
      "Organisation: " + customer->Field(customer_fields::kOrganisation),
      "",
      "Tryck Enter !!",
  };
  int line_row = 1;
  for (const std::string& line : lines) screen::WriteAt(1, line_row++, line);
  // The loan beside the key number, whose field is at most 9 characters:
  // the lending date as stored (YYMMDD) and the receipt number, each cut to
  // its 6 characters so that the line stays inside the window.
  constexpr int kLoanColumn = 30;
  constexpr size_t kLoanFieldWidth = 6;
  screen::WriteAt(kLoanColumn, 1,
                  "Utl\x84mnad: " + std::string(lending_date.substr(0, kLoanFieldWidth)) + "  Kvitto: " +
                      std::string(receipt.substr(0, kLoanFieldWidth)));
  // Any key closes the window; an extended key is taken whole so that its
  // scan code does not reach the list as a key of its own.
  int closing_key = screen::ReadKeyByte();
  if (closing_key == 0) closing_key = screen::ExtendedKeyCode(screen::ReadKeyByte());
  screen::FullScreenWindow();
  screen::PopScreen();
  screen::SetWindowFrom(window);
  screen::RestoreColour(colour);
  return closing_key;
}

}  // namespace keyrental::app
