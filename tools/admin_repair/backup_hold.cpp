// Backup's hold of a register: the open guard shared and byte 0 of the
// dialog file.
#include "backup_hold.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "codec/data_file.h"
#include "codec/dialog_file.h"
#include "registers/keyrental_registers.h"
#include "repair_files.h"

namespace keyrental::admin::repair {
namespace {

using platform::Files;
using platform::kDosOk;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// How long a hold waits for a program that has the register open
// single-user before it refuses.
constexpr int kGuardWaitMs = 5000;

// The registers of the desks in the order the desks hold them.
constexpr const char* kDeskHoldOrder[] = {"UTREG", "HISTREG", "NYCKREG", "INREG", "KUNDREG"};

int HoldRank(const std::string& name) {
  const std::string upper = Upper(name);
  int rank = 0;
  for (const char* desk : kDeskHoldOrder) {
    if (upper == std::string(registers::kRegisterDrive) + ":" + registers::KeyRentalPath(desk)) return rank;
    ++rank;
  }
  return rank;
}

}  // namespace

std::string CopyHold::OpenDialog(std::string* why) {
  platform::FileSystem& files = Files();
  int error = files.Open(dialog_, platform::OpenMode::kCompatibility, &handle_);
  if (error == platform::kDosFileNotFound) {
    // Made in one step, as the record manager makes it: of two programs
    // making it at once one makes it, the other opens it.
    error = files.CreateNew(dialog_, &handle_);
    if (error == kDosOk) {
      const char zero = 0;
      size_t done = 0;
      error = files.WriteAt(handle_, codec::kDialogLockByte, &zero, 1, &done);
      if (error == kDosOk && done != 1) error = platform::kDosGeneralFailure;
      created_ = true;
      if (error != kDosOk) {
        files.Delete(dialog_);
        files.Close(handle_);
        handle_ = platform::kNoHandle;
        created_ = false;
      }
    } else if (error == platform::kDosFileExists) {
      error = files.Open(dialog_, platform::OpenMode::kCompatibility, &handle_);
    }
  }
  if (error != kDosOk) {
    handle_ = platform::kNoHandle;
    *why = "cannot open " + dialog_ + " to hold the register: " + OpenFailure(dialog_, error);
  }
  return *why;
}

void CopyHold::ReadState() {
  platform::FileSystem& files = Files();
  platform::DosHandle data = platform::kNoHandle;
  if (files.Open(base_ + ".DAT", platform::OpenMode::kReadOnly, &data) == kDosOk) {
    uint8_t flag = 0;
    size_t done = 0;
    if (files.ReadAt(data, codec::kDataUpdateFlag, &flag, 1, &done) == kDosOk && done == 1) {
      interrupted_ = flag == 1;
    }
    files.Close(data);
  }
  uint8_t head[codec::kDialogTableOffset] = {};
  size_t done = 0;
  if (files.ReadAt(handle_, 0, head, sizeof head, &done) == kDosOk && done == sizeof head) {
    change_log_ = !codec::HasStationTable(codec::Bytes(head, done));
  }
}

std::string CopyHold::Take(const std::string& base, const registers::WaitOptions& wait) {
  Release();
  base_ = base;
  dialog_ = base + ".DIA";
  platform::FileSystem& files = Files();
  // A single-user program keeps its guard for as long as it has the
  // register open: that wait is short, as the other tools' waits are.
  registers::WaitOptions guard_wait = wait;
  if (guard_wait.give_up_after_ms == 0 || guard_wait.give_up_after_ms > kGuardWaitMs) {
    guard_wait.give_up_after_ms = kGuardWaitMs;
  }
  registers::LockWaiter guard_waiter(guard_wait);
  // The open guard, shared, of the dialog file that the name gives: a
  // program with the register open single-user holds it alone.
  for (;;) {
    std::string why;
    if (!OpenDialog(&why).empty()) return why;
    int error = files.LockShared(handle_, codec::kDialogOpenGuard, 1);
    if (error == kDosOk) {
      bool same = false;
      error = files.NamesOpenFile(dialog_, handle_, &same);
      if (error == kDosOk && same) break;
    }
    if (error != kDosOk && error != platform::kDosLockViolation) {
      Release();
      return "cannot lock " + dialog_ + " (DOS error " + std::to_string(error) + ")";
    }
    // Held alone by a single-user program, or removed by its close since
    // it was opened here: the file (when made here) is that program's now.
    files.Close(handle_);
    handle_ = platform::kNoHandle;
    created_ = false;
    if (!guard_waiter.Pause()) {
      return "the register " + base + " is open in a program in single-user mode (" + dialog_ +
             "), which takes no locks; close it first";
    }
  }
  // Byte 0: held by a station only for the moment of a change.
  registers::LockWaiter waiter(wait);
  for (;;) {
    int error = files.Lock(handle_, codec::kDialogLockByte, 1);
    if (error == kDosOk) break;
    if (error != platform::kDosLockViolation) {
      Release();
      return "cannot lock " + dialog_ + " (DOS error " + std::to_string(error) + ")";
    }
    if (!waiter.Pause()) {
      Release();
      return "another station kept the register " + base + " locked for the whole wait (" + dialog_ +
             "); try again when the desks are less busy";
    }
  }
  ReadState();
  return "";
}

void CopyHold::Release() {
  if (handle_ == platform::kNoHandle) return;
  platform::FileSystem& files = Files();
  // A dialog file made for the hold goes again when no program opened it
  // since: the open guard taken alone says so, and keeps every program out
  // while it goes (a program that opened it meanwhile finds it removed once
  // it has its guard, and opens a new one).
  if (created_ && files.Lock(handle_, codec::kDialogOpenGuard, 1) == kDosOk) files.Delete(dialog_);
  // Closing the only handle of the open file gives back all its locks.
  files.Close(handle_);
  handle_ = platform::kNoHandle;
  created_ = false;
  interrupted_ = false;
  change_log_ = false;
}

std::vector<std::string> HoldOrder(std::vector<std::string> registers) {
  std::stable_sort(registers.begin(), registers.end(), [](const std::string& a, const std::string& b) {
    const int ra = HoldRank(a), rb = HoldRank(b);
    if (ra != rb) return ra < rb;
    return Upper(a) < Upper(b);
  });
  return registers;
}

}  // namespace keyrental::admin::repair
