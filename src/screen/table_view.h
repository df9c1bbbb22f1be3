// The table view: rows of the caller's arrays shown as a framed grid with
// headings, moved through, paged, searched and (for editable columns)
// edited in place, with rows inserted and deleted.
//
// The columns (at most 20) belong to the caller: they are part of the view's
// setup (`TableSetup::definitions`), filled with `DefineColumn` and passed by
// value; nothing is kept between calls. A column refers to the caller's array
// through a typed span (`ColumnData`): element k of the view (row k, from 1)
// is element k - 1 of the span, so the arrays must outlive the call. The view reads and writes those arrays directly
// (edits, Ins and Del shift every column); it never touches an element
// beyond a span's end: the view's maximum and last row are cut to the
// shortest defined column.
//
// Column types: 'B' byte (uint8_t), 'I' signed 16-bit (int16_t), 'R' real
// (double), 'S' text and 'D' date text (std::string of CP437 bytes, at most
// "decimals or maximum length" characters stored).
//
// Invariant of the view: screen line l shows row (row - line + l).
// Geometry for a table at (x0, y0) with c visible lines: frame top on row
// y0, headings on y0 + 1, separator on y0 + 2, data lines y0 + 3 to
// y0 + c + 2, bottom on y0 + c + 3; column i's cell starts at screen column
// x0 + x(i) where x(1) = 1, x(i) = x(i-1) + width(i-1) + 1; the frame is
// W = sum(width + 1) + 1 columns wide.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "screen/input_fields.h"

namespace keyrental::screen {

constexpr int kMaxColumns = 20;
// KeyCode of the view before any key; not interactive views return it.
constexpr KeyCode kKeyNone = 999;
// KeyCode of a key the view has used up (Up, F3).
constexpr KeyCode kKeyConsumed = 99;

// The caller's array behind one column.
using ColumnData = std::variant<std::monostate, std::span<uint8_t>, std::span<int16_t>,
                                std::span<double>, std::span<std::string>>;

struct ColumnDefinition {
  ColumnData data;
  char type = 0;           // 'B', 'I', 'R', 'S', 'D'; 0 = not defined
  int display_width = 0;   // characters on screen
  int write_width = 0;     // minimum field width of a written value (right-aligned)
  int decimals = 0;        // 'R': decimals shown; 'S' / 'D': maximum text length
  double minimum = 0;      // limits of 'B', 'I' (cut to integers) and 'R' cells
  double maximum = 0;
  std::string heading;     // cut to the display width
  bool editable = false;
};

// The column definitions of one view; column i is element i - 1.
using TableColumns = std::array<ColumnDefinition, kMaxColumns>;

// Defines column `number` (1..20) of `columns`. Returns false and leaves the
// column undefined when the number is out of range, the type letter is
// unknown or the data does not match it ('B' needs span<uint8_t>, 'I'
// span<int16_t>, 'R' span<double>, 'S' and 'D' span<std::string>).
bool DefineColumn(TableColumns& columns, ColumnData data, char type, int number, int display_width,
                  int write_width, int decimals_or_max_length, double minimum, double maximum,
                  std::string_view heading, bool editable);
// The definition of column `number`; an undefined column when out of 1..20.
const ColumnDefinition& Column(const TableColumns& columns, int number);

// Exit keys: up to 20 codes, a 0 ends the list early.
using ExitKeys = std::array<KeyCode, 20>;

// Allowed keys: up to 15 codes, a 0 ends the list early, a first entry of
// -1 allows every key; and the free-move flag (move to every row up to the
// last row, not only the used rows).
struct AllowedKeys {
  std::array<KeyCode, 15> keys{};
  bool free_move = false;
};

// The system's allowed-key lists.
AllowedKeys ListKeys();  // Up Down PgUp PgDn Home End Del, free move
AllowedKeys EditKeys();  // Up Down Right Left PgUp PgDn Home End Del Ins F3 Enter, free move
AllowedKeys PickKeys();  // Up Down PgUp PgDn Home End F3 Enter, no free move

// An exit list from up to 20 keys.
ExitKeys MakeExitKeys(std::initializer_list<KeyCode> keys);

bool KeyInExitList(KeyCode key, const ExitKeys& exit_keys);
bool KeyAllowed(KeyCode key, const AllowedKeys& allowed);

// True when some column of the first `count` holds data in `row`: a
// non-zero byte or integer, a non-empty text, or a real that is not 0 at the
// column's decimals.
bool RowHasData(const TableColumns& columns, int row, int count);

// The fixed arguments of one view.
struct TableSetup {
  int x0 = 1;               // screen column of the frame's left edge
  int y0 = 1;               // screen row of the frame's top line
  int lines = 1;            // c: visible data lines
  int columns = 1;          // d: columns shown (1..20), the first d of `definitions`
  int max_rows = 0;         // e: limit for Ins and for rows added by editing
  int first_row = 1;        // f: lowest row the view moves to
  int last_row = 0;         // g: highest row shown with data and moved to
  ExitKeys exit_keys{};
  AllowedKeys allowed{};
  std::string title;        // on the top line; empty = none
  bool highlight = true;    // the current row in Highlight colour
  bool interactive = true;  // false: draw and return at once
  // A read-only table only: a typed field character (33..255) ends the
  // view and is its key, for picking a row by typing its number.
  bool characters = false;
  TableColumns definitions{};  // the columns, set with DefineColumn
};

// The view state, in and out.
struct TableCursor {
  int used_rows = 0;  // u: rows holding data
  int row = 1;        // current row
  int line = 0;       // current screen line; 0 on entry = settle (1 when u > c, else row)
  int column = 1;     // current column
  KeyCode key = kKeyNone;  // out: the exit key, or 999 when not interactive
};

// Draws the table and, when interactive, runs it until an exit key. On
// return the window is the full screen and the table stays drawn.
void TableView(const TableSetup& setup, TableCursor& cursor);

// Geometry (see the header comment).
int ColumnOffset(const TableColumns& columns, int column);  // x(i)
int TableFrameWidth(const TableColumns& columns, int count);  // W of the first `count` columns
// Screen column where the title starts: x0 + trunc(W / 2 - length / 2).
int TableTitleColumn(int x0, int frame_width, int title_length);

}  // namespace keyrental::screen
