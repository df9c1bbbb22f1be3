// Loans: the out-register is the truth of what is lent. A key is lent
// exactly when it has an out-register post; the key register's "*" is a
// mark that follows the loans.
//
// A lending or a return is decided and written in one critical section: the
// registers it changes are held (registers::HoldRegister) in the order
// out-register, history, key register, in-register, the same at every
// desk, and
// every chosen key is read again under them. A key lent (or returned) by
// another desk since the clerk picked it refuses the whole batch, and
// nothing is written; the clerk gets the refused keys back to choose again.
//
// The writes of an accepted batch go one register at a time, each register
// released (its changes on disk) before the next is touched, so that a
// program killed at any point leaves at most one register in the middle of
// a change and the marks at worst lagging behind the loans:
//   lending: the out-register posts (the loans), then one history post a
//            key, then the "*" marks;
//   return:  the in-register posts, then the history posts completed
//            (Indatum, Instation), then the loans deleted, then the marks
//            cleared.
// The history (HISTREG, registers/history.h) is never removed by the desk.
// A "*" without a loan, or a loan without its "*", is what such a kill can
// leave; `keyrental-admin check --all` reports it and `keyrental-admin
// reconcile` sets the marks from the loans. No order of these writes loses
// a loan: a loan is written before anything that depends on it and deleted
// only after its return is recorded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/desk_common.h"
#include "app/lending.h"

