// The table view driven by scripted keys over real arrays: frame geometry,
// movement with and without free move, paging, Ins / Del, growth of the
// used rows, cell editing, the F3 search and the read-only table.
#include "screen/table_view.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fields_fixture.h"
#include "platform/keys.h"

namespace keyrental::screen::testing {
namespace {

// Each test describes a table in a TableSetup, with DefineColumn tying its columns to arrays the
// test owns, scripts key bytes into console_ and calls TableView. An interactive view runs until
// it reads a key from its exit list; the test then checks the arrays, the drawn page, the beeps
// and sleeps, and the TableCursor, which carries the position in and the result out. A script must
// therefore end in an exit key, because running out of keys throws ScriptExhausted, which two
// tests use to look at the screen while the view is still open. The derived fixtures differ only
// in the table they set up.
const std::string kEnter = "\r";
const std::string kEsc = "\x1b";
// A key without a character is scripted as two bytes, a zero and then its scan code. The braces
// build the string from a list of characters, so the leading zero counts and the length is 2; a C
// string would end at that zero.
std::string Ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }
// These strings can be joined with + although each starts with a zero byte, since std::string
// keeps its length: kDown + kEsc is three bytes.
const std::string kUp = Ext(platform::kScanUp);
const std::string kDown = Ext(platform::kScanDown);
const std::string kRight = Ext(platform::kScanRight);
const std::string kLeft = Ext(platform::kScanLeft);
const std::string kHome = Ext(platform::kScanHome);
const std::string kEnd = Ext(platform::kScanEnd);
const std::string kPgUp = Ext(platform::kScanPgUp);
const std::string kPgDn = Ext(platform::kScanPgDn);
const std::string kIns = Ext(platform::kScanIns);
const std::string kDel = Ext(platform::kScanDel);
const std::string kF3 = Ext(platform::kScanF3);

// A piece may be longer than one byte, such as a two-byte key or a box character in UTF-8. A count
// of zero or less gives an empty string.
std::string Repeat(int count, const std::string& piece) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// The attribute can only be read while the role is the current colour, so the role is set for a
// moment and the saved colour put back. Without the restore, an expectation would change the
// colour that later drawing starts from.
uint8_t RoleAttribute(ColourRole role) {
  const ColourEntry saved = SaveColour();
  SetColour(role);
  const uint8_t attribute = TextAttribute();
  RestoreColour(saved);
  return attribute;
}

// Fills the first `used` entries with the prefix and the one-based row number and leaves the rest
// empty, as unused rows: Texts(10, 3, "K") gives K1, K2, K3 and seven empty texts. `used` must not
// exceed `count`, because the index is not checked.
std::vector<std::string> Texts(int count, int used, const std::string& prefix) {
  std::vector<std::string> texts(static_cast<size_t>(count));
  for (int i = 1; i <= used; ++i) texts[static_cast<size_t>(i - 1)] = prefix + std::to_string(i);
  return texts;
}

class TableViewTest : public FieldsTest {
 protected:
  // Screen row of data line `line` for a table whose top is on `y0`.
  static int LineRow(int y0, int line) { return y0 + 2 + line; }
};

// --------------------------------------------------------------- geometry

TEST_F(TableViewTest, FrameCellsFollowTheGeometryRules) {
  std::vector<std::string> keys = {"A1", "B22", "C333"};
  // The -2 lies below the column's lower limit of 0 and is still drawn: the limits do not stop a
  // stored value from being shown.
  std::array<int16_t, 3> counts = {1, -2, 300};
  TableSetup setup;
  // After the data come the type, the column number from 1, the display width, the write width,
  // the text length or number of decimals, the lower and upper limit, the heading and whether the
  // column can be edited. A write width of 0 leaves a number at the left of its cell.
  ASSERT_TRUE(DefineColumn(setup.definitions, std::span<std::string>(keys), 'S', 1, 10, 0, 9, 0, 0,
                           "Nyckelnr", false));
  ASSERT_TRUE(DefineColumn(setup.definitions, std::span<int16_t>(counts), 'I', 2, 5, 4, 0, 0, 999,
                           "Antal i lager", false));
  setup.x0 = 5;
  setup.y0 = 3;
  setup.lines = 4;
  setup.columns = 2;
  setup.max_rows = 3;
  setup.last_row = 3;
  setup.title = "KVITTO";
  setup.interactive = false;
  // The values are, in order, the used rows, the current row, the screen line that row stands on,
  // and the column, all counted from 1.
  TableCursor cursor{3, 1, 1, 1};
  TableView(setup, cursor);
  EXPECT_EQ(cursor.key, kKeyNone);

  // W = (10 + 1) + (5 + 1) + 1 = 18: columns 5 to 22; title at
  // 5 + trunc(18 / 2 - 6 / 2) = 11.
  EXPECT_EQ(TableFrameWidth(setup.definitions, 2), 18);
  // Offsets count from the left edge of the frame. Column 1 follows the border, and column 2
  // starts at 1 + 10 + 1 = 12, so the separator before it is at offset 11, screen column 5 + 11 =
  // 16.
  EXPECT_EQ(ColumnOffset(setup.definitions, 1), 1);
  EXPECT_EQ(ColumnOffset(setup.definitions, 2), 12);
  EXPECT_EQ(PageAt(5, 3, 18), "╔═════KVITTO═════╗");
  // The title covers columns 11 to 16 and the separator belongs in column 16, so the last letter
  // of the title stands where the ╤ would be.
  EXPECT_EQ(PageAt(5, 3, 18).find("╤"), std::string::npos);  // under the title
  EXPECT_EQ(PageAt(5, 4, 18), "║Nyckelnr  │Antal║");  // heading cut to the width
  EXPECT_EQ(PageAt(5, 5, 18), "╠══════════╪═════╣");
  EXPECT_EQ(PageAt(5, 6, 18), "║A1        │   1 ║");  // write width 4, right-aligned
  EXPECT_EQ(PageAt(5, 7, 18), "║B22       │  -2 ║");
  EXPECT_EQ(PageAt(5, 8, 18), "║C333      │ 300 ║");
  EXPECT_EQ(PageAt(5, 9, 18), "║          │     ║");  // row 4 is beyond the last row
  EXPECT_EQ(PageAt(5, 10, 18), "╚══════════╧═════╝");
  // The frame takes columns 5 to 22 and rows 3 to 10. These three checks look at the cells just
  // outside it, to show that nothing is drawn past the edges.
  EXPECT_EQ(PageAt(4, 3, 1), " ");
  EXPECT_EQ(PageAt(23, 3, 1), " ");
  EXPECT_EQ(PageAt(5, 11, 18), std::string(18, ' '));

  EXPECT_EQ(Page().at(5, 3).attribute, RoleAttribute(Frame));
  EXPECT_EQ(Page().at(16, 5).attribute, RoleAttribute(Frame));  // the ╪
  EXPECT_EQ(Page().at(11, 3).attribute, RoleAttribute(FrameTitle));
  EXPECT_EQ(Page().at(6, 4).attribute, RoleAttribute(Label));
  EXPECT_EQ(Page().at(6, 6).attribute, RoleAttribute(Normal));  // not interactive: no highlight
}

// The setup gives no title, so the top border is unbroken, and it leaves the column count at its
// default, which draws the one column. An empty heading still takes its line. The width is 3 + 1 +
// 1 = 5.
TEST_F(TableViewTest, FrameWithOneColumnAndTitleWiderThanTheFrame) {
  std::vector<std::string> names = {"X"};
  TableSetup setup;
  ASSERT_TRUE(DefineColumn(setup.definitions, std::span<std::string>(names), 'S', 1, 3, 0, 3, 0, 0,
                           "", false));
  setup.x0 = 20;
  setup.y0 = 10;
  setup.lines = 1;
  setup.max_rows = 1;
  setup.last_row = 1;
  setup.interactive = false;
  TableCursor cursor{1, 1, 1, 1};
  TableView(setup, cursor);
  EXPECT_EQ(PageAt(20, 10, 5), "╔═══╗");
  EXPECT_EQ(PageAt(20, 11, 5), "║   ║");
  EXPECT_EQ(PageAt(20, 12, 5), "╠═══╣");
  EXPECT_EQ(PageAt(20, 13, 5), "║X  ║");
  EXPECT_EQ(PageAt(20, 14, 5), "╚═══╝");
}

// The columns travel in the setup: defining another view's columns, even
// with the same numbers, leaves a view set up before it as it was.
TEST_F(TableViewTest, EachSetupDrawsItsOwnColumns) {
  std::vector<std::string> keys = {"K1", "K2"};
  std::vector<std::string> names = {"Anna", "Bo"};
  std::vector<std::string> other = {"ZZZZZZ"};
  TableSetup first;
  ASSERT_TRUE(DefineColumn(first.definitions, std::span<std::string>(keys), 'S', 1, 2, 0, 2, 0, 0,
                           "Nr", false));
  ASSERT_TRUE(DefineColumn(first.definitions, std::span<std::string>(names), 'S', 2, 4, 0, 4, 0, 0,
                           "Namn", false));
  first.columns = 2;
  first.max_rows = 2;
  first.last_row = 2;
  first.interactive = false;
  TableSetup second;
  ASSERT_TRUE(DefineColumn(second.definitions, std::span<std::string>(other), 'S', 1, 6, 0, 6, 0, 0,
                           "Annan", false));
  // The first frame covers columns 1 to 9 from the default position, so starting at 20 keeps both
  // tables on the page for the checks at the end.
  second.x0 = 20;
  second.max_rows = 1;
  second.last_row = 1;
  second.interactive = false;
  TableCursor cursor{2, 1, 1, 1};
  TableView(first, cursor);
  TableCursor other_cursor{1, 1, 1, 1};
  TableView(second, other_cursor);
  // Drawing the first view again after the second is the real test. If the definitions were
  // shared, column 1 would by now be the six-wide text column of the second view. The cursor is
  // reset so both drawings start alike.
  cursor = TableCursor{2, 1, 1, 1};
  TableView(first, cursor);
  EXPECT_EQ(PageAt(1, 2, 9), "║Nr│Namn║");
  EXPECT_EQ(PageAt(1, 4, 9), "║K1│Anna║");
  EXPECT_EQ(PageAt(20, 2, 8), "║Annan ║");
  EXPECT_EQ(PageAt(20, 4, 8), "║ZZZZZZ║");
  EXPECT_EQ(TableFrameWidth(first.definitions, 2), 9);
  EXPECT_EQ(TableFrameWidth(second.definitions, 1), 8);
}

// The result is x0 + trunc(width / 2 - length / 2), with the halves kept until the end. For 21 and
// 6 that is 10.5 - 3 = 7.5, cut to 7, so column 8. For 5 and 12 it is -3.5, cut towards zero to
// -3, so column -2; rounding down, or halving in integers first, would give -3. The column is not
// limited to the screen.
TEST(TableTitle, StartsAtTheCutHalfDifference) {
  struct Case {
    int x0, width, length, expected;
  } cases[] = {{5, 18, 6, 11}, {1, 21, 6, 8}, {1, 21, 7, 8}, {1, 5, 12, -2}, {10, 4, 4, 10}};
  for (const Case& c : cases) {
    EXPECT_EQ(TableTitleColumn(c.x0, c.width, c.length), c.expected)
        << c.x0 << " " << c.width << " " << c.length;
  }
}

// The values sit at the edges of their types: 255 fills a byte and -32768 needs all six cells of
// its column. The real is rounded to two decimals and right-aligned in its write width of 6. The
// text may be ten characters long but only the first four fit the display width. The total width
// is 4 + 7 + 7 + 5 + 7 + 1 = 31.
TEST_F(TableViewTest, CellsShowEveryTypeByItsRule) {
  std::array<uint8_t, 1> bytes = {255};
  std::array<int16_t, 1> ints = {-32768};
  std::array<double, 1> reals = {3.14159};
  std::vector<std::string> texts = {"ABCDEFGHIJ"};
  std::vector<std::string> dates = {"910507"};
  TableSetup setup;
  ASSERT_TRUE(DefineColumn(setup.definitions, std::span<uint8_t>(bytes), 'B', 1, 3, 0, 0, 0, 255,
                           "", false));
  ASSERT_TRUE(DefineColumn(setup.definitions, std::span<int16_t>(ints), 'I', 2, 6, 0, 0, -32768,
                           32767, "", false));
  ASSERT_TRUE(DefineColumn(setup.definitions, std::span<double>(reals), 'R', 3, 6, 6, 2, 0, 10, "",
                           false));
  ASSERT_TRUE(DefineColumn(setup.definitions, std::span<std::string>(texts), 'S', 4, 4, 0, 10, 0,
                           0, "", false));
  ASSERT_TRUE(DefineColumn(setup.definitions, std::span<std::string>(dates), 'D', 5, 6, 0, 6, 0, 0,
                           "", false));
  setup.columns = 5;
  setup.y0 = 1;
  setup.max_rows = 1;
  setup.last_row = 1;
  setup.interactive = false;
  TableCursor cursor{1, 1, 1, 1};
  TableView(setup, cursor);
  EXPECT_EQ(PageAt(1, 4, 31), "║255│-32768│  3.14│ABCD│910507║");
}

TEST_F(TableViewTest, DefineColumnRejectsDataOfAnotherType) {
  std::array<int16_t, 2> ints{};
  std::vector<std::string> texts(2);
  TableColumns columns;
  EXPECT_FALSE(DefineColumn(columns, std::span<int16_t>(ints), 'B', 1, 3, 0, 0, 0, 9, "", true));
  // A refused definition leaves the column at type 0, so a caller that ignores the result does not
  // get a half-filled column.
  EXPECT_EQ(Column(columns, 1).type, 0);
  // Strings can back a text or a date column but not a number, and a type letter outside the known
  // ones is refused whatever the data.
  EXPECT_FALSE(DefineColumn(columns, std::span<std::string>(texts), 'R', 1, 3, 0, 0, 0, 9, "",
                            true));
  EXPECT_FALSE(DefineColumn(columns, std::span<std::string>(texts), 'X', 1, 3, 0, 0, 0, 9, "",
                            true));
  // Column numbers count from 1, so 0 is refused, and so is 21.
  EXPECT_FALSE(DefineColumn(columns, std::span<int16_t>(ints), 'I', 21, 3, 0, 0, 0, 9, "", true));
  EXPECT_FALSE(DefineColumn(columns, std::span<int16_t>(ints), 'I', 0, 3, 0, 0, 0, 9, "", true));
  // Column 1 was refused three times above and can still be defined: a failed attempt does not
  // block the number.
  EXPECT_TRUE(DefineColumn(columns, std::span<std::string>(texts), 'D', 1, 6, 0, 6, 0, 0, "Datum",
                           true));
  EXPECT_EQ(Column(columns, 1).type, 'D');
  EXPECT_EQ(Column(columns, 1).heading, "Datum");
}

// --------------------------------------------------------------- key lists

TEST(TableKeyLists, ExitAndAllowedTests) {
  ExitKeys exits = MakeExitKeys({kKeyEsc, kKeyF10});
  EXPECT_TRUE(KeyInExitList(kKeyEsc, exits));
  EXPECT_TRUE(KeyInExitList(kKeyF10, exits));
  EXPECT_FALSE(KeyInExitList(kKeyEnter, exits));
  // The value-initialised list is all zeros, so entry 1 stays 0 and cuts off entry 2. An exit list
  // must be filled without gaps.
  ExitKeys after_zero{};
  after_zero[0] = kKeyEsc;
  after_zero[2] = kKeyEnter;  // behind the 0 that ends the list
  EXPECT_FALSE(KeyInExitList(kKeyEnter, after_zero));

  // These presets decide which keys the view obeys besides its exit list, and the tests further
  // down depend on them. ListKeys lets rows be deleted but not inserted, EditKeys also allows Ins
  // and Left, and PickKeys refuses Del and Right and keeps the cursor to the used rows.
  EXPECT_TRUE(KeyAllowed(kKeyDel, ListKeys()));
  EXPECT_FALSE(KeyAllowed(kKeyIns, ListKeys()));
  EXPECT_FALSE(KeyAllowed(kKeyEnter, ListKeys()));
  EXPECT_TRUE(ListKeys().free_move);
  EXPECT_TRUE(KeyAllowed(kKeyIns, EditKeys()));
  EXPECT_TRUE(KeyAllowed(kKeyLeft, EditKeys()));
  EXPECT_TRUE(EditKeys().free_move);
  EXPECT_TRUE(KeyAllowed(kKeyF3, PickKeys()));
  EXPECT_FALSE(KeyAllowed(kKeyDel, PickKeys()));
  EXPECT_FALSE(KeyAllowed(kKeyRight, PickKeys()));
  EXPECT_FALSE(PickKeys().free_move);

  // A -1 in the first place allows every key, even an ordinary character, while a list of zeros
  // allows none.
  AllowedKeys all{};
  all.keys[0] = -1;
  EXPECT_TRUE(KeyAllowed(kKeyIns, all));
  EXPECT_TRUE(KeyAllowed('x', all));
  AllowedKeys none{};
  EXPECT_FALSE(KeyAllowed(kKeyUp, none));
}

TEST_F(TableViewTest, RowHasDataByType) {
  std::array<uint8_t, 2> bytes = {0, 1};
  std::array<double, 2> reals = {0.004, 0.0};
  std::vector<std::string> texts = {"", ""};
  TableColumns columns;
  ASSERT_TRUE(DefineColumn(columns, std::span<uint8_t>(bytes), 'B', 1, 3, 0, 0, 0, 255, "", true));
  ASSERT_TRUE(DefineColumn(columns, std::span<double>(reals), 'R', 2, 6, 0, 2, 0, 10, "", true));
  ASSERT_TRUE(DefineColumn(columns, std::span<std::string>(texts), 'S', 3, 4, 0, 4, 0, 0, "",
                           true));
  // A real is judged as the column would show it, so a value that rounds to zero counts as empty.
  EXPECT_FALSE(RowHasData(columns, 1, 3));  // 0.004 is 0.00 at two decimals
  EXPECT_TRUE(RowHasData(columns, 2, 3));
  // The array is changed after DefineColumn and the next check sees the new value, so a column
  // refers to the caller's storage and holds no copy. That storage has to stay in place for as
  // long as the columns are used.
  reals[0] = 0.006;
  EXPECT_TRUE(RowHasData(columns, 1, 3));
  reals[0] = 0;
  // A single blank is data; only a text of length zero is empty.
  texts[0] = " ";
  EXPECT_TRUE(RowHasData(columns, 1, 3));
  EXPECT_FALSE(RowHasData(columns, 1, 2));  // the text column is not among the first two
  // A row past the end of the arrays counts as empty and is not read.
  EXPECT_FALSE(RowHasData(columns, 3, 3));  // beyond the arrays
}

// --------------------------------------------------------------- the printer list

class PrinterListTest : public TableViewTest {
 protected:
  void SetUp() override {
    TableViewTest::SetUp();
    // The vector gets its full size before DefineColumn takes a span over it. Growing it later
    // could move the elements and leave the span pointing at freed memory.
    names_ = std::vector<std::string>(100);
    names_[0] = "EPSON FX";
    names_[1] = "HP LASER";
    names_[2] = "PRINTFIL.DAT";
    // The heading is given in code page 437, where \x84 is ä. The escape ends at the l, because
    // that is not a hexadecimal digit.
    ASSERT_TRUE(DefineColumn(setup_.definitions, std::span<std::string>(names_), 'S', 1, 30, 0, 30,
                             0, 0,
                             "V\x84lj skrivare", false));
    setup_.x0 = 20;
    setup_.y0 = 8;
    setup_.lines = 4;
    setup_.columns = 1;
    setup_.max_rows = 100;
    setup_.last_row = 3;
    setup_.exit_keys = MakeExitKeys({kKeyEnter, kKeyEsc});
    setup_.allowed = PickKeys();
    setup_.title = "SKRIVARVAL";
    cursor_ = TableCursor{3, 1, 1, 1};
  }
  // Column 21 is the first cell inside the border at 20, and 8 is the table's top row.
  std::string DataLine(int line) { return PageAt(21, LineRow(8, line), 30); }

