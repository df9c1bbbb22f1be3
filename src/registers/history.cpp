#include "registers/history.h"

#include <algorithm>
#include <vector>

#include "platform/machine.h"
#include "recordmgr/errors.h"
#include "recordmgr/recordmgr.h"
#include "registers/keyrental_registers.h"
#include "registers/kept_key.h"
#include "registers/slots.h"
#include "text/text.h"

namespace keyrental::registers {
namespace {

namespace hist = history_register;
namespace outs = out_register;

constexpr int kReceiptKey = 3;
constexpr size_t kReceiptDigits = 6;

// The texts receipt `receipt` may be stored as: with leading zeros (as the
// desk writes it) and without (as register maintenance writes a type-I
// field); one text from 100000 on.
std::vector<std::string> ReceiptForms(int32_t receipt) {
  std::vector<std::string> forms{HistoryReceiptText(receipt)};
  std::string plain = text::LongToText(receipt);
  if (plain != forms.front()) forms.push_back(plain);
  return forms;
}

// Whether the receipt is the first part of key `key`: its texts then begin
// with the receipt cut or padded with blanks to the part's length.
bool KeyBeginsWithReceipt(RegisterHandle handle, int16_t key, int field) {
  const RegisterDescription& d = Description(handle);
  return key >= 1 && key <= d.key_count && d.Key(key).part_count >= 1 && d.Key(key).part_field[0] == field &&
         d.Key(key).part_length[0] >= 1;
}

// Whether the current key holds an entry whose text begins with `prefix`:
// one search for the first entry at or after it. "11-1".
bool HasEntryBeginningWith(RegisterHandle handle, const std::string& prefix) {
  internal::Slot& slot = internal::UsedSlot(handle);
  std::string text;
  int32_t rec = 0;
  Status status = internal::Repeat(recordmgr::kConflictSearchKey, [&] {
    text = prefix;
    rec = 0;
    return recordmgr::SearchKey(slot.fileblock, slot.current_key, rec, text);
  });
  if (status.error == recordmgr::kErrNoKeyNoLarger) {
    slot.last_post = 0;
    slot.last_text.clear();
    return false;
  }
  if (!status.ok()) ShowRecordManagerError(status.error, true, "11-1");
  slot.last_post = rec;
  slot.last_text = text;
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// The clamp keeps the text at six digits: 12 gives "000012", -5 gives "000000" and 1000000 gives
// "999999". A wider text would break the sort order.
std::string HistoryReceiptText(int32_t receipt) {
  return text::ZeroPad(std::clamp<int32_t>(receipt, 0, kReceiptNumberMax), 6);
}

int32_t ReceiptValue(std::string_view text) {
  if (text.empty() || text.size() > 6) return 0;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string ShownReceiptText(std::string_view text) {
  int32_t value = ReceiptValue(text);
  return value > 0 ? text::LongToText(value) : std::string(text);
}

std::string HistoryStationText() {
  if (!internal::NetworkMode()) return "";
  // 15 is the width of the station fields. Blanks are trimmed after the cut, since the cut itself
  // can leave some at the end.
  std::string name = platform::MachineName().substr(0, 15);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

int32_t GreatestReceipt(RegisterHandle handle, int16_t key, int field) {
  const RegisterDescription& d = Description(handle);
  const bool ordered = key >= 1 && key <= d.key_count && d.Key(key).part_count >= 1 &&
                       d.Key(key).part_field[0] == field &&
                       d.Key(key).part_length[0] >= static_cast<int>(kReceiptDigits);
  KeptKey by_receipt(handle, key);
  auto post = NewPost();
  int32_t greatest = 0;
  for (int32_t number = LastPost(handle, 1); number != 0; number = StepBackward(handle, 1)) {
    ReadPost(handle, number, *post);
    const std::string& receipt = post->Field(field);
    // Entries before one that begins below "0" (empty, blanks, a sign) hold
    // no receipt number either.
    if (ordered && (receipt.empty() || receipt[0] < '0')) break;
    greatest = std::max(greatest, ReceiptValue(receipt));
    if (ordered && receipt.size() == kReceiptDigits &&
        receipt.find_first_not_of("0123456789") == std::string::npos) {
      break;
    }
  }
  return greatest;
}

int32_t LastReceiptInKeyOrder(RegisterHandle handle, int16_t key, int field) {
  KeptKey by_receipt(handle, key);
  int32_t number = LastPost(handle, 1);
  if (number == 0) return 0;
  auto post = NewPost();
  ReadPost(handle, number, *post);
  return ReceiptValue(post->Field(field));
}

bool ReceiptHeld(RegisterHandle handle, int16_t key, int field, int32_t receipt) {
  if (receipt < 1 || receipt > kReceiptNumberMax) return false;
  if (!KeyBeginsWithReceipt(handle, key, field)) {
    // No key orders the receipts: every post is looked at.
    KeptKey by_any(handle, 1);
    auto post = NewPost();
    for (int32_t number = FirstPost(handle, 1); number != 0; number = StepForward(handle, 1)) {
      ReadPost(handle, number, *post);
      // Trailing blanks as the key texts below see them: not there.
      std::string text = post->Field(field);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      if (ReceiptValue(text) == receipt) return true;
    }
    return false;
  }
  KeptKey by_receipt(handle, key);
  const size_t part = static_cast<size_t>(Description(handle).Key(key).part_length[0]);
  const std::string plain = text::LongToText(receipt);
  // The forms with leading zeros are looked for only where some text
  // begins with "0" (on the out-register the desk and register maintenance
  // write none).
  const bool zero_led = HasEntryBeginningWith(handle, "0");
  for (size_t length = plain.size(); length <= kReceiptDigits; ++length) {
    if (length > plain.size() && !zero_led) break;
    std::string prefix = std::string(length - plain.size(), '0') + plain + KeyPaddingText();
    prefix.resize(part);
    if (HasEntryBeginningWith(handle, prefix)) return true;
  }
  return false;
}

int32_t GreatestHistoryReceipt(RegisterHandle history) {
  return GreatestReceipt(history, kReceiptKey, hist::kReceiptNumber);
}

bool FindOpenHistoryPost(RegisterHandle history, int32_t receipt, std::string_view key_number,
                         int32_t& number, Post& post) {
  KeptKey by_receipt(history, kReceiptKey);
  auto pattern = NewPost();
  for (const std::string& receipt_text : ReceiptForms(receipt)) {
    ClearPost(*pattern);
    pattern->Field(hist::kReceiptNumber) = receipt_text;
    pattern->Field(hist::kKeyNumber) = std::string(key_number);
    bool found = false;
    number = 0;
    SearchPost(history, *pattern, number, found);
    if (!found) continue;
    ReadPost(history, number, post);
    // Posts of one receipt and key follow each other in key 3; the open one
    // is the one without a return date.
    while (number != 0 && post.Field(hist::kReceiptNumber) == receipt_text &&
           post.Field(hist::kKeyNumber) == key_number) {
      if (post.Field(hist::kInDate).empty()) return true;
      ReadNextPost(history, number, post);
    }
  }
  number = 0;
  return false;
}

std::vector<Post> HistoryPostsOfReceipt(RegisterHandle history, int32_t receipt) {
  KeptKey by_receipt(history, kReceiptKey);
  std::vector<Post> posts;
  auto pattern = NewPost();
  auto post = NewPost();
  for (const std::string& receipt_text : ReceiptForms(receipt)) {
    pattern->Field(hist::kReceiptNumber) = receipt_text;
    int32_t number = 0;
    bool found = false;
    SearchPost(history, *pattern, number, found);
    if (!found) continue;
    ReadPost(history, number, *post);
    while (number != 0 && post->Field(hist::kReceiptNumber) == receipt_text) {
      posts.push_back(*post);
      ReadNextPost(history, number, *post);
    }
  }
  return posts;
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
  KeptKey by_key(out, 1);
  int32_t added = 0;
  auto loan = NewPost();
  auto existing = NewPost();
  auto record = NewPost();
  RewindKey(out);
  for (;;) {
    int32_t number = 0;
    ReadNextPost(out, number, *loan);
    if (number == 0) break;
    int32_t receipt = ReceiptValue(loan->Field(outs::kReceiptNumber));
    int32_t found = 0;
    if (FindOpenHistoryPost(history, receipt, loan->Field(outs::kKeyNumber), found, *existing)) continue;
    FillHistoryPost(*record, loan->Field(outs::kKeyNumber), loan->Field(outs::kCustomerNumber), receipt,
                    loan->Field(outs::kDate), "");
    int32_t stored = 0;
    if (AddPost(history, stored, *record).ok()) ++added;
  }
  return added;
}

}  // namespace keyrental::registers
