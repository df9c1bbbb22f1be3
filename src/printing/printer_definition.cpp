/*
 * Turns a printer definition file into a PrinterDefinition and keeps the one in force.
 * ReadPrinterDefinition takes the output name from the first line and hands each later line to
 * ApplySettingLine, which stores text settings as they stand and passes number lists to
 * AppendCodes. Reading neither judges nor loads the result: the caller does that with
 * DefinitionProblem and SetLoadedDefinition.
 */
#include "printing/printer_definition.h"

#include "platform/file_bounds.h"
#include "printing/charset.h"
#include "printing/text_lines.h"
#include "text/text.h"

namespace keyrental::printing {
namespace {

PrinterDefinition& Loaded() {
  static PrinterDefinition loaded;
  return loaded;
}

// Appends the codes of a control value to `control`, up to its maximum.
void AppendCodes(std::string_view value, std::string& control) {
  // An empty value names no code at all; a blank-separated list always has
  // one piece more than it has blanks.
  if (value.empty()) return;
  size_t pieces = 0;
  size_t start = 0;
  for (;;) {
    size_t blank = value.find(' ', start);
    std::string_view piece =
        value.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start);
    // This limit starts afresh with each line, while the limit on `control` counts the codes of
    // all lines for that keyword.
    if (pieces == kNumbersPerLineMax) return;
    ++pieces;
    if (control.size() < kControlStringMax) {
      // Only the low byte is kept: "27 300" appends the codes 27 and 44 (300 - 256).
      control.push_back(static_cast<char>(text::TextToLong(piece) & 0xFF));
    }
    if (blank == std::string_view::npos) return;
    start = blank + 1;
  }
}

}  // namespace

ControlKeyword ControlKeywordNamed(std::string_view name) {
  for (int k = 0; k < kControlKeywordCount; ++k) {
    // The position is cast straight to the enumerator, so a new keyword must go in the same place
    // in the enum and in the name table.
    if (kControlKeywordNames[k] == name) return static_cast<ControlKeyword>(k);
  }
  return kControlKeywordCount;
}

void ApplySettingLine(std::string_view line, PrinterDefinition& definition) {
  size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;
  std::string_view keyword = line.substr(0, equals);
  std::string value;
  for (char c : line.substr(equals + 1)) {
    if (c == '#') {
      // "27 #" becomes "27 35", but a "#" beside a digit joins its number: "1#" becomes "135", a
      // single code.
      value += "35";
    } else {
      value.push_back(c);
    }
  }
  if (keyword == "PARAMMODE" || keyword == "PRTYP" || keyword == "MARGMODE") {
    // The replacement of "#" can make a value longer than the line it came from: "PRTYP=" and 74
    // "#" give 148 characters.
    if (value.size() > kTextSettingMax) value.resize(kTextSettingMax);
    std::string& target = keyword == "PARAMMODE" ? definition.parammode
                          : keyword == "PRTYP"   ? definition.prtyp
                                                 : definition.margmode;
    // A repeated text setting replaces the earlier one, unlike control codes, which add up.
    target = value;
    return;
  }
  ControlKeyword control = ControlKeywordNamed(keyword);
  if (control == kControlKeywordCount) return;
  AppendCodes(value, definition.controls[control]);
}

int ReadPrinterDefinition(std::string_view dos_name, PrinterDefinition& definition) {
  // Cleared first because control codes are appended; codes already in `definition` would
  // otherwise stay in front of the new ones.
  definition = PrinterDefinition{};
  DosTextReader reader;
  int error = reader.Open(dos_name, platform::kPrinterDefinitionBound);
  if (error != platform::kDosOk) return error;
  std::string line;
  if (reader.ReadLine(kOutputNameMax, &line)) {
    definition.output_name = line;
    while (reader.ReadLine(kSettingLineMax, &line)) ApplySettingLine(line, definition);
  }
  definition.too_large = reader.too_large();
  error = reader.error();
  int close_error = reader.Close();
  // The file is closed even after a failed read, and the read error then takes precedence over
  // that of the close.
  return error != platform::kDosOk ? error : close_error;
}

int ReadDefinitionHeader(std::string_view dos_name, std::string* line1, std::string* line2) {
  line1->clear();
  line2->clear();
  DosTextReader reader;
  int error = reader.Open(dos_name, platform::kPrinterDefinitionBound);
  if (error != platform::kDosOk) return error;
  if (reader.ReadLine(kOutputNameMax, line1)) reader.ReadLine(kOutputNameMax, line2);
  error = reader.error();
  int close_error = reader.Close();
  return error != platform::kDosOk ? error : close_error;
}

std::string_view DefinitionProblem(const PrinterDefinition& definition) {
  // Checked first, because a file cut at its bound may lack settings, and a message about one of
  // them would hide the real cause.
  if (definition.too_large) return kTooLargeMessage;
  const std::string& p = definition.parammode;
  if (p != "STR" && p != "CHR" && p != "ASC") return kParammodeMessage;
  const std::string& t = definition.prtyp;
  if (t != "ROM8" && t != "PC7" && t != "PC8" && t != kUtf8PrinterType) return kPrtypMessage;
  const std::string& m = definition.margmode;
  if (m != "1" && m != "2") return kMargmodeMessage;
  return {};
}

// PARAMMODE, PRTYP and MARGMODE stay empty, which DefinitionProblem would reject; LoadDefinition
// stores this definition without asking it.
PrinterDefinition PrintToFileDefinition() {
  PrinterDefinition definition;
  definition.output_name = kPrintFileName;
  definition.controls[kNysid] = std::string(33, '*');
  return definition;
}

const PrinterDefinition& LoadedDefinition() { return Loaded(); }
void SetLoadedDefinition(const PrinterDefinition& definition) { Loaded() = definition; }
void ResetLoadedDefinition() { Loaded() = PrinterDefinition{}; }

}  // namespace keyrental::printing
