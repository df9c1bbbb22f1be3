// The screen model: colours and the colour/mono decision, windows with
// clipping, wrapping and scrolling, the screen stack, frames, boxes, the
// screen header and the date texts.
#include "screen/screen.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "text/text.h"
#include "screen_fixture.h"

namespace keyrental::screen {
namespace {

using testing::ColourAttribute;
using testing::Row;
using testing::RowWith;
using testing::ScreenTest;

// Built once by a lambda called on the spot. It holds 80 glyphs in 240 bytes, the same UTF-8 form
// that Row() returns, so the two compare directly.
const std::string kDoubleRule80 = [] {
  std::string s;
  for (int i = 0; i < 80; ++i) s += "═";
  return s;
}();

// The count is in glyphs, not bytes, since each box glyph is several bytes long in UTF-8.
std::string Rule(const char* glyph, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += glyph;
  return s;
}

// Fills the page with a pattern of distinct characters and attributes.
void FillPattern() {
  for (int row = 1; row <= 25; ++row) {
    // The colour changes with the row, so a row that moved shows in its attributes too. The last
    // colour stays set afterwards, which is why tests choose their own before writing more.
    SetColour(ColourEntry{static_cast<int16_t>(row % 16), static_cast<int16_t>(row % 8), 1});
    for (int column = 1; column <= 80; ++column) {
      if (row == 25 && column == 80) continue;  // would scroll the screen
      // The codes run from 32 to 231, so no control bytes occur. Neighbouring columns differ by
      // one and neighbouring rows by seven, apart from the wrap at 200: cell (1,1) gets 40 and the
      // cell below it 47. A shift in either direction is therefore noticed.
      PutChar(column, row, static_cast<uint8_t>(32 + (row * 7 + column) % 200));
    }
  }
}

// ---------------------------------------------------------------- colours

using ColourTest = ScreenTest;

TEST_F(ColourTest, DefaultSchemeTable) {
  // Each entry is foreground, background and mono kind. The first two are used in colour mode and
  // the third in mono mode.
  const ColourScheme& s = DefaultScheme();
  EXPECT_EQ(s[KeyBarArea], (ColourEntry{14, 1, 2}));
  EXPECT_EQ(s[Normal], (ColourEntry{14, 1, 2}));
  EXPECT_EQ(s[Label], (ColourEntry{7, 1, 1}));
  EXPECT_EQ(s[Highlight], (ColourEntry{14, 11, 3}));
  EXPECT_EQ(s[Spare], (ColourEntry{7, 1, 1}));
  EXPECT_EQ(s[Frame], (ColourEntry{3, 1, 1}));
  EXPECT_EQ(s[FrameTitle], (ColourEntry{15, 11, 3}));
  EXPECT_EQ(s[KeyBarText], (ColourEntry{15, 13, 1}));
  EXPECT_EQ(s[KeyBarFrame], (ColourEntry{15, 13, 3}));
  EXPECT_EQ(s[Notice], (ColourEntry{15, 13, 3}));
  EXPECT_EQ(s[Alert], (ColourEntry{14, 4, 3}));
  EXPECT_EQ(s[HeaderLine], (ColourEntry{15, 13, 2}));
  EXPECT_EQ(s[HeaderRule], (ColourEntry{15, 13, 2}));
}

TEST_F(ColourTest, ColourModeAttributes) {
  // The attributes below hold only in colour mode, so the test stops here if the fixture did not
  // start in it.
  ASSERT_TRUE(ColourModeInForce());
  struct Case {
    ColourEntry entry;
    uint8_t attribute;
  };
  const Case cases[] = {
      {{14, 1, 2}, 0x1E},
      {{14, 11, 3}, 0x3E},  // background 11 acts as 3
      {{15, 13, 1}, 0x5F},  // 13 acts as 5
      {{4, 0, 0}, 0x04},
      {{16 + 4, 1, 0}, 0x94},  // 16 and above blink, low four bits used
      {{31, 7, 0}, 0xFF},
  };
  // The background's low three bits go to bits 4 to 6 and the foreground's low four to bits 0 to
  // 3, while a foreground of 16 or more sets bit 7. For 20 on 1 that is 0x04 + 0x10 + 0x80 = 0x94.
  for (const auto& c : cases) {
    SetColour(c.entry);
    EXPECT_EQ(TextAttribute(), c.attribute) << c.entry.foreground << "/" << c.entry.background;
  }
}

TEST_F(ColourTest, SaveRestoreInColourModeKeepsForegroundAndBackground) {
  SetColour(Highlight);
  ColourEntry saved = SaveColour();
  EXPECT_EQ(saved.foreground, 14);
  // The saved background is the 11 that was set, not the 3 it acts as in the attribute, so saving
  // loses nothing.
  EXPECT_EQ(saved.background, 11);
  EXPECT_EQ(saved.mono_kind, 0);  // only mono mode records the kind
  SetColour(Alert);
  RestoreColour(saved);
  EXPECT_EQ(TextAttribute(), 0x3E);
  EXPECT_EQ(SaveColour(), saved);
}

TEST_F(ColourTest, MonoModeByKindAndKindZeroChangesNothing) {
  ::setenv("COLORMODE", "MONO", 1);
  // The mode is decided in InitScreen, and the fixture has already run it with the variable unset,
  // so it has to run again to see the new value.
  InitScreen();
  ASSERT_FALSE(ColourModeInForce());
  SetColour(ColourEntry{14, 1, 1});
  EXPECT_EQ(TextAttribute(), 7);
  SetColour(ColourEntry{14, 1, 2});
  EXPECT_EQ(TextAttribute(), 15);
  SetColour(ColourEntry{14, 1, 3});
  EXPECT_EQ(TextAttribute(), 112);
  SetColour(ColourEntry{1, 2, 0});
  EXPECT_EQ(TextAttribute(), 112);  // kind 0 leaves the attribute
  WriteAt(1, 1, "X");
  // The written cell carries 112 from the kind 3 entry before it, so kind 0 left the attribute
  // used for writing alone as well.
  EXPECT_EQ(AttributeAt(1, 1), 112);

  SetColour(Normal);  // kind 2
  ColourEntry saved = SaveColour();
  EXPECT_EQ(saved.mono_kind, 2);
  EXPECT_EQ(saved.foreground, 0);  // colour parts untouched in mono mode
  SetColour(Highlight);
  // In mono mode the saved kind alone brings the attribute back: kind 2 gives 15 again after
  // Highlight, kind 3, had made it 112.
  RestoreColour(saved);
  EXPECT_EQ(TextAttribute(), 15);
}

// The first two fields are the input, namely the console type and the COLORMODE value. The last
// two are the mode text and the decision expected from them.
struct ColorModeCase {
  bool colour_console;
  const char* colormode;  // nullptr = unset
  std::string display_mode;
  bool colour;
};

// Adds parameters to the screen fixture. Its SetUp has already initialised the toolkit with the
// default console and no COLORMODE, so the test body installs its own settings and initialises
// again.
class ColorModeTest : public ScreenTest, public ::testing::WithParamInterface<ColorModeCase> {};

TEST_P(ColorModeTest, Decision) {
  const ColorModeCase& c = GetParam();
  platform::ScriptConsole screen_console(c.colour_console);
  platform::SetConsole(&screen_console);
  if (c.colormode != nullptr) ::setenv("COLORMODE", c.colormode, 1);
  InitScreen();
  // The adapter comes from the console alone. The display mode is the first five characters of a
  // non-empty COLORMODE, otherwise the adapter text. Colour is in force only when both are exactly
  // "COLOR".
  EXPECT_EQ(DetectedAdapter(), c.colour_console ? "COLOR" : "MONO");
  EXPECT_EQ(DisplayMode(), c.display_mode);
  EXPECT_EQ(ColourModeInForce(), c.colour);
  SetColour(Normal);
  EXPECT_EQ(TextAttribute(), c.colour ? 0x1E : 15);
  // The platform holds a pointer to the local console, so the fixture's console goes back before
  // the local one is destroyed.
  platform::SetConsole(&console);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColorModeTest,
    ::testing::Values(ColorModeCase{true, nullptr, "COLOR", true},
                      ColorModeCase{false, nullptr, "MONO", false},
                      ColorModeCase{true, "", "COLOR", true},  // empty counts as unset
                      ColorModeCase{true, "COLOR", "COLOR", true},
                      ColorModeCase{true, "color", "color", false},  // case-sensitive
                      ColorModeCase{true, "COLORFUL", "COLOR", true},  // cut to 5
                      ColorModeCase{true, "MONO", "MONO", false},
                      ColorModeCase{false, "COLOR", "COLOR", false},  // mono adapter stays mono
                      ColorModeCase{false, "", "MONO", false}));

// ---------------------------------------------------------------- windows

using WindowTest = ScreenTest;

TEST_F(WindowTest, InvalidWindowsAreIgnored) {
  SetWindow(10, 5, 19, 7);
  GotoXY(3, 2);
  struct Case {
    int left, top, right, bottom;
  };
  // The first four cases each put one edge outside 1 to 80 or 1 to 25. The last two have the right
  // edge left of the left one and the bottom above the top.
  const Case cases[] = {{0, 1, 10, 10}, {1, 0, 10, 10}, {1, 1, 81, 25}, {1, 1, 80, 26},
                        {10, 5, 9, 7},  {1, 6, 80, 5}};
  for (const auto& c : cases) {
    SetWindow(c.left, c.top, c.right, c.bottom);
    EXPECT_EQ(WindowLeft(), 10);
    EXPECT_EQ(WindowBottom(), 7);
    EXPECT_EQ(WhereX(), 3);  // cursor untouched too
  }
  SetWindow(2, 2, 2, 2);  // one cell is a valid window
  EXPECT_EQ(WindowWidth(), 1);
  // A window that is accepted puts the cursor at its top left corner, unlike the rejected ones
  // above, which left it at column 3.
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
}

TEST_F(WindowTest, SavedWindowWordsAndAreaSize) {
  // The size word holds the height in its high byte and the width in its low byte: 10 * 256 + 64 =
  // 2624. The edges follow as 8 + 64 - 1 = 71 and 5 + 10 - 1 = 14.
  SetWindowAt(8, 5, 2624);  // width 64, height 10
  EXPECT_EQ(WindowLeft(), 8);
  EXPECT_EQ(WindowTop(), 5);
  EXPECT_EQ(WindowRight(), 71);
  EXPECT_EQ(WindowBottom(), 14);
  SavedWindow saved = GetWindow();
  // The saved words count from zero, with the row in the high byte and the column in the low byte,
  // so row 5, column 8 is stored as 4 and 7.
  EXPECT_EQ(saved.top_left, (4 << 8) | 7);
  EXPECT_EQ(saved.bottom_right, (13 << 8) | 70);
  FullScreenWindow();
  EXPECT_EQ(WindowWidth(), 80);
  SetWindowFrom(saved);
  EXPECT_EQ(GetWindow(), saved);
  EXPECT_EQ(MakeAreaSize(64, 10), 2624);
  SetWindowAt(70, 1, MakeAreaSize(20, 2));  // right edge off the screen
  // The right edge would be 70 + 20 - 1 = 89, so the call is ignored and the window restored above
  // stays.
  EXPECT_EQ(WindowLeft(), 8);
}

TEST_F(WindowTest, PositionsAreRelativeAndOutsideIsIgnored) {
  SetWindow(10, 5, 19, 7);
  WriteAt(2, 2, "AB");
  // Window position (2,2) is screen column 10 + 2 - 1 = 11 and row 5 + 2 - 1 = 6.
  EXPECT_EQ(CharAt(11, 6), 'A');
  EXPECT_EQ(CharAt(12, 6), 'B');
  GotoXY(0, 1);
  // Writing two characters from column 2 left the cursor at 4. A position outside the window does
  // not move it, not even to the nearest edge.
  EXPECT_EQ(WhereX(), 4);  // unchanged
  GotoXY(11, 1);
  EXPECT_EQ(WhereX(), 4);
  WriteAt(11, 1, "Z");  // outside: nothing written anywhere
  WriteAt(1, 4, "Z");
  PutChar(0, 1, 'Z');
  // The whole screen is searched, so a Z that was clipped to an edge or wrapped to another row
  // would be found too.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(Row(row).find('Z'), std::string::npos) << row;
}

TEST_F(WindowTest, TextWrapsAtTheRightEdge) {
  SetWindow(10, 5, 19, 7);
  WriteAt(1, 1, "ABCDEFGHIJKL");
  EXPECT_EQ(Row(5), RowWith(10, "ABCDEFGHIJ"));
  EXPECT_EQ(Row(6), RowWith(10, "KL"));
  // Ten of the twelve characters fill the first row and two go on the next, which leaves the
  // cursor at column 3.
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 2);
}

TEST_F(WindowTest, LineFeedAndWrapOnLastRowScrollOnlyTheWindow) {
  FillPattern();
  platform::TextPage before = Page();
  SetColour(Normal);
  SetWindow(10, 5, 19, 7);
  ClearWindow();
  // Four lines go into a window of three rows. The first two line feeds move down, and the third
  // finds the cursor on the last row and scrolls.
  Write("one\r\ntwo\r\nthree\r\nfour");
  // The window scrolled once: "one" left it, rows around it are untouched.
  EXPECT_EQ(Row(5).substr(9, 10), "two       ");
  EXPECT_EQ(Row(6).substr(9, 10), "three     ");
  EXPECT_EQ(Row(7).substr(9, 10), "four      ");
  EXPECT_EQ(AttributeAt(19, 7), 0x1E);  // new row blank in the text attribute
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      bool inside = column >= 10 && column <= 19 && row >= 5 && row <= 7;
      if (!inside) {
        // Character and attribute are compared together. ASSERT stops at the first wrong cell
        // instead of reporting every cell after it.
        ASSERT_EQ(Page().at(column, row), before.at(column, row)) << column << "," << row;
      }
    }
  }
  // Filling the last cell of the window scrolls at once.
  WriteAt(1, 3, "0123456789");
  // The tenth digit lands in the last cell, so the full row moves up to screen row 6 and the
  // cursor waits at the start of the new blank row.
  EXPECT_EQ(Row(6).substr(9, 10), "0123456789");
  EXPECT_EQ(Row(7).substr(9, 10), "          ");
  EXPECT_EQ(WhereY(), 3);
  EXPECT_EQ(WhereX(), 1);
}

