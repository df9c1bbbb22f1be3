// The codec: byte layouts of every file on disk and pure functions that turn
// their bytes into values and back. Nothing here touches a file; callers read
// the bytes and hand them over as spans.
//
// Owns the constants of the layouts (62 items a page, 31 the fewest, 30-
// character keys, header offsets and sizes); no other module repeats them.
//
// Invariants: a Decode function never reads outside the span it is given and
// range-checks every value it reads before it is used as a count or a
// length; it reports the first value out of range as a Fault and still
// returns the fields as read, so a repair tool can show them. An Encode
// function writes exactly the bytes of the layout. All integers are
// little-endian.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace keyrental::codec {

// --- trees ---------------------------------------------------------------------
constexpr int kPageSize = 62;      // most items in a page
constexpr int kOrder = 31;         // fewest items in a page other than the root
constexpr int kMaxKeyLength = 30;  // longest key text
constexpr int kMaxKeys = 100;      // most keys of a Fileblock
constexpr int kMaxHeight = 8;      // tallest tree the record manager walks

// --- the disk --------------------------------------------------------------------
// The unit a disk writes: after a power cut each 512-byte sector of a file
// holds what one write left in it or what it held before, never part of it.
constexpr int kSectorSize = 512;

// --- what a decode found wrong -------------------------------------------------
enum class Fault : uint8_t {
  kNone,
  kTruncated,     // fewer bytes than the layout needs
  kRecordLength,  // data header: record length below 21
  kChain,         // firstFree / freeCount / allocCount do not fit together
  kPageLength,    // key header: page length fits no key length 1 ... 30
  kRootPage,      // key header: root page outside 0 ... allocCount
  kEntryCount,    // key header: negative entry count
  kItemCount,     // page: item count outside 0 ... 62
  kKeyLength,     // page item: stored key length above the key's K
  kChild,         // page: a child outside the key's pages, or the page itself
  kFlag,          // a flag byte other than 0 or 1 (read, but not a valid value)
  kCount,         // a count outside what the layout holds
};
// A short English name of the fault, for messages of the tools.
const char* FaultName(Fault fault);

// The fields as read and the first fault found (kNone: every check passed).
// With kTruncated the value is whatever could be read (default otherwise).
template <class T>
struct Decoded {
  T value{};
  Fault fault = Fault::kNone;
  bool ok() const { return fault == Fault::kNone; }
};

// --- little-endian integers ------------------------------------------------------
// The pointer forms are for code that has already checked the span's size.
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

using Bytes = std::span<const uint8_t>;
using MutableBytes = std::span<uint8_t>;
// The bytes of a string (CP437 text or file contents read into a string).
inline Bytes AsBytes(std::string_view s) {
  return Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

}  // namespace keyrental::codec
