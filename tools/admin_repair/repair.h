// keyrental-admin's repair commands: check, rebuild, export, import, dump.
//
// Owns the diagnosis and repair of a register's files and the moving of
// posts in and out as CSV. Each Run* entry takes the command's arguments
// (without the command word), writes its report to `out` and its errors to
// `err`, and returns the exit code of the manual page's table: 0 clean /
// success, 1 damage found, refused or failed (an import file refused
// included), 2 usage error (check: also a register it cannot examine).
//
//   check NAME... | --all      reads the files without changing a byte
//   rebuild NAME               every index anew from the live records
//   export NAME [--csv FILE]   live posts in key-1 order as CSV (UTF-8)
//   import NAME --csv FILE     adds every row as a post (whole file or nothing)
//   dump NAME                  headers, chains and pages, for support
//   report out|overdue|history the desk's reports on loans as CSV
// Every command takes [--root DIR] (the data root, as init and create).
// NAME is a bare register name (KUNDREG: C:\ZEK\NYCKEL\DATA\KUNDREG) or a
// DOS name with a drive and no extension.
//
// The live posts of a register are, here as in the record manager, the data
// records 1..allocCount whose first four bytes are 0; every other record of
// that range is deleted and carries its chain link there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keyrental::admin::repair {

int RunCheck(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int RunRebuild(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int RunExport(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int RunImport(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int RunDump(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int RunReport(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// Import with calls at two moments, for tests that change the file there:
// between the checking pass over the file and the storing pass (before the
// file's size and times are compared), and before each batch of rows the
// storing pass reads (0 first). The file is read in chunks of `chunk` bytes
// (small ones let a change reach rows not read yet). The key texts compared
// are held up to `keys_bound` bytes a key before they go to a scratch file
// (0: the import's own bound; small ones make the runs tests merge).
struct ImportSeams {
  std::function<void()> between_passes;
  std::function<void(size_t batch)> before_batch;
  size_t chunk = size_t{1} << 20;
  size_t keys_bound = 0;
};
int RunImport(std::span<const std::string> args, std::ostream& out, std::ostream& err,
              const ImportSeams& seams);

// The lines keyrental-admin --help shows for these commands.
extern const char* const kRepairCommandsHelp;

// --- the pieces the commands are made of (also used by the tests) ---------------

// One thing check found wrong. `where` names the file part ("data, record 12",
// "key 2, page 7", "dialog file"), `code` a short stable name of the rule.
struct Finding {
  std::string where;
  std::string what;
  std::string code;
};

struct CheckReport {
  std::string name;              // DOS base name
  std::string unusable;          // non-empty: the register could not be examined
  std::vector<Finding> findings;
  std::vector<std::string> notes;  // facts that are not damage (a dialog file left behind)
  int ExitCode() const { return !unusable.empty() ? 2 : findings.empty() ? 0 : 1; }
  bool Has(std::string_view code) const;
};

// Examines the register `dos_name` (base name without extension).
CheckReport CheckRegister(const std::string& dos_name);
// The lines RunCheck prints for a report.
void PrintReport(const CheckReport& report, std::ostream& out);

// Rebuilds the register's indexes (see RunRebuild). Returns "" on success or
// the reason nothing was changed (or, after a failed write, what to do);
// progress lines go to `out`.
std::string RebuildRegister(const std::string& dos_name, std::ostream& out);

// The DOS register name of a command-line NAME ("" when unacceptable):
// letters, digits, "_" and "-" name a register in C:\ZEK\NYCKEL\DATA\;
// otherwise a DOS name with a drive, no "." in the last component, no "..".
std::string RepairRegisterName(std::string_view name);

// Every register (a NAME.SYS with a NAME.DAT beside it) under the data root,
// as DOS base names, sorted.
std::vector<std::string> RegistersUnderRoot();

}  // namespace keyrental::admin::repair
