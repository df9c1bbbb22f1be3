// Byte layouts of the three files of a Fileblock. All integers little-endian.
//
// Data file ("DAT"): records of `recordLength` bytes; record n at offset
// n * recordLength. Record 0 is the header record:
//   OFFSET SIZE FIELD
//   0      4    firstFree    first deleted record, -1 = none
//   4      4    freeCount    records on the deleted-record chain
//   8      4    allocCount   highest record number handed out
//   12     4    recordLength bytes per record (at least 21)
//   16     4    keyCount     number of keys; only the low byte counts
//   20     1    updateFlag   1 while changes are not yet consistent on disk
// A deleted record holds the number of the next deleted record (or -1) in
// its first four bytes.
//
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
//                                key length (1), key text (K)
// A free page holds its chain link in its first four bytes.
//
// Dialog file ("DIA"):
//   0      1    lock byte (region of the Fileblock lock), written 0
//   1      2    marker 2000 when the station table is valid; otherwise the
//                change log starts here
//   3      ...  station table: entry of station t at 3 + t * E, E =
//                (keyCount + 1) div 8 + 1 bytes, one bit per key header
//                (bit 0 data header) and bit keyCount + 1 "Fileblock changed"
#pragma once

#include <cstdint>
#include <cstring>

namespace keyrental::recordmgr::format {

constexpr int kDataHeaderSize = 21;
constexpr int kDataFirstFree = 0;
constexpr int kDataFreeCount = 4;
constexpr int kDataAllocCount = 8;
constexpr int kDataRecordLength = 12;
constexpr int kDataKeyCount = 16;
constexpr int kDataUpdateFlag = 20;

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

constexpr int kDialogLockByte = 0;
constexpr int kDialogMarkerOffset = 1;
constexpr int kDialogTableOffset = 3;
constexpr int16_t kDialogMarker = 2000;
// A program that opens a Fileblock single-user holds a lock on this byte of
// the dialog file (far past any station table; no data is written there)
// until it closes it, so a second program cannot open the same files
// single-user and write over the first one's changes.
constexpr uint32_t kDialogSingleUserGuard = 0x7FFFFFF0;

constexpr int32_t PageLength(int key_length) {
  return kPageHeaderSize + 62 * (key_length + kItemOverhead);
}
constexpr int ItemSize(int key_length) { return key_length + kItemOverhead; }
constexpr int EntrySize(int key_count) { return (key_count + 1) / 8 + 1; }

inline int32_t GetI32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}
inline int16_t GetI16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<int16_t>(static_cast<uint16_t>(b[0] | b[1] << 8));
}
inline void PutI32(void* p, int32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  auto u = static_cast<uint32_t>(v);
  b[0] = static_cast<uint8_t>(u);
  b[1] = static_cast<uint8_t>(u >> 8);
  b[2] = static_cast<uint8_t>(u >> 16);
  b[3] = static_cast<uint8_t>(u >> 24);
}
inline void PutI16(void* p, int16_t v) {
  auto* b = static_cast<uint8_t*>(p);
  auto u = static_cast<uint16_t>(v);
  b[0] = static_cast<uint8_t>(u);
  b[1] = static_cast<uint8_t>(u >> 8);
}

}  // namespace keyrental::recordmgr::format
