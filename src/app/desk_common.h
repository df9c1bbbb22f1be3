// What the desk's tasks share: opening a key-rental register for a task,
// finding a post by the exact text of its key field, and the small text
// forms the printouts use.
//
// Every task opens the registers it needs with OpenDeskRegister when it
// starts and closes them (CloseDeskRegister) before it returns, so no
// register stays open between two menu choices.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "registers/post.h"
#include "registers/registers.h"

namespace keyrental::app {

using registers::Post;
using registers::RegisterHandle;

// The printer directory every printout of the desk chooses from.
constexpr std::string_view kDeskPrinterDirectory = "C:\\ZEK\\PRINTER\\";

// Opens the register at `path` on drive C and selects `key`. The register
// layer ends the program when the register cannot be opened.
RegisterHandle OpenDeskRegister(std::string_view path, int16_t key);

// Closes a register the task opened; `handle` becomes 0. A close that fails
// has shown its box ("01-1") and the desk goes on: the task is over.
void CloseDeskRegister(RegisterHandle& handle);

// Looks up `text` in the current key of `handle` (SearchPostByText) and
// reads the post found into `post`. Found only when field `field` of that
// post equals `text` exactly: the register layer matches the first part by
// prefix, so a search for key "A1" would otherwise stop on "A10". `number`
// is the post examined (0 when there was none); the key's position stays on
// it, so a walk can go on from there.
bool FindPostExactly(RegisterHandle handle, int field, std::string_view text, int32_t& number,
                     Post& post);

// The date of a lending or a return, read as ReadDateField reads it (the
// field at (column, row) after the label, accept-any-key on) and asked
// again, whatever key ended it (Esc excepted), until it is a calendar date
// not after today:
// - an empty or impossible date (270231) gets the date field's own error,
//   a beep, and stays in the field as typed to be corrected (ReadDateField
//   itself would start its new attempt from `initial`, today, so a second
//   Enter would take today in its place);
// - a date after today shows kDateAfterToday.
// A lending or return stored under an empty or invalid date could never be
// listed or removed by its date later. Returns at most 6 characters.
std::string ReadDeskDate(int column, int row, std::string_view label, std::string_view initial,
                         int16_t& key);

// "DATUMET ÄR SENARE ÄN DAGENS !".
constexpr std::string_view kDateAfterToday = "DATUMET \x8ER SENARE \x8EN DAGENS !";

// A date YYMMDD as a day count by the desk's century rule (YY below 80 is
// 20YY, else 19YY: 991231 is the day before 000101); false when the text is
// not six digits of a calendar date (registers::DayOfDate).
bool DeskDay(std::string_view date, int32_t& day);
// Whether date `a` lies after date `b` (both YYMMDD, DeskDay); false when
// either is no date.
bool DeskDateAfter(std::string_view a, std::string_view b);

// `text` right-aligned in `width` characters; a longer text is kept whole.
std::string RightAligned(std::string_view text, int width);

// The 72-character double rule of the printouts.
std::string DoubleRule();

}  // namespace keyrental::app
