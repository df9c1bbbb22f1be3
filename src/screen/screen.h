// The screen model: the one 80 x 25 text page every screen draws on.
//
// Owns the toolkit's global state, all in one place (screen.cpp):
//   - the text page (CP437 character + attribute per cell),
//   - the current window (a rectangle of the screen) and the cursor in it,
//   - the text attribute now in force and the current colour,
//   - the default and the active colour scheme (13 roles),
//   - the display decision (detected adapter, DisplayMode, colour or mono),
//   - the screen stack of saved pages and `KeyBarHeight`,
//   - cursor visibility.
// `InitScreen` runs the start-up steps and is also the reset for tests.
//
// Invariants:
//   - positions are (column, row) from 1, relative to the current window,
//     except `SetWindowAt`/`SetWindowFrom` which take screen coordinates;
//   - the window always lies inside the screen (invalid windows are ignored);
//   - the cursor always lies inside the window;
//   - only `SetColour` changes the current colour and the text attribute;
//     every drawing operation that sets a colour restores the one it found;
//   - the page is shown to the user only by `PresentScreen`, which every
//     key read calls first.
//
// Text output follows the DOS text window: writing past the window's right
// edge continues at the start of the next window row, and a line feed or a
// wrap on the window's last row scrolls the window up one row (the new row
// is blank in the current attribute). Bytes 13 (carriage return), 10 (line
// feed), 8 (backspace) and 7 (bell) are control characters; every other
// byte is shown as its CP437 glyph.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace keyrental::screen {

using platform::kScreenColumns;
using platform::kScreenRows;

// ---------------------------------------------------------------- colours

// One role's colour: foreground 0..15 (16 and above blink, low four bits
// used), background 0..7 (larger values taken modulo 8), mono kind
// 1 normal, 2 bright, 3 reverse (anything else leaves the attribute alone).
struct ColourEntry {
  int16_t foreground = 0;
  int16_t background = 0;
  int16_t mono_kind = 0;
  bool operator==(const ColourEntry&) const = default;
};

// Index of a role in a `ColourScheme`.
enum ColourRole : int {
  KeyBarArea = 0,
  Normal = 1,
  Label = 2,
  Highlight = 3,
  Spare = 4,
  Frame = 5,
  FrameTitle = 6,
  KeyBarText = 7,
  KeyBarFrame = 8,
  Notice = 9,
  Alert = 10,
  HeaderLine = 11,
  HeaderRule = 12,
};
constexpr int kColourRoles = 13;

using ColourScheme = std::array<ColourEntry, kColourRoles>;

// The scheme filled at start-up (the defaults of every role).
const ColourScheme& DefaultScheme();
// The scheme every drawing operation uses.
const ColourScheme& ActiveScheme();
// Copies `scheme` into the active scheme.
void SetColourScheme(const ColourScheme& scheme);
// The active scheme's entry for `role`.
ColourEntry RoleColour(ColourRole role);

// Applies the entry (colour or mono rules) and records it as the current
// colour: in colour mode its foreground and background, in mono mode its
// mono kind.
void SetColour(const ColourEntry& colour);
// `SetColour(RoleColour(role))`.
void SetColour(ColourRole role);
// The current colour (initially all 0).
ColourEntry SaveColour();
// `SetColour` of a colour returned by `SaveColour`.
void RestoreColour(const ColourEntry& colour);
// The attribute byte new text is written in.
uint8_t TextAttribute();

// Display decision. The detected adapter is "COLOR" when the console shows
// colours, else "MONO"; DisplayMode is COLORMODE cut to 5 characters when set
// and not empty, else the detected adapter. Colour mode is in force only when
// both are exactly "COLOR".
const std::string& DetectedAdapter();
const std::string& DisplayMode();
bool ColourModeInForce();

// ---------------------------------------------------------------- windows

// The window as two words: column - 1 in the low byte and row - 1 in the
// high byte, top-left and bottom-right. Made by `GetWindow` only.
struct SavedWindow {
  uint16_t top_left = 0;
  uint16_t bottom_right = 0;
  bool operator==(const SavedWindow&) const = default;
};

// A rectangle's interior: width in the low byte, height in the high byte
// (2624 = width 64, height 10).
using AreaSize = uint16_t;
constexpr AreaSize MakeAreaSize(int width, int height) {
  return static_cast<AreaSize>(((height & 0xFF) << 8) | (width & 0xFF));
}
constexpr int AreaWidth(AreaSize size) { return size & 0xFF; }
constexpr int AreaHeight(AreaSize size) { return (size >> 8) & 0xFF; }

SavedWindow GetWindow();
void SetWindowFrom(const SavedWindow& window);
// Window from (column, row) to (column + width - 1, row + height - 1) in
// screen coordinates. Ignored when any corner lies off the screen.
void SetWindowAt(int column, int row, AreaSize size);
// Window (1,1) to (80,25).
void FullScreenWindow();
// Window in screen coordinates; ignored when a corner is off the screen or
// left > right or top > bottom. A valid window puts the cursor at its (1,1).
void SetWindow(int left, int top, int right, int bottom);

// Window geometry in screen coordinates.
int WindowLeft();
int WindowTop();
int WindowRight();
int WindowBottom();
int WindowWidth();
int WindowHeight();

