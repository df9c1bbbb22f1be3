// Modes, the Fileblock lock, read locks and the station table of the dialog
// file.
//
// Single-user mode: both lock functions succeed at once without a DOS call;
// station 0 is the only station, so the table holds one entry. Network
// mode: the lock functions are byte-range locks on the dialog file, 51
// entries (stations 0 ... 50). Every lock, unlock and unlocked read consults
// the station's own entry; the bit "Fileblock changed" makes the other bits
// (one per key header, 0 = data header) take effect.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/machine.h"
#include "recordmgr/internal.h"

namespace keyrental::recordmgr {
namespace {

using namespace format;

using Bits = std::array<uint8_t, kMaxEntrySize>;

bool SingleUserLock(FileRecord&, uint32_t, uint32_t) { return true; }

bool NetworkLock(FileRecord& file, uint32_t offset, uint32_t length) {
  return platform::Files().Lock(file.handle, offset, length) == platform::kDosOk;
}

bool NetworkUnlock(FileRecord& file, uint32_t offset, uint32_t length) {
  return platform::Files().Unlock(file.handle, offset, length) == platform::kDosOk;
}

int EntrySizeOf(const Fileblock& fb) { return fb.lock->entry_size; }

uint32_t OwnEntryOffset(const Fileblock& fb) {
  return static_cast<uint32_t>(kDialogTableOffset + G().station * EntrySizeOf(fb));
}

bool BitSet(const Bits& bits, int i) { return (bits[static_cast<size_t>(i / 8)] >> (i % 8)) & 1; }

void SetBit(Bits& bits, int i) { bits[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(1 << (i % 8)); }

Bits AllBits() {
  Bits bits;
  bits.fill(0xFF);
  return bits;
}

int TakeReadLock(Fileblock& fb) {
  return G().lock_region(fb.dialog, OwnEntryOffset(fb), static_cast<uint32_t>(EntrySizeOf(fb)))
             ? 0
             : kErrUnexpectedDos;
}

// The marker and the station's own entry through the dialog file's mapping
// (no system call): true when both lie within the file and the marker is
// there. Anything else (no mapping, an entry past the file's end, a change
// log, a file cut short) is read again with positioned reads, which tell
// those apart as they always did.
bool ReadStationEntryMapped(Fileblock& fb, Bits* bits) {
  const size_t e = static_cast<size_t>(EntrySizeOf(fb));
  uint8_t raw[kDialogTableOffset + kMaxEntrySize];
  // Station 0's entry follows the marker: one copy serves both.
  const size_t head = G().station == 0 ? kDialogTableOffset + e : kDialogTableOffset;
  if (!ReadMapped(fb.dialog, 0, raw, head) || !HasStationTable(Bytes(raw, head))) return false;
  if (G().station == 0) {
    std::memcpy(bits->data(), raw + kDialogTableOffset, e);
    return true;
  }
  return ReadMapped(fb.dialog, OwnEntryOffset(fb), bits->data(), e);
}

// Reads the marker and, when it is there, the station's own entry; an
// unlocked read (`mapped`) through the dialog file's mapping when it can.
// Under the lock the entry is always read with a positioned read, which
// finds a table that another program cut short (in the mapping the bytes
// past the end of a cut file read as zeros, an entry with nothing to take
// over), so no change builds on headers that should have been read again.
int ReadStationEntry(Fileblock& fb, Bits* bits, bool* marker, bool mapped = false) {
  *marker = false;
  bits->fill(0);
  if (mapped && ReadStationEntryMapped(fb, bits)) {
    *marker = true;
    return 0;
  }
  bits->fill(0);
  const int e = EntrySizeOf(fb);
  uint8_t raw[kDialogTableOffset + kMaxEntrySize];
  size_t done = 0;
  // Station 0's entry follows the marker: one read serves both.
  size_t want = G().station == 0 ? static_cast<size_t>(kDialogTableOffset + e) : kDialogTableOffset;
  if (int error = ReadSome(fb.dialog, 0, raw, want, &done)) return error;
  if (!HasStationTable(Bytes(raw, done))) return 0;
  *marker = true;
  if (G().station == 0) {
    if (done < want) return kErrFileRead;
    std::memcpy(bits->data(), raw + kDialogTableOffset, static_cast<size_t>(e));
    return 0;
  }
  return ReadAt(fb.dialog, OwnEntryOffset(fb), bits->data(), static_cast<size_t>(e));
}

// Takes over what other stations changed, as the entry's bits say.
int ApplyChanges(Fileblock& fb, const Bits& bits) {
  if (!BitSet(bits, ChangedBit(fb.key_count))) return 0;
  const int e = EntrySizeOf(fb);
  const uint8_t zeros[kMaxEntrySize] = {};
  int error = WriteAt(fb.dialog, OwnEntryOffset(fb), zeros, static_cast<size_t>(e));
  for (int i = 0; error == 0 && i <= fb.key_count; ++i) {
    if (!BitSet(bits, i)) continue;
    if (i == 0) {
      int key_count = 0;
      uint8_t update_flag = 0;
      int32_t stored = fb.stored_key_count;
      error = ReadDataHeader(fb, &key_count, &update_flag);
      if (error == 0 && key_count != fb.key_count) error = kErrDataCorrupt;
      if (error != 0) fb.stored_key_count = stored;
    } else {
      DropPages(fb, i);
      error = ReadKeyHeader(fb, i);
    }
  }
  for (int i = 0; i <= fb.key_count; ++i) {
    KeyDescriptor& kd = fb.keys[static_cast<size_t>(i)];
    kd.position_valid = false;
    if (i >= 1) fb.row_count = std::max(fb.row_count, kd.alloc_count);
  }
  if (error != 0) fb.lock->refresh_all = true;
  return error;
}

Bits BuildChangeSet(Fileblock& fb) {
  if (fb.lock->post_all) {
    fb.lock->post_all = false;
    return AllBits();
  }
  Bits bits{};
  for (int i = 0; i <= fb.key_count; ++i) {
    const KeyDescriptor& kd = fb.keys[static_cast<size_t>(i)];
    if (kd.header_dirty || kd.change_posted) SetBit(bits, i);
  }
  if (fb.modified) SetBit(bits, ChangedBit(fb.key_count));
  return bits;
}

int PostChangeSet(Fileblock& fb, const Bits& change) {
  const int e = EntrySizeOf(fb);
  const int entries = G().highest_station + 1;
  const int chunk = 501 / e;
  bool all_set = true;
  for (int i = 0; i <= fb.key_count; ++i) all_set = all_set && BitSet(change, i);
  uint8_t buffer[2 + 501];
  for (int start = 0; start < entries; start += chunk) {
    const int n = std::min(chunk, entries - start);
    const size_t bytes = static_cast<size_t>(n * e);
    uint8_t* table = buffer + 2;
    const int64_t offset = kDialogTableOffset + static_cast<int64_t>(start) * e;
    if (all_set) {
      std::memset(table, 0, bytes);
    } else if (int error = ReadAt(fb.dialog, offset, table, bytes)) {
      return error;
    }
    for (int t = 0; t < n; ++t) {
      uint8_t* entry = table + t * e;
      for (int b = 0; b < e; ++b) {
        entry[b] = start + t == G().station ? 0 : static_cast<uint8_t>(entry[b] | change[static_cast<size_t>(b)]);
      }
    }
    int error = 0;
    if (start == 0) {
      EncodeMarker(std::span<uint8_t, 2>(buffer, 2));
      error = WriteAt(fb.dialog, kDialogMarkerOffset, buffer, bytes + 2);
    } else {
      error = WriteAt(fb.dialog, offset, table, bytes);
    }
    if (error != 0) return error;
  }
  return 0;
}

// Wait marks: a station whose lock met another station's locks byte
// kWaitMarks + station of the dialog file (past any station table, below
// the open guard; nothing is written there) until it gets the lock,
// gives up waiting or closes. A batch looks at the marks before each lock
// window and gives way while some station waits: it refuses its own lock as
// a conflict (kMaxDeferrals times at most a window), its caller waits
// through the wait policy, and the waiting station takes the lock between
// the two windows. Eight pauses of the wait policy (1, 2, 4 ... 50 ms) last
// longer than the longest pause of the waiting station. The first lock
// after a transaction of several Fileblocks gives way the same
// (LockState::give_way).
constexpr uint32_t kWaitMarks = 0x7FFFFF00;
constexpr int kMaxDeferrals = 8;

void MarkWaiting(Fileblock& fb) {
  if (G().network_type != 3 || fb.lock->waiting) return;
  fb.lock->waiting = G().lock_region(fb.dialog, kWaitMarks + static_cast<uint32_t>(G().station), 1);
}

void EndWaiting(Fileblock& fb) {
  if (!fb.lock->waiting) return;
  G().unlock_region(fb.dialog, kWaitMarks + static_cast<uint32_t>(G().station), 1);
  fb.lock->waiting = false;
}

int GiveWay(Fileblock& fb) {
  LockState& lock = *fb.lock;
  if (!(fb.batch || lock.give_way) || G().network_type != 3 || lock.waiting || lock.deferrals >= kMaxDeferrals) {
    return 0;
  }
  if (G().lock_region(fb.dialog, kWaitMarks, static_cast<uint32_t>(kStations))) {
    G().unlock_region(fb.dialog, kWaitMarks, static_cast<uint32_t>(kStations));
    return 0;  // nobody waits
  }
  ++lock.deferrals;
  return kErrLockFailed;
}

// In network mode the lock of a station goes with its process. A station
// that ended in the middle of a change leaves the update flag 1 and its
// half-written pages and headers behind; the next unlock of another station
// would write the flag 0 over them and hide the damage from every later
// open. So the lock refuses such files (10010, as the open does).
int CheckNoStationDiedMidChange(Fileblock& fb) {
  if (G().network_type != 3) return 0;
  uint8_t flag = 0;
  if (int error = ReadAt(fb.data, kDataUpdateFlag, &flag, 1)) return error;
  return flag == 1 ? kErrIndexCorrupt : 0;
}

}  // namespace

void InstallSingleUser() {
  Globals& g = G();
  g.lock_region = SingleUserLock;
  g.unlock_region = SingleUserLock;
  g.station = 0;
  g.station_name.clear();
  g.highest_station = 0;
  g.network_type = 0;
}

void SetMachineName(std::string name) { G().machine_name = std::move(name); }

int StationNumber() { return G().station; }

const std::string& StationName() { return G().station_name; }

Status InitNetwork(bool networked) {
  Begin();
  Globals& g = G();
  g.requested_network_type = networked ? 3 : 0;
  if (!networked) {
    InstallSingleUser();
  } else {
    std::string name = g.machine_name ? *g.machine_name : platform::MachineName();
    if (name.size() > 15) name.resize(15);  // the DOS machine name is 15 characters
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    if (name.empty()) return Finish(kErrNetworkInit);
    int sum = static_cast<int>(name.size());
    for (unsigned char ch : name) sum += ch;
    g.station = sum % 50 + 1;
    g.station_name = name;
    g.highest_station = 50;
    g.lock_region = NetworkLock;
    g.unlock_region = NetworkUnlock;
    g.network_type = 3;
  }
  g.single_user = !networked;
  return Last();
}

void InitLockState(Fileblock& fb) {
  LockState& lock = *fb.lock;
  lock.locked = false;
  lock.refresh_all = false;
  lock.post_all = false;
  lock.entry_size = static_cast<int16_t>(EntrySize(fb.key_count));
  lock.table_size = static_cast<int32_t>(lock.entry_size) * (G().highest_station + 1);
}

int TakeFileblockLock(Fileblock& fb) {
  Globals& g = G();
  if (!g.lock_region(fb.dialog, kDialogLockByte, 1)) return kErrLockFailed;
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (g.lock_region(fb.dialog, kDialogTableOffset, static_cast<uint32_t>(fb.lock->table_size))) return 0;
  }
  g.unlock_region(fb.dialog, kDialogLockByte, 1);
  return kErrLockFailed;
}

int ReleaseFileblockLock(Fileblock& fb) {
  Globals& g = G();
  bool table = g.unlock_region(fb.dialog, kDialogTableOffset, static_cast<uint32_t>(fb.lock->table_size));
  bool byte = g.unlock_region(fb.dialog, kDialogLockByte, 1);
  return table && byte ? 0 : kErrUnlockFailed;
}

int ReleaseReadLock(Fileblock& fb) {
  return G().unlock_region(fb.dialog, OwnEntryOffset(fb), static_cast<uint32_t>(EntrySizeOf(fb)))
             ? 0
             : kErrReadUnlockFailed;
}

int Refresh(Fileblock& fb, bool under_lock) {
  Bits bits{};
  bool marker = false;
  int error = 0;
  if (!under_lock) {
    error = TakeReadLock(fb);
    if (error == 0) {
      error = ReadStationEntry(fb, &bits, &marker, true);
      if (error != 0 || !marker) ReleaseReadLock(fb);
    }
  } else {
    error = ReadStationEntry(fb, &bits, &marker);
  }
  if (error == kErrUnexpectedDos) return error;
  if (error == 0 && marker) {
    if (fb.lock->refresh_all) {
      bits = AllBits();
      fb.lock->refresh_all = false;
    }
    error = ApplyChanges(fb, bits);
    if (error != 0 && !under_lock) ReleaseReadLock(fb);
    return error;
  }
  // The dialog file holds a change log, or is too short for the table.
  if (!under_lock) {
    // Another station holds the lock (it may be replaying the same log):
    // a lock conflict of the reading call, which its caller repeats.
    if (TakeFileblockLock(fb) != 0) return kErrUnexpectedDos;
  }
  error = RepairFileblock(fb);
  if (error == 0) error = ApplyChanges(fb, AllBits());
  if (error == 0) {
    if (under_lock && fb.save_mode) {
      fb.lock->post_all = true;
    } else {
      error = PostChangeSet(fb, AllBits());
    }
  }
  if (!under_lock) {
    int release = ReleaseFileblockLock(fb);
    if (error == 0) error = release;
    if (error == 0) {
      error = TakeReadLock(fb);
      if (error == 0) {
        error = ReadStationEntry(fb, &bits, &marker);
        if (error == 0 && !marker) error = kErrFileRead;
        if (error != 0) ReleaseReadLock(fb);
      }
    }
  }
  return error;
}

int PostAll(Fileblock& fb) { return PostChangeSet(fb, AllBits()); }

namespace {
int WindowedUnlock(Fileblock& fb, bool end_window);
}  // namespace

int UnlockInternal(Fileblock& fb) {
  LockState& lock = *fb.lock;
  if (!lock.locked) return 0;
  if (lock.journaled) return WindowedUnlock(fb, false);
  // Inside a batch the lock window stays open: the lock is kept, pages stay
  // dirty in the ring, headers in memory. A change stopped half-way ends the
  // window at once (the files are written with the update flag left 1).
  if (fb.batch && !fb.damaged && !fb.save_mode) {
    lock.window = true;
    return 0;
  }
  return ReleaseInternal(fb);
}

namespace {

// Whether the change's only write to the files is one overwrite inside one
// 512-byte sector of a record that the header on disk already counts: no
// index page or key header written, the data header unchanged (only its
// update flag is written back), and the update flag 1 on the disk since
// MarkModified synced it.
bool SoleSectorOverwrite(const Fileblock& fb, bool index_written) {
  const FileRecord& data = fb.data;
  const KeyDescriptor& kd = fb.keys[0];
  if (index_written || !fb.modified || fb.damaged || kd.header_dirty || data.unsynced_writes != 1) {
    return false;
  }
  const int64_t from = data.last_write_offset;
  const int64_t to = from + static_cast<int64_t>(data.last_write_count);
  const int64_t records_end = (static_cast<int64_t>(kd.alloc_count) + 1) * kd.record_length;
  return data.last_write_count > 0 && from >= kd.record_length && to <= records_end &&
         from / codec::kSectorSize == (to - 1) / codec::kSectorSize;
}

bool Changed(const Fileblock& fb) { return fb.modified || fb.damaged; }

// Writes what the change still holds in memory: the pending records, the
// dirty pages and key headers, the index rows completed.
int WriteBack(Fileblock& fb) {
  int error = WritePendingRecords(fb);
  if (error == 0) error = FlushAllInternal(fb, false);
  if (error == 0) error = CompleteRows(fb);
  return error;
}

// The barriers of a change on a disk that keeps any subset of the writes
// not yet synced (in any order; of a write that grew a file, any of its
// sectors), each sector whole or not at all. Before the header that says
// the change is done, these files must be synced (added to `files`):
//  - the index, when this change wrote to it: its pages and key headers.
//    An index with nothing written since its last sync (the key register's
//    mark changes only a record) has nothing to order and is not synced.
//  - the data file's records, for the same reason; again only when a
//    record was written (a change of keys alone writes none). Not either
//    when the only write is one overwrite inside one sector of a record
//    already counted, with no index write and the header itself
//    unchanged: that sector and the flag's byte then reach the disk each
//    whole or not, in either order, and every outcome is a state the
//    register may be left in: the old record with flag 1 or 0 (before the
//    change: rebuilt or clean), the new one with flag 1 or 0 (after it:
//    rebuilt or clean). A record spanning two sectors, or two writes,
//    could leave half a change beside flag 0, so they are synced first.
// Then the header itself is written and synced before the change is
// reported done. Killed rather than cut, the process writes nothing after
// the write it died in, so flag 1 stays in front of a torn record.
void AddContentFiles(Fileblock& fb, std::vector<FileRecord*>& files) {
  bool index_written = false;
  if (fb.key_count > 0 && fb.index.handle != platform::kNoHandle && fb.index.unsynced_writes > 0) {
    index_written = true;
    files.push_back(&fb.index);
  }
  if (fb.data.unsynced_writes > 0 && !SoleSectorOverwrite(fb, index_written)) files.push_back(&fb.data);
}

// The data header with update flag `flag`, or only its flag byte when the
// header did not change.
int WriteClearingHeader(Fileblock& fb, uint8_t flag) {
  return fb.keys[0].header_dirty ? WriteHeader(fb, 0, flag) : WriteAt(fb.data, kDataUpdateFlag, &flag, 1);
}

// Gives the lock back after the change set is posted and the flag 0 synced.
int GiveBack(Fileblock& fb) {
  int error = ReleaseFileblockLock(fb);
  fb.lock->locked = false;
  // Every release leaves the update flag 0 on disk, so the next change must
  // set it again, in both modes: a program killed in the middle of any later
  // change then leaves flag 1 and the next open refuses the half-done files.
  fb.modified = false;
  return error;
}

// Posts the change set and gives the lock back. On failure the lock stays
// held with the change unwritten; in a batch the window stays open, so
// the close tries the write-back again (or gives up).
int PostAndRelease(Fileblock& fb, const Bits& change) {
  int error = PostChangeSet(fb, change);
  if (error != 0) {
    fb.lock->window = fb.batch;
    return error;
  }
  return GiveBack(fb);
}

// Ends the changes of `group` (locked, not in save mode) as one: every
// one's writes made, the files each must have on the disk synced
// together; then each changed data header written with its flag still 1
// and synced together; then every change set posted; then every flag byte 0 (1 when damaged)
// written and synced together, then each lock given back. The post comes
// before the flag 0: a process killed between the two leaves flag 1 (the
// others refuse the files until rebuilt), never flag 0 with the others'
// change bits unset (they would go on from stale headers and pages). It
// comes after the headers are on the disk, so a station that takes the
// bits reads the new header. A Fileblock with nothing changed writes its
// flag 0 again and waits for no disk. The first error stops it with every
// lock still held. `at_once`: each round's syncs issued at once
// (SyncEach, a thread a sync); otherwise one after the other, as a single
// Fileblock's release does: its two files gain little from a thread of
// their own.
int ReleaseGroup(std::span<Fileblock* const> group, bool at_once) {
  auto sync = [at_once](std::span<FileRecord* const> files) {
    if (at_once) return SyncFiles(files);
    for (FileRecord* file : files) {
      if (int error = SyncFile(*file)) return error;
    }
    return 0;
  };
  auto fail = [&](int error) {
    for (Fileblock* fb : group) fb->lock->window = fb->batch;
    return error;
  };
  // A batch's noted entries go into their trees before anything is written.
  for (Fileblock* fb : group) {
    if (int error = ApplyDeferredKeys(*fb, 0)) return fail(error);
  }
  std::vector<Bits> changes;
  for (Fileblock* fb : group) {
    fb->lock->window = false;
    changes.push_back(BuildChangeSet(*fb));
  }
  std::vector<FileRecord*> files;
  for (Fileblock* fb : group) {
    if (int error = WriteBack(*fb)) return fail(error);
    if (Changed(*fb)) AddContentFiles(*fb, files);
  }
  if (int error = sync(files)) return fail(error);
  // Alone on the files (no network), nobody reads the station table before
  // the next open, which reads everything anew: the post may follow the
  // flag 0, and the header goes with it in one round.
  const bool others = G().network_type == 3;
  if (others) {
    // The headers only after the records they count: one that got to the
    // disk before them would have a rebuild take torn records for whole.
    files.clear();
    for (Fileblock* fb : group) {
      if (!Changed(*fb) || !fb->keys[0].header_dirty) continue;
      if (int error = WriteHeader(*fb, 0, 1)) return fail(error);
      files.push_back(&fb->data);
    }
    if (int error = sync(files)) return fail(error);
    for (size_t i = 0; i < group.size(); ++i) {
      if (int error = PostChangeSet(*group[i], changes[i])) return fail(error);
    }
  }
  files.clear();
  for (Fileblock* fb : group) {
    if (int error = WriteClearingHeader(*fb, fb->damaged ? 1 : 0)) return fail(error);
    if (Changed(*fb)) files.push_back(&fb->data);
  }
  if (int error = sync(files)) return fail(error);
  int first = 0;
  for (size_t i = 0; i < group.size(); ++i) {
    int error = others ? GiveBack(*group[i]) : PostAndRelease(*group[i], changes[i]);
    if (first == 0) first = error;
  }
  return first;
}

// --- the journal's window ----------------------------------------------------
//
// The rules it keeps (docs/durability.md): no byte a journaled transaction
// writes reaches a register file before the transaction's journal entry is
// synced (its writes wait in the files' overlays); while the journal holds
// entries of its epoch, every register they name has its update flag 1 on
// the disk and this station holds its lock (and the journal's).

JournalState& J() { return G().journal; }

bool HasIndex(const Fileblock& fb) { return fb.key_count > 0 && fb.index.handle != platform::kNoHandle; }

int StartOverlays(Fileblock& fb) {
  if (int error = StartOverlay(fb.data)) return error;
  return HasIndex(fb) ? StartOverlay(fb.index) : 0;
}

int FlushOverlays(Fileblock& fb) {
  int error = FlushOverlay(fb.data);
  if (HasIndex(fb)) {
    int index_error = FlushOverlay(fb.index);
    if (error == 0) error = index_error;
  }
  return error;
}

void JoinWindow(Fileblock& fb) {
  if (fb.lock->journaled) return;
  fb.lock->journaled = true;
  J().window.push_back(&fb);
}

// A transaction failed inside the window: nothing more of the window may
// reach the files (what is there, with the journal, is every reported
// transaction; the next open replays it), so every window Fileblock's
// writes stay in memory until it is closed.
int MarkBroken(int error) {
  JournalState& j = J();
  j.broken = true;
  j.unit = false;
  for (Fileblock* fb : j.window) {
    fb->lock->in_unit = false;
    (void)StartOverlays(*fb);
  }
  return error;
}

// Ends the journaled transaction now open.
void EndUnit() {
  JournalState& j = J();
  j.unit = false;
  for (Fileblock* fb : j.window) fb->lock->in_unit = false;
}

bool TakenOver(const Fileblock& fb) { return fb.lock->journaled && fb.lock->locked && !fb.lock->window; }

// Writes what a change holds in memory into the overlays, the data header
// with its flag 1 (the flag stays 1 on the disk through the window).
int WriteBackHeld(Fileblock& fb) {
  if (int error = ApplyDeferredKeys(fb, 0)) return error;
  if (int error = WriteBack(fb)) return error;
  return fb.keys[0].header_dirty ? WriteHeader(fb, 0, 1) : 0;
}

void AddImages(const FileRecord& file, std::vector<JournalImage>& images) {
  const Overlay& overlay = file.overlay;
  if (!overlay.active) return;
  if (overlay.truncated) {
    images.push_back({JournalImage::kTruncate, file.name, static_cast<uint32_t>(overlay.base_size), {}});
  }
  for (const auto& [offset, bytes] : overlay.extents) {
    images.push_back({JournalImage::kWrite, file.name, static_cast<uint32_t>(offset), bytes});
  }
}

bool Holds(const Fileblock& fb) { return OverlayHolds(fb.data) || (HasIndex(fb) && OverlayHolds(fb.index)); }

// Whether a change of `fb` waits anywhere: its overlays, its pending
// records, a dirty page or header, noted entries.
bool HoldsChanges(const Fileblock& fb) {
  if (Holds(fb) || !fb.pending.empty() || fb.deferred_bytes > 0) return true;
  for (const KeyDescriptor& kd : fb.keys) {
    if (kd.header_dirty) return true;
  }
  const Globals& g = G();
  for (int i = 0; i < g.dirty_count; ++i) {
    if (g.dirty[static_cast<size_t>(i)]->owner == &fb) return true;
  }
  return false;
}

// Every window file with writes not yet on the disk.
std::vector<FileRecord*> UnsyncedWindowFiles() {
  std::vector<FileRecord*> files;
  for (Fileblock* fb : J().window) {
    if (fb->data.unsynced_writes > 0) files.push_back(&fb->data);
    if (HasIndex(*fb) && fb->index.unsynced_writes > 0) files.push_back(&fb->index);
  }
  return files;
}

int CheckpointWindow();

// Syncs in place what the journal's entries hold and empties it (the
// flags stay 1): from then on writes in place are as in a change without
// a journal, refused after a cut until rebuilt, and no replay can write an
// older image over part of them.
int EmptyJournal() {
  if (int error = SyncFiles(UnsyncedWindowFiles())) return error;
  return BumpJournalEpoch();
}

// Commits the transaction of `group` (window Fileblocks, their changes in
// their overlays): one journal entry, one sync; then the writes in place,
// unsynced, the change sets posted, the locks kept in the window.
int CommitJournaled(std::span<Fileblock* const> group) {
  std::vector<Bits> changes;
  for (Fileblock* fb : group) changes.push_back(BuildChangeSet(*fb));
  std::vector<JournalImage> images;
  bool any = false;
  for (Fileblock* fb : group) {
    if (int error = WriteBackHeld(*fb)) return MarkBroken(error);
    any = any || Holds(*fb);
    // Each register's flag image first, then the images of its files.
    images.push_back({JournalImage::kFlag, fb->data.name, 0, {}});
    AddImages(fb->data, images);
    if (HasIndex(*fb)) AddImages(fb->index, images);
  }
  if (any) {
    if (!JournalEntryFits(images)) {
      // Too big for the journal: it is emptied, the writes go in place
      // (the flags are 1 on the disk), and the window ends with every file
      // synced before the transaction is reported.
      if (int error = EmptyJournal()) return MarkBroken(error);
      for (Fileblock* fb : group) {
        if (int error = FlushOverlays(*fb)) return MarkBroken(error);
        fb->lock->window = true;
      }
      EndUnit();
      return CheckpointWindow();
    }
    bool fits = false;
    if (int error = AppendJournalEntry(images, &fits)) return MarkBroken(error);
    if (!fits) {
      // The journal is full: what its entries hold is synced in place and
      // it starts again empty (the flags stay 1).
      if (int error = EmptyJournal()) return MarkBroken(error);
      if (int error = AppendJournalEntry(images, &fits)) return MarkBroken(error);
      if (!fits) return MarkBroken(kErrFileWrite);
    }
  }
  // Done: from here the transaction is on the disk.
  int first = 0;
  for (size_t i = 0; i < group.size(); ++i) {
    Fileblock& fb = *group[i];
    int error = FlushOverlays(fb);
    if (error == 0) error = PostChangeSet(fb, changes[i]);
    if (error != 0) {
      if (first == 0) first = error;
      continue;
    }
    for (KeyDescriptor& kd : fb.keys) kd.change_posted = false;
    fb.lock->window = true;
    fb.lock->in_unit = false;
  }
  // A write in place that failed leaves the file short of a reported
  // transaction that the journal holds: the window ends unwritten and the
  // next open replays it.
  return first != 0 ? MarkBroken(first) : 0;
}

// Ends the window: the files synced, the journal emptied, the change sets
// posted, the flags 0 synced, the locks given back. A Fileblock a
// caller holds (taken over, nothing changed yet) stays locked, out of the
// window, with its flag 0: its next change sets the flag again.
int CheckpointWindow() {
  JournalState& j = J();
  if (j.window.empty()) return 0;
  if (j.broken) return kErrFileWrite;
  std::vector<Fileblock*> window = j.window;
  for (Fileblock* fb : window) {
    if (Holds(*fb)) return kErrCloseLocked;  // a change in flight: the caller commits it first
  }
  for (Fileblock* fb : window) {
    DropOverlay(fb->data);
    if (HasIndex(*fb)) DropOverlay(fb->index);
  }
  if (int error = SyncFiles(UnsyncedWindowFiles())) return MarkBroken(error);
  if (int error = BumpJournalEpoch()) return MarkBroken(error);
  // The change sets go out before any flag 0 (a transaction too big for
  // the journal is posted only here): killed in between, the flags stay 1.
  for (Fileblock* fb : window) {
    if (!fb->lock->window) continue;
    if (int error = PostChangeSet(*fb, BuildChangeSet(*fb))) return MarkBroken(error);
  }
  std::vector<FileRecord*> flags;
  for (Fileblock* fb : window) {
    if (int error = WriteClearingHeader(*fb, fb->damaged ? 1 : 0)) return MarkBroken(error);
    flags.push_back(&fb->data);
  }
  if (int error = SyncFiles(flags)) return MarkBroken(error);
  // The journal's lock goes before the registers' locks: a station that
  // takes them next finds the journal free for its own window.
  EndJournalWindow();
  int first = 0;
  for (Fileblock* fb : window) {
    LockState& lock = *fb->lock;
    lock.journaled = false;
    if (lock.window) {
      lock.window = false;
      int error = GiveBack(*fb);
      if (first == 0) first = error;
      lock.give_way = !lock.locked;
    } else {
      fb->modified = false;
    }
  }
  return first;
}

// The caller unlocks a window Fileblock outside UnlockTogether. Nothing
// changed since it took it over: back into the window. A change made
// meanwhile (it is in the overlays) is committed through the journal like
// a transaction of its own, and the window ends (also when `end_window`).
int WindowedUnlock(Fileblock& fb, bool end_window) {
  JournalState& j = J();
  LockState& lock = *fb.lock;
  // A unit's Fileblock let go in the middle (an error on the way to the
  // stop): the transaction is dropped unwritten.
  const int dropped = j.unit && lock.in_unit ? MarkBroken(kErrUnlockFailed) : 0;
  if (j.broken) {
    // Nothing of it may be written: the lock goes, the overlays stay. A
    // change made since the window failed is lost with them, and said so.
    const bool lost = !lock.window && HoldsChanges(fb);
    lock.window = false;
    lock.locked = false;
    const int released = ReleaseFileblockLock(fb);
    if (dropped != 0) return dropped;
    return lost ? kErrUnlockFailed : released;
  }
  if (!lock.window) {
    if (int error = WriteBackHeld(fb)) return MarkBroken(error);
    if (Holds(fb)) {
      Fileblock* one = &fb;
      if (int error = CommitJournaled(std::span<Fileblock* const>(&one, 1))) return error;
      // The window ends, unless a transaction is open in it: then at its end
      // or the next wait.
      end_window = !j.unit;
    } else {
      DropOverlay(fb.data);
      if (HasIndex(fb)) DropOverlay(fb.index);
    }
    lock.window = true;
  }
  return end_window && !j.unit ? CheckpointWindow() : 0;
}

// Whether another station waits for one of the window's registers (its
// wait mark is set).
bool SomeoneWaitsOnWindow() {
  if (G().network_type != 3) return false;
  for (Fileblock* fb : J().window) {
    if (!G().lock_region(fb->dialog, kWaitMarks, static_cast<uint32_t>(kStations))) return true;
    G().unlock_region(fb->dialog, kWaitMarks, static_cast<uint32_t>(kStations));
  }
  return false;
}

}  // namespace

int ReleaseInternal(Fileblock& fb) {
  LockState& lock = *fb.lock;
  if (!lock.locked) return 0;
  if (lock.journaled) return WindowedUnlock(fb, true);
  if (!fb.save_mode) {
    Fileblock* one = &fb;
    return ReleaseGroup(std::span<Fileblock* const>(&one, 1), false);
  }
  if (int error = ApplyDeferredKeys(fb, 0)) {
    lock.window = fb.batch;
    return error;
  }
  lock.window = false;
  fb.keys[0].header_dirty = false;
  return PostAndRelease(fb, AllBits());
}

namespace {

int FlagTogether(std::span<Fileblock* const> fbs) {
  std::vector<Fileblock*> flagged;
  std::vector<FileRecord*> files;
  for (Fileblock* fb : fbs) {
    if (!fb->lock->locked || fb->modified || fb->save_mode) continue;
    // As MarkModified: the flag counts as set only once it is on the disk.
    const uint8_t one = 1;
    if (int error = WriteAt(fb->data, kDataUpdateFlag, &one, 1)) return error;
    flagged.push_back(fb);
    files.push_back(&fb->data);
  }
  if (int error = SyncFiles(files)) return error;
  for (Fileblock* fb : flagged) fb->modified = true;
  return 0;
}

// Whether the unit of `fbs` can go through the journal `journal`.
bool Journalable(std::span<Fileblock* const> fbs, std::string_view journal) {
  const JournalState& j = J();
  if (journal.empty() || j.broken || j.unit || !platform::JournalEnabled()) return false;
  if (JournalWindowOpen() && j.file.name != CutName(std::string(journal))) return false;
  for (Fileblock* fb : fbs) {
    if (!fb->lock->locked) continue;
    if (fb->save_mode || fb->batch) return false;
    // Changed in place before the unit began: that part is in no entry.
    if (fb->modified && !fb->lock->journaled) return false;
  }
  return true;
}

}  // namespace

Status BeginChanges(std::span<Fileblock* const> fbs) {
  Begin();
  for (Fileblock* fb : fbs) {
    if (!IsOpen(fb)) return Finish(kErrNotOpen);
  }
  // A unit in place starts with no window open.
  if (J().unit) return Finish(kErrCloseLocked);
  if (int error = CheckpointWindow()) return Finish(error);
  return Finish(FlagTogether(fbs));
}

Status BeginChanges(std::span<Fileblock* const> fbs, std::string_view journal) {
  Begin();
  for (Fileblock* fb : fbs) {
    if (!IsOpen(fb)) return Finish(kErrNotOpen);
  }
  if (!Journalable(fbs, journal) || (!JournalWindowOpen() && !OpenJournalWindow(journal))) {
    return BeginChanges(fbs);
  }
  // The flags 1 on the disk before anything of the unit can reach a file;
  // a window's Fileblocks have theirs already.
  if (int error = FlagTogether(fbs)) {
    if (!JournalWindowOpen()) EndJournalWindow();
    return Finish(error);
  }
  for (Fileblock* fb : fbs) {
    if (!fb->lock->locked) continue;
    JoinWindow(*fb);
    fb->lock->window = false;
    fb->lock->in_unit = true;
    if (int error = StartOverlays(*fb)) return Finish(MarkBroken(error));
  }
  J().unit = true;
  return Last();
}

Status SyncChanges(std::span<Fileblock* const> fbs) {
  Begin();
  std::vector<FileRecord*> files;
  for (Fileblock* fb : fbs) {
    if (!IsOpen(fb)) return Finish(kErrNotOpen);
    // Inside a journaled unit the whole transaction is one entry: nothing
    // of it reaches a file before all of it is in the journal.
    if (fb->lock->journaled) continue;
    if (!fb->lock->locked || fb->save_mode || !Changed(*fb)) continue;
    if (int error = ApplyDeferredKeys(*fb, 0)) return Finish(error);
    if (int error = WriteBack(*fb)) return Finish(error);
    if (fb->key_count > 0 && fb->index.handle != platform::kNoHandle && fb->index.unsynced_writes > 0) {
      files.push_back(&fb->index);
    }
    if (fb->data.unsynced_writes > 0) files.push_back(&fb->data);
  }
  return Finish(SyncFiles(files));
}

Status UnlockTogether(std::span<Fileblock* const> fbs) {
  Begin();
  for (Fileblock* fb : fbs) {
    if (!IsOpen(fb)) return Finish(kErrNotOpen);
  }
  if (J().unit) {
    std::vector<Fileblock*> unit;
    for (Fileblock* fb : fbs) {
      if (fb->lock->in_unit) unit.push_back(fb);
    }
    // A Fileblock of the unit that the caller did not name would stay held
    // with its changes unwritten: the caller's fault, refused.
    for (Fileblock* fb : J().window) {
      if (fb->lock->in_unit && std::find(unit.begin(), unit.end(), fb) == unit.end()) {
        return Finish(MarkBroken(kErrUnlockFailed));
      }
    }
    int error = CommitJournaled(unit);
    if (J().unit) EndUnit();
    return Finish(error);
  }
  std::vector<Fileblock*> group;
  for (Fileblock* fb : fbs) {
    if (!fb->lock->locked) continue;
    if (fb->save_mode || fb->batch || fb->lock->journaled) {
      if (int error = UnlockInternal(*fb)) return Finish(error);
    } else {
      group.push_back(fb);
    }
  }
  int error = ReleaseGroup(group, true);
  for (Fileblock* fb : group) {
    if (!fb->lock->locked) fb->lock->give_way = true;
  }
  return Finish(error);
}

void BreakJournalWindow() { (void)MarkBroken(0); }

Status CheckpointJournal() {
  Begin();
  const JournalState& j = J();
  if (j.window.empty() || j.unit) return Last();
  // A window that failed cannot be settled: its registers stay at flag 1
  // for the next open's replay.
  if (j.broken) return Finish(kErrUnlockFailed);
  for (Fileblock* fb : j.window) {
    if (TakenOver(*fb)) return Last();  // a caller holds it: its unlock comes first
  }
  return Finish(CheckpointWindow());
}

bool JournalWindowIsOpen() { return JournalWindowOpen(); }

Status BeginBatch(Fileblock* fb) {
  Begin();
  if (!IsOpen(fb)) return Finish(kErrNotOpen);
  fb->batch = true;
  return Last();
}

Status CommitBatch(Fileblock* fb) {
  Begin();
  if (!IsOpen(fb)) return Finish(kErrNotOpen);
  const LockState& lock = *fb->lock;
  if (!lock.locked) return Last();  // no window open: nothing since the last commit
  if (!lock.window) return Finish(kErrCloseLocked);  // the caller holds the lock
  return Finish(ReleaseInternal(*fb));
}

Status EndBatch(Fileblock* fb) {
  Status status = CommitBatch(fb);
  if (status.ok()) fb->batch = false;
  return status;
}

Status LockFileblock(Fileblock* fb) {
  Begin();
  if (!IsOpen(fb)) return Finish(kErrNotOpen);
  if (fb->lock->locked && fb->lock->journaled && fb->lock->window) {
    // The journal's window, taken over by the next transaction: its writes
    // are held back from the first on. When another station waits for one
    // of the window's registers, the window ends first and this lock gives
    // way to it.
    bool first = true;
    for (Fileblock* other : J().window) first = first && !TakenOver(*other);
    if (!(first && SomeoneWaitsOnWindow())) {
      if (int error = StartOverlays(*fb)) return Finish(MarkBroken(error));
      fb->lock->window = false;
      return Last();
    }
    if (int error = CheckpointWindow()) return Finish(error);
  }
  if (fb->lock->locked) {
    // Already locked, or a lock window that the caller takes over: the
    // other stations' changes cannot have come in between.
    fb->lock->window = false;
    return Last();
  }
  if (int error = GiveWay(*fb)) return Finish(error);
  if (int error = TakeFileblockLock(*fb)) {
    MarkWaiting(*fb);
    return Finish(error);
  }
  EndWaiting(*fb);
  fb->lock->deferrals = 0;
  fb->lock->give_way = false;
  if (int error = Refresh(*fb, true)) {
    ReleaseFileblockLock(*fb);
    return Finish(error);
  }
  if (int error = CheckNoStationDiedMidChange(*fb)) {
    ReleaseFileblockLock(*fb);
    return Finish(error);
  }
  if (fb->save_mode) {
    if (int error = TruncateLog(*fb)) {
      ReleaseFileblockLock(*fb);
      return Finish(error);
    }
  }
  fb->lock->locked = true;
  fb->lock->window = false;
  for (KeyDescriptor& kd : fb->keys) kd.change_posted = false;
  return Last();
}

Status UnlockFileblock(Fileblock* fb) {
  Begin();
  if (!IsOpen(fb)) return Finish(kErrNotOpen);
  return Finish(UnlockInternal(*fb));
}

Status UnlockAllFileblocks() {
  Begin();
  int last = 0;
  // The window ends first; a transaction in flight in it is dropped unwritten
  // (never reported; the journal and the files hold every one that was).
  JournalState& j = J();
  bool in_flight = j.unit;
  for (Fileblock* fb : j.window) in_flight = in_flight || Holds(*fb);
  if (in_flight) (void)MarkBroken(0);
  if (int error = j.broken ? 0 : CheckpointWindow()) last = error;
  // Every lock goes, lock windows too (their batches are committed).
  for (auto& fb : G().open) {
    if (!fb->lock) continue;
    if (int error = ReleaseInternal(*fb)) last = error;
  }
  return Finish(last);
}

void EndLockWait(Fileblock* fb) {
  if (IsOpen(fb)) EndWaiting(*fb);
}

bool IsLocked(const Fileblock* fb) { return IsOpen(fb) && fb->lock->locked; }

}  // namespace keyrental::recordmgr
