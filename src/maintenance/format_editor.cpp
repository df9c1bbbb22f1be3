// Format handling: next format, "FORMATHANTERING", "VÄLJ FORMAT" and the
// format editor "EDITERA FORMAT".
#include "maintenance/format_editor.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "maintenance/commands.h"
#include "screen/input_fields.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/table_view.h"
#include "text/text.h"

namespace keyrental::maintenance {
namespace {

// CP437: 0x18 up, 0x19 down, 0x1A right, 0x1B left, 0x11 0xD9 the Enter
// sign, 0x84 ä, 0x86 å, 0x8E Ä, 0x8F Å.
const char kHandlingTitle[] = "FORMATHANTERING";
const char kChooseTitle[] = "V\x8ELJ FORMAT";
const char kEditorTitle[] = "EDITERA FORMAT";
const char kBadFormat[] = "FELAKTIGT FORMAT!!";
const char kEmptyFormat[] = "TOMT FORMAT SPARAS EJ !";
const char kNamelessFormat[] = "FORMATET M\x8FSTE HA ETT NAMN !";
const char kFormatListTitle[] = "- FORMATLISTA -";
const char kFieldListTitle[] = "- POSTINFO.-";
const char kNameLabel[] = "FormatNamn: ";
const char kBack[] = "Esc: \x8Fterg\x86";
constexpr int kMessageSeconds = 3;

constexpr int kChooseLeft = 20;
constexpr int kChooseTop = 7;
constexpr int kEditorLeft = 40;
constexpr int kEditorTop = 6;
constexpr int kFieldListLeft = 1;
constexpr int kFieldListTop = 6;
constexpr int kFieldListRows = 10;
constexpr int kTableLines = 10;
constexpr int kLegendTop = 22;
constexpr int kNameLength = 30;
constexpr int kHeadingLength = 30;
constexpr int kColumnWidthMax = 40;
// The name input's frame: 44 columns, one row, 8 columns left of the table
// and 4 rows below its top.
constexpr int kNameFrameWidth = 44;
constexpr int kNameFrameLeftOffset = 8;
constexpr int kNameFrameTopOffset = 4;

void Header(std::string_view title) {
  screen::FullScreenWindow();
  screen::ScreenHeader(screen::DateText(), title, OrganisationName());
}

// Puts the caller's colour back after the bar is drawn, so that text written next keeps its
// colour.
void Legend(const screen::KeyHelpTable& table, int rows) {
  screen::ColourEntry saved = screen::SaveColour();
  screen::KeyHelpBar(table, rows);
  screen::RestoreColour(saved);
}

// The editor's legends: rows 22 to 25 cleared, then the bar drawn.
void EditorLegend(const screen::KeyHelpTable& table, int rows) {
  screen::ColourEntry saved = screen::SaveColour();
  screen::SetColour(screen::Normal);
  screen::ClearLines(kLegendTop, screen::kScreenRows);
  screen::RestoreColour(saved);
  Legend(table, rows);
}

screen::KeyHelpTable FormatListLegend() {
  screen::KeyHelpTable table;
  table[0] = {"\x18,\x19: Byt Rad", "\x11\xD9: V\x84lj Format", "", kBack};
  return table;
}

screen::KeyHelpTable NameLegend() {
  screen::KeyHelpTable table;
  table[0] = {"\x11,\xD9: FORTS\x8ETT", "", "", kBack};
  return table;
}

screen::KeyHelpTable ColumnTableLegend() {
  screen::KeyHelpTable table;
  table[0] = {"\x18,\x19,\x1A,\x1B: Byt F\x84lt", "", "", ""};
  table[1] = {"F1: ScrollPost", "F10: Registrera", "Alt-R: Annulera", kBack};
  return table;
}

screen::KeyHelpTable FieldListLegend() {
  screen::KeyHelpTable table;
  table[0] = {"\x18,\x19: Byt Rad", "", "", "F1: \x8Fterg\x86"};
  return table;
}

// Shown when SetPostView does not accept the format it was asked to set.
void BadFormatMessage() { screen::TimedMessage(1, kMessageRow, kBadFormat, kMessageSeconds, true); }

// Reads keys at (column, row) until one of the list; an empty one-key input.
int ReadOneOf(int column, int row, std::initializer_list<int> keys) {
  // Any key outside the list is swallowed and the input starts again with a new empty text, so the
  // caller only has to deal with the keys it named.
  for (;;) {
    std::string none;
    int key = screen::EditLine(column, row, 0, none, screen::kMarkBlanks, false);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) return key;
  }
}

void ClearScreen() {
  // The window is widened first because ClearWindow works on the current window; otherwise parts
  // of the screen outside a smaller window would stay.
  screen::FullScreenWindow();
  screen::ColourEntry saved = screen::SaveColour();
  screen::SetColour(screen::Normal);
  screen::ClearWindow();
  screen::RestoreColour(saved);
}

// The right half of the editor, where the format list and the column table
// take turns; the column table is wider than the list and would stay
// visible beside it.
void ClearEditorArea() {
  screen::ColourEntry saved = screen::SaveColour();
  screen::SetColour(screen::Normal);
  // The + 1 counts the left column itself: columns 40 to 80 would be 41 blanks.
  std::string blanks = text::Spaces(screen::kScreenColumns - kEditorLeft + 1);
  // Covers rows 6 to 19: the ten table lines and four more. The last of them is also the message
  // row.
  for (int row = kEditorTop; row <= kEditorTop + kTableLines + 3; ++row) {
    screen::WriteAt(kEditorLeft, row, blanks);
  }
  screen::RestoreColour(saved);
}

// The column table of one format: one row per column of the format.
struct ColumnTable {
  // The three arrays run in parallel: index c in each belongs to column c + 1 of the format. They
  // are kept apart because DefineColumn takes one span per table column.
  std::array<int16_t, kFormatMaxColumns> field{};
  std::array<int16_t, kFormatMaxColumns> width{};
  std::array<std::string, kFormatMaxColumns> heading{};
};

ColumnTable TableOf(const ScreenFormat& format) {
  ColumnTable table;
  for (int c = 0; c < kFormatMaxColumns; ++c) {
    table.field[c] = format.columns[c].field;
    table.width[c] = format.columns[c].width;
    // Cut to the width of the heading column in the table, so the editor never starts with a
    // heading longer than can be typed there.
    table.heading[c] = format.columns[c].heading.substr(0, kHeadingLength);
  }
  return table;
}

// The used rows of a table: up to its last row holding anything.
int UsedRows(const ColumnTable& table) {
  // The scan does not stop at a gap: with rows 1 and 3 filled it gives 3, so row 3 stays in view
  // and can be edited. CountFormatColumns, which decides what is stored, gives 1 for the same
  // rows.
  int used = 0;
  for (int c = 0; c < kFormatMaxColumns; ++c) {
    if (table.field[c] != 0 || table.width[c] != 0 || !table.heading[c].empty()) used = c + 1;
  }
  return used;
}

// The definitions refer to the arrays inside `table`, and the table view edits them there. `table`
// must therefore outlive the view, and nothing has to be copied back after it.
void DefineColumnTable(screen::TableColumns& columns, ColumnTable& table, int field_count) {
  // Numbers right-aligned in their two places, as in the field list.
  screen::DefineColumn(columns, std::span<int16_t>(table.field), 'I', 1, 2, 2, 0, 0, field_count, "Fn", true);
  screen::DefineColumn(columns, std::span<int16_t>(table.width), 'I', 2, 2, 2, 0, 0, kColumnWidthMax, "Fl",
                       true);
  screen::DefineColumn(columns, std::span<std::string>(table.heading), 'S', 3, kHeadingLength, 0,
                       kHeadingLength, 0, 0, "KolumnRubrik", true);
}

// The name input in its frame below the table; true with the new name when
// it was ended with Enter.
bool EditName(int left, int top, std::string& name) {
  // Paired with PopScreen below, which brings back what the frame and the name legend covered. No
  // return may be placed between the two.
  screen::PushScreen();
  EditorLegend(NameLegend(), 1);
  // From the editor's position (40, 6) this gives column 32 and row 10, so the 44 columns of the
  // frame's inside end at column 75.
  int column = left - kNameFrameLeftOffset;
  int row = top + kNameFrameTopOffset;
  screen::DrawFrame(column, row, screen::MakeAreaSize(kNameFrameWidth, 1));
  screen::ColourEntry saved = screen::SaveColour();
  screen::SetColour(screen::Normal);
  screen::WriteAt(column, row, text::Spaces(kNameFrameWidth));
  screen::KeyCode key = 0;
  std::string initial = name.substr(0, kNameLength);
  std::string typed = screen::ReadTextField(column, row, kNameLabel, screen::kAfterLabel, screen::kAfterLabel,
                                            initial, kNameLength, false, screen::kMarkUnderscores, false, key);
  screen::RestoreColour(saved);
  screen::FullScreenWindow();
  screen::PopScreen();
  // Tested only after colour and screen are restored, so that leaving without Enter cleans up as
  // well. `name` is untouched in that case.
  if (key != screen::kKeyEnter) return false;
  name = typed;
  return true;
}

// Runs the column table until Esc, F10 or Alt-R; F1 visits the field list.
int RunColumnTable(int16_t handle, int left, int top, const std::string& title, ColumnTable& table) {
  // The count comes from the register's description and is held within 0 ... kMaxFields before it
  // serves as the limit for field numbers.
  const int field_count = std::clamp<int>(DescriptionOf(handle).field_count, 0, registers::kMaxFields);
  // The cursor and the field list position live outside the loop, so a visit to the field list
  // with F1 returns to the same cell, and the next visit finds the list where it was left.
  screen::TableCursor cursor;
  cursor.used_rows = UsedRows(table);
  cursor.row = 1;
  cursor.line = 0;
  cursor.column = 1;
  FieldListPosition field_list;
  for (;;) {
    EditorLegend(ColumnTableLegend(), 2);
    // Built anew in each round, because column definitions are made for one view and do not stay
    // defined after it.
    screen::TableSetup setup;
    DefineColumnTable(setup.definitions, table, field_count);
    setup.x0 = left;
    setup.y0 = top;
    setup.lines = kTableLines;
    setup.columns = 3;
    // All twelve rows can be reached, not just the used ones, so that columns can be added below
    // the last one.
    setup.max_rows = kFormatMaxColumns;
    setup.first_row = 1;
    setup.last_row = kFormatMaxColumns;
    setup.exit_keys = screen::MakeExitKeys({screen::kKeyEsc, screen::kKeyF10,
                                            static_cast<screen::KeyCode>(keycode::kAltR), screen::kKeyF1});
    setup.allowed = screen::EditKeys();
    setup.title = title;
    setup.highlight = false;
    setup.interactive = true;
    screen::TableView(setup, cursor);
    // What was typed is in `table` whichever key ended the view; the caller decides by the key
    // whether to use it.
    if (cursor.key != screen::kKeyF1) return cursor.key;
    EditorLegend(FieldListLegend(), 1);
    ShowPostInfo(handle, kFieldListLeft, kFieldListTop, kFieldListRows, field_list, true);
  }
}

// "EDITERA FORMAT": the field list, then format list and editor in turn.
void FormatEditor(PostView& view) {
  // Used for drawing the list once beside the editor. RunColumnTable keeps a position of its own
  // for the visits with F1.
  FieldListPosition field_list;
  ShowPostInfo(view.handle, kFieldListLeft, kFieldListTop, kFieldListRows, field_list, false);
  for (;;) {
    ClearEditorArea();
    EditorLegend(FormatListLegend(), 1);
    int slot = 0;
    ScreenFormat format;
    // Cancelling the format list is the only way out of the loop. A free slot goes on to the
    // editor just as a named one does; that is how a new format is made.
    if (ChooseFormatSlot(view, kEditorLeft, kEditorTop, slot, format) == kSlotCancelled) break;
    int key = EditFormat(view.handle, kEditorLeft, kEditorTop, format);
    // EditFormat returns F10 for a refused format too. `format` is then still as it was read, so
    // this write gives the slot its former contents again. With Esc neither branch runs and the
    // slot is left alone.
    if (key == keycode::kF10) {
      WriteFormatSlot(view.format_file, slot, format);
    } else if (key == keycode::kAltR) {
      ClearFormatSlot(view.format_file, slot);
    }
  }
}

void ChooseAndSet(PostView& view) {
  Header(kChooseTitle);
  screen::PushScreen();
  int slot = ChooseFormat(view, kChooseLeft, kChooseTop);
  screen::FullScreenWindow();
  screen::PopScreen();
  // ChooseFormat gives -1 for Esc and for a free slot; both leave the view as it is, without a
  // message.
  if (slot >= 0 && SetPostView(view, -1, -1, slot) != kSetOk) BadFormatMessage();
}

void EditFormats(PostView& view) {
  ClearScreen();
  Header(kEditorTitle);
  FormatEditor(view);
  // The view still holds its old copy of the format, so the same number is set again to pick up
  // what the editor stored. If the slot was cleared meanwhile, the view may refuse it and the
  // message appears.
  if (SetPostView(view, -1, -1, view.format_number) != kSetOk) BadFormatMessage();
  ClearScreen();
  // The clearing above also wiped the posts, so the view has to draw them again.
  view.redraw = true;
  view.reload = true;
}

}  // namespace

