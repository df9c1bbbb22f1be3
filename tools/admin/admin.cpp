// The commands of keyrental-admin.
#include "admin.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <span>
#include <sstream>

#include "text/cp437.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/file_bounds.h"
#include "platform/host_file.h"
#include "platform/host_folders.h"
#include "recordmgr/recordmgr.h"
#include "registers/create.h"
#include "registers/desk_settings.h"
#include "registers/keyrental_registers.h"
#include "registers/station_claim.h"
#include "backup.h"
#include "cross_check.h"
#include "folder_claim.h"
#include "repair.h"
#include "repair_options.h"

namespace keyrental::admin {
namespace {

// RunAdmin returns what the repair commands return without translating it, so both sets of exit
// codes must have the same values. If one set changes alone, the build stops here.
static_assert(kExitSuccess == repair::kExitOk && kExitFailure == repair::kExitFailure &&
              kExitUsage == repair::kExitUsage);

constexpr int kSuccess = kExitSuccess;
constexpr int kFailure = kExitFailure;
constexpr int kUsage = kExitUsage;

// The record manager keeps at most 64 characters of a file name.
constexpr size_t kMaxFileName = 64;

// Joined at start-up from literals and the help pieces of repair, unlike the help texts below,
// which are plain literals; that is why RunAdmin passes its c_str() to Usage.
const std::string kToolHelp =
    std::string("usage: keyrental-admin COMMAND [OPTIONS]\n"
                "       keyrental-admin --help | --version\n"
                "\n"
                "Makes, checks and repairs the registers keyrental opens. init and create\n"
                "overwrite nothing that exists.\n"
                "\n"
                "commands:\n"
                "  init [--root DIR] [--page-budget BYTES] the five key-rental registers and the\n"
                "                                          printer directory with sample printers\n"
                "  create [--root DIR] --schema FILE NAME  one register from a schema file\n") +
    repair::kRepairCommandsHelp + repair::kBackupCommandsHelp +
    "  config [--root DIR] [LANETID[=DAYS]]     show or set the desk's loan period\n" +
    "\n"
    "DIR is the data root that holds the drive folders (C/ZEK/...); without --root\n"
    "it is $KEYRENTAL_ROOT, or $XDG_DATA_HOME/keyrental (~/.local/share/keyrental).\n"
    "'keyrental-admin COMMAND --help' describes a command.\n"
    "\n"
    "Environment:\n"
    "  KEYRENTAL_ROOT         the data root when --root is not given\n"
    "  KEYRENTAL_PAGE_BUDGET  the page-buffer budget when --page-budget is not given\n"
    "  KEYRENTAL_SYNC         off: no waiting for the disk (unsafe; tests only)\n"
    "\n"
    "Files, under the data root:\n"
    "  C/ZEK/NYCKEL/DATA/NAME.DAT, .IX, .SYS  a register (DESK.LCK: its claim)\n"
    "  C/ZEK/NYCKEL/NYCKEL.INI                 the desk's settings (config)\n"
    "  C/ZEK/PRINTER/*.KOD                     the printer definitions (init)\n"
    "\n"
    "Exit status:\n"
    "  0  success (check: no damage found)\n"
    "  1  failure or refused (check: damage found)\n"
    "  2  usage error (check: a register could not be examined)\n"
    "A message on standard error says why for 1 and 2. See keyrental-admin(1).\n";

// Init prints this on `out` for --help, and Usage prints it on `err` after a message. The page
// budget's range is only quoted here: repair::ReadPageBudgetOption reads the value, so a new range
// has to be written here as well.
const char* const kInitHelp =
    "usage: keyrental-admin init [--root DIR] [--page-budget BYTES]\n"
    "\n"
    "Creates, under the data root, the empty key-rental registers NYCKREG, KUNDREG,\n"
    "UTREG, INREG and HISTREG (the loan history) in C:\\ZEK\\NYCKEL\\DATA\\ (data\n"
    "file .DAT, index file .IX and description .SYS each), and the printer directory C:\\ZEK\\PRINTER\\ with the\n"
    "sample definitions SYSTEM.KOD (the system spooler through LPT1) and TEXTFIL.KOD\n"
    "(the text file C:\\ZEK\\UTSKRIFT.TXT) when it holds no definition. A register\n"
    "whose files exist is left as it is; running init again changes nothing, except\n"
    "that a data root without HISTREG gets it, seeded with the loans open in UTREG.\n"
    "An installed keyrental-admin copies the samples from the printers folder of\n"
    "its share folder (BIN/../share/keyrental/printers); one run from a build\n"
    "tree writes the copies built into it.\n"
    "--page-budget BYTES gives the record manager BYTES of page buffers (20000,\n"
    "the desk's 8 buffers, to 1073741824) instead of KEYRENTAL_PAGE_BUDGET while\n"
    "it seeds HISTREG; without either, 33554432 (32 MiB).\n";

// The grammar and limits described here are read by ParseSchema, and the two forms of NAME by
// RegisterNameFor; a change in either has to be carried over to this text.
const char* const kCreateHelp =
    "usage: keyrental-admin create [--root DIR] --schema FILE NAME\n"
    "\n"
    "Creates the empty register NAME from the schema FILE. NAME is a bare name\n"
    "(NYREG: C:\\ZEK\\NYCKEL\\DATA\\NYREG) or a DOS name with a drive\n"
    "(C:\\ZEK\\OTHER\\NYREG); its directories are made when missing.\n"
    "\n"
    "Schema: UTF-8 text, one statement per line, '#' starts a comment.\n"
    "  field NAME WIDTH [TYPE]\n"
    "      NAME 1 to 30 characters (in double quotes when it holds blanks),\n"
    "      WIDTH 0 to 80, TYPE S text (default), I whole number, R decimal, D date.\n"
    "  key PART [PART ...] [upper] [unique]\n"
    "      PART is FIELD or FIELD:LENGTH; FIELD a field number or name, LENGTH\n"
    "      0 to 30 (default the field's width). upper: key texts upper-cased and\n"
    "      searches ignoring case. unique: no two posts with the same key text.\n"
    "Fields and keys are numbered from 1 in the order given; at most 60 fields,\n"
    "30 keys, 10 parts a key; key texts are cut to 30 characters.\n"
    "\n"
    "Example:\n"
    "  field Kundnr 4\n"
    "  field Kundnamn 30\n"
    "  key Kundnr\n"
    "  key Kundnamn:26 Kundnr upper\n";

const char* const kConfigHelp =
    "usage: keyrental-admin config [--root DIR] [LANETID[=DAYS]]\n"
    "\n"
    "Shows or sets the desk's settings, kept in C:\\ZEK\\NYCKEL\\NYCKEL.INI under\n"
    "the data root (one NAME=VALUE a line). Without an operand every setting is\n"
    "shown; LANETID shows the loan period; LANETID=14 sets it to 14 days (1 to\n"
    "999); LANETID= removes it. With a loan period, the desk's list \"Utl\u00e4mnade\n"
    "nycklar.\" marks every loan older than that as overdue; without one nothing\n"
    "is overdue. A bad value is refused and the old value stays.\n";

// The command line of init, create or config as ParseOptions read it. When `error` is set, reading
// stopped at that argument and the other members hold just what came before it. The callers look
// at `help` first: "create --help --bad" shows the help and succeeds, while "create --bad --help"
// is a usage error, because --help was not reached.
struct Options {
  std::string root;
  std::string schema;
  std::vector<std::string> operands;
  bool help = false;
  int32_t page_budget = 0;  // --page-budget BYTES; 0: not given
  std::string error;
};

// An option the command does not take falls through to the unknown-option branch, so "--schema" is
// refused for init and config. A repeated option overwrites the earlier value. A value given as
// its own argument is taken as it stands, even with a leading dash: "--root --help" makes "--help"
// the root.
Options ParseOptions(const std::vector<std::string>& args, bool takes_schema,
                     bool takes_page_budget = false) {
  Options options;
  // args[0] is the command's name, which RunAdmin leaves in place for init, create and config.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (takes_page_budget && repair::IsPageBudgetOption(arg)) {
      // The index goes by address so that the reader can step past a value given as a separate
      // argument.
      if (!repair::ReadPageBudgetOption(args, &i, &options.page_budget, &options.error)) {
        return options;
      }
    } else if (arg == "--root" || (takes_schema && arg == "--schema")) {
      // Tested before args[++i] below, which would otherwise read past the end when the option is
      // the last argument.
      if (i + 1 >= args.size()) {
        options.error = arg + " needs a value";
        return options;
      }
      (arg == "--root" ? options.root : options.schema) = args[++i];
    } else if (arg.rfind("--root=", 0) == 0) {
      // 7 is the length of "--root=". With nothing after the sign the root stays empty, which
      // UseRoot treats as not given.
      options.root = arg.substr(7);
    } else if (takes_schema && arg.rfind("--schema=", 0) == 0) {
      options.schema = arg.substr(9);
    } else if (arg.size() > 1 && arg[0] == '-') {
      // "--" ends up here too, as there is no end-of-options mark. A lone "-" has size 1, misses
      // this branch and becomes an operand.
      options.error = "unknown option " + arg;
      return options;
    } else {
      options.operands.push_back(arg);
    }
  }
  return options;
}

