// Lending and the receipt, run through the main menu on a fresh data root:
// customers registered by the menu, keys entered through register
// maintenance, keys lent and the receipt printed to PRINTFIL.DAT.
#include <string>
#include <vector>

#include "app/lending.h"
#include "app/loans.h"
#include "desk_fixture.h"
#include "expected_pages.h"

namespace keyrental::app::testing {
namespace {

using platform::kScanDown;
using platform::kScanUp;

const std::vector<std::vector<std::string>> kTwoCustomers = {
    {"Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"},
    {"Bertil Berg", "Malmv\xC3\xA4gen 7", "972 32 Lule\xC3\xA5", "0920-555", "SSAB"},
};

// In key 2 (description) order: K2 Förråd, K3 Garage, K1 Huvudentre.
const std::vector<std::vector<std::string>> kThreeKeys = {
    {"K1", "Huvudentre"}, {"K2", "F\xC3\xB6rr\xC3\xA5" "d"}, {"K3", "Garage"}};

std::vector<std::string> Customer1() {
  return {"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"};
}

class LendingTest : public DeskTest {
 protected:
  // Customers and keys entered the way the clerk enters them.
  void Prepare() {
    RegisterCustomersByMenu(kTwoCustomers).EnterKeysByMaintenance(kThreeKeys).Esc();
    ASSERT_EQ(Run(), 0);
    console.pages.clear();
  }
};

TEST_F(LendingTest, CustomersAndKeysEnteredByTheMenus) {
  Prepare();
  std::vector<registers::Post> customers = PostsOf("KUNDREG");
  EXPECT_EQ(Column(customers, 1), (std::vector<std::string>{"0001", "0002"}));
  EXPECT_EQ(Column(customers, 2), (std::vector<std::string>{"Anna Andersson", "Bertil Berg"}));
  EXPECT_EQ(Column(customers, 4), (std::vector<std::string>{"981 31 Kiruna", "972 32 Luleå"}));
  EXPECT_EQ(Column(customers, 6), (std::vector<std::string>{"LKAB", "SSAB"}));
  std::vector<registers::Post> keys = PostsOf("NYCKREG");
  EXPECT_EQ(Column(keys, 1), (std::vector<std::string>{"K1", "K2", "K3"}));
  EXPECT_EQ(Column(keys, 3), (std::vector<std::string>{"", "", ""}));
}

TEST_F(LendingTest, TwoKeysLentInOneGoShareTheReceiptAndArePrinted) {
  Prepare();
  // Date as offered, customer 0001, K2 (first in description order), then
  // K1 (third), F10, print to file.
  Keys("1").Enter().Enter().Enter().Ext(kScanDown, 2).Enter().F(10).PrintToFile().Esc();
  ASSERT_EQ(Run(), 0);

  std::vector<registers::Post> loans = PostsOf("UTREG");
  ASSERT_EQ(loans.size(), 2u);
  EXPECT_EQ(Column(loans, 1), (std::vector<std::string>{"K1", "K2"}));
  EXPECT_EQ(Column(loans, 2), (std::vector<std::string>{"0001", "0001"}));
  EXPECT_EQ(Column(loans, 3), (std::vector<std::string>{"1", "1"}));
  EXPECT_EQ(Column(loans, 4), (std::vector<std::string>{"910507", "910507"}));
  EXPECT_EQ(Column(PostsOf("NYCKREG"), 3), (std::vector<std::string>{"*", "*", ""}));

  std::string receipt = WorkFile("PRINTFIL.DAT");
  EXPECT_EQ(receipt, ExpectedReceipt(1, {"K2         Förråd", "K1         Huvudentre"}, Customer1()));
  // 58 lines, the last followed by the separator of the print file.
  EXPECT_EQ(LineCount(receipt), 58u);
}

// Row `row` of the table "KVITTO" (its cell, columns 69 to 78) on a page.
std::string ReceiptCell(const platform::TextPage& page, int row) {
  std::string cell;
  for (int column = 69; column <= 78; ++column) cell.push_back(static_cast<char>(page.at(column, row).character));
  size_t end = cell.find_last_not_of(' ');
  return cell.substr(0, end == std::string::npos ? 0 : end + 1);
}

// The date field checks the calendar only after Enter; the desk asks again
// for any date it could not store under, whatever key ended the field.
class LendingDateTest : public LendingTest, public ::testing::WithParamInterface<std::pair<const char*, bool>> {};

TEST_P(LendingDateTest, AnInvalidOrEmptyDateIsAskedAgain) {
  const auto& [typed, f10] = GetParam();
  Prepare();
  const int beeps = console.beeps();
  Keys("1").Keys(typed);
  if (f10) {
    F(10);
  } else {
    Enter();
  }
  // Still on the date: the valid date typed now is the one stored.
  Keys("910507").Enter().Enter().Enter().F(10).PrintToFile().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_GT(console.beeps(), beeps);
  EXPECT_EQ(Column(PostsOf("UTREG"), 4), std::vector<std::string>{"910507"});
}

INSTANTIATE_TEST_SUITE_P(Dates, LendingDateTest,
                         ::testing::Values(std::pair<const char*, bool>{"911307", true},  // month 13, F10
                                           std::pair<const char*, bool>{"9105", true},    // day 0, F10
                                           std::pair<const char*, bool>{" ", false}));    // empty, Enter

TEST_F(LendingTest, TheSameKeyTwiceIsAddedOnce) {
  Prepare();
  Keys("1").Enter().Enter().Enter().Enter().F(10).PrintToFile().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Column(PostsOf("UTREG"), 1), std::vector<std::string>{"K2"});
  // The page of the last key picker (before the printer list) shows K2 once.
  const platform::TextPage* before_print = nullptr;
  for (const auto& page : console.pages) {
    if (TrimmedRow(page, 6).find("NYCKELLISTA") != std::string::npos) before_print = &page;
  }
  ASSERT_NE(before_print, nullptr);
  EXPECT_EQ(ReceiptCell(*before_print, 9), "K2");
  EXPECT_EQ(ReceiptCell(*before_print, 10), "");
  EXPECT_EQ(WorkFile("PRINTFIL.DAT"), ExpectedReceipt(1, {"K2         Förråd"}, Customer1()));
}

TEST_F(LendingTest, ALentKeyCannotBeChosenAndTheNextLendingGetsTheNextReceipt) {
  Prepare();
  Keys("1").Enter().Enter().Enter().F(10).PrintToFile();  // K2 on receipt 1
  // K2 again: refused, the list stays open; K3 is chosen instead.
  Keys("1").Enter().Enter().Enter().Dismiss().Ext(kScanDown).Enter().F(10).PrintToFile().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"NYCKELN ÄR REDAN UTLÄMNAD !"});
  std::vector<registers::Post> loans = PostsOf("UTREG");
  EXPECT_EQ(Column(loans, 1), (std::vector<std::string>{"K2", "K3"}));
  EXPECT_EQ(Column(loans, 3), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Column(PostsOf("NYCKREG"), 3), (std::vector<std::string>{"", "*", "*"}));
}

