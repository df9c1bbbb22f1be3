// The key-rental registers checked against each other (check --all) and the
// marks set from the loans (reconcile), on registers filled through the
// register layer.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/dialog_file.h"
#include "cross_check.h"
#include "platform/dos_files.h"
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

// Fill builds the registers through the register layer, the commands then work on the files, and
// Column reads the result back. Registers are closed between these steps, so each step sees what
// was committed.
class CrossCheckTest : public RepairTest {
 protected:
  // Every key-rental register is made with its own layout, also those that get no posts here; only
  // three are filled.
  void Fill(const Registers& r) {
    for (const registers::KeyRentalRegister& reg : registers::KeyRentalRegisters()) {
      Make(reg.name, reg.layout);
    }
    Put("NYCKREG", r.keys);
    Put("KUNDREG", r.customers);
    Put("UTREG", r.loans);
  }

  // Each call starts the record manager and the register layer anew, so nothing is left over from
  // an earlier register or command.
  void Put(const std::string& name, const Rows& rows) {
    recordmgr::InitRecordManager();
    registers::ResetRegistersForTest();
    registers::ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, false);
    registers::RegisterHandle handle = 0;
    EXPECT_EQ(registers::OpenRegister(handle, registers::KeyRentalPath(name), 'C').error, 0);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(registers::BeginBatch(handle).error, 0);  // the close commits it
    for (const std::vector<std::string>& row : rows) {
      registers::Post post;
      // A row may be shorter than the post. The remaining fields keep the defaults of a Post made
      // fresh for each row, so no value leaks from the row before.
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

  // Fresh streams are used for each run, so out_ and err_ hold the latest run only.
  int Reconcile(std::vector<std::string> args = {}) {
    std::ostringstream out;
    std::ostringstream err;
    args.insert(args.begin(), {"--root", root_});
    int code = RunReconcile(args, out, err);
    out_ = out.str();
    err_ = err.str();
    return code;
  }

  // The order of the report is kept, so the expected lists also pin the order of the findings.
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
  // 0 when setting marks settles everything, 1 when a fault in the loans remains. In AKeyLentTwice
  // the missing mark is set, but K1 still has two loans, so the code is 1.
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
    // The key's number with a trailing blank is the loan's: key 1 gives
    // them one text, and the desk finds the key by it.
    {"ATrailingBlankIsTheSameNumber",
     {{{"K5 ", "Entre", "*"}}, kCustomers, {{"K5", "0001", "1", "910507"}}},
     {},
     {"*"},
     0},
    // A key number held by two posts: which of them the loan is of is not
    // known. Neither mark is reported or changed; the other keys' are.
    {"AKeyNumberHeldTwiceAndLentOnce",
     {{{"K1", "Entre", "*"}, {"K5", "Garage", "*"}, {"K5", "Cykel", ""}}, kCustomers,
      {{"K5", "0001", "1", "910507"}}},
     {"duplicate-number", "mark-without-loan"},
     {"", "*", ""},
     1},
    {"AKeyNumberHeldTwiceAndNotLent",
     {{{"K5", "Garage", "*"}, {"K5", "Cykel", "*"}}, kCustomers, {}},
     {"duplicate-number"},
     {"*", "*"},
     1},
    // Two loans of a number two keys hold are no key lent twice.
    {"AKeyNumberHeldTwiceAndLentTwice",
     {{{"K5", "Garage", ""}, {"K5", "Cykel", ""}}, kCustomers,
      {{"K5", "0001", "1", "910507"}, {"K5", "0002", "2", "910507"}}},
     {"duplicate-number"},
     {"", ""},
     1},
    {"AKeyNumberAndItWithATrailingBlank",
     {{{"K5", "Garage", "*"}, {"K5 ", "Cykel", ""}}, kCustomers, {{"K5", "0001", "1", "910507"}}},
     {"duplicate-number"},
     {"*", ""},
     1},
    {"ACustomerNumberHeldTwice",
     {{{"K1", "Entre", "*"}}, {{"0001", "Anna"}, {"0001", "Bertil"}}, {{"K1", "0001", "1", "910507"}}},
     {"duplicate-number"},
     {"*"},
     1},
};

TEST_F(CrossCheckTest, CheckAllFindsWhereMarksAndLoansDisagreeAndReconcileSetsTheMarks) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // All cases run inside one test, so the fixture is taken down and set up by hand to give each
    // case an empty root.
    TearDown();
    SetUp();
    Fill(c.registers);
    CrossReport before = CheckAcrossRegisters();
    EXPECT_EQ(before.unusable, "");
    EXPECT_EQ(Codes(before), c.findings);

