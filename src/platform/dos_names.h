// DOS names on a Linux file system.
//
// A DOS name "C:\ZEK\NYCKEL\DATA\NYCKREG.DAT" maps to the host path
// "$KEYRENTAL_ROOT/C/ZEK/NYCKEL/DATA/NYCKREG.DAT". The drive letter is upper
// case on the host; every further component is matched case-insensitively
// against what exists (DOS semantics) and, where nothing matches, kept as
// written, so new files get the name as given. A name without a drive is
// relative to the working directory (the DOS current directory); "\" and "/"
// both separate components. The data root defaults to
// $XDG_DATA_HOME/keyrental, or ~/.local/share/keyrental.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keyrental::platform {

// The directory that holds the drive folders (KEYRENTAL_ROOT or the default).
std::string DataRoot();
// Overrides the data root for this process (tests); empty returns to the
// environment's choice.
void SetDataRoot(std::string root);

// The host path of a DOS name (see above).
std::string HostPath(std::string_view dos_name);
// `host_path` made absolute (a relative one is under the working directory)
// and without "." and ".." components, for telling the user where a file
// is; as given when the working directory cannot be read.
std::string FullHostPath(const std::string& host_path);
// The host path of a DOS name with every component as written, looked up
// nowhere: when something is there at that path, it is what HostPath gives
// (an exact match wins), so a call that finds the file through it needs no
// lookup before. False for a name with "." or ".." components or none.
bool HostPathAsWritten(std::string_view dos_name, std::string* path);
// HostPath of a name whose path as written (HostPathAsWritten true) was
// just found missing, or a link there that leads nowhere: the same result
// without looking at that path again.
std::string HostPathOfMissing(std::string_view dos_name);

// One entry of a folder's listing: its name as on disk and its type as the
// listing gives it (a dirent DT_ value; DT_UNKNOWN where the file system
// does not say).
struct ListedEntry {
  std::string name;
  unsigned char type = 0;
};
// Lists the host folder `folder` ("." and ".." too); false when it cannot
// be listed.
bool ListFolder(const std::string& folder, std::vector<ListedEntry>* entries);
// Of `entries`, the one a lookup of `component` finds, as HostPath matches
// it: exactly when it is there, else ignoring case, the first in byte
// order; nullptr when none is.
const ListedEntry* MatchListed(const std::vector<ListedEntry>& entries, const std::string& component);

// Names (as they are on disk, without directory) of the files in the DOS
// name's directory whose names match its last component, a DOS pattern with
// "*" and "?" compared case-insensitively. Sorted by name.
std::vector<std::string> FindFiles(std::string_view dos_pattern);

// DOS pattern match of one name component ("*.KOD", "PRINTFIL.DAT", "A?C").
bool MatchDosPattern(std::string_view pattern, std::string_view name);

// Value of an environment variable, or empty when unset.
std::string GetEnvironment(const char* name);

}  // namespace keyrental::platform