int CountFormatColumns(const ScreenFormat& format) {
  int count = 0;
  // The bound is tested before the column is read, so a full format stops at kFormatMaxColumns.
  // Field numbers 3, 0, 5 with widths above 0 give 1: a gap ends the format.
  while (count < kFormatMaxColumns && format.columns[count].field > 0 && format.columns[count].width > 0) {
    ++count;
  }
  return count;
}

void NextFormat(PostView& view) {
  int n = view.format_number + 1;
  // Brings the number into range before it is used to read a slot: after slot 9 comes 0, the
  // one-post form.
  if (n > kFormatSlots - 1 || n < 0) n = 0;
  // A slot without a name counts as free and ends the round. With slots 1, 2 and 4 named, the
  // steps from 0 are 1, 2 and 0 again; slot 4 is reached through the format list.
  if (ReadFormatSlot(view.format_file, n).name.empty()) n = 0;
  if (SetPostView(view, -1, -1, n) != kSetOk) BadFormatMessage();
}

void FormatHandling(PostView& view) {
  Header(kHandlingTitle);
  screen::KeyHelpTable table;
  table[0] = {"F1=Byt Format", "F2=Editera Format", "", "ESC=\x8Fterg\x86"};
  Legend(table, 1);
  // Esc is in the list so that it ends the wait; it matches neither test below and the function
  // simply returns.
  int key = ReadOneOf(1, kMessageRow, {keycode::kF1, keycode::kF2, keycode::kEsc});
  if (key == keycode::kF1) ChooseAndSet(view);
  if (key == keycode::kF2) EditFormats(view);
}