    int check = Run("check", {"--all"});
    EXPECT_EQ(check, c.findings.empty() ? 0 : 1) << out_ << err_;
    // Only the first finding is looked for in the printed text; the full list was compared above.
    EXPECT_NE(out_.find(c.findings.empty() ? "across registers: clean"
                                           : "[" + c.findings.front() + "]"),
              std::string::npos)
        << out_;

    std::vector<std::string> loans_before = Column("UTREG", 1);
    EXPECT_EQ(Reconcile(), c.reconcile_code) << out_ << err_;
    EXPECT_EQ(Column("NYCKREG", 3), c.marks_after) << out_;
    EXPECT_EQ(Column("UTREG", 1), loans_before) << "reconcile changed no loan";
    CrossReport after = CheckAcrossRegisters();
    // Findings about the loans themselves may remain after reconcile, but none about a mark.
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
  // K1 lacks its mark, K2 has one without a loan, and K3 is already right. Two marks change and K3
  // is not named.
  Fill({{{"K1", "Entre", ""}, {"K2", "Garage", "*"}, {"K3", "Cykel", "*"}},
        kCustomers,
        {{"K1", "0001", "1", "910507"}, {"K3", "0002", "2", "910507"}}});
  ASSERT_EQ(Reconcile(), 0) << err_;
  EXPECT_EQ(out_,
            "NYCKREG: key \"K1\": marked \"*\" (it has a loan)\n"
            "NYCKREG: key \"K2\": mark cleared (it has no loan)\n"
            "reconcile: 2 marks changed\n"
            "reconcile: the marks agree with the loans\n");
  // A second run finds nothing left to do, so reconcile can be repeated without effect.
  ASSERT_EQ(Reconcile(), 0) << err_;
  EXPECT_EQ(out_, "reconcile: 0 marks changed\nreconcile: the marks agree with the loans\n");
}

// The lines that name numbers held twice, in check --all and in reconcile,
// and the marks reconcile leaves.
TEST_F(CrossCheckTest, NumbersHeldTwiceAreNamedWithTheirPostsAndTheirMarksLeftAlone) {
  Fill({{{"K1", "Entre", "*"}, {"K5", "Garage", "*"}, {"K5 ", "Cykel", ""}, {"K7", "Lager", ""}},
        {{"0001", "Anna"}, {"0002", "Bertil"}, {"0002", "Bertil Ek"}},
        {{"K5", "0001", "12", "910507"}, {"K7", "0002", "13", "910508"}}});
  const std::string numbers =
      "across registers: NYCKREG, key \"K5\": the number is held by 2 posts (2 marked \"*\", 3 as \"K5 \" not "
      "marked); 1 loan: (customer \"0001\", receipt \"12\") [duplicate-number]\n"
      "across registers: KUNDREG, customer \"0002\": the number is held by 2 posts (2 \"Bertil\", 3 \"Bertil "
      "Ek\"); 1 loan names it [duplicate-number]\n";
  EXPECT_EQ(Run("check", {"--all"}), 1);
  EXPECT_NE(out_.find(numbers +
                      "across registers: NYCKREG, key \"K1\": marked \"*\" but has no loan [mark-without-loan]\n"
                      "across registers: NYCKREG, key \"K7\": lent (customer \"0002\", receipt \"13\") but not "
                      "marked \"*\" [mark-missing]\n"
                      "across registers: 4 findings; 'keyrental-admin reconcile' sets the marks, the numbers "
                      "held twice need a clerk\n"),
            std::string::npos)
      << out_;

  EXPECT_EQ(Reconcile(), 1) << err_;
  EXPECT_EQ(out_,
            "NYCKREG: key \"K5\": marks left alone (the number is held by 2 posts, 2 and 3: which of them is "
            "lent is not known)\n"
            "NYCKREG: key \"K1\": mark cleared (it has no loan)\n"
            "NYCKREG: key \"K7\": marked \"*\" (it has a loan)\n"
            "reconcile: 2 marks changed\n" +
                numbers +
                "reconcile: 2 findings left as found (no loan or number is changed): the numbers held twice "
                "need a clerk\n");
  EXPECT_EQ(Column("NYCKREG", 3), (std::vector<std::string>{"", "*", "", "*"}));
}

