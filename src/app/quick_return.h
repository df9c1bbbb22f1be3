// Returning by key number ("Snabbinlämning."): the return date once, then
// key numbers typed or scanned one after another, each returned at once.
//
// Every number is a return of its own: the key's loan is looked up, and the
// return of that one key to the loan's customer is stored as "Inlämning."
// stores one (CommitKeyReturn, loans.h: the same hold, checks and order of
// writes). Each number adds a line to the table "INLÄMNADE NYCKLAR": the
// key, the customer's number and name, and the result, "INLÄMNAD" or what
// kept the key from being returned (the key's message without its leading
// "NYCKEL <key> "). A refusal beeps and shows its whole message on the row
// under the date as well.
//
// A refused number never opens a box: a scanner's burst ("K99<Enter>K1
// <Enter>") goes on with the next number at once, and the table keeps what
// happened to every key for the clerk to read afterwards. Esc ends; when
// keys were returned, the printer list offers a printout of them in the
// lists' page layout (Esc there prints nothing).
#pragma once

#include <string>
#include <string_view>

namespace keyrental::app {

// The result of a returned key in the table.
inline constexpr std::string_view kReturnedResult = "INL\x8EMNAD";

// The table's result for a key whose message is `message`: the message
// without "NYCKEL " + key + " " in front (the key has a column of its own).
std::string ResultText(std::string_view key_number, std::string_view message);

// The printout's title for returns dated `date`: "INLÄMNADE NYCKLAR " + date.
std::string QuickReturnTitle(std::string_view date);

// The whole task of the main menu line "Snabbinlämning.". After the last
// number (and the printout of the returned keys) the keys taken back are
// counted on the message row (KeysReturnedMessage).
void ReturnKeysByNumber();

}  // namespace keyrental::app
