// Folders for the programs' set-up: making the data root's folders, telling
// beforehand whether they can be made, and finding the files an
// installation ships beside the programs.
//
// Used where a data root is made ready for the desk (keyrental-admin init,
// the desk's first start); the register files themselves go through
// dos_files.h. Every result names the system's reason (strerror) for a
// failure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keyrental::platform {

// Makes the DOS folder (and every folder above it that is missing). "" when
// it exists afterwards, else the system's reason ("Permission denied").
std::string MakeDosFolder(std::string_view dos_folder);

// Whether MakeDosFolder and the files made in the folder could succeed,
// asked without writing anything: "" when the folder exists and may be
// written, or when the nearest folder above it that exists may be written
// (the rest can then be made); else why not, naming that host folder
// ("Permission denied: /srv/keys", "/srv/keys is not a folder").
std::string DosFolderWriteProblem(std::string_view dos_folder);

// The running program's file ("" when the system does not say).
std::string ExecutablePath();

// True when the host path is a folder (followed through links).
bool IsHostFolder(const std::string& host_path);

// The names of the regular files (followed through links) in the host
// folder, sorted. "" on success, else the system's reason; `names` is then
// empty.
std::string RegularFilesIn(const std::string& host_folder, std::vector<std::string>* names);

}  // namespace keyrental::platform