int ChooseFormat(PostView& view, int left, int top) {
  screen::KeyHelpTable table;
  table[0] = {"0..9=Format", "ESC=Avbryt", "", ""};
  Legend(table, 1);
  int slot = -1;
  ScreenFormat format;
  // `slot` is filled in for a free slot as well, so the result has to be tested and not the slot
  // number. The format read along with it is dropped; the caller sets the view by number.
  if (ChooseFormatSlot(view, left, top, slot, format) == kSlotNamed) return slot;
  return -1;
}

int ChooseFormatSlot(PostView& view, int left, int top, int& slot, ScreenFormat& format) {
  // Both vectors are filled before the columns are defined, since the spans point at their
  // elements and a later push_back could move these.
  std::vector<std::string> digits;
  std::vector<std::string> names;
  for (const SlotName& entry : ListSlotNames(view.format_file)) {
    digits.emplace_back(1, entry.slot);
    names.push_back(entry.name);
  }
  const int rows = static_cast<int>(names.size());
  screen::TableSetup setup;
  screen::DefineColumn(setup.definitions, std::span<std::string>(digits), 'S', 1, 1, 0, 1, 0, 0, "N", false);
  screen::DefineColumn(setup.definitions, std::span<std::string>(names), 'S', 2, 30, 0, 30, 0, 0, "FORMATNAMN",
                       false);
  setup.x0 = left;
  setup.y0 = top;
  setup.lines = kTableLines;
  setup.columns = 2;
  setup.max_rows = rows;
  setup.first_row = 1;
  setup.last_row = rows;
  setup.exit_keys = screen::MakeExitKeys({screen::kKeyEsc, screen::kKeyEnter});
  setup.allowed = screen::PickKeys();
  setup.title = kFormatListTitle;
  setup.highlight = true;
  setup.interactive = true;
  screen::TableCursor cursor;
  cursor.used_rows = rows;
  cursor.row = 1;
  cursor.line = 1;
  cursor.column = 1;
  screen::TableView(setup, cursor);
  // With an empty list no row is valid, so even Enter counts as cancelled. `slot` and `format` are
  // not touched on this path.
  if (cursor.key != screen::kKeyEnter || cursor.row < 1 || cursor.row > rows) return kSlotCancelled;
  // Row 1 is slot 0. This relies on ListSlotNames giving an entry for every slot, free ones
  // included, in order from 0.
  slot = cursor.row - 1;
  format = ReadFormatSlot(view.format_file, slot);
  return format.name.empty() ? kSlotFree : kSlotNamed;
}

