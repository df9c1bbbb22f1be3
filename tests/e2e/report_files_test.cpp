// keyrental-admin report beside the desk's lists on the same data root and
// the same day: the overdue list ("Försenade nycklar.") and December's
// history report ("Historik." "Period.") printed by the desk to PRINTFIL.DAT
// are, line for line, the printouts the report's CSV rows make in the
// lists' page layout: the same rows, in the same order, with the same
// names, phones, dates and days.
#include <sstream>
#include <string>
#include <vector>

#include "admin.h"
#include "desk_fixture.h"
#include "expected_pages.h"
#include "platform/clock.h"
#include "repair_csv.h"

namespace keyrental::app::testing {
namespace {

class ReportFilesTest : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    platform::SetToday({2027, 1, 15});
    AddPosts("KUNDREG", {{"0001", "Berg; \"Anna\"", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"},
                         {"0002", "Ek, Bertil", "Malmvägen 7", "972 32 Luleå", "0920-555", "SSAB"},
                         {"0003", "Cecilia Öst", "Ekvägen 3", "903 30 Umeå", "090-777", ""}});
    AddPosts("NYCKREG", {{"K1", "A-entré"}, {"K10", "D-vind"}, {"K2", "B-förråd"}, {"K3", "C-garage"},
                         {"K4", "E-tak"}});
  }
  void Admin(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    ASSERT_EQ(admin::RunAdmin(args, out, err), 0) << err.str();
  }
  // The rows of a report written to FILE under the work folder (UTF-8), after the header.
  std::vector<std::vector<std::string>> Report(const std::vector<std::string>& args, const std::string& header) {
    std::vector<std::string> command = {"report", "--root", root_, "--csv", work_ + "/report.csv"};
    command.insert(command.end(), args.begin(), args.end());
    Admin(command);
    std::vector<admin::repair::CsvRecord> records;
    std::string error;
    EXPECT_TRUE(admin::repair::ParseCsv(WorkFile("report.csv"), &records, &error, ';')) << error;
    std::vector<std::vector<std::string>> rows;
    if (records.empty()) return rows;
    std::string names;
    for (const std::string& name : records[0].fields) names += (names.empty() ? "" : ";") + name;
    EXPECT_EQ(names, header);
    for (size_t i = 1; i < records.size(); ++i) rows.push_back(records[i].fields);
    return rows;
  }
};

TEST_F(ReportFilesTest, TheOverdueReportHoldsTheRowsOfTheDesksOverdueList) {
  AddPosts("UTREG", {{"K1", "0001", "3", "261220"},    // 26 days
                     {"K2", "0002", "4", "261230"},    // 16 days
                     {"K3", "0001", "5", "270105"},    // 10 days: not overdue
                     {"K10", "0003", "6", "261201"},   // 45 days
                     {"K4", "0007", "7", "261225"}});  // 21 days, customer gone
  Admin({"config", "--root", root_, "LANETID=14"});
  Keys("38").F(1).PrintToFile().Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  std::vector<std::vector<std::string>> rows =
      Report({"overdue", "--delimiter", ";"},
             "Nyckelnr;Beskrivning;Kundnr;Kundnamn;Telefon;Kvitto;Utdatum;Dagar;Dagar över");
  ASSERT_EQ(rows.size(), 4u);
  std::vector<std::string> lines;
  for (const std::vector<std::string>& r : rows) {
    ASSERT_EQ(r.size(), 9u);
    lines.push_back(PadTo(r[0], 10) + PadTo(r[2], 7) + PadTo(r[3], 26) + PadTo(r[4], 12) + PadTo(r[6], 11) +
                    RightIn(r[7], 5));
  }
  EXPECT_EQ(WorkFile("PRINTFIL.DAT"),
            ExpectedListPrintout("2027-01-15", "FÖRSENADE NYCKLAR",
                                 "Nyckelnr  Kundnr Kundnamn                  Telefon     Utdatum    Dagar", lines));
  // What the report adds to the desk's columns.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"K10", "D-vind", "0003", "Cecilia Öst", "090-777", "6", "2026-12-01",
                                               "45", "31"}));
  EXPECT_EQ(rows[2][3], "FINNS EJ I KUNDREG !");
  EXPECT_EQ(rows[1][3], "Berg; \"Anna\"");
}

TEST_F(ReportFilesTest, DecembersHistoryReportHoldsTheRowsOfTheDesksPeriodReport) {
  auto lend = [&](const std::string& date, const std::string& customer, const std::vector<std::string>& keys) {
    Keys("1").Keys(date).Enter().Keys(customer).Enter();
    for (const std::string& key : keys) Keys(key).Enter();
    F(10).PrintToFile();
  };
  auto give_back = [&](const std::string& date, const std::string& customer, const std::vector<std::string>& keys) {
    Keys("2").Keys(date).Enter().Keys(customer).Enter();
    for (const std::string& key : keys) Keys(key).Enter();
    F(10);
  };
  lend("261115", "1", {"K4"});  // receipt 1, back in November
  give_back("261120", "1", {"K4"});
  lend("261125", "1", {"K1"});  // receipt 2, back in December
  lend("261201", "2", {"K2", "K3"});  // receipt 3, back in December and January
  give_back("261203", "1", {"K1"});
  lend("261215", "3", {"K10"});  // receipt 4, still out
  give_back("261220", "2", {"K2"});
  give_back("270105", "2", {"K3"});
  lend("270110", "1", {"K1"});  // receipt 5, lent after December
  // Printed to PRINTFIL.DAT, which each printout writes anew.
  Keys("37").Keys("3").Keys("261201").Enter().Keys("261231").Enter().F(1).PrintToFile().Esc().Esc();
  Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  std::vector<std::vector<std::string>> rows =
      Report({"history", "--from", "2026-12-01", "--to", "261231", "--delimiter=;"},
             "Kvitto;Nyckelnr;Beskrivning;Kundnr;Kundnamn;Utdatum;Indatum;Utstation;Instation");
  ASSERT_EQ(rows.size(), 4u);
  std::vector<std::string> lines;
  for (const std::vector<std::string>& r : rows) {
    ASSERT_EQ(r.size(), 9u);
    lines.push_back(PadTo(r[0], 7) + PadTo(r[1], 10) + PadTo(r[3], 7) + PadTo(r[4], 26) + PadTo(r[5], 11) + Cp(r[6]));
  }
  EXPECT_EQ(WorkFile("PRINTFIL.DAT"),
            ExpectedListPrintout("2027-01-15", "HISTORIK 2026-12-01 - 2026-12-31",
                                 "Kvitto Nyckelnr  Kundnr Kundnamn                  Utdatum    Indatum", lines));
  EXPECT_EQ(rows[3], (std::vector<std::string>{"2", "K1", "A-entré", "0001", "Berg; \"Anna\"", "2026-11-25",
                                               "2026-12-03", "", ""}));
}

}  // namespace
}  // namespace keyrental::app::testing
