// Dialog file ("DIA"):
//   0      1    lock byte (region of the Fileblock lock), written 0
//   1      2    marker 2000 when the station table is valid; otherwise the
//                change log starts here
//   3      ...  station table: entry of station t at 3 + t * E, E =
//                (keyCount + 1) div 8 + 1 bytes, one bit per key header
//                (bit 0 data header) and bit keyCount + 1 "Fileblock changed"
//
// Change log (from offset 1, where the marker would be): records, each
// introduced by a signed 16-bit code:
//   1 ... 62  page before-image: itemCount (2), key number (low byte of 2),
//             2 bytes not interpreted, itemCount * (K + 9) item bytes,
//             page number (4), leftChild (4)
//   1000      header before-image: key number (2), 26-byte header image
//             (key 0: the 21-byte data header + 5 bytes), the new firstFree
//             after the change (4), or -2 when it took no slot
//   2000      end of the log
// The end of the file also ends the log; a record cut short by it is not
// applied.
#pragma once

#include <array>

#include "codec/index_file.h"
#include "codec/layout.h"

namespace keyrental::codec {

constexpr int kDialogLockByte = 0;
constexpr int kDialogMarkerOffset = 1;
constexpr int kDialogTableOffset = 3;
constexpr int16_t kDialogMarker = 2000;
// The open guard: a program that has a Fileblock open holds a lock on this
// byte of the dialog file (far past any station table; no data is written
// there) until it closes it, exclusive single-user and shared in network
// mode, so no second program opens the files beside a single-user one and
// writes over its changes, and a single-user close that removes the dialog
// file removes no other program's.
constexpr uint32_t kDialogOpenGuard = 0x7FFFFFF0;

constexpr int EntrySize(int key_count) { return (key_count + 1) / 8 + 1; }
constexpr int kMaxEntrySize = EntrySize(kMaxKeys);  // 13 bytes
constexpr int kStations = 51;                       // stations 0 ... 50
// Bit of the station entry that says the other bits take effect.
constexpr int ChangedBit(int key_count) { return key_count + 1; }

// True when the dialog file's first bytes hold the marker of a valid
// station table (false for fewer than 3 bytes).
bool HasStationTable(Bytes head);
// The 2-byte marker.
void EncodeMarker(std::span<uint8_t, 2> bytes);

// --- change log ---------------------------------------------------------------------
constexpr int kLogCodeSize = 2;
constexpr int16_t kLogHeader = 1000;
constexpr int16_t kLogEnd = 2000;
constexpr int kLogPagePrefixSize = 4;   // key number (low byte) and 3 bytes not interpreted
constexpr int kLogPageTrailerSize = 8;  // page number, leftChild
constexpr int kLogHeaderRecordSize = 2 + kKeyHeaderSize + 4;

enum class LogRecord : uint8_t { kPage, kHeader, kEnd, kUnknown };
LogRecord KindOfLogCode(int16_t code);
// Bytes of a page before-image after its code: prefix, items, trailer.
// REQUIRES: 1 <= item_count <= 62, 1 <= key_length <= 30.
constexpr size_t LogPageBodySize(int item_count, int key_length) {
  return static_cast<size_t>(kLogPagePrefixSize + item_count * ItemSize(key_length) + kLogPageTrailerSize);
}

// The key number in the prefix of a page before-image.
Decoded<int> DecodeLogPageKey(Bytes prefix);
struct LogPageTrailer {
  int32_t page = 0;
  int32_t left_child = 0;
};
Decoded<LogPageTrailer> DecodeLogPageTrailer(Bytes trailer);

struct LogHeaderRecord {
  int16_t key = 0;
  std::array<uint8_t, kKeyHeaderSize> image{};
  int32_t new_first_free = -2;  // -2: the change took no slot
};
// The record after its code (kLogHeaderRecordSize bytes).
Decoded<LogHeaderRecord> DecodeLogHeaderRecord(Bytes bytes);

}  // namespace keyrental::codec
