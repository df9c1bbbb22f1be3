// The key-rental registers checked against each other, and the key
// register's marks set from the loans.
//
// The out-register (UTREG) is the truth of what is lent: a key is lent
// exactly when it has an out-register post, and the key register's (NYCKREG)
// field 3 holds "*" exactly then. Keys and customers are linked by their
// numbers' texts as key 1 compares them (repair_numbers.h). The rules, each
// a finding code:
//   duplicate-number          a key number (NYCKREG) or customer number
//                             (KUNDREG) held by two or more posts
//   loan-of-missing-key       a loan names a key the key register lacks
//   loan-of-missing-customer  a loan names a customer KUNDREG lacks
//   key-lent-twice            a key has more than one loan (a number held
//                             twice: its duplicate-number names the loans)
//   receipt-shared            loans of different customers under one receipt
//                             number (one lending is one customer's)
//   mark-missing              a lent key without its "*"
//   mark-without-loan         a "*" on a key without a loan (neither for a
//                             number held twice: which key is lent is not known)
// A desk killed in the middle of a lending or a return can leave the last
// two; reconcile mends them, except on a number held twice, whose marks it
// leaves alone and names. The others it only reports: a loan is never
// deleted or changed by a tool, nor a key or customer.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "repair.h"

namespace keyrental::admin::repair {

struct CrossReport {
  std::string unusable;  // non-empty: a register could not be read
  std::vector<Finding> findings;
  int ExitCode() const { return !unusable.empty() ? 2 : findings.empty() ? 0 : 1; }
  bool Has(std::string_view code) const;
};

// Reads NYCKREG, KUNDREG and UTREG of the data root (read-only, from their
// data files) and applies the rules above.
CrossReport CheckAcrossRegisters();
// Whether the data root holds the key-rental registers NYCKREG, KUNDREG
// and UTREG (check --all checks across them only then).
bool HasKeyRentalRegisters();
void PrintCrossReport(const CrossReport& report, std::ostream& out);

// Gives the history (HISTREG) an open post for every loan of UTREG that has
// none, through the register layer with both held (UTREG first, as at the
// desks); `seeded` receives how many. Returns "" or why it stopped.
std::string SeedHistoryRegister(int* seeded);

//   reconcile [--root DIR]
// Sets every key's mark from the loans through the register layer and
// prints each change, and each number held twice whose marks it left alone;
// reports the loans it cannot mend. Refused while a
// register is damaged (check) or open in another program.
int RunReconcile(std::span<const std::string> args, std::ostream& out, std::ostream& err);

extern const char* const kReconcileHelp;

}  // namespace keyrental::admin::repair