TEST_F(LendingTest, F10WithAnEmptyListStoresNothingAndPrintsAReceiptWithoutKeys) {
  Prepare();
  Keys("1").Enter().Enter().F(10).PrintToFile().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(PostsOf("UTREG").empty());
  EXPECT_EQ(WorkFile("PRINTFIL.DAT"), ExpectedReceipt(1, {}, Customer1()));
}

TEST_F(LendingTest, EscInTheKeyPickerDiscardsTheLending) {
  Prepare();
  Keys("1").Enter().Enter().Enter().Esc().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(PostsOf("UTREG").empty());
  EXPECT_EQ(Column(PostsOf("NYCKREG"), 3), (std::vector<std::string>{"", "", ""}));
  EXPECT_FALSE(WorkFileExists("PRINTFIL.DAT"));
}

TEST_F(LendingTest, CtrlHomeInTheCustomerPickerGoesBackToTheDate) {
  Prepare();
  Keys("1").Enter().Ext(platform::kScanCtrlHome).Keys("910401").Enter();
  Ext(kScanDown).Enter().Enter().F(10).PrintToFile().Esc();  // customer 0002, key K2
  ASSERT_EQ(Run(), 0);
  std::vector<registers::Post> loans = PostsOf("UTREG");
  ASSERT_EQ(loans.size(), 1u);
  EXPECT_EQ(Column(loans, 2), std::vector<std::string>{"0002"});
  EXPECT_EQ(Column(loans, 4), std::vector<std::string>{"910401"});
}