  std::vector<std::string> names_;
  TableSetup setup_;
  TableCursor cursor_;
};

TEST_F(PrinterListTest, DownStopsOnTheLastEntry) {
  // The first two Downs go from row 1 to row 3. The other three have nowhere to go and pass
  // without a beep.
  console_.Bytes(Repeat(5, kDown) + kEnter);
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.key, kKeyEnter);
  EXPECT_EQ(cursor_.row, 3);
  EXPECT_EQ(cursor_.line, 3);
  EXPECT_EQ(cursor_.used_rows, 3);
  EXPECT_EQ(console_.beeps(), 0);
}

TEST_F(PrinterListTest, CurrentRowIsHighlightedWhileAKeyIsRead) {
  console_.Bytes(kDown);
  // The script holds one key, so the view throws when it asks for the second. What it had shown by
  // then is still there to be checked, which a normal exit would not allow.
  EXPECT_THROW(TableView(setup_, cursor_), platform::ScriptConsole::ScriptExhausted);
  // The second read: row 2 on line 2 is highlighted, row 1 is normal again.
  const platform::TextPage& shown = console_.page();
  EXPECT_EQ(shown.at(21, LineRow(8, 2)).attribute, RoleAttribute(Highlight));
  // Column 50 is the last of the 30 cells from 21 on. It is highlighted too, so the bar spans the
  // whole cell and not just the eight letters of the name.
  EXPECT_EQ(shown.at(50, LineRow(8, 2)).attribute, RoleAttribute(Highlight));
  EXPECT_EQ(shown.at(21, LineRow(8, 1)).attribute, RoleAttribute(Normal));
  EXPECT_EQ(console_.cursor().column, 21);
  EXPECT_EQ(console_.cursor().row, LineRow(8, 2));
  EXPECT_TRUE(console_.cursor().visible);
}

