#include "app/pickers.h"

#include <string>
#include <vector>

#include "app/customers.h"
#include "app/key_legend.h"
#include "maintenance/commands.h"
#include "maintenance/post_view.h"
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

// Opens the view on the register's current key at its first post in list
// format 1 (the default list when that slot has been cleared). False (and
// the view closed again) when the view refuses it.
bool OpenListView(RegisterHandle handle, PostView& view, int column, int row, int rows) {
  maintenance::OpenPostView(handle, view, false, true, true, column, row, rows);
  int result = maintenance::SetPostViewOrDefault(view, registers::CurrentKey(handle),
                                                 registers::FirstPost(handle, 1), kListFormat);
  if (result == maintenance::kSetOk) return true;
  maintenance::ClosePostView(view);
  return false;
}

// F2: the pick list of sort orders at (column, row); a new order shows the
// list from its first post.
void ChangeOrder(RegisterHandle handle, PostView& view, int column, int row) {
  screen::PushScreen();
  int16_t before = registers::CurrentKey(handle);
  maintenance::ChooseSortOrder(handle, column, row, view);
  int16_t after = registers::CurrentKey(handle);
  if (after != before) {
    maintenance::SetPostView(view, after, registers::FirstPost(handle, 1), kListFormat);
  }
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

// Enter in key-holder mode: who holds the key of post `key_post`.
void LookUpKeyHolder(RegisterHandle out, RegisterHandle customers, const Post& key_post) {
  auto loan = registers::NewPost();
  int32_t loan_number = 0;
  if (!FindPostExactly(out, outs::kKeyNumber, key_post.Field(keys::kNumber), loan_number, *loan)) {
    screen::PressAnyKey("NYCKEL \x8ER EJ UTL\x8EMNAD !");
    return;
  }
  auto customer = registers::NewPost();
  int32_t customer_number = 0;
  const std::string& number_text = loan->Field(outs::kCustomerNumber);
  if (FindPostExactly(customers, customer_fields::kNumber, number_text, customer_number, *customer)) {
    ShowKeyHolder(customers, customer_number, key_post.Field(keys::kNumber),
                  key_post.Field(keys::kDescription));
  } else {
    screen::PressAnyKey("HITTAR EJ KUND " + number_text + " I KUNDREG !");
  }
}

}  // namespace

std::string ReadTypedKeyNumber(int first) {
  std::string typed(1, static_cast<char>(first));
  constexpr int kColumn = 32, kRow = 3;
  const std::string label = "Nyckelnr: ";
  for (;;) {
    screen::WriteAt(kColumn, kRow, label + text::Justify(typed, 10, 'V'));
    screen::KeyCode key = screen::ReadKeyCodeOrCharacter();
    if (key == screen::kKeyEnter || key == screen::kKeyEsc) {
      screen::WriteAt(kColumn, kRow, text::Spaces(static_cast<int>(label.size()) + 10));
      return key == screen::kKeyEnter ? typed : "";
    }
    if (key > 32 && key < 256 && typed.size() < 9) {
      typed += static_cast<char>(key);
    } else {
      screen::Beep();
    }
  }
}

namespace {

// The key post of key number `typed` (key 1), the register's current key
// kept; false when there is none.
bool FindTypedKey(RegisterHandle keys_handle, const std::string& typed, Post& post) {
  int16_t remembered = registers::CurrentKey(keys_handle);
  if (remembered != 1) registers::SelectKey(keys_handle, 1);
  int32_t number = 0;
  bool found = FindPostExactly(keys_handle, keys::kNumber, typed, number, post);
  if (remembered != 1) registers::SelectKey(keys_handle, remembered > 0 ? remembered : 1);
  return found;
}

bool Contains(const std::vector<int>& list, int key) {
  for (int k : list) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace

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
  do {
    key = static_cast<int16_t>(maintenance::BrowsePostView(view, exit_keys, "KUNDLISTA", true));
    if (key == screen::kKeyF1) {
      SearchInView(view, column + 14, row + 3, true);
    } else if (key == screen::kKeyF2) {
      ChangeOrder(customers, view, column + 33, row + 3);
    } else if (key == screen::kKeyF3) {
      int32_t number = view.current_number;
      int16_t form_key = 0;
      RegisterCustomer(15, 10, customers, post, number, true, form_key, false, false);
      maintenance::SetPostView(view, registers::CurrentKey(customers), number, kListFormat);
      key = screen::kKeyF1;
    }
  } while (key == screen::kKeyF1 || key == screen::kKeyF2);
  screen::PopScreen();
  if (key == screen::kKeyEnter) post = *view.current_post;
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
  for (;;) {
    key = static_cast<int16_t>(
        maintenance::BrowsePostView(view, exit_keys, "NYCKELLISTA", true, lending_mode));
    if (lending_mode && key > 32 && key < 256) {
      // A typed key number picks that key as Enter on it would.
      std::string typed = ReadTypedKeyNumber(key);
      key = 0;
      if (typed.empty()) continue;
      if (!FindTypedKey(keys_handle, typed, *typed_post)) {
        screen::PressAnyKey("NYCKEL " + typed + " FINNS EJ !");
      } else if (typed_post->Field(keys::kLent) == "*") {
        screen::PressAnyKey("NYCKELN \x8ER REDAN UTL\x8EMNAD !");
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
      LookUpKeyHolder(out, customers, *view.current_post);
    } else if (key == screen::kKeyEnter && view.current_post->Field(keys::kLent) == "*") {
      screen::PressAnyKey("NYCKELN \x8ER REDAN UTL\x8EMNAD !");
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
  for (;;) {
    key = static_cast<int16_t>(maintenance::BrowsePostView(view, exit_keys, "NYCKELLISTA", true));
    if (key == screen::kKeyF1) {
      SearchInView(view, column, row + 3, false);
    } else if (key == screen::kKeyF2) {
      ChangeOrder(keys_handle, view, column + 20, row + 3);
    } else {
      break;
    }
  }
  if (key == screen::kKeyEnter) post = *view.current_post;
  maintenance::ClosePostView(view);
}

void ShowKeyHolder(RegisterHandle customers, int32_t customer_number, std::string_view key_number,
                   std::string_view description) {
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
  // Any key closes the window; an extended key is taken whole so that its
  // scan code does not reach the list as a key of its own.
  if (screen::ReadKeyByte() == 0) screen::ReadKeyByte();
  screen::FullScreenWindow();
  screen::PopScreen();
  screen::SetWindowFrom(window);
  screen::RestoreColour(colour);
}

}  // namespace keyrental::app
