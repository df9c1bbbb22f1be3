// RFC 4180 CSV.
#include "repair_csv.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace keyrental::admin::repair {

// Writes CSV records and reads them back through a buffer that is refilled on demand. Next drives
// the reading: Peek looks at the byte at position_ and calls Refill when the buffer runs out, so a
// doubled quote or a CR LF split between two chunks reads the same as one inside a chunk. After
// the end, a syntax error or a failed read, stopped_ stays set and later calls return false.
// ParseCsv runs a text in memory through the same reader.
bool IsCsvDelimiter(char c) { return c == ',' || c == ';' || c == '\t'; }

std::string FormatCsvRecord(const std::vector<std::string>& fields, char delimiter) {
  // The array has no terminating NUL, so its size is passed along. With ";" as delimiter, a,b
  // stays bare, while a"b becomes "a""b".
  const char specials[] = {delimiter, '"', '\r', '\n'};
  const std::string_view special(specials, sizeof specials);
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += delimiter;
    const std::string& f = fields[i];
    if (f.find_first_of(special) == std::string::npos) {
      line += f;
      continue;
    }
    line += '"';
    for (char c : f) {
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
  }
  line += "\r\n";
  return line;
}

CsvReader::CsvReader(CsvSource source, size_t chunk, char delimiter)
    : source_(std::move(source)), chunk_(std::max<size_t>(chunk, 1)), delimiter_(delimiter) {}

// Keeps the bytes not read yet and appends the next chunk after them.
bool CsvReader::Refill() {
  if (at_end_ || read_failed_) return false;
  // This moves the unread bytes to the front, so an index into buffer_ taken before a refill is
  // stale afterwards.
  buffer_.erase(0, position_);
  position_ = 0;
  size_t held = buffer_.size();
  buffer_.resize(held + chunk_);
  long got = source_(buffer_.data() + held, chunk_);
  buffer_.resize(held + static_cast<size_t>(std::max(got, 0L)));
  if (got < 0) read_failed_ = true;
  if (got == 0) at_end_ = true;
  return got > 0;
}

bool CsvReader::Fail(int line, const char* why) {
  stopped_ = true;
  // Peek reports a failed read as -1, just like the end, so a syntax message here could blame the
  // file for a source failure.
  if (!read_failed_) error_ = "line " + std::to_string(line) + ": " + why;
  return false;
}

bool CsvReader::Next(CsvRecord* record) {
  if (stopped_) return false;
  if (!started_) {
    started_ = true;
    // A source may give one byte at a time, so the mark is compared only once three bytes are held
    // or the input has ended.
    while (buffer_.size() < 3 && Refill()) {
    }
    if (buffer_.compare(0, 3, "\xEF\xBB\xBF") == 0) position_ = 3;
  }
  if (Peek() < 0) {
    stopped_ = true;
    return false;
  }
  record->line = line_;
  std::vector<std::string>& fields = record->fields;
  size_t count = 0;
  for (;;) {  // one field per turn
    if (count == fields.size()) fields.emplace_back();
    std::string& field = fields[count++];
    field.clear();
    if (Peek() == '"') {
      int opened = line_;
      ++position_;
      for (;;) {
        int c = Peek();
        if (c < 0) return Fail(opened, "a quoted field is not closed");
        ++position_;
        if (c == '"') {
          if (Peek() == '"') {
            field += '"';
            ++position_;
            continue;
          }
          break;
        }
        if (c == '\n') ++line_;
        field += static_cast<char>(c);
      }
      int c = Peek();
      if (c >= 0 && c != delimiter_ && c != '\r' && c != '\n') {
        return Fail(line_, "text after the closing double quote of a field");
      }
    } else {
      // The field's bytes a chunk at a time, up to the first delimiter.
      for (;;) {
        size_t end = position_;
        while (end < buffer_.size()) {
          char c = buffer_[end];
          if (c == delimiter_ || c == '\r' || c == '\n') break;
          if (c == '"') return Fail(line_, "a double quote inside a field that is not quoted");
          ++end;
        }
        field.append(buffer_, position_, end - position_);
        position_ = end;
        if (end < buffer_.size() || !Refill()) break;
      }
    }
    // A delimiter promises another field, even at the end of the text: "a," gives "a" and an empty
    // field.
    if (Peek() == delimiter_) {
      ++position_;
      continue;
    }
    break;
  }
  fields.resize(count);
  // End of the record: CR LF, LF, a lone CR, or the end of the text.
  if (Peek() == '\r') ++position_;
  if (Peek() == '\n') ++position_;
  ++line_;
  // The record may have been cut short by the failed read, so it is not handed out.
  if (read_failed_) {
    stopped_ = true;
    return false;
  }
  return true;
}

bool ParseCsv(std::string_view text, std::vector<CsvRecord>* records, std::string* error,
              char delimiter) {
  records->clear();
  size_t given = 0;
  CsvReader reader([&](char* buffer, size_t size) {
    size_t n = std::min(size, text.size() - given);
    if (n > 0) std::memcpy(buffer, text.data() + given, n);
    given += n;
    return static_cast<long>(n);
  }, CsvReader::kChunk, delimiter);
  CsvRecord record;
  while (reader.Next(&record)) records->push_back(record);
  if (!reader.error().empty()) {
    *error = reader.error();
    return false;
  }
  return true;
}

}  // namespace keyrental::admin::repair
