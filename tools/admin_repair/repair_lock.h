// The register's lock as the record manager takes it: byte 0 of the dialog
// file NAME.DIA, locked without waiting through the platform seam.
//
// Held by rebuild for its whole run, so that no program can change the
// register meanwhile (its lock attempt fails), and taken by import before it
// starts, so that neither command starts while a program is in the middle of
// a change.
//
// The lock covers the whole dialog file, so it also meets the open guard
// that every program holds on the dialog file while it has the register
// open (recordmgr, codec::kDialogOpenGuard: shared in network mode, alone
// single-user, from open to close). So the other programs that have the
// register open are found by one lock call, and the kind of the guard's
// holder (F_OFD_GETLK) tells their mode; no process list is read. Programs
// that read the files without the record manager (check, export, dump,
// a copy) hold no lock and are not seen.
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
  // (one byte 0) when it is missing. A program that has the register open
  // (its open guard held) refuses it at once; another lock (a desk's for
  // the moment of a change or a read) is waited for (registers/lock_wait.h)
  // up to 5 seconds, with one line on stderr after 3. Returns "" or why the
  // lock is not held ("another program holds its lock", with the mode of
  // the programs that have the register open when the guard shows it).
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

// The kind of lock the programs that have register `base` (DOS base name)
// open hold on its open guard: kShared programs in network mode, kExclusive
// one in single-user mode, kNone none (also when NAME.DIA does not exist
// or cannot be opened). One open, one lock query, one close.
platform::LockKind RegisterOpenedBy(const std::string& base);

}  // namespace keyrental::admin::repair
