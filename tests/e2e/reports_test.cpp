// The reports on loans through the main menu with a fixed date: the overdue
// loans ("Försenade nycklar.") with their phones and the reminder letters,
// a period's history ("Historik." "Period."), and a day's returns printed
// again from the history ("Inkomna nycklar, historik.") after "Inkomna
// nycklar" removed them. Printouts go to PRINTFIL.DAT and are compared byte
// for byte with the page layouts (expected_pages.h).
#include <sstream>
#include <string>
#include <vector>

#include "admin.h"
#include "desk_fixture.h"
#include "expected_pages.h"
#include "platform/clock.h"

namespace keyrental::app::testing {
namespace {

const char kToday[] = "2027-01-15";

class ReportsTest : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    platform::SetToday({2027, 1, 15});
    AddPosts("KUNDREG", {{"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"},
                         {"0002", "Bertil Berg", "Malmvägen 7", "972 32 Luleå", "0920-555", "SSAB"},
                         {"0003", "Cecilia Ek", "Ekvägen 3", "903 30 Umeå", "090-777", ""}});
    AddPosts("NYCKREG", {{"K1", "A-entré"}, {"K10", "D-vind"}, {"K2", "B-förråd"}, {"K3", "C-garage"},
                         {"K4", "E-tak"}, {"K5", "F-källare"}});
  }
  void SetLoanPeriod(const std::string& days) {
    std::ostringstream out, err;
    ASSERT_EQ(admin::RunAdmin({"config", "--root", root_, "LANETID=" + days}, out, err), 0) << err.str();
  }
  // "Utlämning." on `date` to `customer` (typed) of the keys (typed), the
  // receipt to PRINTFIL.DAT.
  ReportsTest& Lend(const std::string& date, const std::string& customer, const std::vector<std::string>& keys) {
    Keys("1").Keys(date).Enter().Keys(customer).Enter();
    for (const std::string& key : keys) Keys(key).Enter();
    F(10).PrintToFile();
    return *this;
  }
  // "Inlämning." on `date` by `customer` of the keys (typed).
  ReportsTest& Return(const std::string& date, const std::string& customer, const std::vector<std::string>& keys) {
    Keys("2").Keys(date).Enter().Keys(customer).Enter();
    for (const std::string& key : keys) Keys(key).Enter();
    F(10);
    return *this;
  }
  // The last page that showed `utf8` on row `row`.
  const platform::TextPage* PageShowing(const std::string& utf8, int row) const {
    const platform::TextPage* found = nullptr;
    for (const platform::TextPage& page : console.pages) {
      if (TrimmedRow(page, row).find(utf8) != std::string::npos) found = &page;
    }
    return found;
  }
  // The table of a report page ends on row 21, the legend's frame begins on
  // row 22 and names the keys given, and no key that does nothing there.
  void ExpectTableAboveLegend(const platform::TextPage& page, const std::vector<std::string>& legend) {
    EXPECT_NE(TrimmedRow(page, 21).find("╚"), std::string::npos) << PageText(page);
    EXPECT_EQ(TrimmedRow(page, 22).find("╚"), std::string::npos) << PageText(page);
    EXPECT_EQ(TrimmedRow(page, 22).find("║"), std::string::npos) << PageText(page);
    std::string bar = TrimmedRow(page, 23) + TrimmedRow(page, 24);
    for (const std::string& text : legend) EXPECT_NE(bar.find(text), std::string::npos) << text << "\n" << bar;
    for (const char* idle : {"F10", "F3", "Bekräfta"}) EXPECT_EQ(bar.find(idle), std::string::npos) << idle;
  }
  // The loans of the overdue tests, today 2027-01-15.
  void AddLoans() {
    AddPosts("UTREG", {{"K1", "0001", "3", "261220"},    // 26 days
                       {"K2", "0002", "4", "261230"},    // 16 days
                       {"K3", "0001", "5", "270105"},    // 10 days: not overdue
                       {"K10", "0003", "6", "261201"},   // 45 days
                       {"K4", "0007", "7", "261225"},    // 21 days, customer gone
                       {"K5", "0001", "8", "261215"}});  // 31 days
  }
};

std::string OverdueLine(const std::string& key, const std::string& customer, const std::string& name,
                        const std::string& phone, const std::string& date, int days) {
  return PadTo(key, 10) + PadTo(customer, 7) + PadTo(name, 26) + PadTo(phone, 12) + PadTo(date, 11) +
         RightIn(std::to_string(days), 5);
}

