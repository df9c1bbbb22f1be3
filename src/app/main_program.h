// The main program: start-up, the main menu and its two submenus (lists and
// register maintenance), and the ordered program end.
//
// Owns the organisation name ("KQ" from start-up on). The menu state (main
// choice, submenu choice, last key, maintenance register path) lives in
// RunKeyRental's frame and is reset as each menu is entered. Every task runs
// to its end from a menu line and returns to the menu it came from; no
// register stays open between two menu choices.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace keyrental::app {

// Drive and paths of the key-rental registers and the printer definitions.
constexpr std::string_view kRegisterDrive = "C";
constexpr std::string_view kKeyRegisterPath = "\\ZEK\\NYCKEL\\DATA\\NYCKREG";
constexpr std::string_view kCustomerRegisterPath = "\\ZEK\\NYCKEL\\DATA\\KUNDREG";
constexpr std::string_view kOutRegisterPath = "\\ZEK\\NYCKEL\\DATA\\UTREG";
constexpr std::string_view kInRegisterPath = "\\ZEK\\NYCKEL\\DATA\\INREG";
constexpr std::string_view kHistoryRegisterPath = "\\ZEK\\NYCKEL\\DATA\\HISTREG";
constexpr std::string_view kPrinterDirectory = "C:\\ZEK\\PRINTER\\";

// The exit statuses of keyrental; keyrental(1) and --help list exactly these.
// Besides them the program ends with a run-time error's number
// (platform::RuntimeError: 2, 3, 5, 100, 101, 203 ...).
constexpr int kExitEnded = 0;          // "Avsluta.", Esc, Ctrl-C, a signal; --help, --version
constexpr int kExitFailure = 1;        // the terminal cannot be used, standard output failed, an
                                       // unexpected failure
constexpr int kExitUsage = 2;          // an unknown argument
constexpr int kExitNoRegisters = 98;   // no registers, and they were not made (first_start.h)
constexpr int kExitRegisterStop = 99;  // a register error box, a refusal at start
                                       // (registers::kRegisterStopExitCode)
constexpr std::array<int, 5> kExitStatuses = {kExitEnded, kExitFailure, kExitUsage, kExitNoRegisters,
                                              kExitRegisterStop};

// The screen title and the organisation name set at start-up.
constexpr std::string_view kScreenTitle = "NYCKELUTHYRNING";
constexpr std::string_view kOrganisation = "KQ";

// The organisation name (shown at the right of the screen header, printed on
// lists and receipts): "KQ", set again by RunKeyRental's start-up.
const std::string& OrganisationName();
// Another organisation name until the next start-up. For tests only.
void SetOrganisationNameForTest(std::string name);

// The tasks the menu lines run. An empty entry returns to its menu at once.
struct DeskTasks {
  std::function<void()> lend_keys;                // "Utlämning."
  std::function<void()> return_keys;              // "Inlämning."
  std::function<void()> return_by_number;         // "Snabbinlämning."
  std::array<std::function<void()>, 10> lists{};  // "LISTOR" lines 1..9 (0 unused)
  std::function<void()> register_customers;       // "Registrera kund."
  // "Uppdatera ...register.": the register's path, sort order and format.
  std::function<void(std::string_view path, int16_t sort_order, int16_t format)> maintain_register;
};

// The desk's own tasks: LendKeys, ReturnKeys, ReturnKeysByNumber, the lists, customer
// registration at column 10, row 5 until Esc, and register maintenance.
DeskTasks StandardDeskTasks();

// The command line: `keyrental` runs single-user; `keyrental --network`
// runs ZEKINIT in network mode, for desks that share registers. Returns
// false for any other argument (main then writes kUsage to stderr and ends
// with kExitUsage).
constexpr std::string_view kUsage = "usage: keyrental [--network]";
bool ParseCommandLine(int argc, const char* const argv[], bool* network);

// Runs the program on the current console: start-up (screen toolkit, record
// manager, printer channel on LPT1 not yet reached, ZEKINIT single-user, or
// in network mode when `network`, with the page-buffer budget), the main
// menu loop until "Avsluta." or Esc, the program end (CloseAllRegisters).
// Returns the exit code, kExitEnded. Early ends arrive as platform::ProgramExit /
// platform::RuntimeError.
int RunKeyRental();
int RunKeyRental(const DeskTasks& tasks, bool network = false);

// RunKeyRental with its ends turned into an exit code, for main:
// ProgramExit gives its code, and its message (a fatal register error's box
// text) as "keyrental: <message>" on `errors`; RuntimeError gives its number, with
// "keyrental: run-time error N: ..." written to `errors`; running out of
// memory is run-time error 203; any other failure is a one-line message and
// kExitFailure. `restore_terminal` runs before anything is
// written and on every way out.
int RunToExitCode(const std::function<void()>& restore_terminal, std::ostream& errors,
                  bool network = false);

}  // namespace keyrental::app
