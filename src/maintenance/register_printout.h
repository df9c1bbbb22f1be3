// The register printout "UTSKRIFT" (Alt-S of the maintenance screen): a
// filter form, the printer choice, then a run of posts in the current sort
// order written to the output channel, one block per post under the
// one-post form or one row per post under the view's list format.
//
// Printout layout (CP437 text, every line ended by CR LF, 64-line pages):
//   first page     an empty line
//   later pages    a form feed (12) and a line end
//   heading        "REGISTERUTSKRIFT YYYY-MM-DD"
//                  the register name, then "sida: N" right-aligned so that
//                  the line is 68 characters long          (line counter 3)
//   list formats   68 "=", the format's HeadingLine, 68 "=", an empty line
//                  after every page heading                 (+4)
//   one post       per field "name" left-aligned in the longest-name width,
//                  ": " and the stored text; then an empty line (+N+1); a
//                  block goes to a new page when counter + N exceeds 64
//   list row       the ListLine of the post (+1); a new page when
//                  counter + 1 exceeds 64, so a page holds 57 rows
//   end            one form feed (12)
// No margin command or other control string of the printer is sent.
//
// The run starts at the first index entry at or after the filter's key text
// (the last entry when there is none) and ends before the first post that
// does not match the filter, or at the end of the order. Afterwards the
// index stands at the view's current post again; the view's flags are left
// alone, because the screen is restored as it was.
#pragma once

#include <string>
#include <string_view>

#include "maintenance/post_view.h"
#include "registers/post.h"

namespace keyrental::maintenance {

constexpr int kPrintPageLines = 64;
constexpr int kPrintHeadingWidth = 68;

// Alt-S: filter form, printer choice (printer list at column 13, row 7),
// printout, EndPrinting. A printout that fails is shown and the printer
// list offered again. Esc in the form or in the printer list prints
// nothing more and leaves the screen as it was.
void PrintRegister(PostView& view, std::string_view printer_directory);

// The printout itself, written to the open output channel: the posts of the
// run `filter` selects, under the view's format, with page headings and the
// closing form feed; it stops early when the output has failed
// (printing::OutputFailed). Moves the index position of the current key.
void WriteRegisterPrintout(PostView& view, const registers::Post& filter);

// The second heading line: `register_name`, then "sida: " and the page
// number right-aligned in the rest of 68 columns (never cut: a name that
// leaves no room gets the page text right after it).
std::string PrintoutNameLine(std::string_view register_name, int page);

}  // namespace keyrental::maintenance