TEST_F(LendingTest, KeysDeletedWithF3AndDelStayOutOfTheLending) {
  Prepare();
  // K2, then K3; F3, Del on the first entry (K2), Esc back to the key list.
  Keys("1").Enter().Enter().Enter().Ext(kScanDown).Enter();
  F(3).Ext(platform::kScanDel).Esc().F(10).PrintToFile().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Column(PostsOf("UTREG"), 1), std::vector<std::string>{"K3"});
  EXPECT_EQ(Column(PostsOf("NYCKREG"), 3), (std::vector<std::string>{"", "", "*"}));
  EXPECT_EQ(WorkFile("PRINTFIL.DAT"), ExpectedReceipt(1, {"K3         Garage"}, Customer1()));
}

TEST_F(LendingTest, F3WithAnEmptyListAndDelThereChangeNothing) {
  Prepare();
  Keys("1").Enter().Enter().F(3).Ext(platform::kScanDel).Esc().Enter().F(10).PrintToFile().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Column(PostsOf("UTREG"), 1), std::vector<std::string>{"K2"});
}

TEST_F(LendingTest, TheThirteenthKeyScrollsTheAddedColumn) {
  std::vector<std::vector<std::string>> keys;
  for (int i = 1; i <= 13; ++i) {
    std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    keys.push_back({"N" + n, "Nyckel " + n});
  }
  AddPosts("NYCKREG", keys);
  AddPosts("KUNDREG", {{"0001", "Anna Andersson"}});
  Keys("1").Enter().Enter();
  for (int i = 0; i < 13; ++i) Ext(kScanDown, i).Enter();
  Esc().Esc();
  ASSERT_EQ(Run(), 0);
  // The last page before Esc: after the 13th key.
  const platform::TextPage* twelve = nullptr;
  const platform::TextPage* thirteen = nullptr;
  for (const auto& page : console.pages) {
    if (ReceiptCell(page, 20) == "N12") twelve = &page;
    if (ReceiptCell(page, 20) == "N13") thirteen = &page;
  }
  ASSERT_NE(twelve, nullptr);
  ASSERT_NE(thirteen, nullptr);
  EXPECT_EQ(ReceiptCell(*twelve, 9), "N01");
  EXPECT_EQ(ReceiptCell(*thirteen, 9), "N02");
  EXPECT_EQ(ReceiptCell(*thirteen, 19), "N12");
  EXPECT_TRUE(PostsOf("UTREG").empty());  // left with Esc
}

TEST_F(LendingTest, AfterReceipts9And10TheNextIs11) {
  // Key 3 orders the texts "10" before "9": the last post in that order
  // holds 9, yet 10 is still in use.
  AddPosts("NYCKREG", {{"K1", "Huvudentre"}, {"X9", "Nio", "*"}, {"X10", "Tio", "*"}});
  AddPosts("KUNDREG", {{"0001", "Anna Andersson"}});
  AddPosts("UTREG", {{"X9", "0001", "9", "910501"}, {"X10", "0001", "10", "910502"}});
  Keys("1").Enter().Enter().Enter().F(10).PrintToFile().Esc();
  ASSERT_EQ(Run(), 0);
  std::vector<registers::Post> loans = PostsOf("UTREG", 3);
  EXPECT_EQ(Column(loans, 3), (std::vector<std::string>{"10", "11", "9"}));
  EXPECT_EQ(Column(loans, 1), (std::vector<std::string>{"X10", "K1", "X9"}));
}