TEST_F(PrinterListTest, SearchFindsTheRowAndShowsItOnLineOne) {
  console_.Bytes(kF3).Bytes("PRINTFIL.DAT" + kEnter).Bytes(kEsc);
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.key, kKeyEsc);
  EXPECT_EQ(cursor_.row, 3);
  EXPECT_EQ(cursor_.line, 1);
  EXPECT_EQ(DataLine(1), "PRINTFIL.DAT" + std::string(18, ' '));
  EXPECT_EQ(DataLine(2), std::string(30, ' '));  // row 4 is beyond the last row
  // A search that succeeds shows no message, so there is no waiting time.
  EXPECT_TRUE(sleeps_.empty());
  EXPECT_EQ(ScreenDepth(), 0);
}

TEST_F(PrinterListTest, SearchIsExactAndCaseSensitive) {
  // The same name in lower case does not match. The single sleep is the wait that goes with the
  // not-found message.
  console_.Bytes(kF3).Bytes("printfil.dat" + kEnter).Bytes(kEsc);
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.row, 1);
  ASSERT_EQ(sleeps_.size(), 1u);
}

TEST_F(PrinterListTest, SearchNotFoundShowsFinnsEjForThreeSeconds) {
  // Down comes first so that row and line are both 2 when the search fails. Had the test begun on
  // row 1, it could not tell a kept position from one that was reset.
  console_.Bytes(kDown).Bytes(kF3).Bytes("LPT9" + kEnter).Bytes(kEsc);
  TableView(setup_, cursor_);
  const std::string after_search = PageText();
  EXPECT_EQ(cursor_.row, 2);
  EXPECT_EQ(cursor_.line, 2);
  // The message is gone again when TableView returns, so it is checked on the copy of the screen
  // taken during the sleep. Sleeps are recorded in milliseconds.
  ASSERT_EQ(sleeps_.size(), 1u);
  EXPECT_EQ(sleeps_[0], 3000);
  EXPECT_EQ(console_.beeps(), 1);
  // At screen column x(1) + 1 = 2 and screen row = the current line (2).
  EXPECT_EQ(ScreenRow(screens_while_sleeping_[0], 2).substr(1, 11), "FINNS EJ !!");
  EXPECT_EQ(DataLine(1), "EPSON FX" + std::string(22, ' '));
  EXPECT_EQ(DataLine(2), "HP LASER" + std::string(22, ' '));
  EXPECT_EQ(after_search.find("FINNS EJ"), std::string::npos);
  EXPECT_EQ(ScreenDepth(), 0);
}

