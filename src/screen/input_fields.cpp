// The line editor and the labelled fields built on it.
#include "screen/input_fields.h"

#include <algorithm>

#include "platform/program_exit.h"
#include "screen/input_values.h"
#include "screen/screen.h"
#include "text/text.h"

namespace keyrental::screen {
namespace {

// Appended before the label is measured, so a field placed after the label starts behind these
// eight characters.
constexpr std::string_view kYesNoSuffix = " (J/N): ";

// Shows the cursor for the time of an edit, also when the edit ends the
// program.
class CursorShown {
 public:
  explicit CursorShown(bool show) : show_(show) {
    if (show_) ShowCursor();
  }
  ~CursorShown() {
    if (show_) HideCursor();
  }
  // A copy would hide the cursor a second time when it is destroyed.
  CursorShown(const CursorShown&) = delete;
  CursorShown& operator=(const CursorShown&) = delete;

 private:
  bool show_;
};

// Signed, so that a subtraction such as the one in LeaveValue can go below zero instead of
// wrapping.
int TextLength(const std::string& text) { return static_cast<int>(text.size()); }

// Resolves the -1 field positions against the label.
void PlaceField(int column, int row, int label_length, int& field_column, int& field_row) {
  // Column and row are resolved separately. A label of 10 characters at column 5 puts its field at
  // column 15.
  if (field_column == kAfterLabel) field_column = column + label_length;
  if (field_row == kAfterLabel) field_row = row;
}

// The end of every labelled field: the value stays visible and the rest of
// the field is blanked (no marker).
void LeaveValue(int field_column, int field_row, const std::string& shown, int field_length) {
  WriteAt(field_column, field_row, shown);
  // An initial value longer than the field gives a negative rest; it is written whole and nothing
  // is blanked.
  const int rest = field_length - TextLength(shown);
  if (rest > 0) MarkField(field_column + TextLength(shown), field_row, rest, kMarkBlanks);
}

// Exactly one letter counts, so an empty entry is no answer and the question stays open.
bool IsYesNoAnswer(const std::string& text) {
  return text == "j" || text == "J" || text == "n" || text == "N";
}

// True when the ending key takes the entry (commits and validates it).
bool Commits(KeyCode key, bool accept_any_key) {
  // Esc is tested first, so accept_any_key cannot turn it into a commit.
  if (key == kKeyEsc) return false;
  return key == kKeyEnter || accept_any_key;
}

}  // namespace

// Edits `text` in place and returns the key that ended the edit: Enter, Esc or an extended key.
// Esc leaves `text` empty, the others leave it as edited, so a caller that wants the old value
// back must keep its own copy.
KeyCode EditLine(int column, int row, int max_length, std::string& text, int marker_mode,
                 bool show_cursor) {
  const CursorShown cursor_guard(show_cursor);
  const int max = std::clamp(max_length, 0, kMaxFieldLength);
  WriteAt(column, row, text);
  GotoXY(column, row);
  // Stays within 1 ... length + 1; the character at the cursor has index cursor - 1, and length +
  // 1 is the place for appending.
  int cursor = 1;  // place in the text, 1 = before the first character
  bool first_key = true;
  auto place_cursor = [&] { GotoXY(column + cursor - 1, row); };

  while (true) {
    const int byte = ReadKeyByte();
    // A zero byte announces an extended key, whose code is the next byte; both must be read, or
    // the second would be taken for a typed character.
    if (byte == 0) return ExtendedKeyCode(ReadKeyByte());
    const auto key = static_cast<KeyCode>(byte);
    switch (key) {
      case kKeyCtrlC:
        throw platform::ProgramExit{0};
      case kKeyBackspace:
        if (text.empty()) {
          Beep();
          break;
        }
        // Deletes the character left of the cursor: in "ABC" with cursor 3, index 1 ("B") goes and
        // the cursor becomes 2. At cursor 1 the first character goes and the cursor stays.
        text.erase(static_cast<size_t>(cursor == 1 ? 0 : cursor - 2), 1);
        // The text is already one shorter, so this is the cell of its former last character, which
        // the rewrite below no longer covers.
        MarkField(column + TextLength(text), row, 1, marker_mode);
        if (cursor > 1) --cursor;
        WriteAt(column, row, text);
        place_cursor();
        break;
      case kKeyTab:
        if (cursor == TextLength(text) + 1) {
          Beep();
        } else {
          ++cursor;
          place_cursor();
        }
        break;
      case kKeyCtrlO:
        if (cursor == 1) {
          Beep();
        } else {
          --cursor;
          place_cursor();
        }
        break;
      case kKeyEnter:
        return key;
      case kKeyEsc:
        text.clear();
        return key;
      default: {
        const auto character = static_cast<uint8_t>(byte);
        if (!IsFieldCharacter(character)) {
          // A glyph no field takes (a frame, a symbol) is refused aloud;
          // the control bytes below 32 and 127 do nothing.
          if (character > 127) Beep();
          break;
        }
        // The first character typed replaces the initial text, so it is taken even when that text
        // fills the field: "120" in a field of 3 becomes "5". A field of length 0 takes nothing.
        const bool taken_anyway = first_key && max > 0;
        if (TextLength(text) >= max && !taken_anyway) {
          Beep();
          break;
        }
        if (first_key) {
          text.clear();
          cursor = 1;
          MarkField(column, row, max, marker_mode);
        }
        place_cursor();
        WriteChar(character);
        text.insert(static_cast<size_t>(cursor - 1), 1, static_cast<char>(character));
        ++cursor;
        // Typing inside the text overwrote the next character on the screen. "B" typed at cursor 2
        // of "AC" gives "ABC" with cursor 3, and the rewrite brings "C" back. After appending, the
        // cursor is past the end and nothing needs redrawing.
        if (cursor <= TextLength(text)) {
          WriteAt(column, row, text);
          place_cursor();
        }
        break;
      }
    }
    // Reached after refused and ignored keys too: once any key has been handled, typing inserts
    // into the initial text instead of replacing it.
    first_key = false;
  }
}

// The returned length is what PlaceField adds to the column; an empty label draws nothing and
// gives 0.
int ShowLabel(int column, int row, std::string_view label) {
  const int length = static_cast<int>(label.size());
  if (length > 0) {
    MarkField(column, row, length, kMarkBlanks);
    WriteAt(column, row, label);
  }
  return length;
}

std::string ReadTextField(int column, int row, std::string_view label, int field_column,
                          int field_row, std::string_view initial, int max_length, bool yes_no,
                          int marker_mode, bool accept_any_key, KeyCode& key) {
  std::string shown_label(label);
  if (yes_no) shown_label += kYesNoSuffix;
  const int label_length = ShowLabel(column, row, shown_label);
  PlaceField(column, row, label_length, field_column, field_row);
  const int max = std::clamp(max_length, 0, kMaxFieldLength);

  std::string result;
  while (true) {
    MarkField(field_column, field_row, max, marker_mode);
    WriteAt(field_column, field_row, initial);
    // A fresh copy for each attempt: after a refused entry the edit starts again from the initial
    // value.
    std::string edited(initial);
    key = EditLine(field_column, field_row, max, edited, marker_mode, true);
    if (!Commits(key, accept_any_key)) {
      result = std::string(initial);
      break;
    }
    // A single space stands for an empty value; longer runs of spaces are kept.
    if (edited == " ") edited.clear();
    if (yes_no && !IsYesNoAnswer(edited)) {
      Beep();
      continue;
    }
    result = edited;
    break;
  }
  LeaveValue(field_column, field_row, result, max);
  return result;
}

int32_t ReadIntegerField(int column, int row, std::string_view label, int field_column,
                         int field_row, int32_t initial, int32_t minimum, int32_t maximum,
                         int width, int marker_mode, bool accept_any_key, KeyCode& key) {
  const int label_length = ShowLabel(column, row, label);
  PlaceField(column, row, label_length, field_column, field_row);
  const int max = std::clamp(width, 0, kMaxFieldLength);
  const std::string initial_text = text::LongToText(initial);

  // Number and text start as the initial value, so leaving without a commit returns and shows it
  // unchanged, without a range check.
  int32_t result = initial;
  std::string shown = initial_text;
  while (true) {
    MarkField(field_column, field_row, max, marker_mode);
    WriteAt(field_column, field_row, initial_text);
    std::string edited = initial_text;
    key = EditLine(field_column, field_row, max, edited, marker_mode, true);
    if (!Commits(key, accept_any_key)) break;
    // An emptied field means the initial value, which must still pass the limits below.
    if (edited.empty()) edited = initial_text;
    const std::optional<int32_t> number = text::ParseNumber(edited);
    if (!number) {
      Beep();
      continue;
    }
    // The limits apply to the reduced value, which is also the one returned, not to the number as
    // parsed.
    const int32_t value = LowWord(*number);
    if (value < minimum || value > maximum) {
      Beep();
      continue;
    }
    result = value;
    // The screen keeps the entry as typed, not reformatted from the number.
    shown = edited;
    break;
  }
  LeaveValue(field_column, field_row, shown, max);
  return result;
}

double ReadRealField(int column, int row, std::string_view label, int field_column, int field_row,
                     double initial, double minimum, double maximum, int width, int decimals,
                     int marker_mode, bool accept_any_key, KeyCode& key) {
  const int label_length = ShowLabel(column, row, label);
  PlaceField(column, row, label_length, field_column, field_row);
  const int max = std::clamp(width, 0, kMaxFieldLength);
  // Enter on an untouched field parses this text back, so the result has only the precision kept
  // here; Esc returns `initial` itself.
  const std::string initial_text = FixedText(initial, decimals);

  double result = initial;
  std::string shown = initial_text;
  while (true) {
    MarkField(field_column, field_row, max, marker_mode);
    WriteAt(field_column, field_row, initial_text);
    std::string edited = initial_text;
    key = EditLine(field_column, field_row, max, edited, marker_mode, true);
    if (!Commits(key, accept_any_key)) break;
    if (edited.empty()) edited = initial_text;
    const std::optional<double> number = ParseRealText(edited);
    if (!number || *number < minimum || *number > maximum) {
      Beep();
      continue;
    }
    result = *number;
    shown = edited;
    break;
  }
  LeaveValue(field_column, field_row, shown, max);
  return result;
}

std::string ReadDateField(int column, int row, std::string_view label, std::string_view initial,
                          bool accept_any_key, KeyCode& key) {
  constexpr int kDateLength = 6;
  while (true) {
    std::string date = ReadTextField(column, row, label, kAfterLabel, kAfterLabel, initial,
                                     kDateLength, false, kMarkUnderscores, accept_any_key, key);
    // ReadTextField hands back an initial value longer than the field uncut.
    if (date.size() > kDateLength) date.resize(kDateLength);
    // Only Enter has the date checked, and an empty date passes. Another ending key returns at
    // once, so the caller must look at `key`.
    if (key == kKeyEnter && !date.empty() && !IsValidShortDate(date)) {
      Beep();
      continue;
    }
    return date;
  }
}

// A line edit of length 0: characters only beep, and the call ends with Enter, Esc or an extended
// key. It moves the cursor position to 1, 1.
KeyCode ReadKeyCode() {
  std::string nothing;
  return EditLine(1, 1, 0, nothing, kMarkBlanks, false);
}

// Returns a typed character as its own byte value in the same type as the key codes, which is why
// IsTypedCharacter must refuse bytes that equal an Alt-letter code.
KeyCode ReadKeyCodeOrCharacter() {
  for (;;) {
    const int byte = ReadKeyByte();
    if (byte == 0) return ExtendedKeyCode(ReadKeyByte());
    if (byte == kKeyCtrlC) throw platform::ProgramExit{0};
    if (byte == kKeyEnter || byte == kKeyEsc) return static_cast<KeyCode>(byte);
    const auto character = static_cast<uint8_t>(byte);
    if (IsTypedCharacter(character)) return static_cast<KeyCode>(character);
    // Keys that mean something in a field but not here beep; the remaining control bytes are
    // passed over silently.
    if (byte == kKeyBackspace || byte == kKeyTab || byte == kKeyCtrlO || IsFieldCharacter(character) ||
        character > 127) {
      Beep();
    }
  }
}

bool IsTypedCharacter(int key) {
  // Alt-letters are 216..250 as key codes; the letters of those bytes (the
  // Greek ones and ß) are typed in fields but cannot start a number.
  constexpr int kFirstAltLetter = 200 + 16, kLastAltLetter = 200 + 50;
  if (key >= kFirstAltLetter && key <= kLastAltLetter) return false;
  // The upper bound must come before the cast: key code 321 would otherwise wrap to 65 and pass as
  // "A".
  return key > ' ' && key < 256 && IsFieldCharacter(static_cast<uint8_t>(key));
}

}  // namespace keyrental::screen