TEST_F(WindowTest, LastCellOfTheFullScreenScrollsTheScreen) {
  WriteAt(1, 1, "top");
  WriteAt(80, 25, "x");
  // The x was written in row 25 and is found in row 24, because the scroll follows the write and
  // takes the new character along.
  EXPECT_EQ(Row(24), RowWith(80, "x"));
  EXPECT_EQ(Row(25), RowWith(1, ""));
  EXPECT_EQ(Row(1), RowWith(1, ""));  // "top" scrolled away
  // Column 79 of row 25 does not scroll: the key-help bar relies on it.
  WriteAt(1, 1, "top");
  WriteAt(79, 25, "y");
  EXPECT_EQ(Row(1), RowWith(1, "top"));
  EXPECT_EQ(Row(25), RowWith(79, "y"));
}

TEST_F(WindowTest, ClearingStaysInsideTheWindow) {
  FillPattern();
  platform::TextPage before = Page();
  SetWindow(10, 5, 19, 8);
  SetColour(Highlight);
  // The lines are window rows: 2 and 3 of a window starting at row 5 are screen rows 6 and 7.
  ClearLines(2, 3);
  for (int column = 1; column <= 80; ++column) {
    for (int row : {6, 7}) {
      bool inside = column >= 10 && column <= 19;
      if (inside) {
        EXPECT_EQ(CharAt(column, row), ' ');
        EXPECT_EQ(AttributeAt(column, row), 0x3E);
      } else {
        EXPECT_EQ(Page().at(column, row), before.at(column, row));
      }
    }
  }
  // The window's own first and last rows border the cleared ones and must be unchanged.
  EXPECT_EQ(Page().at(10, 5), before.at(10, 5));
  EXPECT_EQ(Page().at(10, 8), before.at(10, 8));
  // Rows outside the window are skipped, not cleared elsewhere.
  GotoXY(1, 1);
  platform::TextPage now = Page();
  // The window is four rows high, so row 5 is already below it and the whole range is skipped.
  ClearLines(5, 30);
  EXPECT_EQ(Page(), now);
  // Clear to end of line from the cursor.
  GotoXY(5, 4);
  // The cursor is at screen column 14, row 8. Clearing starts at the cursor's own cell and ends at
  // the window edge, column 19, so columns 13 and 20 keep their contents.
  ClearToEndOfLine();
  EXPECT_EQ(Page().at(13, 8), before.at(13, 8));
  EXPECT_EQ(CharAt(14, 8), ' ');
  EXPECT_EQ(CharAt(19, 8), ' ');
  EXPECT_EQ(Page().at(20, 8), before.at(20, 8));
}

