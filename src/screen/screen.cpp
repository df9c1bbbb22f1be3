// The screen model: page, window, colours, stack, frames, header and dates.
#include "screen/screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/clock.h"
#include "platform/dos_names.h"

namespace keyrental::screen {
namespace {

// Edges are absolute screen positions, counted from 1 and inclusive. SetWindow keeps left <= right
// and top <= bottom, so width and height are at least 1.
struct Window {
  int left = 1;
  int top = 1;
  int right = kScreenColumns;
  int bottom = kScreenRows;
};

// The bar height travels with the page because KeyHelpBar uses it to clear the bar that is
// actually on that page. Window, colour and cursor are not part of it.
struct SavedScreen {
  int key_bar_height = 0;
  platform::TextPage page;
};

// Every piece of the toolkit's global state.
struct ScreenState {
  platform::TextPage page{};
  Window window;
  // Kept within the window: GotoXY ignores positions outside it, SetWindow resets it to (1, 1),
  // and PutGlyph wraps it.
  int cursor_x = 1;  // in the window
  int cursor_y = 1;
  uint8_t attribute = 7;
  // The colour as last asked for, before it is reduced to `attribute`, so that SaveColour and
  // RestoreColour can bring it back, blink included.
  ColourEntry current{};
  ColourScheme default_scheme{};
  ColourScheme active_scheme{};
  std::string adapter = "COLOR";
  std::string display_mode = "COLOR";
  bool colour_mode = true;
  std::vector<SavedScreen> stack;
  int key_bar_height = 0;
  bool cursor_visible = true;
};

// The state is built on first use, so no other static object can meet it before it exists.
// InitScreen assigns new contents to the same object, and references to it stay valid.
ScreenState& State() {
  static ScreenState state;
  return state;
}

// RoleColour indexes this table by ColourRole, so the rows must stand in the order of that
// enumeration.
constexpr ColourScheme kDefaultScheme = {{
    {14, 1, 2},   // KeyBarArea
    {14, 1, 2},   // Normal
    {7, 1, 1},    // Label
    {14, 11, 3},  // Highlight
    {7, 1, 1},    // Spare
    {3, 1, 1},    // Frame
    {15, 11, 3},  // FrameTitle
    {15, 13, 1},  // KeyBarText
    {15, 13, 3},  // KeyBarFrame
    {15, 13, 3},  // Notice
    {14, 4, 3},   // Alert
    {15, 13, 2},  // HeaderLine
    {15, 13, 2},  // HeaderRule
}};

// The frame's horizontal lines are cut from this text of 255 double rules.
const std::string& DoubleRuleText() {
  static const std::string text(255, static_cast<char>(kDoubleHorizontal));
  return text;
}

// Turns a window position into a page position: with the left edge at 10, x = 1 is column 10.
// Nothing is checked here, so callers must stay inside the window.
platform::Cell& CellAt(int window_x, int window_y) {
  ScreenState& s = State();
  return s.page.at(s.window.left + window_x - 1, s.window.top + window_y - 1);
}

void BlankRow(int window_y) {
  for (int x = 1; x <= WindowWidth(); ++x) CellAt(x, window_y) = {' ', State().attribute};
}

// Moves rows first+1..last of the window up one row and blanks the last.
void ScrollUp(int first, int last) {
  // Goes from the top down so that each row is copied before it is overwritten; ScrollDown goes
  // the other way for the same reason.
  for (int y = first; y < last; ++y) {
    for (int x = 1; x <= WindowWidth(); ++x) CellAt(x, y) = CellAt(x, y + 1);
  }
  BlankRow(last);
}

// Moves rows first..last-1 of the window down one row and blanks the first.
void ScrollDown(int first, int last) {
  for (int y = last; y > first; --y) {
    for (int x = 1; x <= WindowWidth(); ++x) CellAt(x, y) = CellAt(x, y - 1);
  }
  BlankRow(first);
}

// The column is kept; a carriage return is a separate byte. On the last row the window scrolls and
// the cursor stays where it is.
void LineFeed() {
  ScreenState& s = State();
  if (s.cursor_y < WindowHeight()) {
    ++s.cursor_y;
  } else {
    ScrollUp(1, WindowHeight());
  }
}

bool InsideWindow(int column, int row) {
  return column >= 1 && column <= WindowWidth() && row >= 1 && row <= WindowHeight();
}

std::string Cut(std::string_view text, size_t length) {
  return std::string(text.substr(0, std::min(text.size(), length)));
}

std::string TwoDigits(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

}  // namespace

// ---------------------------------------------------------------- colours

const ColourScheme& DefaultScheme() { return State().default_scheme; }
const ColourScheme& ActiveScheme() { return State().active_scheme; }
void SetColourScheme(const ColourScheme& scheme) { State().active_scheme = scheme; }

ColourEntry RoleColour(ColourRole role) {
  if (role < 0 || role >= kColourRoles) return State().active_scheme[Normal];
  return State().active_scheme[role];
}

void SetColour(const ColourEntry& colour) {
  ScreenState& s = State();
  if (s.colour_mode) {
    // C++ keeps the sign of a remainder, so 8 is added before the second one: 11 gives 3 and -1
    // gives 7.
    int background = ((colour.background % 8) + 8) % 8;
    int foreground = colour.foreground & 0x0F;
    int blink = colour.foreground >= 16 ? 0x80 : 0;
    // The text-mode attribute byte: bit 7 blinks, bits 4 to 6 are the background and bits 0 to 3
    // the foreground. Foreground 14 on background 1 is 0x1E; foreground 20 is 4 with blink.
    s.attribute = static_cast<uint8_t>(blink | (background << 4) | foreground);
    s.current.foreground = colour.foreground;
    s.current.background = colour.background;
  } else {
    // Monochrome attributes: 7 is normal, 15 bright and 112 (0x70) reversed. Another kind keeps
    // the attribute in force.
    switch (colour.mono_kind) {
      case 1: s.attribute = 7; break;
      case 2: s.attribute = 15; break;
      case 3: s.attribute = 112; break;
      default: break;
    }
    s.current.mono_kind = colour.mono_kind;
  }
}

void SetColour(ColourRole role) { SetColour(RoleColour(role)); }
ColourEntry SaveColour() { return State().current; }
void RestoreColour(const ColourEntry& colour) { SetColour(colour); }
uint8_t TextAttribute() { return State().attribute; }

const std::string& DetectedAdapter() { return State().adapter; }
const std::string& DisplayMode() { return State().display_mode; }
bool ColourModeInForce() { return State().colour_mode; }

// ---------------------------------------------------------------- windows

SavedWindow GetWindow() {
  const Window& w = State().window;
  // Packs each corner counted from 0, the row in the high byte and the column in the low one: left
  // 1, top 3 is 0x0200. SetWindowFrom undoes exactly this.
  return SavedWindow{static_cast<uint16_t>(((w.top - 1) << 8) | (w.left - 1)),
                     static_cast<uint16_t>(((w.bottom - 1) << 8) | (w.right - 1))};
}

void SetWindowFrom(const SavedWindow& window) {
  SetWindow((window.top_left & 0xFF) + 1, (window.top_left >> 8) + 1, (window.bottom_right & 0xFF) + 1,
            (window.bottom_right >> 8) + 1);
}

void SetWindowAt(int column, int row, AreaSize size) {
  SetWindow(column, row, column + AreaWidth(size) - 1, row + AreaHeight(size) - 1);
}

void FullScreenWindow() { SetWindow(1, 1, kScreenColumns, kScreenRows); }

void SetWindow(int left, int top, int right, int bottom) {
  auto on_screen = [](int column, int row) {
    return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
  };
  // A window that does not fit is refused as a whole, and the old window and cursor remain. An
  // accepted one always homes the cursor, even when the edges are the same as before.
  if (!on_screen(left, top) || !on_screen(right, bottom) || left > right || top > bottom) return;
  ScreenState& s = State();
  s.window = Window{left, top, right, bottom};
  s.cursor_x = 1;
  s.cursor_y = 1;
}

int WindowLeft() { return State().window.left; }
int WindowTop() { return State().window.top; }
int WindowRight() { return State().window.right; }
int WindowBottom() { return State().window.bottom; }
int WindowWidth() { return State().window.right - State().window.left + 1; }
int WindowHeight() { return State().window.bottom - State().window.top + 1; }

// ---------------------------------------------------------------- text output

void GotoXY(int column, int row) {
  if (!InsideWindow(column, row)) return;
  State().cursor_x = column;
  State().cursor_y = row;
}

int WhereX() { return State().cursor_x; }
int WhereY() { return State().cursor_y; }

namespace {

// The byte as a glyph at the cursor; the cursor moves on, wrapping.
void PutGlyph(uint8_t character) {
  ScreenState& s = State();
  CellAt(s.cursor_x, s.cursor_y) = {character, s.attribute};
  // The wrap happens as soon as the last column is filled, not at the next glyph. Filling the last
  // cell of the bottom row therefore scrolls the window up one row.
  if (++s.cursor_x > WindowWidth()) {
    s.cursor_x = 1;
    LineFeed();
  }
}

}  // namespace

// Bytes 7, 8, 10 and 13 act as bell, backspace, line feed and carriage return. Backspace only
// moves the cursor, stops at column 1 and erases nothing.
void WriteChar(uint8_t character) {
  ScreenState& s = State();
  switch (character) {
    case 7: Beep(); return;
    case 8:
      if (s.cursor_x > 1) --s.cursor_x;
      return;
    case 10: LineFeed(); return;
    case 13: s.cursor_x = 1; return;
    default: break;
  }
  PutGlyph(character);
}

void Write(std::string_view cp437) {
  for (char c : cp437) WriteChar(static_cast<uint8_t>(c));
}

// Unlike Write, this draws every byte as a glyph, control codes included. Nothing is written when
// the start lies outside the window, and a text too long for the row runs on to the next.
void WriteAt(int column, int row, std::string_view cp437) {
  if (!InsideWindow(column, row)) return;
  GotoXY(column, row);
  for (char c : cp437) PutGlyph(static_cast<uint8_t>(c));
}

void ClearToEndOfLine() {
  ScreenState& s = State();
  // Cells are set directly and the cursor does not move, so clearing the bottom row cannot scroll
  // the window.
  for (int x = s.cursor_x; x <= WindowWidth(); ++x) CellAt(x, s.cursor_y) = {' ', s.attribute};
}

void ClearWindow() {
  for (int y = 1; y <= WindowHeight(); ++y) BlankRow(y);
  State().cursor_x = 1;
  State().cursor_y = 1;
}

// Both work from the cursor row to the bottom of the window and leave the cursor and the rows
// above alone.
void InsertLine() { ScrollDown(State().cursor_y, WindowHeight()); }
void DeleteLine() { ScrollUp(State().cursor_y, WindowHeight()); }

// ---------------------------------------------------------------- drawing

void DrawFrame(int column, int row, AreaSize size) {
  ColourEntry saved = SaveColour();
  SetColour(Frame);
  int width = AreaWidth(size);
  int height = AreaHeight(size);
  std::string rule = Cut(DoubleRuleText(), static_cast<size_t>(width + 2));
  WriteAt(column - 1, row - 1, rule);
  WriteAt(column - 1, row + height, rule);
  for (int y = row - 1; y <= row + height; ++y) {
    PutChar(column - 1, y, kDoubleVertical);
    PutChar(column + width, y, kDoubleVertical);
  }
  // The corners come last because the rules and the vertical lines both run through these cells.
  PutChar(column - 1, row - 1, kDoubleTopLeft);
  PutChar(column - 1, row + height, kDoubleBottomLeft);
  PutChar(column + width, row - 1, kDoubleTopRight);
  PutChar(column + width, row + height, kDoubleBottomRight);
  RestoreColour(saved);
}

void DrawFrameTitle(int column, int row, AreaSize size, std::string_view title) {
  ColourEntry saved = SaveColour();
  SetColour(FrameTitle);
  std::string text = Cut(title, 255);
  int offset = std::abs(AreaWidth(size) + 2 - static_cast<int>(text.size())) / 2;
  // The title shares the row of the upper rule, so DrawFrame has to run first or it would
  // overwrite the title.
  WriteAt(column + offset, row - 1, text);
  RestoreColour(saved);
}

// Here (column, row) is the corner of the box itself, unlike DrawFrame. `height` is the distance
// from top to bottom line, so 2 at row 11 covers rows 11 to 13. Style 1 is double, all others
// single, and the inside is not cleared.
void DrawBox(int column, int row, int width, int height, int style, const ColourEntry& colour) {
  ColourEntry saved = SaveColour();
  SetColour(colour);
  bool dbl = style == 1;
  uint8_t top_left = dbl ? kDoubleTopLeft : kSingleTopLeft;
  uint8_t top_right = dbl ? kDoubleTopRight : kSingleTopRight;
  uint8_t bottom_left = dbl ? kDoubleBottomLeft : kSingleBottomLeft;
  uint8_t bottom_right = dbl ? kDoubleBottomRight : kSingleBottomRight;
  uint8_t horizontal = dbl ? kDoubleHorizontal : kSingleHorizontal;
  uint8_t vertical = dbl ? kDoubleVertical : kSingleVertical;
  std::string middle(static_cast<size_t>(std::max(width - 2, 0)), static_cast<char>(horizontal));
  WriteAt(column, row, std::string(1, static_cast<char>(top_left)) + middle + static_cast<char>(top_right));
  for (int y = row + 1; y <= row + height - 1; ++y) {
    PutChar(column, y, vertical);
    PutChar(column + width - 1, y, vertical);
  }
  WriteAt(column, row + height,
          std::string(1, static_cast<char>(bottom_left)) + middle + static_cast<char>(bottom_right));
  RestoreColour(saved);
}

void PutChar(int column, int row, uint8_t character) {
  // Needed because GotoXY ignores a bad position without saying so; the character would then land
  // at the old cursor.
  if (!InsideWindow(column, row)) return;
  GotoXY(column, row);
  WriteChar(character);
}

// `count` includes both ends: 5 at column 10 puts the ends at 10 and 14 and the middle at 11 to
// 13.
void DrawRun(int count, int column, int row, uint8_t middle, uint8_t left, uint8_t right) {
  if (count < 2) return;
  PutChar(column, row, left);
  for (int x = column + 1; x <= column + count - 2; ++x) PutChar(x, row, middle);
  PutChar(column + count - 1, row, right);
}

void MarkField(int column, int row, int length, int mode) {
  GotoXY(column, row);
  if (mode == 1 || mode == 0) {
    int n = std::clamp(length, 0, 255);
    Write(std::string(static_cast<size_t>(n), mode == 1 ? '_' : ' '));
  }
  // Brings the cursor back to the start of the field, ready for typing. A mode other than 0 and 1
  // draws nothing and only places the cursor.
  GotoXY(column, row);
}

void ClearLines(int first_row, int last_row) {
  for (int row = first_row; row <= last_row; ++row) {
    // Without this test GotoXY would refuse the row and the clearing would hit the row where the
    // cursor already stands.
    if (row < 1 || row > WindowHeight()) continue;
    GotoXY(1, row);
    ClearToEndOfLine();
  }
}

// ---------------------------------------------------------------- screen stack

int KeyBarHeight() { return State().key_bar_height; }
void SetKeyBarHeight(int rows) { State().key_bar_height = rows; }

// Stores a full copy of the page, so calls can nest. Each needs its own PopScreen, which takes the
// latest copy first.
void PushScreen() {
  ScreenState& s = State();
  s.stack.push_back(SavedScreen{s.key_bar_height, s.page});
}

void PopScreen() {
  ScreenState& s = State();
  // A pop without a push is ignored. The window, colour and cursor are left as they are.
  if (s.stack.empty()) return;
  s.page = s.stack.back().page;
  s.key_bar_height = s.stack.back().key_bar_height;
  s.stack.pop_back();
}

int ScreenDepth() { return static_cast<int>(State().stack.size()); }

// ---------------------------------------------------------------- header, date

void ScreenHeader(std::string_view left, std::string_view centre, std::string_view right) {
  ColourEntry saved = SaveColour();
  SetColour(HeaderLine);
  ClearLines(1, 2);
  std::string left_text = Cut(left, 80);
  std::string centre_text = Cut(centre, 80);
  std::string right_text = Cut(right, 80);
  WriteAt(1, 1, left_text);
  // A text of 10 characters starts at column 35. The right text ends at column 79: 10 characters
  // start at column 70. Where texts overlap, the later one wins.
  WriteAt(40 - static_cast<int>(centre_text.size()) / 2, 1, centre_text);
  WriteAt(80 - static_cast<int>(right_text.size()), 1, right_text);
  SetColour(HeaderRule);
  WriteAt(1, 2, std::string(80, static_cast<char>(kDoubleHorizontal)));
  RestoreColour(saved);
}

std::string DateText() {
  platform::Date today = platform::Today();
  return std::to_string(today.year) + "-" + TwoDigits(today.month) + "-" + TwoDigits(today.day);
}

std::string ShortDateText() {
  platform::Date today = platform::Today();
  // Always six digits, as the year is taken modulo 100 and each part is padded: month 3 becomes
  // "03".
  return TwoDigits(today.year % 100) + TwoDigits(today.month) + TwoDigits(today.day);
}

// ---------------------------------------------------------------- cursor, beep, keys

void ShowCursor() { State().cursor_visible = true; }
void HideCursor() { State().cursor_visible = false; }
bool CursorVisible() { return State().cursor_visible; }
void Beep() { platform::CurrentConsole().Beep(); }

void PresentScreen() {
  const ScreenState& s = State();
  // The console wants the cursor in screen positions, so the window offset is added.
  platform::CursorState cursor{s.window.left + s.cursor_x - 1, s.window.top + s.cursor_y - 1, s.cursor_visible};
  platform::CurrentConsole().Present(s.page, cursor);
}

int ReadKeyByte() {
  // Everything is drawn in memory, so the page must be shown before the wait or the user would
  // answer an old picture. One call gives one byte; an extended key takes two.
  PresentScreen();
  return platform::CurrentConsole().ReadKeyByte() & 0xFF;
}

bool KeyWaiting() { return platform::CurrentConsole().KeyWaiting(); }

bool EscTypedMeanwhile() {
  PresentScreen();
  return platform::CurrentConsole().TakeEscape();
}

const platform::TextPage& Page() { return State().page; }

// ---------------------------------------------------------------- start-up

void InitScreen() {
  ScreenState& s = State();
  // Throws away all earlier state, including saved screens. The schemes are all zero until the
  // next lines fill them, so this must run before anything is drawn in a role's colour.
  s = ScreenState{};
  s.default_scheme = kDefaultScheme;
  s.active_scheme = kDefaultScheme;
  s.adapter = platform::CurrentConsole().ColourDisplay() ? "COLOR" : "MONO";
  std::string mode = platform::GetEnvironment("COLORMODE");
  // The adapter must be known first, as it stands in for an unset COLORMODE. The value is cut to 5
  // characters, the length of "COLOR", and compared with case.
  s.display_mode = mode.empty() ? s.adapter : mode.substr(0, 5);
  // Both must say "COLOR": the variable can turn colour off on a colour display but cannot turn it
  // on for a monochrome one.
  s.colour_mode = s.display_mode == "COLOR" && s.adapter == "COLOR";
}

}  // namespace keyrental::screen
