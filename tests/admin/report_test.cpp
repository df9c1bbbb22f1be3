// keyrental-admin report: the executable on a seeded data root with the date
// fixed by faketime. The rows are the ones the desk's lists are built from
// (registers/loan_reports.h), with names, in UTF-8 CSV; the history by a
// period; quoting of names that hold the separator or a double quote.
// Skipped when faketime is missing.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/dos_names.h"
#include "recordmgr/recordmgr.h"
#include "registers/loan_reports.h"
#include "registers/registers.h"
#include "registers/station_claim.h"
#include "repair_csv.h"
#include "screen/screen.h"
#include "support/keyrental_root.h"
#include "support/register_posts.h"
#include "text/cp437.h"

namespace keyrental::admin {
namespace {

bool HaveFaketime() { return std::system("command -v faketime >/dev/null 2>&1") == 0; }

struct ToolRun {
  int code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// The executable with `args` on 2027-01-20 (faketime); a sanitizer build's
// runtime need not come first when libfaketime is preloaded.
ToolRun RunOnTheDay(const std::string& args, const std::string& work) {
  const std::string err_file = work + "/stderr.txt";
  std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" "
                        "faketime '2027-01-20 10:00:00' '" +
                        std::string(KEYRENTAL_ADMIN_PATH) + "' " + args + " 2>'" + err_file + "'";
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
  int status = ::pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err_file, std::ios::binary);
  run.err.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lines joined with CR LF, each ended by one.
std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A desk's day on 2027-01-20 with a loan period of 14 days: customers whose
// names hold ";" and "," and a double quote, loans of a key and a customer
// the registers lack, and a history across December 2026.
test_support::KeyRentalSeed DeskSeed() {
  test_support::KeyRentalSeed seed;
  seed.keys = {{"K1", "Entr\xC3\xA9", "*"},
               {"K2", "Garage; port", "*"},
               {"K3", "F\xC3\xB6rr\xC3\xA5" "d", "*"},
               {"K10", "Cykel", "*"}};
  seed.customers = {{"0001", "Berg; \"Anna\"", "Gatan 1", "111 11 Stad", "08-123 45", "KQ"},
                    {"0002", "Ek, Bo", "V\xC3\xA4gen 2", "222 22 By", "031-1", ""},
                    {"0003", "\xC3\x96" "berg", "", "", "", ""}};
  seed.loans = {{"K1", "0001", "12", "261201"},    // 50 days out, 36 over
                {"K2", "0002", "13", "270110"},    // 10 days
                {"K3", "0003", "14", "270105"},    // 15 days, 1 over
                {"K10", "0009", "15", "270106"},   // 14 days: the period's last day; no such customer
                {"K7", "0002", "16", "261220"}};   // 31 days, 17 over; no such key
  seed.history = {{"K1", "0001", "000012", "261201", "", "", ""},
                  {"K2", "0002", "000010", "261115", "261205", "", ""},
                  {"K3", "0003", "000011", "261120", "261130", "", ""},
                  {"K2", "0002", "000013", "270110", "", "", ""},
                  {"K3", "0001", "000009", "261010", "270102", "", ""},
                  {"K10", "0009", "000008", "261224", "261227", "", ""},
                  {"K7", "0002", "000016", "261220", "", "DESK1", ""}};
  return seed;
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveFaketime()) GTEST_SKIP() << "needs faketime";
    root_.emplace("report", DeskSeed());
    at_ = " --root '" + root_->path() + "'";
    ToolRun config = RunOnTheDay("config LANETID=14" + at_, root_->path());
    ASSERT_EQ(config.code, 0) << config.err;
  }
  void TearDown() override {
    registers::ReleaseFolderClaim();
    registers::ResetRegistersForTest();
    recordmgr::ResetRecordManagerForTest();
    platform::SetConsole(nullptr);
  }
  ToolRun Report(const std::string& args) { return RunOnTheDay("report" + at_ + " " + args, root_->path()); }

