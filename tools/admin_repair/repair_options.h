// Command-line handling shared by the repair commands.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace keyrental::admin::repair {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct RepairOptions {
  std::string root;
  std::string csv;
  char delimiter = ',';          // --delimiter C (with --csv's commands)
  bool delimiter_given = false;
  bool all = false;
  bool replace = false;  // import --replace
  std::string from, to;  // report --from D --to D, as given
  bool help = false;
  int32_t page_budget = 0;  // --page-budget BYTES; 0: not given
  std::vector<std::string> operands;
  std::string error;  // a usage error
};

// Parses [--root DIR] [--csv FILE] [--delimiter C] [--all] [--replace]
// [--page-budget BYTES] [--from D] [--to D] [--help] and operands;
// --delimiter goes with `takes_csv`, --from and --to with `takes_period`.
RepairOptions ParseRepairOptions(std::span<const std::string> args, bool takes_csv, bool takes_all,
                                 bool takes_replace = false, bool takes_page_budget = false,
                                 bool takes_period = false);

// The value of --page-budget: a decimal number of bytes from the record
// manager's default budget (20000, 8 page buffers) to 1 GiB. False, with a
// usage message in `error`, for anything else.
bool ParsePageBudget(const std::string& text, int32_t* bytes, std::string* error);

// Whether `arg` is --page-budget or --page-budget=BYTES.
bool IsPageBudgetOption(const std::string& arg);
// Reads the option at args[*i] (IsPageBudgetOption) and its value, which
// follows it or its "="; *i moves past what was read. False, with a usage
// message in `error`, when the value is missing or not a budget.
bool ReadPageBudgetOption(std::span<const std::string> args, size_t* i, int32_t* bytes,
                          std::string* error);

// The value of --delimiter: one byte, "," ";" or a tab (csv's
// IsCsvDelimiter). False, with a usage message in `error`, for anything else.
bool ParseDelimiter(const std::string& text, char* delimiter, std::string* error);

// The page budget of the admin tools when neither --page-budget nor
// KEYRENTAL_PAGE_BUDGET gives one: 32 MiB (13 706 buffers), so that an
// import or a reconcile of a large register keeps its trees' upper levels
// and the pages it is filling in memory. The desk keeps its 8 buffers.
constexpr int32_t kToolPageBudget = 32 << 20;

// Makes a command's --page-budget (0: not given) the record manager's budget
// for the registers it opens; 0 gives the KEYRENTAL_PAGE_BUDGET setting when
// there is one, else kToolPageBudget. RunAdmin returns to the record
// manager's own budget (the desk's) when the command ends.
void UsePageBudget(int32_t bytes);

// Prints "keyrental-admin: MESSAGE" and the help text; returns kExitUsage.
int UsageError(std::ostream& err, const std::string& message, const char* help);

// Makes DIR (or the environment's choice when empty) the data root without
// creating anything. False, with a message on `err`, when it is no directory.
bool UseExistingRoot(const std::string& root, std::ostream& err);
// The same without looking at it: false only when DIR cannot be made
// absolute. For a step before the command's own UseExistingRoot.
bool SetRoot(const std::string& root, std::ostream& err);

// The DOS register name of one operand; "" with a message on `err`.
std::string ResolveRegister(const std::string& operand, std::ostream& err);

}  // namespace keyrental::admin::repair
