// The claim of a network station number on the data root.
//
// Desks on one data root tell each other's changes apart by their station
// number (recordmgr::StationNumber, made from the station name); two live
// desks with one number would share a station entry and miss each other's
// changes. A desk therefore claims its number at start: the file
// C:\ZEK\NYCKEL\DATA\STATION.nn holds the claimant's name after byte 0, and
// the claimant keeps a lock on byte 0 for as long as it runs. The lock goes
// with the process, so the file of a desk that died claims nothing: the
// next desk with that number takes it over. The dialog files are not
// touched.
#pragma once

#include <string>
#include <string_view>

namespace keyrental::registers {

// "C:\ZEK\NYCKEL\DATA\STATION.nn" for station 1 ... 50.
std::string StationClaimFile(int station);

// Claims `station` for this program under `name`. "" when claimed (the
// claim lasts until ReleaseStationClaim or the end of the process) or when
// the register folder has no room for the file (nothing is shared there);
// else the refusal (code page 437, at most 80 characters) naming the live
// station that holds the number and how to choose another name.
std::string ClaimStation(int station, std::string_view name);
// Gives the claim up (tests; the end of the process does it too).
void ReleaseStationClaim();

// The network start of the desk: ClaimStation for the record manager's
// station; a refusal is a fatal register message (box, program ends).
// Nothing in single-user mode.
void ClaimThisStation();

}  // namespace keyrental::registers
