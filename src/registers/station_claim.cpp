// The claims on a register folder: the mode (a lock on byte 0 of DESK.LCK,
// shared or exclusive) and the station (a lock on byte 0 of STATION.nn, the
// name after it).
#include "registers/station_claim.h"

#include <cstdio>
#include <cstdlib>

#include "platform/dos_files.h"
#include "recordmgr/recordmgr.h"
#include "registers/keyrental_registers.h"
#include "registers/registers.h"

namespace keyrental::registers {
namespace {

constexpr size_t kNameBytes = 15;
// A refused lock whose holder is gone before it can be asked is tried again;
// this many times at most, so that two programs coming and going can never
// keep a start in the loop.
constexpr int kHolderTries = 100;

// The claims this program holds (one of each per process, like the
// station number).
platform::DosHandle& StationHandle() {
  static platform::DosHandle handle = platform::kNoHandle;
  return handle;
}

platform::DosHandle& FolderHandle() {
  static platform::DosHandle handle = platform::kNoHandle;
  return handle;
}

// Closing the handle gives the lock up (it belongs to the open file, which
// only this handle refers to). No unlock: a child process that inherited
// the handle and closes it must not take the parent's claim with it.
void Release(platform::DosHandle& handle) {
  if (handle == platform::kNoHandle) return;
  platform::Files().Close(handle);
  handle = platform::kNoHandle;
}

// Opens the claim file, making it when it is missing; the handle is left in
// `*handle` when the result is made().
Claim OpenClaimFile(const std::string& file, platform::DosHandle* handle) {
  platform::FileSystem& files = platform::Files();
  Claim claim;
  claim.file = file;
  *handle = platform::kNoHandle;
  // The file is there but for the first claim in a folder: opened first,
  // made (in one step, of two claimants exactly one makes it) only when the
  // open finds nothing.
  int error = files.Open(file, platform::OpenMode::kCompatibility, handle);
  bool existed = error != platform::kDosFileNotFound && error != platform::kDosPathNotFound;
  if (!existed) {
    error = files.CreateNew(file, handle);
    existed = error == platform::kDosFileExists;
    if (existed) error = files.Open(file, platform::OpenMode::kCompatibility, handle);
  }
  if (error == platform::kDosOk) return claim;
  // The open refuses a link and a directory; which one it was is asked
  // only now, for the message.
  if (platform::IsSymbolicLink(file)) {
    claim.fault = ClaimFault::kLink;
  } else if (platform::IsDirectory(file)) {
    claim.fault = ClaimFault::kDirectory;
  } else if (existed && error == platform::kDosAccessDenied) {
    claim.fault = ClaimFault::kReadOnly;
  } else {
    claim.fault = ClaimFault::kNotCreated;
    claim.dos_error = error;
  }
  return claim;
}

// Takes the lock of byte 0, shared or exclusive: kDosOk; kDosLockViolation
// with `*held` the kind of lock in the way (kNone when it was given up
// before it could be asked); or the DOS error that kept the lock.
int LockClaimByte(platform::DosHandle handle, bool shared, platform::LockKind* held) {
  platform::FileSystem& files = platform::Files();
  *held = platform::LockKind::kNone;
  int error = shared ? files.LockShared(handle, 0, 1) : files.Lock(handle, 0, 1);
  if (error == platform::kDosLockViolation) {
    if (int asked = files.LockHolder(handle, 0, 1, held)) return asked;
  }
  return error;
}

std::string ReadClaimant(platform::DosHandle handle) {
  char bytes[kNameBytes] = {};
  size_t done = 0;
  if (platform::Files().ReadAt(handle, 1, bytes, sizeof bytes, &done) != platform::kDosOk) return "";
  std::string name(bytes, done);
  while (!name.empty() && (name.back() == '\0' || name.back() == ' ')) name.pop_back();
  return name;
}

int WriteClaimant(platform::DosHandle handle, std::string_view name) {
  platform::FileSystem& files = platform::Files();
  int64_t position = 0;
  std::string bytes = std::string(1, '\0') + std::string(name.substr(0, kNameBytes));
  if (int error = files.Seek(handle, 0, platform::SeekFrom::kStart, &position)) return error;
  size_t done = 0;
  if (int error = files.Write(handle, bytes.data(), bytes.size(), &done)) return error;
  if (done != bytes.size()) return platform::kDosGeneralFailure;
  return files.Write(handle, "", 0, &done);  // cuts a longer old name
}

int StationOf(const std::string& file) {
  size_t dot = file.rfind('.');
  return dot == std::string::npos ? 0 : std::atoi(file.c_str() + dot + 1);
}

// Without the register folder nothing is shared: no register can be opened
// there, so there is nothing to claim and nothing to refuse.
bool NoFolder(const Claim& claim) {
  return claim.fault == ClaimFault::kNotCreated && claim.dos_error == platform::kDosPathNotFound;
}

}  // namespace

std::string ModeClaimFile(std::string_view folder) { return std::string(folder) + "DESK.LCK"; }

Claim ClaimFolder(std::string_view folder, bool network) {
  ReleaseFolderClaim();
  platform::DosHandle handle = platform::kNoHandle;
  Claim claim = OpenClaimFile(ModeClaimFile(folder), &handle);
  if (!claim.made()) return claim;
  for (int tries = 1;; ++tries) {
    platform::LockKind held = platform::LockKind::kNone;
    int error = LockClaimByte(handle, network, &held);
    if (error == platform::kDosOk) {
      FolderHandle() = handle;
      return claim;
    }
    if (error == platform::kDosLockViolation && held == platform::LockKind::kShared) {
      claim.fault = ClaimFault::kHeldNetwork;
    } else if (error == platform::kDosLockViolation && held == platform::LockKind::kExclusive) {
      claim.fault = ClaimFault::kHeldSingleUser;
    } else if (error == platform::kDosLockViolation && tries < kHolderTries) {
      continue;  // the holder left before it could be asked
    } else {
      claim.fault = ClaimFault::kNotLocked;
      claim.dos_error = error;
    }
    platform::Files().Close(handle);
    return claim;
  }
}

void ReleaseFolderClaim() { Release(FolderHandle()); }

std::string StationClaimFile(int station) {
  char extension[8];
  std::snprintf(extension, sizeof extension, "%02d", station);
  return "C:" + KeyRentalPath("STATION.") + extension;
}

std::string ClaimStation(int station, std::string_view name) {
  ReleaseStationClaim();
  platform::DosHandle handle = platform::kNoHandle;
  Claim claim = OpenClaimFile(StationClaimFile(station), &handle);
  if (NoFolder(claim)) return "";
  if (!claim.made()) return ClaimFaultText(claim);
  platform::LockKind held = platform::LockKind::kNone;
  int error = LockClaimByte(handle, false, &held);
  if (error == platform::kDosLockViolation) {
    claim.fault = ClaimFault::kHeldStation;
    claim.holder = ReadClaimant(handle);
    if (claim.holder.empty()) claim.holder = "?";
  } else if (error != platform::kDosOk) {
    claim.fault = ClaimFault::kNotLocked;
    claim.dos_error = error;
  }
  if (!claim.made()) {
    platform::Files().Close(handle);
    return ClaimFaultText(claim);
  }
  // The lock is the claim; a name that cannot be written only leaves a
  // refused desk without the other's name ("?").
  (void)WriteClaimant(handle, name);
  StationHandle() = handle;
  return "";
}

void ReleaseStationClaim() { Release(StationHandle()); }

std::string ClaimFaultText(const Claim& claim) {
  switch (claim.fault) {
    case ClaimFault::kNone: return "";
    case ClaimFault::kHeldNetwork:
      return "DATAROTEN ANV\x8E" "NDS AV ETT PROGRAM I N\x8ETVERKSL\x8EGE, STARTA MED --network !";
    case ClaimFault::kHeldSingleUser:
      return "DATAROTEN ANV\x8E" "NDS AV ETT PROGRAM I ENANV\x8E" "NDARL\x8EGE, AVSLUTA DET F\x99RST !";
    case ClaimFault::kHeldStation:
      return "STATION " + std::to_string(StationOf(claim.file)) + " ANV\x8E" "NDS AV " + claim.holder +
             " ! BYT NAMN MED KEYRENTAL_STATION_NAME !";
    case ClaimFault::kDirectory: return claim.file + " \x8E" "R EN KATALOG !";
    case ClaimFault::kLink: return claim.file + " \x8E" "R EN SYMBOLISK L\x8E" "NK !";
    case ClaimFault::kReadOnly: return claim.file + " \x8E" "R SKRIVSKYDDAD !";
    case ClaimFault::kNotCreated: return claim.file + " KAN EJ SKAPAS !";
    case ClaimFault::kNotLocked: return claim.file + " KAN EJ L\x8F" "SAS !";
  }
  return "";
}

void ClaimThisDesk(bool network) {
  Claim claim = ClaimFolder(std::string(kRegisterDrive) + ":" + std::string(kRegisterDirectory), network);
  if (!claim.made() && !NoFolder(claim)) ShowRegisterMessage(ClaimFaultText(claim), true);
  if (network) ClaimThisStation();
}

void ClaimThisStation() {
  if (recordmgr::StationNumber() == 0) return;
  std::string refusal = ClaimStation(recordmgr::StationNumber(), recordmgr::StationName());
  if (!refusal.empty()) ShowRegisterMessage(refusal, true);
}

void ReleaseDeskClaims() {
  ReleaseStationClaim();
  ReleaseFolderClaim();
}

}  // namespace keyrental::registers
