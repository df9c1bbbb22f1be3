/*
 * Packs a screen format into its fixed-size record and unpacks it again. PutText and GetText
 * handle the length-prefixed texts for both the name and the headings, and ColumnOffset places
 * each column. Unpacking repairs out-of-range lengths and counts but reports them as a fault.
 */
#include "codec/format_file.h"

#include <algorithm>

namespace keyrental::codec {
namespace {

// Writes only the length byte and the text; the bytes behind it stay zero because the record
// starts zeroed.
void PutText(FormatRecord& record, int offset, std::string_view text) {
  const size_t length = std::min<size_t>(text.size(), kFormatTextMax);
  record[static_cast<size_t>(offset)] = static_cast<uint8_t>(length);
  std::copy_n(text.begin(), length, record.begin() + offset + 1);
}

std::string GetText(const FormatRecord& record, int offset, Fault* fault) {
  const uint8_t stored = record[static_cast<size_t>(offset)];
  // One fault variable is passed through all calls, so an earlier fault is not overwritten.
  if (stored > kFormatTextMax && *fault == Fault::kNone) *fault = Fault::kCount;
  const size_t length = std::min<size_t>(stored, kFormatTextMax);
  return std::string(record.begin() + offset + 1, record.begin() + offset + 1 + static_cast<ptrdiff_t>(length));
}

// Columns count from 1: column 12 starts at 43 + 45 * 11 = 538 and ends exactly at the record's
// 583 bytes.
int ColumnOffset(int column) { return kFormatColumnsOffset + kFormatColumnSize * (column - 1); }

}  // namespace

FormatRecord EncodeScreenFormat(const ScreenFormat& format) {
  FormatRecord record{};
  PutText(record, kFormatNameOffset, format.name);
  PutI16(record.data() + kFormatCountOffset, format.column_count);
  // All 12 columns are written, also those beyond column_count.
  for (int c = 1; c <= kFormatMaxColumns; ++c) {
    const FormatColumn& column = format.columns[static_cast<size_t>(c - 1)];
    PutText(record, ColumnOffset(c), column.heading);
    PutI16(record.data() + ColumnOffset(c) + kColumnWidthOffset, column.width);
    PutI16(record.data() + ColumnOffset(c) + kColumnFieldOffset, column.field);
  }
  return record;
}

Decoded<ScreenFormat> DecodeScreenFormat(const FormatRecord& record) {
  Decoded<ScreenFormat> out;
  ScreenFormat& format = out.value;
  format.name = GetText(record, kFormatNameOffset, &out.fault);
  const int16_t count = GetI16(record.data() + kFormatCountOffset);
  // Tests the stored value before it is clamped: 15 gives kCount and a column_count of 12, -1
  // gives kCount and 0.
  if ((count < 0 || count > kFormatMaxColumns) && out.ok()) out.fault = Fault::kCount;
  format.column_count = std::clamp<int16_t>(count, 0, kFormatMaxColumns);
  for (int c = 1; c <= kFormatMaxColumns; ++c) {
    FormatColumn& column = format.columns[static_cast<size_t>(c - 1)];
    column.heading = GetText(record, ColumnOffset(c), &out.fault);
    column.width = GetI16(record.data() + ColumnOffset(c) + kColumnWidthOffset);
    column.field = GetI16(record.data() + ColumnOffset(c) + kColumnFieldOffset);
  }
  return out;
}

}  // namespace keyrental::codec
