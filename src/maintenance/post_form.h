// The one-post edit form and the field editor it is built on.
//
// `EditPostForm` shows every field of a register as a labelled row (key part
// marker, name, ":" and the value of its type), edits one field at a time,
// moves between fields with Enter, Up, Down, Home and End, and returns the
// exit key that ended it; the post then holds the edited values, numbers
// normalised (whole numbers without leading zeros, decimals with two).
//
// A form wider than the screen (longest name + largest width + 5 beyond the
// screen) is cut at column 79 (the frame, when there is one, stands in
// column 80): a value area that does not fit shows as much as fits, and the
// whole value stays editable because the field scrolls horizontally inside
// the visible part while the cursor moves through it.
//
// A refused entry (a number that is not one of its type, a date that is not
// a calendar date) shows its error text on the message row. Storing (any
// exit key but Esc) checks every date field again, so a wrong date left
// with an arrow is never stored: its error text is shown and the cursor goes
// back to it. `EditQueryForm` is the form of the search and filter: an empty
// field there means "any value" and stays empty (a typed 0 still means 0),
// and dates are not checked on storing, since a part of a date is a prefix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "registers/post.h"

namespace keyrental::maintenance {

// The rightmost screen column a form's value may use.
constexpr int kFormRightColumn = 79;

// The line editor of the forms. Edits `text` (at most `max_length`
// characters) in a field of `visible` columns at screen (column, row) of the
// full screen, scrolling the text sideways when it is longer than the field.
// Rules of the system's line editor: the first accepted character replaces
// the text; Backspace deletes before the cursor (under it on the first
// place); Tab / Ctrl-O move the cursor right / left; Enter ends; Esc ends and
// empties the text; an extended key ends and keeps the text; Ctrl-C ends the
// program. Marker mode 1 shows the empty part as underscores, 0 as blanks.
// Returns the ending key code.
int EditScrolling(int column, int row, int visible, int max_length, std::string& text,
                  int marker_mode);

// The edit form at (left, top) of the screen, `rows` rows high, on `post`.
// The exit list holds key codes ended by 0 (or the list's end). With the
// frame flag a frame with `title` is drawn around the form first.
int EditPostForm(int16_t handle, int left, int top, int rows, registers::Post& post,
                 const std::vector<int>& exit_keys, bool frame, std::string_view title);
// The same form for a search or filter pattern (see above).
int EditQueryForm(int16_t handle, int left, int top, int rows, registers::Post& post,
                  const std::vector<int>& exit_keys, bool frame, std::string_view title);

}  // namespace keyrental::maintenance