TEST_F(WindowTest, InsertAndDeleteLineMoveRowsInsideTheWindow) {
  SetWindow(5, 3, 14, 6);
  WriteAt(1, 1, "a");
  WriteAt(1, 2, "b");
  WriteAt(1, 3, "c");
  WriteAt(1, 4, "d");
  GotoXY(1, 2);
  // The blank row opens at the cursor row, and the rows from there down move one step: b and c go
  // down, a stays.
  InsertLine();
  EXPECT_EQ(CharAt(5, 3), 'a');
  EXPECT_EQ(CharAt(5, 4), ' ');
  EXPECT_EQ(CharAt(5, 5), 'b');
  EXPECT_EQ(CharAt(5, 6), 'c');  // "d" fell off the window
  // Row 7 is just below the window. It stays blank because the row pushed out is dropped, not
  // moved on.
  EXPECT_EQ(CharAt(5, 7), ' ');
  GotoXY(1, 1);
  // Removes the row holding a. The blank row inserted before becomes the first, b and c move up,
  // and a new blank row fills the bottom.
  DeleteLine();
  EXPECT_EQ(CharAt(5, 3), ' ');
  EXPECT_EQ(CharAt(5, 4), 'b');
  EXPECT_EQ(CharAt(5, 5), 'c');
  EXPECT_EQ(CharAt(5, 6), ' ');
}

