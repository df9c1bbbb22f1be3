// The loan history (HISTREG): one post per lent key, written with the loan
// and completed at its return, never removed by the desk.
//
// Owns the stored forms HISTREG relies on: the receipt number with leading
// zeros to 6 digits ("000012"), so that key 3's text order is the number
// order and its last entry holds the greatest receipt ever handed out; a
// post is open (the key still out) while its Indatum is empty. The station
// fields hold the desk's station name in network mode and stay blank
// single-user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// The greatest receipt number in `history` (key 3's last entry), 0 when it
// holds none. Keeps the register's current key.
int32_t GreatestHistoryReceipt(RegisterHandle history);

// The open post of the loan of `key_number` under `receipt`: found when a
// post with that receipt and key has an empty Indatum; `number` and `post`
// receive it. Keeps the register's current key.
bool FindOpenHistoryPost(RegisterHandle history, int32_t receipt, std::string_view key_number,
                         int32_t& number, Post& post);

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
