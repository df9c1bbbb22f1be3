// The loan history (HISTREG): one post per lent key, written with the loan
// and completed at its return, never removed by the desk.
//
// Owns the stored forms HISTREG relies on. The desk writes the receipt
// number with leading zeros to 6 digits ("000012"), so that key 3's text
// order is the number order and its last entry holds the greatest receipt
// ever handed out. Kvitto is a text field (type S) for that reason, as the
// customer number is: register maintenance keeps a text as it stands, where
// it writes a whole-number field (type I) without leading zeros. Data roots
// made while Kvitto was type I may therefore hold both forms ("000012" and
// "12" after an edit); everything here reads both, and the greatest receipt
// is taken by value (GreatestReceipt).
//
// A post is open (the key still out) while its Indatum is empty. The
// station fields hold the desk's station name in network mode and stay
// blank single-user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "registers/post.h"
#include "registers/registers.h"

namespace keyrental::registers {

// The greatest receipt number a receipt can carry (6 digits).
constexpr int32_t kReceiptNumberMax = 999999;

// `receipt` as HISTREG stores it: 6 digits with leading zeros.
std::string HistoryReceiptText(int32_t receipt);

// The station name a history post records: the record manager's station
// name (its first 15 characters) in network mode, blank single-user.
std::string HistoryStationText();

// The number a stored receipt text stands for: 1 to 6 decimal digits, with
// or without leading zeros ("000012" and "12" are 12). Any other text (empty,
// blanks, a sign, letters) is no receipt number: 0.
int32_t ReceiptValue(std::string_view text);

// A stored receipt text as the screens and printouts show it: the number
// without leading zeros ("000012" -> "12"); a text that is no receipt number
// as it stands.
std::string ShownReceiptText(std::string_view text);

// The greatest receipt number by value among the posts of `handle`, whose
// key `key` begins with field `field` (the receipt) over at least 6
// characters; 0 when there is none. Keeps the register's current key.
//
// Key texts order receipts by text. With leading zeros that is the number
// order, and the last entry holding 6 digits is the greatest of all posts
// before it (a shorter number written without zeros that sorts before it is
// smaller). So the walk goes back from the last entry only over the entries
// whose receipt is not 6 digits ("12", written by register maintenance into
// a type-I field, or no number at all) and stops at the first that is. On a
// register that holds numbers without zeros only (the out-register's
// receipts) that is every post. A key that does not begin with the receipt
// is walked whole.
int32_t GreatestReceipt(RegisterHandle handle, int16_t key, int field);

// The greatest receipt number in `history` (GreatestReceipt over key 3), 0
// when it holds none. Keeps the register's current key.
int32_t GreatestHistoryReceipt(RegisterHandle history);

// The receipt number of the last entry of key `key` in text order (field
// `field` of its post; 0 when the register is empty or that text is no
// number). On the out-register, whose receipts have no leading zeros, that
// is the number whose text sorts last ("9" after "10"): a lower bound of
// the greatest, not the greatest. Keeps the register's current key.
int32_t LastReceiptInKeyOrder(RegisterHandle handle, int16_t key, int field);

// Whether some post of `handle` holds receipt number `receipt` (1 ...
// kReceiptNumberMax) in field `field`, in any stored form: without leading
// zeros ("12") or with some ("012" ... "000012"). Key `key` begins with the
// field, so each form is one search for the first entry at or after its
// key text ("12" and four blanks); the forms with zeros are searched only
// when some entry begins with "0". A stored text with trailing blanks
// ("12 ") counts as the number too (its key text is the same). A key that
// does not begin with the field is walked whole. Keeps the register's
// current key.
bool ReceiptHeld(RegisterHandle handle, int16_t key, int field, int32_t receipt);

// The open post of the loan of `key_number` under `receipt`: found when a
// post with that receipt (in either form) and key has an empty Indatum;
// `number` and `post` receive it. Keeps the register's current key.
bool FindOpenHistoryPost(RegisterHandle history, int32_t receipt, std::string_view key_number,
                         int32_t& number, Post& post);

// Every history post of `receipt`, in either form, in key 3 order (the
// zero-padded ones first). Keeps the register's current key.
std::vector<Post> HistoryPostsOfReceipt(RegisterHandle history, int32_t receipt);

// A new history post of a loan: key, customer, receipt, lending date and
// station; Indatum and Instation empty.
void FillHistoryPost(Post& post, std::string_view key_number, std::string_view customer_number,
                     int32_t receipt, std::string_view out_date, std::string_view out_station);

// Adds an open history post for every loan of the out-register `out` that
// has none (same receipt and key), and returns how many it added. Seeds a
// new HISTREG with the loans open when it was made. Keeps both registers'
// current keys.
int32_t SeedHistoryFromLoans(RegisterHandle out, RegisterHandle history);

}  // namespace keyrental::registers
