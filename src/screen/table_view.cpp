// The table view: column definitions, key lists, drawing, movement,
// editing, Ins / Del and the F3 search.
#include "screen/table_view.h"

#include <algorithm>

#include "screen/input_fields.h"
#include "screen/input_values.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/table_cells.h"

namespace keyrental::screen {
namespace {

// Box characters of the grid (code page 437).
constexpr uint8_t kTeeDown = 209;     // ╤
constexpr uint8_t kCross = 216;       // ╪
constexpr uint8_t kTeeUp = 207;       // ╧
constexpr uint8_t kTeeRight = 204;    // ╠
constexpr uint8_t kTeeLeft = 185;     // ╣
constexpr uint8_t kThinVertical = 179;  // │

constexpr std::string_view kNotFound = "FINNS EJ !!";
constexpr int kNotFoundSeconds = 3;

// Gives Column a valid reference to return for a number outside 1..kMaxColumns. The object is
// static, so the reference stays good after the call.
const ColumnDefinition& EmptyColumn() {
  static const ColumnDefinition empty;
  return empty;
}

// The letter must name exactly the alternative held by the variant: 'S' and 'D' both need strings,
// and an unknown letter fails whatever the data. DefineColumn refuses a mismatch, so a stored type
// agrees with its data.
bool DataMatchesType(const ColumnData& data, char type) {
  switch (type) {
    case 'B':
      return std::holds_alternative<std::span<uint8_t>>(data);
    case 'I':
      return std::holds_alternative<std::span<int16_t>>(data);
    case 'R':
      return std::holds_alternative<std::span<double>>(data);
    case 'S':
    case 'D':
      return std::holds_alternative<std::span<std::string>>(data);
    default:
      return false;
  }
}

// The running state of one TableView call.
struct View {
  // Fixed for the call.
  int x0, y0, c, d, e, f;
  ExitKeys exit_keys;
  AllowedKeys allowed;
  bool highlight;
  bool any_editable;
  bool characters;
  // Refers to the definitions in the caller's setup without copying them, so they must outlive the
  // view.
  const TableColumns& columns;
  // Changed by Ins and Del "for the rest of the call".
  int g;
  // The shortest defined column's element count. It caps g when InsertRow raises it.
  int capacity;
  // The caller's state.
  TableCursor& cursor;
};

const ColumnDefinition& Def(const View& v, int column) { return Column(v.columns, column); }

// ColumnOffset starts at 1, so column 1 begins at x0 + 1, just inside the left border.
int CellColumn(const View& v, int column) { return v.x0 + ColumnOffset(v.columns, column); }
int LineRow(const View& v, int line) { return v.y0 + 2 + line; }
int FirstVisibleRow(const View& v) { return v.cursor.row - v.cursor.line + 1; }

// ------------------------------------------------------------------ drawing

// One grid line: left char, then per column `width` fill characters followed
// by the inner separator (the last column by the right char).
std::string GridLine(const View& v, uint8_t left, uint8_t fill, uint8_t inner, uint8_t right) {
  std::string line(1, static_cast<char>(left));
  for (int i = 1; i <= v.d; ++i) {
    line.append(static_cast<size_t>(std::max(Def(v, i).display_width, 0)), static_cast<char>(fill));
    line.push_back(static_cast<char>(i == v.d ? right : inner));
  }
  return line;
}

// The frame goes first because its lines span the full width; the title and the headings are then
// written over it.
void DrawTableFrame(const View& v, std::string_view title) {
  const ColourEntry saved = SaveColour();
  SetColour(Frame);
  WriteAt(v.x0, v.y0, GridLine(v, kDoubleTopLeft, kDoubleHorizontal, kTeeDown, kDoubleTopRight));
  const std::string open_line = GridLine(v, kDoubleVertical, ' ', kThinVertical, kDoubleVertical);
  WriteAt(v.x0, v.y0 + 1, open_line);
  WriteAt(v.x0, v.y0 + 2, GridLine(v, kTeeRight, kDoubleHorizontal, kCross, kTeeLeft));
  for (int line = 1; line <= v.c; ++line) WriteAt(v.x0, LineRow(v, line), open_line);
  WriteAt(v.x0, v.y0 + v.c + 3,
          GridLine(v, kDoubleBottomLeft, kDoubleHorizontal, kTeeUp, kDoubleBottomRight));
  if (!title.empty()) {
    SetColour(FrameTitle);
    const int frame_width = TableFrameWidth(v.columns, v.d);
    WriteAt(TableTitleColumn(v.x0, frame_width, static_cast<int>(title.size())), v.y0, title);
  }
  SetColour(Label);
  for (int i = 1; i <= v.d; ++i) WriteAt(CellColumn(v, i), v.y0 + 1, Def(v, i).heading);
  RestoreColour(saved);
}

// Writes only inside the cells, so the separators from DrawTableFrame stay. Each cell is blanked
// before its text, which removes leftovers, and a row outside 1..g stays blank. After a deletion
// has lowered g from 10 to 9, the line of row 10 is therefore cleared by the next redraw.
void DrawRow(const View& v, int line, int row, ColourRole role) {
  if (line < 1 || line > v.c) return;
  const ColourEntry saved = SaveColour();
  SetColour(role);
  for (int i = 1; i <= v.d; ++i) {
    const int x = CellColumn(v, i);
    MarkField(x, LineRow(v, line), std::max(Def(v, i).display_width, 0), kMarkBlanks);
    if (row >= 1 && row <= v.g) WriteAt(x, LineRow(v, line), CellText(Def(v, i), row));
  }
  RestoreColour(saved);
}

void DrawRows(const View& v, int first_row) {
  for (int line = 1; line <= v.c; ++line) DrawRow(v, line, first_row + line - 1, Normal);
}

void RedrawAll(const View& v) { DrawRows(v, FirstVisibleRow(v)); }

// Keeps the current line inside 1..c and never above the first row, so the
// view's invariant stays meaningful whatever the caller passed.
void KeepLineInRange(View& v) {
  TableCursor& t = v.cursor;
  t.line = std::clamp(t.line, 1, std::max(v.c, 1));
  t.line = std::max(1, std::min(t.line, t.row - v.f + 1));
}

// ------------------------------------------------------------------ movement

void StepUp(View& v) {
  TableCursor& t = v.cursor;
  if (t.row <= v.f) return;
  --t.row;
  --t.line;
  if (t.line < 1) {
    t.line = 1;
    RedrawAll(v);  // the data lines scroll down one line
  }
}

// Checks no row limit itself, so callers must first ask MayStepDown or MayWrapDown.
void StepDown(View& v) {
  TableCursor& t = v.cursor;
  ++t.row;
  ++t.line;
  if (t.line > v.c) {
    t.line = v.c;
    RedrawAll(v);  // the data lines scroll up one line
  }
}

bool MayStepDown(const View& v) {
  const TableCursor& t = v.cursor;
  return v.allowed.free_move ? t.row < v.g : t.row < t.used_rows;
}

// Right and Enter past the last column. Without free move the last used row
// may open the next one, but never a row beyond the maximum rows.
bool MayWrapDown(const View& v) {
  const TableCursor& t = v.cursor;
  if (!KeyAllowed(kKeyDown, v.allowed)) return false;
  if (v.allowed.free_move) return t.row < v.g;
  // With 4 used rows and e = 10, row 4 may open row 5. From row 5 the test 5 <= 4 fails until
  // RunView has counted row 5 as used, so empty rows can't be opened one after another.
  return t.row <= t.used_rows && t.row < v.e;
}

// Past the last column the cursor goes on at column 1 of the next row, or stays on the last column
// when no step down is permitted.
void MoveRight(View& v) {
  TableCursor& t = v.cursor;
  ++t.column;
  if (t.column <= v.d) return;
  if (MayWrapDown(v)) {
    StepDown(v);
    t.column = 1;
  } else {
    t.column = v.d;
  }
}

// The key is changed in place to get off a read-only first column. On row f, Left from column 2
// reaches column 1 and is passed on; the second Left can't go further and becomes Right, and the
// next pass carries that Right back to column 2.
void MoveLeft(View& v, KeyCode& key) {
  TableCursor& t = v.cursor;
  --t.column;
  if (t.column >= 1) return;
  if (t.row > v.f && KeyAllowed(kKeyUp, v.allowed)) {
    StepUp(v);
    t.column = v.d;
  } else {
    t.column = 1;
    key = kKeyRight;  // a read-only first column is passed over to the right
  }
}

void GoHome(View& v) {
  v.cursor.row = v.f;
  v.cursor.line = 1;
  RedrawAll(v);
}

void GoEnd(View& v) {
  TableCursor& t = v.cursor;
  if (t.used_rows < v.f) {  // no used rows: row 0 would be no row at all
    GoHome(v);
    return;
  }
  t.row = t.used_rows;
  t.line = std::min(v.c, t.used_rows - v.f + 1);
  RedrawAll(v);
}

void PageUp(View& v) {
  TableCursor& t = v.cursor;
  t.row -= v.c;
  if (t.row < v.f) {
    t.row = v.f;
    t.line = 1;
  }
  const int first = std::max(t.row - t.line + 1, v.f);
  t.line = t.row - first + 1;
  KeepLineInRange(v);
  RedrawAll(v);
}

void PageDown(View& v) {
  TableCursor& t = v.cursor;
  // Fewer used rows than lines means there is no further page, so the cursor goes to the last used
  // row.
  if (t.used_rows < v.c) {
    if (t.used_rows < v.f) {
      GoHome(v);
      return;
    }
    t.row = t.used_rows;
    t.line = t.used_rows - v.f + 1;
  } else {
    t.row += v.c;
    if (t.row > v.g) {
      t.row = v.g;
      t.line = v.c;
    } else {
      const int first = std::min(t.row - t.line + 1, v.g - v.c + 1);
      t.line = t.row - first + 1;
    }
  }
  // When g has fewer rows than the view has lines, the steps above can give a line too large for
  // the row; this brings it back.
  KeepLineInRange(v);
  RedrawAll(v);
}

// ------------------------------------------------------------------ Ins / Del

void InsertRow(View& v) {
  TableCursor& t = v.cursor;
  // Since e never exceeds the capacity, the copy to row + 1 below stays inside the arrays.
  if (t.used_rows >= v.e) return;
  for (int i = 1; i <= v.d; ++i) {
    // Runs from the bottom up so that no element is overwritten before it has been copied. With 3
    // used rows and the cursor on row 2, row 3 goes to 4, row 2 goes to 3, and row 2 is then
    // zeroed.
    for (int row = t.used_rows; row >= t.row; --row) CopyCell(Def(v, i), row, row + 1);
    ZeroCell(Def(v, i), t.row);
  }
  ++t.used_rows;
  v.g = std::min(v.g + 1, v.capacity);
  RedrawAll(v);  // a blank line opens at the current line, the lines below move down
}

void DeleteRow(View& v) {
  TableCursor& t = v.cursor;
  if (t.used_rows < 1 || t.row > t.used_rows) return;
  for (int i = 1; i <= v.d; ++i) {
    // Runs from the top down, the reverse of InsertRow, for the same reason. Deleting row 2 of 3
    // copies row 3 to 2 and zeroes row 3, so no second copy of the last row remains.
    for (int row = t.row; row < t.used_rows; ++row) CopyCell(Def(v, i), row + 1, row);
    ZeroCell(Def(v, i), t.used_rows);
  }
  --t.used_rows;
  --v.g;
  RedrawAll(v);  // the current line goes, the lines below move up
}

// ------------------------------------------------------------------ cells

// Reads one key at the current cell without changing it (read-only tables).
KeyCode ReadKeyAtCell(const View& v) {
  const ColourEntry saved = SaveColour();
  SetColour(Highlight);
  KeyCode key = 0;
  // Typed characters are to reach the caller as keys here, so a plain key read at the cell
  // replaces the text field. This path returns early and has to restore the colour itself.
  if (v.characters) {
    GotoXY(CellColumn(v, v.cursor.column), LineRow(v, v.cursor.line));
    key = ReadKeyCodeOrCharacter();
    RestoreColour(saved);
    return key;
  }
  // A field of width 0 with empty text serves only to deliver the key; its returned text is
  // dropped.
  ReadTextField(CellColumn(v, v.cursor.column), LineRow(v, v.cursor.line), "", kAfterLabel,
                kAfterLabel, "", 0, false, kMarkUnderscores, true, key);
  RestoreColour(saved);
  return key;
}

// Edits the current cell with the field of its type; stores the value
// unless the key was Esc. A value that comes back as it was shown keeps the
// element as it is, so a long text or a finer real is not cut by merely
// moving through the cell.
KeyCode EditCell(const View& v) {
  const ColumnDefinition& col = Def(v, v.cursor.column);
  const int row = v.cursor.row;
  const int x = CellColumn(v, v.cursor.column);
  const int y = LineRow(v, v.cursor.line);
  const int width = std::max(col.display_width, 0);
  const ColourEntry saved = SaveColour();
  SetColour(Highlight);
  KeyCode key = 0;
  switch (col.type) {
    case 'B':
    case 'I': {
      const int32_t value =
          ReadIntegerField(x, y, "", kAfterLabel, kAfterLabel, CellInteger(col, row),
                           IntegerMinimum(col), IntegerMaximum(col), width, kMarkUnderscores,
                           true, key);
      // An integer has no part hidden by its display, so it is stored without a comparison with
      // the old value.
      if (key != kKeyEsc) StoreInteger(col, row, value);
      break;
    }
    case 'R': {
      const double old = CellReal(col, row);
      const double value = ReadRealField(x, y, "", kAfterLabel, kAfterLabel, old, col.minimum,
                                         col.maximum, width, col.decimals, kMarkUnderscores, true,
                                         key);
      // Compares the texts at the column's decimals, not the numbers. An element 1.234 shown with
      // 2 decimals and returned as 1.23 gives the same text, so 1.234 is kept.
      if (key != kKeyEsc && FixedText(value, col.decimals) != FixedText(old, col.decimals)) {
        StoreReal(col, row, value);
      }
      break;
    }
    case 'S': {
      const std::string shown = CellString(col, row).substr(0, static_cast<size_t>(width));
      const std::string value = ReadTextField(x, y, "", kAfterLabel, kAfterLabel, shown, width,
                                              false, kMarkUnderscores, true, key);
      // The comparison is with the cut text, not the element. A 14-character text in a cell of
      // width 10 keeps its last 4 characters unless the visible 10 were changed.
      if (key != kKeyEsc && value != shown) StoreString(col, row, value);
      break;
    }
    case 'D': {
      const std::string old = CellString(col, row);
      const std::string value = ReadDateField(x, y, "", old, true, key);
      if (key != kKeyEsc && value != old) StoreString(col, row, value);
      break;
    }
    // A column without a known type has nothing to edit, but a key must still be read for RunView
    // to go on.
    default:
      key = ReadKeyAtCell(v);
      break;
  }
  RestoreColour(saved);
  return key;
}

// ------------------------------------------------------------------ search

bool CellEquals(const ColumnDefinition& col, int row, int32_t integer, double real,
                const std::string& text) {
  switch (col.type) {
    case 'B':
    case 'I':
      return CellInteger(col, row) == integer;
    case 'R':
      return CellReal(col, row) == real;
    default:
      return CellString(col, row) == text;
  }
}

// Asks for a value in a box over the current cell, then takes the first match from row f to row g.
// The scan doesn't start at the cursor, so repeating a search gives the same row. Esc leaves the
// cursor where it was.
void Search(View& v) {
  TableCursor& t = v.cursor;
  const ColumnDefinition& col = Def(v, t.column);
  const int x = CellColumn(v, t.column);
  const int y = LineRow(v, t.line);
  const int width = std::max(col.display_width, 0);

  // Must be paired with the PopScreen below, which removes the box by putting the whole page back.
  PushScreen();
  DrawBox(x - 1, y - 1, width + 2, 2, 1, RoleColour(Frame));
  const ColourEntry saved = SaveColour();
  SetColour(Highlight);
  KeyCode key = 0;
  int32_t integer = 0;
  double real = 0;
  std::string text;
  // Any key other than Enter or Esc starts the entry again with a blank field, so the movement
  // keys have no effect here.
  do {
    MarkField(x, y, width, kMarkBlanks);
    switch (col.type) {
      case 'B':
      case 'I':
        integer = ReadIntegerField(x, y, "", kAfterLabel, kAfterLabel, 0, IntegerMinimum(col),
                                   IntegerMaximum(col), width, kMarkUnderscores, true, key);
        break;
      case 'R':
        real = ReadRealField(x, y, "", kAfterLabel, kAfterLabel, 0, col.minimum, col.maximum,
                             width, col.decimals, kMarkUnderscores, true, key);
        break;
      default:
        text = ReadTextField(x, y, "", kAfterLabel, kAfterLabel, "", width, false,
                             kMarkUnderscores, true, key);
        break;
    }
  } while (key != kKeyEnter && key != kKeyEsc);
  RestoreColour(saved);

  int found = 0;
  if (key == kKeyEnter) {
    for (int row = v.f; row <= v.g && found == 0; ++row) {
      if (CellEquals(col, row, integer, real, text)) found = row;
    }
  }
  // Comes before the message so that the message appears over the table and not over the search
  // box.
  PopScreen();
  if (found != 0) {
    t.row = found;
    // The found row becomes the top line, with the rows after it below.
    t.line = 1;
  } else if (key == kKeyEnter) {
    TimedMessage(ColumnOffset(v.columns, t.column) + 1, t.line, kNotFound, kNotFoundSeconds, true);
  }
  RedrawAll(v);
}

// ------------------------------------------------------------------ keys

bool IsHorizontalMove(KeyCode key) {
  return key == kKeyNone || key == kKeyRight || key == kKeyEnter || key == kKeyLeft;
}

// Exit keys and keys not allowed pass through without effect, so an exit key never moves the
// cursor before the loop ends. Up and F3 are replaced by kKeyConsumed and MoveLeft may change the
// key too; RunView tests the changed value.
void HandleKey(View& v, KeyCode& key) {
  if (key == kKeyNone) {
    v.cursor.column = std::min(v.cursor.column + 1, v.d);
    return;
  }
  if (KeyInExitList(key, v.exit_keys) || !KeyAllowed(key, v.allowed)) return;
  switch (key) {
    case kKeyUp:
      StepUp(v);
      key = kKeyConsumed;
      break;
    case kKeyDown:
      if (MayStepDown(v)) StepDown(v);
      break;
    case kKeyRight:
    case kKeyEnter:
      MoveRight(v);
      break;
    case kKeyLeft:
      MoveLeft(v, key);
      break;
    case kKeyHome:
      GoHome(v);
      break;
    case kKeyEnd:
      GoEnd(v);
      break;
    case kKeyPgUp:
      PageUp(v);
      break;
    case kKeyPgDn:
      PageDown(v);
      break;
    case kKeyIns:
      InsertRow(v);
      break;
    case kKeyDel:
      DeleteRow(v);
      break;
    case kKeyF3:
      Search(v);
      key = kKeyConsumed;
      break;
    default:
      break;
  }
}

void RunView(View& v) {
  TableCursor& t = v.cursor;
  // Starting with kKeyNone and moved set lets the view find its first editable column without a
  // key press. If columns 1 and 2 are read-only and 3 is editable, two passes step right and the
  // third opens the field in column 3.
  KeyCode key = kKeyNone;
  bool moved = true;  // whether the last handled key changed row, column or key
  do {
    DrawRow(v, t.line, t.row, v.highlight ? Highlight : Normal);
    const bool current_editable = Def(v, t.column).editable;
    if (!v.any_editable) {
      key = ReadKeyAtCell(v);
    } else if (current_editable) {
      key = EditCell(v);
    } else if (!(moved && IsHorizontalMove(key))) {
      // A read-only column in an editable table passes a horizontal move
      // on; when the move gets nowhere (no editable column that way), the
      // view reads a key here instead of spinning.
      key = ReadKeyAtCell(v);
    }
    // Must come before HandleKey, while row and line still name the row that was highlighted. It
    // also shows the newly stored value in the form CellText gives it.
    DrawRow(v, t.line, t.row, Normal);
    // Leaves before HandleKey, so the character isn't handled as a movement key; it is handed to
    // the caller in the cursor's key.
    if (v.characters && IsTypedCharacter(key)) break;

    // Counts a newly filled row before the key is handled, because the movement tests rely on
    // used_rows. With 4 used rows, data entered in row 5 makes it 5, and Enter in the last column
    // may then open row 6.
    if (t.row > t.used_rows && v.any_editable && RowHasData(v.columns, t.row, v.d) && t.used_rows < v.e) {
      ++t.used_rows;
    }

    const int row_before = t.row;
    const int column_before = t.column;
    const KeyCode key_before = key;
    HandleKey(v, key);
    // Left turning into Right at column 1 counts as a move: the Right that
    // follows passes a read-only first column.
    moved = t.row != row_before || t.column != column_before || key != key_before;
  } while (!KeyInExitList(key, v.exit_keys));
  t.key = key;
}

}  // namespace

// ------------------------------------------------------------------ public

bool DefineColumn(TableColumns& columns, ColumnData data, char type, int number, int display_width,
                  int write_width, int decimals_or_max_length, double minimum, double maximum,
                  std::string_view heading, bool editable) {
  if (number < 1 || number > kMaxColumns) return false;
  ColumnDefinition& column = columns[static_cast<size_t>(number - 1)];
  // Cleared before the type check, so a refused call leaves the column undefined instead of
  // keeping its earlier definition. A number out of range changes nothing.
  column = ColumnDefinition{};
  if (!DataMatchesType(data, type)) return false;
  // Stores a span, not the elements: the caller's array must stay in place for as long as the
  // column is used, and edits go straight into it.
  column.data = data;
  column.type = type;
  column.display_width = std::clamp(display_width, 0, kScreenColumns);
  column.write_width = std::clamp(write_width, 0, 255);
  // One field serves two purposes: decimals for 'R', maximum text length for the text types.
  column.decimals = std::clamp(decimals_or_max_length, 0, 255);
  column.minimum = minimum;
  column.maximum = maximum;
  // Uses the clamped width, which can't be negative; a negative width cast to size_t would become
  // huge and leave the heading uncut.
  column.heading = std::string(heading.substr(0, static_cast<size_t>(column.display_width)));
  column.editable = editable;
  return true;
}

const ColumnDefinition& Column(const TableColumns& columns, int number) {
  if (number < 1 || number > kMaxColumns) return EmptyColumn();
  return columns[static_cast<size_t>(number - 1)];
}

AllowedKeys ListKeys() {
  return AllowedKeys{{kKeyUp, kKeyDown, kKeyPgUp, kKeyPgDn, kKeyHome, kKeyEnd, kKeyDel}, true};
}

AllowedKeys EditKeys() {
  return AllowedKeys{{kKeyUp, kKeyDown, kKeyRight, kKeyLeft, kKeyPgUp, kKeyPgDn, kKeyHome,
                      kKeyEnd, kKeyDel, kKeyIns, kKeyF3, kKeyEnter},
                     true};
}

// The false is free_move: Down then stops at the last used row instead of going on to g.
AllowedKeys PickKeys() {
  return AllowedKeys{{kKeyUp, kKeyDown, kKeyPgUp, kKeyPgDn, kKeyHome, kKeyEnd, kKeyF3, kKeyEnter},
                     false};
}

ExitKeys MakeExitKeys(std::initializer_list<KeyCode> keys) {
  ExitKeys list{};
  size_t i = 0;
  for (KeyCode key : keys) {
    // Keys beyond the list's size are dropped. A shorter list keeps zeros at its end, and
    // KeyInExitList stops at the first of them.
    if (i == list.size()) break;
    list[i++] = key;
  }
  return list;
}

bool KeyInExitList(KeyCode key, const ExitKeys& exit_keys) {
  for (KeyCode entry : exit_keys) {
    if (entry == 0) return false;
    if (entry == key) return true;
  }
  return false;
}

bool KeyAllowed(KeyCode key, const AllowedKeys& allowed) {
  // A -1 in the first place allows every key; in a later place it has no such meaning.
  if (allowed.keys[0] == -1) return true;
  for (KeyCode entry : allowed.keys) {
    if (entry == 0) return false;
    if (entry == key) return true;
  }
  return false;
}

bool RowHasData(const TableColumns& columns, int row, int count) {
  for (int i = 1; i <= std::min(count, kMaxColumns); ++i) {
    if (CellHasData(Column(columns, i), row)) return true;
  }
  return false;
}

// Starts at 1 for the left border and adds each earlier column's width plus its separator. Widths
// 5, 8 and 3 give offsets 1, 7 and 16.
int ColumnOffset(const TableColumns& columns, int column) {
  int x = 1;
  for (int i = 1; i < column && i <= kMaxColumns; ++i) x += Column(columns, i).display_width + 1;
  return x;
}

// The offset of the column after the last one equals the full width with both borders: widths 5, 8
// and 3 give 1 + 6 + 9 + 4 = 20.
int TableFrameWidth(const TableColumns& columns, int count) { return ColumnOffset(columns, count + 1); }

int TableTitleColumn(int x0, int frame_width, int title_length) {
  // Halves are subtracted before the cut. A frame of 20 and a title of 5 give 10 - 2.5 = 7.5, so
  // 7, where integer halves would give 8. A title longer than the frame starts left of x0.
  const double offset = frame_width / 2.0 - title_length / 2.0;
  return x0 + static_cast<int>(offset);  // cut towards zero
}

void TableView(const TableSetup& setup, TableCursor& cursor) {
  const ColourEntry saved_colour = SaveColour();
  // WriteAt counts from the current window, so a full-screen window makes x0 and y0 screen
  // positions. The caller's window isn't restored at the end; only the colour is.
  FullScreenWindow();

  const TableColumns& columns = setup.definitions;
  const int d = std::clamp(setup.columns, 1, kMaxColumns);
  // Minus 1 means that no defined column has been met yet. The smallest size wins, so columns of
  // 30 and 45 elements limit the table to 30 rows.
  int capacity = -1;
  bool any_editable = false;
  for (int i = 1; i <= d; ++i) {
    const ColumnDefinition& column = Column(columns, i);
    if (column.type == 0) continue;
    const int size = ColumnCapacity(column);
    capacity = capacity < 0 ? size : std::min(capacity, size);
    any_editable = any_editable || column.editable;
  }
  if (capacity < 0) capacity = 0;

  // The values are matched to View's members by position, so the order here must follow the
  // struct. The cursor is held by reference, and changes reach the caller at once.
  View v{setup.x0,
         setup.y0,
         std::max(setup.lines, 1),
         d,
         std::min(setup.max_rows, capacity),
         setup.first_row,
         setup.exit_keys,
         setup.allowed,
         setup.highlight,
         any_editable,
         setup.characters,
         columns,
         std::min(setup.last_row, capacity),
         capacity,
         cursor};

  DrawTableFrame(v, setup.title);
  if (cursor.line == 0) cursor.line = cursor.used_rows > v.c ? 1 : cursor.row;
  cursor.column = std::clamp(cursor.column, 1, v.d);
  KeepLineInRange(v);
  RedrawAll(v);
  // Set before the loop so that a call that only draws returns kKeyNone and not a key from an
  // earlier call.
  cursor.key = kKeyNone;
  if (setup.interactive) RunView(v);

  FullScreenWindow();
  RestoreColour(saved_colour);
}

}  // namespace keyrental::screen