TEST_F(PrinterListTest, SearchBoxSurroundsTheCell) {
  // Without an Enter the script runs out inside the search field, which leaves the box on the
  // screen.
  console_.Bytes(kF3).Bytes("HP");
  EXPECT_THROW(TableView(setup_, cursor_), platform::ScriptConsole::ScriptExhausted);
  // The cell at (21, 11) with the box one column and one line around it.
  auto at = [&](int column, int row, int length) {
    std::string bytes;
    // The raw bytes are gathered first and converted together, since one page cell becomes up to
    // three bytes in UTF-8.
    for (int i = 0; i < length; ++i) bytes.push_back(static_cast<char>(console_.page().at(column + i, row).character));
    return text::Cp437ToUtf8(bytes);
  };
  EXPECT_EQ(at(20, 10, 32), "╔" + Repeat(30, "═") + "╗");
  // The field is as wide as the column, 30, and its unused places are underscores: 30 - 2 = 28.
  EXPECT_EQ(at(20, 11, 32), "║HP" + std::string(28, '_') + "║");
  EXPECT_EQ(at(20, 12, 32), "╚" + Repeat(30, "═") + "╝");
}

TEST_F(PrinterListTest, SearchCancelledWithEscChangesNothing) {
  // Esc is also in the view's exit list, but the one typed in the search box ends only the search.
  // Leaving the view takes another.
  console_.Bytes(kDown).Bytes(kF3).Bytes("HP" + kEsc).Bytes(kEsc);
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.row, 2);
  EXPECT_TRUE(sleeps_.empty());
  EXPECT_EQ(cursor_.key, kKeyEsc);  // the second Esc ended the view
}

TEST_F(PrinterListTest, PrintableKeyInAReadOnlyTableOnlyBeeps) {
  const std::vector<std::string> before = names_;
  // Backspace is treated like a printable key here: each of the two beeps once, and neither
  // reaches the data.
  console_.Bytes("x").Bytes("\b").Bytes(kEsc);
  TableView(setup_, cursor_);
  EXPECT_EQ(console_.beeps(), 2);
  EXPECT_EQ(names_, before);
  EXPECT_EQ(cursor_.row, 1);
  EXPECT_EQ(cursor_.used_rows, 3);
  EXPECT_EQ(DataLine(1), "EPSON FX" + std::string(22, ' '));
  // This can search the whole page because neither the names, the title nor the heading has a
  // small x; the X in EPSON FX is a capital.
  EXPECT_EQ(PageText().find('x'), std::string::npos);
}

TEST_F(PrinterListTest, NotInteractiveDrawsAndReadsNoKey) {
  setup_.interactive = false;
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.key, kKeyNone);
  EXPECT_EQ(DataLine(3), "PRINTFIL.DAT" + std::string(18, ' '));
  // Without a key to read, the table is drawn on the page but not presented, so showing it is left
  // to the caller.
  EXPECT_EQ(console_.presents(), 0);
}

TEST_F(PrinterListTest, KeysNotAllowedDoNothing) {
  // Down puts the cursor on HP LASER first, so a Del that got through would remove that entry and
  // an Ins would move it.
  console_.Bytes(kDown + kDel + kIns + kRight + kEnter);
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.row, 2);
  EXPECT_EQ(cursor_.used_rows, 3);
  EXPECT_EQ(names_[1], "HP LASER");
}

