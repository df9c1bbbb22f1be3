// Index file ("IX"): rows of W = L(1) + ... + L(n) bytes, L(i) = 6 + 62 *
// (K(i) + 9). Key i owns the section at sectionOffset(i) = L(1) + ... +
// L(i-1) of every row. Row 0 holds the key headers; row r >= 1 holds page r
// of every key at r * W + sectionOffset(i). Key header (26 bytes):
//   OFFSET SIZE FIELD
//   0      4    firstFree        first free page, -1 = none
//   4      4    freeCount        pages on the free-page chain
//   8      4    allocCount       highest page number handed out
//   12     4    pageLength       L(i)
//   16     4    rootPage         0 = empty index
//   20     1    allowDuplicates  1 = equal texts allowed
//   21     1    reserved         written 0, ignored
//   22     4    entryCount       entries in the index
// Page (packed form; only 6 + itemCount * (K + 9) bytes are written):
//   0      2    itemCount        0 ... 62
//   2      4    leftChild        0 in a leaf
//   6 + (j-1)(K+9)               item j: recNo (4), rightChild (4),
//                                key length (1), key text (K, zero-padded)
// A free page holds its chain link in its first four bytes (data_file.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "codec/layout.h"

namespace keyrental::codec {

constexpr int kKeyHeaderSize = 26;
constexpr int kKeyFirstFree = 0;
constexpr int kKeyFreeCount = 4;
constexpr int kKeyAllocCount = 8;
constexpr int kKeyPageLength = 12;
constexpr int kKeyRootPage = 16;
constexpr int kKeyAllowDuplicates = 20;
constexpr int kKeyReserved = 21;
constexpr int kKeyEntryCount = 22;

constexpr int kPageHeaderSize = 6;  // itemCount (2) + leftChild (4)
constexpr int kItemOverhead = 9;    // recNo (4) + rightChild (4) + length (1)

constexpr int32_t PageLength(int key_length) {
  return kPageHeaderSize + kPageSize * (key_length + kItemOverhead);
}
constexpr int ItemSize(int key_length) { return key_length + kItemOverhead; }
constexpr int kMaxPageLength = PageLength(kMaxKeyLength);
// K for a page length L = 6 + 62 (K + 9), 1 <= K <= 30; 0 when L fits none.
int KeyLengthOfPage(int32_t page_length);

struct KeyHeader {
  int32_t first_free = -1;
  int32_t free_count = 0;
  int32_t alloc_count = 0;
  int32_t page_length = 0;
  int32_t root_page = 0;
  uint8_t allow_duplicates = 0;
  uint8_t reserved = 0;
  int32_t entry_count = 0;
};
// Faults in this order: kTruncated, kPageLength, kChain (the chain must
// start within allocCount), kRootPage, kEntryCount, kFlag (duplicates flag
// neither 0 nor 1).
Decoded<KeyHeader> DecodeKeyHeader(Bytes bytes);
void EncodeKeyHeader(const KeyHeader& header, std::span<uint8_t, kKeyHeaderSize> bytes);

// --- pages -----------------------------------------------------------------------

// A page in slot form, the record manager's working copy: slots[0].child is
// leftChild, slots[1 ... count] the items.
struct PageItem {
  int32_t rec = 0;
  int32_t child = 0;
  uint8_t length = 0;
  char text[kMaxKeyLength] = {};
};
using PageSlots = std::span<PageItem, kPageSize + 1>;
// The pages a child may name: 1 ... last_page, not `self`.
struct ChildRange {
  int32_t last_page = 0;
  int32_t self = 0;
};
// Decodes a page of a key with key length `key_length` (1 ... 30) into
// `slots` and `*count`. Refuses (and leaves `slots` partly filled) an item
// count outside 0 ... 62 (kItemCount), bytes cut short (kTruncated), an item
// whose key length exceeds K (kKeyLength), a child outside `range`
// (kChild).
Fault DecodePageSlots(Bytes bytes, int key_length, ChildRange range, PageSlots slots,
                      int16_t* count);
// Writes the packed form of `count` items (slots[0 ... count]) and returns
// its length, 6 + count * (K + 9). REQUIRES: 0 <= count <= 62, item lengths
// at most K, `bytes` at least that long.
size_t EncodePageSlots(std::span<const PageItem, kPageSize + 1> slots, int16_t count, int key_length,
                       MutableBytes bytes);
// The 6-byte head of a packed page.
void EncodePageHead(int16_t count, int32_t left_child, std::span<uint8_t, kPageHeaderSize> bytes);

// A page as the repair tools read it: every field as stored.
struct Item {
  int32_t rec = 0;
  int32_t child = 0;          // right child; 0 in a leaf
  uint8_t stored_length = 0;  // the key-length byte as stored (may exceed K)
  std::string text;           // the significant characters, at most K
};
struct Page {
  int16_t item_count = 0;     // as stored (may be out of range)
  int32_t left_child = 0;
  std::vector<Item> items;    // min(item_count, 62) items when item_count >= 0
};
// Reads what the bytes hold, as far as they reach: texts cut to K, at most
// 62 items. Faults: kTruncated (bytes shorter than the head or the items),
// kItemCount, kKeyLength (the first item whose stored length exceeds K).
Decoded<Page> DecodePage(Bytes bytes, int key_length);
// The page length L of bytes: header and items packed, the rest zero.
// Texts longer than K are cut to K; at most 62 items are written.
std::string EncodePage(const Page& page, int key_length, int32_t page_length);

// The order of index entries: bytes compared unsigned, a prefix before the
// longer text; equal texts by record number when duplicates are allowed.
int CompareEntries(std::string_view a, int32_t rec_a, std::string_view b, int32_t rec_b,
                   bool duplicates);

}  // namespace keyrental::codec
