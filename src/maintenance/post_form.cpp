// The one-post edit form and its scrolling line editor.
#include "maintenance/post_form.h"

#include <algorithm>

#include "maintenance/commands.h"
#include "maintenance/field_values.h"
#include "maintenance/register_access.h"
#include "platform/program_exit.h"
#include "screen/input_values.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "text/field_types.h"
#include "text/text.h"

namespace keyrental::maintenance {
namespace {

constexpr int kCtrlC = 3, kBackspace = 8, kTab = 9, kEnter = 13, kCtrlO = 15, kEsc = 27;
using text::kDateLength;
using text::kDecimalLimit;
using text::kWholeLimit;
constexpr int kMessageSeconds = 3;
const char kBadDate[] = "FELAKTIGT DATUM !";
const char kBadNumber[] = "FELAKTIGT TAL !";

// A 0 ends the list early: keys placed after it are not seen.
bool InList(int key, const std::vector<int>& keys) {
  for (int k : keys) {
    if (k == 0) break;
    if (k == key) return true;
  }
  return false;
}

// The part of `text` shown in the field and where the cursor stands.
void RenderField(int column, int row, int visible, const std::string& text, size_t offset,
                 size_t cursor, int marker_mode) {
  // The offset is capped at the text's length because substr throws when it starts beyond the end.
  std::string shown = text.substr(std::min(offset, text.size()), static_cast<size_t>(visible));
  char filler = marker_mode == 1 ? '_' : ' ';
  shown.append(static_cast<size_t>(visible) - shown.size(), filler);
  screen::WriteAt(column, row, shown);
  // The subtraction is unsigned, so the cursor must not stand left of the offset; EditScrolling
  // sees to that before each call. After a full text that does not scroll, the cursor lands in the
  // column just past the field.
  screen::GotoXY(column + static_cast<int>(cursor - offset), row);
}

// One field of the form: where it is and how wide it shows.
struct FieldPlace {
  int column = 1;   // screen column of the value
  int visible = 1;  // columns of the value area on screen
};

// The form's working state. Edits go to the typed values, and the post itself is written only when
// RunForm ends. The edges left, top and right are screen positions, right included.
struct Form {
  const registers::RegisterDescription* description = nullptr;
  int handle = 0;
  int left = 1, top = 1, rows = 1, right = 1;
  int label_width = 0;
  int field_count = 0;
  bool query = false;              // a search or filter form: empty means any
  std::vector<TypedValue> values;  // index 0 is field 1

