// Screen formats and the format file beside each register.
//
// Owns the 583-byte screen-format record, the format file (ten records, no
// header) and the conversions of a post into list rows and headings. A list
// format names up to 12 columns (heading, width, field number); slot 0 of a
// format file is the one-post form "EnPostFormat", slot 1 the default list
// "BasFormat", slots 2..9 are free until the format editor fills them.
//
// The screen-format record (583 bytes) and its decoding are the codec's
// (codec/format_file.h).
//
// Every failure on the format file (create, open, seek, read, write, close,
// a record cut short) is a run-time I/O error: `platform::RuntimeError` with
// the DOS error number, or 100 (read) / 101 (write) for a short transfer.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/format_file.h"
#include "platform/dos_files.h"

namespace keyrental::maintenance {

using codec::kColumnFieldOffset;
using codec::kColumnWidthOffset;
using codec::kFormatColumnSize;
using codec::kFormatColumnsOffset;
using codec::kFormatCountOffset;
using codec::kFormatFileSize;
using codec::kFormatMaxColumns;
using codec::kFormatNameOffset;
using codec::kFormatRecordSize;
using codec::kFormatSlots;
using codec::kFormatTextMax;

// Run-time error numbers of a short read or write on a typed file.
constexpr int kDiskReadError = 100;
constexpr int kDiskWriteError = 101;

// The two names a new format file is given.
inline constexpr std::string_view kOnePostFormatName = "EnPostFormat";
inline constexpr std::string_view kBaseFormatName = "BasFormat";

// The cut of a list row (characters).
constexpr int kListLineMax = 100;
// BuildBasFormat fills a list row of this many characters.
constexpr int kBaseRowWidth = 76;

using codec::FormatColumn;
using codec::FormatRecord;
using codec::ScreenFormat;
// The record bytes of a format (texts cut to 40, unused bytes zero).
using codec::EncodeScreenFormat;
// The format held by record bytes; damaged lengths and counts are clamped.
inline ScreenFormat DecodeScreenFormat(const FormatRecord& record) {
  return codec::DecodeScreenFormat(record).value;
}

// What the default list and the rows need to know of one field.
struct FieldInfo {
  std::string name;  // CP437, at most 30
  int width = 0;
  char type = 'S';   // S, I, R, D in either case
};

// Default list format of a register with these fields (name left empty):
// fields in order while the running total of width + 1 stays within 77; the
// field that passes it is cut to the room left on a 76-character row when
// 75 - total before it is above 0; at most 12 columns.
ScreenFormat BuildBasFormat(const std::vector<FieldInfo>& fields);

// Width of a format: widths of its columns plus one separator between each.
int FormatWidth(const ScreenFormat& format);
// Column headings, each padded or cut to its width, one blank between.
std::string HeadingLine(const ScreenFormat& format);
// One list row: each column's field text cut to the width, right-aligned for
// the whole-number and decimal types, left-aligned otherwise, joined by one
// blank and cut to 100 characters. `post_fields[i - 1]` is field i and
// `type_letters[i - 1]` its type letter; a field number outside them gives
// an empty or left-aligned cell.
std::string ListLine(const ScreenFormat& format, std::span<const std::string> post_fields,
                     std::span<const char> type_letters);
// Positions (from 1, in the list window) of the blanks between columns.
std::vector<int> ColumnSeparators(const ScreenFormat& format);

// Format file name: the register name with its extension replaced by "FMT".
// "C:\ZEK\NYCKEL\DATA\KUNDREG.DAT" -> "C:\ZEK\NYCKEL\DATA\KUNDREG.FMT".
std::string FormatFileName(std::string_view register_name);

// An open format file. Not copyable: it owns a DOS handle.
struct FormatFile {
  platform::DosHandle handle = platform::kNoHandle;
  std::string name;  // DOS name
  FormatFile() = default;
  FormatFile(const FormatFile&) = delete;
  FormatFile& operator=(const FormatFile&) = delete;
  bool is_open() const { return handle != platform::kNoHandle; }
};

// Writes a new format file of ten slots: slot 0 "EnPostFormat" without
// columns, slot 1 `base` named "BasFormat", slots 2..9 cleared. The file is
// closed again.
void CreateFormatFile(std::string_view file_name, const ScreenFormat& base);
// True when a directory entry has this name.
bool FormatFileExists(std::string_view file_name);
// REQUIRES: !file.is_open().
void OpenFormatFile(std::string_view file_name, FormatFile& file);
void CloseFormatFile(FormatFile& file);
// REQUIRES: slot 0..9, file open.
ScreenFormat ReadFormatSlot(FormatFile& file, int slot);
void WriteFormatSlot(FormatFile& file, int slot, const ScreenFormat& format);
void ClearFormatSlot(FormatFile& file, int slot);

struct SlotName {
  char slot = '0';   // '0'..'9'
  std::string name;  // cut to 30
};
// Every record in file order with its slot digit and name.
std::vector<SlotName> ListSlotNames(FormatFile& file);

}  // namespace keyrental::maintenance
