// Fuzz target: the CSV reader of keyrental-admin import.
//
// The input is a whole CSV file. Properties: the reader returns (never
// crashes or hangs); a refusal names a line ("line N: ...") within the text;
// an accepted file gives records whose lines start at 1 and never go back
// and no record without a field; and writing the records again with the
// writer export uses and reading that back gives the same fields (so what
// import accepts, export reproduces). The text is also read through small
// chunks (a size taken from the input), as import reads a file, and must give
// the same records or the same error as the text read whole. The separator
// (",", ";" or a tab, as --delimiter gives it) is taken from the input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_program.h"
#include "repair_csv.h"

using keyrental::admin::repair::CsvReader;
using keyrental::admin::repair::CsvRecord;
using keyrental::admin::repair::FormatCsvRecord;
using keyrental::admin::repair::ParseCsv;
using keyrental::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const char separators[] = {',', ';', '\t'};
  const char delimiter = size > 0 ? separators[data[0] % 3] : ',';
  std::vector<CsvRecord> records;
  std::string error;
  bool parsed = ParseCsv(text, &records, &error, delimiter);
  {
    size_t chunk = 1 + (size > 0 ? data[size - 1] % 17 : 0);
    size_t given = 0;
    CsvReader reader([&](char* buffer, size_t room) {
      size_t n = std::min({room, chunk, size - given});
      if (n > 0) std::memcpy(buffer, data + given, n);
      given += n;
      return static_cast<long>(n);
    }, chunk, delimiter);
    CsvRecord record;
    size_t i = 0;
    while (reader.Next(&record)) {
      Require(i < records.size(), "no more records through chunks");
      Require(record.line == records[i].line, "the same line through chunks");
      Require(record.fields == records[i].fields, "the same fields through chunks");
      ++i;
    }
    Require(!reader.read_failed(), "a text in memory never fails to read");
    Require(reader.error() == (parsed ? std::string() : error), "the same error through chunks");
    Require(i == records.size(), "the same number of records through chunks");
  }
  if (!parsed) {
    Require(error.rfind("line ", 0) == 0, "a refusal names its line");
    long line = std::strtol(error.c_str() + 5, nullptr, 10);
    long lines = 1;  // a record ends with CR LF, LF or a lone CR
    for (char c : text) lines += c == '\n' || c == '\r' ? 1 : 0;
    Require(line >= 1 && line <= lines + 1, "the refused line is within the text");
    return 0;
  }
  int previous = 1;
  std::string again;
  for (const CsvRecord& record : records) {
    Require(record.line >= previous, "lines never go back");
    Require(!record.fields.empty(), "every record has a field");
    previous = record.line;
    again += FormatCsvRecord(record.fields, delimiter);
  }
  // A byte order mark opening the first value would be taken for the file's
  // own when read back; code page 437 has no such character, so no register
  // value holds one and export never writes it.
  if (!records.empty() && records.front().fields.front().rfind("\xEF\xBB\xBF", 0) == 0) return 0;
  std::vector<CsvRecord> reread;
  Require(ParseCsv(again, &reread, &error, delimiter), "what the writer writes, the reader reads");
  Require(reread.size() == records.size(), "the same number of records");
  for (size_t i = 0; i < records.size(); ++i) {
    Require(reread[i].fields == records[i].fields, "the same fields after writing and reading");
  }
  return 0;
}
