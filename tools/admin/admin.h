// keyrental-admin: makes the registers the program opens.
//
// Commands (exit codes: kExitStatuses below; the table of
// docs/man/keyrental-admin.1 says which situation gives which):
//   create [--root DIR] --schema FILE NAME   one register from a schema file
//   init [--root DIR]                        the four key-rental registers and
//                                            the printer directory with samples
//                                            (from an installation's share
//                                            folder, else built in)
//   check, rebuild, export, import, dump     see tools/admin_repair/repair.h
// create and init overwrite nothing that exists. The data root is DIR, or
// KEYRENTAL_ROOT, or the default of platform/dos_names.h.
//
// Schema format (UTF-8 text, one statement per line, "#" starts a comment):
//   field NAME WIDTH [TYPE]          NAME: 1..30 characters, in double quotes
//                                    when it holds blanks; WIDTH 0..80;
//                                    TYPE S (text, default), I, R or D
//   key PART [PART ...] [upper] [unique]
//                                    PART: FIELD or FIELD:LENGTH, FIELD a
//                                    field number or name, LENGTH defaults
//                                    to the field's width; "upper": key texts
//                                    upper-cased, searches ignore case;
//                                    "unique": no two posts with one key text
// Fields are numbered 1.. and keys 1.. in the order they appear.
#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "dataroot/dataroot.h"
#include "registers/description.h"

namespace keyrental::admin {

// The exit statuses of keyrental-admin; keyrental-admin(1) and --help list
// exactly these (the repair commands return the same, repair_options.h).
constexpr int kExitSuccess = 0;  // done; check: no damage found
constexpr int kExitFailure = 1;  // failure or refused; check: damage found
constexpr int kExitUsage = 2;    // usage error; check: a register could not be examined
constexpr std::array<int, 3> kExitStatuses = {kExitSuccess, kExitFailure, kExitUsage};

// Parses a schema. On failure returns false with "line N: reason" in `error`.
bool ParseSchema(std::string_view text, registers::RegisterLayout& layout, std::string& error);

// The schema text of a register layout (ParseSchema gives the layout back).
std::string FormatSchema(const registers::RegisterLayout& layout);

// The DOS register name a command-line NAME stands for: a bare name (letters,
// digits, "_", "-") is a register in C:\ZEK\NYCKEL\DATA\; otherwise NAME must
// be a full DOS name with a drive ("C:\DIR\NAME"), without "." in its last
// component and without ".." anywhere. "" when NAME is not acceptable.
std::string RegisterNameFor(std::string_view name);

// Runs one command line (without the program name).
int RunAdmin(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The sample printer definitions init writes, where an installed
// keyrental-admin finds them, and how they are read: see dataroot.h.
using dataroot::InstalledPrinterDirectory;
using dataroot::ReadSampleDirectory;
using dataroot::SampleFile;
using dataroot::SamplePrinterDefinitions;

}  // namespace keyrental::admin