int EditFormat(int16_t handle, int left, int top, ScreenFormat& format) {
  // Name and columns are edited in a copy, so that every way out except a valid F10 leaves the
  // caller's format unchanged.
  ScreenFormat copy = format;
  if (!EditName(left, top, copy.name)) return keycode::kEsc;
  ColumnTable table = TableOf(copy);
  std::string title = "- FORMAT: " + copy.name + " -";
  int key = RunColumnTable(handle, left, top, title, table);
  if (key == keycode::kF10) {
    for (int c = 0; c < kFormatMaxColumns; ++c) {
      // The order here is heading, width, field, unlike the order of the table's columns; width
      // and field are both int16_t, so swapping them would go unnoticed by the compiler.
      copy.columns[c] = FormatColumn{table.heading[c], table.width[c], table.field[c]};
    }
    // Counted while the rows still stand as typed; the trimming and both checks below depend on
    // it.
    int count = CountFormatColumns(copy);
    // The rows after the first empty one are dropped, not kept hidden
    // behind the column count.
    for (int c = count; c < kFormatMaxColumns; ++c) copy.columns[c] = FormatColumn{};
    copy.column_count = static_cast<int16_t>(count);
    // An empty format is refused with a word: without columns it cannot be
    // shown, without a name its slot would silently become free.
    if (count == 0) {
      // Only the message differs after a refusal; the key returned is still F10.
      screen::TimedMessage(1, kMessageRow, kEmptyFormat, kMessageSeconds, true);
    } else if (copy.name.empty()) {
      screen::TimedMessage(1, kMessageRow, kNamelessFormat, kMessageSeconds, true);
    } else {
      format = copy;
    }
  }
  return key;
}

