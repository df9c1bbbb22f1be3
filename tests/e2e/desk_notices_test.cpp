// What the desk tells on the message row (row 19, Notice colour) before a
// task goes back to its menu: the number a new customer got, the receipt
// number of a lending, how many keys a return took back, and the file a
// printout went to. Run through the main menu on a fresh data root.
#include <stdlib.h>

#include <string>
#include <vector>

#include "desk_fixture.h"
#include "platform/clock.h"
#include "screen/screen.h"

namespace keyrental::app::testing {
namespace {

using platform::kScanDown;

class DeskNoticesTest : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    platform::SetToday({1991, 5, 10});
  }
  void TearDown() override {
    ::unsetenv("KEYRENTAL_LPT1");
    DeskTest::TearDown();
  }

  // Customer 0001, keys K1 to K3; K1 and K2 lent to 0001 on 910507 with
  // receipt 1 (printed to PRINTFIL.DAT).
  void PrepareLoans() {
    AddPosts("KUNDREG", {{"0001", "Anna Andersson"}});
    AddPosts("NYCKREG", {{"K1", "Huvudentre"}, {"K2", "Förråd"}, {"K3", "Garage"}});
    Keys("1").Keys("910507").Enter().Keys("0001").Enter();
    Keys("K1").Enter().Keys("K2").Enter().F(10).PrintToFile().Esc();
    ASSERT_EQ(Run(), 0);
    ASSERT_EQ(PostsOf("UTREG").size(), 2u);
    console.pages.clear();
  }

  // The texts shown on the message row in Notice colour, in order, each
  // once for as long as it stood.
  std::vector<std::string> Notices() const {
    const screen::ColourEntry notice = screen::RoleColour(screen::Notice);
    const uint8_t attribute = static_cast<uint8_t>((notice.background % 8) << 4 | notice.foreground);
    std::vector<std::string> texts;
    std::string last;
    for (const platform::TextPage& page : console.pages) {
      std::string text = page.at(1, 19).attribute == attribute ? TrimmedRow(page, 19) : "";
      if (!text.empty() && text != last) texts.push_back(text);
      last = text;
    }
    return texts;
  }

  std::string PrintFileNotice() const { return "UTSKRIFTEN FINNS I FILEN " + work_ + "/PRINTFIL.DAT !"; }
};

TEST_F(DeskNoticesTest, RegisteredCustomersAreToldTheirNumbers) {
  // Two by "Registrera kund.", one by F3 in a lending's customer list, and
  // a form left with Esc, which stores nothing and says nothing.
  RegisterCustomersByMenu({{"Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"},
                           {"Bertil Berg", "", "", "", ""}});
  Keys("1").Enter().F(3).Keys("Cecilia Ek").Enter().Enter().Enter().Enter().Enter().Keys("J").Enter();
  F(3).Keys("Dag").Esc().Esc();
  Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Column(PostsOf("KUNDREG"), 1), (std::vector<std::string>{"0001", "0002", "0003"}));
  EXPECT_EQ(Notices(), (std::vector<std::string>{"KUND 0001 ÄR REGISTRERAD !", "KUND 0002 ÄR REGISTRERAD !",
                                                 "KUND 0003 ÄR REGISTRERAD !"}));
}

// A lending names its receipt once it is printed, after the file it went
// to; a spool command has no file to name; a receipt not printed keeps its
// box and is not called printed.
TEST_F(DeskNoticesTest, ALendingNamesItsReceiptAndWhereItWent) {
  PrepareLoans();
  Keys("1").Enter().Keys("0001").Enter().Keys("K3").Enter().F(10).PrintToFile().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Notices(), (std::vector<std::string>{PrintFileNotice(), "KVITTO 2 ÄR UTSKRIVET !"}));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(DeskNoticesTest, AReceiptThroughASpoolCommandNamesNoFile) {
  PrepareLoans();
  ::setenv("KEYRENTAL_LPT1", ("|cat > '" + work_ + "/spooled'").c_str(), 1);
  // The printer list: SYSTEM (LPT1), TEXTFIL, PRINTFIL.DAT.
  Keys("1").Enter().Keys("0001").Enter().Keys("K3").Enter().F(10).Enter().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Notices(), std::vector<std::string>{"KVITTO 2 ÄR UTSKRIVET !"});
  EXPECT_NE(WorkFile("spooled").find("Kvittonr:     2"), std::string::npos);
}

TEST_F(DeskNoticesTest, AReceiptNotPrintedKeepsItsBox) {
  PrepareLoans();
  Keys("1").Enter().Keys("0001").Enter().Keys("K3").Enter().F(10).Esc().Dismiss().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"LÅNET ÄR REGISTRERAT, KVITTOT ÄR EJ UTSKRIVET !"});
  EXPECT_EQ(Notices(), std::vector<std::string>{});
  EXPECT_EQ(PostsOf("UTREG").size(), 3u);
}

// "Inlämning.": the keys taken back are counted, one key in the singular;
// F10 without a key stores nothing and counts nothing.
struct ReturnCase {
  int keys;  // loans chosen from the table, in its order
  std::vector<std::string> notices;
};

class ReturnNoticeTest : public DeskNoticesTest, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(ReturnNoticeTest, AReturnCountsTheKeysTakenBack) {
  const ReturnCase& c = GetParam();
  PrepareLoans();
  Keys("2").Enter().Enter();  // today, customer 0001
  for (int i = 0; i < c.keys; ++i) Ext(kScanDown, i).Enter();
  F(10).Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Notices(), c.notices);
  EXPECT_EQ(PostsOf("UTREG").size(), static_cast<size_t>(2 - c.keys));
}

INSTANTIATE_TEST_SUITE_P(Counts, ReturnNoticeTest,
                         ::testing::Values(ReturnCase{0, {}}, ReturnCase{1, {"1 NYCKEL ÄR INLÄMNAD !"}},
                                           ReturnCase{2, {"2 NYCKLAR ÄR INLÄMNADE !"}}));

// "Snabbinlämning.": after the last number and the printout of the keys
// returned, the batch is counted; a number that returns nothing is not
// counted, and no return says nothing.
TEST_F(DeskNoticesTest, AQuickReturnCountsTheBatchAfterItsPrintout) {
  PrepareLoans();
  Keys("5").Enter().Keys("K1\rK99\rK3\rK2\r").Esc().PrintToFile();
  Keys("5").Enter().Keys("K1\r").Esc().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Notices(), (std::vector<std::string>{PrintFileNotice(), "2 NYCKLAR ÄR INLÄMNADE !"}));
  EXPECT_TRUE(PostsOf("UTREG").empty());
}

}  // namespace
}  // namespace keyrental::app::testing
