// The printer commands printouts send: the left-margin command in the
// chosen printer's own language and the new-page string, all built from the
// loaded definition (printer_definition.h) and written with
// `WriteControl`, without a line end.
//
// A template is a control string in which "#" (code 35) marks where a
// number goes; the number is put in as PARAMMODE says: "STR" its decimal
// text, "CHR" one character with its low byte as code, "ASC" the decimal
// code of the first character of its decimal text (7 gives "55"). Any other
// PARAMMODE puts in nothing. Results are cut to 80 characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace keyrental::printing {

// The text that stands for `n` in a template under `parammode`.
std::string NumberText(int16_t n, std::string_view parammode);

// MARGMODE "2": MarginBothCommand(n, 0). Otherwise VMARG with its first
// "#" replaced by the number text of n, or VMARG unchanged without "#".
std::string LeftMarginCommand(int16_t n);

// VMARGHMARG with its first "#" replaced by the number text of `left` and
// the next one by that of `right`; with a single "#", the text of `right`
// goes in front of the whole; without "#", VMARGHMARG unchanged.
std::string MarginBothCommand(int16_t left, int16_t right);

// NYSID, the new-page string.
const std::string& NewPageCommand();

}  // namespace keyrental::printing
