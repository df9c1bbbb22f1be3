// Command-line handling shared by the repair commands.
#pragma once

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
  bool all = false;
  bool replace = false;  // import --replace
  bool help = false;
  std::vector<std::string> operands;
  std::string error;  // a usage error
};

// Parses [--root DIR] [--csv FILE] [--all] [--replace] [--help] and operands.
RepairOptions ParseRepairOptions(std::span<const std::string> args, bool takes_csv, bool takes_all,
                                 bool takes_replace = false);

// Prints "keyrental-admin: MESSAGE" and the help text; returns kExitUsage.
int UsageError(std::ostream& err, const std::string& message, const char* help);

// Makes DIR (or the environment's choice when empty) the data root without
// creating anything. False, with a message on `err`, when it is no directory.
bool UseExistingRoot(const std::string& root, std::ostream& err);

// The DOS register name of one operand; "" with a message on `err`.
std::string ResolveRegister(const std::string& operand, std::ostream& err);

}  // namespace keyrental::admin::repair
