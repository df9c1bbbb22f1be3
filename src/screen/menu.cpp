// The numbered menu.
#include "screen/menu.h"

#include <algorithm>
#include <cmath>

#include "screen/messages.h"
#include "screen/screen.h"
#include "text/text.h"

namespace keyrental::screen {
namespace {

// "Välj alternativ med ↑,↓ följt av ◄┘  eller  "
constexpr std::string_view kHelpText =
    "V\x84lj alternativ med \x18,\x19 f\x94ljt av \x11\xD9  eller  ";

struct MenuLayout {
  int column;
  int row;
  int count;
  bool has_exit;
  const MenuItems* items;
  std::string_view exit_text;

  int LastLine() const { return has_exit ? count + 1 : count; }
  int Lowest() const { return has_exit ? 0 : 1; }
  bool IsExitLine(int line) const { return has_exit && line == count + 1; }
  std::string Text(int line) const {
    if (IsExitLine(line)) return MenuLineText(0, exit_text);
    return MenuLineText(line, (*items)[static_cast<size_t>(line)]);
  }
  void Draw(int line, ColourRole role) const {
    SetColour(role);
    WriteAt(column, row + line - 1, Text(line));
  }
};

}  // namespace

std::string MenuLineText(int number, std::string_view text) {
  std::string line = text::Justify(std::to_string(number), 2, 'H') + ". " + std::string(text);
  return line.substr(0, std::min<size_t>(line.size(), 80));
}

int16_t Menu(int column, int row, int count, const MenuItems& items, int default_line,
             std::string_view title, std::string_view exit_text, int16_t& out_key) {
  ColourEntry saved_colour = SaveColour();
  SavedWindow saved_window = GetWindow();
  FullScreenWindow();
  PushScreen();
  out_key = 0;

  // `items` has entries 0 to 9 and a choice is one digit, so 9 is the highest line that can be
  // both read and typed.
  count = std::clamp(count, 1, 9);
  MenuLayout menu{column, row, count, !exit_text.empty(), &items, exit_text};

  SetColour(Normal);
  ClearLines(3, 25);

  std::string_view shown_title = title.substr(0, std::min<size_t>(title.size(), 80));
  SetColour(Notice);
  // Centres by half the length: a 7-character title gives 40 - 3.5 = 36.5, cut to column 36.
  WriteAt(static_cast<int>(std::trunc(40.0 - static_cast<double>(shown_title.size()) / 2.0)), 5, shown_title);

  for (int line = 1; line <= menu.LastLine(); ++line) menu.Draw(line, Normal);

  SetColour(Notice);
  WriteAt(16, 23, std::string(kHelpText) + std::to_string(menu.Lowest()) + " - " + std::to_string(count));

  int current = std::clamp(default_line, 1, menu.LastLine());
  int chosen = -1;
  int16_t result = -1;
  bool extended = false;  // the byte before was the 0 of an extended key
  for (;;) {
    menu.Draw(current, Highlight);
    int byte = ReadKeyByte();
    // Must be tested before `extended` is overwritten, since it asks about the previous byte.
    bool f1 = extended && byte == 59;
    extended = byte == 0;
    if (f1) {
      NoHelpText();
    } else if (byte == 13) {
      chosen = menu.IsExitLine(current) ? 0 : current;
      out_key = kMenuChosen;
    } else if (byte == 27) {
      out_key = kMenuEscaped;
      result = -1;
      break;
    } else if (byte == 72) {
      // The old line goes back to `Normal` before `current` moves; the top of the loop highlights
      // only the new one.
      menu.Draw(current, Normal);
      current = current == 1 ? menu.LastLine() : current - 1;
    } else if (byte == 80) {
      menu.Draw(current, Normal);
      current = current == menu.LastLine() ? 1 : current + 1;
    } else if (byte >= 48 && byte <= 58) {
      // Only a candidate: the range test below drops 7 in a menu of 5, 0 without an exit line, and
      // ":" (58), which gives 10.
      chosen = byte - 48;
      out_key = 0;
    }
    // `chosen` starts at -1, below both possible lowest values, so arrow keys alone never end the
    // loop.
    if (chosen >= menu.Lowest() && chosen <= count) {
      result = static_cast<int16_t>(chosen);
      out_key = kMenuChosen;
      break;
    }
  }

  // `PopScreen` brings back the page but neither window nor colour, so these are restored from
  // their own copies.
  PopScreen();
  SetWindowFrom(saved_window);
  RestoreColour(saved_colour);
  return result;
}

}  // namespace keyrental::screen
