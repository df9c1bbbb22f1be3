// Input fields: the one-line editor and the labelled text, yes/no, integer,
// real and date fields built on it, and the plain read of one key.
//
// Every field reports the key that ended it as a `KeyCode`: an ordinary key
// is its CP437 code (1..255), an extended key 200 + its scan code. Forms and
// the table view move between fields by that code.
//
// Rules shared by all fields:
//   - only `IsFieldCharacter` bytes enter a text (32..126 and the letters of
//     code page 437: ä å Ä Å ö Ö, é ü É Ü ...); any other glyph beeps;
//   - the first accepted character of an edit replaces the old text;
//   - an extended key ends the edit at once and keeps the text;
//   - Ctrl-C ends the program (throws platform::ProgramExit{0});
//   - invalid input only beeps and is offered again from the initial value;
//   - with accept-any-key every ending key except Esc commits and validates,
//     without it only Enter commits and any other key gives the initial value;
//   - a field leaves its value visible without the marker when it ends.
// Positions are (column, row) of the current window. The fields keep no
// state between calls. Keys are read with screen::ReadKeyByte, which shows
// the page first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace keyrental::screen {

using KeyCode = int16_t;

// The key codes the system reacts to.
constexpr KeyCode kKeyCtrlC = 3;
constexpr KeyCode kKeyBackspace = 8;
constexpr KeyCode kKeyTab = 9;
constexpr KeyCode kKeyEnter = 13;
constexpr KeyCode kKeyCtrlO = 15;
constexpr KeyCode kKeyEsc = 27;
constexpr KeyCode kKeyF1 = 259;
constexpr KeyCode kKeyF2 = 260;
constexpr KeyCode kKeyF3 = 261;
constexpr KeyCode kKeyF4 = 262;
constexpr KeyCode kKeyF8 = 266;
constexpr KeyCode kKeyF9 = 267;
constexpr KeyCode kKeyF10 = 268;
constexpr KeyCode kKeyHome = 271;
constexpr KeyCode kKeyUp = 272;
constexpr KeyCode kKeyPgUp = 273;
constexpr KeyCode kKeyLeft = 275;
constexpr KeyCode kKeyRight = 277;
constexpr KeyCode kKeyEnd = 279;
constexpr KeyCode kKeyDown = 280;
constexpr KeyCode kKeyPgDn = 281;
constexpr KeyCode kKeyIns = 282;
constexpr KeyCode kKeyDel = 283;
constexpr KeyCode kKeyCtrlEnd = 317;
constexpr KeyCode kKeyCtrlHome = 319;

// The KeyCode of an extended key from its scan code.
constexpr KeyCode ExtendedKeyCode(int scan_code) { return static_cast<KeyCode>(200 + scan_code); }

// Marker modes (MarkField): the empty part of a field as underscores or blanks.
constexpr int kMarkUnderscores = 1;
constexpr int kMarkBlanks = 0;

// A field column or row of -1: right after the label / on the label's row.
constexpr int kAfterLabel = -1;

// The line editor. Writes `text` at (column, row), edits it in place with at
// most `max_length` characters (0..80) and returns the ending key. Enter
// keeps the text, Esc empties it, an extended key keeps it. Backspace deletes
// the character before the cursor (the one under it on the first place);
// Tab and Ctrl-O move the cursor right and left. With `show_cursor` the
// cursor is visible for the time of the edit.
KeyCode EditLine(int column, int row, int max_length, std::string& text, int marker_mode,
                 bool show_cursor);

// Writes the label at (column, row) and returns its length.
int ShowLabel(int column, int row, std::string_view label);

// The labelled text field. With `yes_no` the label gets " (J/N): " and only
// "j", "J", "n" or "N" is taken; a single blank becomes the empty text.
std::string ReadTextField(int column, int row, std::string_view label, int field_column,
                          int field_row, std::string_view initial, int max_length, bool yes_no,
                          int marker_mode, bool accept_any_key, KeyCode& key);

// The integer field: the typed text by the number rules (text.h
// ParseNumber), kept as its low 16 bits (70000 is 4464), within
// minimum..maximum. An empty entry stands for the initial value. The result
// is the 16-bit value widened with its sign; after Esc (or a cancelling key)
// it is the initial value as given.
int32_t ReadIntegerField(int column, int row, std::string_view label, int field_column,
                         int field_row, int32_t initial, int32_t minimum, int32_t maximum,
                         int width, int marker_mode, bool accept_any_key, KeyCode& key);

// The real field: shown and edited as fixed-point text with `decimals`
// decimals; input may carry a sign, a fraction and an exponent.
double ReadRealField(int column, int row, std::string_view label, int field_column, int field_row,
                     double initial, double minimum, double maximum, int width, int decimals,
                     int marker_mode, bool accept_any_key, KeyCode& key);

// The date field (YYMMDD, at most 6 characters) right after the label. Only
// Enter on a non-empty text checks the calendar (IsValidShortDate); any
// other key, or an empty text, returns the text unchecked.
std::string ReadDateField(int column, int row, std::string_view label, std::string_view initial,
                          bool accept_any_key, KeyCode& key);

// The next Enter, Esc or extended key; every other key beeps (printable
// keys, Backspace, Tab, Ctrl-O) or is ignored.
KeyCode ReadKeyCode();
// ReadKeyCode, but a typed character (IsTypedCharacter) is returned as its
// byte (33..255) instead of beeping: for lists where typing a number (or a
// barcode scanner) picks a post.
KeyCode ReadKeyCodeOrCharacter();
// True when `key` is a typed field character as ReadKeyCodeOrCharacter
// returns it: a field character but the blank and the bytes 216..250, whose
// codes are the Alt-letters' (the letters among them, α to ε, are typed in
// fields but never start a typed number).
bool IsTypedCharacter(int key);

}  // namespace keyrental::screen
