// The post view by scripted keys on registers filled through the layer:
// stepping in the form and the list, paging, Home/End, the form's field
// scrolling, and what the rows show.
#include "maintenance/post_view.h"

#include "maintenance_fixture.h"
#include "platform/keys.h"

namespace keyrental::maintenance {
namespace {

using testing::MaintenanceTest;
using testing::Line;
using testing::TextFieldsLayout;

// Pads with zeros to four characters, so 7 becomes "0007" and the text order of key 1 equals the
// numeric order. The number may have at most four characters: the subtraction is unsigned, and a
// longer one would wrap it to a huge length.
std::string Number(int n) {
  std::string text = std::to_string(n);
  return std::string(4 - text.size(), '0') + text;
}

// The tests open one view and then drive it in rounds. The view keeps its current post, row and
// format between calls of Browse, so each round continues where the last one stopped, and the
// fields of the view can be checked in between.
class PostViewTest : public MaintenanceTest {
 protected:
  // Fields: number (4, key 1), name (10), count (5, whole number).
  registers::RegisterHandle Register(int posts) {
    // Posts are added in ascending order to a new register, so post number i holds Number(i) in
    // its first field. The tests rely on this when they compare current_number with the numbers
    // shown on screen.
    registers::RegisterLayout layout;
    layout.fields = {{"Nr", 4, 'S'}, {"Namn", 10, 'S'}, {"Antal", 5, 'I'}};
    layout.keys.push_back({{{1, 4}}, false, true});
    layout.keys.push_back({{{2, 10}}, false, true});
    registers::RegisterHandle handle = MakeRegister("LISTREG", layout);
    for (int i = 1; i <= posts; ++i) Add(handle, {Number(i), "Namn" + std::to_string(i), std::to_string(i)});
    return handle;
  }
  // Opens a maintenance-sized view (full width, status line, frame).
  void Open(registers::RegisterHandle handle, int format) {
    // Text starts at column 2, row 7 and has 11 rows. In the form these are 11 fields; in a list
    // the heading and its rule take rows 7 and 8, which leaves nine posts on rows 9 to 17.
    OpenPostView(handle, view, true, true, true, 2, 7, 11);
    ASSERT_EQ(SetPostView(view, 1, 0, format), kSetOk);
  }
  // Browses until F10 (the test's own exit key) after `keys`.
  void Browse(const std::vector<int>& scans) {
    // All keys must be queued before the browser runs, because it reads them from the scripted
    // console until it meets an exit key. The ASSERT only leaves this helper; the calling test
    // goes on after a failure.
    for (int scan : scans) console.Extended(scan);
    console.Extended(platform::kScanF10);
    ASSERT_EQ(BrowsePostView(view, {keycode::kF10, 0}, "", true), keycode::kF10);
  }
  void TearDown() override {
    // Some tests close the view themselves, so this closes it only while it still has a current
    // post. It has to come before the base class teardown, which closes the registers and resets
    // the layers under the view.
    if (view.current_post) ClosePostView(view);
    MaintenanceTest::TearDown();
  }
  // First field of list row `row` (rows 9..17 on screen).
  std::string ListNumber(int row) { return Row(8 + row).substr(3, 4); }  // after "║" (3 bytes)
  // Samples column 2, the first text column inside the frame. The column lines would not do, since
  // they keep the frame colour in the highlighted row too.
  bool RowHighlighted(int row) {
    return AttributeAt(2, 8 + row) == RoleAttribute(screen::Highlight);
  }
  PostView view;
};

TEST_F(PostViewTest, EmptyRegisterOpensInTheFormWhateverFormatIsAsked) {
  registers::RegisterHandle handle = Register(0);
  Open(handle, 1);
  // Format 1 was asked for and SetPostView answered kSetOk, yet the view is in format 0, the form.
  EXPECT_EQ(view.format_number, 0);
  EXPECT_EQ(view.current_number, 0);
  Browse({platform::kScanDown});
  EXPECT_EQ(view.current_number, 0);
  EXPECT_EQ(Row(7), Line({{1, "║"}, {2, " 1Nr   :"}, {80, "║"}}));
  EXPECT_EQ(Row(8), Line({{1, "║"}, {2, "  Namn :"}, {80, "║"}}));
  EXPECT_EQ(Row(9), Line({{1, "║"}, {2, "  Antal:"}, {80, "║"}}));
  EXPECT_EQ(Row(5), Line({{1, "║"}, {2, "PostIDNummer:"}, {25, "0"}, {27, "■ Sort.Ordning:"}, {53, "1"},
                          {55, "■ AntalPoster:"}, {78, "0"}, {80, "║"}}));
}

TEST_F(PostViewTest, FormDownPastTheLastShowsTheEmptyPostThenTheFirst) {
  registers::RegisterHandle handle = Register(3);
  Open(handle, 0);
  Browse({});
  EXPECT_EQ(view.current_number, 1);
  EXPECT_EQ(Row(7), Line({{1, "║"}, {2, " 1Nr   : 0001"}, {80, "║"}}));
  EXPECT_EQ(Row(9), Line({{1, "║"}, {2, "  Antal: 1"}, {80, "║"}}));
  // Starts from post 1, where the previous round ended, so two steps reach post 3.
  Browse({platform::kScanDown, platform::kScanDown});
  EXPECT_EQ(view.current_number, 3);
  // Number 0 is the empty post. In the form it closes the order into a ring: Down gives 3, 0, 1
  // and Up gives 1, 0, 3.
  Browse({platform::kScanDown});
  EXPECT_EQ(view.current_number, 0);
  EXPECT_EQ(Row(7), Line({{1, "║"}, {2, " 1Nr   :"}, {80, "║"}}));
  Browse({platform::kScanDown});
  EXPECT_EQ(view.current_number, 1);
  Browse({platform::kScanUp});
  EXPECT_EQ(view.current_number, 0);
  Browse({platform::kScanUp});
  EXPECT_EQ(view.current_number, 3);
  EXPECT_EQ(Row(8), Line({{1, "║"}, {2, "  Namn : Namn3"}, {80, "║"}}));
}

TEST_F(PostViewTest, ListShowsHeadingRuleRowsAndColumnLines) {
  registers::RegisterHandle handle = Register(3);
  Open(handle, 1);
  Browse({});
  std::string rule;
  for (int i = 0; i < 78; ++i) rule += "═";
  EXPECT_EQ(Row(4), "╔" + rule + "╗");
  // Offsets into a row are bytes, not columns. Each frame character takes three bytes in UTF-8, so
  // the five before the join fill bytes 0 to 14 and column 6 starts at byte 15.
  EXPECT_EQ(Row(6).substr(0, 3 * 5), "╠════");
  EXPECT_EQ(Row(6).substr(3 * 5, 3), "╤");  // column line at column 6 in the shared frame row
  EXPECT_EQ(Row(7), Line({{1, "║"}, {2, "Nr  │Namn      │Antal"}, {80, "║"}}));
  EXPECT_EQ(Row(8).substr(0, 3 * 5), "╠════");
  EXPECT_EQ(Row(8).substr(15, 3), "╪");
  // The number fills columns 2 to 5 and the name 7 to 16, with lines at 6 and 17. The whole number
  // is set to the right in its five columns.
  EXPECT_EQ(Row(9), Line({{1, "║"}, {2, "0001│Namn1     │    1"}, {80, "║"}}));
  EXPECT_EQ(Row(11), Line({{1, "║"}, {2, "0003│Namn3     │    3"}, {80, "║"}}));
  // Fewer posts than rows: the empty rows keep their column lines.
  EXPECT_EQ(Row(12), Line({{1, "║"}, {6, "│"}, {17, "│"}, {80, "║"}}));
  EXPECT_EQ(Row(17), Line({{1, "║"}, {6, "│"}, {17, "│"}, {80, "║"}}));
  EXPECT_TRUE(RowHighlighted(1));
  EXPECT_FALSE(RowHighlighted(2));
}

// Regression: the column joins of the top frame line were drawn over the
// title ("K╤NDLISTA" in the customer picker).
TEST_F(PostViewTest, TheTitleStaysWholeOverTheColumnJoinsOfTheTopLine) {
  registers::RegisterHandle handle = Register(3);
  Open(handle, 1);
  const std::string title(74, 'T');  // columns 5..78: covers the joins at 6 and 17
  // Calls the browser directly because Browse passes an empty title.
  console.Extended(platform::kScanF10);
  ASSERT_EQ(BrowsePostView(view, {keycode::kF10, 0}, title, true), keycode::kF10);
  EXPECT_EQ(Row(6).substr(3 * 4, 74), title);  // columns 1..4 are 3-byte frame characters
}

TEST_F(PostViewTest, ListUpOnTheFirstAndDownOnTheLastChangeNothing) {
  registers::RegisterHandle handle = Register(3);
  Open(handle, 1);
  Browse({platform::kScanUp});
  EXPECT_EQ(view.current_number, 1);
  EXPECT_EQ(view.current_row, 1);
  // Only the first two of the four steps move, from post 1 to 3. Unlike the form, the list has no
  // empty post to step onto and does not wrap.
  Browse({platform::kScanDown, platform::kScanDown, platform::kScanDown, platform::kScanDown});
  EXPECT_EQ(view.current_number, 3);
  EXPECT_EQ(view.current_row, 3);
  EXPECT_TRUE(RowHighlighted(3));
  EXPECT_FALSE(RowHighlighted(1));
  Browse({platform::kScanUp});
  EXPECT_EQ(view.current_number, 2);
  EXPECT_EQ(ListNumber(1), "0001");
}

TEST_F(PostViewTest, ListDownScrollsAtTheLastRowAndUpAtTheFirst) {
  registers::RegisterHandle handle = Register(12);
  Open(handle, 1);
  // Eight steps bring the highlight to row 9 on post 9; the other two scroll, so posts 3 to 11 are
  // shown.
  std::vector<int> downs(10, platform::kScanDown);
  Browse(downs);
  EXPECT_EQ(view.current_number, 11);
  EXPECT_EQ(view.current_row, 9);
  EXPECT_EQ(ListNumber(1), "0003");
  EXPECT_EQ(ListNumber(9), "0011");
  // Eight steps climb to post 3 on row 1 without scrolling; the ninth scrolls by one, which shows
  // posts 2 to 10.
  std::vector<int> ups(9, platform::kScanUp);
  Browse(ups);
  EXPECT_EQ(view.current_number, 2);
  EXPECT_EQ(view.current_row, 1);
  EXPECT_EQ(ListNumber(1), "0002");
  EXPECT_EQ(ListNumber(9), "0010");
  // Column lines survive the scrolling.
  EXPECT_EQ(Row(9).substr(3 + 4, 3), "│");
}

TEST_F(PostViewTest, HomeEndPgUpPgDnInAList) {
  registers::RegisterHandle handle = Register(15);
  Open(handle, 1);
  // Each step starts from the state the previous one left, so the order of the table matters. With
  // 15 posts and nine rows the last page starts at post 7: the first PgDn would put post 9 on top,
  // but only seven posts remain from there, so the page is filled from 7.
  struct Step {
    int scan;
    int32_t current;
    int row;
    const char* top;
  } steps[] = {
      {platform::kScanEnd, 15, 9, "0007"},
      {platform::kScanHome, 1, 1, "0001"},
      {platform::kScanPgDn, 7, 1, "0007"},   // one row of overlap, then the rest of the order
      {platform::kScanPgDn, 15, 9, "0007"},  // bottom post is the last: last post selected
      {platform::kScanPgUp, 9, 9, "0001"},
      {platform::kScanPgUp, 1, 1, "0001"},   // first page: the top row
      {platform::kScanPgUp, 1, 1, "0001"},
  };
  for (const Step& step : steps) {
    Browse({step.scan});
    EXPECT_EQ(view.current_number, step.current) << "scan " << step.scan;
    EXPECT_EQ(view.current_row, step.row) << "scan " << step.scan;
    EXPECT_EQ(ListNumber(1), step.top) << "scan " << step.scan;
    EXPECT_TRUE(RowHighlighted(step.row)) << "scan " << step.scan;
  }
  // After End, Down stays on the last post.
  Browse({platform::kScanEnd, platform::kScanDown});
  EXPECT_EQ(view.current_number, 15);
  Browse({platform::kScanUp});
  // Post 14 is already in view on row 8, so only the highlight moves.
  EXPECT_EQ(view.current_number, 14);
  EXPECT_EQ(view.current_row, 8);
}

TEST_F(PostViewTest, PgDnOnALongListMovesOnePageLessOneRow) {
  registers::RegisterHandle handle = Register(30);
  Open(handle, 1);
  // The highlight stands on row 3 when PgDn comes, but the result does not depend on it: the old
  // bottom post, 9, becomes the top row and the current post. PgUp mirrors this, with the old top
  // post on the bottom row.
  Browse({platform::kScanDown, platform::kScanDown, platform::kScanPgDn});
  EXPECT_EQ(view.current_number, 9);
  EXPECT_EQ(view.current_row, 1);
  EXPECT_EQ(ListNumber(9), "0017");
  Browse({platform::kScanPgUp});
  EXPECT_EQ(view.current_number, 9);
  EXPECT_EQ(view.current_row, 9);
  EXPECT_EQ(ListNumber(1), "0001");
}

TEST_F(PostViewTest, CtrlEndScrollsTheFormOnlyWhenFieldsAreHidden) {
  // The view has 11 rows, so 11 fields just fit and 12 leave one hidden. The first field can then
  // be at most 12 - 11 + 1 = 2, and the second Ctrl-End must not go beyond it.
  for (int fields : {11, 12}) {
    std::vector<int> widths(static_cast<size_t>(fields), 3);
    registers::RegisterHandle handle = MakeRegister("F" + std::to_string(fields), TextFieldsLayout(widths));
    Add(handle, {"a", "b"});
    OpenPostView(handle, view, true, true, true, 2, 7, 11);
    ASSERT_EQ(SetPostView(view, 1, 0, 0), kSetOk);
    Browse({platform::kScanCtrlEnd, platform::kScanCtrlEnd});
    EXPECT_EQ(view.first_field, fields == 11 ? 1 : 2) << fields << " fields";
    EXPECT_EQ(Row(7), Line({{1, "║"}, {2, fields == 11 ? " 1F1 : a" : "  F2 : b"}, {80, "║"}}));
    EXPECT_EQ(Row(17), Line({{1, "║"}, {2, fields == 11 ? "  F11:" : "  F12:"}, {80, "║"}}));
    Browse({platform::kScanCtrlHome, platform::kScanCtrlHome});
    EXPECT_EQ(view.first_field, 1);
    // The same view object is opened again on the next register, so each turn closes the view and
    // then its register.
    ClosePostView(view);
    EXPECT_EQ(registers::CloseRegister(handle).error, 0);
  }
}

TEST_F(PostViewTest, AViewNarrowerThanTheScreenTakesItsFormatsWidthAndStaysOnTheScreen) {
  registers::RegisterHandle handle = Register(2);
  OpenPostView(handle, view, false, true, true, 10, 5, 6);
  ASSERT_EQ(SetPostView(view, 1, 0, 1), kSetOk);
  EXPECT_FALSE(view.status_line);  // kept only with full width
  Browse({});
  // Format width 4 + 1 + 10 + 1 + 5 = 21: the frame spans columns 9 to 31.
  EXPECT_EQ(Row(4), Line({{9, "╔════╤══════════╤═════╗"}}));
  // Six text rows from row 5 hold the heading, the rule and four posts, with the frame on rows 4
  // and 11.
  EXPECT_EQ(Row(5), Line({{9, "║Nr  │Namn      │Antal║"}}));
  EXPECT_EQ(Row(7), Line({{9, "║0001│Namn1     │    1║"}}));
  EXPECT_EQ(Row(11), Line({{9, "╚════╧══════════╧═════╝"}}));
  ClosePostView(view);
  // At column 70 the same list is cut at the screen's edge.
  screen::ClearWindow();
  OpenPostView(handle, view, false, false, true, 70, 5, 6);
  ASSERT_EQ(SetPostView(view, 1, 0, 1), kSetOk);
  Browse({});
  // Eleven columns from 70 reach column 80, which the right side of the frame takes. Columns 70 to
  // 79 remain for text: four digits, the line and the first five characters of the name.
  EXPECT_EQ(view.width, 11);
  EXPECT_EQ(Row(7), Line({{69, "║0001│Namn1"}, {80, "║"}}));
  EXPECT_EQ(Row(8), Line({{69, "║0002│Namn2"}, {80, "║"}}));
}

TEST_F(PostViewTest, SetPostViewRefusals) {
  registers::RegisterHandle handle = Register(3);
  OpenPostView(handle, view, true, true, true, 2, 7, 11);
  // The arguments after the view are sort order, post and format, and -1 leaves one as it is. The
  // register has two keys, so sort order 3 is refused, while 0 below is accepted and gives order
  // 1.
  EXPECT_EQ(SetPostView(view, 3, -1, -1), kSortOrderRefused);
  EXPECT_EQ(SetPostView(view, 0, -1, -1), kSetOk);
  EXPECT_EQ(view.sort_order, 1);
  EXPECT_EQ(SetPostView(view, -1, 99, -1), kPostRefused);
  EXPECT_EQ(SetPostView(view, -1, 2, 4), kFormatRefused);  // slot 4 is free
  // The refused format does not undo the post given in the same call: post 2 has already become
  // current.
  EXPECT_EQ(view.current_number, 2);
  EXPECT_EQ(SetPostView(view, -1, -1, 1), kSetOk);
  EXPECT_EQ(view.format_number, 1);
  EXPECT_EQ(SetPostView(view, -1, -1, 10), kSetOk);  // above 9: nothing changes
  EXPECT_EQ(view.format_number, 1);
  Browse({});
  // The current post keeps its row (row 1), so the list starts with it.
  EXPECT_EQ(ListNumber(1), "0002");
  EXPECT_EQ(view.current_row, 1);
  EXPECT_EQ(view.current_number, 2);
  // With three posts present the new one gets number 4. Once deleted, that number is refused just
  // like 99, which was never used.
  Add(handle, {"0004", "x", "4"});
  registers::Post post;
  registers::ReadPost(handle, 4, post);
  int32_t number = 4;
  ASSERT_EQ(registers::DeletePost(handle, number, post).error, 0);
  EXPECT_EQ(SetPostView(view, -1, 4, -1), kPostRefused);  // a deleted post
}

TEST_F(PostViewTest, OpeningCreatesTheFormatFileBesideTheRegister) {
  registers::RegisterHandle handle = Register(1);
  EXPECT_FALSE(std::filesystem::exists(HostFile("LISTREG.FMT")));
  OpenPostView(handle, view, true, true, true, 2, 7, 11);
  EXPECT_EQ(std::filesystem::file_size(HostFile("LISTREG.FMT")), 5830u);
  FormatFile file;
  OpenFormatFile("C:" + testing::DataDirectory() + "LISTREG.FMT", file);
  ScreenFormat base = ReadFormatSlot(file, 1);
  // The slot was read into a local value, so the file can be closed before the checks; a failing
  // ASSERT would otherwise return with it open.
  CloseFormatFile(file);
  EXPECT_EQ(base.name, "BasFormat");
  ASSERT_EQ(base.column_count, 3);
  EXPECT_EQ(base.columns[1].heading, "Namn");
}

}  // namespace
}  // namespace keyrental::maintenance