namespace keyrental::app {

// Whether key `key_number` has a loan; `loan` receives it when given. Looks
// in the out-register's key 1; its current key is kept (positioned before
// its first entry).
bool HasLoan(RegisterHandle out, std::string_view key_number, Post* loan = nullptr);

// What a stored batch had to tell the clerk ("HITTAR EJ NYCKEL I NYCKELREG !"
// for a key whose post is gone, ...), in order.
using DeskMessages = std::vector<std::string>;

struct LendingOutcome {
  int32_t receipt = 0;               // the batch's receipt number; 0 when refused
  std::vector<std::string> refused;  // keys lent meanwhile; non-empty: nothing stored
  std::vector<std::string> gone;     // keys deleted meanwhile; non-empty: nothing stored
  bool customer_gone = false;        // the customer deleted meanwhile: nothing stored
  bool out_of_numbers = false;       // every 6-digit receipt number used: nothing stored
  DeskMessages messages;
  bool Stored() const {
    return refused.empty() && gone.empty() && !customer_gone && !out_of_numbers;
  }
};

// The receipt number of a new lending, taken while the out-register and the
// history are held: one more than the greatest in the history (by value,
// registers::GreatestHistoryReceipt) or than the out-register's last
// receipt in key 3 order, whichever is greater, and past every number a
// loan holds (registers::ReceiptHeld); 1 when both are empty. No post
// holds it, so numbers never repeat, also after the loans came back and
// "Inkomna nycklar" removed their returns, and after a desk was killed
// between a lending's loans and their history. A few index searches, not a
// walk of the out-register. The registers' current keys are kept.
int32_t NextReceiptNumber(RegisterHandle out, RegisterHandle history);

// "KVITTONUMMER SLUT !": every receipt number up to 999999 is used.
constexpr std::string_view kOutOfReceiptNumbers = "KVITTONUMMER SLUT !";

// The lending of `list` as one critical section over the out-register, the
// history and the key register: the customer (in `customers`) and every key
// checked to exist and every key for a loan, the receipt number taken
// (NextReceiptNumber), one loan per key with that number, one history post
// per loan, then the marks. Register maintenance deletes a customer or a
// key only while it holds the out-register (registers/desk_rules.h), so
// what is found here under that hold stays until the loans are written.
// Shows nothing.
LendingOutcome CommitLending(RegisterHandle out, RegisterHandle history, RegisterHandle keys,
                             RegisterHandle customers, const ReceiptKeyList& list);

// "KUNDNUMMER 0005 FINNS EJ !" / "NYCKEL K9 FINNS EJ !": a customer or key
// deleted at another desk after the clerk picked it, or a typed number
// that names none.
std::string CustomerGoneMessage(std::string_view customer_number);
// The keys of `list` in order.
std::vector<std::string> ListedKeys(const ReceiptKeyList& list);
std::string KeyGoneMessage(std::string_view key_number);

struct ReturnOutcome {
  // Keys without a loan to the list's customer any more, or whose loan was
  // lent after the return date; non-empty: nothing stored.
  std::vector<std::string> refused;
  // What to tell the clerk of each refused key, in the same order
  // (AlreadyReturnedMessage, LentAfterReturnMessage).
  DeskMessages refusals;
  DeskMessages messages;
  // Loans ended (deleted from the out-register): the keys taken back. A
  // key whose post is gone keeps its loan and is not counted.
  int keys_returned = 0;
  bool Stored() const { return refused.empty(); }
};

// The return of `list` as one critical section over the out-register, the
// history, the key register and the in-register: every key checked for a
// loan to the list's customer lent on or before the list's date (the return
// date; dates compared by the desk's century rule, DeskDay), then the in-register posts, the loans'
// history posts given the return date and station, the loans deleted and
// the marks cleared. A key missing from the key register gets its
// in-register post but keeps its loan (and its history post stays open).
// A loan without an open history post (lent before the history existed and
// not seeded) gets one written with its return. Shows nothing.
ReturnOutcome CommitReturn(RegisterHandle in, RegisterHandle out, RegisterHandle history,
                           RegisterHandle keys, const ReceiptKeyList& list);

// A key returned by its number alone ("Snabbinlämning."): its loan looked
// up first, to learn the customer and to show the name, then the return
// of that one key to that customer stored by CommitReturn, whose hold reads
// the loan again. A loan returned by another desk between the two is
// refused there ("NYCKEL K1 ÄR REDAN INLÄMNAD !").
enum class KeyLoan {
  kLent,        // `loan` holds the key's out-register post
  kNotLent,     // the key is in the key register without a loan
  kUnknownKey,  // neither a loan nor a key register post
};
// A key with a loan counts as lent also when its key register post is gone
// (its return then keeps the loan, as CommitReturn says). The registers'
// current keys are kept.
KeyLoan FindKeyLoan(RegisterHandle out, RegisterHandle keys, std::string_view key_number, Post& loan);
// CommitReturn of a list of the one key of `loan`, for the loan's customer,
// dated `date`.
ReturnOutcome CommitKeyReturn(RegisterHandle in, RegisterHandle out, RegisterHandle history,
                              RegisterHandle keys, const Post& loan, std::string_view date);

// Removes every key of `keys` from the list (the entries after it close up).
void RemoveFromReceiptKeyList(ReceiptKeyList& list, const std::vector<std::string>& keys);

// "NYCKEL " + key + " ÄR REDAN UTLÄMNAD !" / "... ÄR REDAN INLÄMNAD !".
std::string AlreadyLentMessage(std::string_view key_number);
std::string AlreadyReturnedMessage(std::string_view key_number);
// "KVITTO 12 ÄR UTSKRIVET !": a lending's receipt printed.
std::string ReceiptPrintedMessage(int32_t receipt);
// "1 NYCKEL ÄR INLÄMNAD !", "3 NYCKLAR ÄR INLÄMNADE !": keys taken back.
std::string KeysReturnedMessage(int count);

// "NYCKEL " + key + " ÄR EJ UTLÄMNAD !": a typed key number of a key
// without a loan (one that names no key is KeyGoneMessage's).
std::string NotLentMessage(std::string_view key_number);
// "NYCKEL " + key + " UTLÄMNAD " + lending date + ", SENARE ÄN
// INLÄMNINGSDATUM !": a return dated before the key's lending.
std::string LentAfterReturnMessage(std::string_view key_number, std::string_view lending_date);

}  // namespace keyrental::app