// Returns the usage status so that a caller can report and leave in one statement.
int Usage(std::ostream& err, const std::string& message, const char* help) {
  err << "keyrental-admin: " << message << "\n\n" << help;
  return kUsage;
}

// Uses DIR (made absolute, created when missing) as the data root.
bool UseRoot(const std::string& root, std::ostream& err) {
  // DataRoot() supplies the default when no root was given. The process-wide root is set only
  // after the folder is known to exist, so a failure leaves the earlier root in force.
  std::string dir = root.empty() ? platform::DataRoot() : root;
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(dir, ec);
  // Skipped when absolute() failed: a successful call here would clear `ec` and hide the first
  // error. A folder that exists already is not an error.
  if (!ec) std::filesystem::create_directories(path, ec);
  if (ec) {
    err << "keyrental-admin: cannot use data root " << dir << ": " << ec.message() << "\n";
    return false;
  }
  // The absolute form keeps the root independent of the current directory: "data" given in /srv
  // becomes /srv/data.
  platform::SetDataRoot(path.string());
  return true;
}

// Makes the DOS directory (ending in "\") under the data root.
bool MakeDirectory(const std::string& dos_directory, std::ostream& err) {
  std::error_code ec;
  // HostPath() places the DOS name under the current data root, so UseRoot has to come first.
  // Missing parents are made too, and a directory already there counts as success.
  std::filesystem::create_directories(platform::HostPath(dos_directory), ec);
  if (ec) {
    err << "keyrental-admin: cannot make " << dos_directory << ": " << ec.message() << "\n";
    return false;
  }
  return true;
}

