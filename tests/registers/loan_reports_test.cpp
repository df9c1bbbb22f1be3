// The rows of the reports on loans: dates by the desk's century rule, the
// loans out with names, phones and days, the overdue ones by days out, the
// history of a period newest first, and a day's returns in the order of the
// described "Inkomna nycklar" list.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "register_fixture.h"
#include "registers/history.h"
#include "registers/keyrental_registers.h"
#include "registers/loan_reports.h"
#include "registers/registers.h"

namespace keyrental::registers {
namespace {

using testing::RegisterTest;

// Finds a register's layout by exact name and throws on an unknown one, so a misspelt name fails
// the set-up at once instead of making a register with the wrong fields. The reference leads into
// the list that KeyRentalRegisters() gives; nothing is copied.
const RegisterLayout& Layout(const std::string& name) {
  for (const KeyRentalRegister& reg : KeyRentalRegisters()) {
    if (reg.name == name) return reg.layout;
  }
  throw std::runtime_error("no register " + name);
}

// Two-digit years 00 to 79 fall in the 2000s and 80 to 99 in the 1900s, so 791231 and 800101 stand
// on either side of the turn. Only six digits that form a real day are valid: 240229 passes,
// 250229 does not, as 2025 has no leap day. LongDateText hands a refused text back unchanged.
TEST(ReportDates, DaysAndLongDatesByTheCenturyRule) {
  struct Case {
    const char* date;
    bool valid;
    const char* long_text;
  } cases[] = {
      {"261215", true, "2026-12-15"}, {"000101", true, "2000-01-01"}, {"791231", true, "2079-12-31"},
      {"800101", true, "1980-01-01"}, {"991231", true, "1999-12-31"}, {"240229", true, "2024-02-29"},
      {"250229", false, "250229"},    {"261301", false, "261301"},    {"", false, ""},
      {"2612", false, "2612"},        {"26121a", false, "26121a"},    {"2612150", false, "2612150"},
  };
  for (const Case& c : cases) {
    int32_t day = 0;
    EXPECT_EQ(DayOfDate(c.date, day), c.valid) << c.date;
    EXPECT_EQ(LongDateText(c.date), c.long_text) << c.date;
  }
  struct Span {
    const char* from;
    const char* to;
    int days;
  } spans[] = {
      {"260101", "260101", 0}, {"260101", "260115", 14}, {"991231", "000101", 1},
      {"240228", "240301", 2}, {"260115", "260101", -14}, {"", "260101", 0}, {"260101", "261340", 0},
  };
  // 240228 to 240301 is 2 days because 29 February 2024 lies between, and 991231 to 000101 is 1
  // because the years are 1999 and 2000. A span backwards is negative. If either text is no date
  // the answer is 0, the same as for one and the same day.
  for (const Span& s : spans) EXPECT_EQ(DaysFromTo(s.from, s.to), s.days) << s.from << " " << s.to;
  EXPECT_TRUE(IsOverdue(15, 14));
  EXPECT_FALSE(IsOverdue(14, 14)) << "the last day of the period";
  EXPECT_FALSE(IsOverdue(500, 0)) << "no loan period";
}

// Every test starts with two customers, three keys and no loans or history. Loans naming any other
// customer or key number therefore exercise the rows for deleted ones.
class LoanReportsTest : public RegisterTest {
 protected:
  void SetUp() override {
    RegisterTest::SetUp();
    // Each register must be made on disk before the Open calls below can give a handle to it.
    for (const char* name : {"NYCKREG", "KUNDREG", "UTREG", "HISTREG"}) Make(name, Layout(name));
    out_ = Open("UTREG");
    history_ = Open("HISTREG");
    customers_ = Open("KUNDREG");
    keys_ = Open("NYCKREG");
    Add(customers_, {"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"});
    Add(customers_, {"0002", "Bertil Berg", "Malmv\x84gen 7", "972 32 Lule\x86", "0920-555", "SSAB"});
    Add(keys_, {"K1", "A-entr\x82"});
    Add(keys_, {"K10", "D-vind"});
    // The literal is split before the d because a hex escape takes in every hex digit that
    // follows; unsplit, the d would become part of the escape.
    Add(keys_, {"K2", "B-f\x94rr\x86" "d"});
  }
  void Add(int16_t handle, const std::vector<std::string>& fields) {
    Post post;
    // Post fields are numbered from 1, the vector from 0: fields[0] goes to Field(1).
    for (size_t i = 0; i < fields.size(); ++i) post.Field(static_cast<int>(i) + 1) = fields[i];
    int32_t number = 0;
    // A failed ASSERT here leaves only Add, not the calling test, which runs on and is still
    // reported as failed.
    ASSERT_EQ(AddPost(handle, number, post).error, 0);
  }
  // Folds a row into a text such as "K1/3", so one comparison checks both which loans came and
  // their order. The receipt tells apart several loans of the same key.
  static std::vector<std::string> KeysOf(const std::vector<LoanRow>& rows) {
    std::vector<std::string> keys;
    for (const LoanRow& row : rows) keys.push_back(row.key_number + "/" + row.receipt);
    return keys;
  }
  static std::vector<std::string> KeysOf(const std::vector<HistoryRow>& rows) {
    std::vector<std::string> keys;
    for (const HistoryRow& row : rows) keys.push_back(row.key_number + "/" + row.receipt);
    return keys;
  }
  int16_t out_ = 0, history_ = 0, customers_ = 0, keys_ = 0;
};

TEST_F(LoanReportsTest, LoansOutCarryNamesPhonesAndDaysInKeyOrder) {
  Add(out_, {"K2", "0002", "4", "260110"});
  Add(out_, {"K1", "0001", "3", "260101"});
  Add(out_, {"K9", "0007", "5", "260119"});  // key and customer deleted since
  // Both registers are put on key 2 before the report so that the checks at the end can tell
  // whether it restores the caller's choice.
  SelectKey(out_, 2);
  SelectKey(customers_, 2);
  std::vector<LoanRow> rows = LoansOutRows(out_, customers_, keys_, "260120", 14);
  ASSERT_EQ(KeysOf(rows), (std::vector<std::string>{"K1/3", "K2/4", "K9/5"}));
  EXPECT_EQ(rows[0].customer_name, "Anna Andersson");
  EXPECT_EQ(rows[0].telephone, "0980-12345");
  EXPECT_EQ(rows[0].description, "A-entr\x82");
  EXPECT_EQ(rows[0].out_date, "260101");
  // 1 to 20 January is 19 days, 5 more than the period of 14. K2 has been out 10 days, and its
  // days over are 0, not -4.
  EXPECT_EQ(rows[0].days_out, 19);
  EXPECT_TRUE(rows[0].overdue);
  EXPECT_EQ(rows[0].days_over, 5);
  EXPECT_EQ(rows[1].days_out, 10);
  EXPECT_FALSE(rows[1].overdue);
  EXPECT_EQ(rows[1].days_over, 0);
  EXPECT_EQ(rows[2].customer_name, kCustomerMissing);
  EXPECT_EQ(rows[2].telephone, "");
  EXPECT_EQ(rows[2].description, kKeyMissing);
  EXPECT_EQ(CurrentKey(out_), 2) << "the registers keep their keys";
  EXPECT_EQ(CurrentKey(customers_), 2);

  // Handle 0 leaves a register out: the names stay empty, unlike the missing texts given when a
  // register is there but lacks the post.
  std::vector<LoanRow> unnamed = LoansOutRows(out_, 0, 0, "260120", 0);
  ASSERT_EQ(unnamed.size(), 3u);
  EXPECT_EQ(unnamed[0].customer_name, "");
  EXPECT_EQ(unnamed[0].description, "");
  EXPECT_FALSE(unnamed[0].overdue) << "no loan period: nothing overdue";
}

TEST_F(LoanReportsTest, OverdueLoansOnlyMostDaysOutFirst) {
  Add(out_, {"K1", "0001", "1", "260115"});   // 16 days
  Add(out_, {"K10", "0002", "2", "260101"});  // 30 days
  Add(out_, {"K2", "0001", "3", "260110"});   // 21 days
  Add(out_, {"K3", "0002", "4", "260120"});   // 11 days: not overdue
  Add(out_, {"K4", "0002", "5", "260110"});   // 21 days
  Add(out_, {"K5", "0002", "6", "2601"});     // no date: no days
  std::vector<LoanRow> overdue = OverdueRows(LoansOutRows(out_, customers_, keys_, "260131", 14));
  // K2 and K4 tie at 21 days and keep the key order they had in the loans-out rows. K5's
  // unreadable date counts as 0 days, so it is never overdue.
  EXPECT_EQ(KeysOf(overdue), (std::vector<std::string>{"K10/2", "K2/3", "K4/5", "K1/1"}));
  ASSERT_EQ(overdue.size(), 4u);
  EXPECT_EQ(overdue[0].days_over, 16);
  EXPECT_EQ(overdue[0].telephone, "0920-555");
  EXPECT_TRUE(OverdueRows(LoansOutRows(out_, customers_, keys_, "260131", 0)).empty());
}

// Each case: one history post and whether it belongs to December 2026.
TEST_F(LoanReportsTest, APeriodHoldsEveryLoanOutOnOneOfItsDays) {
  // A loan belongs when it was lent no later than the last day and not returned before the first;
  // an open loan counts as still out. With an unreadable return date, only a lending day inside
  // the period lets it in.
  struct Case {
    const char* what;
    const char* out_date;
    const char* in_date;
    bool in_period;
  } cases[] = {
      {"lent and returned before", "261101", "261130", false},
      {"returned on the first day", "261101", "261201", true},
      {"lent and returned in it", "261205", "261210", true},
      {"lent on the last day", "261231", "", true},
      {"lent before, still out", "261015", "", true},
      {"lent before, returned after", "261115", "270105", true},
      {"lent after", "270101", "", false},
      {"lending date no date", "2612", "", false},
      {"return date no date, lent in it", "261220", "26", true},
      {"return date no date, lent before", "261120", "26", false},
  };
  int32_t receipt = 0;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    // The key number carries the case number, so a row can be traced back to its case: K4 leads to
    // cases[3].
    std::string key = "K" + std::to_string(++receipt);
    Post post;
    FillHistoryPost(post, key, "0001", receipt, c.out_date, "");
    post.Field(history_register::kInDate) = c.in_date;
    int32_t number = 0;
    ASSERT_EQ(AddPost(history_, number, post).error, 0);
    if (c.in_period) expected.push_back(c.what);
  }
  std::vector<std::string> got;
  for (const HistoryRow& row : PeriodHistoryRows(history_, customers_, keys_, "261201", "261231")) {
    got.push_back(cases[std::stoi(row.key_number.substr(1)) - 1].what);
  }
  // Sorted on both sides, since only membership is tested here, not the order of the rows.
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(PeriodHistoryRows(history_, customers_, keys_, "261231", "261201").empty()) << "from after to";
  EXPECT_TRUE(PeriodHistoryRows(history_, customers_, keys_, "", "261231").empty());
}

TEST_F(LoanReportsTest, APeriodIsNewestFirstWithNamesAcrossTheCentury) {
  struct Loan {
    const char* key;
    const char* customer;
    int32_t receipt;
    const char* out_date;
    const char* in_date;
  } loans[] = {
      {"K1", "0001", 1, "991230", "000102"}, {"K2", "0002", 2, "000103", ""},
      {"K10", "0001", 3, "000103", "000104"}, {"K1", "0002", 4, "000103", ""},
      {"K2", "0001", 5, "991201", "991202"},  // before the period
  };
  for (const Loan& l : loans) {
    Post post;
    FillHistoryPost(post, l.key, l.customer, l.receipt, l.out_date, "");
    post.Field(history_register::kInDate) = l.in_date;
    int32_t number = 0;
    ASSERT_EQ(AddPost(history_, number, post).error, 0);
  }
  // Receipt 4 as register maintenance writes a whole-number field.
  Add(history_, {"K9", "0009", "12", "000101", "000101"});
  // The dates must be compared as days: as plain text 991231 is greater than 000131, and the
  // period would look reversed and come out empty.
  std::vector<HistoryRow> rows = PeriodHistoryRows(history_, customers_, keys_, "991231", "000131");
  // Newest goes by lending date, so K1/1, lent 991230, comes last although its text is the
  // greatest. It was lent before the period but returned 000102, inside it. K2/5 came back on
  // 991202 and is left out.
  EXPECT_EQ(KeysOf(rows), (std::vector<std::string>{"K1/4", "K10/3", "K2/2", "K9/12", "K1/1"}));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].customer_name, "Bertil Berg");
  EXPECT_EQ(rows[1].description, "D-vind");
  EXPECT_EQ(rows[3].customer_name, kCustomerMissing);
  EXPECT_EQ(rows[3].description, kKeyMissing);
  EXPECT_EQ(rows[4].out_date, "991230");
  EXPECT_EQ(rows[4].in_date, "000102");
}

