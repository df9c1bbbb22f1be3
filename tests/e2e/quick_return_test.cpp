// "Snabbinlämning." through the main menu: key numbers typed one after
// another, as a scanner types them (the characters and Enter in one burst),
// each returned at once. Every case leaves the registers as "Inlämning."
// leaves them for the same keys and date (the first case is "Inlämning."
// itself, the others are held to its result); unknown and not-lent keys in
// the middle of a burst, a key scanned twice and a date before a lending
// are refused for that key alone, in the table, without a box.
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "desk_fixture.h"
#include "platform/clock.h"

namespace keyrental::app::testing {
namespace {

// The registers after a return: each post's fields joined by blanks, sorted.
struct DeskState {
  std::vector<std::string> returns;  // INREG: key, customer, date
  std::vector<std::string> history;  // HISTREG: key, customer, receipt, out, in (stations empty single-user)
  std::vector<std::string> loans;    // UTREG: key, customer, receipt, date
  std::vector<std::string> marks;    // NYCKREG: key and mark
};

// Today is 910510. K1 and K2 lent to 0001 on 910507 (receipt 1), K3 to 0002
// on 910508 (receipt 2), K4 not lent: written by lendings through the menus.
class QuickReturnTest : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    platform::SetToday({1991, 5, 10});
  }

  void Prepare() {
    AddPosts("KUNDREG", {{"0001", "Anna Andersson"}, {"0002", "Bertil Berg"}});
    AddPosts("NYCKREG", {{"K1", "Huvudentre"}, {"K2", "Förråd"}, {"K3", "Garage"}, {"K4", "Vind"}});
    Keys("1").Keys("910507").Enter().Keys("0001").Enter();
    Keys("K1").Enter().Keys("K2").Enter().F(10).PrintToFile();
    Keys("1").Keys("910508").Enter().Keys("0002").Enter();
    Keys("K3").Enter().F(10).PrintToFile();
    Esc();
    ASSERT_EQ(Run(), 0);
    ASSERT_EQ(PostsOf("UTREG").size(), 3u);
    console.pages.clear();
    RemoveWorkFile("PRINTFIL.DAT");
  }

