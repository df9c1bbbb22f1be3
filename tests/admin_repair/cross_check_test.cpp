// The key-rental registers checked against each other (check --all) and the
// marks set from the loans (reconcile), on registers filled through the
// register layer.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cross_check.h"
#include "recordmgr/recordmgr.h"
#include "registers/keyrental_registers.h"
#include "registers/registers.h"
#include "repair_fixture.h"

namespace keyrental::admin::repair::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The key-rental registers as they stand, each a list of posts' fields.
struct Registers {
  Rows keys;       // number, description, mark
  Rows customers;  // number, name
  Rows loans;      // key, customer, receipt, date
};

class CrossCheckTest : public RepairTest {
 protected:
  void Fill(const Registers& r) {
    for (const registers::KeyRentalRegister& reg : registers::KeyRentalRegisters()) {
      Make(reg.name, reg.layout);
    }
    Put("NYCKREG", r.keys);
    Put("KUNDREG", r.customers);
    Put("UTREG", r.loans);
  }

  void Put(const std::string& name, const Rows& rows) {
    recordmgr::InitRecordManager();
    registers::ResetRegistersForTest();
    registers::ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, false);
    registers::RegisterHandle handle = 0;
    EXPECT_EQ(registers::OpenRegister(handle, registers::KeyRentalPath(name), 'C').error, 0);
    ASSERT_NE(handle, 0);
    for (const std::vector<std::string>& row : rows) {
      registers::Post post;
      for (size_t f = 0; f < row.size(); ++f) post.field[f] = row[f];
      int32_t number = 0;
      EXPECT_EQ(registers::AddPost(handle, number, post).error, 0);
    }
    EXPECT_EQ(registers::CloseAllRegisters().error, 0);
  }

  // Field `field` of every post of NAME in key 1 order.
  std::vector<std::string> Column(const std::string& name, int field) {
    std::vector<std::string> values;
    for (const auto& [number, fields] : ReadPosts(name)) {
      values.push_back(fields[static_cast<size_t>(field - 1)]);
    }
    return values;
  }

  int Reconcile() {
    std::ostringstream out;
    std::ostringstream err;
    int code = RunReconcile(std::vector<std::string>{"--root", root_}, out, err);
    out_ = out.str();
    err_ = err.str();
    return code;
  }

  static std::vector<std::string> Codes(const CrossReport& report) {
    std::vector<std::string> codes;
    for (const Finding& f : report.findings) codes.push_back(f.code);
    return codes;
  }
};

const Rows kCustomers = {{"0001", "Anna"}, {"0002", "Bertil"}};

struct Case {
  const char* name;
  Registers registers;
  std::vector<std::string> findings;     // codes in report order
  std::vector<std::string> marks_after;  // NYCKREG field 3 after reconcile, key order
  int reconcile_code;
};

const Case kCases[] = {
    {"MarksEqualTheLoans",
     {{{"K1", "Entre", "*"}, {"K2", "Garage", ""}}, kCustomers, {{"K1", "0001", "1", "910507"}}},
     {},
     {"*", ""},
     0},
    {"ALoanWithoutItsMark",
     {{{"K1", "Entre", ""}, {"K2", "Garage", ""}}, kCustomers, {{"K1", "0001", "1", "910507"}}},
     {"mark-missing"},
     {"*", ""},
     0},
    {"AMarkWithoutALoan",
     {{{"K1", "Entre", "*"}, {"K2", "Garage", "*"}}, kCustomers, {{"K2", "0002", "4", "910507"}}},
     {"mark-without-loan"},
     {"", "*"},
     0},
    {"ALoanOfAMissingKey",
     {{{"K1", "Entre", ""}}, kCustomers, {{"K9", "0001", "2", "910507"}}},
     {"loan-of-missing-key"},
     {""},
     1},
    {"ALoanOfAMissingCustomer",
     {{{"K1", "Entre", "*"}}, kCustomers, {{"K1", "0007", "2", "910507"}}},
     {"loan-of-missing-customer"},
     {"*"},
     1},
    {"AKeyLentTwice",
     {{{"K1", "Entre", ""}}, kCustomers, {{"K1", "0001", "2", "910507"}, {"K1", "0002", "3", "910508"}}},
     {"key-lent-twice", "mark-missing"},
     {"*"},
     1},
    {"OneReceiptNumberForTwoCustomers",
     {{{"K1", "Entre", "*"}, {"K2", "Garage", "*"}}, kCustomers,
      {{"K1", "0001", "3", "910507"}, {"K2", "0002", "3", "910507"}}},
     {"receipt-shared"},
     {"*", "*"},
     1},
    // A key number that is the start of another is not its loan.
    {"APrefixIsNoLoan",
     {{{"A1", "Entre", "*"}, {"A10", "Garage", ""}}, kCustomers, {{"A10", "0001", "1", "910507"}}},
     {"mark-without-loan", "mark-missing"},
     {"", "*"},
     0},
};

