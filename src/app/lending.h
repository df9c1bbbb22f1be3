// Lending ("Utlämning."): a date, a customer, keys picked one by one into
// the receipt's key list "KVITTO", and on F10 the loans stored with one
// receipt number and the receipt printed.
//
// Nothing is written before the lending is finished with F10; Esc at any
// step before it discards it. After F10 the loans are stored whatever
// becomes of the receipt: Esc in the printer list (also after a printout
// that failed) says "LÅNET ÄR REGISTRERAT, KVITTOT ÄR EJ UTSKRIVET !", and
// the receipt can be printed from "Historik." (KOPIA). Each stored key gets one out-register post (key number,
// customer number, receipt number without leading zeros, date) and its key
// register post is marked lent ("*" in field 3).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/desk_common.h"

namespace keyrental::app {

constexpr int kReceiptKeysMax = 100;

// The keys of one lending or one return.
struct ReceiptKeyList {
  std::string date;             // YYMMDD
  std::string customer_number;  // at most 4 characters
  int16_t count = 0;            // entries 1..count of key_numbers are used
  std::array<std::string, kReceiptKeysMax> key_numbers{};  // index 0 is entry 1
};

// Appends `key_number` unless it is in the list already or the list is full;
// `added` tells which. An added key sets the list's customer and date.
void AddToReceiptKeyList(ReceiptKeyList& list, std::string_view customer_number,
                         std::string_view key_number, std::string_view date, bool& added);

// The table "KVITTO" of the list's key numbers at (column, row), drawn only.
void ShowReceiptKeyList(ReceiptKeyList& list, int column, int row, int rows);
// The same table, interactive: move with the arrows, Del removes the
// current entry; ends with Esc.
void EditReceiptKeyList(int column, int row, int rows, ReceiptKeyList& list, int16_t& key);
// Writes the list's last key number as the next line of the table's data
// area; when the area (rows - 1 lines) is full it scrolls up one line first.
void ShowAddedKey(int column, int row, int rows, const ReceiptKeyList& list);

// Stores the loans of the list under one receipt number (CommitLending,
// loans.h) and prints the receipt (PrintReceipt); true when stored, printed
// or not. A receipt printed is told with its number on the message row
// (ReceiptPrintedMessage), one not printed in a box (kReceiptNotPrinted);
// an empty list says neither. A key
// that another desk lent since it was picked refuses the whole lending:
// "NYCKEL <key> ÄR REDAN UTLÄMNAD !" for each such key, which leaves the
// list, nothing is stored, and the result is false; so does a key deleted
// since ("NYCKEL <key> FINNS EJ !"). A customer deleted since refuses it
// too ("KUNDNUMMER <number> FINNS EJ !"): the list is emptied and
// `customer_gone` set, so the clerk picks a customer again. Problems with
// one key of a stored lending are shown and the others stored all the same.
// Every receipt number used: "KVITTONUMMER SLUT !", nothing stored, false.
bool StoreLending(RegisterHandle out, RegisterHandle history, RegisterHandle keys,
                  RegisterHandle customers, ReceiptKeyList& list, const Post& customer,
                  bool& customer_gone);

// The whole task of the main menu line "Utlämning.".
void LendKeys();

}  // namespace keyrental::app
