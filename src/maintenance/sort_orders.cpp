// Sort orders: change (F8), the "Ordning" pick list and the key search form.
#include <algorithm>
#include <string>
#include <vector>

#include "maintenance/commands.h"
#include "maintenance/field_values.h"
#include "maintenance/post_form.h"
#include "registers/registers.h"
#include "screen/input_fields.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "text/text.h"

namespace keyrental::maintenance {
namespace {

// Lets the user choose the key a register is sorted by and search for a post by the fields of the
// current key. ChangeSortOrder steps through the orders on the message row, while ChooseSortOrder
// shows them by field name in PickList, a framed list that also works on its own. KeySearchForm
// edits the key fields in the view's work post and moves the view to the post the search finds.
// The register's selected key, its index position and the view must agree, so each change of order
// or post updates them together or flags the view for reloading.
constexpr int kPickListLines = 10;
constexpr size_t kPickLineMax = 80;

void Legend(const std::array<std::string, 4>& texts) {
  screen::KeyHelpTable table;
  table[0] = texts;
  screen::ColourEntry saved = screen::SaveColour();
  screen::KeyHelpBar(table, 1);
  screen::RestoreColour(saved);
}

// Gives 0 for a key number outside the register's range, before Key(k) is touched. Loops over the
// parts then do nothing, and the search form does not open.
int PartCount(const registers::RegisterDescription& description, int k) {
  if (k < 1 || k > std::min<int>(description.key_count, registers::kMaxKeys)) return 0;
  return std::clamp<int>(description.Key(k).part_count, 0, registers::kMaxParts);
}

// Must hold before `field - 1` is used as an index into the field names.
bool ValidField(const registers::RegisterDescription& description, int field) {
  return field >= 1 && field <= std::min<int>(description.field_count, registers::kMaxFields);
}

// The result has one line more than there are separators, so "A*B" gives two lines, and an empty
// text gives one empty line. PickList relies on there being at least one line. Each line is cut to
// 80 characters.
std::vector<std::string> SplitLines(std::string_view text, char separator) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    lines.emplace_back(line.substr(0, kPickLineMax));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// The one-key read of the sort-order tools: Enter, Esc or an extended key.
int ReadOneKey(int column, int row) {
  std::string none;
  return screen::EditLine(column, row, 0, none, screen::kMarkBlanks, false);
}

// A whole number of decimal digits after leading blanks.
bool IsDecimalWholeNumber(std::string_view text, int32_t* value) {
  // "  12" gives 12, while "12 ", "-5" and a blank text are refused. `value` is written only when
  // the function returns true.
  size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return false;
  std::string_view digits = text.substr(start);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  // Digits alone do not prove that the number fits, so a failed parse is refused too.
  std::optional<int32_t> number = text::ParseNumber(digits);
  if (!number) return false;
  *value = *number;
  return true;
}

}  // namespace

// Key 2 made of fields 3 and 1 gives " 2: 3 - 1".
std::string SortOrderNumbers(const registers::RegisterDescription& description, int k) {
  std::string text = text::Justify(std::to_string(k), 2, 'H') + ": ";
  for (int j = 1; j <= PartCount(description, k); ++j) {
    if (j > 1) text += " - ";
    text += std::to_string(description.Key(k).part_field[j - 1]);
  }
  return text;
}

std::string SortOrderNames(const registers::RegisterDescription& description, int k) {
  std::string text = std::to_string(k) + ".";
  for (int j = 1; j <= PartCount(description, k); ++j) {
    if (j > 1) text += "-";
    int field = description.Key(k).part_field[j - 1];
    // A part with an unknown field number adds no name, but its dash stays, so the other parts
    // still show as separate.
    if (ValidField(description, field)) text += description.name[field - 1];
  }
  return text;
}

// Arrow keys only change the order shown; the register and the view change when F10 is pressed.
// Enter and Esc leave without a change.
void ChangeSortOrder(PostView& view) {
  const registers::RegisterDescription& description = DescriptionOf(view.handle);
  // At least 1 even for a register without keys, which keeps the clamp of the starting order and
  // the wrap-around valid.
  int count = std::clamp<int>(description.key_count, 1, registers::kMaxKeys);
  screen::FullScreenWindow();
  screen::ScreenHeader(screen::DateText(), "BYT SORTERINGSORDNING", OrganisationName());
  screen::ColourEntry saved = screen::SaveColour();
  screen::SetColour(screen::Normal);
  screen::ClearLines(kMessageRow, screen::kScreenRows);
  Legend({"\x18=F\x94reg. ordn.", "\x19=N\x84sta ordn.", "F10=Initiera ordn.", "ESC=\x8Fterg\x86"});
  int k = std::clamp(view.sort_order, 1, count);
  auto show = [&] {
    screen::SetColour(screen::Normal);
    screen::WriteAt(1, kMessageRow, text::Spaces(80));
    screen::WriteAt(1, kMessageRow, SortOrderNumbers(description, k));
  };
  show();
  for (;;) {
    int key = ReadOneKey(1, kMessageRow);
    if (key == keycode::kUp) {
      // The orders form a ring: with three of them, Up from 1 goes to 3 and Down from 3 goes to 1.
      k = k - 1 < 1 ? count : k - 1;
      show();
    } else if (key == keycode::kDown) {
      k = k + 1 > count ? 1 : k + 1;
      show();
    } else if (key == keycode::kF10) {
      // Compared with the key the register really uses, so confirming the order already in force
      // causes no reload.
      if (k != CurrentKeyOf(view.handle)) {
        // The key is selected first so that the index is then positioned at the current post in
        // the new order. The post shown stays the same, but its key text differs under the new
        // key, so the current entry is rebuilt, or emptied when there is no current post.
        registers::SelectKey(view.handle, static_cast<int16_t>(k));
        view.sort_order = k;
        registers::PositionAtPost(view.handle, view.current_number, *view.current_post);
        view.current_entry =
            view.current_number > 0
                ? IndexEntry{view.current_number, registers::BuildKeyText(description, *view.current_post, k)}
                : IndexEntry{};
        view.redraw = true;
        view.reload = true;
      }
      break;
    } else if (key == keycode::kEnter || key == keycode::kEsc) {
      break;
    }
  }
  screen::SetColour(screen::Normal);
  screen::ClearLines(kMessageRow, kMessageRow);
  screen::RestoreColour(saved);
}

// Returns the number of the chosen line, counted from 1, or 0 after Esc. The caller's screen,
// window and colour are put back in both cases.
int PickList(int left, int top, int starting_line, std::string_view title, std::string_view text,
             char separator) {
  std::vector<std::string> lines = SplitLines(text, separator);
  int count = static_cast<int>(lines.size());
  int shown = std::min(count, kPickListLines);
  int width = 0;
  for (const std::string& line : lines) width = std::max(width, static_cast<int>(line.size()));
  // One column more than the widest line, which gives the key read a place beside the text.
  int area = std::min(width + 1, screen::kScreenColumns - 2);
  // Keep the frame on the screen.
  left = std::clamp(left, 2, screen::kScreenColumns - area);
  top = std::clamp(top, 2, screen::kScreenRows - shown);

  screen::SavedWindow caller_window = screen::GetWindow();
  screen::ColourEntry caller_colour = screen::SaveColour();
  screen::FullScreenWindow();
  screen::PushScreen();
  screen::AreaSize size = screen::MakeAreaSize(area, shown);
  screen::DrawFrame(left, top, size);
  screen::DrawFrameTitle(left, top, size, title);
  screen::SetWindowAt(left, top, size);
  screen::SetColour(screen::Normal);
  screen::ClearWindow();

  int current = std::clamp(starting_line, 1, count);
  int first = std::clamp(current - shown + 1, 1, count - shown + 1);
  auto draw_line = [&](int line, screen::ColourRole role) {
    screen::SetColour(role);
    // Rows count from the first visible line, so `line` must lie within the part on show.
    screen::WriteAt(1, line - first + 1, text::Justify(lines[line - 1], std::min(width, area - 1), 'V'));
  };
  auto draw_all = [&] {
    for (int line = first; line < first + shown; ++line) draw_line(line, screen::Normal);
  };
  draw_all();
  int result = 0;
  for (;;) {
    draw_line(current, screen::Highlight);
    screen::SetColour(screen::Normal);
    int key = ReadOneKey(std::min(width, area - 1) + 1, current - first + 1);
    // The highlight is taken off before the key is acted on, while `first` still matches the
    // screen; otherwise the old line could stay marked after a move.
    draw_line(current, screen::Normal);
    if (key == keycode::kEnter) {
      result = current;
      break;
    }
    if (key == keycode::kEsc) break;
    if (key == keycode::kUp) current = current == 1 ? count : current - 1;
    if (key == keycode::kDown) current = current == count ? 1 : current + 1;
    int new_first = std::clamp(first, current - shown + 1, current);
    if (new_first != first) {
      first = new_first;
      draw_all();
    }
  }
  // The screen is popped under the same full-screen window it was pushed under, and only then does
  // the caller's window return.
  screen::FullScreenWindow();
  screen::PopScreen();
  screen::SetWindowFrom(caller_window);
  screen::RestoreColour(caller_colour);
  return result;
}

void ChooseSortOrder(int16_t handle, int left, int top, PostView& view) {
  screen::SavedWindow caller_window = screen::GetWindow();
  const registers::RegisterDescription& description = DescriptionOf(handle);
  int count = std::clamp<int>(description.key_count, 1, registers::kMaxKeys);
  std::string text;
  for (int k = 1; k <= count; ++k) {
    // The loop leaves the last key selected, so both branches after the pick list must select a
    // key again.
    registers::SelectKey(handle, static_cast<int16_t>(k));
    text += SortOrderNames(description, k) + "*";
  }
  // Without this the separator after the last order would show up as an extra empty line.
  text.pop_back();
  screen::FullScreenWindow();
  Legend({"\x18,\x19=V\x84lj rad", "\x11\xD9=Bekr\x84" "fta", "", "ESC=Avbryt"});
  int chosen = PickList(left, top, view.sort_order, "Ordning", text, '*');
  // Line numbers in the list equal key numbers. Esc or the same order selects the view's order
  // again without a reload; another line becomes the new order and asks for one.
  if (chosen == 0 || chosen == view.sort_order) {
    registers::SelectKey(handle, static_cast<int16_t>(std::clamp(view.sort_order, 1, count)));
  } else {
    registers::SelectKey(handle, static_cast<int16_t>(chosen));
    view.sort_order = chosen;
    view.reload = true;
  }
  screen::SetWindowFrom(caller_window);
}

void KeySearchForm(int left, int top, PostView& view, bool zero_pad) {
  const registers::RegisterDescription& description = DescriptionOf(view.handle);
  int key_number = CurrentKeyOf(view.handle);
  int parts = PartCount(description, key_number);
  // Returns before anything is drawn or saved when the current key has no parts.
  if (parts == 0) return;
  const registers::KeyDefinition& key_definition = description.Key(key_number);
  int label_width = std::clamp<int>(description.longest_name, 0, registers::kMaxFieldNameLength);
  int largest = std::clamp<int>(description.largest_width, 0, registers::kMaxFieldWidth);
  // Label and widest field, plus a colon, a blank and one spare column, limited to the room up to
  // the right edge of the form.
  int width = std::min(label_width + largest + 3, kFormRightColumn - std::max(left, 2) + 1);
  left = std::clamp(left, 2, kFormRightColumn);
  top = std::clamp(top, 2, screen::kScreenRows - parts);

  screen::SavedWindow caller_window = screen::GetWindow();
  screen::ColourEntry caller_colour = screen::SaveColour();
  screen::FullScreenWindow();
  screen::AreaSize size = screen::MakeAreaSize(width, parts);
  screen::DrawFrame(left, top, size);
  screen::DrawFrameTitle(left, top, size, " S\x94kning ");
  Legend({"F10=S\x94k", "ESC=Avbryt", "", ""});
  screen::SetColour(screen::Normal);
  for (int j = 1; j <= parts; ++j) screen::WriteAt(left, top + j - 1, text::Spaces(width));
  screen::SetColour(screen::Label);
  for (int j = 1; j <= parts; ++j) {
    int field = key_definition.part_field[j - 1];
    std::string name = ValidField(description, field) ? description.name[field - 1] : "";
    std::string label = text::Justify(name, label_width, 'V') + ":";
    screen::WriteAt(left, top + j - 1, label.substr(0, static_cast<size_t>(width)));
  }
  // The value starts after the label, its colon and a blank. With left 5, labels 10 wide and width
  // 33, it starts in column 17 and has 5 + 33 - 17 = 21 columns.
  int value_column = std::min(left + label_width + 2, left + width - 1);
  int visible_room = left + width - value_column;
  int row = 1;
  for (;;) {
    int field = key_definition.part_field[row - 1];
    int key = keycode::kEsc;
    if (ValidField(description, field)) {
      int field_width = std::clamp<int>(description.Width(field), 0, registers::kMaxFieldWidth);
      // Wider fields are edited in a scrolling part of this size, which is at least one column.
      int visible = std::max(1, std::min(field_width, visible_room));
      std::string text = view.work_post->Field(field);
      std::string initial = text;
      screen::SetColour(screen::Highlight);
      key = EditScrolling(value_column, top + row - 1, visible, field_width, text, screen::kMarkUnderscores);
      // Esc brings back the text this row had before the edit. Rows edited earlier keep what was
      // typed, since each is stored in the work post when its edit ends.
      if (key == keycode::kEsc) text = initial;
      // A single blank counts as an empty field.
      if (text == " ") text.clear();
      int32_t number = 0;
      // With padding on, "42" in a field of width 6 becomes "000042". Text that is not a plain
      // whole number stays as typed.
      if (zero_pad && IsDecimalWholeNumber(text, &number)) text = text::ZeroPad(number, field_width);
      view.work_post->Field(field) = text;
      screen::SetColour(screen::Normal);
      screen::WriteAt(value_column, top + row - 1,
                      text::Justify(text.substr(0, static_cast<size_t>(visible)), visible, 'V'));
    } else {
      // A part with an invalid field number has nothing to edit, but its row still takes keys so
      // that the user can move on or leave.
      key = ReadOneKey(value_column, top + row - 1);
    }
    if (key == keycode::kEsc) break;
    if (key == keycode::kEnter || key == keycode::kDown) row = row == parts ? 1 : row + 1;
    if (key == keycode::kUp) row = row == 1 ? parts : row - 1;
    // The row just edited is already stored at this point, so the search sees its text too.
    if (key == keycode::kF10) {
      int32_t number = 0;
      bool found = false;
      registers::SearchPost(view.handle, *view.work_post, number, found);
      // The current post is overwritten only on a hit. Its number, contents and index entry then
      // change together, and the reload flag is set.
      if (found) {
        view.current_number = number;
        registers::ReadPost(view.handle, number, *view.current_post);
        view.current_entry = {number, registers::BuildKeyText(description, *view.current_post, key_number)};
        view.reload = true;
      } else {
        // The search left the index past the post it examined; the view
        // goes on from the post it shows.
        registers::PositionAtPost(view.handle, view.current_number, *view.current_post);
      }
      break;
    }
  }
  screen::SetWindowFrom(caller_window);
  screen::RestoreColour(caller_colour);
}

}  // namespace keyrental::maintenance