int ShowPostInfo(int16_t handle, int left, int top, int rows, FieldListPosition& position,
                 bool interactive) {
  const registers::RegisterDescription& description = DescriptionOf(handle);
  // Limits the field numbers used below to index the name array and to ask for widths.
  const int count = std::clamp<int>(description.field_count, 0, registers::kMaxFields);
  std::vector<std::string> numbers;
  std::vector<std::string> widths;
  std::vector<std::string> names;
  for (int field = 1; field <= count; ++field) {
    // Padded to two places so that the digits line up: 7 becomes " 7". The columns are defined as
    // text, so the padding has to be in the string.
    numbers.push_back(text::Justify(std::to_string(field), 2, 'H'));
    widths.push_back(text::Justify(std::to_string(description.Width(field)), 2, 'H'));
    // Fields are numbered from 1, the name array from 0.
    names.push_back(description.name[field - 1]);
  }
  screen::TableSetup setup;
  screen::DefineColumn(setup.definitions, std::span<std::string>(numbers), 'S', 1, 2, 0, 2, 0, 0, "Fn", false);
  screen::DefineColumn(setup.definitions, std::span<std::string>(widths), 'S', 2, 2, 0, 2, 0, 0, "Fl", false);
  screen::DefineColumn(setup.definitions, std::span<std::string>(names), 'S', 3, 30, 0, 30, 0, 0, "LedText",
                       false);
  setup.x0 = left;
  setup.y0 = top;
  // A short list shrinks the table: 4 fields with 10 rows allowed give 4 lines. At least 1 is kept
  // for a register without fields, which also keeps the range of the clamp on the cursor line
  // valid.
  setup.lines = std::max(std::min(count, rows), 1);
  setup.columns = 3;
  setup.max_rows = count;
  setup.first_row = 1;
  setup.last_row = count;
  setup.exit_keys = screen::MakeExitKeys({screen::kKeyF1});
  setup.allowed = screen::PickKeys();
  setup.title = kFieldListTitle;
  setup.highlight = true;
  setup.interactive = interactive;
  screen::TableCursor cursor;
  cursor.used_rows = count;
  // The position may come from an earlier visit, so it is brought into range first. The inner max
  // matters because std::clamp needs an upper bound no lower than the lower one, even when there
  // are no fields.
  cursor.row = std::clamp(position.row, 1, std::max(count, 1));
  cursor.line = std::clamp(position.line, 1, setup.lines);
  cursor.column = 1;
  screen::TableView(setup, cursor);
  // Written back whether or not the list was interactive, so the caller can pass the same position
  // to the next call.
  position.row = cursor.row;
  position.line = cursor.line;
  return cursor.key;
}

}  // namespace keyrental::maintenance