// With the loans wrong as well, the clerk is told of both.
TEST_F(CrossCheckTest, ANumberHeldTwiceBesideALoanOfAMissingKey) {
  Fill({{{"K5", "Garage", ""}, {"K5", "Cykel", ""}}, kCustomers, {{"K9", "0001", "3", "910507"}}});
  EXPECT_EQ(Run("check", {"--all"}), 1);
  EXPECT_NE(out_.find("across registers: NYCKREG, key \"K5\": the number is held by 2 posts (1 not marked, 2 not "
                      "marked); no loan [duplicate-number]\n"),
            std::string::npos)
      << out_;
  EXPECT_NE(out_.find("across registers: 2 findings; 'keyrental-admin reconcile' sets the marks, the numbers "
                      "held twice and the loans need a clerk\n"),
            std::string::npos)
      << out_;
}

TEST_F(CrossCheckTest, ReconcileRefusesADamagedRegisterAndChangesNothing) {
  Fill({{{"K1", "Entre", ""}}, kCustomers, {{"K1", "0001", "1", "910507"}}});
  // The update flag of the key register's data file: a program died in the
  // middle of a change.
  Patch("NYCKREG", ".DAT", 20, std::string(1, '\x01'));
  EXPECT_EQ(Reconcile(), 1);
  EXPECT_NE(err_.find("rebuild NYCKREG"), std::string::npos) << err_;
  // The flag is put back so that the register can be read again; K1's mark is still empty although
  // it has a loan, which shows that nothing was written.
  Patch("NYCKREG", ".DAT", 20, std::string(1, '\x00'));
  EXPECT_EQ(Column("NYCKREG", 3), std::vector<std::string>{""});
}

// A program that has one of the registers open holds its dialog file's
// open guard (shared in network mode, alone single-user) until it closes
// it: reconcile refuses while either is held, says which register, and
// changes nothing; with the guard free it sets the mark.
TEST_F(CrossCheckTest, ReconcileRefusesARegisterAnotherProgramHasOpen) {
  struct Holder {
    const char* what;
    const char* name;  // the register held open, "" for none
    bool shared;
  } cases[] = {
      {"out-register open in network mode", "UTREG", true},
      {"key register open single-user", "NYCKREG", false},
      {"customer register open in network mode", "KUNDREG", true},
      {"nothing open", "", false},
  };
  for (const Holder& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Fill({{{"K1", "Entre", ""}}, kCustomers, {{"K1", "0001", "1", "910507"}}});
    platform::FileSystem& files = platform::Files();
    platform::DosHandle guard = platform::kNoHandle;
    const bool held = *c.name != '\0';
    if (held) {
      const std::string dialog = "C:" + registers::KeyRentalPath(c.name) + ".DIA";
      int error = files.CreateNew(dialog, &guard);
      if (error == platform::kDosFileExists) error = files.Open(dialog, platform::OpenMode::kCompatibility, &guard);
      ASSERT_EQ(error, 0);
      ASSERT_EQ(c.shared ? files.LockShared(guard, codec::kDialogOpenGuard, 1)
                         : files.Lock(guard, codec::kDialogOpenGuard, 1),
                0);
    }
    EXPECT_EQ(Reconcile(), held ? 1 : 0) << out_ << err_;
    if (held) {
      EXPECT_NE(err_.find(std::string(c.name) + " is open in another program"), std::string::npos) << err_;
      files.Close(guard);
      EXPECT_EQ(Column("NYCKREG", 3), std::vector<std::string>{""}) << "nothing changed";
    } else {
      EXPECT_EQ(Column("NYCKREG", 3), std::vector<std::string>{"*"});
    }
  }
}

// Keys K0000 ... marked "*" without loans: reconcile clears every mark.
Registers MarkedKeysWithoutLoans(int count) {
  Registers r;
  for (int i = 0; i < count; ++i) {
    std::string number = std::to_string(i);
    r.keys.push_back({"K" + std::string(4 - number.size(), '0') + number, "Entre", "*"});
  }
  r.customers = kCustomers;
  return r;
}

// The keys export shows without their mark (export reads the data file as
// it is, also with the update flag left 1 by a failed commit).
std::set<std::string> ClearedKeys(const std::string& csv) {
  std::set<std::string> cleared;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    // A carriage return would hide the comma that the next test looks for at the end of the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The mark is the last column, so an empty one leaves the line ending in a comma:
    // "K0007,Entre," yields K0007.
    if (line.size() > 1 && line.back() == ',') cleared.insert(line.substr(0, line.find(',')));
  }
  return cleared;
}

