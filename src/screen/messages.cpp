// Key-help bar, press-any-key box, timed message, work notice, framed value.
#include "screen/messages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "text/text.h"

namespace keyrental::screen {
namespace {

// The texts are byte strings in code page 437, so `\x86` is one screen cell; UTF-8 text here would
// fill two cells and show wrong glyphs.
constexpr std::string_view kPressAnyKeyHint = "Tryck p\x86 valfri tangent !";
constexpr std::string_view kWorkInProgress = "Arbete p\x86g\x86r, V g v\x84nta !!";
// CP437: 0x8E Ä, 0x99 Ö.
constexpr std::string_view kNoHelpText = "INGEN HJ\x8ELPTEXT FINNS F\x99R DENNA BILD !";
constexpr int kNoHelpSeconds = 3;
constexpr int kNoticeSeconds = 3;
constexpr int kExtendedKeyBase = 200;  // KeyCode of an extended key: 200 + scan code
constexpr char kSeparator = static_cast<char>(kSingleVertical);

}  // namespace

void KeyHelpBar(const KeyHelpTable& table, int rows) {
  rows = std::clamp(rows, 1, 5);
  // ClearLines paints blanks in the colour in force, so the area colour must be set before it. The
  // clearing also has to come before SetKeyBarHeight, because it needs the height of the old bar
  // to find the top row to wipe.
  SetColour(KeyBarArea);
  ClearLines(24 - KeyBarHeight(), 25);
  SetKeyBarHeight(rows);
  // The box stops at column 79 because a glyph in the last cell of row 25 would wrap the cursor
  // and scroll the whole window. With 3 rows it covers rows 21 to 25 and the texts stand on rows
  // 22 to 24.
  DrawBox(1, 24 - rows, 79, rows + 1, 1, RoleColour(KeyBarFrame));
  for (int r = 1; r <= rows; ++r) {
    const auto& texts = table[static_cast<size_t>(r - 1)];
    int screen_row = 25 - rows + r - 1;
    GotoXY(2, screen_row);
    // Three texts of 19 characters with a separator each fill columns 2 to 61, and the fourth
    // fills 62 to 78, just inside the right frame at 79. Changing one width means changing the
    // others.
    for (int t = 0; t < 3; ++t) {
      SetColour(KeyBarText);
      Write(text::Justify(texts[static_cast<size_t>(t)], 19, 'V'));
      SetColour(KeyBarFrame);
      WriteChar(static_cast<uint8_t>(kSeparator));
    }
    SetColour(KeyBarText);
    Write(text::Justify(texts[3], 17, 'V'));
  }
}

void PressAnyKey(std::string_view message) { (void)PressAnyKeyReadingKey(message); }

// The screen stack holds only the page and the key bar height, so the colour and window are saved
// here separately. Restoring the window puts the cursor at its first position, so a caller must
// place it again before writing.
int PressAnyKeyReadingKey(std::string_view message) {
  ColourEntry saved_colour = SaveColour();
  SavedWindow saved_window = GetWindow();
  FullScreenWindow();
  PushScreen();
  Beep();
  DrawBox(1, 11, 80, 2, 1, RoleColour(Frame));
  SetColour(FrameTitle);
  WriteAt(52, 13, kPressAnyKeyHint);
  SetColour(Alert);
  WriteAt(2, 12, text::Justify(message.substr(0, std::min<size_t>(message.size(), 80)), 78, 'M'));
  int key = ReadKeyByte();
  // An extended key arrives as a 0 byte and then its scan code. Both are read here, or the scan
  // code would be taken as the next key; F1 (0, 59) gives 259.
  if (key == 0) key = kExtendedKeyBase + ReadKeyByte();
  PopScreen();
  SetWindowFrom(saved_window);
  RestoreColour(saved_colour);
  return key;
}

namespace {

// A text on the screen for `seconds`, then the screen as it was.
void ShowForSeconds(int column, int row, std::string_view text, int seconds, bool beep, ColourRole role) {
  ColourEntry saved_colour = SaveColour();
  SavedWindow saved_window = GetWindow();
  FullScreenWindow();
  PushScreen();
  SetColour(role);
  if (beep) Beep();
  WriteAt(column, row, text.substr(0, std::min<size_t>(text.size(), 80)));
  // No key is read here, so the page has to be presented by hand before the wait. PopScreen
  // restores only the page in memory; the old picture appears at the next PresentScreen or key
  // read.
  PresentScreen();
  platform::Sleep(1000 * std::clamp(seconds, 0, 65));
  PopScreen();
  SetWindowFrom(saved_window);
  RestoreColour(saved_colour);
}

}  // namespace

void TimedMessage(int column, int row, std::string_view text, int seconds, bool beep) {
  ShowForSeconds(column, row, text, seconds, beep, Alert);
}

void TimedNotice(std::string_view text) {
  // The row is cleared, so that what stands on it (a table, a frame) does
  // not run on after the text.
  ShowForSeconds(1, kTimedMessageRow, text::Justify(text, 80, 'V'), kNoticeSeconds, false, Notice);
}

void NoHelpText() { TimedMessage(1, kTimedMessageRow, kNoHelpText, kNoHelpSeconds, true); }

void WorkInProgress(int column, int row) {
  ColourEntry saved = SaveColour();
  SetColour(Notice);
  WriteAt(column, row, kWorkInProgress);
  RestoreColour(saved);
  // The work that follows may read no key for a long time, so the notice is sent to the console at
  // once.
  PresentScreen();
}

std::string RealText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.10E", value);
  std::string text = buffer;
  // 1234.5 becomes "1.2345000000E+03", 16 characters, and gets one leading blank. A negative value
  // with a three-digit exponent takes 18, so the width grows with the text.
  return text::Justify(text, std::max<int>(17, static_cast<int>(text.size())), 'H');
}

void ShowValue(int column, int row, char kind, int16_t integer, double real, std::string_view text,
               const ColourEntry& colour) {
  ColourEntry saved = SaveColour();
  std::string value;
  // Small kind letters work too. An unknown kind leaves the value empty, and two blanks are
  // written.
  switch (text::UpperChar(static_cast<uint8_t>(kind))) {
    case 'I': value = std::to_string(integer); break;
    case 'R': value = RealText(real); break;
    case 'S': value = std::string(text.substr(0, std::min<size_t>(text.size(), 80))); break;
    default: break;
  }
  SetColour(colour);
  WriteAt(column, row, " " + value + " ");
  RestoreColour(saved);
}

}  // namespace keyrental::screen