TEST_F(ReportsTest, OverdueLoansOnlyMostDaysOutFirstWithPhonesOnScreenAndPaper) {
  AddLoans();
  SetLoanPeriod("14");
  Keys("38").F(1).PrintToFile().Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  std::vector<std::string> lines = {
      OverdueLine("K10", "0003", "Cecilia Ek", "090-777", "2026-12-01", 45),
      OverdueLine("K5", "0001", "Anna Andersson", "0980-12345", "2026-12-15", 31),
      OverdueLine("K1", "0001", "Anna Andersson", "0980-12345", "2026-12-20", 26),
      OverdueLine("K4", "0007", "FINNS EJ I KUNDREG !", "", "2026-12-25", 21),
      OverdueLine("K2", "0002", "Bertil Berg", "0920-555", "2026-12-30", 16),
  };
  EXPECT_EQ(WorkFile("PRINTFIL.DAT"),
            ExpectedListPrintout(kToday, "FÖRSENADE NYCKLAR",
                                 "Nyckelnr  Kundnr Kundnamn                  Telefon     Utdatum    Dagar", lines));
  const platform::TextPage* table = PageShowing("FÖRSENADE NYCKLAR", 5);
  ASSERT_NE(table, nullptr);
  EXPECT_NE(TrimmedRow(*table, 8).find("║K10      │0003  │Cecilia Ek          │090-777    │261201 │   45║"),
            std::string::npos)
      << PageText(*table);
  EXPECT_NE(TrimmedRow(*table, 12).find("║K2       │0002  │Bertil Berg         │0920-555   │261230 │   16║"),
            std::string::npos)
      << PageText(*table);
  EXPECT_EQ(TrimmedRow(*table, 13).find("K3"), std::string::npos) << "K3 is 10 days out, within the period";
  ExpectTableAboveLegend(*table, {"F1=Utskrift", "F2=Påminnelsebrev", "ESC=Avbryt"});
}

TEST_F(ReportsTest, NoLoanPeriodOrNothingOverdueIsSaid) {
  AddLoans();
  Keys("38").Dismiss().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  SetLoanPeriod("60");
  Keys("38").Dismiss().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"INGEN LÅNETID ÄR INSTÄLLD !", "INGA NYCKLAR ÄR FÖRSENADE !"}));
  EXPECT_FALSE(WorkFileExists("PRINTFIL.DAT"));
}

std::string LetterLine(const std::string& key, const std::string& description, const std::string& receipt,
                       const std::string& date, int days_over) {
  return PadTo(key, 11) + PadTo(description, 31) + PadTo(receipt, 7) + PadTo(date, 11) +
         RightIn(std::to_string(days_over), 10);
}

// One page to each customer with overdue keys, in customer-number order,
// the keys most days first; K3 of 0001 is within the period and is left
// out.
TEST_F(ReportsTest, AReminderLetterPerCustomerWithOverdueKeys) {
  AddLoans();
  SetLoanPeriod("14");
  Keys("38").F(2).PrintToFile().Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  std::string expected =
      ExpectedReminderLetter(kToday, {"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna"}, 14,
                             {LetterLine("K5", "F-källare", "8", "2026-12-15", 17),
                              LetterLine("K1", "A-entré", "3", "2026-12-20", 12)}) +
      ExpectedReminderLetter(kToday, {"0002", "Bertil Berg", "Malmvägen 7", "972 32 Luleå"}, 14,
                             {LetterLine("K2", "B-förråd", "4", "2026-12-30", 2)}) +
      ExpectedReminderLetter(kToday, {"0003", "Cecilia Ek", "Ekvägen 3", "903 30 Umeå"}, 14,
                             {LetterLine("K10", "D-vind", "6", "2026-12-01", 31)}) +
      ExpectedReminderLetter(kToday, {"0007", "FINNS EJ I KUNDREG !", "", ""}, 14,
                             {LetterLine("K4", "E-tak", "7", "2026-12-25", 7)});
  std::string printed = WorkFile("PRINTFIL.DAT");
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(LineCount(expected), 4u * 50u) << "50 lines a letter up to 30 keys";
}

std::string PeriodLine(const std::string& receipt, const std::string& key, const std::string& customer,
                       const std::string& name, const std::string& out_date, const std::string& in_date) {
  return PadTo(receipt, 7) + PadTo(key, 10) + PadTo(customer, 7) + PadTo(name, 26) + PadTo(out_date, 11) +
         Cp(in_date);
}

