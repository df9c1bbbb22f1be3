// keyrental-admin backup and restore: a copy of a data root, taken while
// desks in network mode run, and put back while no desk runs.
//
//   backup [--root DIR] DEST    every register of the data root, one moment
//                               of it, into DEST (a new or empty folder
//                               outside the data root), synced and checked
//   restore [--root DIR] SRC    the copy in SRC back into the data root
//
// What a copy holds, each file at its place under the drive folders as in
// the data root: of every register (a NAME.SYS with a NAME.DAT beside it)
// its data file, index file, description and screen formats (.DAT, .IX,
// .SYS, .FMT); the desk's settings C:\ZEK\NYCKEL\NYCKEL.INI; the printer
// definitions C:\ZEK\PRINTER\*.KOD. Never a dialog file, DESK.LCK,
// STATION.nn, or anything else. A copy that is whole and clean ends with
// kManifestName at the top of DEST, which lists its files and their sizes;
// restore takes only such a copy.
//
// Exit codes as the other commands: 0 done (and the check clean), 1 refused
// or failed or not clean, 2 usage error (also a data root or SRC that is
// not a folder, a data root without registers).
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace keyrental::admin::repair {

int RunBackup(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int RunRestore(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// The lines keyrental-admin --help shows for the two commands.
extern const char* const kBackupCommandsHelp;

// The list of a copy's files, written last (UTF-8 text, LF lines):
//   keyrental backup
//   file RELATIVE SIZE      one a file: "C/ZEK/NYCKEL/DATA/UTREG.DAT 2048"
//   end
inline constexpr const char* kManifestName = "BACKUP.TXT";

struct ManifestFile {
  std::string relative;  // under the copy's folder, "/" between components
  long long size = 0;
};
std::string FormatManifest(const std::vector<ManifestFile>& files);
// False, with the line that is wrong in `error`, for a text that is not a
// whole manifest (a name that is no relative name under a drive folder, a
// size that is no number, a missing "end").
bool ParseManifest(const std::string& text, std::vector<ManifestFile>* files, std::string* error);

// The DOS name of a copy's file `relative` ("C/ZEK/X.DAT" -> "C:\ZEK\X.DAT");
// "" when its first component is no drive letter.
std::string DosNameOfCopyFile(const std::string& relative);

}  // namespace keyrental::admin::repair