// ---------------------------------------------------------------- screen stack

using StackTest = ScreenTest;

TEST_F(StackTest, PopRestoresEveryCellAndKeyBarHeight) {
  FillPattern();
  // The heights 2, 4 and 1 differ at each level, so a pop that took the height from the wrong
  // level would show.
  SetKeyBarHeight(2);
  platform::TextPage first = Page();
  PushScreen();
  SetColour(Alert);
  ClearWindow();
  SetKeyBarHeight(4);
  platform::TextPage second = Page();
  PushScreen();
  FillPattern();
  WriteAt(3, 3, "changed");
  SetKeyBarHeight(1);
  EXPECT_EQ(ScreenDepth(), 2);

  // Window and cursor are changed after the push, so the checks below can tell that a pop neither
  // restores nor resets them.
  SetWindow(5, 5, 10, 10);
  GotoXY(2, 3);
  ColourEntry colour = SaveColour();
  PopScreen();
  EXPECT_EQ(Page(), second);
  EXPECT_EQ(KeyBarHeight(), 4);
  // The window, the cursor and the colour are not touched.
  EXPECT_EQ(WindowLeft(), 5);
  EXPECT_EQ(WhereX(), 2);
  EXPECT_EQ(WhereY(), 3);
  EXPECT_EQ(SaveColour(), colour);
  PopScreen();
  EXPECT_EQ(Page(), first);
  EXPECT_EQ(KeyBarHeight(), 2);
  EXPECT_EQ(ScreenDepth(), 0);
  PopScreen();  // empty stack: nothing happens
  EXPECT_EQ(Page(), first);
  EXPECT_EQ(KeyBarHeight(), 2);
}

