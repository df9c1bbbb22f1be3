// Claiming the station number: a lock on byte 0 of STATION.nn, the name after it.
#include "registers/station_claim.h"

#include <cstdio>

#include "platform/dos_files.h"
#include "recordmgr/recordmgr.h"
#include "registers/keyrental_registers.h"
#include "registers/registers.h"

namespace keyrental::registers {
namespace {

constexpr size_t kNameBytes = 15;

// The claim this program holds (one per process, like the station number).
platform::DosHandle& ClaimHandle() {
  static platform::DosHandle handle = platform::kNoHandle;
  return handle;
}

std::string ReadClaimant(platform::DosHandle handle) {
  platform::FileSystem& files = platform::Files();
  int64_t position = 0;
  if (files.Seek(handle, 1, platform::SeekFrom::kStart, &position) != platform::kDosOk) return "";
  char bytes[kNameBytes] = {};
  size_t done = 0;
  if (files.Read(handle, bytes, sizeof bytes, &done) != platform::kDosOk) return "";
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

}  // namespace

std::string StationClaimFile(int station) {
  char extension[8];
  std::snprintf(extension, sizeof extension, "%02d", station);
  return "C:" + KeyRentalPath("STATION.") + extension;
}

std::string ClaimStation(int station, std::string_view name) {
  ReleaseStationClaim();
  platform::FileSystem& files = platform::Files();
  const std::string file = StationClaimFile(station);
  platform::DosHandle handle = platform::kNoHandle;
  int error = files.CreateNew(file, &handle);
  if (error == platform::kDosFileExists) {
    error = files.Open(file, platform::OpenMode::kCompatibility, &handle);
  }
  // Without a register folder to hold the claim there is nothing to share
  // (the registers cannot open either): no claim, no refusal.
  if (error != platform::kDosOk) return "";
  if (files.Lock(handle, 0, 1) != platform::kDosOk) {
    std::string other = ReadClaimant(handle);
    files.Close(handle);
    if (other.empty()) other = "?";
    return "STATION " + std::to_string(station) + " ANV\x8E" "NDS AV " + other +
           " ! BYT NAMN MED KEYRENTAL_STATION_NAME !";
  }
  // The lock is the claim; a name that cannot be written only leaves a
  // refused desk without the other's name ("?").
  (void)WriteClaimant(handle, name);
  ClaimHandle() = handle;
  return "";
}

void ReleaseStationClaim() {
  platform::DosHandle& handle = ClaimHandle();
  if (handle == platform::kNoHandle) return;
  platform::Files().Unlock(handle, 0, 1);
  platform::Files().Close(handle);
  handle = platform::kNoHandle;
}

void ClaimThisStation() {
  if (recordmgr::StationNumber() == 0) return;
  std::string refusal = ClaimStation(recordmgr::StationNumber(), recordmgr::StationName());
  if (!refusal.empty()) ShowRegisterMessage(refusal, true);
}

}  // namespace keyrental::registers
