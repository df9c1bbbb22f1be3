// The rules that hold the desk's registers together whichever way a post
// of the key register (NYCKREG) or the customer register (KUNDREG) changes:
//   - a key number (Nyckelnr) and a customer number (Kundnr) belong to one
//     post each: a second post with the same number is refused. Numbers
//     are compared as key 1 compares them (trailing blanks not counted),
//     as check --all does, and so are the numbers of the loans;
//   - a customer who holds keys (out-register posts name the number) is not
//     deleted or renumbered, nor is a lent key (an out-register post names
//     it): its loans would be stranded. A number held twice (older data)
//     may lose one of its posts: the loans still find the other;
//   - a key's "*" follows its loans: a lent key keeps "*", a key without a
//     loan gets no "*" by hand. A mark is checked only when it, or the key
//     number, changes, so a post whose mark disagrees already (a desk
//     killed between a loan and its mark) can still be edited otherwise;
//     clearing a "*" without a loan and setting the "*" of a loan mend it,
//     as reconcile does.
//
// Register maintenance consults them for the registers of the data folder
// (C:\ZEK\NYCKEL\DATA\); any other register has no rules here.
//
// A check and the change it allows are one critical section (DeskChange):
// the out-register is held, then the register changed (the desks' order:
// out-register before the key register), the check reads under that hold,
// the change is made, and the end releases both. A lending at another desk
// therefore cannot slip in between the check and a delete.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "registers/post.h"
#include "registers/registers.h"

namespace keyrental::registers {

enum class DeskRegister { kOther, kKeys, kCustomers };

// Which register of the data folder `handle` has open, by its files (any
// spelling of C:\ZEK\NYCKEL\DATA\NYCKREG or ...\KUNDREG); kOther for the
// rest.
DeskRegister DeskRegisterOf(RegisterHandle handle);

// The refusals (code page 437).
inline constexpr std::string_view kCustomerHasLoans = "KUNDEN HAR UTL\x8EMNADE NYCKLAR !";
inline constexpr std::string_view kKeyIsLent = "NYCKELN \x8ER UTL\x8EMNAD !";
inline constexpr std::string_view kKeyIsNotLent = "NYCKEL \x8ER EJ UTL\x8EMNAD !";
// "KUNDNUMMER 0001 FINNS REDAN !" / "NYCKEL K5 FINNS REDAN !".
std::string NumberInUseText(DeskRegister kind, std::string_view number);

// One change of a post in `handle` checked against the rules. For the key
// or customer register: opens the out-register (when the data folder has
// one; without it nothing is lent), holds it, then holds `handle`; the end
// releases `handle` (its changes written) and the out-register and closes
// the out-register. For any other register it holds nothing and every
// check allows the change. The checks keep the register's current key; its
// position on that key is lost (the caller positions it again).
class DeskChange {
 public:
  DeskChange(RegisterHandle handle, WaitMode wait);
  // A release that cannot write its changes stops the program, so this may
  // throw; not while another exception unwinds.
  ~DeskChange() noexcept(false);
  DeskChange(const DeskChange&) = delete;
  DeskChange& operator=(const DeskChange&) = delete;

  // False when nothing may be changed: the clerk cancelled a wait for
  // another station's lock, or the out-register could not be opened (its
  // box said why). Nothing is held then.
  bool ready() const { return ready_; }
  // Whether the register has rules here (its checks read it and move its
  // index position).
  bool has_rules() const { return kind_ != DeskRegister::kOther; }

  // "" when the change keeps the rules, else the message refusing it. The
  // posts are taken as they will be stored (fields cut to their widths).
  // REQUIRES: ready().
  std::string CheckAdd(const Post& post);
  // Post `number`, `old_post` as it was read, stored as `new_post`.
  std::string CheckUpdate(int32_t number, const Post& old_post, const Post& new_post);
  std::string CheckDelete(int32_t number, const Post& post);

 private:
  // Whether another post than `except` (0: none) has `number` in field 1.
  bool NumberHeldElsewhere(const std::string& number, int32_t except);
  // Whether an out-register post holds `number` in `loan_field`.
  bool HasLoans(int loan_field, const std::string& number);
  // The out-register field that names a post of this register, and the
  // refusal of a change that would strand its loans.
  int LoanField() const;
  std::string HeldByLoansText() const;
  std::string CheckMark(const Post& post);

  RegisterHandle handle_ = 0;
  DeskRegister kind_ = DeskRegister::kOther;
  RegisterHandle out_ = 0;
  bool held_here_ = false;  // `handle_` was held by this change
  bool ready_ = false;
};

}  // namespace keyrental::registers
