// Messages: key-help bar, press-any-key, timed message, work notice and the
// framed value.
#include "screen/messages.h"

#include <gtest/gtest.h>

#include "text/text.h"
#include "screen_fixture.h"

namespace keyrental::screen {
namespace {

using testing::ColourAttribute;
using testing::Row;
using testing::RowOf;
using testing::RowWith;
using testing::ScreenTest;

// Draws the toolkit's messages on a recording console and compares what comes out: rows as UTF-8
// text, colours as attribute bytes, beeps and sleep times as recorded. Expected frames are built
// by Rule, which repeats a string because one box glyph takes several bytes in UTF-8, and by
// BarRow. Messages that vanish are judged twice: a copy of Page() taken before the call must equal
// the page after it, while the visible state is read from the console's last presented page or
// inside on_sleep, which runs while the message is still up.
std::string Rule(const char* glyph, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += glyph;
  return s;
}

// One text row of a bar as it must appear (UTF-8, 80 columns).
std::string BarRow(const std::array<std::string, 4>& texts) {
  // Widths are counted in CP437 bytes, one per column: "F1=Hjälp" is 9 bytes in UTF-8 but 8
  // columns, so it gets 11 blanks to fill 19. The text must not be longer than n, since the
  // subtraction is unsigned.
  auto pad = [](const std::string& t, size_t n) {
    return t + std::string(n - text::Utf8ToCp437(t).size(), ' ');
  };
  // Three fields of 19 and one of 17 give 74 columns, three dividers and two frame sides make 79,
  // and the last blank fills column 80.
  return "║" + pad(texts[0], 19) + "│" + pad(texts[1], 19) + "│" + pad(texts[2], 19) + "│" + pad(texts[3], 17) +
         "║ ";
}

const std::string kBarTop = "╔" + Rule("═", 77) + "╗ ";
const std::string kBarBottom = "╚" + Rule("═", 77) + "╝ ";

using KeyHelpBarTest = ScreenTest;

TEST_F(KeyHelpBarTest, TwoRowBarThenOneRowBarLeavesNoOldLine) {
  SetColour(Normal);
  // Every row the bars could touch starts with text, so a row left uncleared, or cleared by
  // mistake, shows up below.
  for (int row = 20; row <= 25; ++row) WriteAt(1, row, "old text on row " + std::to_string(row));
  KeyHelpTable two;
  two[0] = {"F1=Hj\x84lp", "F2=S\x94k", "F3=Ny", "Esc=Avbryt"};
  two[1] = {"F10=Klar", "", "", "Ctrl-Home"};
  KeyHelpBar(two, 2);
  EXPECT_EQ(KeyBarHeight(), 2);
  EXPECT_EQ(Row(21), RowWith(1, "old text on row 21"));
  EXPECT_EQ(Row(22), kBarTop);
  EXPECT_EQ(Row(23), BarRow({"F1=Hjälp", "F2=Sök", "F3=Ny", "Esc=Avbryt"}));
  EXPECT_EQ(Row(24), BarRow({"F10=Klar", "", "", "Ctrl-Home"}));
  EXPECT_EQ(Row(25), kBarBottom);
  EXPECT_EQ(AttributeAt(1, 22), ColourAttribute(15, 13));  // KeyBarFrame
  EXPECT_EQ(AttributeAt(2, 23), ColourAttribute(15, 13));  // KeyBarText
  // Column 80 lies right of the 79-column frame, so it shows the colour of the clearing, 0x1E, and
  // not that of the bar.
  EXPECT_EQ(AttributeAt(80, 24), ColourAttribute(14, 1));  // rows 24, 25 cleared in KeyBarArea
  EXPECT_EQ(TextAttribute(), ColourAttribute(15, 13));     // left at KeyBarText

  KeyHelpTable one;
  // The literal is split after \x84 because the f of "fta" is a hex digit and would be read as
  // part of the escape.
  one[0] = {"\x18,\x19=Byt rad", "Enter=Bekr\x84" "fta", "Esc=Avbryt", ""};
  KeyHelpBar(one, 1);
  EXPECT_EQ(KeyBarHeight(), 1);
  EXPECT_EQ(Row(21), RowWith(1, "old text on row 21"));
  // The two-row bar began on row 22 and the one-row bar begins on row 23, so the smaller bar has
  // to blank the row it no longer covers.
  EXPECT_EQ(Row(22), RowWith(1, ""));
  EXPECT_EQ(AttributeAt(40, 22), ColourAttribute(14, 1));
  EXPECT_EQ(Row(23), kBarTop);
  EXPECT_EQ(Row(24), BarRow({"↑,↓=Byt rad", "Enter=Bekräfta", "Esc=Avbryt", ""}));
  EXPECT_EQ(Row(25), kBarBottom);
}

TEST_F(KeyHelpBarTest, FirstBarClearsRows24And25AndLongTextsAreCut) {
  SetColour(Normal);
  WriteAt(1, 22, "keep");
  WriteAt(1, 24, "gone");
  KeyHelpTable table;
  // The first text is 20 characters and loses one to fit its 19 columns; the last is 21 and loses
  // four to fit 17.
  table[0] = {"12345678901234567890", "b", "c", "123456789012345678901"};
  KeyHelpBar(table, 1);
  EXPECT_EQ(Row(22), RowWith(1, "keep"));
  EXPECT_EQ(Row(23), kBarTop);
  EXPECT_EQ(Row(24), BarRow({"1234567890123456789", "b", "c", "12345678901234567"}));
}

TEST_F(KeyHelpBarTest, PopScreenRemovesABarDrawnAfterThePush) {
  SetColour(Normal);
  ClearWindow();
  platform::TextPage before = Page();
  PushScreen();
  KeyHelpTable table;
  table[0] = {"a", "b", "c", "d"};
  table[1] = {"e", "f", "g", "h"};
  KeyHelpBar(table, 2);
  PopScreen();
  EXPECT_EQ(Page(), before);
  // The height has to go back together with the page; otherwise the toolkit would still report a
  // two-row bar that is no longer on the screen.
  EXPECT_EQ(KeyBarHeight(), 0);
}

using PressAnyKeyTest = ScreenTest;

TEST_F(PressAnyKeyTest, ShowsTheBoxAndRemovesIt) {
  SetColour(Label);
  SetWindow(5, 5, 30, 10);
  for (int row = 1; row <= 6; ++row) WriteAt(1, row, "under the box");
  platform::TextPage before = Page();
  SavedWindow window = GetWindow();
  console.Key('x');
  PressAnyKey("NYCKEL SAKNAS");
  EXPECT_EQ(console.beeps(), 1);
  // The console still holds the page with the box, although the toolkit's own page has already
  // been restored.
  const platform::TextPage& shown = console.page();
  EXPECT_EQ(RowOf(shown, 11), "╔" + Rule("═", 78) + "╗");
  // The text is 13 wide and leaves 65 of the 78 inner columns: 32 blanks go left and the odd one
  // goes right.
  std::string message_row = "║" + std::string(32, ' ') + "NYCKEL SAKNAS" + std::string(33, ' ') + "║";
  EXPECT_EQ(RowOf(shown, 12), message_row);
  EXPECT_EQ(RowOf(shown, 13), "╚" + Rule("═", 50) + "Tryck på valfri tangent !" + Rule("═", 3) + "╝");
  EXPECT_EQ(shown.at(2, 12).attribute, ColourAttribute(14, 4));
  // The corner and 50 line glyphs fill columns 1 to 51, so column 52 is the first letter of the
  // prompt, which has its own colour.
  EXPECT_EQ(shown.at(52, 13).attribute, ColourAttribute(15, 11));
  // Gone again, window and colour as before.
  EXPECT_EQ(Page(), before);
  EXPECT_EQ(GetWindow(), window);
  EXPECT_EQ(TextAttribute(), ColourAttribute(7, 1));
  EXPECT_EQ(ScreenDepth(), 0);
}

TEST_F(PressAnyKeyTest, AnExtendedKeyIsConsumedWhole) {
  console.Extended(72).Key('n');
  PressAnyKey("x");
  // An extended key is two bytes; had only the first been taken, the scan code 72 would come back
  // here instead of 'n'.
  EXPECT_EQ(ReadKeyByte(), 'n');
}

using TimedMessageTest = ScreenTest;

TEST_F(TimedMessageTest, ShownForTheTimeThenRemoved) {
  SetColour(Normal);
  ClearWindow();
  platform::TextPage before = Page();
  std::string shown_row;
  on_sleep = [&] { shown_row = RowOf(console.page(), 19); };
  TimedMessage(10, 19, "FINNS EJ !!", 3, true);
  ASSERT_EQ(sleeps, std::vector<int>{3000});
  EXPECT_EQ(shown_row, RowWith(10, "FINNS EJ !!"));
  EXPECT_EQ(console.beeps(), 1);
  EXPECT_EQ(Page(), before);
  EXPECT_EQ(TextAttribute(), 0x1E);
}

TEST_F(TimedMessageTest, ZeroSecondsAndNoBeep) {
  TimedMessage(1, 1, "x", 0, false);
  EXPECT_EQ(sleeps, std::vector<int>{0});
  EXPECT_EQ(console.beeps(), 0);
  TimedMessage(1, 1, "x", 65, false);
  // 65 seconds make 65000 ms, which is more than a signed 16-bit integer can hold.
  EXPECT_EQ(sleeps.back(), 65000);
}

// A task's notice blanks its row around the text, so that a table under
// it does not run on after the text, and goes after its 3 seconds without
// a beep.
TEST_F(TimedMessageTest, TimedNoticeTakesTheWholeMessageRow) {
  SetColour(Normal);
  ClearWindow();
  WriteAt(1, 19, std::string(80, '#'));
  // Row 19 lies outside this window, so the notice must work on the whole screen and then put the
  // window back.
  SetWindow(10, 5, 40, 15);
  platform::TextPage before = Page();
  SavedWindow window = GetWindow();
  std::string shown_row;
  uint8_t first = 0, last = 0;
  on_sleep = [&] {
    shown_row = RowOf(console.page(), 19);
    first = console.page().at(1, 19).attribute;
    last = console.page().at(80, 19).attribute;
  };
  TimedNotice("KUND 0008 \x8ER REGISTRERAD !");
  ASSERT_EQ(sleeps, std::vector<int>{3000});
  EXPECT_EQ(shown_row, RowWith(1, "KUND 0008 ÄR REGISTRERAD !"));
  EXPECT_EQ(first, ColourAttribute(15, 13));  // Notice
  // The text ends in column 26, so an equal attribute in column 80 shows that the blanked rest of
  // the row is coloured too.
  EXPECT_EQ(last, first);
  EXPECT_EQ(console.beeps(), 0);
  EXPECT_EQ(Page(), before);
  EXPECT_EQ(GetWindow(), window);
  EXPECT_EQ(ScreenDepth(), 0);
}

using NoticeTest = ScreenTest;

TEST_F(NoticeTest, WorkInProgressStaysAndRestoresColour) {
  SetColour(Normal);
  WorkInProgress(20, 12);
  EXPECT_EQ(Row(12), RowWith(20, "Arbete pågår, V g vänta !!"));
  EXPECT_EQ(AttributeAt(20, 12), ColourAttribute(15, 13));
  EXPECT_EQ(TextAttribute(), 0x1E);
  EXPECT_EQ(RowOf(console.page(), 12), Row(12));  // shown at once
}

TEST_F(NoticeTest, ShowValueKinds) {
  struct Case {
    char kind;
    int16_t integer;
    double real;
    std::string text;
    std::string shown;
  };
  // The kind letter picks which of the three values is shown, with a blank on either side. A real
  // also keeps a place for its sign, so 123.456 starts with two blanks and -0.5 with one blank and
  // the minus.
  const Case cases[] = {
      {'I', -5, 0, "", " -5 "},
      {'I', 32767, 0, "", " 32767 "},
      {'R', 0, 123.456, "", "  1.2345600000E+02 "},
      {'R', 0, -0.5, "", " -5.0000000000E-01 "},
      {'R', 0, 0.0, "", "  0.0000000000E+00 "},
      {'S', 0, 0, "NYCKREG", " NYCKREG "},
  };
  int row = 1;
  for (const auto& c : cases) {
    SetColour(Normal);
    ShowValue(3, row, c.kind, c.integer, c.real, c.text, RoleColour(Highlight));
    EXPECT_EQ(Row(row), RowWith(3, c.shown)) << c.kind;
    EXPECT_EQ(AttributeAt(3, row), ColourAttribute(14, 11));
    EXPECT_EQ(TextAttribute(), 0x1E);
    ++row;
  }
}

}  // namespace
}  // namespace keyrental::screen