// ---------------------------------------------------------------- text output

// Cursor to (column, row) of the window; ignored when outside the window.
void GotoXY(int column, int row);
// Cursor position in the window.
int WhereX();
int WhereY();
// Writes CP437 bytes at the cursor with the window's wrap and scroll rules;
// BEL beeps, BS moves back, LF moves down (scrolling), CR to column 1.
void Write(std::string_view cp437);
void WriteChar(uint8_t character);
// `GotoXY`, then every byte as its glyph with the wrap and scroll rules;
// writes nothing when (column, row) is outside the window, so a bad
// position never writes at some other place. Texts from files, registers
// and messages are drawn with it, so a control byte in them shows as its
// code page 437 glyph and never moves the cursor or beeps.
void WriteAt(int column, int row, std::string_view cp437);
// Clears from the cursor to the window's right edge in the text attribute.
void ClearToEndOfLine();
// Clears the whole window in the text attribute; cursor to (1,1).
void ClearWindow();
// Inserts a blank row at the cursor's row (rows below move down, the
// window's last row is lost) / deletes the cursor's row (rows below move
// up, a blank row appears at the bottom). Blank rows use the text attribute.
void InsertLine();
void DeleteLine();

// ---------------------------------------------------------------- drawing

// Double-line box characters (code page 437).
constexpr uint8_t kDoubleTopLeft = 201, kDoubleTopRight = 187, kDoubleBottomLeft = 200,
                  kDoubleBottomRight = 188, kDoubleHorizontal = 205, kDoubleVertical = 186;
// Single-line box characters.
constexpr uint8_t kSingleTopLeft = 218, kSingleTopRight = 191, kSingleBottomLeft = 192,
                  kSingleBottomRight = 217, kSingleHorizontal = 196, kSingleVertical = 179;

// Double-line frame around the area whose interior starts at (column, row):
// columns column - 1 to column + width, rows row - 1 to row + height, in
// `Frame` colour.
void DrawFrame(int column, int row, AreaSize size);
// Title on the frame's top line at column + (|width + 2 - length| div 2),
// row - 1, in `FrameTitle` colour.
void DrawFrameTitle(int column, int row, AreaSize size, std::string_view title);
// Box of `width` columns over rows row to row + height, double (style 1) or
// single (style 0) lines, in `colour`.
void DrawBox(int column, int row, int width, int height, int style, const ColourEntry& colour);
// One character at (column, row).
void PutChar(int column, int row, uint8_t character);
// Run of `count` characters from (column, row): left, count - 2 middles,
// right. REQUIRES: count >= 2 (a shorter count draws nothing).
void DrawRun(int count, int column, int row, uint8_t middle, uint8_t left, uint8_t right);
// The extent of an input field: mode 1 writes `length` underscores, mode 0
// `length` blanks, any other mode nothing; the cursor ends at (column, row).
void MarkField(int column, int row, int length, int mode);
// Clears rows first..last of the window from column 1 to its right edge in
// the current colour. Rows outside the window are skipped.
void ClearLines(int first_row, int last_row);

// ---------------------------------------------------------------- screen stack

// Rows of the key-help bar now on screen (0 at start-up).
int KeyBarHeight();
void SetKeyBarHeight(int rows);

// The system never nests more than this many pop-ups.
constexpr int kScreenStackSize = 10;
// Saves `KeyBarHeight` and the whole page. Touches neither window, cursor nor
// colour. Deeper pushes than kScreenStackSize are still saved exactly.
void PushScreen();
// Restores the most recently saved page and `KeyBarHeight` and drops the
// entry. Does nothing on an empty stack.
void PopScreen();
// Number of saved screens.
int ScreenDepth();

// ---------------------------------------------------------------- header, date

// Rows 1 and 2: left text at (1,1), centre text from column
// 40 - length div 2, right text ending in column 79, all in `HeaderLine`
// colour; 80 double rules on row 2 in `HeaderRule` colour.
void ScreenHeader(std::string_view left, std::string_view centre, std::string_view right);
// Today as "YYYY-MM-DD".
std::string DateText();
// Today as "YYMMDD".
std::string ShortDateText();

// ---------------------------------------------------------------- cursor, beep, keys

void ShowCursor();
void HideCursor();
bool CursorVisible();
// The warning tone.
void Beep();

// Shows the page and the cursor on the current console.
void PresentScreen();
// Presents the screen, then reads one key byte from the current console
// (an extended key arrives as two reads: 0, then its scan code).
int ReadKeyByte();
// True when a key byte is waiting (presents nothing).
bool KeyWaiting();
// For a task at work that reads no keys: presents the screen, then true
// when Esc was typed meanwhile (it is taken; other keys stay waiting).
bool EscTypedMeanwhile();

// The page as it is now (tests and the console).
const platform::TextPage& Page();

// ---------------------------------------------------------------- start-up

// The start-up steps: page cleared (blanks in attribute 7), full-screen
// window, cursor at (1,1) and visible, current colour 0, `KeyBarHeight` 0,
// empty stack, default scheme filled and made active, display detected from
// the current console and COLORMODE. Tests call it to reset the toolkit.
void InitScreen();

}  // namespace keyrental::screen
