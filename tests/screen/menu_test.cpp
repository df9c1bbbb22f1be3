// The numbered menu driven by scripted key bytes.
#include "screen/menu.h"

#include <gtest/gtest.h>

#include "platform/keys.h"
#include "screen_fixture.h"

namespace keyrental::screen {
namespace {

using testing::ColourAttribute;
using testing::RowOf;
using testing::RowWith;
using testing::ScreenTest;

// Checks the numbered menu by queueing key bytes on a scripted console and then calling Menu,
// which reads them until one ends it. The console keeps a copy of the screen for each byte read,
// so a test can look at the page as it stood before any given key. Results are checked through the
// returned line number (0 for the exit line, -1 for Esc), the key code handed back by reference,
// and the recorded pages. Keys must be queued before the call, and leftovers removed before the
// next one.
const uint8_t kNormal = ColourAttribute(14, 1);
const uint8_t kHighlight = ColourAttribute(14, 11);

// Items are indexed by their menu number, so entry 0 stays empty; the exit line's text is passed
// to Menu separately.
MenuItems MainItems() {
  MenuItems items{};
  items[1] = "Utl\x84mning.";
  items[2] = "Inl\x84mning.";
  items[3] = "Listor.";
  items[4] = "Registerv\x86rd.";
  return items;
}

MenuItems FiveItems() {
  MenuItems items{};
  for (int i = 1; i <= 5; ++i) items[static_cast<size_t>(i)] = "Val " + std::to_string(i);
  return items;
}

class MenuTest : public ScreenTest {
 protected:
  // The main menu of the program: column 33, row 7, exit line "Avsluta.".
  int16_t MainMenu(int default_line = 1) {
    return Menu(33, 7, 4, MainItems(), default_line, "HUVUDMENY", "Avsluta.", key);
  }
  // The empty exit text means there is no exit line: five lines in all, and 0 is not a choice.
  int16_t PlainMenu(int default_line = 1) {
    return Menu(31, 7, 5, FiveItems(), default_line, "LISTOR", "", key);
  }
  // The line highlighted on the page presented at the n-th key read (from 0).
  int HighlightedRow(size_t n) const {
    const platform::TextPage& page = console.pages.at(n);
    int found = 0;
    for (int row = 3; row <= 25; ++row) {
      // Column 34 lies inside the lines of both menus, which start at columns 33 and 31, so one
      // probe serves both. The result is 0 when no line is highlighted.
      if (page.at(34, row).attribute == kHighlight) {
        EXPECT_EQ(found, 0) << "two highlighted lines";
        found = row;
      }
    }
    return found;
  }
  int16_t key = -5;
};

TEST_F(MenuTest, LayoutOfTheMainMenu) {
  // Esc ends the menu at its first read, so page 0 is the untouched starting layout.
  console.Key(27);
  MainMenu();
  const platform::TextPage& page = console.pages.at(0);
  EXPECT_EQ(RowOf(page, 5), RowWith(35, "HUVUDMENY"));  // 9 characters: 40 - 4.5 cut
  EXPECT_EQ(RowOf(page, 7), RowWith(33, " 1. Utlämning."));
  EXPECT_EQ(RowOf(page, 8), RowWith(33, " 2. Inlämning."));
  EXPECT_EQ(RowOf(page, 9), RowWith(33, " 3. Listor."));
  EXPECT_EQ(RowOf(page, 10), RowWith(33, " 4. Registervård."));
  EXPECT_EQ(RowOf(page, 11), RowWith(33, " 0. Avsluta."));
  EXPECT_EQ(RowOf(page, 23), RowWith(16, "Välj alternativ med ↑,↓ följt av ◄┘  eller  0 - 4"));
  EXPECT_EQ(RowOf(page, 6), RowWith(1, ""));
  EXPECT_EQ(page.at(35, 5).attribute, ColourAttribute(15, 13));
  EXPECT_EQ(page.at(16, 23).attribute, ColourAttribute(15, 13));
  EXPECT_EQ(page.at(33, 7).attribute, kHighlight);
  EXPECT_EQ(page.at(33, 8).attribute, kNormal);
  EXPECT_EQ(page.at(1, 3).attribute, kNormal);   // rows 3 to 25 cleared in Normal
  EXPECT_EQ(page.at(80, 25).attribute, kNormal);
  EXPECT_EQ(page.at(1, 2).attribute, 7);         // rows 1 and 2 untouched
}

TEST_F(MenuTest, TitleColumnsAndHelpWithoutExitLine) {
  struct Case {
    std::string title;
    int column;
  };
  // The column is 40 minus half the title length, cut to a whole number: 9 characters give 35.5,
  // so 35; 10 give 35; 11 give 34.5, so 34; 6 give 37.
  const Case cases[] = {{"HUVUDMENY", 35}, {"0123456789", 35}, {"01234567890", 34}, {"LISTOR", 37}};
  for (const auto& c : cases) {
    // Without this, page 0 would still be the one from the first title.
    console.pages.clear();
    console.Key(27);
    Menu(31, 7, 5, FiveItems(), 1, c.title, "", key);
    EXPECT_EQ(RowOf(console.pages.at(0), 5), RowWith(c.column, c.title)) << c.title;
    EXPECT_EQ(RowOf(console.pages.at(0), 23),
              RowWith(16, "Välj alternativ med ↑,↓ följt av ◄┘  eller  1 - 5"));
    // Five items from row 7 fill rows 7 to 11, so an exit line would have been on row 12.
    EXPECT_EQ(RowOf(console.pages.at(0), 12), RowWith(1, ""));  // no exit line
  }
}

TEST_F(MenuTest, UpFromLineOneGoesToTheExitLineAndEnterChoosesZero) {
  // An extended key is two bytes, 0 and the scan code, and each read records a page. Page 2 is
  // therefore the one shown when Enter is read.
  console.Extended(72).Key(13);
  EXPECT_EQ(MainMenu(), 0);
  EXPECT_EQ(key, kMenuChosen);
  EXPECT_EQ(HighlightedRow(0), 7);
  EXPECT_EQ(HighlightedRow(2), 11);  // after the 0 byte and 72
  EXPECT_EQ(RowOf(console.pages.at(2), 11), RowWith(33, " 0. Avsluta."));
}

TEST_F(MenuTest, DownWrapsFromTheLastLineToLineOne) {
  console.Extended(80).Key(13);
  EXPECT_EQ(MainMenu(5), 1);
  EXPECT_EQ(HighlightedRow(0), 11);
  EXPECT_EQ(key, kMenuChosen);
  console.Extended(80).Key(13);  // without exit line the last line is count
  EXPECT_EQ(PlainMenu(5), 1);
}

TEST_F(MenuTest, HAndPActAsUpAndDown) {
  // "H" and "P" have the character codes 72 and 80, the same values as the scan codes for Up and
  // Down. The highlight goes 1, 2, 3 and back to 2 before Enter.
  console.Bytes("PPH\r");
  EXPECT_EQ(MainMenu(), 2);
}

TEST_F(MenuTest, EnterChoosesTheHighlightedLine) {
  console.Key(13);
  EXPECT_EQ(MainMenu(3), 3);
  EXPECT_EQ(HighlightedRow(0), 9);
  EXPECT_EQ(key, kMenuChosen);
}

TEST_F(MenuTest, DigitsChooseAtOnceAndOutOfRangeDigitsAreIgnored) {
  console.Bytes("3x");
  EXPECT_EQ(PlainMenu(), 3);
  EXPECT_EQ(key, kMenuChosen);
  EXPECT_EQ(console.keys_left(), 1u);  // no Enter needed, nothing more read
  // Otherwise the next menu would read the leftover "x" first, and the count of remaining keys
  // would no longer show where it stopped.
  console.ReadKeyByte();               // drop the "x"

  console.Bytes("7:9604x");  // 7, ":" (10), 9, 6 and 0 are out of range; 4 chooses
  EXPECT_EQ(PlainMenu(), 4);
  EXPECT_EQ(console.keys_left(), 1u);
  console.ReadKeyByte();

  console.Bytes("0");
  EXPECT_EQ(MainMenu(), 0);  // with an exit line 0 is a choice
  EXPECT_EQ(key, kMenuChosen);
}

TEST_F(MenuTest, EscReturnsMinusOneWhateverWasTyped) {
  console.Bytes("7").Extended(80).Bytes("9\x1b");
  EXPECT_EQ(PlainMenu(), -1);
  EXPECT_EQ(key, kMenuEscaped);
}

TEST_F(MenuTest, AltLettersActThroughTheirScanCodeByte) {
  console.Extended(platform::kScanAltN);
  EXPECT_EQ(MainMenu(3), 1);  // Alt-N: scan code 49 is "1"
  console.Extended(48);
  EXPECT_EQ(MainMenu(3), 0);  // Alt-B: 48 is "0", the exit line
  console.Extended(48).Key(27);
  EXPECT_EQ(PlainMenu(), -1);  // no exit line: Alt-B does nothing
}

TEST_F(MenuTest, LeavesScreenWindowAndColourAsFound) {
  SetColour(Label);
  for (int row = 1; row <= 24; ++row) WriteAt(1, row, "background row " + std::to_string(row));
  // A window, cursor position and colour unlike the menu's own make it visible if any of them is
  // not put back.
  SetWindow(3, 4, 50, 20);
  GotoXY(5, 6);
  platform::TextPage before = Page();
  SavedWindow window = GetWindow();
  ColourEntry colour = SaveColour();
  console.Extended(80).Key(13);
  EXPECT_EQ(MainMenu(), 2);
  EXPECT_EQ(Page(), before);
  EXPECT_EQ(GetWindow(), window);
  EXPECT_EQ(SaveColour(), colour);
  // Compares with fixed colour numbers as well, so the check does not rest on SaveColour alone.
  EXPECT_EQ(TextAttribute(), ColourAttribute(7, 1));
  EXPECT_EQ(ScreenDepth(), 0);
  EXPECT_EQ(KeyBarHeight(), 0);
}

TEST_F(MenuTest, DefaultLineOutsideTheLinesIsTakenAsTheNearest) {
  console.Key(13);
  EXPECT_EQ(MainMenu(9), 0);  // last line is the exit line
  console.Key(13);
  EXPECT_EQ(MainMenu(-3), 1);
}

TEST(MenuLineTextTest, NumberRightAlignedInTwo) {
  EXPECT_EQ(MenuLineText(1, "Registrera kund."), " 1. Registrera kund.");
  EXPECT_EQ(MenuLineText(0, "Huvudmeny."), " 0. Huvudmeny.");
  // A two-digit number fills the field and takes no leading blank, so the item texts stay aligned.
  EXPECT_EQ(MenuLineText(10, "x"), "10. x");
}

}  // namespace
}  // namespace keyrental::screen