// 1200 changes wait for the disk in three batches, not once a key.
TEST_F(CrossCheckTest, ReconcileCommitsItsChangesABatchAtATime) {
  Fill(MarkedKeysWithoutLoans(1200));
  platform::FaultInjectingFiles counter(platform::Files());
  // The fault is set at a sync the run never reaches, so the wrapper only counts. It is installed
  // after Fill, whose own syncs are not to be included.
  counter.Arm({platform::FaultInjectingFiles::Op::kSync, 1000000});
  platform::SetFiles(&counter);
  int code = 0;
  int ring_size = 0;
  {
    RingAtOpen ring;  // the budget given is the ring the registers are opened with
    code = Reconcile({"--page-budget", std::to_string(200 * 2448)});
    ring_size = ring.largest;
  }
  int syncs = counter.calls(platform::FaultInjectingFiles::Op::kSync);
  // The usual files are restored before counter goes out of scope and before Column reads the
  // register.
  platform::SetFiles(nullptr);
  ASSERT_EQ(code, 0) << err_;
  EXPECT_EQ(ring_size, 200);
  EXPECT_NE(out_.find("reconcile: 1200 marks changed\n"), std::string::npos) << out_.substr(0, 300);
  // Batches of 500, 500 and 200 leave room for several syncs per commit, while one sync per key
  // would give at least 1200.
  EXPECT_LE(syncs, 30) << "syncs for 1200 changes";
  EXPECT_EQ(Column("NYCKREG", 3), std::vector<std::string>(1200, ""));
}

// A failed sync at any point of the run: reconcile stops, and what it lists
// is whole batches, every listed key cleared on the disk.
TEST_F(CrossCheckTest, AReconcileStoppedByAFailedSyncListsOnlyCommittedChanges) {
  Fill(MarkedKeysWithoutLoans(1200));
  platform::FaultInjectingFiles counter(platform::Files());
  counter.Arm({platform::FaultInjectingFiles::Op::kSync, 1000000});
  platform::SetFiles(&counter);
  // This undisturbed run tells how many syncs there are; the loop below then repeats the run once
  // for each, failing a different one each time.
  ASSERT_EQ(Reconcile(), 0) << err_;
  int syncs = counter.calls(platform::FaultInjectingFiles::Op::kSync);
  platform::SetFiles(nullptr);
  bool stopped_between_batches = false;
  for (int nth = 1; nth <= syncs; ++nth) {
    SCOPED_TRACE("sync " + std::to_string(nth) + " of " + std::to_string(syncs) + " fails");
    TearDown();
    SetUp();
    Fill(MarkedKeysWithoutLoans(1200));
    platform::FaultInjectingFiles faults(platform::Files());
    faults.Arm({platform::FaultInjectingFiles::Op::kSync, nth, platform::kDosDriveNotReady});
    platform::SetFiles(&faults);
    int code = Reconcile();
    platform::SetFiles(nullptr);
    // The export further down overwrites out_, so the report is copied first.
    std::string report = out_;
    if (!faults.fired()) continue;
    std::set<std::string> listed;
    for (size_t at = report.find("NYCKREG: key \""); at != std::string::npos;
         at = report.find("NYCKREG: key \"", at + 1)) {
      // The searched text is 14 characters long, so the key starts right after its opening quote.
      listed.insert(report.substr(at + 14, 5));
    }
    // Reconcile may still end with 0 although a sync failed; its list must then be complete.
    if (code == 0) {
      EXPECT_EQ(listed.size(), 1200u) << "a clean run lists every change";
      continue;
    }
    // A stopped run may list 0, 500 or 1000 keys. 1200 fails here, since the last short batch may
    // be listed only when the run succeeds.
    EXPECT_EQ(listed.size() % 500, 0u) << report.substr(0, 200) << err_;
    if (listed.size() == 500 || listed.size() == 1000) stopped_between_batches = true;
    ASSERT_EQ(Run("export", {"NYCKREG"}), 0) << err_;
    std::set<std::string> cleared = ClearedKeys(out_);
    // Checked one way only: a key may be cleared in the file without being listed, when its batch
    // was written but the commit failed.
    for (const std::string& key : listed) EXPECT_EQ(cleared.count(key), 1u) << key;
  }
  // Without this, runs that list nothing at all would pass every check above.
  EXPECT_TRUE(stopped_between_batches) << "no failed sync fell between two batches";
}

TEST_F(CrossCheckTest, CheckAllWithoutTheKeyRentalRegistersChecksNothingAcross) {
  Make("FIRA");
  AddPosts("FIRA", 1, 3);
  EXPECT_EQ(Run("check", {"--all"}), 0) << out_;
  EXPECT_EQ(out_.find("across registers"), std::string::npos) << out_;
  EXPECT_EQ(Reconcile(), 1);
}

}  // namespace
}  // namespace keyrental::admin::repair::testing
