// CSV as RFC 4180 writes it: fields separated by ",", records ended by
// CR LF, a field in double quotes when it holds ",", a double quote, CR or
// LF, a double quote inside doubled. Text is UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keyrental::admin::repair {

// One record with the line its first character stands on (from 1).
struct CsvRecord {
  int line = 0;
  std::vector<std::string> fields;
};

// The record's text, ended by CR LF.
std::string FormatCsvRecord(const std::vector<std::string>& fields);

// Splits `text` into records. Accepts LF as well as CR LF line ends, a UTF-8
// byte order mark at the start and a missing line end at the end; quoted
// fields may span lines. Returns false with "line N: reason" in `error` for
// a double quote inside an unquoted field, text after a closing quote, or a
// quoted field that never closes.
bool ParseCsv(std::string_view text, std::vector<CsvRecord>* records, std::string* error);

}  // namespace keyrental::admin::repair