TEST_F(StackTest, TenNestedPopUpsRestoreInOrder) {
  std::vector<platform::TextPage> pages;
  // Fills the stack to its capacity and no further. Each level adds its own text, so no two saved
  // pages are alike.
  for (int i = 0; i < kScreenStackSize; ++i) {
    WriteAt(1, i + 1, "level " + std::to_string(i));
    pages.push_back(Page());
    PushScreen();
  }
  for (int i = kScreenStackSize - 1; i >= 0; --i) {
    // The page is blanked before each pop, so a pop that did nothing could not pass by finding the
    // right page still there.
    ClearWindow();
    PopScreen();
    EXPECT_EQ(Page(), pages[static_cast<size_t>(i)]) << i;
  }
}

// ---------------------------------------------------------------- drawing

using DrawTest = ScreenTest;

TEST_F(DrawTest, FrameGeometry) {
  SetColour(Normal);
  // Position and size describe the inside, 64 by 10 cells from (8,5). The frame is drawn one cell
  // outside it on each side.
  DrawFrame(8, 5, 2624);
  // Columns 7 to 72, rows 4 to 15.
  EXPECT_EQ(Row(4), RowWith(7, "╔" + Rule("═", 64) + "╗"));
  for (int row = 5; row <= 14; ++row) EXPECT_EQ(Row(row), RowWith(7, "║" + std::string(64, ' ') + "║")) << row;
  EXPECT_EQ(Row(15), RowWith(7, "╚" + Rule("═", 64) + "╝"));
  EXPECT_EQ(Row(16), RowWith(1, ""));
  EXPECT_EQ(AttributeAt(7, 4), ColourAttribute(3, 1));
  EXPECT_EQ(AttributeAt(72, 15), ColourAttribute(3, 1));
  EXPECT_EQ(AttributeAt(8, 5), 7);  // interior untouched
  EXPECT_EQ(TextAttribute(), 0x1E);  // colour restored
}

