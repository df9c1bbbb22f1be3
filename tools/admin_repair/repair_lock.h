// The register's lock as the record manager takes it: byte 0 of the dialog
// file NAME.DIA, locked without waiting through the platform seam.
//
// Held by rebuild and import for their whole run, so that no program can
// change the register meanwhile (its lock attempt fails) and neither command
// starts while a program is in the middle of a change.
#pragma once

#include <string>

#include "platform/dos_files.h"

namespace keyrental::admin::repair {

class RegisterLock {
 public:
  RegisterLock() = default;
  ~RegisterLock() { Release(); }
  RegisterLock(const RegisterLock&) = delete;
  RegisterLock& operator=(const RegisterLock&) = delete;

  // Takes the lock of register `base` (DOS base name). Creates NAME.DIA
  // (one byte 0) when it is missing. Returns "" or why the lock is not held.
  std::string Take(const std::string& base);
  // Cuts NAME.DIA to its lock byte: an empty change log, so that the next
  // open (or a program that has the register open, at its next call) writes
  // a fresh station table and re-reads every header instead of replaying an
  // old log over the files. REQUIRES: held().
  int ResetDialog();
  // Unlocks and closes; deletes NAME.DIA when Take created it.
  void Release();
  bool held() const { return handle_ != platform::kNoHandle; }
  // Whether NAME.DIA was made by Take (no program had the register open).
  bool created() const { return created_; }

 private:
  std::string file_;
  platform::DosHandle handle_ = platform::kNoHandle;
  bool created_ = false;
};

}  // namespace keyrental::admin::repair