// Keeps the closing backslash: "C:\ZEK\OTHER\NYREG" gives "C:\ZEK\OTHER\". Without a backslash in
// the name, npos + 1 wraps to 0 and the result is empty.
std::string DirectoryOf(const std::string& dos_name) {
  size_t slash = dos_name.find_last_of('\\');
  return dos_name.substr(0, slash + 1);
}

// The other half of DirectoryOf: "C:\ZEK\OTHER\NYREG" gives "NYREG". A name without a backslash
// comes back whole, by the same wrap to 0.
std::string LastComponent(const std::string& dos_name) {
  return dos_name.substr(dos_name.find_last_of('\\') + 1);
}

// Anything but kDosOk counts as absent, so a file whose attributes cannot be read looks the same
// as one that is missing.
bool Exists(const std::string& dos_name) {
  return platform::Files().GetAttributes(dos_name) == platform::kDosOk;
}

// --- the claim of the register folder ------------------------------------------

// The commands that open registers to change them (init when it makes or
// seeds a register, create, rebuild, import, reconcile) run single-user: each
// claims the folder of the registers it changes for that mode before it
// touches them (registers/station_claim.h) and keeps the claim to its end,
// so it never runs beside a desk of either mode, nor beside another such
// command. report reads the registers through the register layer, which
// opens them single-user too, and claims the folder the same way. check,
// export and dump only read the files and claim nothing.

using repair::ClaimRefusal;
using repair::KeyRentalFolder;

