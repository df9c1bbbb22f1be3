// The register's lock (byte 0 of the dialog file).
#include "repair_lock.h"

#include <iostream>

#include "codec/dialog_file.h"
#include "registers/lock_wait.h"
#include "repair_files.h"

namespace keyrental::admin::repair {
namespace {

// A lock length of 0 reaches to the end of the file and beyond.
constexpr uint32_t kWholeFile = 0;
// How long a tool waits for another program's lock before it refuses.
constexpr int kLockWaitMs = 5000;

// Who has the register open, for the refusal: the kind of the open guard's
// holder.
std::string OpenedBy(platform::LockKind holder) {
  switch (holder) {
    case platform::LockKind::kShared: return ": a program in network mode has the register open";
    case platform::LockKind::kExclusive: return ": a program in single-user mode has the register open";
    case platform::LockKind::kNone: break;
  }
  return "";
}

}  // namespace


using platform::Files;
using platform::kDosOk;

std::string RegisterLock::Take(const std::string& base) {
  Release();
  file_ = base + ".DIA";
  platform::DosHandle handle = platform::kNoHandle;
  // Made only when it is missing, in one step: never truncated under a
  // program that made it at the same instant.
  int error = Files().CreateNew(file_, &handle);
  const bool exists = error == platform::kDosFileExists;
  if (exists) error = Files().Open(file_, platform::OpenMode::kCompatibility, &handle);
  if (error != kDosOk) {
    return "cannot open " + file_ + " to take the register's lock: " + OpenFailure(file_, error);
  }
  if (!exists) {
    // The record manager creates its dialog files with one byte 0.
    const char zero = 0;
    size_t done = 0;
    Files().Write(handle, &zero, 1, &done);
  }
  // The whole file, not only byte 0: a desk's read lock on its station entry
  // and the open guard of every program that has the register open (in
  // either mode) also keep the tool out, and no
  // desk can write its entry into the dialog file while the tool empties it.
  error = Files().Lock(handle, 0, kWholeFile);
  // A program that has the register open holds the open guard until it
  // closes it: no use waiting for that.
  platform::LockKind opened_by = platform::LockKind::kNone;
  if (error == platform::kDosLockViolation) {
    (void)Files().LockHolder(handle, codec::kDialogOpenGuard, 1, &opened_by);
  }
  if (error == platform::kDosLockViolation && opened_by == platform::LockKind::kNone) {
    // A desk holds a lock on it for the moment of a change or a read: wait
    // for it through the wait policy, quietly but for one line after a few
    // seconds, and give up after a while.
    registers::WaitOptions options;
    options.give_up_after_ms = kLockWaitMs;
    const std::string file = file_;
    options.long_wait_notice = [file] {
      std::cerr << "keyrental-admin: waiting for another station to release " << file << " ...\n";
    };
    registers::LockWaiter waiter(std::move(options));
    while (error == platform::kDosLockViolation && waiter.Pause()) {
      error = Files().Lock(handle, 0, kWholeFile);
    }
  }
  if (error != kDosOk) {
    Files().Close(handle);
    // A lock in the way is a program's that opened the file just made: it
    // stays for that program.
    if (!exists && error != platform::kDosLockViolation) Files().Delete(file_);
    if (error == platform::kDosLockViolation) {
      return "the register is in use: another program holds its lock (" + file_ + OpenedBy(opened_by) + ")";
    }
    return "cannot lock " + file_ + " (DOS error " + std::to_string(error) + ")";
  }
  // A dialog file removed by a program's close after it was opened here is
  // no register's any more: the lock on it would keep nobody out.
  bool same = false;
  if (Files().NamesOpenFile(file_, handle, &same) != kDosOk || !same) {
    Files().Close(handle);
    return "the register is in use: " + file_ + " was replaced while its lock was taken";
  }
  handle_ = handle;
  created_ = !exists;
  return "";
}

platform::LockKind RegisterOpenedBy(const std::string& base) {
  const std::string file = base + ".DIA";
  platform::DosHandle handle = platform::kNoHandle;
  // Without its dialog file no program has the register open (a program's
  // open makes it, a single-user close removes it only while it holds the
  // guard alone); one that cannot be opened is the open's to report.
  if (Files().Open(file, platform::OpenMode::kReadOnly, &handle) != kDosOk) {
    return platform::LockKind::kNone;
  }
  platform::LockKind holder = platform::LockKind::kNone;
  if (Files().LockHolder(handle, codec::kDialogOpenGuard, 1, &holder) != kDosOk) {
    holder = platform::LockKind::kNone;
  }
  Files().Close(handle);
  return holder;
}

int RegisterLock::ResetDialog() {
  int64_t position = 0;
  if (int error = Files().Seek(handle_, 1, platform::SeekFrom::kStart, &position)) return error;
  size_t done = 0;
  return Files().Write(handle_, "", 0, &done);
}

void RegisterLock::Release() {
  if (handle_ == platform::kNoHandle) return;
  // Removed while the lock still keeps every other program out of it.
  if (created_) Files().Delete(file_);
  Files().Unlock(handle_, 0, kWholeFile);
  Files().Close(handle_);
  handle_ = platform::kNoHandle;
  created_ = false;
}

}  // namespace keyrental::admin::repair
