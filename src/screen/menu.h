// The numbered menu: choices under a centred title, picked with the arrows
// and Enter or by typing the number.
//
// The menu pushes the screen, draws over rows 3 to 25 and pops it again, so
// the screen, the window and the colour are exactly as before when it
// returns. It keeps no state between calls.
//
// Keys are read byte by byte: an extended key is a 0 byte (ignored) and its
// scan code, which is handled as a key of its own. So the second byte of
// Up (72) is the same as "H", Down (80) the same as "P", and Alt-N (49)
// chooses line 1 like the digit "1". F1 (0 and 59) says that the menu has no
// help text (NoHelpText); a ";" typed alone still does nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace keyrental::screen {

// Entry 0 is never shown; entries 1 to count are the choices.
using MenuItems = std::array<std::string, 10>;

// The key that ended a menu.
constexpr int kMenuChosen = 13;
constexpr int kMenuEscaped = 27;

// Shows the menu with its lines starting in `column`, line 1 on `row`, and
// returns 1..count for a choice, 0 for the exit line ("" = no exit line),
// -1 after Esc. `out_key` becomes 13 after a choice, 27 after Esc.
// REQUIRES: 1 <= count <= 9. A default line outside 1 to the last line is
// taken as the nearest line.
int16_t Menu(int column, int row, int count, const MenuItems& items, int default_line,
             std::string_view title, std::string_view exit_text, int16_t& out_key);

// The text a menu line shows: " 3. Listor." for choice 3, " 0. Avsluta."
// for the exit line.
std::string MenuLineText(int number, std::string_view text);

}  // namespace keyrental::screen