  std::vector<std::string> Rows(const std::string& name, int fields) {
    std::vector<std::string> rows;
    for (const registers::Post& post : PostsOf(name)) {
      std::string row;
      for (int f = 1; f <= fields; ++f) row += (f > 1 ? " " : "") + Column({post}, f)[0];
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  DeskState State() {
    return {Rows("INREG", 3), Rows("HISTREG", 7), Rows("UTREG", 4), Rows("NYCKREG", 3)};
  }
};

// Every key back on 910510.
const DeskState kAllReturned = {
    {"K1 0001 910510", "K2 0001 910510", "K3 0002 910510"},
    {"K1 0001 000001 910507 910510  ", "K2 0001 000001 910507 910510  ", "K3 0002 000002 910508 910510  "},
    {},
    {"K1 Huvudentre ", "K2 Förråd ", "K3 Garage ", "K4 Vind "},
};

// The table's lines of the returned keys.
const char kK1Returned[] = "║K1       │0001  │Anna Andersson  │INLÄMNAD";
const char kK2Returned[] = "║K2       │0001  │Anna Andersson  │INLÄMNAD";
const char kK3Returned[] = "║K3       │0002  │Bertil Berg     │INLÄMNAD";

struct QuickCase {
  const char* name;
  // From the main menu back to it; the test ends the program with Esc.
  std::function<void(DeskTest&)> script;
  std::vector<std::string> shown;      // texts some page showed
  std::vector<std::string> not_shown;  // texts no page showed
  DeskState state;
};

void PrintTo(const QuickCase& c, std::ostream* out) { *out << c.name; }

// "Snabbinlämning." with the date as given (Enter), the burst, Esc, and
// Esc in the printer list: no printout.
DeskTest& QuickReturn(DeskTest& t, const std::string& burst, const char* date = nullptr) {
  t.Keys("5");
  if (date != nullptr) t.Keys(date);
  return t.Enter().Keys(burst).Esc().Esc();
}

const std::vector<QuickCase> kCases = {
    {"TheDescribedReturnOfTheSameKeys",
     [](DeskTest& t) {
       t.Keys("2").Enter().Keys("0001").Enter().Keys("K1").Enter().Keys("K2").Enter().F(10);
       t.Keys("2").Enter().Keys("0002").Enter().Keys("K3").Enter().F(10);
     },
     {},
     {},
     kAllReturned},
    {"ABurstOfThreeKeysOfTwoCustomers",
     [](DeskTest& t) { QuickReturn(t, "K1\rK3\rK2\r"); },
     {"Ange inlämningsdatum: 910510", "INLÄMNADE NYCKLAR", "Nyckelnr: ", kK1Returned, kK2Returned,
      kK3Returned, "◄┘=Bekräfta", "ESC=Avsluta"},
     {"Tryck på valfri tangent !"},
     kAllReturned},
    {"UnknownAndNotLentKeysInTheMiddleOfTheBurst",
     [](DeskTest& t) { QuickReturn(t, "K1\rK99\rK4\rK3\rK2\r"); },
     {kK1Returned, "║K99      │      │                │FINNS EJ !", "NYCKEL K99 FINNS EJ !",
      "║K4       │      │                │ÄR EJ UTLÄMNAD !", "NYCKEL K4 ÄR EJ UTLÄMNAD !", kK2Returned,
      kK3Returned},
     {"Tryck på valfri tangent !"},
     kAllReturned},
    {"AKeyScannedTwiceIsReturnedOnce",
     [](DeskTest& t) { QuickReturn(t, "K1\rK1\rK2\rK3\r"); },
     {kK1Returned, "║K1       │      │                │ÄR EJ UTLÄMNAD !", "NYCKEL K1 ÄR EJ UTLÄMNAD !"},
     {},
     kAllReturned},
    {"AnOverlongCodeIsRefusedNotCutToAKey",
     [](DeskTest& t) { QuickReturn(t, "K1234567890\rK1\rK2\rK3\r"); },
     {"NYCKEL K1234567890 FINNS EJ !", "║K12345678│      │                │FINNS EJ !"},
     {},
     kAllReturned},
    {"ADateBeforeALendingIsRefusedForThatKeyAlone",
     [](DeskTest& t) { QuickReturn(t, "K1\rK3\rK2\r", "910507"); },
     {"║K1       │0001  │Anna Andersson  │INLÄMNAD",
      "║K3       │0002  │Bertil Berg     │UTLÄMNAD 910508, SENARE ÄN INLÄMNINGSDATUM !",
      "NYCKEL K3 UTLÄMNAD 910508, SENARE ÄN INLÄMNINGSDATUM !", kK2Returned},
     {},
     {{"K1 0001 910507", "K2 0001 910507"},
      {"K1 0001 000001 910507 910507  ", "K2 0001 000001 910507 910507  ", "K3 0002 000002 910508   "},
      {"K3 0002 2 910508"},
      {"K1 Huvudentre ", "K2 Förråd ", "K3 Garage *", "K4 Vind "}}},
    {"EscAtTheDateReturnsNothing",
     [](DeskTest& t) { t.Keys("5").Esc(); },
     {"Ange inlämningsdatum: 910510"},
     {"Nyckelnr: "},
     {{},
      {"K1 0001 000001 910507   ", "K2 0001 000001 910507   ", "K3 0002 000002 910508   "},
      {"K1 0001 1 910507", "K2 0001 1 910507", "K3 0002 2 910508"},
      {"K1 Huvudentre *", "K2 Förråd *", "K3 Garage *", "K4 Vind "}}},
};

class QuickReturnCase : public QuickReturnTest, public ::testing::WithParamInterface<QuickCase> {};

TEST_P(QuickReturnCase, WritesWhatTheDescribedReturnWrites) {
  const QuickCase& c = GetParam();
  Prepare();
  c.script(*this);
  Esc();
  ASSERT_EQ(Run(), 0);
  for (const std::string& text : c.shown) EXPECT_TRUE(Showed(text)) << text;
  for (const std::string& text : c.not_shown) EXPECT_FALSE(Showed(text)) << text;
  EXPECT_TRUE(Boxes().empty());
  DeskState state = State();
  EXPECT_EQ(state.returns, c.state.returns);
  EXPECT_EQ(state.history, c.state.history);
  EXPECT_EQ(state.loans, c.state.loans);
  EXPECT_EQ(state.marks, c.state.marks);
  EXPECT_FALSE(WorkFileExists("PRINTFIL.DAT"));
}

std::string CaseName(const ::testing::TestParamInfo<QuickCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Bursts, QuickReturnCase, ::testing::ValuesIn(kCases), CaseName);

// The printout at the end: the returned keys only, in the order returned,
// in the page layout of "Inkomna nycklar" under the title with the date.
TEST_F(QuickReturnTest, ThePrintoutListsTheReturnedKeys) {
  Prepare();
  Keys("5").Enter().Keys("K3\rK99\rK1\r").Esc().PrintToFile().Esc();
  ASSERT_EQ(Run(), 0);
  auto pad = [](const std::string& text, size_t width) {
    std::string cp = Cp(text);
    cp.resize(width, ' ');
    return cp;
  };
  std::string title = Cp("INLÄMNADE NYCKLAR 910510");
  std::string expected =
      CrLfLines({"", title + " " + std::string(68 - title.size() - 2, ' ') + "KQ", "",
                 "1991-05-10" + std::string(50, ' ') + "Sida:   1", Rule(),
                 "Nyckelnr  Beskrivning                    Kundnr Kundnamn", Rule(), "",
                 pad("K3", 10) + pad("Garage", 31) + pad("0002", 7) + "Bertil Berg",
                 pad("K1", 10) + pad("Huvudentre", 31) + pad("0001", 7) + "Anna Andersson"}) +
      std::string(33, '*');
  EXPECT_EQ(WorkFile("PRINTFIL.DAT"), expected);
  EXPECT_EQ(Rows("UTREG", 1), std::vector<std::string>{"K2"});
}

// A printout that fails is shown and the printer list comes back; the file
// then gets it. The returns were stored before either.
TEST_F(QuickReturnTest, AFailedPrintoutOffersThePrinterListAgain) {
  Prepare();
  ::setenv("KEYRENTAL_LPT1", "|cat >/dev/null; echo skrivaren saknas >&2; exit 3", 1);
  // The first printer of the list is SYSTEM.KOD on LPT1.
  Keys("5").Enter().Keys("K2\r").Esc().Enter().Dismiss().PrintToFile().Esc();
  int code = Run();
  ::unsetenv("KEYRENTAL_LPT1");
  ASSERT_EQ(code, 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"UTSKRIFT MISSLYCKAD: LPT1 STATUS 3: skrivaren saknas !"});
  EXPECT_NE(WorkFile("PRINTFIL.DAT").find(Cp("K2        Förråd")), std::string::npos);
  EXPECT_EQ(Rows("INREG", 1), std::vector<std::string>{"K2"});
}

// Nothing returned: no printer list at the end.
TEST_F(QuickReturnTest, NoPrinterListWhenNoKeyWasReturned) {
  Prepare();
  Keys("5").Enter().Keys("K4\rK99\r").Esc().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_FALSE(Showed("SKRIVARVAL"));
  EXPECT_EQ(PostsOf("UTREG").size(), 3u);
  EXPECT_TRUE(PostsOf("INREG").empty());
}

// More lines than the table shows: the newest stays in sight at its foot.
TEST_F(QuickReturnTest, TheNewestLineStaysInSight) {
  Prepare();
  std::string burst;
  for (int i = 0; i < 12; ++i) burst += "K99\r";
  Keys("5").Enter().Keys(burst + "K2\r").Esc().Esc().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(Showed(kK2Returned, 20));
  EXPECT_EQ(Rows("INREG", 1), std::vector<std::string>{"K2"});
}

// A key whose loan is there but whose key register post is gone: its
// return is recorded and it keeps its loan, as in "Inlämning.".
TEST_F(QuickReturnTest, ALoanOfAKeyMissingFromTheKeyRegisterStaysLent) {
  AddPosts("KUNDREG", {{"0001", "Anna Andersson"}});
  AddPosts("UTREG", {{"K9", "0001", "4", "910501"}});
  Keys("5").Enter().Keys("K9\r").Esc().Esc().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(Showed("║K9       │0001  │Anna Andersson  │HITTAR EJ NYCKEL I NYCKELREG !"));
  EXPECT_EQ(Rows("INREG", 3), std::vector<std::string>{"K9 0001 910510"});
  EXPECT_EQ(Rows("UTREG", 1), std::vector<std::string>{"K9"});
}

}  // namespace
}  // namespace keyrental::app::testing
