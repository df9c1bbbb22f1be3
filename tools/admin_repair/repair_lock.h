// The register's lock as the record manager takes it: byte 0 of the dialog
// file NAME.DIA, locked without waiting through the platform seam.
//
// Held by rebuild for its whole run, so that no program can change the
// register meanwhile (its lock attempt fails), and taken by import before it
// starts, so that neither command starts while a program is in the middle of
// a change.
//
// The lock covers the whole dialog file, so it also meets the open guard
// that every program holds while it has the register open (in either mode).
// Take also refuses while another process has one of the register's files
// open (found through /proc/PID/fd): a program keeps its Fileblock's files
// open from open to close.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dos_files.h"

namespace keyrental::admin::repair {

class RegisterLock {
 public:
  RegisterLock() = default;
  ~RegisterLock() { Release(); }
  RegisterLock(const RegisterLock&) = delete;
  RegisterLock& operator=(const RegisterLock&) = delete;

  // Takes the lock of register `base` (DOS base name). Creates NAME.DIA
  // (one byte 0) when it is missing. A lock held by another program is
  // waited for (registers/lock_wait.h) up to 5 seconds, with one line on
  // stderr after 3. Returns "" or why the lock is not held (the lock is
  // held by another program, or another process has NAME.DAT, NAME.IX or
  // NAME.DIA open).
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

// The other processes (ids) that have the host file `host_path` open, as far
// as /proc shows them (processes of other users may be hidden).
std::vector<int> ProcessesWithFileOpen(const std::string& host_path);

// A process that has one of several files open: `file` is its index in the
// list; pid 0 when no other process has any of them open.
struct FileOpener {
  int pid = 0;
  size_t file = 0;
};
// The opener of the earliest file in `host_paths` that some other process
// has open, found in one walk through /proc.
FileOpener FirstProcessWithFileOpen(const std::vector<std::string>& host_paths);
// Calls `seen` for each (other process, open descriptor of one of the
// files), in one walk through /proc; stops when `seen` returns false.
void ForEachOpener(const std::vector<std::string>& host_paths,
                   const std::function<bool(int pid, size_t file)>& seen);

}  // namespace keyrental::admin::repair
