// CSV as RFC 4180 writes it: fields separated by ",", records ended by
// CR LF, a field in double quotes when it holds ",", a double quote, CR or
// LF, a double quote inside doubled. Text is UTF-8. The separator may be
// another byte (";", as spreadsheets with a decimal comma write, or a tab);
// a field is then quoted when it holds that byte instead of ",".
//
// CsvReader reads records one at a time from a source of bytes given in
// chunks of any size (a record may span any number of chunks), so a file of
// any size is read in the memory of one chunk and one record. ParseCsv is
// the same reader over a text held whole; both give the same records and
// the same errors, whatever the chunk boundaries.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace keyrental::admin::repair {

// One record with the line its first character stands on (from 1).
struct CsvRecord {
  int line = 0;
  std::vector<std::string> fields;
};

// The separators a file may use: ",", ";" and the tab.
inline constexpr char kCsvComma = ',';
bool IsCsvDelimiter(char c);

// The record's text, ended by CR LF.
// REQUIRES: IsCsvDelimiter(delimiter).
std::string FormatCsvRecord(const std::vector<std::string>& fields, char delimiter = kCsvComma);

// Gives up to `size` next bytes of the input into `buffer`: the count, 0 at
// the end of the input, below 0 when the input cannot be read.
using CsvSource = std::function<long(char* buffer, size_t size)>;

// Accepts LF as well as CR LF line ends, a UTF-8 byte order mark at the
// start and a missing line end at the end; quoted fields may span lines.
// Next stops with "line N: reason" in error() for a double quote inside an
// unquoted field, text after a closing quote, or a quoted field that never
// closes; with read_failed() when the source fails.
class CsvReader {
 public:
  static constexpr size_t kChunk = size_t{1} << 20;
  // REQUIRES: IsCsvDelimiter(delimiter).
  explicit CsvReader(CsvSource source, size_t chunk = kChunk, char delimiter = kCsvComma);

  // The next record into `*record` (its strings are reused); false at the
  // end of the input, at a syntax error and when the source fails.
  bool Next(CsvRecord* record);
  const std::string& error() const { return error_; }
  bool read_failed() const { return read_failed_; }

 private:
  // The byte at the read position, or -1 at the end (or a failed read).
  int Peek() {
    if (position_ < buffer_.size()) return static_cast<unsigned char>(buffer_[position_]);
    return Refill() ? static_cast<unsigned char>(buffer_[position_]) : -1;
  }
  bool Refill();
  bool Fail(int line, const char* why);

  CsvSource source_;
  size_t chunk_;
  char delimiter_;
  std::string buffer_;
  size_t position_ = 0;
  bool at_end_ = false;
  bool started_ = false;
  bool stopped_ = false;
  bool read_failed_ = false;
  int line_ = 1;
  std::string error_;
};

// Splits `text` into records with CsvReader. Returns false with
// "line N: reason" in `error` at a syntax error.
bool ParseCsv(std::string_view text, std::vector<CsvRecord>* records, std::string* error,
              char delimiter = kCsvComma);

}  // namespace keyrental::admin::repair
