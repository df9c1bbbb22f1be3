// Replay of a change log found in the dialog file, and its truncation. The
// log's layout is in codec/dialog_file.h. This system never writes a log
// (save mode stays off).
#include <cstring>

#include "recordmgr/internal.h"

namespace keyrental::recordmgr {
namespace {

using namespace format;

bool SingleUserOrNoLock(const Fileblock& fb) { return G().network_type != 3 || !fb.lock; }

// Writes a page image straight to its slot, using the head buffer of the
// ring as the original does (written first if dirty, then disowned).
int ApplyPageRecord(Fileblock& fb, int64_t* position, int16_t count) {
  uint8_t prefix[kLogPagePrefixSize];
  if (int error = ReadAt(fb.dialog, *position, prefix, sizeof prefix)) return error;
  const int key = DecodeLogPageKey(prefix).value;
  if (key < 1 || key > fb.key_count) return kErrRepairFailed;
  const KeyDescriptor& kd = fb.keys[static_cast<size_t>(key)];
  const size_t items = static_cast<size_t>(count) * static_cast<size_t>(ItemSize(kd.key_length));
  static uint8_t body[kMaxPageLength + kLogPageTrailerSize];
  assert(kPageHeaderSize + items + kLogPageTrailerSize <= sizeof body);  // count 1 ... 62, K 1 ... 30
  if (int error = ReadAt(fb.dialog, *position + kLogPagePrefixSize, body + kPageHeaderSize,
                         items + kLogPageTrailerSize)) {
    return error;
  }
  *position += static_cast<int64_t>(LogPageBodySize(count, kd.key_length));
  const LogPageTrailer trailer =
      DecodeLogPageTrailer(Bytes(body + kPageHeaderSize + items, kLogPageTrailerSize)).value;
  // A before-image is of a page that existed before the change: one beyond
  // the key's pages can only come from a damaged log.
  if (trailer.page < 1 || trailer.page > kd.alloc_count) return kErrRepairFailed;
  // (A head not made yet is unowned and clean: nothing to write or disown.)
  PageBuffer* head = LeastRecentlyUsedBuffer();
  if (head != nullptr) {
    if (head->dirty) {
      if (int error = WritePage(head)) return error;
    }
    DisownBuffer(head);
  }
  EncodePageHead(count, trailer.left_child, std::span<uint8_t, kPageHeaderSize>(body, kPageHeaderSize));
  return WriteAt(fb.index, SlotOffset(fb, key, trailer.page), body, kPageHeaderSize + items);
}

int ApplyHeaderRecord(Fileblock& fb, int64_t* position) {
  uint8_t raw[kLogHeaderRecordSize];
  if (int error = ReadAt(fb.dialog, *position, raw, sizeof raw)) return error;
  *position += sizeof raw;
  const LogHeaderRecord record = DecodeLogHeaderRecord(raw).value;
  const int key = record.key;
  if (key < 0 || key > fb.key_count) return kErrRepairFailed;
  KeyDescriptor& kd = fb.keys[static_cast<size_t>(key)];
  if (record.new_first_free != -2) {
    const int32_t slot = DecodeChainLink(record.image).value;  // firstFree of the image
    // The slot was on the key's chain before the change; index pages are
    // never handed out beyond allocCount (data records may lie beyond it).
    if (slot < 1 || (key != 0 && slot > kd.alloc_count)) return kErrRepairFailed;
    kd.first_free = record.new_first_free;
    if (int error = ReleaseSlot(fb, slot, key)) return error;
  }
  // The image is taken as it stands: only the values the replay relies on
  // are checked (a log is written by the record manager itself).
  if (key == 0) {
    const DataHeader h = DecodeDataHeader(record.image).value;
    if (h.key_count != fb.key_count) return kErrRepairFailed;
    if (h.record_length < kDataHeaderSize) return kErrRepairFailed;
    kd.first_free = h.first_free;
    kd.free_count = h.free_count;
    kd.alloc_count = h.alloc_count;
    kd.record_length = h.record_length;
    fb.stored_key_count = h.stored_key_count;
  } else {
    const KeyHeader h = DecodeKeyHeader(record.image).value;
    if (h.page_length != kd.page_length) return kErrRepairFailed;
    kd.first_free = h.first_free;
    kd.free_count = h.free_count;
    kd.alloc_count = h.alloc_count;
    kd.root_page = h.root_page;
    kd.allow_duplicates = h.allow_duplicates != 0;
    kd.entry_count = h.entry_count;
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
    uint8_t code_bytes[kLogCodeSize];
    size_t done = 0;
    error = ReadSome(fb.dialog, position, code_bytes, sizeof code_bytes, &done);
    if (error != 0) break;
    if (done < sizeof code_bytes) {
      error = kErrFileRead;
      break;
    }
    position += 2;
    const int16_t code = GetI16(code_bytes);
    switch (KindOfLogCode(code)) {
      case LogRecord::kPage: error = ApplyPageRecord(fb, &position, code); break;
      case LogRecord::kHeader: error = ApplyHeaderRecord(fb, &position); break;
      case LogRecord::kEnd: ended = true; break;
      case LogRecord::kUnknown: error = kErrRepairFailed; break;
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