// Claims `folder` single-user for `command`; false with the reason on `err`.
// A folder that does not exist is not claimed: nothing can be opened there,
// and the command says so itself.
bool ClaimFolderFor(const std::string& command, const std::string& folder, std::ostream& err) {
  // The claim outlasts this local variable: the guard in RunAdmin gives it back with
  // ReleaseFolderClaim() when the command ends.
  registers::Claim claim = registers::ClaimFolder(folder, false);
  if (claim.made()) return true;
  // The claim file cannot be made where there is no folder.
  if (claim.fault == registers::ClaimFault::kNotCreated && claim.dos_error == platform::kDosPathNotFound) {
    // True here means "go on", not "claimed". A caller that is about to make the folder must
    // therefore do so before asking for the claim, or it would run without one. Other reasons for
    // not making the claim file are refusals.
    return true;
  }
  err << "keyrental-admin: " << command << ": " << ClaimRefusal(claim, folder)
      << (command == "report" ? "; nothing written" : "; nothing changed") << "\n";
  return false;
}

// The claim of a repair command that changes registers, taken after its
// command line is read the way the command reads it; a command line that the
// command refuses (or --help) claims nothing and is left to the command.
bool ClaimForRepairCommand(const std::string& command, std::span<const std::string> args, std::ostream& err) {
  // The command line is parsed here just to find the folder, and the command parses it again
  // itself. The flags must match those the command uses; otherwise a line the command accepts
  // could look faulty here and the command would run unclaimed.
  repair::RepairOptions o;
  if (command == "rebuild") {
    o = repair::ParseRepairOptions(args, false, false);
  } else if (command == "import") {
    o = repair::ParseRepairOptions(args, true, false, true, true);
  } else if (command == "reconcile") {
    o = repair::ParseRepairOptions(args, false, false, false, true);
  } else if (command == "report") {
    // It reads the registers through the register layer, single-user.
    o = repair::ParseRepairOptions(args, true, false, false, false, true);
  } else {
    // The other commands pass without a claim from here, and so do unknown words, which RunAdmin
    // refuses at its end.
    return true;
  }
  if (o.help || !o.error.empty()) return true;
  // The command looks at the data root itself (and says what is wrong with
  // it); a root that is not there has no folder to claim.
  std::ostringstream ignored;
  // The message goes to a stream nobody reads, since the command meets the same failure and
  // reports it; writing it to `err` would show it twice.
  if (!repair::SetRoot(o.root, ignored)) return true;
  std::string folder = KeyRentalFolder();
  // reconcile and report work on the key-rental folder whatever their operands. rebuild and import
  // name one register, and its own folder is claimed: for C:\ZEK\OTHER\NYREG that is
  // C:\ZEK\OTHER\. A wrong number of operands or a bad name is left for the command to report.
  if (command != "reconcile" && command != "report") {
    if (o.operands.size() != 1) return true;
    std::string name = repair::RepairRegisterName(o.operands[0]);
    if (name.empty()) return true;
    folder = DirectoryOf(name);
  }
  return ClaimFolderFor(command, folder, err);
}

// Why a file could not be written: what is in its place ("not a regular
// file (a FIFO); nothing is written over it"), else the DOS error.
std::string WriteFailure(std::string_view dos_name, int dos_error) {
  // The kind of file is asked for only after an access-denied error. If nothing unusual is in the
  // way, `kind` is empty and the error number is shown instead.
  std::string kind = dos_error == platform::kDosAccessDenied ? platform::RefusedFileKind(dos_name) : "";
  if (!kind.empty()) return kind + "; nothing is written over it";
  return "DOS error " + std::to_string(dos_error);
}

// --- init --------------------------------------------------------------------------

