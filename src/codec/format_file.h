// Screen formats: the format file beside each register holds ten of these
// records, no header.
//
// Screen-format record (little-endian):
//
//   OFFSET          SIZE  DESCRIPTION
//   0               41    name: length byte 0..40 + 40 CP437 bytes (0 = free slot)
//   41              2     column count C, int16, 0..12
//   43 + 45(c-1)    45    column c = 1..12:
//     +0            41      heading: length byte 0..40 + 40 bytes
//     +41           2       width in characters, int16
//     +43           2       field number 1..N, int16
//
// Bytes after a text's length are written as zeros and ignored on reading.
// Invariants of a decoded `ScreenFormat`: name and headings hold at most 40
// bytes, column_count is within 0..12 (a damaged count is clamped).
//
#pragma once

#include <array>
#include <string>

#include "codec/layout.h"

namespace keyrental::codec {

constexpr int kFormatRecordSize = 583;
constexpr int kFormatSlots = 10;
constexpr int kFormatFileSize = kFormatRecordSize * kFormatSlots;  // 5830
constexpr int kFormatMaxColumns = 12;
constexpr int kFormatTextMax = 40;
constexpr int kFormatNameOffset = 0;
constexpr int kFormatCountOffset = 41;
constexpr int kFormatColumnsOffset = 43;
constexpr int kFormatColumnSize = 45;
constexpr int kColumnWidthOffset = 41;
constexpr int kColumnFieldOffset = 43;

struct FormatColumn {
  std::string heading;  // CP437, at most 40
  int16_t width = 0;
  int16_t field = 0;    // 1..N (not checked here)
  bool operator==(const FormatColumn&) const = default;
};

struct ScreenFormat {
  std::string name;  // CP437, at most 40; empty = free slot
  int16_t column_count = 0;
  std::array<FormatColumn, kFormatMaxColumns> columns{};
  bool operator==(const ScreenFormat&) const = default;
};

using FormatRecord = std::array<uint8_t, kFormatRecordSize>;

// The record bytes of a format (texts cut to 40, unused bytes zero).
FormatRecord EncodeScreenFormat(const ScreenFormat& format);
// The format held by record bytes. A text length byte above 40 is taken as
// 40 and a column count outside 0 ... 12 is clamped; either gives kCount.
Decoded<ScreenFormat> DecodeScreenFormat(const FormatRecord& record);

}  // namespace keyrental::codec