// Lendings and returns made at the desk from November to January; the
// December report holds what was out on some day of December: lent in it,
// returned in it, or out across it, newest first, with the customers' names.
TEST_F(ReportsTest, DecembersReportListsWhatWentOutAndCameBackNewestFirst) {
  Lend("261115", "1", {"K4"});                // receipt 1, back in November
  Return("261120", "1", {"K4"});
  Lend("261125", "1", {"K1"});                // receipt 2, back in December
  Lend("261201", "2", {"K2", "K3"});          // receipt 3, back in December and January
  Return("261203", "1", {"K1"});
  Lend("261215", "3", {"K10"});               // receipt 4, still out
  Return("261220", "2", {"K2"});
  Return("270105", "2", {"K3"});
  Lend("270110", "1", {"K1"});                // receipt 5, lent after December
  // "Historik." "Period.", 2026-12-01 to 2026-12-31, printed with F1.
  Keys("37").Keys("3").Keys("261201").Enter().Keys("261231").Enter().F(1).PrintToFile().Esc().Esc();
  Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  std::vector<std::string> lines = {
      PeriodLine("4", "K10", "0003", "Cecilia Ek", "2026-12-15", ""),
      PeriodLine("3", "K2", "0002", "Bertil Berg", "2026-12-01", "2026-12-20"),
      PeriodLine("3", "K3", "0002", "Bertil Berg", "2026-12-01", "2027-01-05"),
      PeriodLine("2", "K1", "0001", "Anna Andersson", "2026-11-25", "2026-12-03"),
  };
  EXPECT_EQ(WorkFile("PRINTFIL.DAT"),
            ExpectedListPrintout(kToday, "HISTORIK 2026-12-01 - 2026-12-31",
                                 "Kvitto Nyckelnr  Kundnr Kundnamn                  Utdatum    Indatum", lines));
  const platform::TextPage* table = PageShowing("HISTORIK 2026-12-01 - 2026-12-31", 5);
  ASSERT_NE(table, nullptr);
  EXPECT_NE(TrimmedRow(*table, 8).find("║4     │K10      │0003  │Cecilia Ek          │261215 │       ║"),
            std::string::npos)
      << PageText(*table);
  EXPECT_NE(TrimmedRow(*table, 11).find("║2     │K1       │0001  │Anna Andersson      │261125 │261203 ║"),
            std::string::npos)
      << PageText(*table);
  EXPECT_EQ(TrimmedRow(*table, 12).find("K"), std::string::npos) << PageText(*table);
  ExpectTableAboveLegend(*table, {"F1=Utskrift", "ESC=Avbryt"});
}

TEST_F(ReportsTest, APeriodIsAskedAgainWhenItEndsBeforeItBeginsOrHoldsNothing) {
  Keys("37").Keys("3").Keys("261231").Enter().Keys("261201").Enter().Dismiss();
  Keys("261001").Enter().Keys("261031").Enter().Dismiss().Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"FRÅN-DATUMET ÄR SENARE ÄN TILL-DATUMET !",
                                               "INGEN HISTORIK FÖR PERIODEN !"}));
  EXPECT_TRUE(Showed("Från datum: 261001", 4));
  EXPECT_FALSE(WorkFileExists("PRINTFIL.DAT"));
}

// "Inkomna nycklar" prints the day's returns and removes them from the
// in-register; printed again it has nothing. "Inkomna nycklar, historik."
// prints the same page again from the history, byte for byte.
TEST_F(ReportsTest, ADaysReturnsPrintAgainFromTheHistoryAfterInkomnaNycklarRemovedThem) {
  Lend("261210", "1", {"K2", "K1"});
  Lend("261210", "2", {"K10", "K3"});
  Return("261215", "1", {"K2", "K1"});
  Return("261215", "2", {"K10"});
  Return("261216", "2", {"K3"});
  Keys("35").Keys("261215").Enter().PrintToFile().Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  std::string first = WorkFile("PRINTFIL.DAT");
  ASSERT_NE(first.find(Cp("K10       D-vind                         0002   Bertil Berg")), std::string::npos)
      << first;
  EXPECT_EQ(LineCount(first), 8u + 3u);
  EXPECT_EQ(PostsOf("INREG").size(), 1u) << "261216 is left";
  RemoveWorkFile("PRINTFIL.DAT");

  console.pages.clear();
  Keys("35").Keys("261215").Enter().PrintToFile().Dismiss().Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"INGA NYCKLAR INKOMNA 261215"}) << "the described list is empty now";
  RemoveWorkFile("PRINTFIL.DAT");

  console.pages.clear();
  Keys("39").Keys("261214").Enter().Dismiss().Keys("261215").Enter().PrintToFile().Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"INGA NYCKLAR INKOMNA 261214"});
  EXPECT_EQ(WorkFile("PRINTFIL.DAT"), first);
  EXPECT_EQ(PostsOf("INREG").size(), 1u) << "the history's list removes nothing";
  EXPECT_EQ(PostsOf("HISTREG").size(), 4u);
}