TEST_F(PrinterListTest, AMovementKeyInTheExitListEndsTheViewWithoutMoving) {
  setup_.exit_keys = MakeExitKeys({kKeyEsc, kKeyUp});
  // The exit list is checked before the key is obeyed. PickKeys allows movement, so otherwise Up
  // would have gone back to row 1.
  console_.Bytes(kDown + kUp);
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.key, kKeyUp);
  EXPECT_EQ(cursor_.row, 2);
  EXPECT_EQ(cursor_.line, 2);
}

// --------------------------------------------------------------- free move

TEST_F(TableViewTest, WithoutFreeMoveDownStopsAtTheLastUsedRow) {
  std::vector<std::string> texts = Texts(10, 3, "K");
  TableSetup setup;
  ASSERT_TRUE(DefineColumn(setup.definitions, std::span<std::string>(texts), 'S', 1, 6, 0, 6, 0, 0,
                           "Nyckel", false));
  setup.lines = 5;
  setup.max_rows = 10;
  setup.last_row = 10;
  setup.exit_keys = MakeExitKeys({kKeyEsc});
  setup.allowed = PickKeys();
  TableCursor cursor{3, 1, 1, 1};
  // last_row is 10, but without free move the used rows set the limit: two Downs reach row 3 and
  // four have no effect.
  console_.Bytes(Repeat(6, kDown) + kEsc);
  TableView(setup, cursor);
  EXPECT_EQ(cursor.row, 3);

  setup.allowed = ListKeys();  // free move: down to the last row
  cursor = TableCursor{3, 1, 1, 1};
  console_.Bytes(Repeat(12, kDown) + kEsc);
  TableView(setup, cursor);
  EXPECT_EQ(cursor.row, 10);
  EXPECT_EQ(cursor.line, 5);
  EXPECT_EQ(PageAt(2, LineRow(1, 1), 6), "      ");  // rows 6..10 shown, all empty
}

TEST_F(TableViewTest, UpAndDownScrollOneLineAtTheEdges) {
  std::vector<std::string> texts = Texts(15, 15, "R");
  TableSetup setup;
  ASSERT_TRUE(DefineColumn(setup.definitions, std::span<std::string>(texts), 'S', 1, 4, 0, 4, 0, 0,
                           "", false));
  setup.lines = 5;
  setup.max_rows = 15;
  setup.last_row = 15;
  setup.exit_keys = MakeExitKeys({kKeyEsc});
  setup.allowed = ListKeys();
  TableCursor cursor{15, 8, 1, 1};  // rows 8..12 shown
  console_.Bytes(kUp + kEsc);
  TableView(setup, cursor);
  EXPECT_EQ(cursor.row, 7);
  EXPECT_EQ(cursor.line, 1);
  for (int line = 1; line <= 5; ++line) {
    // Cutting to four characters makes one- and two-digit rows comparable with the cell: R7 gets
    // two blanks and R10 one.
    EXPECT_EQ(PageAt(2, LineRow(1, line), 4), ("R" + std::to_string(6 + line) + "   ").substr(0, 4));
  }
  cursor = TableCursor{15, 12, 5, 1};
  console_.Bytes(kDown + kEsc);
  TableView(setup, cursor);
  EXPECT_EQ(cursor.row, 13);
  EXPECT_EQ(cursor.line, 5);
  EXPECT_EQ(PageAt(2, LineRow(1, 1), 4), "R9  ");
  EXPECT_EQ(PageAt(2, LineRow(1, 5), 4), "R13 ");
}

TEST_F(TableViewTest, HomeAndEnd) {
  std::vector<std::string> texts = Texts(20, 12, "R");
  TableSetup setup;
  ASSERT_TRUE(DefineColumn(setup.definitions, std::span<std::string>(texts), 'S', 1, 4, 0, 4, 0, 0,
                           "", false));
  setup.lines = 5;
  setup.max_rows = 20;
  setup.last_row = 20;
  setup.exit_keys = MakeExitKeys({kKeyEsc});
  setup.allowed = ListKeys();
  TableCursor cursor{12, 2, 2, 1};
  // End goes to the last used row, 12, and not to last_row, even though free move would allow 20.
  // It is placed on the bottom line, so row 12 - 5 + 1 = 8 is at the top.
  console_.Bytes(kEnd + kEsc);
  TableView(setup, cursor);
  EXPECT_EQ(cursor.row, 12);
  EXPECT_EQ(cursor.line, 5);
  EXPECT_EQ(PageAt(2, LineRow(1, 1), 4), "R8  ");
  // The cursor is not reset, so Home starts from where End left it, on row 12.
  console_.Bytes(kHome + kEsc);
  TableView(setup, cursor);
  EXPECT_EQ(cursor.row, 1);
  EXPECT_EQ(cursor.line, 1);
  EXPECT_EQ(PageAt(2, LineRow(1, 1), 4), "R1  ");

  // No used rows: End stays on the first row instead of going to row 0.
  cursor = TableCursor{0, 1, 1, 1};
  // With no used rows the last used row would be 0, so both End and PgDn have to be held at row 1.
  console_.Bytes(kEnd + kPgDn + kEsc);
  TableView(setup, cursor);
  EXPECT_EQ(cursor.row, 1);
  EXPECT_EQ(cursor.line, 1);
}

// --------------------------------------------------------------- paging

class PagingTest : public TableViewTest {
 protected:
  // The column can be edited and free move is on, so the paging tests also show that passing
  // through an input cell leaves its value alone. In the case notes below, g is last_row, 15, and
  // c is the number of lines, 10.
  void SetUp() override {
    TableViewTest::SetUp();
    texts_ = Texts(20, 15, "Rad ");
    ASSERT_TRUE(DefineColumn(setup_.definitions, std::span<std::string>(texts_), 'S', 1, 8, 0, 8,
                             0, 0, "Text", true));
    setup_.x0 = 1;
    setup_.y0 = 3;
    setup_.lines = 10;
    setup_.max_rows = 20;
    setup_.last_row = 15;
    setup_.exit_keys = MakeExitKeys({kKeyEsc});
    setup_.allowed = EditKeys();
    cursor_ = TableCursor{15, 1, 1, 1};
  }
  std::string Line(int line) { return PageAt(2, LineRow(3, line), 8); }
  // Pads to the cell width of 8 for comparing with Line. The text must not be longer than that, or
  // the unsigned subtraction would wrap round.
  static std::string Shown(int row) {
    std::string text = "Rad " + std::to_string(row);
    return text + std::string(8 - text.size(), ' ');
  }

  std::vector<std::string> texts_;
  TableSetup setup_;
  TableCursor cursor_;
};

TEST_F(PagingTest, PgDnFromRowOneShowsRowsSixToFifteen) {
  console_.Bytes(kPgDn + kEsc);
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.row, 11);
  EXPECT_EQ(cursor_.line, 6);
  for (int line = 1; line <= 10; ++line) EXPECT_EQ(Line(line), Shown(5 + line)) << line;
  EXPECT_EQ(texts_, Texts(20, 15, "Rad "));  // moving through cells changes nothing
}