TEST_F(LendingTest, EmptyRegistersEndThePickersAsEsc) {
  Keys("1").Enter().Dismiss().Esc();
  ASSERT_EQ(Run(), 0);
  AddPosts("KUNDREG", {{"0001", "Anna Andersson"}});
  Keys("1").Enter().Enter().Dismiss().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"INGA KUNDER REGISTRERADE !", "INGA NYCKLAR REGISTRERADE !"}));
}

// A customer or key deleted in register maintenance after the clerk picked
// it (maintenance deletes only while it holds the out-register, as the
// lending does): the lending finds it gone under its hold and stores
// nothing, instead of a loan that names no customer or key.
struct GoneCase {
  const char* name;
  const char* customer;
  std::vector<const char*> keys;
  bool customer_gone;
  std::vector<std::string> gone;
  std::vector<std::string> refused;
};

class LendingGoneTest : public DeskTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(LendingGoneTest, AGoneCustomerOrKeyStoresNothing) {
  const GoneCase& c = GetParam();
  AddPosts("NYCKREG", {{"K1", "Entre"}, {"K2", "Garage", "*"}});
  AddPosts("KUNDREG", {{"0001", "Anna Andersson"}});
  AddPosts("UTREG", {{"K2", "0001", "1", "910506"}});
  StartDesk();
  RegisterHandle keys = OpenNamed("NYCKREG", 2);
  RegisterHandle out = OpenNamed("UTREG", 3);
  RegisterHandle history = OpenNamed("HISTREG", 1);
  RegisterHandle customers = OpenNamed("KUNDREG", 1);
  ReceiptKeyList list;
  bool added = false;
  for (const char* key : c.keys) AddToReceiptKeyList(list, c.customer, key, "910507", added);
  LendingOutcome outcome = CommitLending(out, history, keys, customers, list);
  EXPECT_EQ(outcome.customer_gone, c.customer_gone);
  EXPECT_EQ(outcome.gone, c.gone);
  EXPECT_EQ(outcome.refused, c.refused);
  bool stored = !c.customer_gone && c.gone.empty() && c.refused.empty();
  EXPECT_EQ(outcome.Stored(), stored);
  EXPECT_EQ(registers::CloseAllRegisters().error, 0);
  registers::ResetRegistersForTest();
  EXPECT_EQ(PostsOf("UTREG").size(), stored ? 1u + c.keys.size() : 1u);
  EXPECT_EQ(PostsOf("HISTREG").size(), stored ? c.keys.size() : 0u);
  EXPECT_EQ(Column(PostsOf("NYCKREG"), 3), (std::vector<std::string>{stored ? "*" : "", "*"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LendingGoneTest,
    ::testing::Values(GoneCase{"both_there", "0001", {"K1"}, false, {}, {}},
                      GoneCase{"customer_deleted", "0009", {"K1"}, true, {}, {}},
                      GoneCase{"key_deleted", "0001", {"K1", "K7"}, false, {"K7"}, {}},
                      GoneCase{"key_deleted_and_one_lent", "0001", {"K7", "K2"}, false, {"K7"}, {"K2"}},
                      GoneCase{"customer_and_key_deleted", "0009", {"K7"}, true, {"K7"}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(LendingGoneMessages, NameTheNumber) {
  EXPECT_EQ(CustomerGoneMessage("0005"), "KUNDNUMMER 0005 FINNS EJ !");
  EXPECT_EQ(KeyGoneMessage("K9"), "NYCKEL K9 FINNS EJ !");
}

}  // namespace
}  // namespace keyrental::app::testing