  // Two marker characters, the label, the colon and one blank come before the value: with left 2
  // and label width 10 the marker takes 2-3, the label 4-13, the colon 14, and the value starts in
  // 16.
  int ValueColumn() const { return std::min(left + label_width + 4, right); }
  int Width(int field) const {
    return std::clamp<int>(description->Width(field), 0, registers::kMaxFieldWidth);
  }
  FieldPlace Place(int field) const {
    int column = ValueColumn();
    // At least one column shows, even for a field of width 0. With the value in column 16 and the
    // right edge at 70, a field of width 80 shows 55 columns and scrolls.
    return {column, std::max(1, std::min(Width(field), right - column + 1))};
  }
};

void WriteLabel(const Form& form, int field, int screen_row) {
  std::string label = KeyPartMarker(*form.description, CurrentKeyOf(static_cast<int16_t>(form.handle)), field) +
                      text::Justify(form.description->name[field - 1], form.label_width, 'V') + ":";
  screen::ColourEntry saved = screen::SaveColour();
  screen::SetColour(screen::Label);
  int room = form.right - form.left + 1;
  screen::WriteAt(form.left, screen_row, label.substr(0, static_cast<size_t>(std::max(room, 0))));
  screen::RestoreColour(saved);
}

void WriteValue(const Form& form, int field, int screen_row) {
  FieldPlace place = form.Place(field);
  std::string text = ValueText(form.values[field - 1]);
  screen::ColourEntry saved = screen::SaveColour();
  screen::SetColour(screen::Normal);
  std::string shown = text.substr(0, static_cast<size_t>(place.visible));
  // The blanks run to the form's right edge, past the field itself, and so wipe what a longer
  // value left there. The count cannot go below 0, since the visible part already ends at or
  // before that edge.
  int rest = form.right - place.column + 1 - static_cast<int>(shown.size());
  screen::WriteAt(place.column, screen_row, shown + text::Spaces(rest));
  screen::RestoreColour(saved);
}

void WriteFieldRow(const Form& form, int field, int screen_row) {
  WriteLabel(form, field, screen_row);
  WriteValue(form, field, screen_row);
}

void ShowFieldsFrom(const Form& form, int first) {
  screen::ColourEntry saved = screen::SaveColour();
  screen::SetColour(screen::Normal);
  for (int r = 1; r <= form.rows; ++r) {
    int field = first + r - 1;
    if (field <= form.field_count) {
      WriteFieldRow(form, field, form.top + r - 1);
    } else {
      // Rows after the last field are blanked, so nothing of an earlier picture stays in them.
      screen::WriteAt(form.left, form.top + r - 1, text::Spaces(form.right - form.left + 1));
    }
  }
  screen::RestoreColour(saved);
}

// Deletes (up) or inserts (down) a row at the top of the form's rows.
void ScrollForm(const Form& form, bool up) {
  screen::SavedWindow saved = screen::GetWindow();
  screen::ColourEntry colour = screen::SaveColour();
  screen::SetColour(screen::Normal);
  // Deleting or inserting a line moves everything below it in the window, so the window is
  // narrowed to the form's rows first; otherwise the frame and the screen around it would move
  // too. The cursor position that follows counts from this window.
  screen::SetWindow(form.left, form.top, form.right, form.top + form.rows - 1);
  screen::GotoXY(1, 1);
  if (up) screen::DeleteLine(); else screen::InsertLine();
  screen::SetWindowFrom(saved);
  screen::RestoreColour(colour);
}

// The refusal of an entry: its error text on the message row, with a beep.
void RefusalMessage(std::string_view text) {
  screen::TimedMessage(1, kMessageRow, text, kMessageSeconds, true);
}

bool IsStorableDate(const TypedValue& value) { return text::IsStoredDate(value.text); }

// Edits one value of its kind; the key that ended it is returned. Invalid
// entries show their error text and start again from the value as it was.
int EditValue(Form& form, int field, int screen_row) {
  TypedValue& value = form.values[field - 1];
  FieldPlace place = form.Place(field);
  int width = form.Width(field);
  for (;;) {
    // Each round starts from the stored value, so a refused entry is thrown away and the old text
    // offered again.
    std::string text = ValueText(value);
    int max_length = value.kind == ValueKind::kDate ? std::min(width, kDateLength) : width;
    int marker = value.kind == ValueKind::kText ? 0 : 1;
    int key = EditScrolling(place.column, screen_row, place.visible, max_length, text, marker);
    // Must come before the switch: EditScrolling empties the text on Esc, and a text field would
    // lose its value.
    if (key == kEsc) return key;
    switch (value.kind) {
      case ValueKind::kText:
        // One blank stands for an empty text. Since the first character typed replaces the whole
        // text, Space and Enter are enough to empty a field.
        value.text = text == " " ? std::string() : text;
        return key;
      case ValueKind::kDate:
        // Only Enter checks the date at once. An arrow lets a bad one through, and
        // FirstUnstorableField catches it when the form is to be left.
        if (!form.query && key == kEnter && !text.empty() && !screen::IsValidShortDate(text)) {
          RefusalMessage(kBadDate);
          continue;
        }
        value.text = text;
        return key;
      case ValueKind::kWhole: {
        // Erasing a number means "any value" in a query form only. In the edit form the value
        // stays as it was: 42 erased and left with Enter shows 42 again.
        if (text.empty()) {
          if (form.query) value.empty = true;
          return key;
        }
        std::optional<int32_t> number = text::ParseNumber(text);
        // This break leaves the switch, not the loop, and so leads to the refusal below; the same
        // holds for the breaks of the decimal case.
        if (!number || *number < -kWholeLimit) break;
        value.whole = *number;
        value.empty = false;
        return key;
      }
      case ValueKind::kDecimal: {
        if (text.empty()) {
          if (form.query) value.empty = true;
          return key;
        }
        std::optional<double> number = screen::ParseRealText(text);
        if (!number || *number < -kDecimalLimit || *number > kDecimalLimit) break;
        // The stored text always has two decimals, so an entry can fit as typed and still be too
        // wide: 12345 in a field of width 5 would become 12345.00.
        if (!text::DecimalFitsWidth(*number, width)) break;
        value.decimal = *number;
        value.empty = false;
        return key;
      }
    }
    // Only refused numbers get here; the text and date cases return or continue on their own.
    RefusalMessage(kBadNumber);
  }
}

// The first field whose value may not be stored (a date that is not a
// calendar date, which the clerk may have left with an arrow), or 0.
int FirstUnstorableField(const Form& form) {
  for (int field = 1; field <= form.field_count; ++field) {
    const TypedValue& value = form.values[field - 1];
    if (value.kind == ValueKind::kDate && !IsStorableDate(value)) return field;
  }
  return 0;
}

}  // namespace

// Edits `text` in place until a key ends it: Enter gives 13, Esc 27, and a key sent as 0 plus a
// second byte gives 200 plus that byte, so Down (80) is 280 and Home (71) is 271. Those extended
// keys leave what was typed in `text`.
int EditScrolling(int column, int row, int visible, int max_length, std::string& text,
                  int marker_mode) {
  visible = std::max(visible, 1);
  max_length = std::clamp(max_length, 0, registers::kMaxFieldWidth);
  if (static_cast<int>(text.size()) > max_length) text.resize(static_cast<size_t>(max_length));
  size_t cursor = 0;
  size_t offset = 0;
  // True until one key has been handled. A character typed first replaces the whole text; after
  // Tab, Backspace or even a refused glyph the text stays, and typing inserts into it.
  bool first = true;
  bool cursor_was_visible = screen::CursorVisible();
  screen::ShowCursor();
  int result = 0;
  // A field as wide as its longest text never scrolls: a full text stays
  // whole and the cursor waits in the column after it (the forms keep that
  // column free). Only a field cut narrower than its text scrolls.
  const bool scrolls = max_length > visible;
  while (result == 0) {
    if (!scrolls) {
      offset = 0;
    } else {
      if (cursor < offset) offset = cursor;
      // Moves the window just far enough to show the cursor in its last column: with 10 visible
      // columns and the cursor at 10, the offset becomes 1.
      if (cursor >= offset + static_cast<size_t>(visible)) offset = cursor - static_cast<size_t>(visible) + 1;
    }
    RenderField(column, row, visible, text, offset, cursor, marker_mode);
    int byte = screen::ReadKeyByte();
    if (byte == 0) {
      result = 200 + screen::ReadKeyByte();
      break;
    }
    switch (byte) {
      case kCtrlC:
        // The exception passes through RunForm as well, before its copy back, so the values typed
        // in the form do not reach the post.
        throw platform::ProgramExit{0};
      case kBackspace:
        if (text.empty()) {
          screen::Beep();
        } else if (cursor == 0) {
          // At the start of the text there is nothing to the left, so Backspace takes the
          // character under the cursor instead.
          text.erase(0, 1);
        } else {
          text.erase(cursor - 1, 1);
          --cursor;
        }
        break;
      case kTab:
        if (cursor < text.size()) ++cursor; else screen::Beep();
        break;
      case kCtrlO:
        if (cursor > 0) --cursor; else screen::Beep();
        break;
      case kEnter:
        result = kEnter;
        break;
      case kEsc:
        // The text is emptied along with the result, so a caller has to look at the key before it
        // uses the text.
        text.clear();
        result = kEsc;
        break;
      default:
        if (!screen::IsFieldCharacter(static_cast<uint8_t>(byte))) {
          // A glyph no field takes (a frame, a symbol) is refused aloud.
          if (byte > 127) screen::Beep();
          break;
        }
        if (first && max_length > 0) {
          text.clear();
          cursor = 0;
          offset = 0;
        }
        // Stands after the replacing of the old text, so a full field still accepts a first
        // character; a field of length 0 refuses them all.
        if (static_cast<int>(text.size()) >= max_length) {
          screen::Beep();
          break;
        }
        text.insert(cursor, 1, static_cast<char>(byte));
        ++cursor;
        break;
    }
    first = false;
  }
  // Leave the start of the value in view, without the marker.
  std::string shown = text.substr(0, static_cast<size_t>(visible));
  shown.append(static_cast<size_t>(visible) - shown.size(), ' ');
  screen::WriteAt(column, row, shown);
  if (!cursor_was_visible) screen::HideCursor();
  return result;
}

namespace {

// Turns the post's fields into typed values, edits them one at a time with EditValue and writes
// all of them back at the end. This happens for Esc too, so fields changed before Esc do reach
// `post`; a caller that wants to drop them must go by the returned key.
int RunForm(int16_t handle, int left, int top, int rows, registers::Post& post,
            const std::vector<int>& exit_keys, bool frame, std::string_view title, bool query) {
  const registers::RegisterDescription& description = DescriptionOf(handle);
  screen::SavedWindow caller_window = screen::GetWindow();
  screen::ColourEntry caller_colour = screen::SaveColour();
  screen::FullScreenWindow();

  Form form;
  form.description = &description;
  form.handle = handle;
  form.query = query;
  form.label_width = std::clamp<int>(description.longest_name, 0, registers::kMaxFieldNameLength);
  form.field_count = std::clamp<int>(description.field_count, 0, registers::kMaxFields);
  int largest = std::clamp<int>(description.largest_width, 0, registers::kMaxFieldWidth);
  // The 5 is the four columns before the value and one free column after it, where the cursor
  // waits behind a full text. With left 2, label width 10 and widest field 30, the value takes
  // 16-45 and the right edge is 46.
  int wanted = std::max<int>(form.label_width + largest + 5, static_cast<int>(title.size()));
  // A frame needs one column and one row outside the form, so a framed form starts at 2 at the
  // earliest.
  form.left = std::clamp(left, frame ? 2 : 1, kFormRightColumn);
  form.top = std::clamp(top, frame ? 2 : 1, screen::kScreenRows - (frame ? 1 : 0));
  form.right = std::min(form.left + wanted - 1, kFormRightColumn);
  // A framed form leaves the row below it free. On a screen of 25 rows, top 10 allows 15 rows with
  // a frame and 16 without. The limit on top keeps this upper bound at 1 or more, as std::clamp
  // requires.
  form.rows = std::clamp(rows, 1, screen::kScreenRows - form.top + (frame ? 0 : 1));
  int width = form.right - form.left + 1;

  if (frame) {
    screen::AreaSize size = screen::MakeAreaSize(width, form.rows);
    screen::DrawFrame(form.left, form.top, size);
    if (!title.empty()) screen::DrawFrameTitle(form.left, form.top, size, title);
  }
  screen::SetColour(screen::Normal);
  for (int r = 0; r < form.rows; ++r) screen::WriteAt(form.left, form.top + r, text::Spaces(width));

  for (int field = 1; field <= form.field_count; ++field) {
    char type = description.type[field - 1];
    form.values.push_back(query ? ToQueryValue(type, post.Field(field)) : ToTypedValue(type, post.Field(field)));
  }
  // Without fields the loop below would read a value that does not exist, so the form answers as
  // if its first exit key had been pressed, or Esc when there is none.
  if (form.field_count == 0) {
    screen::SetWindowFrom(caller_window);
    screen::RestoreColour(caller_colour);
    return exit_keys.empty() ? kEsc : exit_keys.front();
  }

  // If all fields fit, the cursor reaches the last row only at the last field, so ScrollForm runs
  // only when the fields fill every row of the form.
  int visible_rows = std::min(form.rows, form.field_count);
  ShowFieldsFrom(form, 1);
  int field = 1;
  int row = 1;
  int key = 0;
  // Throughout the loop `field` is shown in `row`, so field - row + 1 is the first field on
  // screen; each move has to change both together or scroll.
  for (;;) {
    screen::SetColour(screen::Highlight);
    key = EditValue(form, field, form.top + row - 1);
    screen::SetColour(screen::Normal);
    // EditScrolling leaves the raw typed text on screen, or blanks after Esc. This puts the
    // value's own text there, so 0042 turns into 42.
    WriteValue(form, field, form.top + row - 1);
    if (key == kEnter || key == 280) {  // Enter, Down
      if (field < form.field_count) {
        WriteLabel(form, field, form.top + row - 1);
        ++field;
        // Scrolling leaves the row at the edge blank, and the WriteFieldRow that follows fills it
        // with the new field.
        if (row < visible_rows) ++row; else ScrollForm(form, true);
        WriteFieldRow(form, field, form.top + row - 1);
      }
    } else if (key == 272) {  // Up
      if (field > 1) {
        WriteLabel(form, field, form.top + row - 1);
        --field;
        if (row > 1) --row; else ScrollForm(form, false);
        WriteFieldRow(form, field, form.top + row - 1);
      }
    } else if (key == 271) {  // Home
      ShowFieldsFrom(form, 1);
      field = 1;
      row = 1;
    } else if (key == 279) {  // End
      // With 20 fields and 8 visible rows the last page starts at field 13.
      ShowFieldsFrom(form, form.field_count - visible_rows + 1);
      field = form.field_count;
      row = visible_rows;
    } else if (key == 259 && !InList(key, exit_keys)) {  // F1: the forms have no help text
      screen::NoHelpText();
    }
    // Tested after the moves above, so an exit key that also moves the cursor has already moved
    // it.
    if (!InList(key, exit_keys)) continue;
    // Storing checks every field, not only the one left with Enter; an
    // unstorable one shows its error text and takes the cursor back.
    int wrong = query || key == kEsc ? 0 : FirstUnstorableField(form);
    if (wrong == 0) break;
    RefusalMessage(kBadDate);
    int first_shown = field - row + 1;
    if (wrong < first_shown || wrong >= first_shown + visible_rows) {
      // Shows the refused field on top, unless that would leave empty rows at the end. With 20
      // fields and 8 rows, field 3 comes into row 1, while for field 18 the page starts at 13 and
      // the field stands in row 6.
      first_shown = std::min(wrong, form.field_count - visible_rows + 1);
      ShowFieldsFrom(form, first_shown);
    } else {
      WriteLabel(form, field, form.top + row - 1);
    }
    field = wrong;
    row = wrong - first_shown + 1;
    WriteFieldRow(form, field, form.top + row - 1);
  }

  // Numbers go back in their normal form here, also in fields the clerk never visited: 0042 is
  // written as 42 and the decimal 7 as 7.00.
  for (int f = 1; f <= form.field_count; ++f) post.Field(f) = ValueText(form.values[f - 1]);
  screen::SetWindowFrom(caller_window);
  screen::RestoreColour(caller_colour);
  return key;
}

}  // namespace

int EditPostForm(int16_t handle, int left, int top, int rows, registers::Post& post,
                 const std::vector<int>& exit_keys, bool frame, std::string_view title) {
  return RunForm(handle, left, top, rows, post, exit_keys, frame, title, false);
}

// Differs from EditPostForm in two ways: an empty number stays empty instead of becoming 0, and
// dates are not checked, neither on Enter nor on leaving.
int EditQueryForm(int16_t handle, int left, int top, int rows, registers::Post& post,
                  const std::vector<int>& exit_keys, bool frame, std::string_view title) {
  return RunForm(handle, left, top, rows, post, exit_keys, frame, title, true);
}

}  // namespace keyrental::maintenance