int Init(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // `ok` carries the result through the steps below: after a failure the later steps are skipped,
  // while what was already made stays. A second run can then complete the root, because existing
  // registers are left as they are.
  Options options = ParseOptions(args, false, true);
  if (options.help) {
    out << kInitHelp;
    return kSuccess;
  }
  if (!options.error.empty()) return Usage(err, options.error, kInitHelp);
  if (!options.operands.empty()) {
    return Usage(err, "init takes no operand (" + options.operands[0] + ")", kInitHelp);
  }
  if (!UseRoot(options.root, err)) return kFailure;
  repair::UsePageBudget(options.page_budget);
  out << "data root " << platform::DataRoot() << "\n";
  const dataroot::Progress progress = [&out](const std::string& line) { out << line << "\n"; };
  // Made before the claim on purpose: ClaimFolderFor lets a missing folder pass without a claim,
  // and the registers would then be made unclaimed.
  bool ok = MakeDirectory(dataroot::RegisterFolder(), err);
  const std::string history = dataroot::RegisterName("HISTREG");
  // Both facts are taken before MakeRegisters runs. Afterwards HISTREG and UTREG would exist in a
  // new data root as well, and the test for seeding could not tell an old root from a new one.
  bool had_history = registers::RegisterFilesExist(history);
  bool had_loans = Exists(dataroot::RegisterName("UTREG") + ".DAT");
  // Making or seeding a register claims the folder; a complete data root is
  // left alone, also while desks run.
  if (ok && dataroot::RegistersIncomplete() && !ClaimFolderFor("init", KeyRentalFolder(), err)) return kFailure;
  if (ok) {
    // An empty string means success here, as with the other calls in Init that return a fault
    // text.
    if (std::string fault = dataroot::MakeRegisters(dataroot::AllRegisterNames(), progress); !fault.empty()) {
      err << "keyrental-admin: " << fault << "\n";
      ok = false;
    }
  }
  // A data root from before the history gets it with the loans open now.
  if (ok && !had_history && had_loans) {
    // Reached when UTREG.DAT was there and HISTREG was not. A new root had neither, so it is not
    // seeded and no "seeded" line is printed.
    int seeded = 0;
    std::string stop = repair::SeedHistoryRegister(&seeded);
    if (!stop.empty()) {
      err << "keyrental-admin: HISTREG: " << stop << "\n";
      ok = false;
    } else {
      out << "seeded  " << history << " with " << seeded << " open loan" << (seeded == 1 ? "" : "s")
          << "\n";
    }
  }
  if (ok) {
    if (std::string fault = dataroot::MakePrinterFolder(platform::ExecutablePath(), progress); !fault.empty()) {
      err << "keyrental-admin: " << fault << "\n";
      ok = false;
    }
  }
  return ok ? kSuccess : kFailure;
}

// --- create ------------------------------------------------------------------------

int Create(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // The name, the schema's text and its layout are checked before UseRoot, which creates a missing
  // root. A mistake in the command line or the schema thus leaves the disk as it was.
  Options options = ParseOptions(args, true);
  if (options.help) {
    out << kCreateHelp;
    return kSuccess;
  }
  if (!options.error.empty()) return Usage(err, options.error, kCreateHelp);
  if (options.schema.empty()) return Usage(err, "create needs --schema FILE", kCreateHelp);
  if (options.operands.size() != 1) {
    return Usage(err, "create needs exactly one register NAME", kCreateHelp);
  }
  std::string name = RegisterNameFor(options.operands[0]);
  if (name.empty()) {
    return Usage(err,
                 "\"" + options.operands[0] +
                     "\" is not a register name (NAME, or D:\\DIR\\NAME without extension)",
                 kCreateHelp);
  }
  // The 4 leaves room for an extension such as ".DAT": a name of 60 characters just fits, as 60 +
  // 4 = 64, and one of 61 is refused.
  if (name.size() + 4 > kMaxFileName) {
    return Usage(err, name + " is too long (file names have at most 64 characters)", kCreateHelp);
  }

  // The schema is a file of the host, named on the command line: a regular
  // file of a few kilobytes (a FIFO or a device is refused, not waited on).
  std::string text;
  if (std::string why = platform::ReadHostFile(options.schema, platform::kSchemaFileBound, &text);
      !why.empty()) {
    err << "keyrental-admin: cannot read schema " << options.schema << ": " << why << "\n";
    return kFailure;
  }
  registers::RegisterLayout layout;
  std::string error;
  if (!ParseSchema(text, layout, error)) {
    err << "keyrental-admin: " << options.schema << ": " << error << "\n";
    return kFailure;
  }

  if (!UseRoot(options.root, err)) return kFailure;
  // Comes before the directories are made and the claim is taken, so the message's "nothing
  // changed" holds.
  if (registers::RegisterFilesExist(name)) {
    err << "keyrental-admin: files of " << name << " exist already; nothing changed\n";
    return kFailure;
  }
  // The directory must exist before the next line, as a claim on a missing folder is passed over
  // and the register would be created without one.
  if (!MakeDirectory(DirectoryOf(name), err)) return kFailure;
  if (!ClaimFolderFor("create", DirectoryOf(name), err)) return kFailure;
  // `error` is used again: after ParseSchema succeeded it takes CreateRegister's result, where
  // empty means created.
  error = registers::CreateRegister(name, layout);
  if (!error.empty()) {
    err << "keyrental-admin: " << error << "\n";
    return kFailure;
  }
  std::string base = LastComponent(name);
  out << "created " << name << " (" << base << ".DAT, " << base << ".IX, " << base << ".SYS): "
      << layout.fields.size() << " fields, " << layout.keys.size() << " keys\n";
  return kSuccess;
}

