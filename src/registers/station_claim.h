// The claims a program makes on a register folder when it starts: its mode
// and, in network mode, its station number.
//
// The mode. Programs in single-user mode and programs in network mode never
// work on one register folder at once: single-user programs take no lock
// for their changes, so the folder is a single-user program's alone, while
// network programs share it. The file DESK.LCK in the folder
// (C:\ZEK\NYCKEL\DATA\DESK.LCK for the desk) holds the claim: a network
// program keeps a shared lock on its byte 0, a single-user program an
// exclusive one, for as long as it runs. Whichever comes second is refused,
// and the kind of lock that refused it tells which mode holds the folder.
// The lock goes with the process; the file stays and is never written.
//
// The station. Desks on one data root tell each other's changes apart by
// their station number (recordmgr::StationNumber, made from the station
// name); two live desks with one number would share a station entry and
// miss each other's changes. A desk therefore claims its number at start:
// the file C:\ZEK\NYCKEL\DATA\STATION.nn holds the claimant's name after
// byte 0, and the claimant keeps a lock on byte 0 for as long as it runs.
// The file of a desk that died claims nothing: the next desk with that
// number takes it over.
//
// A claim that cannot be made (its file is a directory or a symbolic link,
// may not be written, cannot be created or locked) refuses the program as
// a claim held by another would: without its claim it could run beside a
// program it must not run beside. Only a register folder that does not
// exist is not claimed: no register can be opened there, nothing is
// shared. The dialog files are not touched.
#pragma once

#include <string>
#include <string_view>

namespace keyrental::registers {

// Why a claim was not made.
enum class ClaimFault {
  kNone,            // claimed
  kHeldSingleUser,  // the mode: a single-user program holds the folder
  kHeldNetwork,     // the mode: programs in network mode hold the folder
  kHeldStation,     // the station: a live desk holds the number
  kDirectory,       // the claim file is a directory
  kLink,            // the claim file is a symbolic link (dangling or not)
  kReadOnly,        // the claim file exists but may not be written
  kNotCreated,      // the claim file cannot be made (no folder, no room, no right)
  kNotLocked,       // the claim file cannot be locked (`dos_error` says why)
};

struct Claim {
  ClaimFault fault = ClaimFault::kNone;
  std::string file;   // the claim file's DOS name
  int dos_error = 0;  // kNotCreated, kNotLocked: the DOS error met
  std::string holder; // kHeldStation: the live desk's station name ("?" when unknown)
  bool made() const { return fault == ClaimFault::kNone; }
};

// The claim file of the mode in `folder` (a DOS folder ending in "\").
std::string ModeClaimFile(std::string_view folder);

// Claims `folder` for this program's mode. One folder claim per process:
// a new claim gives up the one before. Lasts until ReleaseFolderClaim or
// the end of the process.
Claim ClaimFolder(std::string_view folder, bool network);
void ReleaseFolderClaim();

// "C:\ZEK\NYCKEL\DATA\STATION.nn" for station 1 ... 50.
std::string StationClaimFile(int station);

// Claims `station` for this program under `name`. "" when claimed (the
// claim lasts until ReleaseStationClaim or the end of the process) or when
// the register folder does not exist; else
// the refusal (code page 437, at most 80 characters): the live station
// that holds the number and how to choose another name, or why the claim
// file cannot be claimed (ClaimFaultText).
std::string ClaimStation(int station, std::string_view name);
// Gives the claim up (tests; the end of the process does it too).
void ReleaseStationClaim();

// The desk's text for a claim not made (code page 437, ending " !"):
//   kHeldNetwork    "DATAROTEN ANVÄNDS AV ETT PROGRAM I NÄTVERKSLÄGE, STARTA MED --network !"
//   kHeldSingleUser "DATAROTEN ANVÄNDS AV ETT PROGRAM I ENANVÄNDARLÄGE, AVSLUTA DET FÖRST !"
//   kHeldStation    "STATION nn ANVÄNDS AV <name> ! BYT NAMN MED KEYRENTAL_STATION_NAME !"
//   kDirectory      FILE + " ÄR EN KATALOG !"
//   kLink           FILE + " ÄR EN SYMBOLISK LÄNK !"
//   kReadOnly       FILE + " ÄR SKRIVSKYDDAD !"
//   kNotCreated     FILE + " KAN EJ SKAPAS !"
//   kNotLocked      FILE + " KAN EJ LÅSAS !"
// "" for a claim made.
std::string ClaimFaultText(const Claim& claim);

// The start of the desk, after ZEKINIT: claims the key-rental register
// folder for the desk's mode and, in network mode, the record manager's
// station (neither when the folder does not exist); a refusal is a fatal
// register message (box, program ends).
void ClaimThisDesk(bool network);
// The station claim alone (nothing in single-user mode).
void ClaimThisStation();
// Gives up both claims of the desk (the end of the desk).
void ReleaseDeskClaims();

}  // namespace keyrental::registers
