// Printer choice: the list "SKRIVARVAL" of the printer definitions in a
// printer directory (and printing to a file), loading the chosen
// definition, and the print status that stays on screen while a printout
// runs.
//
// Owns the print status flag: true from a choice made with Enter until
// `EndPrinting` (or a choice that answers false) removes the list from the
// screen. While it is true, the screen saved before the list is on the
// screen stack, and `EndPrinting` pops it.
//
// A printout runs: ChoosePrinter (true) -> margin command, lines, NYSID
// between pages (print_output.h, output_channel.h) -> EndPrinting. A
// printout that fails never ends the program: the failure is shown
// (print_failure.h) and the printer list comes back, so the clerk may
// choose another printer or leave with Esc. Every printout is therefore
//
//   while (ChoosePrinter(column, row, directory)) {
//     ... write the printout ...
//     if (EndPrinting()) break;  // printed; false: failed and shown
//   }
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "printing/print_failure.h"

namespace keyrental::printing {

constexpr int kPrinterListMax = 100;  // entries, the print-to-file entry included
constexpr size_t kDisplayNameMax = 30;

struct PrinterEntry {
  std::string display_name;  // line 2 after "PRNAMN=", at most 30 characters
  std::string base;          // the file name without ".KOD", or "FIL"
  bool operator==(const PrinterEntry&) const = default;
};

// The printer list of `directory` (a DOS directory name ending in "\"):
// every "*.KOD" file whose second line begins with exactly "PRNAMN=", in
// name order, then the print-to-file entry ("PRINTFIL.DAT", "FIL"). A file
// that cannot be read is left out; the first such is told in `unreadable`.
std::vector<PrinterEntry> BuildPrinterList(std::string_view directory, OutputFailure* unreadable = nullptr);

// Shows the list at (column, row) and lets the user choose. True with the
// chosen file base on Enter; then "UTSKRIFT P\x8FG\x8FR !!" and the chosen
// name stay on screen as the print status. False on Esc, with the screen as
// it was. Window and colour are as the caller had them in both cases. A
// definition file that cannot be read is told before the list is shown.
bool ChoosePrinterFile(int column, int row, std::string_view directory, std::string* base);

// Loads definition `base` of `directory` into the control strings and opens
// the output channel on its output (base "FIL": PRINTFIL.DAT in the
// current directory). A definition whose PARAMMODE, PRTYP or MARGMODE is
// not valid is shown with its message and rejected (false): the channel is
// left as it was. A valid "ROM8" or "PC7" definition first runs the
// converter program ZEK_ROM8.EXE or ZEK_ASC7.EXE of the directory when it is
// there (Esc while it runs stops it). False with `failure` set (when given)
// when the definition cannot be read, its converter ends with a non-zero
// status or is stopped (at the time limit, or by Esc), or its output cannot
// be opened; no message is shown then.
bool LoadPrinterDefinition(std::string_view directory, std::string_view base, OutputFailure* failure = nullptr);

// The whole choice. False when the user left with Esc, and also after a
// rejected definition when the channel is closed (an earlier printout closed
// it), since there is nothing to print on; in both cases no print status is
// left. True when a printer or the file was chosen: the print status is on
// screen and the channel is open (after a rejected definition, the one the
// channel was open on). A choice that fails to load or open is shown
// ("UTSKRIFT MISSLYCKAD: ... !") and the list offered again.
bool ChoosePrinter(int column, int row, std::string_view directory);

// Closes the output channel, then removes the print status from the screen
// (when it is there): the status stays while a spool command finishes the
// job, and Esc then stops it. True when the printout reached its output. False
// when it failed, writing or closing (a spool command that refused the
// job): the failure has been shown and the caller goes back to
// ChoosePrinter. A printout that went to a file tells the clerk its full
// path, PrintFileMessage: in the press-any-key box when a device fell back
// to its file in the data root (no setting, no spooler), so that the clerk
// who expected paper sees it; on the message row for 3 seconds
// (screen::TimedNotice) when the file was the output chosen (PRINTFIL.DAT,
// a definition's file, a device set to a file).
[[nodiscard]] bool EndPrinting();

// "UTSKRIFTEN FINNS I FILEN <path> !", the path (UTF-8 on the host) in code
// page 437; a path too long for the screen keeps its end:
// "UTSKRIFTEN FINNS I ...<end of path> !", 76 characters.
std::string PrintFileMessage(const std::string& host_path);

bool PrintStatusShown();

// The printing subsystem as at program start: no definition loaded, the
// channel on LPT1 not yet reached, no print status.
void ResetPrinting();

}  // namespace keyrental::printing