// --- config ------------------------------------------------------------------------

int Config(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // No folder claim is taken, since this changes the settings file and opens no register. Showing
  // a setting also goes through UseRoot, so it too creates a missing data root.
  Options options = ParseOptions(args, false);
  if (options.help) {
    out << kConfigHelp;
    return kSuccess;
  }
  if (!options.error.empty()) return Usage(err, options.error, kConfigHelp);
  if (options.operands.size() > 1) return Usage(err, "config takes at most one setting", kConfigHelp);
  if (!UseRoot(options.root, err)) return kFailure;
  std::string problem;
  std::string settings = registers::ReadSettingsFile(&problem);
  // A failed read has to stop even a change of one setting: the file is later written back whole
  // from `settings`, and going on with incomplete text would lose its other lines.
  if (!problem.empty()) {
    err << "keyrental-admin: config: cannot read " << registers::kSettingsFile << ": " << problem
        << "; nothing changed\n";
    return kFailure;
  }
  const std::string name(registers::kLoanPeriodName);
  // With a single setting, "show everything" and "show this one" give the same line.
  if (options.operands.empty() || options.operands[0] == name) {
    std::string value = registers::SettingIn(settings, name);
    out << name << "=" << value << (value.empty() ? "  (none: nothing is overdue)" : "") << "\n";
    return kSuccess;
  }
  const std::string& operand = options.operands[0];
  // The name must match exactly, case included, and be followed directly by the sign: "lanetid=14"
  // and "LANETID 14" are both unknown settings.
  if (operand.rfind(name + "=", 0) != 0) {
    return Usage(err, "unknown setting " + operand + " (the setting is LANETID)", kConfigHelp);
  }
  // "LANETID=14" gives "14", and "LANETID=" gives an empty value, the form that removes the
  // setting. It is this text that gets stored, not the number in `days`, which ParseLoanPeriod
  // fills while checking it.
  std::string value = operand.substr(name.size() + 1);
  int days = 0;
  std::string error;
  if (!registers::ParseLoanPeriod(value, days, error)) {
    // Looked up for the message alone; the file has not been written at this point, so the old
    // value is still in force.
    std::string old = registers::SettingIn(settings, name);
    err << "keyrental-admin: config: " << error << "; " << name << " stays "
        << (old.empty() ? "unset" : old) << "\n";
    return kFailure;
  }
  std::string directory = "C:\\ZEK\\NYCKEL\\";
  if (!MakeDirectory(directory, err)) return kFailure;
  // WithSetting returns the whole text with this one setting changed, and that text replaces the
  // file's contents.
  int written = registers::WriteSettingsFile(registers::WithSetting(settings, name, value));
  if (written != platform::kDosOk) {
    err << "keyrental-admin: config: cannot write " << registers::kSettingsFile << ": "
        << WriteFailure(registers::kSettingsFile, written) << "\n";
    return kFailure;
  }
  out << name << "=" << value << (value.empty() ? "  (none: nothing is overdue)" : "") << "\n";
  return kSuccess;
}

// Colons, dots, backslashes and blanks make this false, which sends the name to the DOS-name rules
// in RegisterNameFor. "NYREG-2" is bare; "NYREG.DAT" is not, and is then refused there for lack of
// a drive.
bool IsBareName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // isalnum() is undefined for negative values, which a plain char can hold for bytes above 127;
    // hence the cast.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  }
  return true;
}

}  // namespace

