/*
 * Fills printer command templates from the loaded definition with margin numbers. NumberText
 * shapes each number, FillNext puts it in place of a "#", and Cut limits the finished command,
 * inserted numbers included. Nothing is sent here; the caller gets the string.
 */
#include "printing/print_output.h"

#include "printing/printer_definition.h"

namespace keyrental::printing {
namespace {

// Replaces the first "#" at or after `from` with `insert`; returns the
// position after the insertion, or npos when there was no "#".
size_t FillNext(std::string& text, size_t from, const std::string& insert) {
  size_t mark = text.find('#', from);
  if (mark == std::string::npos) return mark;
  text.replace(mark, 1, insert);
  // Searching on from here keeps an inserted "#" from being taken for the next mark: under "CHR"
  // the number 35 is itself "#".
  return mark + insert.size();
}

std::string Cut(std::string text) {
  if (text.size() > kControlStringMax) text.resize(kControlStringMax);
  return text;
}

}  // namespace

std::string NumberText(int16_t n, std::string_view parammode) {
  std::string decimal = std::to_string(n);
  if (parammode == "STR") return decimal;
  // Only the low byte counts, so 300 gives code 44.
  if (parammode == "CHR") return std::string(1, static_cast<char>(n & 0xFF));
  // For a negative number the first character is the minus sign, so -5 gives "45".
  if (parammode == "ASC") return std::to_string(static_cast<unsigned char>(decimal.front()));
  return {};
}

std::string LeftMarginCommand(int16_t n) {
  const PrinterDefinition& definition = LoadedDefinition();
  if (definition.margmode == "2") return MarginBothCommand(n, 0);
  std::string command = definition.control(kVmarg);
  FillNext(command, 0, NumberText(n, definition.parammode));
  return Cut(command);
}

std::string MarginBothCommand(int16_t left, int16_t right) {
  const PrinterDefinition& definition = LoadedDefinition();
  std::string command = definition.control(kVmargHmarg);
  size_t after = FillNext(command, 0, NumberText(left, definition.parammode));
  if (after == std::string::npos) return Cut(command);
  std::string right_text = NumberText(right, definition.parammode);
  // With template "a#b", left 5, right 70 and "STR", the result is "70a5b".
  if (FillNext(command, after, right_text) == std::string::npos) command.insert(0, right_text);
  return Cut(command);
}

const std::string& NewPageCommand() { return LoadedDefinition().control(kNysid); }

}  // namespace keyrental::printing