TEST_F(PagingTest, PgUpFromThereReturnsToRowOneOnLineOne) {
  // The first visible row is 11 - 6 + 1 = 6. Ten less is -4, held at 1, and row 11 becomes row 1.
  cursor_ = TableCursor{15, 11, 6, 1};
  console_.Bytes(kPgUp + kEsc);
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.row, 1);
  EXPECT_EQ(cursor_.line, 1);
  for (int line = 1; line <= 10; ++line) EXPECT_EQ(Line(line), Shown(line)) << line;
}

TEST_F(PagingTest, PagingArithmetic) {
  // Used rows, row and line go in; row and line are expected back. Both the row and the first
  // visible row move by ten and are then held within limits, and the line follows as row - first +
  // 1. PgDn stops at the last used row even with free move on: with four used rows it goes to row
  // 4, although last_row is 15.
  struct Case {
    std::string key;
    int used, row, line;
    int expected_row, expected_line;
  } cases[] = {
      {kPgDn, 15, 11, 6, 15, 10},  // beyond the last row: last row on the last line
      {kPgDn, 15, 3, 3, 13, 8},    // first visible row kept but not above g - c + 1 = 6
      {kPgDn, 4, 1, 1, 4, 4},      // fewer used rows than lines: to the last used row
      {kPgUp, 15, 15, 10, 5, 5},   // first visible row not below the first row
      {kPgUp, 15, 14, 2, 4, 2},    // first visible 13 - 10 = 3: row 4 on line 2
      {kPgUp, 15, 4, 4, 1, 1},
  };
  for (const Case& c : cases) {
    // TableView writes its result into the cursor, so each case has to start from a fresh one.
    cursor_ = TableCursor{c.used, c.row, c.line, 1};
    console_.Bytes(c.key + kEsc);
    TableView(setup_, cursor_);
    EXPECT_EQ(cursor_.row, c.expected_row) << c.used << " " << c.row << " " << c.line;
    EXPECT_EQ(cursor_.line, c.expected_line) << c.used << " " << c.row << " " << c.line;
  }
}

TEST_F(PagingTest, LineZeroOnEntryIsSettled) {
  // A line of 0 leaves the choice to the view. If the used rows fit on the page, row 1 goes at the
  // top and the line equals the row; otherwise the current row itself becomes the first line.
  cursor_ = TableCursor{15, 4, 0, 1};  // u > c: line 1
  // The view draws once and reads nothing, which shows that the line is settled before the first
  // drawing.
  setup_.interactive = false;
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.line, 1);
  EXPECT_EQ(Line(1), Shown(4));
  cursor_ = TableCursor{5, 4, 0, 1};  // u <= c: line = row
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.line, 4);
  EXPECT_EQ(Line(1), Shown(1));
}

// --------------------------------------------------------------- Ins / Del

class InsDelTest : public TableViewTest {
 protected:
  // One column of each type shares the same rows, because Ins and Del have to move all columns
  // together. Row 3, for example, is T3, 30, 3, 3.5 and 920103.
  void SetUp() override {
    TableViewTest::SetUp();
    for (int k = 1; k <= 5; ++k) {
      const auto i = static_cast<size_t>(k - 1);
      texts_[i] = "T" + std::to_string(k);
      ints_[i] = static_cast<int16_t>(k * 10);
      bytes_[i] = static_cast<uint8_t>(k);
      reals_[i] = k + 0.5;
      dates_[i] = "92010" + std::to_string(k);
    }
    ASSERT_TRUE(DefineColumn(setup_.definitions, std::span<std::string>(texts_), 'S', 1, 4, 0, 4,
                             0, 0, "Text", true));
    ASSERT_TRUE(DefineColumn(setup_.definitions, std::span<int16_t>(ints_), 'I', 2, 4, 0, 0, 0,
                             999, "Tal", true));
    // The byte column's caller limit of 1000 is kept to what a byte holds.
    ASSERT_TRUE(DefineColumn(setup_.definitions, std::span<uint8_t>(bytes_), 'B', 3, 3, 0, 0, 0,
                             1000, "B", true));
    ASSERT_TRUE(DefineColumn(setup_.definitions, std::span<double>(reals_), 'R', 4, 5, 0, 1, 0, 99,
                             "Pris", true));
    ASSERT_TRUE(DefineColumn(setup_.definitions, std::span<std::string>(dates_), 'D', 5, 6, 0, 6,
                             0, 0, "Datum", true));
    setup_.x0 = 1;
    setup_.y0 = 1;
    setup_.lines = 8;
    setup_.columns = 5;
    // Eight rows at most and five in use leave room for three inserts.
    setup_.max_rows = 8;
    setup_.last_row = 5;
    setup_.exit_keys = MakeExitKeys({kKeyEsc});
    setup_.allowed = EditKeys();
    cursor_ = TableCursor{5, 1, 1, 1};
  }
  // Row k of every column as one text.
  std::string RowValues(int k) {
    // Rows count from 1 and the arrays from 0.
    const auto i = static_cast<size_t>(k - 1);
    return texts_[i] + "|" + std::to_string(ints_[i]) + "|" + std::to_string(bytes_[i]) + "|" +
           std::to_string(reals_[i]) + "|" + dates_[i];
  }
  // Builds what SetUp stored in row k, in the same format as RowValues, so the two must change
  // together. Row 3 gives T3|30|3|3.500000|920103.
  std::string Original(int k) {
    return "T" + std::to_string(k) + "|" + std::to_string(k * 10) + "|" + std::to_string(k) + "|" +
           std::to_string(k + 0.5) + "|92010" + std::to_string(k);
  }
  // Emptying a row resets each column to its type's zero: an empty text or date, 0, or 0.0, which
  // std::to_string writes with six decimals.
  const std::string kEmptyRow = "|0|0|" + std::to_string(0.0) + "|";

  // The arrays have a fixed size inside the fixture, so the columns' spans stay valid. They start
  // out zeroed, which is why rows 6 to 8 compare equal to kEmptyRow before any insert.
  std::array<std::string, 8> texts_{};
  std::array<int16_t, 8> ints_{};
  std::array<uint8_t, 8> bytes_{};
  std::array<double, 8> reals_{};
  std::array<std::string, 8> dates_{};
  TableSetup setup_;
  TableCursor cursor_;
};

TEST_F(InsDelTest, InsOnRowThreeShiftsEveryColumnDown) {
  console_.Bytes(kDown + kDown + kIns + kEsc);
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.used_rows, 6);
  EXPECT_EQ(cursor_.row, 3);
  EXPECT_EQ(RowValues(1), Original(1));
  EXPECT_EQ(RowValues(2), Original(2));
  EXPECT_EQ(RowValues(3), kEmptyRow);
  EXPECT_EQ(RowValues(4), Original(3));
  EXPECT_EQ(RowValues(5), Original(4));
  EXPECT_EQ(RowValues(6), Original(5));
  EXPECT_EQ(RowValues(7), kEmptyRow);
  // The screen follows: line 3 blank row, lines 4 to 6 the shifted rows.
  EXPECT_EQ(PageAt(1, LineRow(1, 3), 28), "║    │0   │0  │0.0  │      ║");
  EXPECT_EQ(PageAt(1, LineRow(1, 4), 28), "║T3  │30  │3  │3.5  │920103║");
  EXPECT_EQ(PageAt(1, LineRow(1, 6), 28), "║T5  │50  │5  │5.5  │920105║");
}

