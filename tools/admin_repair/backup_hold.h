// Holding registers for a copy while desks in network mode run: backup's
// locks, taken on the dialog files as the record manager takes them.
//
// What the desks' record manager promises (recordmgr/locking.cpp): in
// network mode a program writes a register's data and index files only
// while it holds byte 0 of NAME.DIA, the first part of the Fileblock lock
// that every change takes (and that the open and the replay of a change log
// take too); before it gives byte 0 back it has written every page, record
// and header of the change, synced them and set the update flag 0 again. A
// lock window of a batch keeps byte 0 until it is committed. So while one
// program holds byte 0 of every register, no register changes, and what
// their files hold is the state the last release of each left: whole
// changes only. Reads of the desks go on meanwhile (they take no byte 0),
// their changes wait for the copy.
//
// A single-user program takes no locks, so it cannot be copied beside: a
// hold also takes the dialog file's open guard shared, as a network open
// does, which a program that has the register open single-user refuses (and
// which keeps such a program from opening it during the copy).
#pragma once

#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "registers/lock_wait.h"

namespace keyrental::admin::repair {

// One register held for a copy. Its dialog file is made (one byte 0, as the
// record manager makes it) when it is missing, so that a desk opening the
// register meanwhile waits for the hold; it is removed again at the release
// when no program opened it since.
class CopyHold {
 public:
  CopyHold() = default;
  ~CopyHold() { Release(); }
  CopyHold(const CopyHold&) = delete;
  CopyHold& operator=(const CopyHold&) = delete;

  // Holds the register `base` (DOS base name). Waits through `wait` while
  // another station holds byte 0 or a program has the register open
  // single-user. "" or why it is not held.
  std::string Take(const std::string& base, const registers::WaitOptions& wait);
  void Release();
  bool held() const { return handle_ != platform::kNoHandle; }

  // Read under the hold: the update flag of NAME.DAT was 1 (a program
  // ended in the middle of a change of the register).
  bool interrupted() const { return interrupted_; }
  // NAME.DIA holds a change log (no station table): the next open replays
  // it over the files, so the files alone are not the register's state.
  bool change_log() const { return change_log_; }

 private:
  std::string OpenDialog(std::string* why);
  void ReadState();

  std::string base_;
  std::string dialog_;
  platform::DosHandle handle_ = platform::kNoHandle;
  bool created_ = false;
  bool interrupted_ = false;
  bool change_log_ = false;
};

// The order in which backup holds `registers` (DOS base names): the desks'
// registers in the desks' own hold order, then every other register by
// name. The desks hold UTREG, HISTREG, NYCKREG, INREG (lending, return),
// UTREG then NYCKREG or KUNDREG (register maintenance of the key or customer
// register), KUNDREG alone (registration) and any other register alone;
// KUNDREG after INREG keeps every one of those pairs in order, so no desk
// ever holds a register that backup will take later while it waits for one
// that backup holds already.
std::vector<std::string> HoldOrder(std::vector<std::string> registers);

}  // namespace keyrental::admin::repair
