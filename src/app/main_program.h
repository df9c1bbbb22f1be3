// The main program: start-up, the main menu and its two submenus (lists and
// register maintenance), and the ordered program end.
//
// Owns the organisation name ("KQ" from start-up on). The menu state (main
// choice, submenu choice, last key, maintenance register path) lives in
// RunKeyRental's frame and is reset as each menu is entered. Every task runs
// to its end from a menu line and returns to the menu it came from; no
// register stays open between two menu choices.
#pragma once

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
constexpr std::string_view kPrinterDirectory = "C:\\ZEK\\PRINTER\\";

// The screen title and the organisation name set at start-up.
constexpr std::string_view kScreenTitle = "NYCKELUTHYRNING";
constexpr std::string_view kOrganisation = "KQ";

// The organisation name (shown at the right of the screen header, printed on
// lists and receipts). Empty before RunKeyRental's start-up.
const std::string& OrganisationName();

// Runs the program on the current console: start-up, the main menu loop
// until "Avsluta." or Esc, the program end. Returns the exit code, 0.
// Early ends arrive as platform::ProgramExit / platform::RuntimeError.
int RunKeyRental();

// RunKeyRental with its ends turned into an exit code, for main:
// ProgramExit gives its code; RuntimeError gives its number, with
// "keyrental: run-time error N: ..." written to `errors`; running out of
// memory is run-time error 203; any other failure is a one-line message and
// exit code 1. `restore_terminal` runs before anything is
// written and on every way out.
int RunToExitCode(const std::function<void()>& restore_terminal, std::ostream& errors);

}  // namespace keyrental::app
