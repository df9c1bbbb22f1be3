// The command entries: options, register names, check and rebuild.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <ostream>

#include "platform/dos_names.h"
#include "recordmgr/recordmgr.h"
#include "cross_check.h"
#include "repair.h"
#include "repair_csv.h"
#include "repair_options.h"

namespace keyrental::admin::repair {

namespace {

// The record manager keeps at most 64 characters of a file name.
constexpr size_t kMaxFileName = 64;

const char* const kCheckHelp =
    "usage: keyrental-admin check [--root DIR] NAME... | --all\n"
    "\n"
    "Reads a register's files without changing them and reports every rule they\n"
    "break: the data file header against the file size, the deleted-record chain,\n"
    "every index's header, tree (page fill, leaf depth, order, entry count) and\n"
    "free-page chain, that every live post is in every index exactly once under its\n"
    "key text and nothing else is, the update flag, and the dialog file.\n"
    "--all checks every register (NAME.SYS beside NAME.DAT) under the data root,\n"
    "and then the key-rental registers against each other: no key number of\n"
    "NYCKREG or customer number of KUNDREG is held by two posts, every loan in\n"
    "UTREG names a key of NYCKREG and a customer of KUNDREG, no key has two\n"
    "loans, one receipt number is one customer's, and a key is marked \"*\" in\n"
    "NYCKREG exactly when it has a loan ('keyrental-admin reconcile' sets the\n"
    "marks from the loans).\n"
    "Each finding is one line: register, place (data/key/page/record), what, [rule].\n"
    "Exit codes: 0 clean, 1 damage found, 2 a register could not be examined.\n";

const char* const kRebuildHelp =
    "usage: keyrental-admin rebuild [--root DIR] NAME\n"
    "\n"
    "Builds every index of the register anew from its live posts (the key texts its\n"
    "description gives), with empty free-page chains, makes the deleted-record chain\n"
    "agree with the records, and clears the update flag. The previous index is kept\n"
    "as NAME.IX.BAK (and the data file as NAME.DAT.BAK when it had to change).\n"
    "Refused while another program holds the register's lock or has its files open\n"
    "(run it as the user who runs keyrental, with every keyrental closed).\n"
    "Exit codes: 0 rebuilt, 1 refused or failed, 2 usage error.\n";

// The test for empty comes first because all_of is true for an empty range. With dots, colons and
// slashes excluded, a name that carries an extension or a path fails here and goes through the
// full path rules of RepairRegisterName.
bool IsBareName(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char
    // above 127 can have.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

// Compares the last end.size() characters with both sides upper-cased. When the two strings have
// the same length this amounts to equality without regard to case, which RegistersUnderRoot relies
// on to match file stems.
bool EndsWithNoCase(const std::string& text, std::string_view end) {
  if (text.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[text.size() - end.size() + i])) !=
        std::toupper(static_cast<unsigned char>(end[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

const char* const kRepairCommandsHelp =
    "  check [--root DIR] NAME... | --all       report damage in a register's files\n"
    "  rebuild [--root DIR] NAME                rebuild the indexes from the posts\n"
    "  export [--root DIR] NAME [--csv FILE] [--delimiter C]\n"
    "                                           live posts as CSV (UTF-8)\n"
    "  import [--root DIR] NAME --csv FILE [--delimiter C] [--replace]\n"
    "         [--page-budget BYTES]             add the rows of a CSV file as posts\n"
    "  dump [--root DIR] NAME                   headers, chains and pages, for support\n"
    "  reconcile [--root DIR] [--page-budget BYTES]\n"
    "                                           set the keys' \"*\" marks from the loans\n"
    "  report [--root DIR] out|overdue|history [--from D] [--to D] [--csv FILE]\n"
    "         [--delimiter C]                   the desk's reports on loans as CSV\n";

// Only plain digits are accepted, so signs, blanks and unit suffixes fail. On failure *bytes keeps
// its old value and *error holds the whole message.
bool ParsePageBudget(const std::string& text, int32_t* bytes, std::string* error) {
  // The limit of 10 digits keeps std::stoll from throwing on overflow: the largest text that gets
  // through, 9999999999, fits a long long, and the range check below then judges it.
  bool digits = !text.empty() && text.size() <= 10 &&
                std::all_of(text.begin(), text.end(),
                            [](char c) { return c >= '0' && c <= '9'; });
  // -1 stands for text that is not a number. It shares the error path of the range check, which
  // works as long as the smallest budget is above -1.
  long long value = digits ? std::stoll(text) : -1;
  if (value < recordmgr::kDefaultPageBudget || value > recordmgr::kMaxPageBudget) {
    *error = "--page-budget needs a number of bytes from " +
             std::to_string(recordmgr::kDefaultPageBudget) + " to " +
             std::to_string(recordmgr::kMaxPageBudget) + " (not \"" + text + "\")";
    return false;
  }
  *bytes = static_cast<int32_t>(value);
  return true;
}

// Matches the bare option or the form with "=", so a longer word such as "--page-budgets" is not
// taken for it and ends as an unknown option.
bool IsPageBudgetOption(const std::string& arg) {
  return arg == "--page-budget" || arg.rfind("--page-budget=", 0) == 0;
}

// Call this only when IsPageBudgetOption holds for args[*i], because the value is cut out by
// position. If the value is a separate argument, *i is left on that argument, so the caller's loop
// goes on after it.
bool ReadPageBudgetOption(std::span<const std::string> args, size_t* i, int32_t* bytes,
                          std::string* error) {
  const std::string& arg = args[*i];
  std::string value;
  // "--page-budget" has 13 characters, so a longer argument has "=" at index 13 and its value from
  // index 14. "--page-budget=" yields an empty value, which ParsePageBudget refuses.
  if (arg.size() > 13) {
    value = arg.substr(14);
  } else if (*i + 1 < args.size()) {
    value = args[++*i];
  } else {
    *error = arg + " needs a value";
    return false;
  }
  return ParsePageBudget(value, bytes, error);
}

// A budget of 0 means that none was given. It becomes kToolPageBudget only if
// KEYRENTAL_PAGE_BUDGET is empty too; with the variable set, the 0 is passed on as it is. A budget
// other than 0 is passed on whatever the variable holds.
void UsePageBudget(int32_t bytes) {
  if (bytes == 0 && platform::GetEnvironment("KEYRENTAL_PAGE_BUDGET").empty()) bytes = kToolPageBudget;
  recordmgr::SetPageBudget(bytes);
}

// The takes_ flags say which options the command knows; one it does not take falls through to
// "unknown option", while --help and --root are accepted for every command. Parsing stops at the
// first error, with the fields read so far kept. So "--help --bogus" returns with both help and
// error set, and a caller that tests help first prints the help, whereas "--bogus --help" returns
// only the error.
RepairOptions ParseRepairOptions(std::span<const std::string> args, bool takes_csv, bool takes_all,
                                 bool takes_replace, bool takes_page_budget, bool takes_period) {
  RepairOptions o;
  // An index is used because an option may take the next argument as its value and must then step
  // over it.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (takes_all && arg == "--all") {
      o.all = true;
    } else if (takes_replace && arg == "--replace") {
      o.replace = true;
    } else if (takes_page_budget && IsPageBudgetOption(arg)) {
      if (!ReadPageBudgetOption(args, &i, &o.page_budget, &o.error)) return o;
    } else if (takes_csv && (arg == "--delimiter" || arg.rfind("--delimiter=", 0) == 0)) {
      std::string value;
      // "--delimiter" has 11 characters, so in the "=" form the value starts at index 12.
      if (arg.size() > 11) {
        value = arg.substr(12);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        o.error = arg + " needs a value";
        return o;
      }
      if (!ParseDelimiter(value, &o.delimiter, &o.error)) return o;
      o.delimiter_given = true;
    } else if (arg == "--root" || (takes_csv && arg == "--csv") ||
               (takes_period && (arg == "--from" || arg == "--to"))) {
      if (i + 1 >= args.size()) {
        o.error = arg + " needs a value";
        return o;
      }
      (arg == "--root" ? o.root : arg == "--csv" ? o.csv : arg == "--from" ? o.from : o.to) = args[++i];
      // arg still refers to the option, while args[i] is now its value. An empty period limit is
      // refused here, but an empty --root or --csv passes; SetRoot gives an empty root a meaning
      // of its own.
      if ((arg == "--from" || arg == "--to") && args[i].empty()) {
        o.error = arg + " needs a value";
        return o;
      }
    } else if (arg.rfind("--root=", 0) == 0) {
      o.root = arg.substr(7);
    } else if (takes_period && (arg.rfind("--from=", 0) == 0 || arg.rfind("--to=", 0) == 0)) {
      // One branch serves both spellings: the character after the dashes picks the field, and the
      // position of "=" splits off the value. For "--to=" equals is 4 and the size 5, so the value
      // is empty and the message names "--to".
      size_t equals = arg.find('=');
      (arg[2] == 'f' ? o.from : o.to) = arg.substr(equals + 1);
      if (equals + 1 == arg.size()) {
        o.error = arg.substr(0, equals) + " needs a value";
        return o;
      }
    } else if (takes_csv && arg.rfind("--csv=", 0) == 0) {
      o.csv = arg.substr(6);
    } else if (arg.size() > 1 && arg[0] == '-') {
      o.error = "unknown option " + arg;
      return o;
    } else {
      o.operands.push_back(arg);
    }
  }
  return o;
}

// On failure *delimiter is left as it was. The length is counted in bytes, so a character that
// takes several bytes in UTF-8 is refused as well.
bool ParseDelimiter(const std::string& text, char* delimiter, std::string* error) {
  if (text.size() == 1 && IsCsvDelimiter(text[0])) {
    *delimiter = text[0];
    return true;
  }
  // Anything else would be read back as a part of a value: a letter or a
  // digit, a blank (trimmed by spreadsheets), the double quote, a line end.
  *error = "--delimiter needs one character: ',' (the default), ';' or a tab (not \"" + text + "\")";
  return false;
}

// Returns the exit code so that a command can print the message with its help and leave in a
// single return statement.
int UsageError(std::ostream& err, const std::string& message, const char* help) {
  err << "keyrental-admin: " << message << "\n\n" << help;
  return kExitUsage;
}

// An empty root is handed on as "", which leaves the choice of directory to the platform layer.
// Whether the directory exists is not tested here; UseExistingRoot adds that.
bool SetRoot(const std::string& root, std::ostream& err) {
  if (root.empty()) {
    platform::SetDataRoot("");
    return true;
  }
  std::error_code ec;
  // A relative root is resolved against the current directory now, so a later change of directory
  // cannot shift it.
  std::filesystem::path path = std::filesystem::absolute(root, ec);
  if (ec) {
    err << "keyrental-admin: cannot use data root " << root << ": " << ec.message() << "\n";
    return false;
  }
  platform::SetDataRoot(path.string());
  return true;
}

// For commands that work on registers already there. It must run before names are looked up or
// files opened, since it sets the data root they depend on.
bool UseExistingRoot(const std::string& root, std::ostream& err) {
  if (!SetRoot(root, err)) return false;
  // The root is read back instead of using the argument, because an empty argument leaves the
  // actual directory to the platform layer.
  const std::string data_root = platform::DataRoot();
  std::error_code ec;
  // One stat answers both questions.
  const std::filesystem::file_status status = std::filesystem::status(data_root, ec);
  // A status that could not be determined, for instance for lack of permission, is not reported as
  // a missing directory. It falls through to the next test, whose message adds the system's
  // reason.
  if (std::filesystem::status_known(status) && !std::filesystem::exists(status)) {
    err << "keyrental-admin: the data root " << data_root << " does not exist ('keyrental-admin init --root "
        << data_root << "' makes it with the desk's registers)\n";
    return false;
  }
  if (!std::filesystem::is_directory(status)) {
    err << "keyrental-admin: the data root " << data_root << " is not a directory"
        << (ec ? ": " + ec.message() : "") << "\n";
    return false;
  }
  return true;
}

// Turns an operand into a full DOS name without extension, or returns "" if it cannot be one. A
// bare name goes into the default data folder: "KUNDREG" becomes "C:\ZEK\NYCKEL\DATA\KUNDREG". A
// path may use either slash, and only its drive letter is upper-cased: "c:/zek/reg" becomes
// "C:\zek\reg".
std::string RepairRegisterName(std::string_view name) {
  if (IsBareName(name)) return "C:\\ZEK\\NYCKEL\\DATA\\" + std::string(name);
  std::string dos(name);
  std::replace(dos.begin(), dos.end(), '/', '\\');
  // The shortest path that passes is a drive, a colon, a backslash and one character, as in
  // "C:\X". The size test comes first so that the indexing after it stays in range.
  if (dos.size() < 4 || !std::isalpha(static_cast<unsigned char>(dos[0])) || dos[1] != ':' ||
      dos[2] != '\\' || dos.back() == '\\') {
    return "";
  }
  std::string rest = dos.substr(3);
  // For the rest "ZEK\REG", 7 characters long, end is 3 and then 7. The last component sets start
  // to 8, past the size, which ends the loop.
  for (size_t start = 0; start <= rest.size();) {
    size_t end = std::min(rest.find('\\', start), rest.size());
    std::string component = rest.substr(start, end - start);
    // An empty component comes from a doubled backslash. Refusing "." and ".." keeps a name from
    // stepping up out of the folders it spells out, and from naming one register in several ways.
    if (component.empty() || component == "." || component == "..") return "";
    // A dot is refused only in the last component, since the name is given without extension:
    // "C:\DIR.X\REG" passes and "C:\DIR\REG.DAT" does not.
    if (end == rest.size() && component.find('.') != std::string::npos) return "";
    if (component.find_first_of("; *?") != std::string::npos) return "";
    start = end + 1;
  }
  dos[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(dos[0])));
  return dos;
}

// Writes the reason to err itself, so a caller that gets "" only has to return its exit code.
std::string ResolveRegister(const std::string& operand, std::ostream& err) {
  std::string name = RepairRegisterName(operand);
  if (name.empty()) {
    err << "keyrental-admin: \"" << operand
        << "\" is not a register name (NAME, or D:\\DIR\\NAME without extension)\n";
    return "";
  }
  // The 4 leaves room for a dot and a three-letter extension such as ".DAT", so the longest name
  // accepted has 60 characters.
  if (name.size() + 4 > kMaxFileName) {
    err << "keyrental-admin: " << name << " is too long (file names have at most 64 characters)\n";
    return "";
  }
  return name;
}

// Finds each NAME.SYS with a NAME.DAT beside it and returns the names in the DOS form that
// RepairRegisterName produces, sorted. A file root/C/ZEK/REG.SYS gives "C:\ZEK\REG". A root that
// cannot be opened gives an empty list, not an error.
std::vector<std::string> RegistersUnderRoot() {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  const fs::path root = platform::DataRoot();
  // The drive folders ("C"), each walked with linked folders followed (a
  // data folder kept elsewhere), every real folder once, so that a link
  // loop ends and no register is listed twice.
  std::vector<fs::path> drives;
  for (const fs::directory_entry& entry : fs::directory_iterator(root, ec)) {
    std::string letter = entry.path().filename().string();
    std::error_code entry_ec;
    if (letter.size() == 1 && std::isalpha(static_cast<unsigned char>(letter[0])) &&
        entry.is_directory(entry_ec)) {
      drives.push_back(entry.path());
    }
  }
  // Directory order is unspecified. Sorting settles which drive is walked first, and with it the
  // drive under which a folder linked from two of them is listed.
  std::sort(drives.begin(), drives.end());
  std::set<fs::path> seen;
  // The drive folders are entered before any walk starts, so a link inside C that leads to the D
  // folder is not followed, and the registers there keep their D: names.
  for (const fs::path& drive : drives) seen.insert(fs::weakly_canonical(drive, ec));
  const auto options =
      fs::directory_options::skip_permission_denied | fs::directory_options::follow_directory_symlink;
  for (const fs::path& drive : drives) {
    // An error while stepping ends the walk of this drive only; what was found so far is kept and
    // the next drive starts afresh.
    ec.clear();
    for (fs::recursive_directory_iterator it(drive, options, ec), end; !ec && it != end;
         it.increment(ec)) {
      std::error_code entry_ec;
      if (it->is_directory(entry_ec)) {
        // The canonical path is the same for a link and its target, so the second arrival fails to
        // insert and the walk does not descend. The files of a folder are met only by descending
        // into it.
        if (!seen.insert(fs::weakly_canonical(it->path(), entry_ec)).second) {
          it.disable_recursion_pending();
        }
        continue;
      }
      if (!it->is_regular_file(ec)) continue;
      std::string file = it->path().filename().string();
      if (!EndsWithNoCase(file, ".SYS")) continue;
      std::string stem = file.substr(0, file.size() - 4);
      // A stem with a dot, as in "A.B.SYS", is skipped because RepairRegisterName would refuse
      // such a name too.
      if (stem.empty() || stem.find('.') != std::string::npos) continue;
      bool has_data = false;
      // The folder is searched, not probed for one spelling, so that "nyckreg.dat" counts as the
      // partner of "NYCKREG.SYS" on a case-sensitive file system.
      for (const fs::directory_entry& sibling : fs::directory_iterator(it->path().parent_path(), ec)) {
        std::string other = sibling.path().filename().string();
        // The equal length turns both suffix tests into a full match: for the stem "NYCKREG" the
        // name must have 11 characters, end in ".DAT" and begin with the stem.
        if (other.size() == stem.size() + 4 && EndsWithNoCase(other, ".DAT") &&
            EndsWithNoCase(other.substr(0, stem.size()), stem) && sibling.is_regular_file(ec)) {
          has_data = true;
        }
      }
      if (!has_data) continue;
      // The path is taken as walked, not in canonical form, because a linked folder may really lie
      // outside the root and would then have no drive letter in front.
      fs::path relative = it->path().parent_path().lexically_relative(root);
      auto part = relative.begin();
      if (part == relative.end() || part->string().size() != 1 ||
          !std::isalpha(static_cast<unsigned char>(part->string()[0]))) {
        continue;
      }
      std::string dos = std::string(1, static_cast<char>(std::toupper(
                            static_cast<unsigned char>(part->string()[0])))) + ":";
      // The drive letter is already in dos, so joining starts at the second part. A register
      // directly in the drive folder adds no parts and becomes "C:\NAME".
      for (++part; part != relative.end(); ++part) dos += "\\" + part->string();
      names.push_back(dos + "\\" + stem);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// All operands are resolved before the first register is examined, so one bad name ends the
// command without a partial report. Findings go to out, usage and root errors to err.
int RunCheck(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  RepairOptions o = ParseRepairOptions(args, false, true);
  if (o.help) {
    out << kCheckHelp;
    return kExitOk;
  }
  if (!o.error.empty()) return UsageError(err, o.error, kCheckHelp);
  if (!o.all && o.operands.empty()) {
    return UsageError(err,
                      "check needs what to check: register names ('keyrental-admin check NYCKREG KUNDREG') "
                      "or --all (every register under the data root, and the desk's registers against "
                      "each other)",
                      kCheckHelp);
  }
  if (o.all && !o.operands.empty()) {
    return UsageError(err, "check takes register names or --all, not both", kCheckHelp);
  }
  if (!UseExistingRoot(o.root, err)) return kExitUsage;
  std::vector<std::string> names;
  if (o.all) {
    names = RegistersUnderRoot();
    if (names.empty()) {
      err << "keyrental-admin: no registers under " << platform::DataRoot() << "\n";
      return kExitUsage;
    }
  } else {
    for (const std::string& operand : o.operands) {
      std::string name = ResolveRegister(operand, err);
      if (name.empty()) return kExitUsage;
      names.push_back(name);
    }
  }
  // The exit codes rise with severity, so the maximum keeps the worst result: registers giving 0,
  // 2 and 1 make the command return 2. A bad register does not stop the ones after it.
  int code = kExitOk;
  for (const std::string& name : names) {
    CheckReport report = CheckRegister(name);
    PrintReport(report, out);
    code = std::max(code, report.ExitCode());
  }
  // The registers are compared with each other only under --all, and after the single reports.
  // Checking named registers never reaches this step.
  if (o.all && HasKeyRentalRegisters()) {
    CrossReport across = CheckAcrossRegisters();
    PrintCrossReport(across, out);
    code = std::max(code, across.ExitCode());
  }
  return code;
}

// Rebuilds one register and then examines it with the same CheckRegister that the check command
// uses; success is returned only if both steps succeed. Since --all is not enabled in the parser,
// it is rejected as an unknown option.
int RunRebuild(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  RepairOptions o = ParseRepairOptions(args, false, false);
  if (o.help) {
    out << kRebuildHelp;
    return kExitOk;
  }
  if (!o.error.empty()) return UsageError(err, o.error, kRebuildHelp);
  if (o.operands.size() != 1) return UsageError(err, "rebuild needs one register NAME", kRebuildHelp);
  if (!UseExistingRoot(o.root, err)) return kExitUsage;
  std::string name = ResolveRegister(o.operands[0], err);
  if (name.empty()) return kExitUsage;
  // The result is the reason for a refusal or failure; an empty string means the rebuild was done.
  std::string why = RebuildRegister(name, out);
  if (!why.empty()) {
    err << "keyrental-admin: rebuild " << name << ": " << why << "\n";
    return kExitFailure;
  }
  CheckReport after = CheckRegister(name);
  // By now the rebuild has run, and nothing here undoes it. The findings go to err, not out,
  // because they explain a failed command.
  if (after.ExitCode() != kExitOk) {
    PrintReport(after, err);
    err << "keyrental-admin: rebuild " << name << ": the check after the rebuild is not clean\n";
    return kExitFailure;
  }
  out << name << ": check after the rebuild is clean\n";
  return kExitOk;
}

}  // namespace keyrental::admin::repair