TEST_F(DrawTest, FrameTitlePositions) {
  struct Case {
    int width;
    std::string title;
    int column;
  };
  // The title column is the left edge plus half of the difference between width + 2 and the title
  // length, rounded down. For "HUVUDMENY", 66 - 9 = 57 gives 28 and so column 36. For the empty
  // title 33 is only nominal, as nothing is drawn.
  const Case cases[] = {
      {64, "HUVUDMENY", 8 + (66 - 9) / 2},  // column 36
      {64, "AB", 8 + 32},
      {4, "LONG TITLE", 8 + 2},  // |6 - 10| div 2: moved right, not left
      {64, "", 8 + 33},
  };
  for (const auto& c : cases) {
    // Starts each case on a blank page, because the whole row is compared and an earlier title
    // would still be in it.
    InitScreen();
    SetColour(Normal);
    DrawFrameTitle(8, 5, MakeAreaSize(c.width, 10), c.title);
    EXPECT_EQ(Row(4), RowWith(c.column, c.title)) << c.title;
    if (!c.title.empty()) {
      EXPECT_EQ(AttributeAt(c.column, 4), ColourAttribute(15, 11));
    }
    EXPECT_EQ(TextAttribute(), 0x1E);
  }
}

TEST_F(DrawTest, BoxesDoubleAndSingle) {
  SetColour(Normal);
  // The width of 6 includes both corners, but the height of 3 gives four rows. The fifth argument
  // selects double lines with 1 and single lines with 0.
  DrawBox(3, 2, 6, 3, 1, RoleColour(Frame));
  EXPECT_EQ(Row(2), RowWith(3, "╔════╗"));
  EXPECT_EQ(Row(3), RowWith(3, "║    ║"));
  EXPECT_EQ(Row(4), RowWith(3, "║    ║"));
  EXPECT_EQ(Row(5), RowWith(3, "╚════╝"));  // height + 1 rows
  DrawBox(20, 10, 3, 1, 0, RoleColour(Label));
  EXPECT_EQ(Row(10), RowWith(20, "┌─┐"));
  EXPECT_EQ(Row(11), RowWith(20, "└─┘"));
  EXPECT_EQ(AttributeAt(20, 10), ColourAttribute(7, 1));
  EXPECT_EQ(TextAttribute(), 0x1E);  // the colour found is back
}

