#include "app/loans.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "registers/history.h"
#include "registers/keyrental_registers.h"
#include "text/text.h"

namespace keyrental::app {
namespace {

namespace keys = registers::key_register;
namespace outs = registers::out_register;
namespace ins = registers::in_register;
namespace hist = registers::history_register;

// The register's current key while `key` is selected; the remembered one is
// selected again at the end.
class KeySelection {
 public:
  KeySelection(RegisterHandle handle, int16_t key)
      : handle_(handle), remembered_(registers::CurrentKey(handle)) {
    if (remembered_ != key) registers::SelectKey(handle_, key);
  }
  // SelectKey stops the program when the register fails (ProgramExit), so
  // this may throw; not while another exception unwinds, and not on a
  // register a stop has closed.
  ~KeySelection() noexcept(false) {
    if (std::uncaught_exceptions() > 0 || !registers::IsOpen(handle_)) return;
    registers::SelectKey(handle_, remembered_ > 0 ? remembered_ : 1);
  }
  KeySelection(const KeySelection&) = delete;
  KeySelection& operator=(const KeySelection&) = delete;

 private:
  RegisterHandle handle_;
  int16_t remembered_;
};

// Holds registers in the order given and releases them, in reverse, when
// it ends (unless released one by one before).
class HeldRegisters {
 public:
  explicit HeldRegisters(std::initializer_list<RegisterHandle> handles) : handles_(handles) {
    for (RegisterHandle h : handles_) registers::HoldRegister(h);
  }
  // A release that cannot write its changes stops the program (an error
  // box and ProgramExit), so this destructor may throw. While another
  // exception unwinds it leaves the locks to the program's exit handling; a
  // register the program closed meanwhile (a fatal error closes them all)
  // holds nothing any more.
  ~HeldRegisters() noexcept(false) {
    if (std::uncaught_exceptions() > 0) return;
    for (auto h = handles_.rbegin(); h != handles_.rend(); ++h) {
      if (registers::IsOpen(*h) && registers::IsHeld(*h)) registers::ReleaseRegister(*h);
    }
  }
  HeldRegisters(const HeldRegisters&) = delete;
  HeldRegisters& operator=(const HeldRegisters&) = delete;

