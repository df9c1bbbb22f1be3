// Fileblock lifecycle: names, open (with the dialog file), close, close all,
// and CreateFileblock.
#include <algorithm>
#include <vector>

#include "recordmgr/internal.h"

namespace keyrental::recordmgr {
namespace {

using namespace format;

bool Shared() { return G().network_type == 3; }
bool SingleUser() { return G().network_type != 3; }

std::string WithExtension(const std::string& base, const char* extension) {
  size_t dot = base.rfind('.');
  if (dot != std::string::npos && base.find_first_of("\\/", dot) == std::string::npos) {
    return base.substr(0, dot + 1) + extension;
  }
  return base + "." + extension;
}

void CloseQuietly(FileRecord& file) {
  if (file.handle != platform::kNoHandle) CloseFile(file);
}

void RemoveFromList(Fileblock* fb) {
  auto& window = G().journal.window;
  window.erase(std::remove(window.begin(), window.end(), fb), window.end());
  if (window.empty()) EndJournalWindow();
  auto& open = G().open;
  open.erase(std::remove_if(open.begin(), open.end(), [fb](const auto& p) { return p.get() == fb; }),
             open.end());
}

// The open guard: every program that has the Fileblock open holds a lock
// on this byte of its dialog file for as long as it has it open, an
// exclusive one single-user and a shared one in network mode. So a
// single-user program has a register to itself (a second program's open
// fails, in either mode), and the single-user close that removes the
// dialog file knows that no other program has it open. The guard is
// taken before the dialog file is read; a dialog file removed (or
// replaced) by another program's close after this one opened it is not
// the register's any more, so the open is refused as a lock conflict and
// repeated, and then opens the file that the name now gives.
int TakeOpenGuard(FileRecord& dialog) {
  platform::FileSystem& files = platform::Files();
  int dos = SingleUser() ? files.Lock(dialog.handle, kDialogOpenGuard, 1)
                         : files.LockShared(dialog.handle, kDialogOpenGuard, 1);
  if (dos != platform::kDosOk) return kErrOpenLockConflict;
  bool same = false;
  if (files.NamesOpenFile(dialog.name, dialog.handle, &same) != platform::kDosOk || !same) {
    return kErrOpenLockConflict;
  }
  return 0;
}

// Steps 6a ... 6i of the open: data file, header, index file, key headers.
int OpenCore(Fileblock*& ref, const FileblockNames& names, Fileblock** opened) {
  if (IsOpen(ref)) return kErrAlreadyOpen;
  auto fb = std::make_unique<Fileblock>();
  fb->data.name = CutName(names.data);
  fb->index.name = CutName(names.index);
  fb->keys.resize(1);
  if (int error = OpenFile(fb->data, Shared())) return error;
  int key_count = 0;
  uint8_t update_flag = 0;
  int error = ReadDataHeader(*fb, &key_count, &update_flag);
  // A header left half written by a change that was cut off still holds
  // the update flag that change set: the open reports the interrupted
  // change (10010), which rebuild mends, not a damaged header.
  if (error == kErrDataCorrupt && update_flag == 1) error = kErrIndexCorrupt;
  if (error == 0 || error == kErrRecordLength || error == kErrDataCorrupt) {
    if (key_count > kMaxKeys) error = kErrTooManyKeys;
  }
  if (error != 0) {
    CloseQuietly(fb->data);
    return error;
  }
  fb->key_count = key_count;
  if (key_count > 0) {
    if (int open_error = OpenFile(fb->index, Shared())) {
      CloseQuietly(fb->data);
      return open_error == kErrTooManyOpenFiles ? open_error : kErrIndexCorrupt;
    }
  }
  fb->keys.resize(static_cast<size_t>(key_count) + 1);
  for (int key = 1; key <= key_count; ++key) {
    KeyDescriptor& kd = fb->keys[static_cast<size_t>(key)];
    kd.section_offset = fb->row_length;
    error = ReadKeyHeader(*fb, key);
    if (error != 0) break;
    fb->row_length += kd.page_length;
    fb->row_count = std::max(fb->row_count, kd.alloc_count);
  }
  if (error == 0 && update_flag == 1) error = kErrIndexCorrupt;
  if (error != 0) {
    CloseQuietly(fb->index);
    CloseQuietly(fb->data);
    return error;
  }
  fb->modified = false;
  *opened = fb.get();
  G().open.push_back(std::move(fb));
  return 0;
}

// Steps 3 ... 9 of the close. Returns 10110 with the Fileblock still open
// when the drive is not ready at the start; otherwise the Fileblock is gone
// and the result is 0 or 10160. `keep_dialog` leaves the dialog file in
// place also in single-user mode.
int CloseCore(Fileblock& fb, bool* closed, bool keep_dialog = false) {
  *closed = false;
  int error = 0;
  FileExists(fb.data.name, &error);
  if (error == kErrDriveNotReady) return error;
  if (fb.key_count > 0) {
    FileExists(fb.index.name, &error);
    if (error == kErrDriveNotReady) return error;
  }
  const bool write_back = (SingleUser() || !fb.lock) && !fb.save_mode;
  bool ok = !fb.damaged;
  const bool has_index = fb.key_count > 0 && fb.index.handle != platform::kNoHandle;
  if (write_back) {
    const bool changed = fb.modified || !ok;
    ok = WritePendingRecords(fb) == 0 && ok;
    ok = FlushAllInternal(fb, true) == 0 && ok;
    if (has_index) ok = CompleteRows(fb) == 0 && ok;
    // The pages reach the disk before the header that clears the flag.
    if (has_index && changed) ok = SyncFile(fb.index) == 0 && ok;
  } else {
    DropPages(fb, 0);
    DropPendingRecords(fb);
  }
  if (has_index) ok = CloseFile(fb.index) == 0 && ok;
  if (write_back) {
    uint8_t flag = 1;
    if (ok && ReadAt(fb.data, kDataUpdateFlag, &flag, 1) != 0) {
      ok = false;
      flag = 1;
    }
    if (flag == 1 || !ok) {
      // Records first, then the header, then the header itself.
      ok = SyncFile(fb.data) == 0 && ok;
      ok = WriteHeader(fb, 0, ok ? 0 : 1) == 0 && ok;
      ok = SyncFile(fb.data) == 0 && ok;
    }
  }
  ok = CloseFile(fb.data) == 0 && ok;
  if ((fb.lock || fb.save_mode) && fb.dialog.handle != platform::kNoHandle) {
    // Single-user the dialog file goes with the close. It is removed while
    // this program still holds its exclusive open guard, so no other
    // program has it open (a program that opened it meanwhile finds it
    // removed once it has the guard, and opens a new one). A failed delete
    // is ignored.
    if ((SingleUser() || !fb.lock) && !keep_dialog) DeleteFile(fb.dialog);
    if (CloseFile(fb.dialog) != 0) ok = false;
  }
  RemoveFromList(&fb);
  *closed = true;
  return ok ? 0 : kErrNotClosed;
}

// Abort of an open after the Fileblock was made: release the byte-0 lock,
// close it, keep `error`. The dialog file stays, also in single-user mode:
// a change log whose replay failed must fail the next open too, not vanish
// with the dialog file and let that open trust half-restored files.
Status AbortOpen(Fileblock*& ref, Fileblock* fb, int error) {
  G().unlock_region(fb->dialog, kDialogLockByte, 1);
  bool closed = false;
  CloseCore(*fb, &closed, true);
  if (closed) ref = nullptr;
  Begin();
  return Finish(error);
}

}  // namespace

FileblockNames FormNames(std::string_view name) {
  std::string text(name.substr(0, 128));
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  std::string data_base = text;
  std::string index_base = text;
  size_t semicolon = text.find(';');
  if (semicolon != std::string::npos) {
    data_base = text.substr(0, semicolon);
    size_t second = text.find(';', semicolon + 1);
    index_base = text.substr(semicolon + 1, second == std::string::npos ? std::string::npos
                                                                       : second - semicolon - 1);
  }
  return FileblockNames{WithExtension(data_base, "DAT"), WithExtension(index_base, "IX"),
                        WithExtension(data_base, "DIA")};
}

Status OpenFileblock(Fileblock*& ref, std::string_view name, bool dialog_known_missing) {
  Begin();
  Globals& g = G();
  FileblockNames names = FormNames(name);
  FileRecord dialog;
  dialog.name = CutName(names.dialog);
  // Made when it is missing, exclusively: of two desks opening the
  // register for the first time at the same instant one makes the dialog
  // file; the other finds it made and opens it as an existing one (the
  // lock below orders the two). The one that made it goes on with the
  // handle it made it with (read/write, as the open below gives it).
  bool existed = false;
  if (int create_error = CreateNewFile(dialog, &existed, dialog_known_missing)) return Finish(create_error);
  const bool created = !existed;
  if (created) {
    const uint8_t zero = 0;
    if (int write_error = WriteAt(dialog, kDialogLockByte, &zero, 1)) {
      CloseFile(dialog);
      return Finish(write_error);
    }
  } else if (int open_error = OpenFile(dialog, Shared())) {
    // Gone between the test and the open: the close of another program
    // removed it, and the open is repeated like one that met its lock.
    return Finish(open_error == kErrFileNotFound ? kErrOpenLockConflict : open_error);
  }
  // (A variable that already refers to an open Fileblock fails with 10011 below.)
  if (!IsOpen(ref)) {
    if (int guard_error = TakeOpenGuard(dialog)) {
      CloseFile(dialog);
      return Finish(guard_error);
    }
  }
  if (!g.lock_region(dialog, kDialogLockByte, 1)) {
    CloseFile(dialog);
    return Finish(kErrOpenLockConflict);
  }
  // A missing data file is the open's own "not found" (9903).
  Fileblock* fb = nullptr;
  if (int core_error = OpenCore(ref, names, &fb)) {
    g.unlock_region(dialog, kDialogLockByte, 1);
    // A dialog file this open made goes again single-user (removed while
    // its exclusive guard is held, as the close removes it): a register
    // that cannot be opened is left as it was found. In network mode
    // another station may have opened it meanwhile; it stays.
    if (created && SingleUser() && !IsOpen(ref)) DeleteFile(dialog);
    CloseFile(dialog);
    return Finish(core_error == kErrUnexpectedDos ? kErrOpenLockConflict : core_error);
  }
  fb->dialog = dialog;
  fb->lock = std::make_unique<LockState>();
  InitLockState(*fb);
  ref = fb;
  if (created) {
    if (int post_error = PostAll(*fb)) return AbortOpen(ref, fb, post_error);
    if (!g.unlock_region(fb->dialog, kDialogLockByte, 1)) return AbortOpen(ref, fb, kErrOpenUnlockFailed);
    return Last();
  }
  uint8_t head[kDialogTableOffset] = {};
  size_t done = 0;
  if (int read_error = ReadSome(fb->dialog, 0, head, sizeof head, &done)) {
    return AbortOpen(ref, fb, read_error == kErrUnexpectedDos ? kErrOpenLockConflict : read_error);
  }
  if (HasStationTable(Bytes(head, done))) {
    if (!g.unlock_region(fb->dialog, kDialogLockByte, 1)) return AbortOpen(ref, fb, kErrOpenUnlockFailed);
    return Last();
  }
  if (!g.lock_region(fb->dialog, kDialogTableOffset, static_cast<uint32_t>(fb->lock->table_size))) {
    return AbortOpen(ref, fb, kErrOpenLockConflict);
  }
  int step_error = RepairFileblock(*fb);
  if (step_error == 0) step_error = PostAll(*fb);
  bool table = g.unlock_region(fb->dialog, kDialogTableOffset, static_cast<uint32_t>(fb->lock->table_size));
  bool byte = g.unlock_region(fb->dialog, kDialogLockByte, 1);
  if (step_error == 0 && !(table && byte)) step_error = kErrOpenUnlockFailed;
  if (step_error != 0) return AbortOpen(ref, fb, step_error);
  return Last();
}

Status AbandonFileblock(Fileblock*& ref) {
  Begin();
  if (!IsOpen(ref)) return Finish(kErrNotOpen);
  Fileblock& fb = *ref;
  // Given up inside the journal's window: its files may miss what the
  // journal holds, so the window is not checkpointed any more (the next
  // open replays the journal).
  if (fb.lock && fb.lock->journaled) BreakJournalWindow();
  DropPages(fb, 0);
  DropPendingRecords(fb);
  DropDeferredKeys(fb);
  const uint8_t one = 1;
  WriteAt(fb.data, kDataUpdateFlag, &one, 1);  // mostly on disk already; best effort
  if (fb.key_count > 0 && fb.index.handle != platform::kNoHandle) CloseFile(fb.index);
  CloseFile(fb.data);
  // Closing the dialog file gives back every lock this program held on it.
  if (fb.dialog.handle != platform::kNoHandle) CloseFile(fb.dialog);
  RemoveFromList(&fb);
  ref = nullptr;
  Begin();
  return Last();
}

bool DialogLockedByOthers(Fileblock* fb) {
  if (!IsOpen(fb) || fb->dialog.handle == platform::kNoHandle) return false;
  platform::LockKind holder = platform::LockKind::kNone;
  if (platform::Files().LockHolder(fb->dialog.handle, 0, 0, &holder) != platform::kDosOk) return false;
  return holder != platform::LockKind::kNone;
}

Status CloseFileblock(Fileblock*& ref) {
  Begin();
  if (!IsOpen(ref)) return Finish(kErrNotOpen);
  if (ref->lock && ref->lock->locked && ref->lock->journaled && G().journal.broken) {
    // A journal window that failed: nothing of it is written (the next
    // open replays the journal), the lock simply goes with the close.
    ref->lock->window = true;
    (void)ReleaseInternal(*ref);
  }
  if (ref->lock && ref->lock->locked) {
    // A lock window is committed first; a lock the caller holds refuses.
    if (!ref->lock->window) return Finish(kErrCloseLocked);
    if (ReleaseInternal(*ref) != 0) return Finish(kErrCloseLocked);
  }
  bool closed = false;
  int error = CloseCore(*ref, &closed);
  if (closed) ref = nullptr;
  return Finish(error);
}

Status CloseAllFileblocks() {
  Begin();
  std::vector<Fileblock*> open;
  for (auto& fb : G().open) open.push_back(fb.get());
  int first = 0;
  for (Fileblock* fb : open) {
    Fileblock* ref = fb;
    Status closed = CloseFileblock(ref);
    if (!closed.ok() && first == 0) first = closed.error;
    Begin();
  }
  CloseJournal();
  return Finish(first);
}

Status CreateFileblock(std::string_view name, int32_t record_length, std::span<const IndexKeyLayout> keys) {
  Begin();
  if (record_length < kDataHeaderSize) return Finish(kErrRecordLength);
  if (keys.size() > static_cast<size_t>(kMaxKeys)) return Finish(kErrInvalidKeyCount);
  for (const IndexKeyLayout& key : keys) {
    if (key.key_length < 1 || key.key_length > kMaxKeyLength) return Finish(kErrCreateKeyLength);
  }
  FileblockNames names = FormNames(name);
  FileRecord data;
  data.name = CutName(names.data);
  FileRecord index;
  index.name = CutName(names.index);
  int error = 0;
  if (FileExists(data.name, &error) || (!keys.empty() && FileExists(index.name, &error))) {
    return Finish(kErrCreateFileblock);
  }
  if (error != 0) return Finish(error);

  if (int create_error = CreateFile(data)) return Finish(create_error);
  uint8_t header[kDataHeaderSize] = {};
  EncodeDataHeader(DataHeader{kChainEnd, 0, 0, record_length, static_cast<int32_t>(keys.size()),
                              static_cast<int>(keys.size()), 0},
                   header);
  error = WriteAt(data, 0, header, sizeof header);
  if (error == 0) error = FillAt(data, kDataHeaderSize, static_cast<size_t>(record_length - kDataHeaderSize));
  if (error == 0) error = SyncFile(data);
  int close_error = CloseFile(data);
  if (error == 0) error = close_error;
  if (error != 0) {
    DeleteFile(data);
    return Finish(error);
  }
  if (keys.empty()) return Finish(SyncFolder(data));

  std::vector<uint8_t> row;
  for (const IndexKeyLayout& key : keys) {
    size_t at = row.size();
    row.resize(at + static_cast<size_t>(PageLength(key.key_length)), 0);
    KeyHeader key_header;
    key_header.page_length = PageLength(key.key_length);
    key_header.allow_duplicates = key.allow_duplicates ? 1 : 0;
    EncodeKeyHeader(key_header, std::span<uint8_t, kKeyHeaderSize>(row.data() + at, kKeyHeaderSize));
  }
  if (int create_error = CreateFile(index)) {
    DeleteFile(data);
    return Finish(create_error);
  }
  error = WriteAt(index, 0, row.data(), row.size());
  if (error == 0) error = SyncFile(index);
  close_error = CloseFile(index);
  if (error == 0) error = close_error;
  if (error != 0) {
    DeleteFile(index);
    DeleteFile(data);
    return Finish(error);
  }
  return Finish(SyncFolder(data));
}

}  // namespace keyrental::recordmgr