  std::optional<test_support::KeyRentalRoot> root_;
  std::string at_;
};

const std::string kOverdueHeader = "Nyckelnr,Beskrivning,Kundnr,Kundnamn,Telefon,Kvitto,Utdatum,Dagar,Dagar \xC3\xB6ver";

TEST_F(ReportTest, OverdueLoansByDaysOutWithNamesAndPhones) {
  const std::string file = root_->path() + "/overdue.csv";
  ToolRun run = Report("overdue --csv '" + file + "'");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "report overdue: 3 row(s) written to " + file + "\n");
  EXPECT_EQ(ReadFile(file), Crlf({kOverdueHeader,
                                  "K1,Entr\xC3\xA9,0001,\"Berg; \"\"Anna\"\"\",08-123 45,12,2026-12-01,50,36",
                                  "K7,FINNS EJ I NYCKELREG !,0002,\"Ek, Bo\",031-1,16,2026-12-20,31,17",
                                  "K3,F\xC3\xB6rr\xC3\xA5" "d,0003,\xC3\x96" "berg,,14,2027-01-05,15,1"}));
  // Semicolons: the name with ";" is quoted, the one with "," no longer.
  run = Report("overdue --delimiter ';'");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, Crlf({"Nyckelnr;Beskrivning;Kundnr;Kundnamn;Telefon;Kvitto;Utdatum;Dagar;Dagar \xC3\xB6ver",
                           "K1;Entr\xC3\xA9;0001;\"Berg; \"\"Anna\"\"\";08-123 45;12;2026-12-01;50;36",
                           "K7;FINNS EJ I NYCKELREG !;0002;Ek, Bo;031-1;16;2026-12-20;31;17",
                           "K3;F\xC3\xB6rr\xC3\xA5" "d;0003;\xC3\x96" "berg;;14;2027-01-05;15;1"}));
  EXPECT_EQ(run.err, "");
}

// The rows are the ones the desk's lists are built from: the same loans in
// the same order, the same names and days, as the row builders give them
// for that day read in this process.
TEST_F(ReportTest, TheRowsAreTheOnesTheDesksListsAreBuiltFrom) {
  ToolRun out = Report("out");
  ASSERT_EQ(out.code, 0) << out.err;
  EXPECT_EQ(out.out,
            Crlf({"Nyckelnr,Beskrivning,Kundnr,Kundnamn,Kvitto,Utdatum,Dagar,F\xC3\xB6rsenad",
                  "K1,Entr\xC3\xA9,0001,\"Berg; \"\"Anna\"\"\",12,2026-12-01,50,F\xC3\x96RSENAD",
                  "K10,Cykel,0009,FINNS EJ I KUNDREG !,15,2027-01-06,14,",
                  "K2,Garage; port,0002,\"Ek, Bo\",13,2027-01-10,10,",
                  "K3,F\xC3\xB6rr\xC3\xA5" "d,0003,\xC3\x96" "berg,14,2027-01-05,15,F\xC3\x96RSENAD",
                  "K7,FINNS EJ I NYCKELREG !,0002,\"Ek, Bo\",16,2026-12-20,31,F\xC3\x96RSENAD"}));
  ToolRun overdue = Report("overdue --delimiter '\t'");
  ASSERT_EQ(overdue.code, 0) << overdue.err;

  platform::ScriptConsole console;
  platform::SetDataRoot(root_->path());
  platform::SetConsole(&console);
  screen::InitScreen();
  recordmgr::InitRecordManager();
  registers::ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, false);
  std::vector<registers::RegisterHandle> handles;
  for (const char* name : {"UTREG", "KUNDREG", "NYCKREG"}) {
    registers::RegisterHandle handle = 0;
    ASSERT_TRUE(registers::OpenRegister(handle, test_support::DeskRegisterPath(name), 'C').ok()) << name;
    registers::SelectKey(handle, 1);
    handles.push_back(handle);
  }
  std::vector<registers::LoanRow> loans = registers::LoansOutRows(handles[0], handles[1], handles[2], "270120", 14);
  std::vector<registers::LoanRow> late = registers::OverdueRows(loans);
  ASSERT_EQ(registers::CloseAllRegisters().error, 0);

  // Column by column: key, customer number and name, phone, days.
  auto cells = [](const std::string& text, char separator) {
    std::vector<repair::CsvRecord> records;
    std::string error;
    EXPECT_TRUE(repair::ParseCsv(text, &records, &error, separator)) << error;
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 1; i < records.size(); ++i) rows.push_back(records[i].fields);  // after the header
    return rows;
  };
  std::vector<std::vector<std::string>> out_rows = cells(out.out, ',');
  ASSERT_EQ(out_rows.size(), loans.size());
  for (size_t i = 0; i < loans.size(); ++i) {
    EXPECT_EQ(out_rows[i][0], loans[i].key_number) << i;
    EXPECT_EQ(out_rows[i][2], loans[i].customer_number) << i;
    EXPECT_EQ(out_rows[i][3], text::Cp437ToUtf8(loans[i].customer_name)) << i;
    EXPECT_EQ(out_rows[i][out_rows[i].size() - 2], std::to_string(loans[i].days_out)) << i;
  }
  std::vector<std::vector<std::string>> late_rows = cells(overdue.out, '\t');
  ASSERT_EQ(late_rows.size(), late.size());
  for (size_t i = 0; i < late.size(); ++i) {
    ASSERT_EQ(late_rows[i].size(), 9u) << i;
    EXPECT_EQ(late_rows[i][0], late[i].key_number) << i;
    EXPECT_EQ(late_rows[i][3], text::Cp437ToUtf8(late[i].customer_name)) << i;
    EXPECT_EQ(late_rows[i][4], text::Cp437ToUtf8(late[i].telephone)) << i;
    EXPECT_EQ(late_rows[i][7], std::to_string(late[i].days_out)) << i;
    EXPECT_EQ(late_rows[i][8], std::to_string(late[i].days_over)) << i;
  }
}