TEST_F(CrossCheckTest, CheckAllFindsWhereMarksAndLoansDisagreeAndReconcileSetsTheMarks) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Fill(c.registers);
    CrossReport before = CheckAcrossRegisters();
    EXPECT_EQ(before.unusable, "");
    EXPECT_EQ(Codes(before), c.findings);

    int check = Run("check", {"--all"});
    EXPECT_EQ(check, c.findings.empty() ? 0 : 1) << out_ << err_;
    EXPECT_NE(out_.find(c.findings.empty() ? "across registers: clean"
                                           : "[" + c.findings.front() + "]"),
              std::string::npos)
        << out_;

    std::vector<std::string> loans_before = Column("UTREG", 1);
    EXPECT_EQ(Reconcile(), c.reconcile_code) << out_ << err_;
    EXPECT_EQ(Column("NYCKREG", 3), c.marks_after) << out_;
    EXPECT_EQ(Column("UTREG", 1), loans_before) << "reconcile changed no loan";
    CrossReport after = CheckAcrossRegisters();
    for (const Finding& f : after.findings) {
      EXPECT_NE(f.code, "mark-missing") << f.where;
      EXPECT_NE(f.code, "mark-without-loan") << f.where;
    }
    if (c.reconcile_code == 0) {
      EXPECT_EQ(Run("check", {"--all"}), 0) << out_;
    }
  }
}

TEST_F(CrossCheckTest, ReconcileNamesEachKeyItChanges) {
  Fill({{{"K1", "Entre", ""}, {"K2", "Garage", "*"}, {"K3", "Cykel", "*"}},
        kCustomers,
        {{"K1", "0001", "1", "910507"}, {"K3", "0002", "2", "910507"}}});
  ASSERT_EQ(Reconcile(), 0) << err_;
  EXPECT_EQ(out_,
            "NYCKREG: key \"K1\": marked \"*\" (it has a loan)\n"
            "NYCKREG: key \"K2\": mark cleared (it has no loan)\n"
            "reconcile: 2 marks changed\n"
            "reconcile: the marks agree with the loans\n");
  ASSERT_EQ(Reconcile(), 0) << err_;
  EXPECT_EQ(out_, "reconcile: 0 marks changed\nreconcile: the marks agree with the loans\n");
}

TEST_F(CrossCheckTest, ReconcileRefusesADamagedRegisterAndChangesNothing) {
  Fill({{{"K1", "Entre", ""}}, kCustomers, {{"K1", "0001", "1", "910507"}}});
  // The update flag of the key register's data file: a program died in the
  // middle of a change.
  Patch("NYCKREG", ".DAT", 20, std::string(1, '\x01'));
  EXPECT_EQ(Reconcile(), 1);
  EXPECT_NE(err_.find("rebuild NYCKREG"), std::string::npos) << err_;
  Patch("NYCKREG", ".DAT", 20, std::string(1, '\x00'));
  EXPECT_EQ(Column("NYCKREG", 3), std::vector<std::string>{""});
}

TEST_F(CrossCheckTest, CheckAllWithoutTheKeyRentalRegistersChecksNothingAcross) {
  Make("FIRA");
  AddPosts("FIRA", 1, 3);
  EXPECT_EQ(Run("check", {"--all"}), 0) << out_;
  EXPECT_EQ(out_.find("across registers"), std::string::npos) << out_;
  EXPECT_EQ(Reconcile(), 2);
}

}  // namespace
}  // namespace keyrental::admin::repair::testing