TEST_F(DrawTest, RunAndPutChar) {
  // The length includes both end characters, so 5 leaves three in the middle and 2 leaves none.
  DrawRun(5, 10, 3, '-', '<', '>');
  EXPECT_EQ(Row(3), RowWith(10, "<--->"));
  DrawRun(2, 10, 4, '-', '<', '>');
  EXPECT_EQ(Row(4), RowWith(10, "<>"));
  PutChar(1, 5, 0xC9);
  EXPECT_EQ(Row(5), RowWith(1, "╔"));
}

TEST_F(DrawTest, MarkFieldModes) {
  WriteAt(1, 3, "xxxxxxxxxx");
  // Mode 1 fills the field with underscores and mode 0 with blanks. The cursor then returns to the
  // first column of the field, ready for input there.
  MarkField(2, 3, 4, 1);
  EXPECT_EQ(Row(3), RowWith(1, "x____xxxxx"));
  EXPECT_EQ(WhereX(), 2);
  EXPECT_EQ(WhereY(), 3);
  // Blanks only columns 3 and 4 of the four underscores, so the marks on both sides show that the
  // length is kept.
  MarkField(3, 3, 2, 0);
  EXPECT_EQ(Row(3), RowWith(1, "x_  _xxxxx"));
  MarkField(1, 3, 5, 2);  // other modes write nothing
  EXPECT_EQ(Row(3), RowWith(1, "x_  _xxxxx"));
  // A mode that writes nothing still moves the cursor to the start of the field.
  EXPECT_EQ(WhereX(), 1);
}

// ---------------------------------------------------------------- header, date

using HeaderTest = ScreenTest;

TEST_F(HeaderTest, ColumnsOfTheMainHeader) {
  SetColour(Normal);
  ScreenHeader(DateText(), "NYCKELUTHYRNING", "KQ");
  // The date is the fixture's fixed day. The title starts at 40 minus half its length, rounded
  // down: 40 - 7 = 33. The right text ends at column 79.
  std::string expected = RowWith(1, "1991-05-07");
  expected.replace(32, 15, "NYCKELUTHYRNING");  // column 33
  expected.replace(77, 2, "KQ");                // columns 78, 79
  EXPECT_EQ(Row(1), expected);
  EXPECT_EQ(Row(2), kDoubleRule80);
  EXPECT_EQ(Row(3), RowWith(1, ""));  // the 80th rule did not scroll or wrap into view
  // The blanks between the texts must have the header colour too, so every column of both rows is
  // checked.
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(AttributeAt(column, 1), ColourAttribute(15, 13)) << column;
    EXPECT_EQ(AttributeAt(column, 2), ColourAttribute(15, 13)) << column;
  }
  EXPECT_EQ(AttributeAt(1, 3), 7);
  EXPECT_EQ(TextAttribute(), 0x1E);
}

TEST_F(HeaderTest, CentreAndRightTextLengths) {
  ScreenHeader("", "REGISTERV\x8FRD", "ABC");  // 12 characters: column 34
  // The 12 characters start at column 40 - 6 = 34, and the Å makes them 13 bytes, hence the length
  // given to substr.
  EXPECT_EQ(Row(1).substr(33, 13), "REGISTERVÅRD");  // Å is two UTF-8 bytes
  EXPECT_EQ(Row(1).substr(0, 33), std::string(33, ' '));
  // Taken from the end of the string, because the two-byte Å shifts every byte offset after it by
  // one.
  std::string tail = Row(1).substr(Row(1).size() - 4);
  EXPECT_EQ(tail, "ABC ");
}

