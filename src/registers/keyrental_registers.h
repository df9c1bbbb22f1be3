// The registers of the key-lending desk: names, paths and layouts.
//
// Owns what each register's description holds: fields, widths, type letters
// and keys. The application relies on the first part of these keys:
//   NYCKREG key 1 = field 1 (key number)      key 2 = description order
//   KUNDREG key 1 = field 1 (customer number) key 2 = customer name order
//   UTREG   key 1 = field 1, key 2 = field 2, key 3 = field 3
//   INREG   key 1 = field 3 (return date)
//   HISTREG key 1 = key number + lending date, key 2 = customer + lending
//           date, key 3 = receipt + key number (history.h: the receipt is
//           stored with leading zeros, in a text field, so that text order
//           is number order)
// Every index allows duplicates, so that register maintenance can store a
// copy of a post (and two posts with the same number) without the record
// manager refusing the second entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "registers/description.h"

namespace keyrental::registers {

// The drive and directory that hold the registers.
inline constexpr std::string_view kRegisterDrive = "C";
inline constexpr std::string_view kRegisterDirectory = "\\ZEK\\NYCKEL\\DATA\\";

// Field numbers (1-based) the application uses.
namespace key_register {
constexpr int kNumber = 1;       // "Nyckelnr", 9
constexpr int kDescription = 2;  // "Beskrivning", 50
constexpr int kLent = 3;         // "*" while lent, 1
}  // namespace key_register
namespace customer_register {
constexpr int kNumber = 1;        // "Kundnr", 4, "0001" upwards
constexpr int kName = 2;          // 30
constexpr int kAddress = 3;       // 30
constexpr int kPostalAddress = 4; // 25
constexpr int kTelephone = 5;     // 11
constexpr int kOrganisation = 6;  // 30
}  // namespace customer_register
namespace out_register {
constexpr int kKeyNumber = 1;       // 9
constexpr int kCustomerNumber = 2;  // 4
constexpr int kReceiptNumber = 3;   // 6
constexpr int kDate = 4;            // YYMMDD
}  // namespace out_register
namespace in_register {
constexpr int kKeyNumber = 1;       // 9
constexpr int kCustomerNumber = 2;  // 4
constexpr int kDate = 3;            // YYMMDD
}  // namespace in_register
namespace history_register {
constexpr int kKeyNumber = 1;       // "Nyckelnr", 9
constexpr int kCustomerNumber = 2;  // "Kundnr", 4
constexpr int kReceiptNumber = 3;   // "Kvitto", 6 digits with leading zeros (type S)
constexpr int kOutDate = 4;         // "Utdatum", YYMMDD
constexpr int kInDate = 5;          // "Indatum", YYMMDD, empty while lent
constexpr int kOutStation = 6;      // "Utstation", 15
constexpr int kInStation = 7;       // "Instation", 15
}  // namespace history_register

struct KeyRentalRegister {
  std::string name;  // NYCKREG, KUNDREG, UTREG, INREG, HISTREG
  RegisterLayout layout;
};

// The registers in the order NYCKREG, KUNDREG, UTREG, INREG, HISTREG.
const std::vector<KeyRentalRegister>& KeyRentalRegisters();

// "\ZEK\NYCKEL\DATA\" + name: the path OpenRegister takes with drive "C".
std::string KeyRentalPath(std::string_view name);

}  // namespace keyrental::registers
