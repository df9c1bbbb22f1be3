// Replay of a change log found in the dialog file, and its truncation.
//
// The log starts at offset 1 (where the marker would be) and is a sequence
// of records, each introduced by a signed 16-bit code:
//   1 ... 62  page before-image: itemCount (2), key number (low byte of 2),
//             2 bytes not interpreted, itemCount * (K + 9) item bytes,
//             page number (4), leftChild (4)
//   1000      header before-image: key number (2), 26-byte header image
//             (key 0: the 21-byte data header + 5 bytes), the new firstFree
//             after the change (4), or -2 when it took no slot
//   2000      end of the log
// The end of the file also ends the log; a record cut short by it is not
// applied. This system never writes a log (save mode stays off).
#include <cstring>

#include "recordmgr/internal.h"

namespace keyrental::recordmgr {
namespace {

using namespace format;

constexpr int16_t kLogHeader = 1000;
constexpr int16_t kLogEnd = 2000;

bool SingleUserOrNoLock(const Fileblock& fb) { return G().network_type != 3 || !fb.lock; }

// Writes a page image straight to its slot, using the head buffer of the
// ring as the original does (written first if dirty, then disowned).
int ApplyPageRecord(Fileblock& fb, int64_t* position, int16_t count) {
  uint8_t prefix[4];
  if (int error = ReadAt(fb.dialog, *position, prefix, sizeof prefix)) return error;
  const int key = prefix[0];
  if (key < 1 || key > fb.key_count) return kErrRepairFailed;
  const KeyDescriptor& kd = fb.keys[static_cast<size_t>(key)];
  const size_t items = static_cast<size_t>(count) * static_cast<size_t>(ItemSize(kd.key_length));
  static uint8_t body[PageLength(kMaxKeyLength) + 8];
  if (int error = ReadAt(fb.dialog, *position + 4, body + kPageHeaderSize, items + 8)) return error;
  *position += 4 + static_cast<int64_t>(items) + 8;
  const int32_t page = GetI32(body + kPageHeaderSize + items);
  const int32_t left = GetI32(body + kPageHeaderSize + items + 4);
  // A before-image is of a page that existed before the change: one beyond
  // the key's pages can only come from a damaged log.
  if (page < 1 || page > kd.alloc_count) return kErrRepairFailed;
  PageBuffer* head = G().head;
  if (head != nullptr) {
    if (head->dirty) {
      if (int error = WritePage(head)) return error;
    }
    DisownBuffer(head);
  }
  PutI16(body, count);
  PutI32(body + 2, left);
  return WriteAt(fb.index, SlotOffset(fb, key, page), body, kPageHeaderSize + items);
}

int ApplyHeaderRecord(Fileblock& fb, int64_t* position) {
  uint8_t record[2 + kKeyHeaderSize + 4];
  if (int error = ReadAt(fb.dialog, *position, record, sizeof record)) return error;
  *position += sizeof record;
  const int key = GetI16(record);
  if (key < 0 || key > fb.key_count) return kErrRepairFailed;
  const uint8_t* image = record + 2;
  const int32_t new_first_free = GetI32(record + 2 + kKeyHeaderSize);
  KeyDescriptor& kd = fb.keys[static_cast<size_t>(key)];
  if (new_first_free != -2) {
    const int32_t slot = GetI32(image);  // firstFree of the image
    // The slot was on the key's chain before the change; index pages are
    // never handed out beyond allocCount (data records may lie beyond it).
    if (slot < 1 || (key != 0 && slot > kd.alloc_count)) return kErrRepairFailed;
    kd.first_free = new_first_free;
    if (int error = ReleaseSlot(fb, slot, key)) return error;
  }
  if (key == 0) {
    if (image[kDataKeyCount] != fb.key_count) return kErrRepairFailed;
    if (GetI32(image + kDataRecordLength) < kDataHeaderSize) return kErrRepairFailed;
    kd.first_free = GetI32(image + kDataFirstFree);
    kd.free_count = GetI32(image + kDataFreeCount);
    kd.alloc_count = GetI32(image + kDataAllocCount);
    kd.record_length = GetI32(image + kDataRecordLength);
    fb.stored_key_count = GetI32(image + kDataKeyCount);
  } else {
    if (GetI32(image + kKeyPageLength) != kd.page_length) return kErrRepairFailed;
    kd.first_free = GetI32(image + kKeyFirstFree);
    kd.free_count = GetI32(image + kKeyFreeCount);
    kd.alloc_count = GetI32(image + kKeyAllocCount);
    kd.root_page = GetI32(image + kKeyRootPage);
    kd.allow_duplicates = image[kKeyAllowDuplicates] != 0;
    kd.entry_count = GetI32(image + kKeyEntryCount);
    if (kd.alloc_count < 0 || kd.root_page < 0 || kd.root_page > kd.alloc_count) return kErrRepairFailed;
    fb.row_count = fb.row_count > kd.alloc_count ? fb.row_count : kd.alloc_count;
  }
  if (int error = WriteHeader(fb, key, 0)) return error;
  kd.header_dirty = false;
  return 0;
}

}  // namespace

int TruncateLog(Fileblock& fb) {
  if (int error = TruncateAt(fb.dialog, kDialogMarkerOffset)) return error;
  if (SingleUserOrNoLock(fb)) return Commit(fb.dialog, false);
  return 0;
}

int RepairFileblock(Fileblock& fb) {
  DropPages(fb, 0);
  int64_t position = kDialogMarkerOffset;
  int error = 0;
  bool ended = false;
  while (error == 0 && !ended) {
    uint8_t code_bytes[2];
    size_t done = 0;
    error = ReadSome(fb.dialog, position, code_bytes, sizeof code_bytes, &done);
    if (error != 0) break;
    if (done < sizeof code_bytes) {
      error = kErrFileRead;
      break;
    }
    position += 2;
    const int16_t code = GetI16(code_bytes);
    if (code >= 1 && code <= kPageSize) {
      error = ApplyPageRecord(fb, &position, code);
    } else if (code == kLogHeader) {
      error = ApplyHeaderRecord(fb, &position);
    } else if (code == kLogEnd) {
      ended = true;
    } else {
      error = kErrRepairFailed;
    }
  }
  if (ended) {
    if (SingleUserOrNoLock(fb)) {
      if (WriteHeader(fb, 0, 0) != 0 || Commit(fb.data, false) != 0) return kErrRepairFailed;
    }
    if (fb.key_count > 0 && Commit(fb.index, !SingleUserOrNoLock(fb)) != 0) return kErrRepairFailed;
    return TruncateLog(fb);
  }
  if (error == kErrFileRead) return TruncateLog(fb);
  return kErrRepairFailed;
}

}  // namespace keyrental::recordmgr