TEST_F(InsDelTest, DelOnRowThreeOfSixShiftsThemBack) {
  // Del on the row that Ins has just opened undoes the insert. It also has to clear row 6, or the
  // last row would remain there twice.
  console_.Bytes(kDown + kDown + kIns + kDel + kEsc);
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.used_rows, 5);
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(RowValues(k), Original(k)) << k;
  EXPECT_EQ(RowValues(6), kEmptyRow);
  EXPECT_EQ(PageAt(1, LineRow(1, 3), 28), "║T3  │30  │3  │3.5  │920103║");
  EXPECT_EQ(PageAt(1, LineRow(1, 5), 28), "║T5  │50  │5  │5.5  │920105║");
  EXPECT_EQ(PageAt(1, LineRow(1, 6), 28), "║    │    │   │     │      ║");
}

TEST_F(InsDelTest, InsAtTheMaximumAndDelBeyondTheUsedRowsDoNothing) {
  cursor_.used_rows = 5;
  setup_.max_rows = 5;
  // last_row lies past the maximum so that the cursor can leave the used rows. On row 7 there is
  // nothing to delete, and Del must not take away a used row instead.
  setup_.last_row = 8;
  console_.Bytes(kIns + Repeat(6, kDown) + kDel + kEsc);  // free move to row 7 > u
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.used_rows, 5);
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(RowValues(k), Original(k)) << k;
}

TEST_F(InsDelTest, DelOfTheOnlyRowEmptiesTheTable) {
  cursor_.used_rows = 1;
  setup_.last_row = 1;
  // The first Del takes the used rows to 0, and the second finds none and leaves the count there.
  console_.Bytes(kDel + kDel + kEsc);
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.used_rows, 0);
  EXPECT_EQ(RowValues(1), kEmptyRow);
  EXPECT_EQ(RowValues(2), Original(2));  // beyond the used rows: untouched
}

TEST_F(InsDelTest, InsNeverWritesBeyondTheCallersArray) {
  // The caller claims 100 rows; the arrays hold 8. Ins stops at 8 used rows.
  setup_.max_rows = 100;
  setup_.last_row = 100;
  cursor_.used_rows = 5;
  // Three inserts at row 1 take the used rows from 5 to 8, and the last two are ignored. Row 5 is
  // pushed down three times and ends as row 8.
  console_.Bytes(Repeat(5, kIns) + kEsc);
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.used_rows, 8);
  EXPECT_EQ(RowValues(8), Original(5));
}

TEST_F(InsDelTest, EveryCellTypeIsEditedWithItsField) {
  // Enter stores the cell and moves on to the next column, so one line of script serves each
  // column. The first character typed replaces the old content: T1 becomes Q, not T1Q. A refused
  // value stays in its cell until a valid one is entered.
  console_.Bytes("Q" + kEnter);                    // S
  console_.Bytes("99" + kEnter);                   // I
  console_.Bytes("300" + kEnter + "200" + kEnter); // B: 300 beeps
  console_.Bytes("7.25" + kEnter);                 // R
  console_.Bytes("921301" + kEnter + "920229" + kEnter);  // D: month 13 beeps
  console_.Bytes(kEsc);                            // row 2, column 1
  TableView(setup_, cursor_);
  EXPECT_EQ(console_.beeps(), 2);
  EXPECT_EQ(texts_[0], "Q");
  EXPECT_EQ(ints_[0], 99);
  EXPECT_EQ(bytes_[0], 200);
  // The column shows one decimal, but the value is stored as typed and not rounded to 7.3.
  EXPECT_DOUBLE_EQ(reals_[0], 7.25);
  // 29 February is accepted because year 92 is a leap year, so the day is checked against the year
  // as well as the month.
  EXPECT_EQ(dates_[0], "920229");
  EXPECT_EQ(cursor_.row, 2);
  EXPECT_EQ(cursor_.column, 1);
  EXPECT_EQ(RowValues(2), Original(2));
}

// --------------------------------------------------------------- editing

class EditTest : public TableViewTest {
 protected:
  // Rows 1 and 2 are filled and three more are free. PickKeys does not list the characters typed
  // in these tests, yet cells can still be filled, since typing depends on whether the column can
  // be edited.
  void SetUp() override {
    TableViewTest::SetUp();
    codes_ = std::vector<std::string>(5);
    counts_ = std::vector<int16_t>(5);
    codes_[0] = "AB";
    codes_[1] = "CD";
    counts_[0] = 1;
    counts_[1] = 2;
    ASSERT_TRUE(DefineColumn(setup_.definitions, std::span<std::string>(codes_), 'S', 1, 6, 0, 6,
                             0, 0, "Kod", true));
    ASSERT_TRUE(DefineColumn(setup_.definitions, std::span<int16_t>(counts_), 'I', 2, 4, 0, 0, 0,
                             999, "Antal", true));
    setup_.columns = 2;
    setup_.lines = 5;
    setup_.max_rows = 5;
    setup_.last_row = 5;
    setup_.exit_keys = MakeExitKeys({kKeyEsc});
    setup_.allowed = PickKeys();  // no free move
  }
  std::vector<std::string> codes_;
  std::vector<int16_t> counts_;
  TableSetup setup_;
  TableCursor cursor_;
};

TEST_F(EditTest, EnterOnTheLastCellOfTheLastUsedRowOpensTheNextRow) {
  cursor_ = TableCursor{2, 2, 2, 2};
  console_.Bytes(kEnter);               // last cell of row 2: on to row 3, column 1
  console_.Bytes("NY" + kEnter);        // typed into row 3: the used rows grow to 3
  console_.Bytes("7" + kEnter);         // column 2 of row 3, then on to row 4
  console_.Bytes(kEsc);
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.used_rows, 3);
  EXPECT_EQ(codes_[2], "NY");
  EXPECT_EQ(counts_[2], 7);
  // The cursor may come back one row past the used rows: Enter on the last cell of row 3 opened
  // row 4, and nothing was typed there. A caller must not take cursor.row as the index of a filled
  // row.
  EXPECT_EQ(cursor_.row, 4);
  EXPECT_EQ(cursor_.column, 1);
  EXPECT_EQ(PageAt(2, LineRow(1, 3), 11), "NY    │7   ");
}

TEST_F(EditTest, DownWithoutFreeMoveStaysOnTheLastUsedRow) {
  cursor_ = TableCursor{2, 2, 2, 1};
  // Enter on the last cell may open a new row, but Down without free move may not.
  console_.Bytes(kDown + kDown + kEsc);
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.row, 2);
  EXPECT_EQ(cursor_.used_rows, 2);
}

TEST_F(EditTest, MovingThroughAnEmptyNewRowDoesNotGrowTheUsedRows) {
  cursor_ = TableCursor{2, 2, 2, 2};
  // The first Enter opens row 3, the second goes to its column 2, and the third stays there. Used
  // rows grow when something is entered, not when the cursor passes.
  console_.Bytes(kEnter + kEnter + kEnter + kEsc);  // row 3 opened, left empty
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.used_rows, 2);
  EXPECT_EQ(cursor_.row, 3);
  EXPECT_EQ(cursor_.column, 2);  // row 3 > u: no further row opens
}

