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
// its first four bytes; a live record keeps them 0. Index pages use the
// same chain technique (index_file.h).
#pragma once

#include "codec/layout.h"

namespace keyrental::codec {

constexpr int kDataHeaderSize = 21;
constexpr int kDataFirstFree = 0;
constexpr int kDataFreeCount = 4;
constexpr int kDataAllocCount = 8;
constexpr int kDataRecordLength = 12;
constexpr int kDataKeyCount = 16;
constexpr int kDataUpdateFlag = 20;
constexpr int kChainLinkSize = 4;
constexpr int32_t kChainEnd = -1;

struct DataHeader {
  int32_t first_free = -1;
  int32_t free_count = 0;
  int32_t alloc_count = 0;
  int32_t record_length = 0;
  int32_t stored_key_count = 0;  // the 4-byte field as stored
  int key_count = 0;             // its low byte, the number that counts
  uint8_t update_flag = 0;
};

// The counts of a deleted-record or free-page chain.
struct ChainCounts {
  int32_t first_free = -1;
  int32_t free_count = 0;
  int32_t alloc_count = 0;
};
// kChain unless 0 <= freeCount <= allocCount and firstFree is -1 exactly
// when freeCount is 0, otherwise at least 1. `within_alloc`: the chain
// starts at most at allocCount (index pages; data records may have been
// deleted beyond it, since a delete does not test the number).
Fault CheckChain(const ChainCounts& counts, bool within_alloc);

// Faults in this order: kTruncated, kRecordLength, kChain, kFlag (update
// flag neither 0 nor 1).
Decoded<DataHeader> DecodeDataHeader(Bytes bytes);
void EncodeDataHeader(const DataHeader& header, std::span<uint8_t, kDataHeaderSize> bytes);

// The chain link in the first four bytes of a record or a free page.
Decoded<int32_t> DecodeChainLink(Bytes bytes);
void EncodeChainLink(int32_t next, std::span<uint8_t, kChainLinkSize> bytes);

}  // namespace keyrental::codec
