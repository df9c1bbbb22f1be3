// The record commands and the sort-order tools by scripted keys: what they
// store in the register, where they leave the view, what row 19 shows.
#include "maintenance/commands.h"

#include "maintenance/post_form.h"
#include "maintenance/post_view.h"
#include "maintenance_fixture.h"
#include "platform/keys.h"

namespace keyrental::maintenance {
namespace {

using testing::Line;
using testing::MaintenanceTest;

// Key() takes these as byte values; keys that produce no character, such as F10 and the arrows,
// are queued through Extended() with a scan code.
constexpr int kEnter = 13, kEsc = 27;

class CommandsTest : public MaintenanceTest {
 protected:
  // Kundnr (4, key 1), Namn (10, key 2 upper-case), Antal (5, whole number).
  registers::RegisterHandle Customers(std::vector<std::vector<std::string>> posts,
                                      const std::string& name = "KUNDREG") {
    registers::RegisterLayout layout;
    layout.fields = {{"Kundnr", 4, 'S'}, {"Namn", 10, 'S'}, {"Antal", 5, 'I'}};
    layout.keys.push_back({{{1, 4}}, false, true});
    layout.keys.push_back({{{2, 10}}, true, true});
    handle = MakeRegister(name, layout);
    for (const auto& post : posts) Add(handle, post);
    return handle;
  }
  void Open(int format, int32_t post_number = 0) {
    OpenPostView(handle, view, true, true, true, 2, 7, 11);
    ASSERT_EQ(SetPostView(view, 1, post_number, format), kSetOk);
    Browse();
  }
  // Repaints the view as the maintenance loop does between commands.
  void Browse() {
    console.Extended(platform::kScanF10);
    ASSERT_EQ(BrowsePostView(view, {keycode::kF10}, "", true), keycode::kF10);
  }
  void TearDown() override {
    if (view.current_post) ClosePostView(view);
    MaintenanceTest::TearDown();
  }
  // What row 19 showed while timed messages waited.
  std::string MessageShown(size_t i = 0) {
    if (i >= texts_while_sleeping.size()) return "<none>";
    std::string page = texts_while_sleeping[i];
    size_t start = 0;
    for (int row = 1; row < kMessageRow; ++row) start = page.find('\n', start) + 1;
    std::string row = page.substr(start, page.find('\n', start) - start);
    return row.substr(0, row.find_last_not_of(' ') + 1);
  }
  registers::RegisterHandle handle = 0;
  PostView view;
};

TEST_F(CommandsTest, TwoPostsRegisteredThenEsc) {
  Customers({});
  Open(0);
  console.Type("0001").Key(kEnter).Type("Anna").Extended(platform::kScanF10);
  console.Type("0002").Key(kEnter).Type("Bo").Key(kEnter).Type("12").Extended(platform::kScanF10);
  console.Type("0003").Key(kEsc);  // Esc in a field leaves the form
  RegisterPosts(view);
  // An empty script here means that the form took the Esc and that RegisterPosts stopped on it
  // instead of offering a fourth post.
  EXPECT_EQ(console.keys_left(), 0u);
  // The half-typed 0003 is dropped, so the current post is the last one stored, number 2.
  EXPECT_EQ(view.current_number, 2);
  EXPECT_EQ(view.current_post->Field(2), "Bo");
  EXPECT_TRUE(view.redraw && view.reload);
  Browse();
  EXPECT_EQ(Row(7), Line({{1, "║"}, {2, " 1Kundnr: 0002"}, {80, "║"}}));
  // The index stands on the new post: Up goes to the first one.
  console.Extended(platform::kScanUp);
  Browse();
  EXPECT_EQ(view.current_number, 1);
  EXPECT_EQ(registers::CountPosts(handle), 2);
  EXPECT_EQ(FieldInOrder(handle, 1, 2), (std::vector<std::string>{"Anna", "Bo"}));
  // The empty whole-number field comes back from the form as 0.
  EXPECT_EQ(FieldInOrder(handle, 1, 3), (std::vector<std::string>{"0", "12"}));
}

TEST_F(CommandsTest, EditWithEscChangesNothingButRepositions) {
  Customers({{"0001", "Anna", "0042"}, {"0002", "Bo", "7"}});
  Open(0);
  // The whole data file is compared, so a rewrite of any byte would show, not just a changed
  // field. The lambda closes its stream before the edit begins.
  std::string before = [&] {
    std::ifstream in(HostFile("KUNDREG.DAT"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  console.Type("9999").Key(kEnter).Type("Xerxes").Key(kEsc);
  EditCurrentPost(view);
  EXPECT_EQ(console.keys_left(), 0u);
  std::ifstream in(HostFile("KUNDREG.DAT"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
  // The leading zeros are the telling part: a save through the form would have turned 0042 into
  // 42, so their presence shows that nothing passed back from the form.
  EXPECT_EQ(view.current_post->Field(3), "0042");
  EXPECT_TRUE(view.redraw && view.reload);
  // Down must lead from post 1 to post 2, which shows that the index was set back on the edited
  // post.
  console.Extended(platform::kScanDown);
  Browse();
  EXPECT_EQ(view.current_number, 2);
}

TEST_F(CommandsTest, EditWithF10StoresTheNormalisedNumbers) {
  Customers({{"0001", "Anna", "0042"}});
  Open(0);
  // The form shows 42; F10 without typing stores it as 42.
  console.Key(kEnter).Key(kEnter);
  console.Extended(platform::kScanF10);
  EditCurrentPost(view);
  // Read back from the register, not from the view, so the check covers what was stored.
  registers::Post post;
  registers::ReadPost(handle, 1, post);
  EXPECT_EQ(post.Field(3), "42");
  EXPECT_EQ(post.Field(1), "0001");
}

TEST_F(CommandsTest, WholeNumbersKeepAllThirtyTwoBits) {
  Customers({{"0001", "Anna", "1"}});
  Open(0);
  // 70000 does not fit in 16 bits: cut to that size it would come back as 70000 - 65536 = 4464.
  console.Key(kEnter).Key(kEnter).Type("70000").Extended(platform::kScanF10);
  EditCurrentPost(view);
  registers::Post post;
  registers::ReadPost(handle, 1, post);
  EXPECT_EQ(post.Field(3), "70000");
}

TEST_F(CommandsTest, InvalidWholeNumberBeepsAndIsAskedAgain) {
  Customers({{"0001", "Anna", "5"}});
  Open(0);
  // Enter on 4A must keep the cursor in the field. The 8 typed next replaces the refused text,
  // which is why the stored value is 8 and not 4A8.
  console.Key(kEnter).Key(kEnter).Type("4A").Key(kEnter).Type("8").Extended(platform::kScanF10);
  // Counted after queuing but before the command runs, so the difference holds just the beeps of
  // this edit.
  int beeps = console.beeps();
  EditCurrentPost(view);
  EXPECT_EQ(console.beeps(), beeps + 1);
  EXPECT_EQ(view.current_post->Field(3), "8");
}

TEST_F(CommandsTest, DeletingTheLastPostOfTheOrderLeavesNoCurrentPost) {
  Customers({{"0001", "Anna", "1"}, {"0002", "Bo", "2"}});
  // Post 2 is last in key order, so there is no following post to move to once it is gone.
  Open(0, 2);
  console.Key(kEnter);              // empty answer: beep, asked again
  console.Type("j").Key(kEnter);
  int beeps = console.beeps();
  DeleteCurrentPost(view);
  EXPECT_EQ(console.beeps(), beeps + 1);
  EXPECT_EQ(registers::CountPosts(handle), 1);
  // Number 0 stands for the empty post: the form then shows its labels without values, as the row
  // check below expects.
  EXPECT_EQ(view.current_number, 0);
  Browse();
  EXPECT_EQ(Row(7), Line({{1, "║"}, {2, " 1Kundnr:"}, {80, "║"}}));
  EXPECT_EQ(Trimmed(kMessageRow), "");
  // From the empty post Down shows the first post.
  console.Extended(platform::kScanDown);
  Browse();
  EXPECT_EQ(view.current_number, 1);
}

TEST_F(CommandsTest, DeletingInTheMiddleMakesTheFollowingPostCurrent) {
  Customers({{"0001", "Anna", "1"}, {"0002", "Bo", "2"}, {"0003", "Cilla", "3"}});
  // The list opens with post 2 on its first line, screen row 9, and post 1 out of sight above it.
  Open(1, 2);
  console.Type("J").Key(kEnter);
  DeleteCurrentPost(view);
  EXPECT_EQ(view.current_number, 3);
  Browse();
  // Post 3 moves up into the line of the deleted one. Nothing follows it, so the next line is
  // blank, and 0001 is not pulled in from above.
  EXPECT_EQ(view.current_row, 1);
  EXPECT_EQ(Row(9).substr(3, 4), "0003");
  EXPECT_EQ(Row(10).substr(3, 4), "    ");
  EXPECT_EQ(FieldInOrder(handle, 1, 1), (std::vector<std::string>{"0001", "0003"}));
}

TEST_F(CommandsTest, DeletingTheLastPostInAListSelectsTheNewLastPost) {
  Customers({{"0001", "Anna", "1"}, {"0002", "Bo", "2"}, {"0003", "Cilla", "3"}});
  Open(1, 3);
  console.Type("j").Key(kEnter);
  DeleteCurrentPost(view);
  Browse();
  // The form answers the same deletion with the empty post; the list steps back to the post before
  // instead.
  EXPECT_EQ(view.current_number, 2);
  // Post 2 stands on the second list line because 0001 is brought in above it, on screen row 9.
  EXPECT_EQ(view.current_row, 2);
  EXPECT_EQ(Row(9).substr(3, 4), "0001");
}

TEST_F(CommandsTest, AnsweringNoOrEscDeletesNothing) {
  Customers({{"0001", "Anna", "1"}});
  Open(0);
  for (const char* answer : {"n", "N"}) {
    console.Type(answer).Key(kEnter);
    DeleteCurrentPost(view);
  }
  console.Key(kEsc);
  DeleteCurrentPost(view);
  EXPECT_EQ(registers::CountPosts(handle), 1);
  EXPECT_EQ(view.current_number, 1);
  // Every answer was used up, so none of the three questions was asked again.
  EXPECT_EQ(console.keys_left(), 0u);
}

TEST_F(CommandsTest, GoToPostNumber) {
  Customers({{"0001", "Anna", "1"}, {"0002", "Bo", "2"}, {"0003", "Cilla", "3"}});
  registers::Post deleted;
  registers::ReadPost(handle, 2, deleted);
  // Leaves a gap at number 2 before the view is opened: the number lies inside the data file but
  // has no post. The post is read first because the delete call takes its contents as well as its
  // number.
  ASSERT_EQ(registers::DeletePost(handle, 2, deleted).error, 0);
  Open(1, 3);
  // The cases run in order and build on each other: the two refused numbers expect 3 because the
  // case before them left the view on post 3.
  struct Case {
    const char* typed;
    int32_t expected;
    const char* message;
  } cases[] = {
      {"0", 1, ""},                          // list: the first post
      {"3", 3, ""},
      {"2", 3, "POSTNUMRET EJ LEGALT!!"},    // a deleted post
      {"9", 3, "POSTNUMRET EJ LEGALT!!"},    // beyond the data file
  };
  for (const Case& c : cases) {
    // MessageShown() looks at the first saved page, which would otherwise still be that of an
    // earlier case.
    texts_while_sleeping.clear();
    console.Type(c.typed).Key(kEnter);
    GoToPostNumber(view);
    EXPECT_EQ(view.current_number, c.expected) << c.typed;
    EXPECT_EQ(MessageShown(), *c.message ? c.message : "<none>") << c.typed;
    // The message must also be wiped from row 19 after its wait.
    EXPECT_EQ(Trimmed(kMessageRow), "") << c.typed;
  }
  console.Key(kEsc);
  GoToPostNumber(view);
  EXPECT_EQ(view.current_number, 3);
  // In the form, 0 shows the empty post.
  ASSERT_EQ(SetPostView(view, -1, -1, 0), kSetOk);
  console.Type("0").Key(kEnter);
  GoToPostNumber(view);
  EXPECT_EQ(view.current_number, 0);
  Browse();
  EXPECT_EQ(Row(7), Line({{1, "║"}, {2, " 1Kundnr:"}, {80, "║"}}));
}

// Alt-N "SÖK NÄSTA", one step after the other on one view: each step
// types a text (or reuses the last one with Enter or Alt-N) and names the
// current post it leads to and the message row 19 showed.
struct FindStep {
  const char* typed;  // "" reuses the text offered
  int ending_scan;    // 0: Enter; else the extended key that ends the text
  int32_t expected;
  const char* message;
};

class FindNextTest : public CommandsTest {
 protected:
  // Number order: Anna, Per Öberg, Bo (Antal 42), Eva öberg, Cilla. Name
  // order (key 2, upper-case): Anna, Bo, Cilla, Eva öberg, Per Öberg.
  void SetUp() override {
    CommandsTest::SetUp();
    Customers({{"0001", "Anna", "7"},
               {"0002", text::Utf8ToCp437("Per Öberg"), "3"},
               {"0003", "Bo", "42"},
               {"0004", text::Utf8ToCp437("Eva öberg"), "5"},
               {"0005", "Cilla", "1"}});
  }
  void Run(const std::vector<FindStep>& steps) {
    for (const FindStep& step : steps) {
      texts_while_sleeping.clear();
      console.Type(step.typed);
      if (step.ending_scan == 0) {
        console.Key(kEnter);
      } else {
        console.Extended(step.ending_scan);
      }
      FindNextPost(view);
      EXPECT_EQ(view.current_number, step.expected) << step.typed;
      EXPECT_EQ(MessageShown(), *step.message ? step.message : "<none>") << step.typed;
      EXPECT_EQ(Trimmed(kMessageRow), "") << step.typed;
      EXPECT_EQ(console.keys_left(), 0u) << step.typed;
      Browse();
    }
  }
};

TEST_F(FindNextTest, FindsTheNextPostHoldingTheTextInTheSortOrder) {
  Open(0, 1);
  Run({
      {"ÖBERG", 0, 2, ""},                      // finds "Per Öberg"
      {"", 0, 4, ""},                          // again: the one after, "Eva öberg"
      {"", platform::kScanAltN, 2, ""},        // past the end round to the first
      {"42", 0, 3, ""},                        // any field: Antal 42
      {"cilla", platform::kScanAltN, 5, ""},
      {"", 0, 5, "HITTAR EJ FLER !"},          // only the current post holds it
      {"xyz", 0, 5, "FINNS EJ !!"},
      {"ANNA", 0, 1, ""},
  });
  // Esc changes nothing and the text stays for the next time.
  console.Key(kEsc);
  FindNextPost(view);
  EXPECT_EQ(view.current_number, 1);
  EXPECT_EQ(view.find_text, "ANNA");
}

TEST_F(FindNextTest, WalksTheCurrentSortOrder) {
  Open(1, 1);
  ASSERT_EQ(SetPostView(view, 2, 1, -1), kSetOk);
  Browse();
  Run({
      {"öberg", 0, 4, ""},  // Eva first in name order
      {"", 0, 2, ""},
      {"", 0, 4, ""},
  });
  // The list shows the post found highlighted.
  EXPECT_NE(Row(9 + view.current_row - 1).find("0004"), std::string::npos);
  EXPECT_EQ(AttributeAt(2, 9 + view.current_row - 1), RoleAttribute(screen::Highlight));
}

TEST_F(FindNextTest, FromTheEmptyPostTheFirstPostIsExaminedToo) {
  Open(0, 1);
  ASSERT_TRUE(GoToPost(view, 0));
  Browse();
  Run({{"anna", 0, 1, ""}});
  ASSERT_TRUE(GoToPost(view, 0));
  Browse();
  Run({{"xyz", 0, 0, "FINNS EJ !!"}});
}

TEST_F(CommandsTest, SearchWithAllFieldsEmptyFindsTheFirstPostWithoutNumericFields) {
  registers::RegisterLayout layout;
  layout.fields = {{"Kundnr", 4, 'S'}, {"Namn", 10, 'S'}};
  // The only key is on the name, so the first post in order is Anna, although she was added second
  // and has number 2.
  layout.keys.push_back({{{2, 10}}, true, true});
  handle = MakeRegister("TEXTREG", layout);
  Add(handle, {"0002", "Bo"});
  Add(handle, {"0001", "Anna"});
  // Starts on Bo, number 1, so that finding Anna is a visible move.
  Open(0, 1);
  console.Extended(platform::kScanF10);
  SearchPostCommand(view);
  EXPECT_EQ(view.current_number, 2);  // Anna, first in name order
  EXPECT_EQ(view.current_post->Field(2), "Anna");
}

TEST_F(CommandsTest, SearchTakesAnEmptyNumberFieldAsAnyAndATypedZeroAsZero) {
  Customers({{"0001", "Anna", "7"}, {"0002", "Bo", "0"}});
  Open(0);
  // Kundnr 0001 and Antal left empty: post 1 is found whatever it holds.
  console.Type("0001").Extended(platform::kScanF10);
  SearchPostCommand(view);
  // The "not found" message waits through the sleeper, so no recorded sleep means the search
  // succeeded at once.
  EXPECT_TRUE(sleeps.empty());
  EXPECT_EQ(view.current_number, 1);
  EXPECT_EQ(view.work_post->Field(1), "0001");
  // A search keeps an untouched number field empty, unlike registering a post, where it is stored
  // as 0. That difference is what lets empty mean any value.
  EXPECT_EQ(view.work_post->Field(3), "");
  // Kundnr 0001 with a typed 0: post 1 holds 7, so nothing is found; Esc.
  console.Key(kEnter).Key(kEnter).Type("0").Extended(platform::kScanF10).Key(kEsc);
  SearchPostCommand(view);
  EXPECT_EQ(MessageShown(), "FINNS EJ !!");
  EXPECT_EQ(sleeps, (std::vector<int>{2000}));
  EXPECT_EQ(view.current_number, 1);
  EXPECT_EQ(view.work_post->Field(3), "0");
  // The work post stays: searching 0002 with Antal 0 finds Bo.
  console.Type("0002").Extended(platform::kScanF10);
  SearchPostCommand(view);
  EXPECT_EQ(view.current_number, 2);
  Browse();
  EXPECT_EQ(Row(7), Line({{1, "║"}, {2, " 1Kundnr: 0002"}, {80, "║"}}));
  // The index stands on the found post.
  console.Extended(platform::kScanUp);
  Browse();
  EXPECT_EQ(view.current_number, 1);
}

TEST_F(CommandsTest, AnEmptyDecimalFieldSearchesForAnyValue) {
  registers::RegisterLayout layout;
  layout.fields = {{"Nr", 4, 'S'}, {"Pris", 8, 'R'}};
  layout.keys.push_back({{{1, 4}}, false, true});
  handle = MakeRegister("PRISREG", layout);
  Add(handle, {"0001", "7.50"});
  Add(handle, {"0002", "0.00"});
  Open(0);
  console.Type("0001").Extended(platform::kScanF10);
  SearchPostCommand(view);
  EXPECT_EQ(view.work_post->Field(2), "");
  EXPECT_TRUE(sleeps.empty());
  EXPECT_EQ(view.current_number, 1);
  // A typed 0 is 0.00: post 0001 (7.50) is not it.
  console.Key(kEnter).Type("0").Extended(platform::kScanF10).Key(kEsc);
  SearchPostCommand(view);
  // The typed 0 is brought to the field's stored form with two decimals.
  EXPECT_EQ(view.work_post->Field(2), "0.00");
  EXPECT_EQ(MessageShown(), "FINNS EJ !!");
  EXPECT_EQ(view.current_number, 1);
  // Only the number is typed; the 0.00 left in the work post from the last search still counts,
  // and post 0002 has that price.
  console.Type("0002").Extended(platform::kScanF10);
  SearchPostCommand(view);
  EXPECT_EQ(view.current_number, 2);
}

TEST_F(CommandsTest, FailedSearchKeepsTheViewOnItsPost) {
  Customers({{"0001", "Anna", "7"}, {"0002", "Bo", "7"}, {"0003", "Cilla", "7"}});
  Open(0);
  // 0002 exists but holds 7, not 5: the key part matches and the rest does not. The Esc is for the
  // form, which comes back after the message.
  console.Type("0002").Key(kEnter).Key(kEnter).Type("5").Extended(platform::kScanF10).Key(kEsc);
  SearchPostCommand(view);
  EXPECT_EQ(MessageShown(), "FINNS EJ !!");
  EXPECT_EQ(view.current_number, 1);
  // From post 1 Down gives post 2. Had the index stayed at 0002, where the search looked, Down
  // would have gone on to post 3.
  console.Extended(platform::kScanDown);
  Browse();
  EXPECT_EQ(view.current_number, 2);
}

// F3 with one field typed, for every field type: the fields left empty
// match any value, a typed 0 asks for 0. "T" is no type of its own and is
// a text field like "S".
TEST_F(CommandsTest, SearchWithEmptyFieldsOfEveryType) {
  registers::RegisterLayout layout;
  layout.fields = {{"Nr", 4, 'S'},      {"Text", 8, 'S'},  {"Heltal", 6, 'I'},
                 {"Decimal", 8, 'R'}, {"Datum", 6, 'D'}, {"Tecken", 4, 'T'}};
  layout.keys.push_back({{{1, 4}}, false, true});
  handle = MakeRegister("TYPREG", layout);
  Add(handle, {"0001", "noll", "0", "0.00", "910507", "a"});
  Add(handle, {"0002", "sju", "7", "7.50", "920101", "b"});
  // Text and date fields match on their beginning: "sj" finds "sju" and "9201" finds 920101.
  // Numbers match by value, so 7.5 finds 7.50. The pairs with a typed 0 show it missing post 2,
  // which holds 7, and finding post 1, which holds 0.
  struct Case {
    const char* nr;
    int field;  // typed besides Nr; 0 none
    const char* typed;
    int32_t found;  // 0: FINNS EJ
  } cases[] = {
      {"0002", 0, "", 2},      {"0001", 0, "", 1},
      {"0002", 2, "sj", 2},    {"0002", 2, "no", 0},
      {"0002", 3, "7", 2},     {"0002", 3, "0", 0},     {"0001", 3, "0", 1},
      {"0002", 4, "7.5", 2},   {"0002", 4, "0", 0},     {"0001", 4, "0", 1},
      {"0002", 5, "9201", 2},  {"0002", 5, "9105", 0},  {"0001", 5, "910507", 1},
      {"0002", 6, "b", 2},     {"0002", 6, "a", 0},
  };
  Open(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.nr) + " field " + std::to_string(c.field) + " '" + c.typed + "'");
    // Back to post 1 before each case, so that a failed search can be recognised by the number
    // still being 1.
    ASSERT_EQ(SetPostView(view, 1, 0, 0), kSetOk);
    Browse();
    // The work post outlives a search; without clearing it, the fields typed in one case would
    // narrow the next.
    registers::ClearPost(*view.work_post);
    sleeps.clear();
    texts_while_sleeping.clear();
    console.Type(c.nr);
    // The form starts in field 1 and Enter moves one field on, so reaching field 4 takes three
    // Enters and field 0 takes none.
    for (int field = 2; field <= c.field; ++field) console.Key(kEnter);
    if (c.field > 0) console.Type(c.typed);
    console.Extended(platform::kScanF10);
    // After a failed search the form waits for new input, so the script needs an Esc to leave it.
    // A successful search closes the form by itself, and an extra key would be left over.
    if (c.found == 0) console.Key(kEsc);
    SearchPostCommand(view);
    EXPECT_EQ(console.keys_left(), 0u);
    if (c.found == 0) {
      EXPECT_EQ(MessageShown(), "FINNS EJ !!");
      EXPECT_EQ(view.current_number, 1);
    } else {
      EXPECT_TRUE(sleeps.empty());
      EXPECT_EQ(view.current_number, c.found);
    }
    // Fields 3 and 4 are the whole number and the decimal, the two types whose empty value could
    // turn into a zero.
    for (int field = 3; field <= 4; ++field) {
      if (field == c.field) continue;
      EXPECT_EQ(view.work_post->Field(field), "") << field;
    }
  }
}

TEST_F(CommandsTest, DuplicateAddsACopyAndMakesItCurrent) {
  // Not the desk's KUNDREG, whose numbers are unique (desk_rules_test).
  Customers({{"0001", "Anna", "7"}, {"0002", "Bo", "8"}}, "KUNDER");
  Open(0);
  console.Type("j").Key(kEnter);
  DuplicateCurrentPost(view);
  EXPECT_EQ(view.current_number, 3);
  EXPECT_EQ(FieldInOrder(handle, 1, 1), (std::vector<std::string>{"0001", "0001", "0002"}));
  registers::SelectKey(handle, 1);
  // "n" adds nothing.
  console.Type("n").Key(kEnter);
  DuplicateCurrentPost(view);
  EXPECT_EQ(registers::CountPosts(handle), 3);
}

TEST_F(CommandsTest, ChangeSortOrderKeepsTheCurrentPost) {
  Customers({{"0001", "Cilla", "1"}, {"0002", "Anna", "2"}, {"0003", "Bo", "3"}});
  Open(1, 1);
  console.Extended(platform::kScanDown).Extended(platform::kScanF10);
  ChangeSortOrder(view);
  EXPECT_EQ(view.sort_order, 2);
  EXPECT_EQ(registers::CurrentKey(handle), 2);
  EXPECT_EQ(view.current_number, 1);
  Browse();
  // Name order: Anna, Bo, Cilla; Cilla stays current on its row.
  EXPECT_EQ(view.current_number, 1);
  // Up from Cilla gives Bo, post 3, in name order. In number order Cilla is the first post, so
  // this step shows that the new key is in use.
  console.Extended(platform::kScanUp);
  Browse();
  EXPECT_EQ(view.current_number, 3);
  // The frame character takes three bytes in UTF-8; the 24 characters after it are the label and
  // the right-aligned number.
  EXPECT_EQ(Row(5).substr(0, 3 + 24), "║PostIDNummer:          3");
}

TEST_F(CommandsTest, ChangeSortOrderShowsFieldNumbersAndOnlyF10Applies) {
  Customers({{"0001", "Cilla", "1"}});
  Open(0);
  console.Extended(platform::kScanDown);
  // Down has already shown order 2 when Esc comes, so the check that follows is that looking at an
  // order does not apply it.
  console.Key(kEsc);
  ChangeSortOrder(view);
  EXPECT_EQ(view.sort_order, 1);
  // The last shown text: sort order 2 over field 2 then 1... as numbers.
  EXPECT_EQ(text::Cp437ToUtf8(SortOrderNumbers(DescriptionOf(handle), 2)), " 2: 2");
  EXPECT_EQ(console.Row(kMessageRow).substr(0, 5), " 2: 2");
  EXPECT_EQ(console.Row(1).substr(0, 10), "1991-05-07");
  // Up from 1 wraps to the last, Down from the last to 1; F10 on the current
  // order changes nothing.
  console.Extended(platform::kScanUp).Extended(platform::kScanDown).Extended(platform::kScanF10);
  // Cleared first, so that a set flag afterwards could only come from this call.
  view.redraw = view.reload = false;
  ChangeSortOrder(view);
  EXPECT_EQ(view.sort_order, 1);
  EXPECT_FALSE(view.redraw);
}

TEST_F(CommandsTest, SortOrderTexts) {
  registers::RegisterLayout layout;
  layout.fields = {{"Kundnr", 4, 'S'}, {"Namn", 10, 'S'}, {"Adress", 5, 'S'}, {"Ort", 8, 'S'}};
  layout.keys.push_back({{{1, 4}}, false, true});
  layout.keys.push_back({{{2, 10}, {4, 8}}, false, true});
  // This key takes 5 of the 10 characters of Namn. The texts name the whole field all the same, in
  // the order of the key's parts and not of the fields.
  layout.keys.push_back({{{2, 5}, {1, 4}, {3, 5}}, false, true});
  handle = MakeRegister("ORDREG", layout);
  const registers::RegisterDescription& description = DescriptionOf(handle);
  EXPECT_EQ(SortOrderNames(description, 1), "1.Kundnr");
  EXPECT_EQ(SortOrderNames(description, 2), "2.Namn-Ort");
  EXPECT_EQ(SortOrderNames(description, 3), "3.Namn-Kundnr-Adress");
  EXPECT_EQ(SortOrderNumbers(description, 1), " 1: 1");
  EXPECT_EQ(SortOrderNumbers(description, 2), " 2: 2 - 4");
  EXPECT_EQ(SortOrderNumbers(description, 3), " 3: 2 - 1 - 3");
}

TEST_F(CommandsTest, ChooseSortOrderListsTheOrdersByName) {
  registers::RegisterLayout layout;
  layout.fields = {{"Kundnr", 4, 'S'}, {"Namn", 10, 'S'}, {"Ort", 8, 'S'}};
  layout.keys.push_back({{{1, 4}}, false, true});
  layout.keys.push_back({{{2, 10}, {3, 8}}, false, true});
  handle = MakeRegister("KUNDREG", layout);
  Add(handle, {"0001", "Bo", "Lund"});
  Add(handle, {"0002", "Anna", "Ystad"});
  OpenPostView(handle, view, false, false, true, 10, 5, 8);
  ASSERT_EQ(SetPostView(view, 1, 0, 1), kSetOk);
  console.Extended(platform::kScanDown);
  console.Key(kEnter);
  ChooseSortOrder(handle, 20, 8, view);
  // The pick list as it was at the last key: framed lines at column 20.
  std::string line1 = console.Row(8);
  std::string line2 = console.Row(9);
  // Both lines are 11 wide inside the frame: the longest text, "2.Namn-Ort" with 10 characters,
  // and one blank. "1.Kundnr" is filled up with three.
  EXPECT_NE(line1.find("║1.Kundnr   ║"), std::string::npos) << line1;
  EXPECT_NE(line2.find("║2.Namn-Ort ║"), std::string::npos) << line2;
  EXPECT_NE(console.Row(7).find("Ordning"), std::string::npos) << console.Row(7);
  EXPECT_EQ(view.sort_order, 2);
  EXPECT_EQ(registers::CurrentKey(handle), 2);
  EXPECT_TRUE(view.reload);
  // Esc restores the view's order.
  console.Extended(platform::kScanUp).Key(kEsc);
  ChooseSortOrder(handle, 20, 8, view);
  EXPECT_EQ(view.sort_order, 2);
  EXPECT_EQ(registers::CurrentKey(handle), 2);
}

TEST_F(CommandsTest, PickListWrapsAround) {
  struct Case {
    std::vector<int> scans;
    int expected;
  } cases[] = {
      {{platform::kScanUp}, 3},
      {{platform::kScanDown, platform::kScanDown, platform::kScanDown}, 1},
      {{platform::kScanDown}, 2},
      {{}, 1},
  };
  for (const Case& c : cases) {
    for (int scan : c.scans) console.Extended(scan);
    console.Key(kEnter);
    EXPECT_EQ(PickList(10, 5, 1, "T", "a*bb*ccc", '*'), c.expected);
  }
  console.Key(kEsc);
  // Esc gives 0, which is no line number, whatever line was marked at the start.
  EXPECT_EQ(PickList(10, 5, 2, "T", "a*bb*ccc", '*'), 0);
  // Each list must have taken its window off the screen stack again, on Enter as well as on Esc.
  EXPECT_EQ(screen::ScreenDepth(), 0);
}

TEST_F(CommandsTest, PickListOfMoreThanTenLinesScrolls) {
  std::string text;
  for (int i = 1; i <= 14; ++i) text += (i > 1 ? "*" : "") + std::to_string(i) + ".X";
  std::vector<int> ups(2, platform::kScanUp);  // 1 -> 14 -> 13
  for (int scan : ups) console.Extended(scan);
  console.Key(kEnter);
  EXPECT_EQ(PickList(10, 5, 1, "Ordning", text, '*'), 13);
  EXPECT_NE(console.Row(5).find("5.X"), std::string::npos) << console.Row(5);
  EXPECT_NE(console.Row(14).find("14.X"), std::string::npos) << console.Row(14);
}

TEST_F(CommandsTest, KeySearchFormZeroPadsWholeNumbers) {
  registers::RegisterLayout layout;
  layout.fields = {{"Kundnr", 6, 'S'}, {"Namn", 10, 'S'}};
  layout.keys.push_back({{{1, 6}}, false, true});
  handle = MakeRegister("KUNDREG", layout);
  Add(handle, {"000042", "Anna"});
  // A key value that is not a number and is shorter than its field, stored without padding. The
  // search must leave such input as typed or it would miss this post.
  Add(handle, {"4A", "Bo"});
  OpenPostView(handle, view, false, false, true, 10, 5, 8);
  ASSERT_EQ(SetPostView(view, 1, 0, 1), kSetOk);
  struct Case {
    const char* typed;
    bool zero_pad;
    const char* field;
    int32_t found;
  } cases[] = {
      {"42", true, "000042", 1},
      {"4A", true, "4A", 2},
      {" 42", true, "000042", 1},
      {"42", false, "42", 0},  // not padded: no key begins with 42
  };
  for (const Case& c : cases) {
    // Number and reload flag are reset so that a miss, which leaves both alone, cannot pass for
    // the hit of the case before.
    view.current_number = 0;
    view.reload = false;
    console.Type(c.typed).Extended(platform::kScanF10);
    KeySearchForm(24, 8, view, c.zero_pad);
    EXPECT_EQ(view.work_post->Field(1), c.field) << c.typed;
    EXPECT_EQ(view.current_number, c.found) << c.typed;
    EXPECT_EQ(view.reload, c.found != 0) << c.typed;
  }
  EXPECT_NE(console.Row(7).find("Sökning"), std::string::npos) << console.Row(7);
}

TEST_F(CommandsTest, KeySearchFormShowsAFullPartWholeWhileItIsTyped) {
  registers::RegisterLayout layout;
  layout.fields = {{"Kundnr", 6, 'S'}, {"Namn", 10, 'S'}};
  layout.keys.push_back({{{1, 6}}, false, true});
  handle = MakeRegister("KUNDREG", layout);
  Add(handle, {"000042", "Anna"});
  OpenPostView(handle, view, false, false, true, 10, 5, 8);
  ASSERT_EQ(SetPostView(view, 1, 0, 1), kSetOk);
  console.Type("000042").Extended(platform::kScanF10);
  KeySearchForm(24, 8, view, true);
  // When F10 was read: the value from column 24 + 6 + 2 = 32, all six
  // characters, the cursor right after them.
  EXPECT_NE(console.Row(8).find("Kundnr: 000042 "), std::string::npos) << console.Row(8);
  EXPECT_EQ(console.cursor().column, 38);
  EXPECT_EQ(view.current_number, 1);
}

TEST_F(CommandsTest, KeySearchFormMovesBetweenPartsAndEscCloses) {
  registers::RegisterLayout layout;
  layout.fields = {{"Nr", 4, 'S'}, {"Namn", 10, 'S'}};
  // Namn comes before Nr in the key, so the form asks for Namn first although it is the second
  // field.
  layout.keys.push_back({{{2, 10}, {1, 4}}, false, true});
  handle = MakeRegister("TWOPART", layout);
  Add(handle, {"0001", "Anna"});
  OpenPostView(handle, view, false, false, true, 10, 5, 8);
  ASSERT_EQ(SetPostView(view, 1, 0, 1), kSetOk);
  view.reload = false;
  // Part 1 (Namn) "Bo", Down to part 2 (Nr), Up back, Esc.
  console.Type("Bo").Extended(platform::kScanDown).Type("7").Extended(platform::kScanUp).Key(kEsc);
  KeySearchForm(20, 8, view, true);
  EXPECT_EQ(view.work_post->Field(2), "Bo");
  // The 7 is padded to the four characters of its part without F10 having been pressed, while the
  // name, not being a number, stays as typed.
  EXPECT_EQ(view.work_post->Field(1), "0007");
  EXPECT_EQ(console.keys_left(), 0u);
  // Esc ends the form without a search, so the flag cleared above stays cleared even though both
  // parts were filled in.
  EXPECT_FALSE(view.reload);
}

}  // namespace
}  // namespace keyrental::maintenance
