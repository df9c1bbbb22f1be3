// Messages and prompts: the key-help bar at the bottom of the screen, the
// press-any-key box, the timed message, the work-in-progress notice and the
// framed single value.
//
// Every caller uses these with the full-screen window in force. The pop-ups
// (PressAnyKey, TimedMessage) save and restore the window, the colour and the
// screen; the key-help bar is drawn straight onto the screen and sets
// `KeyBarHeight`, which the next bar uses to clear the old one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/screen.h"

namespace keyrental::screen {

// 5 rows of 4 key texts (each at most 20 characters); only the first rows
// given to `KeyHelpBar` are shown.
using KeyHelpTable = std::array<std::array<std::string, 4>, 5>;

// Clears the previous bar (rows 24 - old KeyBarHeight to 25), then draws an
// `rows`-row bar: a double box over columns 1 to 79 and rows 24 - rows to 25,
// texts 1 to 3 of each row left-justified to 19 characters and each followed
// by a separator, text 4 to 17 characters, from column 2. Leaves the colour
// at `KeyBarText`. REQUIRES: 1 <= rows <= 5 (clamped).
void KeyHelpBar(const KeyHelpTable& table, int rows);

// Beeps, shows the message centred in a box over rows 11 to 13 with
// "Tryck på valfri tangent !", waits for one key (an extended key is
// consumed whole) and removes the box.
void PressAnyKey(std::string_view message);
// PressAnyKey that returns the key that closed the box: its byte, or 200 +
// scan code for an extended key. For lists where a typed character that
// closes a box must not be lost (see the desk's pickers).
int PressAnyKeyReadingKey(std::string_view message);

// Shows the text at (column, row) in `Alert` colour, optionally beeping,
// waits `seconds` (0 to 65) through the platform sleeper and removes it.
void TimedMessage(int column, int row, std::string_view text, int seconds, bool beep);

// The row of the timed messages: register maintenance's, "INGEN HJÄLPTEXT",
// the wait for another station, TimedNotice.
constexpr int kTimedMessageRow = 19;

// What a task did, or where its printout went ("KUND 0008 ÄR REGISTRERAD !"):
// the text at column 1 of the row of the timed messages, the whole row in
// `Notice` colour, without a beep, for 3 seconds; then the screen as it was. Shown before a
// task returns to its menu, it stays long enough to be read; keys typed
// meanwhile wait.
void TimedNotice(std::string_view text);

// F1 on a screen that has no help text and no F1 command: "INGEN HJÄLPTEXT
// FINNS FÖR DENNA BILD !" on row 19 for 3 seconds with a beep, so the key
// is not met with nothing.
void NoHelpText();

// Writes "Arbete pågår, V g vänta !!" at (column, row) in `Notice` colour
// and shows the screen; it stays until the caller redraws or pops.
void WorkInProgress(int column, int row);

// Writes " value " at (column, row) in `colour`: kind 'I' the integer in
// decimal, 'R' the real as " d.ddddddddddE+dd" in 17 characters, 'S' the
// text.
void ShowValue(int column, int row, char kind, int16_t integer, double real, std::string_view text,
               const ColourEntry& colour);
// The 'R' form of ShowValue: width 17, ten decimals, two-digit exponent.
std::string RealText(double value);

}  // namespace keyrental::screen