// The history of a period: every loan out on one of its days, newest
// first, whichever way the dates are given.
TEST_F(ReportTest, TheHistoryOfAPeriodNewestFirst) {
  const std::string header = "Kvitto,Nyckelnr,Beskrivning,Kundnr,Kundnamn,Utdatum,Indatum,Utstation,Instation";
  const std::string k10 = "8,K10,Cykel,0009,FINNS EJ I KUNDREG !,2026-12-24,2026-12-27,,";
  const std::string k7 = "16,K7,FINNS EJ I NYCKELREG !,0002,\"Ek, Bo\",2026-12-20,,DESK1,";
  const std::string k1 = "12,K1,Entr\xC3\xA9,0001,\"Berg; \"\"Anna\"\"\",2026-12-01,,,";
  const std::string k3_before = "11,K3,F\xC3\xB6rr\xC3\xA5" "d,0003,\xC3\x96" "berg,2026-11-20,2026-11-30,,";
  const std::string k2 = "10,K2,Garage; port,0002,\"Ek, Bo\",2026-11-15,2026-12-05,,";
  const std::string k3 = "9,K3,F\xC3\xB6rr\xC3\xA5" "d,0001,\"Berg; \"\"Anna\"\"\",2026-10-10,2027-01-02,,";
  const std::string k2_after = "13,K2,Garage; port,0002,\"Ek, Bo\",2027-01-10,,,";
  struct Case {
    std::string period;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"--from 261201 --to 261231", {k10, k7, k1, k2, k3}},
      {"--from 2026-12-01 --to=2026-12-31", {k10, k7, k1, k2, k3}},
      {"--from=261205 --to 2026-12-05", {k1, k2, k3}},        // returned that day, or out through it
      {"--from 261206 --to 261219", {k1, k3}},                // only the keys out through it
      {"--from 270111", {k2_after, k7, k1}},                  // to the last loan
      {"--to 261130", {k3_before, k2, k3}},                   // from the first
      {"", {k2_after, k10, k7, k1, k3_before, k2, k3}},
      {"--from 1980-01-01 --to 1999-12-31", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    ToolRun run = Report("history " + c.period);
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<std::string> lines = {header};
    lines.insert(lines.end(), c.rows.begin(), c.rows.end());
    EXPECT_EQ(run.out, Crlf(lines));
  }
}