// The described list walks the in-register by return date and key number
// blank-padded (K1 before K10 before K2); the history gives the same order.
TEST_F(LoanReportsTest, ADaysReturnsInTheOrderOfTheInRegister) {
  struct Loan {
    const char* key;
    int32_t receipt;
    const char* in_date;
  } loans[] = {
      {"K2", 7, "261215"}, {"K10", 3, "261215"}, {"K1", 9, "261215"}, {"K1", 2, "261215"},
      {"K3", 4, "261214"}, {"K4", 5, ""},
  };
  for (const Loan& l : loans) {
    Post post;
    FillHistoryPost(post, l.key, "0002", l.receipt, "261201", "");
    post.Field(history_register::kInDate) = l.in_date;
    int32_t number = 0;
    ASSERT_EQ(AddPost(history_, number, post).error, 0);
  }
  SelectKey(history_, 3);
  std::vector<HistoryRow> rows = ReturnedOnRows(history_, customers_, keys_, "261215");
  // The two returns of K1 follow receipt number, 2 before 9, although 9 was added first.
  EXPECT_EQ(KeysOf(rows), (std::vector<std::string>{"K1/2", "K1/9", "K10/3", "K2/7"}));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].customer_name, "Bertil Berg");
  EXPECT_EQ(rows[0].description, "A-entr\x82");
  EXPECT_EQ(CurrentKey(history_), 3);
  EXPECT_TRUE(ReturnedOnRows(history_, customers_, keys_, "261216").empty());
  // K4's return date is empty, so matching the asked date as bare text would wrongly list it.
  EXPECT_TRUE(ReturnedOnRows(history_, customers_, keys_, "").empty()) << "an open loan is no return";
}

}  // namespace
}  // namespace keyrental::registers
