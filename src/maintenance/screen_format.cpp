// Screen formats, the format file and list rows.
#include "maintenance/screen_format.h"

#include <algorithm>

#include "platform/program_exit.h"

namespace keyrental::maintenance {
namespace {

using platform::Files;
using platform::RuntimeError;

// Pads with blanks or cuts `text` to `width` (a negative width counts as 0).
std::string Fit(std::string_view text, int width, bool right_aligned) {
  // The sign is tested before the cast, because -1 turned into size_t would be a huge number and
  // the padding would ask for that many blanks.
  size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  std::string cut(text.substr(0, std::min(w, text.size())));
  std::string pad(w - cut.size(), ' ');
  return right_aligned ? pad + cut : cut + pad;
}

// The letters for text and dates fall through to false, which ListLine shows left-aligned.
bool NumericType(char type) { return type == 'I' || type == 'R' || type == 'i' || type == 'r'; }

// Check sends its failures here, and short transfers come directly. An access refusal gets a
// reason added to the text: a symbolic link is asked about first, then the kind of file, and an
// empty kind leaves the read-only wording.
[[noreturn]] void Fail(int number, std::string_view action, std::string_view file_name) {
  std::string what = std::string(action) + " " + std::string(file_name);
  if (number == platform::kDosAccessDenied) {
    std::string kind = platform::RefusedFileKind(file_name);
    what += platform::IsSymbolicLink(file_name) ? ": it is a symbolic link"
            : kind.empty()                      ? ": access denied (the file is read-only)"
                                                : ": " + kind;
  }
  throw RuntimeError{number, what};
}

void Check(int error, std::string_view action, std::string_view file_name) {
  if (error != platform::kDosOk) Fail(error, action, file_name);
}

// The file has no header, so slot 3 starts at byte 3 * 583 = 1749. The product is taken in 64 bits
// and the slot is not range-checked here.
void SeekSlot(FormatFile& file, int slot) {
  int64_t position = 0;
  Check(Files().Seek(file.handle, int64_t{kFormatRecordSize} * slot, platform::SeekFrom::kStart,
                     &position),
        "cannot position in", file.name);
}

}  // namespace

ScreenFormat BuildBasFormat(const std::vector<FieldInfo>& fields) {
  ScreenFormat format;
  int total = 0;
  for (size_t i = 0; i < fields.size() && format.column_count < kFormatMaxColumns; ++i) {
    const FieldInfo& field = fields[i];
    int before = total;
    // The total counts a blank after every column, the last one too, which is why the limit below
    // is 77 for a row of 76. Widths 30, 30 and 20 give totals 31, 62 and 83: the third column is
    // cut to 76 - 62 = 14, and 30 + 1 + 30 + 1 + 14 fills the row exactly.
    total += field.width + 1;
    // Field numbers count from 1, as ListLine expects when it subtracts 1 to index the post.
    FormatColumn column{field.name.substr(0, 30), static_cast<int16_t>(field.width),
                        static_cast<int16_t>(i + 1)};
    if (total <= kBaseRowWidth + 1) {
      format.columns[format.column_count++] = column;
      continue;
    }
    if (kBaseRowWidth - 1 - before > 0) {
      column.width = static_cast<int16_t>(kBaseRowWidth - before);
      format.columns[format.column_count++] = column;
    }
    // Later fields are not tried even if a narrower one would fit, so the columns are an unbroken
    // run from the first field.
    break;
  }
  return format;
}

int FormatWidth(const ScreenFormat& format) {
  int width = 0;
  for (int c = 0; c < format.column_count; ++c) width += format.columns[c].width;
  // Without the test a format with no columns would have the width -1.
  return format.column_count > 0 ? width + format.column_count - 1 : 0;
}

std::string HeadingLine(const ScreenFormat& format) {
  std::string line;
  for (int c = 0; c < format.column_count; ++c) {
    if (c > 0) line += ' ';
    line += Fit(format.columns[c].heading, format.columns[c].width, false);
  }
  return line;
}

std::string ListLine(const ScreenFormat& format, std::span<const std::string> post_fields,
                     std::span<const char> type_letters) {
  std::string line;
  for (int c = 0; c < format.column_count; ++c) {
    const FormatColumn& column = format.columns[c];
    std::string_view text;
    bool numeric = false;
    // The lower bound is tested first, since a negative field number cast to size_t would no
    // longer be negative. Texts and type letters are checked apart, so a field with a text but no
    // letter is still shown.
    if (column.field >= 1 && static_cast<size_t>(column.field) <= post_fields.size()) {
      text = post_fields[column.field - 1];
    }
    if (column.field >= 1 && static_cast<size_t>(column.field) <= type_letters.size()) {
      numeric = NumericType(type_letters[column.field - 1]);
    }
    if (c > 0) line += ' ';
    line += Fit(text, column.width, numeric);
    // Once the row has 100 characters, further columns could only add text that the cut below
    // removes.
    if (line.size() >= kListLineMax) break;
  }
  if (line.size() > kListLineMax) line.resize(kListLineMax);
  return line;
}

std::vector<int> ColumnSeparators(const ScreenFormat& format) {
  std::vector<int> positions;
  int total = 0;
  // The last column has no blank after it and is left out. Widths 10, 5 and 8 give the positions
  // 11 and 17.
  for (int c = 0; c + 1 < format.column_count; ++c) {
    total += format.columns[c].width + 1;
    positions.push_back(total);
  }
  return positions;
}

std::string FormatFileName(std::string_view register_name) {
  size_t dir_end = register_name.find_last_of("\\:");
  size_t name_start = dir_end == std::string_view::npos ? 0 : dir_end + 1;
  size_t dot = register_name.rfind('.');
  // A dot in a directory name is no extension: "C:\DATA.OLD\KUNDREG" becomes
  // "C:\DATA.OLD\KUNDREG.FMT".
  if (dot != std::string_view::npos && dot < name_start) dot = std::string_view::npos;
  std::string_view stem = register_name.substr(0, dot);
  return std::string(stem) + ".FMT";
}

bool FormatFileExists(std::string_view file_name) {
  return Files().GetAttributes(file_name) == platform::kDosOk;
}

void CreateFormatFile(std::string_view file_name, const ScreenFormat& base) {
  ScreenFormat one_post;
  one_post.name = std::string(kOnePostFormatName);
  ScreenFormat named_base = base;
  named_base.name = std::string(kBaseFormatName);
  const FormatRecord cleared = EncodeScreenFormat(ScreenFormat{});
  std::string bytes;
  for (int slot = 0; slot < kFormatSlots; ++slot) {
    const FormatRecord record = slot == 0   ? EncodeScreenFormat(one_post)
                                : slot == 1 ? EncodeScreenFormat(named_base)
                                            : cleared;
    bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
  }
  bool disk_full = false;
  int error = platform::ReplaceFile(file_name, bytes, &disk_full);
  // A full disk is tested first so that it is reported as 101 and not under the number ReplaceFile
  // returned.
  if (disk_full) Fail(kDiskWriteError, "cannot write", file_name);
  Check(error, "cannot create", file_name);
}

void OpenFormatFile(std::string_view file_name, FormatFile& file) {
  platform::DosHandle handle = platform::kNoHandle;
  Check(Files().Open(file_name, platform::OpenMode::kCompatibility, &handle), "cannot open",
        file_name);
  // Stored only after the open succeeded, so a failed open leaves `file` closed.
  file.handle = handle;
  file.name = std::string(file_name);
}

void CloseFormatFile(FormatFile& file) {
  if (!file.is_open()) return;
  platform::DosHandle handle = file.handle;
  // Cleared before the close is checked: if that throws, the file already counts as closed and a
  // second call returns at once.
  file.handle = platform::kNoHandle;
  Check(Files().Close(handle), "cannot close", file.name);
}

ScreenFormat ReadFormatSlot(FormatFile& file, int slot) {
  SeekSlot(file, slot);
  FormatRecord record{};
  size_t done = 0;
  Check(Files().Read(file.handle, record.data(), record.size(), &done), "cannot read", file.name);
  // A slot at or beyond the end of a shortened file also ends here, as a read error 100.
  if (done != record.size()) Fail(kDiskReadError, "cannot read", file.name);
  return DecodeScreenFormat(record);
}

// The whole file is rewritten beside the old one and renamed over it, so a
// power cut in the middle leaves every slot as it was or as it is now; the
// open handle then moves to the new file.
void WriteFormatSlot(FormatFile& file, int slot, const ScreenFormat& format) {
  std::string bytes;
  int64_t position = 0;
  // An earlier ReadFormatSlot leaves the position behind its record; without this rewind the slots
  // before it would be missing from the rewritten file.
  Check(Files().Seek(file.handle, 0, platform::SeekFrom::kStart, &position), "cannot position in",
        file.name);
  char chunk[4096];
  for (;;) {
    size_t done = 0;
    Check(Files().Read(file.handle, chunk, sizeof chunk, &done), "cannot read", file.name);
    if (done == 0) break;
    bytes.append(chunk, done);
  }
  const FormatRecord record = EncodeScreenFormat(format);
  const size_t at = static_cast<size_t>(kFormatRecordSize) * static_cast<size_t>(slot);
  // A file too short for the slot is filled with zero bytes: writing slot 4 needs 2332 + 583 =
  // 2915 bytes. Bytes outside the slot are carried over unchanged.
  if (bytes.size() < at + record.size()) bytes.resize(at + record.size(), '\0');
  std::copy(record.begin(), record.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  bool disk_full = false;
  int error = platform::ReplaceFile(file.name, bytes, &disk_full);
  if (disk_full) Fail(kDiskWriteError, "cannot write", file.name);
  Check(error, "cannot write", file.name);
  // The old handle still refers to the replaced file and would go on showing the old records. A
  // failure before this point leaves it open; a failed reopen leaves `file` closed.
  platform::DosHandle old_handle = file.handle;
  file.handle = platform::kNoHandle;
  Files().Close(old_handle);
  platform::DosHandle handle = platform::kNoHandle;
  Check(Files().Open(file.name, platform::OpenMode::kCompatibility, &handle), "cannot open",
        file.name);
  file.handle = handle;
}

// The record stays in place with empty contents, so the file keeps its length and the other slots
// their numbers.
void ClearFormatSlot(FormatFile& file, int slot) { WriteFormatSlot(file, slot, ScreenFormat{}); }

std::vector<SlotName> ListSlotNames(FormatFile& file) {
  std::vector<SlotName> names;
  for (int slot = 0; slot < kFormatSlots; ++slot) {
    // A file with fewer than ten full records raises the read error here instead of giving a
    // shorter list.
    ScreenFormat format = ReadFormatSlot(file, slot);
    names.push_back({static_cast<char>('0' + slot), format.name.substr(0, 30)});
  }
  return names;
}

}  // namespace keyrental::maintenance