TEST_F(EditTest, NoRowOpensBeyondTheMaximumRows) {
  // Rows 3 to 5 get a text so that all five are really in use, matching the cursor's count.
  for (int i = 2; i < 5; ++i) codes_[static_cast<size_t>(i)] = "X";
  cursor_ = TableCursor{5, 5, 5, 2};
  console_.Bytes(kEnter + kEsc);
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.row, 5);
  EXPECT_EQ(cursor_.column, 2);
}

TEST_F(EditTest, EscInACellKeepsTheOldValue) {
  cursor_ = TableCursor{2, 1, 1, 1};
  // One Esc does both jobs here: it drops the typed text and, being an exit key, ends the view.
  // The old value has to be drawn again over the ZZ.
  console_.Bytes("ZZ" + kEsc);
  TableView(setup_, cursor_);
  EXPECT_EQ(codes_[0], "AB");
  EXPECT_EQ(PageAt(2, LineRow(1, 1), 6), "AB    ");
}

TEST_F(EditTest, InvalidCellInputBeepsAndIsOfferedAgain) {
  cursor_ = TableCursor{2, 1, 1, 2};
  // The refused text does not have to be deleted first; typing 12 replaces it. Nothing is stored
  // until the input is valid.
  console_.Bytes("abc" + kEnter).Bytes("12" + kEnter).Bytes(kEsc);
  TableView(setup_, cursor_);
  EXPECT_EQ(console_.beeps(), 1);
  EXPECT_EQ(counts_[0], 12);
}

TEST_F(EditTest, MovingThroughALongTextDoesNotCutIt) {
  codes_[0] = "ABCDEFGHIJ";  // longer than the display width of 6
  cursor_ = TableCursor{2, 1, 1, 1};
  // The field holds six characters, so writing it back on leaving would cut the stored text to
  // ABCDEF. A cell that was not typed in must therefore be left unwritten.
  console_.Bytes(kDown + kEsc);
  TableView(setup_, cursor_);
  EXPECT_EQ(codes_[0], "ABCDEFGHIJ");
  EXPECT_EQ(cursor_.row, 2);
}

TEST_F(EditTest, ReadOnlyColumnIsPassedOverBothWays) {
  // Defining column 2 again under the same number replaces it, here with a read-only version over
  // the same data.
  ASSERT_TRUE(DefineColumn(setup_.definitions, std::span<int16_t>(counts_), 'I', 2, 4, 0, 0, 0,
                           999, "Antal", false));
  std::vector<std::string> notes(5);
  ASSERT_TRUE(DefineColumn(setup_.definitions, std::span<std::string>(notes), 'S', 3, 5, 0, 5, 0,
                           0, "Not", true));
  setup_.columns = 3;
  // PickKeys does not allow Right, so this test needs the wider set of keys.
  setup_.allowed = EditKeys();
  cursor_ = TableCursor{2, 1, 1, 1};
  console_.Bytes(kRight).Bytes("ok" + kEnter).Bytes(kEsc);  // column 1 -> 3, typed, Enter: row 2
  TableView(setup_, cursor_);
  EXPECT_EQ(notes[0], "ok");
  EXPECT_EQ(cursor_.row, 2);
  EXPECT_EQ(cursor_.column, 1);

  cursor_ = TableCursor{2, 1, 1, 3};
  console_.Bytes(kLeft + kEsc);  // column 3 -> 1 past the read-only column 2
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.column, 1);
}

TEST_F(EditTest, ReadOnlyFirstColumnIsSkippedAtTheStart) {
  ASSERT_TRUE(DefineColumn(setup_.definitions, std::span<std::string>(codes_), 'S', 1, 6, 0, 6, 0,
                           0, "Kod", false));
  cursor_ = TableCursor{2, 1, 1, 1};
  // If the view stayed in column 1, the 5 would meet a read-only cell and counts_[0] would still
  // be 1.
  console_.Bytes("5" + kEnter + kEsc);
  setup_.allowed = EditKeys();
  TableView(setup_, cursor_);
  EXPECT_EQ(counts_[0], 5);  // the start value moved the view into column 2
}

TEST_F(EditTest, LeftOntoAReadOnlyFirstColumnTurnsBackRight) {
  ASSERT_TRUE(DefineColumn(setup_.definitions, std::span<std::string>(codes_), 'S', 1, 6, 0, 6, 0,
                           0, "Kod", false));
  setup_.allowed = EditKeys();
  cursor_ = TableCursor{2, 1, 1, 2};
  // Left reaches column 1, which is read-only and has nothing to its left, so the view goes back
  // to column 2 rather than stopping there.
  console_.Bytes(kLeft).Bytes("8" + kEsc);  // Esc in the cell: the 8 is not stored
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.column, 2);
  EXPECT_EQ(counts_[0], 1);
  // A character typed on a read-only cell beeps, so silence shows that the 8 reached the input
  // field in column 2.
  EXPECT_EQ(console_.beeps(), 0);
}

TEST_F(EditTest, AMoveThatReachesNoEditableColumnReadsAKeyInsteadOfSpinning) {
  ASSERT_TRUE(DefineColumn(setup_.definitions, std::span<int16_t>(counts_), 'I', 2, 4, 0, 0, 0,
                           999, "Antal", false));
  setup_.allowed = EditKeys();
  setup_.last_row = 2;  // row 2 is the last row: Right cannot go down
  cursor_ = TableCursor{2, 2, 2, 1};
  // Right lands on the read-only column 2, the last column of the last row, so there is no
  // editable cell further on. The view stops there and waits for a key instead of looking for one
  // without end.
  console_.Bytes(kRight).Bytes("x").Bytes(kEsc);
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.column, 2);
  EXPECT_EQ(console_.beeps(), 1);  // the "x" read on the read-only cell
  EXPECT_EQ(cursor_.key, kKeyEsc);
}

TEST_F(EditTest, SearchInAnIntegerColumnFindsByValue) {
  counts_ = {4, 9, 16, 9, 0};
  // Assigning to the vector may move its elements, so the column is defined again to refer to the
  // current ones.
  ASSERT_TRUE(DefineColumn(setup_.definitions, std::span<int16_t>(counts_), 'I', 2, 4, 0, 0, 0,
                           999, "Antal", true));
  setup_.allowed = EditKeys();
  cursor_ = TableCursor{4, 1, 1, 2};
  // The 9 stands in rows 2 and 4, and the search stops at the first it meets from row 1. The typed
  // text is compared as a number.
  console_.Bytes(kF3).Bytes("9" + kEnter).Bytes(kEsc);
  TableView(setup_, cursor_);
  EXPECT_EQ(cursor_.row, 2);
  EXPECT_EQ(cursor_.line, 1);
  EXPECT_TRUE(sleeps_.empty());
}

}  // namespace
}  // namespace keyrental::screen::testing
