// The post view: geometry, drawing, stepping, filling and the browse loop.
#include "maintenance/post_view.h"

#include <algorithm>

#include "maintenance/field_values.h"
#include "registers/registers.h"
#include "screen/input_fields.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "text/text.h"

namespace keyrental::maintenance {
namespace {

constexpr uint8_t kSquare = 0xFE;  // the status line's separator
constexpr int kRowTextMax = 80;    // characters of a list row kept

using screen::ColourRole;

// With width 79 at x 2 the inner area is 78 columns, 2 to 79, which leaves columns 1 and 80 for
// the frame.
int InnerWidth(const PostView& view) { return view.width - 1; }
int InnerRight(const PostView& view) { return view.x + view.width - 2; }
// Both 0 and kUnset count as the form, so a view whose format was never set takes the form
// branches.
bool IsList(const PostView& view) { return view.format_number > 0; }
// List rows count from 1. Row 1 lands on y + 2, below the heading on y and the rule on y + 1.
int ListRowScreen(const PostView& view, int row) { return view.y + 1 + row; }

const registers::RegisterDescription& Description(const PostView& view) {
  return DescriptionOf(view.handle);
}

// Writes `text` at screen (column, row), cut at screen column `right`.
void WriteCut(int column, int row, std::string_view text, int right) {
  // Must come before the room is computed: for a column further right, the negative difference
  // would turn into a huge size_t and the whole text would be written past the edge.
  if (column > right) return;
  size_t room = static_cast<size_t>(right - column + 1);
  screen::WriteAt(column, row, text.substr(0, std::min(room, text.size())));
}

void WriteCutIn(ColourRole role, int column, int row, std::string_view text, int right) {
  screen::ColourEntry saved = screen::SaveColour();
  screen::SetColour(role);
  WriteCut(column, row, text, right);
  screen::RestoreColour(saved);
}

// Screen columns of the column lines that fall inside the inner area.
std::vector<int> SeparatorColumns(const PostView& view) {
  // Separator positions count from 1 inside the row, so position 1 is screen column x. Those
  // beyond the inner width are dropped, which keeps column lines off the frame of a view that was
  // cut to fit the screen.
  std::vector<int> columns;
  for (int position : ColumnSeparators(view.format)) {
    if (position <= InnerWidth(view)) columns.push_back(view.x + position - 1);
  }
  return columns;
}

void DrawColumnLines(const PostView& view, int screen_row, uint8_t character) {
  screen::ColourEntry saved = screen::SaveColour();
  screen::SetColour(screen::Frame);
  for (int column : SeparatorColumns(view)) screen::PutChar(column, screen_row, character);
  screen::RestoreColour(saved);
}

// The text goes first and the column lines over it, because the text covers the separator columns
// as well. The lines keep the frame colour even when the row itself is highlighted.
void DrawListRow(const PostView& view, int row, std::string_view text, ColourRole role) {
  WriteCutIn(role, view.x, ListRowScreen(view, row), text, InnerRight(view));
  DrawColumnLines(view, ListRowScreen(view, row), screen::kSingleVertical);
}

// This wipes the column lines too; FillList draws them again, with each post's row and separately
// for the rows left empty.
void ClearListRows(const PostView& view) {
  screen::ColourEntry saved = screen::SaveColour();
  screen::SetColour(screen::Normal);
  std::string blanks = text::Spaces(InnerWidth(view));
  for (int row = 1; row <= view.list_rows; ++row) screen::WriteAt(view.x, ListRowScreen(view, row), blanks);
  screen::RestoreColour(saved);
}

// Runs `action` with the window on the list rows (the inner columns).
template <typename Action>
void InListWindow(const PostView& view, Action action) {
  // The window covers only the rows of posts, so inserting or deleting a line scrolls them without
  // moving heading, rule or frame. With the cursor at the window's top left, InsertLine opens row
  // 1 and DeleteLine removes it, freeing the bottom row.
  screen::SavedWindow saved = screen::GetWindow();
  screen::ColourEntry colour = screen::SaveColour();
  screen::SetColour(screen::Normal);
  screen::SetWindow(view.x, view.y + 2, InnerRight(view), view.y + view.height - 1);
  screen::GotoXY(1, 1);
  action();
  screen::SetWindowFrom(saved);
  screen::RestoreColour(colour);
}

std::string RowText(const PostView& view, const registers::Post& post) {
  std::string line = ListLine(view.format, post, Description(view));
  if (line.size() > kRowTextMax) line.resize(kRowTextMax);
  return line;
}

// The current post, read through its index entry when it has one, so that
// a post that does not agree with the entry stops the program as damage.
void ReadCurrentPost(PostView& view) {
  // The entry's key text is only used when the entry belongs to the current number. An empty view
  // (number 0) takes the plain read.
  if (view.current_number > 0 && view.current_entry.post == view.current_number) {
    registers::ReadPostAtEntry(view.handle, view.current_number, view.current_entry.key_text,
                               *view.current_post);
  } else {
    registers::ReadPost(view.handle, view.current_number, *view.current_post);
  }
}

// --- drawing -----------------------------------------------------------------

void DrawFrameAndTitle(const PostView& view) {
  screen::AreaSize size = screen::MakeAreaSize(InnerWidth(view), view.height);
  screen::DrawFrame(view.x, view.y, size);
  if (!view.title.empty()) screen::DrawFrameTitle(view.x, view.y, size, view.title);
  if (view.status_line) {
    // The status box is one row high at y - 2, so its bottom border falls on y - 1, the same row
    // as the view's top border. The two border characters below turn the corners there into joints
    // connecting both boxes.
    screen::DrawFrame(view.x, view.y - 2, screen::MakeAreaSize(InnerWidth(view), 1));
    screen::ColourEntry saved = screen::SaveColour();
    screen::SetColour(screen::Frame);
    screen::PutChar(view.x - 1, view.y - 1, 204);               // ╠
    screen::PutChar(view.x + view.width - 1, view.y - 1, 185);  // ╣
    screen::RestoreColour(saved);
  }
}

void ClearInnerArea(const PostView& view) {
  screen::ColourEntry saved = screen::SaveColour();
  screen::SetColour(screen::Normal);
  std::string blanks = text::Spaces(InnerWidth(view));
  for (int row = view.y; row < view.y + view.height; ++row) screen::WriteAt(view.x, row, blanks);
  screen::RestoreColour(saved);
}

void DrawListFurniture(const PostView& view) {
  WriteCutIn(screen::Label, view.x, view.y, HeadingLine(view.format), InnerRight(view));
  screen::ColourEntry saved = screen::SaveColour();
  screen::SetColour(screen::Frame);
  // The run is two columns longer than the inner area, from x - 1 to x + width - 1, so that its
  // end characters replace the frame's sides on this row.
  screen::DrawRun(view.width + 1, view.x - 1, view.y + 1, screen::kDoubleHorizontal, 204, 185);
  screen::RestoreColour(saved);
  if (view.frame) {
    DrawColumnLines(view, view.y - 1, 209);           // ╤
    DrawColumnLines(view, view.y + view.height, 207); // ╧
    // The title stays readable over the column joins of the top line.
    if (!view.title.empty()) {
      screen::DrawFrameTitle(view.x, view.y, screen::MakeAreaSize(InnerWidth(view), view.height), view.title);
    }
  }
  // Drawn after the heading text and the rule, which would otherwise cover the separators and
  // crossings.
  DrawColumnLines(view, view.y, screen::kSingleVertical);
  DrawColumnLines(view, view.y + 1, 216);             // ╪
}

int LabelWidth(const PostView& view) { return std::max<int>(Description(view).longest_name, 0); }

// Fields count from 1. With first_field 3 and 10 rows in a register of 8 fields the result is 8,
// and the rows below stay empty.
int LastShownField(const PostView& view) {
  return std::min<int>(view.first_field + view.form_rows - 1, Description(view).field_count);
}

void DrawFormLabels(const PostView& view) {
  const registers::RegisterDescription& description = Description(view);
  for (int field = view.first_field; field <= LastShownField(view); ++field) {
    int row = view.y + field - view.first_field;
    std::string label = KeyPartMarker(description, view.sort_order, field) +
                        text::Justify(description.name[field - 1], LabelWidth(view), 'V') + ":";
    WriteCutIn(screen::Normal, view.x, row, label, InnerRight(view));
  }
}

void DrawFormValues(const PostView& view) {
  const registers::RegisterDescription& description = Description(view);
  // The column depends on the longest name and not on the field's own, so the values of all rows
  // line up: x 2 and a longest name of 12 give column 18.
  int column = view.x + LabelWidth(view) + 4;
  for (int field = view.first_field; field <= LastShownField(view); ++field) {
    int row = view.y + field - view.first_field;
    // Padding to the full field width makes a short value overwrite what a longer one from the
    // previous post left on the row. FormStep relies on this, as it redraws values without
    // clearing.
    std::string value = text::Justify(view.current_post->Field(field), description.Width(field), 'V');
    WriteCutIn(screen::Normal, column, row, value, InnerRight(view));
  }
}

// Scrolling puts another field, with another width, on each row. Padding covers only the new
// field's width, so the rows are blanked first to remove the tail of a wider value.
void RedrawForm(const PostView& view) {
  screen::ColourEntry saved = screen::SaveColour();
  screen::SetColour(screen::Normal);
  std::string blanks = text::Spaces(InnerWidth(view));
  for (int row = view.y; row < view.y + view.form_rows; ++row) screen::WriteAt(view.x, row, blanks);
  screen::RestoreColour(saved);
  DrawFormLabels(view);
  DrawFormValues(view);
}

void DrawStatusLabels(const PostView& view) {
  int row = view.y - 2;
  // From column 2 the padding puts the squares on columns 27 and 55 and the labels on 2, 29 and
  // 57. DrawStatusValues uses fixed columns that depend on this: its values fill 16-25, 44-53 and
  // 69-78. Change both together.
  std::string line = text::Justify("PostIDNummer:", 25, 'V') + static_cast<char>(kSquare) + " " +
                     text::Justify("Sort.Ordning:", 26, 'V') + static_cast<char>(kSquare) + " " +
                     "AntalPoster:";
  WriteCutIn(screen::Label, 2, row, line, 79);
}

void DrawStatusValues(const PostView& view) {
  int row = view.y - 2;
  // The fixed width of 10 lets a shorter number erase the digits of a longer one.
  auto value = [](int64_t number) { return text::Justify(std::to_string(number), 10, 'H'); };
  WriteCutIn(screen::Label, 16, row, value(view.current_number), 79);
  WriteCutIn(screen::Label, 44, row, value(CurrentKeyOf(view.handle)), 79);
  WriteCutIn(screen::Label, 69, row, value(UsedPostsOf(view.handle)), 79);
}

// Draws only the parts that stay the same from post to post; rows and values come from Reload,
// which has to run afterwards because the inner area is cleared here.
void Draw(PostView& view) {
  if (view.frame) {
    DrawFrameAndTitle(view);
    ClearInnerArea(view);
  }
  if (IsList(view)) {
    DrawListFurniture(view);
  } else {
    DrawFormLabels(view);
  }
}

// --- reloading -----------------------------------------------------------------

void Reload(PostView& view) {
  if (IsList(view)) {
    // The middle mode tries to keep the current post on the screen row it already has.
    FillList(view, FillMode::kMiddle);
  } else {
    ReadCurrentPost(view);
    DrawFormValues(view);
  }
}

// --- keys ------------------------------------------------------------------------

void ListStepUp(PostView& view) {
  // At the first post StepBack has already returned to it, so nothing on the screen needs to
  // change.
  if (StepBack(view, 1) == 0) return;
  // Takes the highlight off the old row. This has to happen before current_row_text and
  // current_row are changed, since both still describe that row; the browse loop highlights the
  // new one.
  DrawListRow(view, view.current_row, view.current_row_text, screen::Normal);
  ReadCurrentPost(view);
  view.current_row_text = RowText(view, *view.current_post);
  // On the top row the list scrolls instead and current_row stays 1. The line opened there is
  // blank until the browse loop draws the new current row on it.
  if (view.current_row == 1) {
    InListWindow(view, [] { screen::InsertLine(); });
  } else {
    --view.current_row;
  }
}

void ListStepDown(PostView& view) {
  if (StepForward(view, 1) == 0) return;
  DrawListRow(view, view.current_row, view.current_row_text, screen::Normal);
  ReadCurrentPost(view);
  view.current_row_text = RowText(view, *view.current_post);
  // The mirror of ListStepUp: on the bottom row the top line is deleted, the rest move up, and the
  // new post is drawn on the freed last row.
  if (view.current_row == view.list_rows) {
    InListWindow(view, [] { screen::DeleteLine(); });
  } else {
    ++view.current_row;
  }
}

void ShowEmptyPost(PostView& view) {
  // Clearing the index position makes the next step start from outside the order: forward gives
  // the first post, back gives the last. The form therefore goes round: last post, empty post,
  // first post.
  ClearIndex(view.handle);
  registers::ClearPost(*view.current_post);
  view.current_number = 0;
  view.current_entry = IndexEntry{};
}

void FormStep(PostView& view, bool forward) {
  int made = forward ? StepForward(view, 1) : StepBack(view, 1);
  if (made == 0) {
    ShowEmptyPost(view);
  } else {
    ReadCurrentPost(view);
  }
  DrawFormValues(view);
}

void ListPageUp(PostView& view) {
  // Goes to the top row's post first, then up to a page less one row further back. With 10 rows
  // and the current post on row 4 that is 3 steps and then 9, so the old top row becomes the
  // bottom row and the current one. No further steps means the list already began at the first
  // post, and row 1 becomes current.
  StepBack(view, view.current_row - 1);
  int more = StepBack(view, view.list_rows - 1);
  FillList(view, more > 0 ? FillMode::kLast : FillMode::kFirst);
}

void ListPageDown(PostView& view) {
  // With 10 rows showing entries 1-10 and row 4 current, this goes 6 forward to entry 10, 9 on to
  // 19 and 9 back to 10, so the page shows 10-19 with 10 current. Near the end fewer forward steps
  // succeed but the way back is just as long, which keeps the last page full if there are enough
  // posts. When s is 0 the last post was already showing and becomes current.
  StepForward(view, view.list_rows - view.current_row);
  int s = StepForward(view, view.list_rows - 1);
  StepBack(view, view.list_rows - 1);
  FillList(view, s > 0 ? FillMode::kFirst : FillMode::kLast);
}

void ListHome(PostView& view) {
  ClearIndex(view.handle);
  IndexEntry entry;
  if (NextIndexEntry(view.handle, entry)) {
    view.current_entry = entry;
    view.current_number = entry.post;
  }
  FillList(view, FillMode::kFirst);
}

void ListEnd(PostView& view) {
  // From a cleared position the first step back reaches the last post, so list_rows steps end on
  // the post that must stand on row 1. With fewer posts than rows the stepping stops at the first
  // post.
  ClearIndex(view.handle);
  view.current_entry = IndexEntry{};
  StepBack(view, view.list_rows);
  FillList(view, FillMode::kLast);
}

void ActOnKey(PostView& view, int key) {
  bool list = IsList(view);
  switch (key) {
    case keycode::kUp:
      if (list) ListStepUp(view); else FormStep(view, false);
      break;
    case keycode::kDown:
      if (list) ListStepDown(view); else FormStep(view, true);
      break;
    case keycode::kPgUp:
      if (list) ListPageUp(view);
      break;
    case keycode::kPgDn:
      if (list) ListPageDown(view);
      break;
    case keycode::kHome:
      if (list) ListHome(view);
      break;
    case keycode::kEnd:
      if (list) ListEnd(view);
      break;
    case keycode::kCtrlEnd:
      // Scrolls only while fields remain below: 15 fields in 10 rows let first_field reach 6,
      // where 6 + 10 - 1 = 15 ends it.
      if (!list && view.first_field + view.form_rows - 1 < Description(view).field_count) {
        ++view.first_field;
        RedrawForm(view);
      }
      break;
    case keycode::kCtrlHome:
      if (!list && view.first_field >= 2) {
        --view.first_field;
        RedrawForm(view);
      }
      break;
    default:
      break;
  }
}

void ComputeGeometry(PostView& view) {
  if (view.full_width) {
    view.width = 79;
    view.x = 2;
  } else {
    // A format wider than the room right of the left column is cut so that
    // the frame stays on the screen.
    view.x = std::clamp(view.default_x, 2, screen::kScreenColumns - 1);
    // The upper limit puts the right frame side on the last screen column at most: x 40 allows
    // width 41, and 40 + 41 - 1 = 80. Because x was limited to one less than the screen width, the
    // upper limit is at least 2, as std::clamp needs. A form in such a view takes its width from
    // the format still stored in the view.
    view.width = std::clamp(FormatWidth(view.format) + 1, 2, screen::kScreenColumns + 1 - view.x);
  }
  view.form_rows = view.height;
  view.list_width = view.width;
  view.list_rows = view.height - 2;
}

}  // namespace

// --- formats of an open register ------------------------------------------------

std::vector<FieldInfo> FieldsOf(const registers::RegisterDescription& description) {
  std::vector<FieldInfo> fields;
  // The count comes from the register's description, so it is limited to the size of the arrays
  // before it is used as an index.
  int count = std::clamp<int>(description.field_count, 0, registers::kMaxFields);
  for (int i = 1; i <= count; ++i) {
    fields.push_back({description.name[i - 1], description.Width(i), description.type[i - 1]});
  }
  return fields;
}

ScreenFormat BuildBasFormat(int16_t handle) { return BuildBasFormat(FieldsOf(DescriptionOf(handle))); }

std::string ListLine(const ScreenFormat& format, const registers::Post& post,
                     const registers::RegisterDescription& description) {
  // Both spans use the same limited count, which keeps them inside their arrays and pairs each
  // value with its type.
  size_t count = static_cast<size_t>(std::clamp<int>(description.field_count, 0, registers::kMaxFields));
  return ListLine(format, std::span<const std::string>(post.field.data(), count),
                  std::span<const char>(description.type.data(), count));
}

// --- stepping and filling -----------------------------------------------------------

int StepForward(PostView& view, int n) {
  int made = 0;
  while (made < n) {
    // A failed step leaves the position past the last entry; one step back returns to it. From the
    // fifth of seven posts, n = 4 makes 2 steps and ends on the seventh.
    if (!NextIndexEntry(view.handle, view.current_entry)) {
      PrevIndexEntry(view.handle, view.current_entry);
      break;
    }
    ++made;
  }
  // With n = 0, as when paging from the top or bottom row, the current number is left alone.
  if (n > 0) view.current_number = view.current_entry.post;
  return made;
}

int StepBack(PostView& view, int n) {
  int made = 0;
  while (made < n) {
    // The mirror case: after running off the front, one step forward returns to the first entry.
    if (!PrevIndexEntry(view.handle, view.current_entry)) {
      NextIndexEntry(view.handle, view.current_entry);
      break;
    }
    ++made;
  }
  if (n > 0) view.current_number = view.current_entry.post;
  return made;
}

void FillList(PostView& view, FillMode mode) {
  ClearListRows(view);
  // Without a current post (the last post of the order was deleted) the
  // index position is nowhere; the list then shows the end of the order.
  if (mode == FillMode::kMiddle && view.current_number <= 0) {
    ClearIndex(view.handle);
    view.current_entry = IndexEntry{};
    StepBack(view, view.list_rows);
    mode = FillMode::kLast;
  }
  int target = 0;
  // The steps actually made decide the row: with current_row 5 but only 2 posts before the current
  // one, the target is 3, so the list starts at its first row without a gap. In last mode the
  // target stays 0, which no row matches.
  if (mode == FillMode::kMiddle) target = StepBack(view, view.current_row - 1) + 1;
  if (mode == FillMode::kFirst) target = 1;

  IndexEntry entry = view.current_entry;
  IndexEntry last_written;
  int written = 0;
  bool current_set = false;
  // NextIndexEntry moves before it reads, so the position is set one entry earlier to make the
  // loop's first read return the starting entry. At the first post this runs off the front, and
  // the next step gives the first entry again.
  PrevIndexEntry(view.handle, entry);
  while (written < view.list_rows && NextIndexEntry(view.handle, entry)) {
    ++written;
    registers::Post post;
    registers::ReadPostAtEntry(view.handle, entry.post, entry.key_text, post);
    std::string text = RowText(view, post);
    if (written == target) {
      view.current_entry = entry;
      view.current_number = entry.post;
      view.current_row = written;
      view.current_row_text = text;
      current_set = true;
    }
    DrawListRow(view, written, text, screen::Normal);
    last_written = entry;
  }
  // Mode last, and a target row beyond the posts (the current post was the
  // last of the order and is gone): the last row written becomes current.
  if (!current_set) {
    if (written > 0) {
      view.current_entry = last_written;
      view.current_number = last_written.post;
      view.current_row = written;
    } else {
      // No rows were written, so the view holds the empty post; row 1 keeps current_row in its
      // range.
      view.current_entry = IndexEntry{};
      view.current_number = 0;
      view.current_row = 1;
    }
  }
  for (int row = written + 1; row <= view.list_rows; ++row) {
    DrawColumnLines(view, ListRowScreen(view, row), screen::kSingleVertical);
  }
  if (view.current_number > 0) {
    // The loop left the index position at the last entry it read. Later steps start from the index
    // position, so it must be moved back to the current entry.
    LocateIndexEntry(view.handle, view.current_entry);
  } else {
    ClearIndex(view.handle);
  }
  ReadCurrentPost(view);
  view.current_row_text = view.current_number > 0 ? RowText(view, *view.current_post) : std::string();
}

// --- the view's operations --------------------------------------------------------------

void OpenPostView(int16_t handle, PostView& view, bool full_width, bool status_line, bool frame,
                  int left, int top, int height) {
  view.handle = handle;
  view.work_post = registers::NewPost();
  view.current_post = registers::NewPost();
  std::string file_name = FormatFileName(RegisterNameOf(handle));
  // The format file has to exist before it is opened, so a register without one gets a file built
  // from its default format.
  if (!FormatFileExists(file_name)) CreateFormatFile(file_name, BuildBasFormat(handle));
  OpenFormatFile(file_name, view.format_file);
  view.current_row = 1;
  view.current_row_text.clear();
  // The unset values stay until SetPostView supplies a sort order, post and format, so that call
  // belongs between opening and browsing.
  view.current_number = kUnset;
  view.current_entry = IndexEntry{};
  view.sort_order = kUnset;
  view.format_number = kUnset;
  view.first_field = 1;
  registers::ClearPost(*view.work_post);
  view.find_text.clear();
  view.default_x = left;
  view.x = left;
  view.y = top;
  view.height = height;
  view.frame = frame;
  view.full_width = full_width;
  // The status line is drawn at fixed columns across the whole screen, so it needs a full-width
  // view.
  view.status_line = full_width && status_line;
  view.reload = false;
  view.redraw = false;
}

int SetPostView(PostView& view, int sort_order, int32_t post_number, int format_number) {
  const registers::RegisterDescription& description = Description(view);
  if (sort_order >= 0) {
    // Sort order 0 means the first key.
    if (sort_order == 0) sort_order = 1;
    if (sort_order > description.key_count) return kSortOrderRefused;
    registers::SelectKey(view.handle, static_cast<int16_t>(sort_order));
    view.sort_order = sort_order;
  }
  if (post_number > 0) {
    int32_t header = 0;
    if (!TestRecord(view.handle, post_number, &header) || header != 0) return kPostRefused;
    registers::Post post;
    registers::ReadPost(view.handle, post_number, post);
    // The key text is built for the key now selected, which is why the sort order is applied
    // before the post. A refusal here leaves the new sort order in force but the current post and
    // its entry unchanged.
    IndexEntry entry{post_number, registers::BuildKeyText(description, post, CurrentKeyOf(view.handle))};
    if (!FindIndexEntry(view.handle, entry)) return kPostRefused;
    view.current_entry = entry;
    view.current_number = post_number;
  } else if (post_number == 0) {
    // Post number 0 asks for the first post in the current order.
    ClearIndex(view.handle);
    IndexEntry entry;
    if (!NextIndexEntry(view.handle, entry)) {
      // No entry: the register layer's first post stops the program when
      // the register holds posts all the same (a damaged index).
      if (registers::FirstPost(view.handle, 1) != 0) ClearIndex(view.handle);
      if (!NextIndexEntry(view.handle, entry)) entry = IndexEntry{};
    }
    view.current_entry = entry;
    view.current_number = entry.post;
  }
  if (format_number >= 0) {
    // Applies only when a format is asked for; a negative number skips this even for a register
    // without posts.
    if (UsedPostsOf(view.handle) == 0) format_number = 0;
    if (format_number == 0) {
      view.format_number = 0;
      view.first_field = std::max(view.first_field, 1);
      ComputeGeometry(view);
      view.redraw = true;
      view.reload = true;
    } else if (format_number <= 9) {
      ScreenFormat format = ReadFormatSlot(view.format_file, format_number);
      // An empty name marks a free slot. The check comes before the view's format is replaced, so
      // a refusal leaves the old format and geometry in place.
      if (format.name.empty()) return kFormatRefused;
      view.format = format;
      view.format_number = format_number;
      ComputeGeometry(view);
      // The new list may have fewer rows than the old one. The inner max gives std::clamp a valid
      // range even when the height leaves no list rows.
      view.current_row = std::clamp(view.current_row, 1, std::max(view.list_rows, 1));
      view.redraw = true;
      view.reload = true;
    }
  }
  return kSetOk;
}

int SetPostViewOrDefault(PostView& view, int sort_order, int32_t post_number, int format_number) {
  // CP437: 0x8E Ä.
  static const char kDefaultFormatUsed[] = "FORMATET SAKNAS, STANDARDFORMATET ANV\x8ENDS !";
  constexpr int kMessageRow = 19;
  constexpr int kMessageSeconds = 3;
  int result = SetPostView(view, sort_order, post_number, format_number);
  if (result != kFormatRefused) return result;
  // By the time a format is refused, sort order and post have been applied, so only the format
  // part is done here. The requested slot number is kept, and being above 0 it makes the view a
  // list.
  view.format = BuildBasFormat(view.handle);
  view.format.name = "BasFormat";
  view.format_number = format_number;
  ComputeGeometry(view);
  view.current_row = std::clamp(view.current_row, 1, std::max(view.list_rows, 1));
  view.redraw = true;
  view.reload = true;
  screen::TimedMessage(1, kMessageRow, kDefaultFormatUsed, kMessageSeconds, true);
  return kSetOk;
}

int BrowsePostView(PostView& view, const std::vector<int>& exit_keys, std::string_view title,
                   bool active, bool characters) {
  screen::SavedWindow caller_window = screen::GetWindow();
  screen::ColourEntry caller_colour = screen::SaveColour();
  // The drawing uses full-screen coordinates, so the caller's window is set aside here and put
  // back, with its colour, on the way out.
  screen::FullScreenWindow();
  view.title = std::string(title);
  if (view.redraw) {
    Draw(view);
    view.redraw = false;
  }
  if (view.reload) {
    Reload(view);
    view.reload = false;
  }
  if (view.status_line) {
    DrawStatusLabels(view);
    DrawStatusValues(view);
  }
  int key = keycode::kEsc;
  if (active) {
    for (;;) {
      // Drawing the highlight at the top of each round shows the row that the last key made
      // current. The step functions therefore draw only the row they leave, and the highlight
      // remains when the loop ends.
      if (IsList(view) && view.current_number > 0) {
        DrawListRow(view, view.current_row, view.current_row_text, screen::Highlight);
      }
      key = characters ? screen::ReadKeyCodeOrCharacter() : screen::ReadKeyCode();
      // Exit keys are tested before ActOnKey, so a key in the exit list ends browsing even if it
      // would otherwise move in the list or form.
      if (InExitList(key, exit_keys)) break;
      if (characters && screen::IsTypedCharacter(key)) break;
      ActOnKey(view, key);
      if (view.status_line) DrawStatusValues(view);
    }
  }
  screen::SetWindowFrom(caller_window);
  screen::RestoreColour(caller_colour);
  return key;
}

void ClosePostView(PostView& view) {
  CloseFormatFile(view.format_file);
  registers::FreePost(view.work_post);
  registers::FreePost(view.current_post);
}

bool InExitList(int key, const std::vector<int>& exit_keys) {
  for (int exit_key : exit_keys) {
    // For the list {27, 0, 259} key 27 is found but 259 is not, since the search stops at the 0.
    // The terminator is tested first, so key 0 never matches.
    if (exit_key == 0) break;
    if (exit_key == key) return true;
  }
  return false;
}

const std::vector<int>& MaintenanceExitKeys() {
  static const std::vector<int> keys{keycode::kEsc, keycode::kF1,   keycode::kF2,   keycode::kF3,
                                     keycode::kF4,  keycode::kF8,   keycode::kF9,   keycode::kAltF,
                                     keycode::kAltD, keycode::kAltS, keycode::kAltG, keycode::kAltN};
  return keys;
}

}  // namespace keyrental::maintenance