 private:
  std::vector<RegisterHandle> handles_;
};

// Sets field 3 of key `key_number`'s post to `mark`; a message when the key
// is missing or the change failed.
void SetMark(RegisterHandle keys_handle, const std::string& key_number, std::string_view mark,
             DeskMessages& messages) {
  KeySelection by_number(keys_handle, 1);
  auto key_post = registers::NewPost();
  int32_t number = 0;
  if (!FindPostExactly(keys_handle, keys::kNumber, key_number, number, *key_post)) {
    messages.push_back("HITTAR EJ NYCKEL I NYCKELREG !");
    return;
  }
  Post old_post = *key_post;
  key_post->Field(keys::kLent) = std::string(mark);
  if (!registers::UpdatePost(keys_handle, number, *key_post, old_post).ok()) {
    messages.push_back("FEL VID \x8ENDRING I NYCKELREG !");
  }
}

bool HasKeyPost(RegisterHandle keys_handle, const std::string& key_number) {
  KeySelection by_number(keys_handle, 1);
  auto key_post = registers::NewPost();
  int32_t number = 0;
  return FindPostExactly(keys_handle, keys::kNumber, key_number, number, *key_post);
}

bool HasCustomerPost(RegisterHandle customers, const std::string& customer_number) {
  KeySelection by_number(customers, 1);
  auto customer = registers::NewPost();
  int32_t number = 0;
  return FindPostExactly(customers, registers::customer_register::kNumber, customer_number, number,
                         *customer);
}


// Gives the open history post of `loan` its return date and station; a
// loan without one gets a history post written whole.
void CloseHistoryPost(RegisterHandle history, const Post& loan, const std::string& date,
                      const std::string& station, DeskMessages& messages) {
  int32_t receipt = registers::ReceiptValue(loan.Field(outs::kReceiptNumber));
  auto post = registers::NewPost();
  int32_t number = 0;
  if (registers::FindOpenHistoryPost(history, receipt, loan.Field(outs::kKeyNumber), number, *post)) {
    Post old_post = *post;
    post->Field(hist::kInDate) = date;
    post->Field(hist::kInStation) = station;
    if (!registers::UpdatePost(history, number, *post, old_post).ok()) {
      messages.push_back("FEL VID \x8ENDRING I HISTREG !");
    }
    return;
  }
  registers::FillHistoryPost(*post, loan.Field(outs::kKeyNumber), loan.Field(outs::kCustomerNumber),
                             receipt, loan.Field(outs::kDate), "");
  post->Field(hist::kInDate) = date;
  post->Field(hist::kInStation) = station;
  if (!registers::AddPost(history, number, *post).ok()) {
    messages.push_back("FEL VID REGISTRERING I HISTREG !");
  }
}

}  // namespace

bool HasLoan(RegisterHandle out, std::string_view key_number, Post* loan) {
  KeySelection by_key(out, 1);
  auto found = registers::NewPost();
  int32_t number = 0;
  bool has = FindPostExactly(out, outs::kKeyNumber, key_number, number, *found);
  if (has && loan != nullptr) *loan = *found;
  return has;
}

// Why this never gives a number some post holds, and costs a few index
// searches whatever the number of loans:
//
// - The history's greatest receipt by value is exact and cheap: the desk
//   writes its receipts with leading zeros, so key 3's text order is the
//   number order and its last 6-digit entry is the greatest
//   (registers::GreatestReceipt, which also proves that the shorter texts
//   register maintenance may leave cannot hide a greater one).
// - The out-register's receipts have no leading zeros, so key 3 orders them
//   as texts ("10" < "9" < "99999"), and its greatest by value cannot be
//   read off the index: with every 5-digit number there, a single 6-digit
//   one may sit right after any of them ("12345" < "123450" < "12346"), and
//   no search finds it short of a walk. So the out-register is not asked
//   for its greatest. It is asked whether it holds the candidate:
//   ReceiptHeld, one search per stored form on key 3.
// - Every lending writes its loans and then their history posts, under the
//   hold of both registers. A loan normally has its history post, so its
//   number is at most the history's greatest. A loan without one (a desk
//   killed between the two writes, a loan added or edited in register
//   maintenance) is seen by the test: the candidate it holds is passed.
//   Its return writes its history post, so it is passed only while it is
//   out.
// - The candidates also start above the out-register's last entry in key 3
//   order (the number whose text sorts last, one read): loans without
//   history posts ("9" and "10" beside an empty history) then still give
//   one more than the greatest, as long as their numbers run on from there.
//
// So the result is above every history post's number and held by no loan:
// a number no post holds. It is one more than the greatest ever handed out
// whenever every loan with a greater number than the history's greatest
// lies in one run from there (one lending killed before its history: its
// number). Cost: one step back from the history's last entry (one more for
// each entry register maintenance wrote without zeros above it), one read
// of the out-register's last entry, two searches for each candidate (more
// when some receipt begins with "0").
int32_t NextReceiptNumber(RegisterHandle out, RegisterHandle history) {
  int32_t next = std::max(registers::GreatestHistoryReceipt(history),
                          registers::LastReceiptInKeyOrder(out, 3, outs::kReceiptNumber)) +
                 1;
  while (next <= registers::kReceiptNumberMax &&
         registers::ReceiptHeld(out, 3, outs::kReceiptNumber, next)) {
    ++next;
  }
  return next;
}

LendingOutcome CommitLending(RegisterHandle out, RegisterHandle history, RegisterHandle keys_handle,
                             RegisterHandle customers, const ReceiptKeyList& list) {
  LendingOutcome outcome;
  std::vector<std::string> chosen = ListedKeys(list);
  HeldRegisters held{out, history, keys_handle};
  // An empty list (F10 before any key) writes no loan and names no
  // customer.
  outcome.customer_gone = !chosen.empty() && !HasCustomerPost(customers, list.customer_number);
  for (const std::string& key_number : chosen) {
    if (!HasKeyPost(keys_handle, key_number)) {
      outcome.gone.push_back(key_number);
    } else if (HasLoan(out, key_number)) {
      outcome.refused.push_back(key_number);
    }
  }
  if (!outcome.Stored()) return outcome;

  int32_t receipt = NextReceiptNumber(out, history);
  if (receipt > registers::kReceiptNumberMax) {
    outcome.out_of_numbers = true;
    return outcome;
  }
  outcome.receipt = receipt;
  // The three registers change as one (their update flags set together);
  // a lending stopped anywhere in it leaves all three to be rebuilt, or,
  // through the journal, replayed as before or after it. UTREG first: the
  // journal lies in its folder.
  registers::BeginChanges({out, history, keys_handle});
  std::vector<std::string> lent;
  auto loan = registers::NewPost();
  for (const std::string& key_number : chosen) {
    registers::ClearPost(*loan);
    loan->Field(outs::kKeyNumber) = key_number;
    loan->Field(outs::kCustomerNumber) = list.customer_number;
    loan->Field(outs::kDate) = list.date;
    loan->Field(outs::kReceiptNumber) = text::LongToText(outcome.receipt);
    int32_t number = 0;
    if (!registers::AddPost(out, number, *loan).ok()) {
      outcome.messages.push_back("FEL VID REGISTRERING I UTREG !");
      continue;
    }
    lent.push_back(key_number);
  }
  // The loans are on disk before their history and the first mark.
  registers::SyncChanges({out});
  std::string station = registers::HistoryStationText();
  for (const std::string& key_number : lent) {
    registers::FillHistoryPost(*loan, key_number, list.customer_number, outcome.receipt, list.date,
                               station);
    int32_t number = 0;
    if (!registers::AddPost(history, number, *loan).ok()) {
      outcome.messages.push_back("FEL VID REGISTRERING I HISTREG !");
    }
  }
  for (const std::string& key_number : lent) SetMark(keys_handle, key_number, "*", outcome.messages);
  registers::ReleaseRegisters({out, history, keys_handle});
  return outcome;
}

ReturnOutcome CommitReturn(RegisterHandle in, RegisterHandle out, RegisterHandle history,
                           RegisterHandle keys_handle, const ReceiptKeyList& list) {
  ReturnOutcome outcome;
  std::vector<std::string> chosen = ListedKeys(list);
  HeldRegisters held{out, history, keys_handle, in};
  auto loan = registers::NewPost();
  std::vector<Post> loans;
  for (const std::string& key_number : chosen) {
    if (!HasLoan(out, key_number, loan.get()) ||
        loan->Field(outs::kCustomerNumber) != list.customer_number) {
      outcome.refused.push_back(key_number);
      outcome.refusals.push_back(AlreadyReturnedMessage(key_number));
    } else if (DeskDateAfter(loan->Field(outs::kDate), list.date)) {
      outcome.refused.push_back(key_number);
      outcome.refusals.push_back(LentAfterReturnMessage(key_number, loan->Field(outs::kDate)));
    } else {
      loans.push_back(*loan);
    }
  }
  if (!outcome.refused.empty()) return outcome;
  // The four registers change as one (their update flags set together); a
  // return stopped anywhere in it leaves all four to be rebuilt. UTREG
  // first: the journal lies in its folder.
  registers::BeginChanges({out, in, history, keys_handle});

  // The returns recorded first; a key whose post is gone keeps its loan.
  std::vector<std::string> returned;
  auto record = registers::NewPost();
  for (const std::string& key_number : chosen) {
    registers::ClearPost(*record);
    record->Field(ins::kKeyNumber) = key_number;
    record->Field(ins::kCustomerNumber) = list.customer_number;
    record->Field(ins::kDate) = list.date;
    int32_t number = 0;
    if (!registers::AddPost(in, number, *record).ok()) {
      outcome.messages.push_back("FEL VID REGISTRERING I INREG !");
      continue;
    }
    if (!HasKeyPost(keys_handle, key_number)) {
      outcome.messages.push_back("HITTAR EJ NYCKEL I NYCKELREG !");
      continue;
    }
    returned.push_back(key_number);
  }

  // The history of each returned loan gets its return.
  std::string station = registers::HistoryStationText();
  for (const Post& returned_loan : loans) {
    if (std::find(returned.begin(), returned.end(), returned_loan.Field(outs::kKeyNumber)) ==
        returned.end()) {
      continue;
    }
    CloseHistoryPost(history, returned_loan, list.date, station, outcome.messages);
  }
  // The returns and their history are on disk before a loan goes.
  registers::SyncChanges({in, history});

  // Then the loans: from here the keys are free.
  std::vector<std::string> freed;
  {
    KeySelection by_key(out, 1);
    for (const std::string& key_number : returned) {
      int32_t number = 0;
      if (!FindPostExactly(out, outs::kKeyNumber, key_number, number, *loan)) {
        outcome.messages.push_back("NYCKEL FINNS EJ I UTREG !");
        continue;
      }
      if (!registers::DeletePost(out, number, *loan).ok()) {
        outcome.messages.push_back("FEL VID BORTTAGNING UR UTREG !");
        continue;
      }
      freed.push_back(key_number);
    }
  }

  // Last the marks, which follow the loans.
  for (const std::string& key_number : freed) SetMark(keys_handle, key_number, "", outcome.messages);
  registers::ReleaseRegisters({in, history, out, keys_handle});
  outcome.keys_returned = static_cast<int>(freed.size());
  return outcome;
}

std::vector<std::string> ListedKeys(const ReceiptKeyList& list) {
  int count = std::clamp<int>(list.count, 0, kReceiptKeysMax);
  return {list.key_numbers.begin(), list.key_numbers.begin() + count};
}

KeyLoan FindKeyLoan(RegisterHandle out, RegisterHandle keys_handle, std::string_view key_number,
                    Post& loan) {
  if (HasLoan(out, key_number, &loan)) return KeyLoan::kLent;
  return HasKeyPost(keys_handle, std::string(key_number)) ? KeyLoan::kNotLent : KeyLoan::kUnknownKey;
}

ReturnOutcome CommitKeyReturn(RegisterHandle in, RegisterHandle out, RegisterHandle history,
                              RegisterHandle keys_handle, const Post& loan, std::string_view date) {
  ReceiptKeyList list;
  bool added = false;
  AddToReceiptKeyList(list, loan.Field(outs::kCustomerNumber), loan.Field(outs::kKeyNumber), date,
                      added);
  return CommitReturn(in, out, history, keys_handle, list);
}

void RemoveFromReceiptKeyList(ReceiptKeyList& list, const std::vector<std::string>& keys) {
  std::vector<std::string> kept;
  for (const std::string& key_number : ListedKeys(list)) {
    if (std::find(keys.begin(), keys.end(), key_number) == keys.end()) kept.push_back(key_number);
  }
  for (size_t i = 0; i < list.key_numbers.size(); ++i) {
    list.key_numbers[i] = i < kept.size() ? kept[i] : std::string();
  }
  list.count = static_cast<int16_t>(kept.size());
}

std::string CustomerGoneMessage(std::string_view customer_number) {
  return "KUNDNUMMER " + std::string(customer_number) + " FINNS EJ !";
}

std::string KeyGoneMessage(std::string_view key_number) {
  return "NYCKEL " + std::string(key_number) + " FINNS EJ !";
}

std::string AlreadyLentMessage(std::string_view key_number) {
  return "NYCKEL " + std::string(key_number) + " \x8E" "R REDAN UTL\x8EMNAD !";
}

std::string AlreadyReturnedMessage(std::string_view key_number) {
  return "NYCKEL " + std::string(key_number) + " \x8E" "R REDAN INL\x8EMNAD !";
}

std::string ReceiptPrintedMessage(int32_t receipt) {
  return "KVITTO " + text::LongToText(receipt) + " \x8E" "R UTSKRIVET !";
}

std::string KeysReturnedMessage(int count) {
  if (count == 1) return "1 NYCKEL \x8E" "R INL\x8EMNAD !";
  return text::LongToText(count) + " NYCKLAR \x8E" "R INL\x8EMNADE !";
}

std::string NotLentMessage(std::string_view key_number) {
  return "NYCKEL " + std::string(key_number) + " \x8E" "R EJ UTL\x8EMNAD !";
}

std::string LentAfterReturnMessage(std::string_view key_number, std::string_view lending_date) {
  return "NYCKEL " + std::string(key_number) + " UTL\x8EMNAD " + std::string(lending_date) +
         ", SENARE \x8EN INL\x8EMNINGSDATUM !";
}

}  // namespace keyrental::app
