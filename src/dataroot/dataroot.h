// Making a data root ready for the desk: what `keyrental-admin init` does,
// and what the desk offers at its first start on a root without registers.
//
// A ready data root holds the key-rental registers in the folder
// C:\ZEK\NYCKEL\DATA\ (registers/keyrental_registers.h: data file, index
// file and description each) and the printer folder C:\ZEK\PRINTER\ with
// at least one printer definition. Nothing that exists is overwritten: a register whose files
// all exist is kept, one with only some of them is left alone and
// reported, a printer folder with a definition keeps what it has.
//
// The caller claims the register folder before it makes a register
// (registers/station_claim.h) and seeds a new HISTREG with the loans of an
// older data root (that opens registers, which each program does its own
// way). Progress is one English line a step, as keyrental-admin init
// prints it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace keyrental::dataroot {

// "C:\ZEK\NYCKEL\DATA\": the folder of the key-rental registers.
std::string RegisterFolder();
// "C:\ZEK\NYCKEL\DATA\" + name: a key-rental register's DOS name.
std::string RegisterName(std::string_view name);
// "C:\ZEK\PRINTER\".
std::string PrinterFolder();

// The key-rental registers (NYCKREG, KUNDREG, UTREG, INREG, HISTREG, in
// this order) none of whose files exists.
std::vector<std::string> MissingRegisters();
// True when some key-rental register lacks one of its files (so init would
// make it or report it).
bool RegistersIncomplete();

// One line of what a step did ("created C:\ZEK\NYCKEL\DATA\NYCKREG (...)").
using Progress = std::function<void(const std::string& line)>;

// Makes each register of `names` (key-rental register names, in the order
// given) whose files are all missing, and keeps each whose files all
// exist. Stops at the first that cannot be made or has only some of its
// files: returns why (English, one line, "C:\...\UTREG is incomplete (only
// UTREG.DAT exist); left as it is"), else "". REQUIRES: the register
// folder exists.
std::string MakeRegisters(const std::vector<std::string>& names, const Progress& progress);
// The names of every key-rental register, for MakeRegisters.
std::vector<std::string> AllRegisterNames();

// Makes the printer folder and, when it holds no definition (*.KOD), writes
// the sample definitions: those of the installation beside `executable`
// (InstalledPrinterDirectory) when it has them, else the built-in copies.
// "" or why it failed (English, one line).
std::string MakePrinterFolder(const std::string& executable, const Progress& progress);

// A sample printer definition: its file name and bytes.
struct SampleFile {
  std::string name;   // "SYSTEM.KOD"
  std::string bytes;  // as in the file: CP437 text, CR LF lines
};
// The samples built into the programs (tools/admin/printers).
std::vector<SampleFile> SamplePrinterDefinitions();

// Where an installed program finds the samples: `executable` in the
// installation's bin folder gives BIN/../share/keyrental/printers when that
// folder exists. "" otherwise (a build tree's program uses the built-in
// copies).
std::string InstalledPrinterDirectory(const std::string& executable);

// The *.KOD files of `directory` (sorted by name, bytes as they are). False
// with a reason in `error` when the folder cannot be read or holds none.
bool ReadSampleDirectory(const std::string& directory, std::vector<SampleFile>& samples,
                         std::string& error);

}  // namespace keyrental::dataroot
