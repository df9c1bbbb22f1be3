// Test support: a data root holding the desk's four registers (NYCKREG,
// KUNDREG, UTREG, INREG) and the sample printer definitions, made as
// `keyrental-admin init` makes them, optionally with posts in them.
#pragma once

#include <string>
#include <vector>

#include "support/register_posts.h"
#include "support/temp_root.h"

namespace keyrental::test_support {

// Posts to put in the registers, as UTF-8 field texts (stored as CP437),
// field 1 first. Each register gets exactly its posts: a loan given here
// does not mark its key lent (give the key "*" in field 3 for that).
struct KeyRentalSeed {
  std::vector<PostRow> keys;       // NYCKREG: number, description, "*" when lent
  std::vector<PostRow> customers;  // KUNDREG: number, name, address, postal address, telephone, organisation
  std::vector<PostRow> loans;      // UTREG: key number, customer number, receipt number, date YYMMDD
  std::vector<PostRow> returns;    // INREG: key number, customer number, date YYMMDD
  std::vector<PostRow> history;    // HISTREG: key, customer, receipt (000012), out date, in date, stations
};

// Runs `keyrental-admin init --root root`, then adds the seed's posts through
// the register layer with `root` as the data root (the record manager and the
// register layer are reset before and after). Returns "" on success, or
// what failed.
std::string SeedKeyRentalRoot(const std::string& root, const KeyRentalSeed& seed = {});

// A temporary data root seeded by SeedKeyRentalRoot; throws
// std::runtime_error when the seeding fails.
class KeyRentalRoot : public TempDataRoot {
 public:
  explicit KeyRentalRoot(const std::string& tag, const KeyRentalSeed& seed = {});
};

// "\ZEK\NYCKEL\DATA\" + name: OpenRegister's path of a desk register.
std::string DeskRegisterPath(const std::string& name);

}  // namespace keyrental::test_support
