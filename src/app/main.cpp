// keyrental: the key-lending desk on the terminal.
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "app/main_program.h"
#include "platform/console.h"
#include "platform/curses_console.h"
#include "platform/standard_streams.h"
#include "text/terminal_text.h"

namespace {

// The exit statuses are typed out here, not built from the kExit constants, so a change to one of
// those constants has to be carried over by hand.
constexpr const char* kHelpText =
    "usage: keyrental [--network]\n"
    "       keyrental --help | --version\n"
    "\n"
    "Runs the key-lending desk on this terminal (at least 80 x 25 cells).\n"
    "\n"
    "  --network   share the registers with other desks: the station number comes\n"
    "              from KEYRENTAL_STATION_NAME, else the host name; without it the\n"
    "              desk runs single-user and has the registers to itself\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Environment:\n"
    "  KEYRENTAL_ROOT          the folder that holds the DOS drives (C/ZEK/...);\n"
    "                          default $XDG_DATA_HOME/keyrental\n"
    "                          (~/.local/share/keyrental)\n"
    "  KEYRENTAL_LPT1, KEYRENTAL_LPT2, KEYRENTAL_PRN\n"
    "                          a file, or |command to pipe into a spooler\n"
    "                          (|lp -o raw); unset: lp -o raw when lp is on the\n"
    "                          PATH, else LPT1.PRN in the root\n"
    "  KEYRENTAL_PRINT_TIMEOUT seconds a spool command or converter may go without\n"
    "                          progress before the printout fails (1-3600, default 30)\n"
    "  KEYRENTAL_STATION_NAME  this desk's station name in network mode\n"
    "  KEYRENTAL_PAGE_BUDGET   the record manager's page-buffer budget in bytes\n"
    "  KEYRENTAL_JOURNAL       off: lendings and returns synced in place, not through\n"
    "                          the journal DESK.JNL (slower, as safe)\n"
    "  KEYRENTAL_SYNC          off: no waiting for the disk (unsafe; tests only)\n"
    "  COLORMODE               COLOR... for colours, anything else for monochrome\n"
    "  TERM, LANG              the terminal type; a UTF-8 locale shows \u00e5 \u00e4 \u00f6\n"
    "\n"
    "Files, under the data root:\n"
    "  C/ZEK/NYCKEL/DATA/      the registers, made by keyrental-admin init or, when\n"
    "                          they are missing, by the desk's first start; DESK.LCK\n"
    "                          and STATION.nn claim them for the running desks\n"
    "  C/ZEK/NYCKEL/NYCKEL.INI the settings (keyrental-admin config)\n"
    "  C/ZEK/PRINTER/*.KOD     the printer definitions\n"
    "  PRINTFIL.DAT            printouts to file, in the current directory\n"
    "\n"
    "Desks of the two modes never share a data root: whichever starts second is\n"
    "refused.\n"
    "\n"
    "Exit status:\n"
    "  0   the program ended (Avsluta., Esc, Ctrl-C, a signal), --help, --version\n"
    "  1   the terminal cannot be used, standard output failed, another failure\n"
    "  2   usage error, a bad KEYRENTAL_PRINT_TIMEOUT (also run-time error 2)\n"
    "  98  no registers in the data root, and they were not made\n"
    "  99  a register error box, or refused at start\n"
    "  N   run-time error N (3 path not found, 5 access denied, 203 out of memory)\n"
    "A message on standard error says why for every status but 0. See keyrental(1).\n";

// GNU form: --help and --version answer on standard output whatever else the
// command line holds; any other unknown argument is a usage error.
enum class Request { kRun, kHelp, kVersion, kUsageError };

// `offending` is written only with kUsageError, and it views argv's own string, not a copy. Two
// passes are needed for help to win over an error: for `keyrental --bogus --help` the first pass
// skips --bogus, meets --help at i = 2 and returns kHelp, and the second pass never runs.
Request Classify(int argc, char* argv[], std::string_view* offending) {
  // Starts at 1 because argv[0] is the program. With both options given, the one further left
  // decides.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help") return Request::kHelp;
    if (arg == "--version") return Request::kVersion;
  }
  // Stops at the first argument it does not know, so `--network -x -y` reports -x. A repeated
  // --network passes, as it does in ParseCommandLine.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--network") {
      *offending = argv[i];
      return Request::kUsageError;
    }
  }
  return Request::kRun;
}

// Writes `text` to standard output with every error checked: the exit
// status, 1 with a message on standard error when it did not all arrive.
int Answer(const std::string& text) {
  // The buffer is declared before the stream that points at it, so it is destroyed after it.
  keyrental::platform::StandardOutput output;
  std::ostream out(&output);
  out << text;
  // Must precede Finish, whose result stands for the whole text only once the stream has passed
  // everything on.
  out.flush();
  if (std::string failed = output.Finish(); !failed.empty()) {
    std::cerr << "keyrental: cannot write standard output: " << failed << "\n";
    return keyrental::app::kExitFailure;
  }
  return keyrental::app::kExitEnded;
}

}  // namespace

int main(int argc, char* argv[]) {
  using keyrental::platform::CursesConsole;
  std::string_view offending;
  // Help, version and usage errors return before any console is made, so they do not depend on a
  // terminal that can run the desk.
  switch (Classify(argc, argv, &offending)) {
    case Request::kHelp:
      return Answer(kHelpText);
    case Request::kVersion:
      return Answer(std::string("keyrental ") + KEYRENTAL_VERSION + "\n");
    case Request::kUsageError:
      std::cerr << "keyrental: unrecognized argument '" << offending << "'\n"
                << keyrental::app::kUsage << "\n"
                << "Try 'keyrental --help' for more information.\n";
      return keyrental::app::kExitUsage;
    case Request::kRun:
      break;
  }
  bool network = false;
  // Classify has already turned away every argument but --network, so this call is here to set
  // `network`; the refusal below would be met only if the two functions came to accept different
  // arguments.
  if (!keyrental::app::ParseCommandLine(argc, argv, &network)) {
    std::cerr << keyrental::app::kUsage << "\n";
    return keyrental::app::kExitUsage;
  }
  // Declared outside the try block so that it outlives it: SetConsole gets a bare pointer, and the
  // restore callback reaches the console through this variable.
  std::unique_ptr<CursesConsole> console;
  try {
    console = std::make_unique<CursesConsole>();
  } catch (const std::exception& e) {
    std::cerr << keyrental::text::TerminalSafeText(std::string("keyrental: ") + e.what()) << "\n";
    return keyrental::app::kExitFailure;
  }
  // Needed before RunToExitCode, because RunKeyRental fetches the current console and wraps it.
  keyrental::platform::SetConsole(console.get());
  // What the desk writes to standard error names files and quotes their
  // contents (a printer's port line): no control character of theirs may
  // reach the terminal.
  keyrental::text::TerminalSafeBuffer safe_errors(std::cerr.rdbuf());
  std::ostream errors(&safe_errors);
  // The terminal is restored inside this call before a message is written, so the message lands on
  // the ordinary screen and not on the curses one.
  int code = keyrental::app::RunToExitCode([&console] { console->Restore(); }, errors, network);
  errors.flush();
  // Clears the bare pointer before `console` is destroyed on return, so nothing can reach a dead
  // object through it.
  keyrental::platform::SetConsole(nullptr);
  return code;
}
