/*
 * Finds, fills and seeds the posts of the loan history. Lookups go through the receipt key, and
 * because the current key is state of the register handle, KeepKey switches it for one call and
 * puts it back. SeedHistoryFromLoans ties the parts together: it walks the out-register, asks
 * FindOpenHistoryPost about each loan and adds a filled post where none is open.
 */
#include "registers/history.h"

#include <algorithm>

#include "platform/machine.h"
#include "registers/keyrental_registers.h"
#include "registers/slots.h"
#include "text/text.h"

namespace keyrental::registers {
namespace {

namespace hist = history_register;
namespace outs = out_register;

// Must match the place of the receipt + key number key in HISTREG's layout; both lookups below
// depend on that order.
constexpr int kReceiptKey = 3;

// Selects `key` for the life of the object; the key before is selected again.
class KeepKey {
 public:
  KeepKey(RegisterHandle handle, int16_t key) : handle_(handle), before_(CurrentKey(handle)) {
    if (before_ != key) SelectKey(handle_, key);
  }
  // Runs on each way out of the function, early returns included. A key number of 0 or less cannot
  // be put back, so key 1 is selected then.
  ~KeepKey() { SelectKey(handle_, before_ > 0 ? before_ : 1); }
  KeepKey(const KeepKey&) = delete;
  KeepKey& operator=(const KeepKey&) = delete;

 private:
  RegisterHandle handle_;
  int16_t before_;
};

}  // namespace

// The clamp keeps the text at six digits: 12 gives "000012", -5 gives "000000" and 1000000 gives
// "999999". A wider text would break the sort order.
std::string HistoryReceiptText(int32_t receipt) {
  return text::ZeroPad(std::clamp<int32_t>(receipt, 0, kReceiptNumberMax), 6);
}

std::string HistoryStationText() {
  if (!internal::NetworkMode()) return "";
  // 15 is the width of the station fields. Blanks are trimmed after the cut, since the cut itself
  // can leave some at the end.
  std::string name = platform::MachineName().substr(0, 15);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

int32_t GreatestHistoryReceipt(RegisterHandle history) {
  KeepKey by_receipt(history, kReceiptKey);
  int32_t number = LastPost(history, 1);
  if (number == 0) return 0;
  auto post = NewPost();
  ReadPost(history, number, *post);
  return std::max<int32_t>(0, text::TextToLong(post->Field(hist::kReceiptNumber)));
}

// Returns false both when no post matches and when the matching ones all have a return date. In
// the second case number and post have been overwritten by the reading, so use them only on true.
bool FindOpenHistoryPost(RegisterHandle history, int32_t receipt, std::string_view key_number,
                         int32_t& number, Post& post) {
  KeepKey by_receipt(history, kReceiptKey);
  std::string receipt_text = HistoryReceiptText(receipt);
  auto pattern = NewPost();
  pattern->Field(hist::kReceiptNumber) = receipt_text;
  pattern->Field(hist::kKeyNumber) = std::string(key_number);
  bool found = false;
  number = 0;
  // The pattern holds both parts of key 3, so the search leads to the first post of this receipt
  // and key, from which the loop reads on.
  SearchPost(history, *pattern, number, found);
  if (!found) return false;
  ReadPost(history, number, post);
  // Posts of one receipt and key follow each other in key 3; the open one
  // is the one without a return date.
  while (number != 0 && post.Field(hist::kReceiptNumber) == receipt_text &&
         post.Field(hist::kKeyNumber) == key_number) {
    if (post.Field(hist::kInDate).empty()) return true;
    ReadNextPost(history, number, post);
  }
  return false;
}

void FillHistoryPost(Post& post, std::string_view key_number, std::string_view customer_number,
                     int32_t receipt, std::string_view out_date, std::string_view out_station) {
  // Callers reuse the post, so old fields must go first. This also leaves the return date empty,
  // which is what marks the post as open.
  ClearPost(post);
  post.Field(hist::kKeyNumber) = std::string(key_number);
  post.Field(hist::kCustomerNumber) = std::string(customer_number);
  post.Field(hist::kReceiptNumber) = HistoryReceiptText(receipt);
  post.Field(hist::kOutDate) = std::string(out_date);
  post.Field(hist::kOutStation) = std::string(out_station);
}

int32_t SeedHistoryFromLoans(RegisterHandle out, RegisterHandle history) {
  KeepKey by_key(out, 1);
  int32_t added = 0;
  auto loan = NewPost();
  auto existing = NewPost();
  auto record = NewPost();
  RewindKey(out);
  for (;;) {
    int32_t number = 0;
    ReadNextPost(out, number, *loan);
    if (number == 0) break;
    int32_t receipt = text::TextToLong(loan->Field(outs::kReceiptNumber));
    int32_t found = 0;
    // Makes a repeated run harmless: a loan whose open post was added earlier is found here and
    // skipped.
    if (FindOpenHistoryPost(history, receipt, loan->Field(outs::kKeyNumber), found, *existing)) continue;
    // The out-register has no station field, so the lending station stays blank.
    FillHistoryPost(*record, loan->Field(outs::kKeyNumber), loan->Field(outs::kCustomerNumber), receipt,
                    loan->Field(outs::kDate), "");
    int32_t stored = 0;
    // A post that cannot be added is left out of the count, and the walk goes on with the next
    // loan.
    if (AddPost(history, stored, *record).ok()) ++added;
  }
  return added;
}

}  // namespace keyrental::registers