// "Utlämnade nycklar." and a key's "Historik." end their tables above the
// legend's frame, whose legend names the keys that work there only (Enter
// in the history prints a receipt copy).
TEST_F(ReportsTest, TheLoansOutAndHistoryTablesEndAboveTheirLegend) {
  AddLoans();
  AddPosts("HISTREG", {{"K1", "0001", "000003", "261220"}, {"K1", "0002", "000001", "261101", "261110"}});
  Keys("36").Esc().Keys("71").Keys("K1").Enter().Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  const platform::TextPage* loans = PageShowing("UTLÄMNADE NYCKLAR", 5);
  ASSERT_NE(loans, nullptr);
  // The lending date as stored, as the described screens show a date.
  EXPECT_NE(TrimmedRow(*loans, 8).find("║K1       │0001  │Anna Andersson        │261220 │26"), std::string::npos)
      << PageText(*loans);
  ExpectTableAboveLegend(*loans, {"F1=Utskrift", "ESC=Avbryt"});
  const platform::TextPage* history = PageShowing("HISTORIK", 5);
  ASSERT_NE(history, nullptr);
  EXPECT_NE(TrimmedRow(*history, 8).find("║3     │K1       │0001"), std::string::npos) << PageText(*history);
  ExpectTableAboveLegend(*history, {"F1=Utskrift", "◄┘=Kvittokopia", "ESC=Avbryt"});
}

// A key's history names the customer of each loan beside the number (one
// deleted since as the receipt copy names it), a customer's history names
// the customer in its title; both show the dates as stored.
TEST_F(ReportsTest, HistoryScreensNameTheCustomers) {
  AddPosts("HISTREG", {{"K1", "0001", "000003", "261220"},
                       {"K1", "0002", "000001", "261101", "261110"},
                       {"K1", "0007", "000002", "261115", "261120"}});
  Keys("37").Keys("1").Keys("K1").Enter().Esc();
  Keys("7").Keys("2").Keys("2").Enter().Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  const platform::TextPage* by_key = PageShowing("HISTORIK FÖR NYCKEL K1", 5);
  ASSERT_NE(by_key, nullptr);
  struct Row {
    int row;
    const char* text;
  } rows[] = {
      {8, "  ║3     │K1       │0001  │Anna Andersson      │261220 │       │               ║"},
      {9, "  ║2     │K1       │0007  │FINNS EJ I KUNDREG !│261115 │261120 │               ║"},
      {10, "  ║1     │K1       │0002  │Bertil Berg         │261101 │261110 │               ║"},
  };
  for (const Row& r : rows) EXPECT_EQ(TrimmedRow(*by_key, r.row), r.text) << PageText(*by_key);
  ExpectTableAboveLegend(*by_key, {"F1=Utskrift", "◄┘=Kvittokopia", "ESC=Avbryt"});
  const platform::TextPage* by_customer = PageShowing("HISTORIK FÖR KUND 0002 Bertil Berg", 5);
  ASSERT_NE(by_customer, nullptr);
  EXPECT_NE(TrimmedRow(*by_customer, 8).find("║1     │K1       │0002  │261101 │261110 │"), std::string::npos)
      << PageText(*by_customer);
  ExpectTableAboveLegend(*by_customer, {"F1=Utskrift", "◄┘=Kvittokopia", "ESC=Avbryt"});
}

TEST_F(ReportsTest, ListorOffersTheNewLinesAfterTheSeven) {
  Keys("3").Keys("7").Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(Showed(" 8. Försenade nycklar.", 14));
  EXPECT_TRUE(Showed(" 9. Inkomna nycklar, historik.", 15));
  EXPECT_TRUE(Showed(" 3. Period.", 9));
}

}  // namespace
}  // namespace keyrental::app::testing
