// The dates the clerk types at "Utlämning." and "Inlämning.": a date after
// today is refused, a return dated before a key's lending is refused for
// that key, and an impossible date stays in the field to be corrected
// instead of giving way to today's.
#include <string>
#include <vector>

#include "app/desk_common.h"
#include "desk_fixture.h"
#include "platform/clock.h"

namespace keyrental::app::testing {
namespace {

using platform::kScanDown;

const char kAfterToday[] = "DATUMET ÄR SENARE ÄN DAGENS !";

class DeskDatesTest : public DeskTest {
 protected:
  void Prepare() {
    AddPosts("KUNDREG", {{"0001", "Anna Andersson"}, {"0002", "Bertil Berg"}});
    // Description order (the key picker's) is the number order.
    AddPosts("NYCKREG", {{"K1", "A-entr\xC3\xA9"}, {"K2", "B-f\xC3\xB6rr\xC3\xA5" "d"}});
  }
  // "Utlämning." from the date on: customer 0001, the first key, F10,
  // receipt to PRINTFIL.DAT.
  DeskTest& LendAfterTheDate() { return Enter().Enter().F(10).PrintToFile(); }
  static std::string DateText(platform::Date d) {
    auto two = [](int n) { return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10); };
    return two(d.year % 100) + two(d.month) + two(d.day);
  }
};

// Today's date and any before it are taken, also across the century
// (YY below 80 is 20YY); a later one is refused, and stays refused when
// Enter is pressed again on it: the field is not reset to today.
TEST_F(DeskDatesTest, ALendingDateAfterTodayIsRefused) {
  struct Case {
    platform::Date today;
    const char* typed;
    bool refused;
  } cases[] = {
      {{1991, 5, 7}, "910507", false}, {{1991, 5, 7}, "910506", false}, {{1991, 5, 7}, "910508", true},
      {{1991, 5, 7}, "271231", true},  {{2026, 1, 25}, "991231", false}, {{2026, 1, 25}, "260126", true},
      {{1999, 12, 31}, "000101", true}, {{2000, 1, 1}, "991231", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TearDown();
    SetUp();
    console.pages.clear();
    Prepare();
    platform::SetToday(c.today);
    std::string today = DateText(c.today);
    Keys("1").Keys(c.typed).Enter();
    if (c.refused) Dismiss().Enter().Dismiss().Keys(today).Enter();
    LendAfterTheDate().Esc();
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Boxes(), c.refused ? (std::vector<std::string>{kAfterToday, kAfterToday}) : std::vector<std::string>{});
    std::vector<registers::Post> loans = PostsOf("UTREG");
    ASSERT_EQ(loans.size(), 1u);
    EXPECT_EQ(loans[0].Field(4), c.refused ? today : std::string(c.typed));
  }
}

TEST_F(DeskDatesTest, AReturnDateAfterTodayIsRefused) {
  Prepare();
  AddPosts("UTREG", {{"K1", "0001", "1", "910501"}});
  Keys("2").Keys("910508").Enter().Dismiss().Keys("910507").Enter().Enter().Enter().F(10).Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{kAfterToday});
  EXPECT_EQ(Column(PostsOf("INREG"), 3), std::vector<std::string>{"910507"});
  EXPECT_TRUE(PostsOf("UTREG").empty());
}

// 910231 (and the empty date) get the date field's beep and a new attempt
// that starts from the text typed: Enter again does not take today in its
// place. With Enter and with F10 alike, at both prompts.
TEST_F(DeskDatesTest, AnImpossibleDateIsAskedAgainAsTyped) {
  for (bool lending : {true, false}) {
    for (bool f10 : {false, true}) {
      SCOPED_TRACE(std::string(lending ? "lending" : "return") + (f10 ? ", F10" : ", Enter"));
      TearDown();
      SetUp();
      console.pages.clear();
      Prepare();
      if (!lending) AddPosts("UTREG", {{"K1", "0001", "1", "910501"}});
      const int beeps = console.beeps();
      Keys(lending ? "1" : "2").Keys("910231");
      if (f10) F(10).F(10); else Enter().Enter();
      Keys("910506").Enter();
      if (lending) LendAfterTheDate(); else Enter().Enter().F(10);
      Esc();
      ASSERT_EQ(Run(), 0);
      EXPECT_GE(console.beeps(), beeps + 2);
      EXPECT_TRUE(Boxes().empty());
      EXPECT_TRUE(Showed(lending ? "Ange utlämningsdatum: 910231" : "Ange inlämningsdatum: 910231", 4));
      if (lending) {
        EXPECT_EQ(Column(PostsOf("UTREG"), 4), std::vector<std::string>{"910506"});
      } else {
        EXPECT_EQ(Column(PostsOf("INREG"), 3), std::vector<std::string>{"910506"});
      }
    }
  }
}

// K1 lent 910505 and K2 910503, both returned on 910504: K1 is refused by
// name and nothing is stored; the return goes on without K1 and stores K2.
// Then K1 returned on its lending day is taken.
TEST_F(DeskDatesTest, AReturnDatedBeforeTheLendingIsRefusedForThatKey) {
  Prepare();
  AddPosts("NYCKREG", {{"K3", "C-garage"}});
  AddPosts("UTREG", {{"K1", "0001", "1", "910505"}, {"K2", "0001", "2", "910503"}});
  Keys("2").Keys("910504").Enter().Enter();
  Enter().Ext(kScanDown).Enter().F(10).Dismiss();  // K1 and K2 chosen, F10: K1 refused
  F(10);                                           // the table again: K2 stored
  Keys("2").Keys("910505").Enter().Enter().Enter().F(10);
  Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"NYCKEL K1 UTLÄMNAD 910505, SENARE ÄN INLÄMNINGSDATUM !"});
  std::vector<registers::Post> returns = PostsOf("INREG", 2);
  EXPECT_EQ(Column(returns, 1), (std::vector<std::string>{"K1", "K2"}));
  EXPECT_EQ(Column(returns, 3), (std::vector<std::string>{"910505", "910504"}));
  EXPECT_TRUE(PostsOf("UTREG").empty());
  std::vector<registers::Post> history = PostsOf("HISTREG");
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(Column(history, 5), (std::vector<std::string>{"910505", "910504"}));
}

TEST(DeskDates, LaterByTheCenturyRule) {
  struct Case {
    const char* a;
    const char* b;
    bool after;
  } cases[] = {
      {"270101", "261231", true}, {"261231", "270101", false}, {"270101", "270101", false},
      {"000101", "991231", true}, {"991231", "000101", false}, {"800101", "791231", false},
      {"270231", "270101", false}, {"", "270101", false},      {"2701", "260101", false},
  };
  for (const Case& c : cases) EXPECT_EQ(DeskDateAfter(c.a, c.b), c.after) << c.a << " " << c.b;
}

}  // namespace
}  // namespace keyrental::app::testing