TEST_F(ReportTest, BadCommandLinesAreUsageErrors) {
  struct Case {
    std::string args;
    std::string error;
  };
  const Case cases[] = {
      {"", "report needs one of out, overdue and history"},
      {"out overdue", "report needs one of out, overdue and history"},
      {"lent", "unknown report lent (out, overdue or history)"},
      {"out --from 261201", "--from and --to choose the period of the history report only"},
      {"overdue --to 261201", "--from and --to choose the period of the history report only"},
      {"history --from 261301", "--from 261301 is no calendar date"},
      {"history --to 2027-02-29", "--to 2027-02-29 is no calendar date"},
      {"history --from 26-12-01", "--from needs a date YYMMDD or YYYY-MM-DD (not \"26-12-01\")"},
      {"history --from 20261201", "--from needs a date YYMMDD or YYYY-MM-DD (not \"20261201\")"},
      {"history --from 1979-12-31", "--from 1979-12-31: the desk's dates run from 1980-01-01 to 2079-12-31"},
      {"history --to 2080-01-01", "--to 2080-01-01: the desk's dates run from 1980-01-01 to 2079-12-31"},
      {"history --from 261231 --to 2026-12-01", "--from 261231 lies after --to 2026-12-01"},
      {"history --from", "--from needs a value"},
      {"history --from=", "--from needs a value"},
      {"history --to ''", "--to needs a value"},
      {"out --delimiter '|'", "--delimiter needs one character: ',' (the default), ';' or a tab (not \"|\")"},
      {"out --replace", "unknown option --replace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ToolRun run = Report(c.args);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err.rfind("keyrental-admin: " + c.error + "\n\nusage: keyrental-admin report", 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
  ToolRun help = Report("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("usage: keyrental-admin report [--root DIR] out|overdue|history", 0), 0u) << help.out;
}

// A report reads the registers single-user: while a desk runs it is refused
// and writes nothing; a register missing or damaged, or a file that cannot
// be written, is a failure, and the file named stays as it was.
TEST_F(ReportTest, FailuresWriteNothing) {
  const std::string file = root_->path() + "/report.csv";
  {
    platform::SetDataRoot(root_->path());
    registers::Claim desk = registers::ClaimFolder("C:\\ZEK\\NYCKEL\\DATA\\", true);
    ASSERT_TRUE(desk.made());
    ToolRun run = Report("out --csv '" + file + "'");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err,
              "keyrental-admin: report: the registers in C:\\ZEK\\NYCKEL\\DATA\\ are in use by a desk in network "
              "mode (keyrental --network); close every desk first; nothing written\n");
    EXPECT_FALSE(std::filesystem::exists(file));
    registers::ReleaseFolderClaim();
  }
  ToolRun run = Report("out --csv '" + root_->path() + "'");
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("keyrental-admin: report out: cannot write " + root_->path()), std::string::npos) << run.err;

  std::ofstream(file, std::ios::binary) << "old";
  for (const char* extension : {".DAT", ".IX", ".SYS"}) {
    std::filesystem::remove(root_->Host(std::string("C/ZEK/NYCKEL/DATA/HISTREG") + extension));
  }
  run = Report("history --csv '" + file + "'");
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err,
            "keyrental-admin: report history: C:\\ZEK\\NYCKEL\\DATA\\HISTREG is missing (keyrental-admin init "
            "makes the desk's registers)\n");
  EXPECT_EQ(ReadFile(file), "old");
  // The other reports do without the history.
  run = Report("overdue --csv '" + file + "'");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ReadFile(file).rfind(kOverdueHeader + "\r\nK1,", 0), 0u);

  // A register left in the middle of a change (its update flag 1) is
  // refused by the register layer as the desk refuses it.
  {
    std::fstream dat(root_->Host("C/ZEK/NYCKEL/DATA/UTREG.DAT"), std::ios::in | std::ios::out | std::ios::binary);
    dat.seekp(20);
    dat.put('\x01');
  }
  run = Report("out --csv '" + file + "'");
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err,
            "keyrental-admin: report out: the registers could not be read: the register layer stopped; message: "
            "ISAMFEL 10010: Index file probably corrupt >06-1< !\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadFile(file).rfind(kOverdueHeader + "\r\nK1,", 0), 0u);
}

}  // namespace
}  // namespace keyrental::admin
