/*
 * Recognises the station-table marker and takes change-log records apart piece by piece from
 * buffers the caller has filled: the code decides whether a page's prefix, items and trailer or a
 * header record comes next.
 */
#include "codec/dialog_file.h"

#include <algorithm>

namespace keyrental::codec {

bool HasStationTable(Bytes head) {
  // The size test comes first because the marker occupies bytes 1 and 2.
  return head.size() >= static_cast<size_t>(kDialogTableOffset) &&
         GetI16(head.data() + kDialogMarkerOffset) == kDialogMarker;
}

void EncodeMarker(std::span<uint8_t, 2> bytes) { PutI16(bytes.data(), kDialogMarker); }

LogRecord KindOfLogCode(int16_t code) {
  // For a page the code is itself the item count: 62 is a full page, while 0, 63 and negative
  // codes are unknown.
  if (code >= 1 && code <= kPageSize) return LogRecord::kPage;
  if (code == kLogHeader) return LogRecord::kHeader;
  if (code == kLogEnd) return LogRecord::kEnd;
  return LogRecord::kUnknown;
}

Decoded<int> DecodeLogPageKey(Bytes prefix) {
  Decoded<int> out;
  if (prefix.empty()) {
    out.fault = Fault::kTruncated;
    return out;
  }
  out.value = prefix[0];
  return out;
}

Decoded<LogPageTrailer> DecodeLogPageTrailer(Bytes trailer) {
  Decoded<LogPageTrailer> out;
  if (trailer.size() < static_cast<size_t>(kLogPageTrailerSize)) {
    out.fault = Fault::kTruncated;
    return out;
  }
  out.value.page = GetI32(trailer.data());
  out.value.left_child = GetI32(trailer.data() + 4);
  return out;
}

Decoded<LogHeaderRecord> DecodeLogHeaderRecord(Bytes bytes) {
  Decoded<LogHeaderRecord> out;
  if (bytes.size() < static_cast<size_t>(kLogHeaderRecordSize)) {
    out.fault = Fault::kTruncated;
    return out;
  }
  out.value.key = GetI16(bytes.data());
  std::copy_n(bytes.data() + 2, kKeyHeaderSize, out.value.image.begin());
  // The image ends at 2 + 26 = 28, so this value fills bytes 28 to 31.
  out.value.new_first_free = GetI32(bytes.data() + 2 + kKeyHeaderSize);
  return out;
}

}  // namespace keyrental::codec