// Returns the full DOS name without extension, or "" when the name is refused. A bare name goes
// into the key-rental folder; anything else must give drive and path. Slashes are accepted as
// backslashes, and only the drive letter is upper-cased: "c:/zek/nyreg" becomes "C:\zek\nyreg".
std::string RegisterNameFor(std::string_view name) {
  if (IsBareName(name)) {
    return std::string(registers::kRegisterDrive) + ":" + registers::KeyRentalPath(name);
  }
  std::string dos(name);
  for (char& c : dos) {
    if (c == '/') c = '\\';
  }
  // The length test comes first so that the indexing after it stays in range; the shortest name
  // accepted is like "C:\X". A closing backslash would leave no register name.
  if (dos.size() < 4 || !std::isalpha(static_cast<unsigned char>(dos[0])) || dos[1] != ':' ||
      dos[2] != '\\' || dos.back() == '\\') {
    return "";
  }
  std::string rest = dos.substr(3);
  size_t start = 0;
  // The last component sets `end` to the size, so `start` moves one past it and the loop ends. For
  // "OTHER\NYREG" (11 characters) `start` goes 0, 6, 12.
  while (start <= rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    std::string component = rest.substr(start, end - start);
    // An empty component comes from a doubled backslash. "." and ".." are refused so that the name
    // stays the literal path and cannot climb to another folder.
    if (component.empty() || component == "." || component == "..") return "";
    // The extensions are added later, so the register's own name may hold no dot. A folder may:
    // "C:\A.B\NYREG" passes and "C:\ZEK\NYREG.DAT" does not.
    if (end == rest.size() && component.find('.') != std::string::npos) return "";
    for (char c : component) {
      if (c == ';' || c == ' ' || c == '*' || c == '?') return "";
    }
    start = end + 1;
  }
  dos[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(dos[0])));
  return dos;
}

// init, create and config get the whole argument list and handle their own claims. The remaining
// commands get the list without the command's name, after ClaimForRepairCommand has taken the
// claim for those that need one here. The chosen command's status is returned unchanged.
int RunAdmin(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // A command's claim of the register folder and its page budget end with
  // the command.
  struct Claim {
    // Runs at every return below, after the command has finished, and also for commands that
    // claimed nothing or set no budget. Without it a second call in the same process would start
    // with the first one's claim and budget.
    ~Claim() {
      registers::ReleaseFolderClaim();
      recordmgr::SetPageBudget(0);
    }
  } claim;
  // Must precede args[0] and the size() - 1 below, which would wrap round for an empty list.
  if (args.empty()) return Usage(err, "no command", kToolHelp.c_str());
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    out << kToolHelp;
    return kSuccess;
  }
  if (command == "init") return Init(args, out, err);
  if (command == "create") return Create(args, out, err);
  if (command == "config") return Config(args, out, err);
  // A view into `args`, not a copy. For a command without arguments it is empty and starts one
  // past the last element, which is allowed.
  std::span<const std::string> rest(args.data() + 1, args.size() - 1);
  // The reason has already been written to `err`, so only the status is left to return.
  if (!ClaimForRepairCommand(command, rest, err)) return kFailure;
  if (command == "check") return repair::RunCheck(rest, out, err);
  if (command == "rebuild") return repair::RunRebuild(rest, out, err);
  if (command == "export") return repair::RunExport(rest, out, err);
  if (command == "import") return repair::RunImport(rest, out, err);
  if (command == "dump") return repair::RunDump(rest, out, err);
  if (command == "reconcile") return repair::RunReconcile(rest, out, err);
  if (command == "backup") return repair::RunBackup(rest, out, err);
  if (command == "restore") return repair::RunRestore(rest, out, err);
  if (command == "report") return repair::RunReport(rest, out, err);
  // A lone "-" has size 1 and is reported as an unknown command instead.
  if (command.size() > 1 && command[0] == '-') {
    return Usage(err, "unknown option " + command, kToolHelp.c_str());
  }
  return Usage(err, "unknown command " + command, kToolHelp.c_str());
}

}  // namespace keyrental::admin
