// The desk's first start on a data root without its registers.
//
// The registers are made by `keyrental-admin init`; a desk started where one
// of the four its menus open (NYCKREG, KUNDREG, UTREG, INREG) has none of
// its files would otherwise stop at the first task with a register error.
// Before the main menu the desk names the data root and asks:
//
//   REGISTREN SAKNAS I /home/kq/.local/share/keyrental:
//   NYCKREG KUNDREG UTREG INREG HISTREG
//
//   SKAPA DEM? (J/N):
//
// J makes the missing registers and the printer folder with its sample
// definitions, as init does (dataroot/dataroot.h), with the register folder
// claimed single-user while it does; then "REGISTREN ÄR SKAPADE !" and the
// main menu. HISTREG is left to AddMissingHistory (history.h) when UTREG was
// there before, so it is seeded with the open loans.
//
// Where nothing can be written (DosFolderWriteProblem) the desk asks
// nothing. Then, and after N or Esc, or when making them fails, the
// program ends with kExitNoRegisters and one line for standard error that
// says how to make them: "keyrental-admin init --root ROOT".
#pragma once

namespace keyrental::app {

// Asks for and makes the missing registers (above); returns at once when
// none is missing. Ends the program (platform::ProgramExit) when they are
// not made. REQUIRES: the start-up has run ZEKINIT and claimed the desk
// (`network` is the desk's mode, for the claim it takes again).
void OfferMissingRegisters(bool network);

}  // namespace keyrental::app
