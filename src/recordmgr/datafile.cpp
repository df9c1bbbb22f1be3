// Data file: header, slot allocation through the deleted-record chain (the
// same technique serves the index pages), the update flag and the record
// operations.
#include <algorithm>
#include <climits>

#include "recordmgr/internal.h"
#include "recordmgr/wrappers.h"

namespace keyrental::recordmgr {
namespace {

using namespace format;

int CorruptNumber(int key) { return key == 0 ? kErrDataCorrupt : kErrIndexCorrupt; }

FileRecord& SlotFile(Fileblock& fb, int key) { return key == 0 ? fb.data : fb.index; }

// Header values that steer offsets and loops; refused before use.
int CheckChainHeader(const KeyDescriptor& kd, int key) {
  return CheckChain({kd.first_free, kd.free_count, kd.alloc_count}, key != 0) == Fault::kNone
             ? 0
             : CorruptNumber(key);
}

bool RecordBufferFits(const Fileblock& fb, size_t size) {
  return size >= static_cast<size_t>(fb.keys[0].record_length);
}

size_t RecordBytes(const Fileblock& fb) { return static_cast<size_t>(fb.keys[0].record_length); }

// Record `rec` in the pending buffer, or nullptr when it is not there.
char* PendingRecord(Fileblock& fb, int32_t rec) {
  if (fb.pending.empty() || rec < fb.pending_first) return nullptr;
  const size_t index = static_cast<size_t>(rec - fb.pending_first);
  if (index >= fb.pending.size() / RecordBytes(fb)) return nullptr;
  return fb.pending.data() + index * RecordBytes(fb);
}

// Whether a new record in slot `slot` joins the pending buffer: only in a
// batch, only the next slot after the buffered ones, and only where the
// transfer stays within the 32-bit offsets (beyond, the direct write reports
// the error for this record).
bool Gathers(const Fileblock& fb, int32_t slot) {
  if (!fb.batch || fb.keys[0].reused_slot) return false;
  const int64_t end = SlotOffset(fb, 0, slot) + fb.keys[0].record_length;
  if (end > INT32_MAX) return false;
  if (fb.pending.empty()) return true;
  return slot == fb.pending_first + static_cast<int32_t>(fb.pending.size() / RecordBytes(fb));
}

// Stores record `slot` (a new slot): in the pending buffer when it gathers
// there (written first when full), else straight to the file.
int StoreNewRecord(Fileblock& fb, int32_t slot, const char* record) {
  const size_t length = RecordBytes(fb);
  if (!Gathers(fb, slot)) {
    if (int error = WritePendingRecords(fb)) return error;
    return WriteAt(fb.data, SlotOffset(fb, 0, slot), record, length);
  }
  if (!fb.pending.empty() && fb.pending.size() + length > kPendingRecordBytes) {
    if (int error = WritePendingRecords(fb)) return error;
  }
  if (fb.pending.empty()) {
    fb.pending.reserve(std::max(kPendingRecordBytes, length));
    fb.pending_first = slot;
  }
  fb.pending.insert(fb.pending.end(), record, record + length);
  return 0;
}

}  // namespace

int64_t SlotOffset(const Fileblock& fb, int key, int32_t slot) {
  assert(key >= 0 && key <= fb.key_count && fb.keys.size() == static_cast<size_t>(fb.key_count) + 1);
  if (key == 0) return static_cast<int64_t>(slot) * fb.keys[0].record_length;
  return static_cast<int64_t>(slot) * fb.row_length + fb.keys[static_cast<size_t>(key)].section_offset;
}

int AllocateSlot(Fileblock& fb, int key, int32_t* slot) {
  KeyDescriptor& kd = fb.keys[static_cast<size_t>(key)];
  kd.header_dirty = true;
  if (int error = CheckChainHeader(kd, key)) return error;
  if (kd.first_free == -1) {
    if (kd.alloc_count == INT32_MAX) return CorruptNumber(key);
    kd.reused_slot = false;
    ++kd.alloc_count;
    if (key >= 1 && kd.alloc_count > fb.row_count) {
      if (fb.batch) {
        // In a lock window the new row is not filled now: the file is
        // extended to whole rows when the window ends (CompleteRows), and
        // the pages written before that land where they belong.
        if (!fb.rows_unfilled) fb.filled_rows = fb.row_count;
        fb.rows_unfilled = true;
      } else {
        int64_t offset = static_cast<int64_t>(fb.row_count + 1) * fb.row_length;
        if (int error = FillAt(fb.index, offset, static_cast<size_t>(fb.row_length))) {
          --kd.alloc_count;
          return error;
        }
      }
      ++fb.row_count;
    }
    *slot = kd.alloc_count;
    return 0;
  }
  uint8_t link[kChainLinkSize];
  if (int error = ReadAt(SlotFile(fb, key), SlotOffset(fb, key, kd.first_free), link, sizeof link)) return error;
  int32_t next = DecodeChainLink(link).value;
  bool last = kd.free_count == 1;
  if (last != (next == -1) || next == kd.first_free || (next != -1 && next < 1) ||
      (key != 0 && next > kd.alloc_count)) {
    return CorruptNumber(key);
  }
  *slot = kd.first_free;
  kd.first_free = next;
  kd.reused_slot = true;
  --kd.free_count;
  // The link was checked against the chain's counts, so they still fit:
  // the chain is no longer than the slots handed out.
  assert(CheckChainHeader(kd, key) == 0);
  return 0;
}

int ReleaseSlot(Fileblock& fb, int32_t slot, int key) {
  KeyDescriptor& kd = fb.keys[static_cast<size_t>(key)];
  // Index pages are released only after a fetch, which refuses pages
  // outside 1 ... allocCount; record 0 is refused by DeleteRecord.
  assert(key == 0 || (slot >= 1 && slot <= kd.alloc_count));
  assert(kd.free_count >= 0);
  kd.header_dirty = true;
  if (kd.free_count == INT32_MAX) return CorruptNumber(key);
  uint8_t link[kChainLinkSize];
  EncodeChainLink(kd.first_free, link);
  if (int error = WriteAt(SlotFile(fb, key), SlotOffset(fb, key, slot), link, sizeof link)) {
    // The slot may hold part of the link now: neither live nor on the chain.
    fb.damaged = true;
    return error;
  }
  kd.first_free = slot;
  ++kd.free_count;
  return 0;
}

int WritePendingRecords(Fileblock& fb) {
  if (fb.pending.empty()) return 0;
  if (int error = WriteAt(fb.data, SlotOffset(fb, 0, fb.pending_first), fb.pending.data(),
                          fb.pending.size())) {
    return error;
  }
  fb.pending.clear();
  return 0;
}

void DropPendingRecords(Fileblock& fb) { fb.pending.clear(); }

int ReadIndexPage(Fileblock& fb, int key, int32_t page, uint8_t* raw) {
  const size_t length = static_cast<size_t>(fb.keys[static_cast<size_t>(key)].page_length);
  const bool unfilled = fb.rows_unfilled && page > fb.filled_rows;
  // A batch holds the lock and reads most of its trees once a window: its
  // pages come with positioned reads, as the ring misses them, since a
  // mapping would keep every page it touched counted as the program's own.
  if (!unfilled && !fb.batch && ReadMapped(fb.index, SlotOffset(fb, key, page), raw, length)) return 0;
  size_t done = 0;
  if (int error = ReadSome(fb.index, SlotOffset(fb, key, page), raw, length, &done)) return error;
  if (done == length) return 0;
  // A page of a row added in the lock window may be the last thing in the
  // file, written only as far as its items go: the rest of the row is zeros
  // once CompleteRows has run, and reads so now.
  if (!unfilled) return kErrFileRead;
  std::fill(raw + done, raw + length, uint8_t{0});
  return 0;
}

int CompleteRows(Fileblock& fb) {
  if (!fb.rows_unfilled) return 0;
  // Every write of the index file lies within its rows: what lies beyond
  // its end was never written and is filled with zeros, as a new row is.
  int64_t size = 0;
  if (int error = FileSize(fb.index, &size)) return error;
  const int64_t end = static_cast<int64_t>(fb.row_count + 1) * fb.row_length;
  if (size < end) {
    if (int error = FillAt(fb.index, size, static_cast<size_t>(end - size))) return error;
  }
  fb.rows_unfilled = false;
  fb.filled_rows = fb.row_count;
  return 0;
}

int MarkModified(Fileblock& fb) {
  assert(fb.lock && fb.lock->locked);  // every change between LockFileblock and UnlockFileblock
  if (fb.modified) return 0;
  if (!fb.save_mode) {
    const uint8_t one = 1;
    // The flag is remembered only once it is on disk, so a failed write is
    // tried again by the next change. It must be on the disk before any page
    // or record of the change is written: a power cut then leaves flag 1
    // beside whatever part of the change got there.
    if (int error = WriteAt(fb.data, kDataUpdateFlag, &one, 1)) return error;
    if (int error = SyncFile(fb.data)) return error;
  }
  fb.modified = true;
  return 0;
}

int WriteHeader(Fileblock& fb, int key, uint8_t update_flag) {
  KeyDescriptor& kd = fb.keys[static_cast<size_t>(key)];
  if (key == 0) {
    uint8_t header[kDataHeaderSize] = {};
    EncodeDataHeader(DataHeader{kd.first_free, kd.free_count, kd.alloc_count, kd.record_length,
                                fb.stored_key_count, fb.key_count, update_flag},
                     header);
    if (int error = WriteAt(fb.data, 0, header, sizeof header)) return error;
  } else {
    uint8_t header[kKeyHeaderSize] = {};
    EncodeKeyHeader(KeyHeader{kd.first_free, kd.free_count, kd.alloc_count, kd.page_length, kd.root_page,
                              static_cast<uint8_t>(kd.allow_duplicates ? 1 : 0), 0, kd.entry_count},
                    header);
    if (int error = WriteAt(fb.index, kd.section_offset, header, sizeof header)) return error;
  }
  kd.header_dirty = false;
  return 0;
}

int ReadDataHeader(Fileblock& fb, int* key_count, uint8_t* update_flag) {
  uint8_t raw[kDataHeaderSize];
  if (int error = ReadAt(fb.data, 0, raw, sizeof raw)) return error;
  const Decoded<DataHeader> header = DecodeDataHeader(raw);
  const DataHeader& h = header.value;
  *key_count = h.key_count;
  *update_flag = h.update_flag;
  // An update flag other than 0 and 1 is taken as 0 (only 1 refuses).
  if (header.fault == Fault::kRecordLength) return kErrRecordLength;
  if (!header.ok() && header.fault != Fault::kFlag) return kErrDataCorrupt;
  if (fb.keys.empty()) fb.keys.resize(1);
  KeyDescriptor& kd = fb.keys[0];
  kd.first_free = h.first_free;
  kd.free_count = h.free_count;
  kd.alloc_count = h.alloc_count;
  kd.record_length = h.record_length;
  fb.stored_key_count = h.stored_key_count;
  return 0;
}

int ReadKeyHeader(Fileblock& fb, int key) {
  KeyDescriptor& kd = fb.keys[static_cast<size_t>(key)];
  uint8_t raw[kKeyHeaderSize];
  if (int error = ReadAt(fb.index, kd.section_offset, raw, sizeof raw)) return error;
  const Decoded<KeyHeader> header = DecodeKeyHeader(raw);
  const KeyHeader& h = header.value;
  // A duplicates flag other than 0 and 1 counts as "allowed".
  if (header.fault == Fault::kPageLength) return kErrPageLength;
  if (!header.ok() && header.fault != Fault::kFlag) return kErrIndexCorrupt;
  kd.first_free = h.first_free;
  kd.free_count = h.free_count;
  kd.alloc_count = h.alloc_count;
  kd.page_length = h.page_length;
  kd.key_length = KeyLengthOfPage(h.page_length);
  kd.root_page = h.root_page;
  kd.allow_duplicates = h.allow_duplicates != 0;
  kd.entry_count = h.entry_count;
  return 0;
}

// --- public record operations ----------------------------------------------

Status AddRecord(Fileblock* fb, int32_t& rec, std::span<const char> record) {
  return RunChanging(fb, kMustLockAddRecord, kConflictAddRecord, [&]() -> int {
    if (!RecordBufferFits(*fb, record.size())) return kErrRecordLength;
    if (int error = MarkModified(*fb)) return error;
    int32_t slot = 0;
    if (int error = AllocateSlot(*fb, 0, &slot)) return error;
    KeyDescriptor& kd = fb->keys[0];
    const int error = kd.reused_slot ? WriteAt(fb->data, SlotOffset(*fb, 0, slot), record.data(),
                                               static_cast<size_t>(kd.record_length))
                                     : StoreNewRecord(*fb, slot, record.data());
    if (error != 0) {
      // Part of the record may be on disk (past allocCount, or over a slot
      // already taken off the chain): the files no longer match the header,
      // so the update flag stays 1 and the next open asks for a rebuild.
      fb->damaged = true;
      if (!kd.reused_slot) --kd.alloc_count;
      return error;
    }
    rec = slot;
    return 0;
  });
}

Status DeleteRecord(Fileblock* fb, int32_t rec) {
  return RunChanging(fb, kMustLockDeleteRecord, kConflictDeleteRecord, [&]() -> int {
    if (rec == 0) return kErrDeleteRecordZero;
    if (int error = MarkModified(*fb)) return error;
    // The chain link goes to the file: the pending records are written first.
    if (int error = WritePendingRecords(*fb)) return error;
    return ReleaseSlot(*fb, rec, 0);
  });
}

Status GetRecord(Fileblock* fb, int32_t rec, std::span<char> record) {
  return RunReading(fb, kConflictGetRecord, [&]() -> int {
    if (!RecordBufferFits(*fb, record.size())) return kErrRecordLength;
    if (const char* pending = PendingRecord(*fb, rec)) {
      std::copy(pending, pending + RecordBytes(*fb), record.data());
      return 0;
    }
    const int64_t at = SlotOffset(*fb, 0, rec);
    const size_t length = static_cast<size_t>(fb->keys[0].record_length);
    if (!fb->batch && ReadMapped(fb->data, at, record.data(), length)) return 0;  // as ReadIndexPage
    return ReadAt(fb->data, at, record.data(), length);
  });
}

Status GetRecords(Fileblock* fb, int32_t first, int32_t count, std::span<char> records) {
  return RunReading(fb, kConflictGetRecord, [&]() -> int {
    const size_t length = RecordBytes(*fb);
    if (first < 1 || count < 0 || records.size() / length < static_cast<size_t>(count)) return kErrRecordLength;
    // The records before those a batch holds unwritten come from the file
    // in one positioned read (not through a mapping, which would keep every
    // page read counted as the program's own); the batch's own (the last
    // ones) from its buffer.
    int32_t from_file = count;
    if (!fb->pending.empty() && fb->pending_first < first + count) {
      from_file = std::max(0, fb->pending_first - first);
    }
    if (from_file > 0) {
      const int64_t at = SlotOffset(*fb, 0, first);
      const size_t bytes = length * static_cast<size_t>(from_file);
      if (int error = ReadAt(fb->data, at, records.data(), bytes)) return error;
    }
    for (int32_t i = from_file; i < count; ++i) {
      char* to = records.data() + static_cast<size_t>(i) * length;
      if (const char* pending = PendingRecord(*fb, first + i)) {
        std::copy(pending, pending + length, to);
      } else if (int error = ReadAt(fb->data, SlotOffset(*fb, 0, first + i), to, length)) {
        return error;
      }
    }
    return 0;
  });
}

Status PutRecord(Fileblock* fb, int32_t rec, std::span<const char> record) {
  return RunChanging(fb, kMustLockPutRecord, kConflictPutRecord, [&]() -> int {
    if (rec == 0) return kErrWriteRecordZero;
    if (!RecordBufferFits(*fb, record.size())) return kErrRecordLength;
    if (int error = MarkModified(*fb)) return error;
    if (char* pending = PendingRecord(*fb, rec)) {
      std::copy(record.data(), record.data() + RecordBytes(*fb), pending);
      return 0;
    }
    if (int error = WriteAt(fb->data, SlotOffset(*fb, 0, rec), record.data(),
                            static_cast<size_t>(fb->keys[0].record_length))) {
      fb->damaged = true;  // the record may be half old, half new
      return error;
    }
    return 0;
  });
}

Status UsedRecords(Fileblock* fb, int32_t& used) {
  used = 0;
  return RunReading(fb, kConflictUsedRecords, [&]() -> int {
    used = fb->keys[0].alloc_count - fb->keys[0].free_count;
    return 0;
  });
}

int32_t FileLen(Fileblock* fb) {
  Begin();
  if (!IsOpen(fb)) {
    Fail(kErrNotOpen);
    return 0;
  }
  return fb->keys[0].alloc_count + 1;
}

int32_t RecordLength(Fileblock* fb) {
  Begin();
  if (!IsOpen(fb)) {
    Fail(kErrNotOpen);
    return 0;
  }
  return fb->keys[0].record_length;
}

int KeyCount(Fileblock* fb) {
  Begin();
  if (!IsOpen(fb)) {
    Fail(kErrNotOpen);
    return 0;
  }
  return fb->key_count;
}

namespace {
const KeyDescriptor* KeyOf(Fileblock* fb, int key) {
  Begin();
  if (!IsOpen(fb)) {
    Fail(kErrNotOpen);
    return nullptr;
  }
  if (key < 1 || key > fb->key_count) {
    Fail(kErrKeyNumberClear);
    return nullptr;
  }
  return &fb->keys[static_cast<size_t>(key)];
}
}  // namespace

int KeyLength(Fileblock* fb, int key) {
  const KeyDescriptor* kd = KeyOf(fb, key);
  return kd != nullptr ? kd->key_length : 0;
}

bool AllowsDuplicates(Fileblock* fb, int key) {
  const KeyDescriptor* kd = KeyOf(fb, key);
  return kd != nullptr && kd->allow_duplicates;
}

int32_t EntryCount(Fileblock* fb, int key) {
  const KeyDescriptor* kd = KeyOf(fb, key);
  return kd != nullptr ? kd->entry_count + DeferredCount(*fb, key) : 0;
}

}  // namespace keyrental::recordmgr
