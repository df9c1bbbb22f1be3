/*
 * Translates key headers and index pages between file bytes and memory, and defines the order of
 * index entries. Pages have two forms sharing the same item layout helpers. The slot form is
 * strict: DecodePageSlots stops at the first fault and checks child numbers against a range. The
 * Page form is tolerant: DecodePage returns whatever can be read together with the first fault. A
 * page does not store its key length, so the caller must supply it, for instance from the header's
 * page length through KeyLengthOfPage.
 */
#include "codec/index_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "codec/data_file.h"

namespace keyrental::codec {
namespace {

// One item as it lies in the page. `text` points into the page buffer, so it must not outlive that
// buffer, and `length` is unchecked and may exceed K.
struct StoredItem {
  int32_t rec;
  int32_t child;
  uint8_t length;
  const uint8_t* text;  // K bytes
};

// Item j (1-based) of a page whose bytes hold it. REQUIRES: bytes checked.
StoredItem ItemAt(const uint8_t* page, int key_length, int j) {
  // With K = 10 an item takes 19 bytes, so item 3 starts at 6 + 2 * 19 = 44.
  const uint8_t* p = page + kPageHeaderSize + static_cast<size_t>(j - 1) * static_cast<size_t>(ItemSize(key_length));
  return StoredItem{GetI32(p), GetI32(p + 4), p[8], p + 9};
}

// REQUIRES: text no longer than key_length, since the padding size is an unsigned difference that
// would wrap. EncodePageSlots asserts this and EncodePage cuts the text first. The padding also
// clears old bytes in a reused buffer.
void PutItem(uint8_t* page, int key_length, int j, int32_t rec, int32_t child, std::string_view text) {
  uint8_t* p = page + kPageHeaderSize + static_cast<size_t>(j - 1) * static_cast<size_t>(ItemSize(key_length));
  PutI32(p, rec);
  PutI32(p + 4, child);
  p[8] = static_cast<uint8_t>(text.size());
  std::memcpy(p + 9, text.data(), text.size());
  std::memset(p + 9 + text.size(), 0, static_cast<size_t>(key_length) - text.size());
}

// Packed size of a page with `count` items, 6 for none. `count` must not be negative because it is
// converted to an unsigned type.
size_t ItemsEnd(int key_length, int count) {
  return static_cast<size_t>(kPageHeaderSize) + static_cast<size_t>(count) * static_cast<size_t>(ItemSize(key_length));
}

}  // namespace

// Inverts PageLength: 1184 gives (1184 - 6) / 62 = 19, less 9 is K = 10. A length that leaves a
// remainder or gives K outside the limits returns 0, which callers can test as "no valid length".
int KeyLengthOfPage(int32_t page_length) {
  if (page_length < kPageHeaderSize || (page_length - kPageHeaderSize) % kPageSize != 0) return 0;
  int32_t k = (page_length - kPageHeaderSize) / kPageSize - kItemOverhead;
  return k >= 1 && k <= kMaxKeyLength ? k : 0;
}

Decoded<KeyHeader> DecodeKeyHeader(Bytes bytes) {
  Decoded<KeyHeader> out;
  if (bytes.size() < static_cast<size_t>(kKeyHeaderSize)) {
    out.fault = Fault::kTruncated;
    return out;
  }
  const uint8_t* b = bytes.data();
  KeyHeader& h = out.value;
  h.first_free = GetI32(b + kKeyFirstFree);
  h.free_count = GetI32(b + kKeyFreeCount);
  h.alloc_count = GetI32(b + kKeyAllocCount);
  h.page_length = GetI32(b + kKeyPageLength);
  h.root_page = GetI32(b + kKeyRootPage);
  h.allow_duplicates = b[kKeyAllowDuplicates];
  h.reserved = b[kKeyReserved];
  h.entry_count = GetI32(b + kKeyEntryCount);
  // All fields are already filled here, so a caller can still inspect a faulty header. The chain
  // of tests stops at the first failure, which fixes the order of the faults.
  if (KeyLengthOfPage(h.page_length) == 0) {
    out.fault = Fault::kPageLength;
  } else if (Fault f = CheckChain({h.first_free, h.free_count, h.alloc_count}, true); f != Fault::kNone) {
    out.fault = f;
  } else if (h.root_page < 0 || h.root_page > h.alloc_count) {
    out.fault = Fault::kRootPage;
  } else if (h.entry_count < 0) {
    out.fault = Fault::kEntryCount;
  } else if (h.allow_duplicates > 1) {
    out.fault = Fault::kFlag;
  }
  return out;
}

void EncodeKeyHeader(const KeyHeader& h, std::span<uint8_t, kKeyHeaderSize> bytes) {
  uint8_t* b = bytes.data();
  PutI32(b + kKeyFirstFree, h.first_free);
  PutI32(b + kKeyFreeCount, h.free_count);
  PutI32(b + kKeyAllocCount, h.alloc_count);
  PutI32(b + kKeyPageLength, h.page_length);
  PutI32(b + kKeyRootPage, h.root_page);
  b[kKeyAllowDuplicates] = h.allow_duplicates;
  b[kKeyReserved] = h.reserved;
  PutI32(b + kKeyEntryCount, h.entry_count);
}

// `*count` stays 0 until every item has passed, so after a refusal the partly filled slots are not
// announced as items.
Fault DecodePageSlots(Bytes bytes, int key_length, ChildRange range, PageSlots slots, int16_t* count) {
  *count = 0;
  if (key_length < 1 || key_length > kMaxKeyLength) return Fault::kKeyLength;
  if (bytes.size() < static_cast<size_t>(kPageHeaderSize)) return Fault::kTruncated;
  const uint8_t* b = bytes.data();
  const int n = GetI16(b);
  // Must precede the size test below, which would turn a negative count into a huge length.
  if (n < 0 || n > kPageSize) return Fault::kItemCount;
  if (bytes.size() < ItemsEnd(key_length, n)) return Fault::kTruncated;
  // 0 means no child. With last_page 5 and self 3, the values 0, 1, 2, 4 and 5 pass; refusing
  // `self` keeps a page from being its own child.
  auto child_ok = [&](int32_t child) {
    return child == 0 || (child >= 1 && child <= range.last_page && child != range.self);
  };
  const int32_t left = GetI32(b + 2);
  if (!child_ok(left)) return Fault::kChild;
  slots[0].child = left;
  for (int j = 1; j <= n; ++j) {
    const StoredItem s = ItemAt(b, key_length, j);
    // Tested before the copy below, because item.text has room for kMaxKeyLength characters only.
    if (s.length > key_length) return Fault::kKeyLength;
    if (!child_ok(s.child)) return Fault::kChild;
    PageItem& item = slots[static_cast<size_t>(j)];
    item.rec = s.rec;
    item.child = s.child;
    item.length = s.length;
    // Copies just the significant characters; the rest of item.text keeps its former content, so
    // readers must go by item.length.
    std::memcpy(item.text, s.text, s.length);
  }
  *count = static_cast<int16_t>(n);
  return Fault::kNone;
}

void EncodePageHead(int16_t count, int32_t left_child, std::span<uint8_t, kPageHeaderSize> bytes) {
  PutI16(bytes.data(), count);
  PutI32(bytes.data() + 2, left_child);
}

size_t EncodePageSlots(std::span<const PageItem, kPageSize + 1> slots, int16_t count, int key_length,
                       MutableBytes bytes) {
  // The preconditions are asserts only and vanish when NDEBUG is defined; the caller has to
  // guarantee them.
  assert(count >= 0 && count <= kPageSize);
  assert(key_length >= 1 && key_length <= kMaxKeyLength);
  const size_t length = ItemsEnd(key_length, count);
  assert(bytes.size() >= length);
  uint8_t* b = bytes.data();
  EncodePageHead(count, slots[0].child, std::span<uint8_t, kPageHeaderSize>(b, kPageHeaderSize));
  for (int j = 1; j <= count; ++j) {
    const PageItem& item = slots[static_cast<size_t>(j)];
    assert(item.length <= key_length);
    PutItem(b, key_length, j, item.rec, item.child, std::string_view(item.text, item.length));
  }
  return length;
}

Decoded<Page> DecodePage(Bytes bytes, int key_length) {
  Decoded<Page> out;
  Page& page = out.value;
  if (key_length < 1 || key_length > kMaxKeyLength) {
    out.fault = Fault::kKeyLength;
    return out;
  }
  if (bytes.size() < static_cast<size_t>(kPageHeaderSize)) {
    out.fault = Fault::kTruncated;
    return out;
  }
  page.item_count = GetI16(bytes.data());
  page.left_child = GetI32(bytes.data() + 2);
  if (page.item_count < 0 || page.item_count > kPageSize) out.fault = Fault::kItemCount;
  // item_count keeps the stored value while the loop uses the clamped one: a stored 70 gives
  // kItemCount and at most 62 items, a negative one gives no items.
  const int count = std::clamp<int>(page.item_count, 0, kPageSize);
  for (int j = 1; j <= count; ++j) {
    // Stops before an item that is not completely present; the items read so far are kept, and an
    // earlier kItemCount remains the fault.
    if (ItemsEnd(key_length, j) > bytes.size()) {
      if (out.ok()) out.fault = Fault::kTruncated;
      break;
    }
    const StoredItem s = ItemAt(bytes.data(), key_length, j);
    if (s.length > key_length && out.ok()) out.fault = Fault::kKeyLength;
    // Only the text is cut to K; stored_length keeps the byte as read, so the damage stays
    // visible.
    const size_t length = std::min<size_t>(s.length, static_cast<size_t>(key_length));
    page.items.push_back(Item{s.rec, s.child, s.length, std::string(reinterpret_cast<const char*>(s.text), length)});
  }
  return out;
}

std::string EncodePage(const Page& page, int key_length, int32_t page_length) {
  std::string bytes(static_cast<size_t>(page_length), '\0');
  auto* b = reinterpret_cast<uint8_t*>(bytes.data());
  // The count written comes from the items present, not from page.item_count, which may be out of
  // range after DecodePage.
  const int count = std::min<int>(static_cast<int>(page.items.size()), kPageSize);
  // When page_length cannot hold the items, the result is all zeros, without even a page head.
  if (ItemsEnd(key_length, count) > bytes.size()) return bytes;
  EncodePageHead(static_cast<int16_t>(count), page.left_child,
                 std::span<uint8_t, kPageHeaderSize>(b, kPageHeaderSize));
  for (int j = 1; j <= count; ++j) {
    const Item& item = page.items[static_cast<size_t>(j - 1)];
    std::string_view text(item.text);
    PutItem(b, key_length, j, item.rec, item.child, text.substr(0, static_cast<size_t>(key_length)));
  }
  return bytes;
}

// Returns -1, 0 or 1. "AB" comes before "ABC"; equal texts with records 5 and 9 give -1 when
// duplicates are allowed and 0 when they are not, so the record number then plays no part.
int CompareEntries(std::string_view a, int32_t rec_a, std::string_view b, int32_t rec_b,
                   bool duplicates) {
  const size_t n = std::min(a.size(), b.size());
  // memcmp compares unsigned bytes, so characters above 127 sort after ASCII whether or not char
  // is signed. It is skipped for n = 0, where a view's data pointer may be null.
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  if (!duplicates || rec_a == rec_b) return 0;
  return rec_a < rec_b ? -1 : 1;
}

}  // namespace keyrental::codec
