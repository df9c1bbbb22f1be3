/*
 * Converts the data file's header and its chain links between raw bytes and structs, and checks
 * the header's numbers against each other. Decoding reports problems as a Fault beside the value
 * instead of throwing, and FaultName turns that into text. Encoding checks nothing, so callers
 * must pass values they want stored as they are.
 */
#include "codec/data_file.h"

namespace keyrental::codec {

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kNone: return "sound";
    case Fault::kTruncated: return "cut short";
    case Fault::kRecordLength: return "record length below 21";
    case Fault::kChain: return "chain counts do not fit";
    case Fault::kPageLength: return "page length fits no key length";
    case Fault::kRootPage: return "root page out of range";
    case Fault::kEntryCount: return "entry count negative";
    case Fault::kItemCount: return "item count out of range";
    case Fault::kKeyLength: return "key length above the key's";
    case Fault::kChild: return "child page out of range";
    case Fault::kFlag: return "flag neither 0 nor 1";
    case Fault::kCount: return "count out of range";
  }
  return "unknown";
}

// An end marker and a zero free count must occur together. With first_free 3, free_count 2 and
// alloc_count 5 the chain passes; with free_count 0 it fails.
Fault CheckChain(const ChainCounts& c, bool within_alloc) {
  if (c.alloc_count < 0 || c.free_count < 0 || c.free_count > c.alloc_count) return Fault::kChain;
  if (c.first_free == kChainEnd) return c.free_count == 0 ? Fault::kNone : Fault::kChain;
  if (c.first_free < 1 || c.free_count == 0) return Fault::kChain;
  // Only checked on request; the data header is decoded without this limit.
  if (within_alloc && c.first_free > c.alloc_count) return Fault::kChain;
  return Fault::kNone;
}

// Except on a truncated input, the fields are filled in even when a fault is set. Only the first
// fault found is reported.
Decoded<DataHeader> DecodeDataHeader(Bytes bytes) {
  Decoded<DataHeader> out;
  if (bytes.size() < static_cast<size_t>(kDataHeaderSize)) {
    out.fault = Fault::kTruncated;
    return out;
  }
  const uint8_t* b = bytes.data();
  DataHeader& h = out.value;
  h.first_free = GetI32(b + kDataFirstFree);
  h.free_count = GetI32(b + kDataFreeCount);
  h.alloc_count = GetI32(b + kDataAllocCount);
  h.record_length = GetI32(b + kDataRecordLength);
  h.stored_key_count = GetI32(b + kDataKeyCount);
  // Reads the first byte of the field just read as 32 bits; both forms are kept.
  h.key_count = b[kDataKeyCount];
  h.update_flag = b[kDataUpdateFlag];
  if (h.record_length < kDataHeaderSize) {
    out.fault = Fault::kRecordLength;
  } else if (Fault f = CheckChain({h.first_free, h.free_count, h.alloc_count}, false); f != Fault::kNone) {
    out.fault = f;
  } else if (h.update_flag > 1) {
    out.fault = Fault::kFlag;
  }
  return out;
}

// The key count is written from stored_key_count, so a change to key_count alone is not saved.
void EncodeDataHeader(const DataHeader& h, std::span<uint8_t, kDataHeaderSize> bytes) {
  uint8_t* b = bytes.data();
  PutI32(b + kDataFirstFree, h.first_free);
  PutI32(b + kDataFreeCount, h.free_count);
  PutI32(b + kDataAllocCount, h.alloc_count);
  PutI32(b + kDataRecordLength, h.record_length);
  PutI32(b + kDataKeyCount, h.stored_key_count);
  b[kDataUpdateFlag] = h.update_flag;
}

// Checks the length only; whether the link is in range is left to the caller.
Decoded<int32_t> DecodeChainLink(Bytes bytes) {
  Decoded<int32_t> out;
  if (bytes.size() < static_cast<size_t>(kChainLinkSize)) {
    out.fault = Fault::kTruncated;
    return out;
  }
  out.value = GetI32(bytes.data());
  return out;
}

void EncodeChainLink(int32_t next, std::span<uint8_t, kChainLinkSize> bytes) {
  PutI32(bytes.data(), next);
}

}  // namespace keyrental::codec