// Needs no screen, only the date, so it runs without the fixture and puts the date setting back
// itself at the end.
TEST(DateTextTest, LongAndShortForms) {
  struct Case {
    platform::Date date;
    std::string long_form;
    std::string short_form;
  };
  // The short form keeps two digits for the year even when the first is zero: 2000 gives "00" and
  // 2009 gives "09".
  const Case cases[] = {
      {{1991, 5, 7}, "1991-05-07", "910507"},
      {{2000, 12, 31}, "2000-12-31", "001231"},
      {{2024, 1, 9}, "2024-01-09", "240109"},
      {{2009, 10, 10}, "2009-10-10", "091010"},
  };
  for (const auto& c : cases) {
    platform::SetToday(c.date);
    EXPECT_EQ(DateText(), c.long_form);
    EXPECT_EQ(ShortDateText(), c.short_form);
  }
  platform::SetToday({});
}

// ---------------------------------------------------------------- keys, cursor, beep

using KeyTest = ScreenTest;

TEST_F(KeyTest, ReadingAKeyPresentsPageAndCursor) {
  // Queues three bytes in all: 'a', then 0 and 72 for the extended key.
  console.Key('a').Extended(72);
  SetWindow(5, 5, 20, 10);
  WriteAt(2, 3, "hello");
  HideCursor();
  EXPECT_EQ(ReadKeyByte(), 'a');
  // Nothing else in the test presents the page. The read does it before taking the key, so a user
  // sees the current screen while the program waits.
  EXPECT_EQ(console.page(), Page());
  // After "hello" the cursor is at window column 7, row 3. With the window at (5,5) that is screen
  // column 11, row 7.
  EXPECT_EQ(console.cursor().column, 5 + 6);
  EXPECT_EQ(console.cursor().row, 5 + 2);
  EXPECT_FALSE(console.cursor().visible);
  ShowCursor();
  // Asking whether a key is waiting does not consume it, so both bytes of the extended key are
  // still read below.
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyByte(), 0);
  EXPECT_EQ(ReadKeyByte(), 72);
  EXPECT_TRUE(console.cursor().visible);
  EXPECT_FALSE(KeyWaiting());
}

// A text from a file or a register is drawn with WriteAt: its control
// bytes show as their glyphs, they neither move the cursor nor beep, and
// the console never gets anything but the page's glyphs.
TEST_F(KeyTest, WriteAtShowsControlBytesAsGlyphs) {
  SetWindow(10, 5, 19, 7);
  // The length is given explicitly: 12 bytes, of which ten fill the window's first row and two
  // wrap to the second.
  WriteAt(1, 1, std::string("a\rb\nc\x07\x08\x1b]0;T", 12));
  EXPECT_EQ(console.beeps(), 0);
  EXPECT_EQ(Row(5), RowWith(10, "a♪b◙c•◘←]0"));
  EXPECT_EQ(Row(6), RowWith(10, ";T"));
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 2);
  // The explicit length is needed because the first byte is zero, which would otherwise end the
  // string at once.
  WriteAt(1, 3, std::string("\0\x01\x1f\x7f", 4));
  // The cell keeps the byte 0 itself, although the row shows it as a blank once converted to
  // UTF-8.
  EXPECT_EQ(Page().at(10, 7).character, 0);
  EXPECT_EQ(Row(7), RowWith(10, " ☺▼⌂"));
}

TEST_F(KeyTest, BeepReachesTheConsole) {
  Beep();
  // Write acts on control bytes where WriteAt draws them, so the same byte that showed as a bullet
  // there sounds the beep here.
  Write("\x07");  // the bell character beeps and writes nothing
  EXPECT_EQ(console.beeps(), 2);
  EXPECT_EQ(Row(1), RowWith(1, ""));
}

}  // namespace
}  // namespace keyrental::screen
