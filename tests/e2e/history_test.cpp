// The loan history through the main menu: every lending leaves one history
// post per key, a return completes it, "Inkomna nycklar" leaves it alone,
// receipt numbers follow the greatest ever handed out, and a data root
// from before the history gains it with its open loans.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "admin.h"
#include "app/lists.h"
#include "app/loan_lists.h"
#include "app/loans.h"
#include "desk_fixture.h"
#include "platform/clock.h"
#include "registers/description.h"
#include "registers/history.h"

namespace keyrental::app::testing {
namespace {

class HistoryTest : public DeskTest {
 protected:
  // The dates typed below are of 2026.
  void SetUp() override {
    DeskTest::SetUp();
    platform::SetToday({2026, 12, 31});
  }
  void Prepare() {
    AddPosts("KUNDREG", {{"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"},
                         {"0002", "Bertil Berg", "Malmv\xC3\xA4gen 7", "972 32 Lule\xC3\xA5", "0920-555", "SSAB"}});
    // Description order (the key picker's) is the number order.
    AddPosts("NYCKREG", {{"K1", "A-entr\xC3\xA9"}, {"K2", "B-f\xC3\xB6rr\xC3\xA5" "d"}, {"K3", "C-garage"}});
  }
  // Main menu "Utlämning." on `date`, customer 0001, the key `down` rows
  // below the first, F10, receipt to PRINTFIL.DAT.
  HistoryTest& Lend(const std::string& date, int down = 0) {
    Keys("1").Keys(date).Enter().Enter();
    if (down > 0) Ext(platform::kScanDown, down);
    Enter().F(10).PrintToFile();
    return *this;
  }
  // Main menu "Inlämning." on `date`, customer 0001, the first loan.
  HistoryTest& Return(const std::string& date) {
    Keys("2").Keys(date).Enter().Enter().Enter().F(10);
    return *this;
  }
  // "Inkomna nycklar" of `date`, printed to PRINTFIL.DAT.
  DeskTest& Incoming(const std::string& date) {
    return Keys("35").Keys(date).Enter().PrintToFile().Esc().Keys("0");
  }
  static std::vector<std::string> Fields(const registers::Post& post) {
    std::vector<std::string> fields;
    for (int f = 1; f <= 7; ++f) fields.push_back(post.Field(f));
    return fields;
  }
  // HISTREG's description as `keyrental-admin init` wrote it while Kvitto
  // was a whole-number field (type I): the data root of an older install.
  void MakeReceiptAWholeNumberField() {
    std::string path = root_ + "/C/ZEK/NYCKEL/DATA/HISTREG.SYS";
    std::string bytes;
    {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    registers::RegisterDescription description = registers::DecodeDescription(bytes);
    ASSERT_EQ(description.type[2], 'S');
    description.type[2] = 'I';
    std::ofstream(path, std::ios::binary | std::ios::trunc) << registers::EncodeDescription(description);
  }
  void RemoveHistoryFiles() {
    for (const char* extension : {".DAT", ".IX", ".SYS", ".DIA"}) {
      std::filesystem::remove(root_ + "/C/ZEK/NYCKEL/DATA/HISTREG" + extension);
    }
  }
};

using Row = std::vector<std::string>;

TEST_F(HistoryTest, AReturnedAndListedKeyKeepsItsHistoryAndItsReceiptNumber) {
  Prepare();
  Lend("260110");
  Return("260115");
  Incoming("260115");
  Lend("260120").Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(PostsOf("INREG").empty()) << "Inkomna nycklar removes the returns it printed";
  std::vector<registers::Post> loans = PostsOf("UTREG");
  ASSERT_EQ(loans.size(), 1u);
  EXPECT_EQ(loans[0].Field(3), "2") << "receipt 1 was handed out before";
  std::vector<registers::Post> history = PostsOf("HISTREG", 3);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(Fields(history[0]), (Row{"K1", "0001", "000001", "260110", "260115", "", ""}));
  EXPECT_EQ(Fields(history[1]), (Row{"K1", "0001", "000002", "260120", "", "", ""}));
  EXPECT_NE(WorkFile("PRINTFIL.DAT").find("Kvittonr:     2\r\n"), std::string::npos);
}

// The next number is one more than the greatest in the history or the
// out-register, whichever is greater; the text order of the out-register's
// receipts (9 after 10) does not matter.
TEST_F(HistoryTest, NextReceiptIsOneMoreThanTheGreatestEverHandedOut) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> history;
    std::vector<std::vector<std::string>> loans;
    std::string expected;
  } cases[] = {
      {"nothing ever lent", {}, {}, "1"},
      {"only returned loans", {{"K3", "0002", "000041", "260101", "260102"}}, {}, "42"},
      {"out-register greater, 9 and 10", {{"K3", "0002", "000009", "260101", "260102"}},
       {{"K2", "0002", "10", "260103"}, {"K3", "0002", "9", "260103"}}, "11"},
      {"history greater than the loans", {{"K3", "0002", "099999", "260101", "260102"}},
       {{"K2", "0002", "12", "260103"}}, "100000"},
      // An older data root's history after register maintenance wrote some
      // receipts without their zeros.
      {"history in both forms, 9 and 10",
       {{"K3", "0002", "000009", "260101", "260102"}, {"K2", "0002", "10", "260101", "260102"}}, {}, "11"},
      {"history in both forms, a shorter number above",
       {{"K3", "0002", "000100", "260101", "260102"}, {"K2", "0002", "99", "260101", "260102"}}, {}, "101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Prepare();
    if (!c.history.empty()) AddPosts("HISTREG", c.history);
    if (!c.loans.empty()) AddPosts("UTREG", c.loans);
    Lend("260110").Esc();
    ASSERT_EQ(Run(), 0);
    bool found = false;
    for (const registers::Post& loan : PostsOf("UTREG")) {
      if (loan.Field(1) == "K1") {
        found = true;
        EXPECT_EQ(loan.Field(3), c.expected);
      }
    }
    EXPECT_TRUE(found);
    std::vector<std::string> receipts_of_k1;
    for (const registers::Post& post : PostsOf("HISTREG", 1)) {
      if (post.Field(1) == "K1") receipts_of_k1.push_back(post.Field(3));
    }
    EXPECT_EQ(receipts_of_k1, std::vector<std::string>{std::string(6 - c.expected.size(), '0') + c.expected});
  }
}

// NextReceiptNumber on the registers as they stand. `history` and `loans`
// are receipt texts as stored (each post its own key); a loan whose
// number is not in `history` is one without its history post (a desk
// killed between the two writes, a loan added in register maintenance).
std::vector<std::vector<std::string>> ReceiptPosts(const std::vector<std::string>& receipts, bool history) {
  std::vector<std::vector<std::string>> rows;
  for (size_t i = 0; i < receipts.size(); ++i) {
    std::string key = "K" + std::to_string(i + 1);
    if (history) {
      rows.push_back({key, "0001", receipts[i], "260101", "260102"});
    } else {
      rows.push_back({key, "0001", receipts[i], "260103"});
    }
  }
  return rows;
}

TEST_F(HistoryTest, NextReceiptNumberPassesEveryNumberAPostHolds) {
  struct Case {
    const char* what;
    std::vector<std::string> history, loans;
    int32_t expected;
  } cases[] = {
      {"nothing ever lent", {}, {}, 1},
      {"every loan with its history, mixed lengths", {"000009", "000010", "000099", "000100"},
       {"9", "10", "99", "100"}, 101},
      {"a lending killed before its history", {"000009", "000010"}, {"9", "10", "11"}, 12},
      {"two keys of a lending killed before its history", {"000041"}, {"42", "42"}, 43},
      {"loans without history, 9 sorting after 10", {}, {"9", "10"}, 11},
      {"a run without history above the text-last", {}, {"10", "11", "12", "9"}, 13},
      {"mixed lengths without history", {"000001"}, {"9", "10", "99", "100", "999"}, 1000},
      {"mixed lengths without history, 99 sorting last", {"000001"}, {"9", "10", "99", "100"}, 101},
      {"six digits sorting last: out of numbers", {}, {"999999", "5"}, 1000000},
      // Sorts between "100" and "101": passed over when the count reaches it.
      {"a six-digit loan among shorter ones", {"000100"}, {"99", "100", "100000", "101"}, 102},
      {"a loan with leading zeros", {}, {"000010", "9"}, 11},
      {"history and loan of one number in other forms", {"12"}, {"000013"}, 14},
      {"an older root's history without zeros", {"000100", "99", "5"}, {}, 101},
      {"the history above the loans", {"099999"}, {"12"}, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    if (!c.history.empty()) AddPosts("HISTREG", ReceiptPosts(c.history, true));
    if (!c.loans.empty()) AddPosts("UTREG", ReceiptPosts(c.loans, false));
    StartDesk();
    RegisterHandle out = OpenNamed("UTREG", 1);
    RegisterHandle history = OpenNamed("HISTREG", 1);
    EXPECT_EQ(NextReceiptNumber(out, history), c.expected);
  }
}

// Random registers (fixed seed): the history in both forms, loans with
// their history posts and some without, of 1 to 6 digits. The next number
// is above every history post's, held by no loan, and one more than the
// greatest of all when every loan has its history post.
TEST_F(HistoryTest, NextReceiptNumberIsHeldByNoPost) {
  std::mt19937 random(20261231);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TearDown();
    SetUp();
    const int32_t top = round % 3 == 0 ? 99 : round % 3 == 1 ? 2000 : 200000;
    std::uniform_int_distribution<int32_t> any(1, top);
    std::vector<int32_t> history_numbers, loan_numbers;
    std::vector<std::string> history_texts, loan_texts;
    const int count = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) history_numbers.push_back(any(random));
    for (int32_t number : history_numbers) {
      history_texts.push_back(random() % 4 == 0 ? std::to_string(number) : registers::HistoryReceiptText(number));
    }
    const bool all_with_history = round % 2 == 0;
    for (int i = 0; i < count / 2; ++i) {
      int32_t number = all_with_history || random() % 2 == 0
                           ? history_numbers[random() % history_numbers.size()]
                           : any(random);
      loan_numbers.push_back(number);
      loan_texts.push_back(std::to_string(number));
    }
    AddPosts("HISTREG", ReceiptPosts(history_texts, true));
    if (!loan_texts.empty()) AddPosts("UTREG", ReceiptPosts(loan_texts, false));
    StartDesk();
    RegisterHandle out = OpenNamed("UTREG", 1);
    RegisterHandle history = OpenNamed("HISTREG", 1);
    const int32_t next = NextReceiptNumber(out, history);
    const int32_t greatest_history = *std::max_element(history_numbers.begin(), history_numbers.end());
    EXPECT_GT(next, greatest_history);
    EXPECT_EQ(std::count(loan_numbers.begin(), loan_numbers.end(), next), 0) << next;
    if (all_with_history) {
      EXPECT_EQ(next, greatest_history + 1);
    }
  }
}

// F2 and F10 on every history post in register maintenance, nothing typed,
// then a return and a lending. On a data root as init makes it the posts
// stay as they were (Kvitto is a text field). On an older one (Kvitto a
// whole-number field) maintenance writes them without their zeros ("9" now
// sorts after "10"); the return still completes the open post, and the
// lending gets a number never handed out.
TEST_F(HistoryTest, EditingEveryHistoryPostInMaintenanceKeepsOpenPostsAndReceiptNumbers) {
  for (bool older_root : {false, true}) {
    SCOPED_TRACE(older_root ? "Kvitto a whole-number field" : "as init makes it");
    TearDown();
    SetUp();
    Prepare();
    if (older_root) MakeReceiptAWholeNumberField();
    std::vector<std::vector<std::string>> history;
    for (int receipt = 1; receipt <= 9; ++receipt) {
      history.push_back({"K3", "0002", "00000" + std::to_string(receipt), "260101", "260102"});
    }
    history.push_back({"K1", "0001", "000010", "260110", ""});  // K1 out on receipt 10
    AddPosts("HISTREG", history);
    AddPosts("UTREG", {{"K1", "0001", "10", "260110"}});
    // "Uppdatera historikregister.": F2, F10 and on to the next post, ten times.
    Keys("46");
    for (int post = 1; post <= 10; ++post) F(2).F(10).Ext(platform::kScanDown);
    Esc().Keys("0");
    Return("260115");
    Lend("260120").Esc();
    ASSERT_EQ(Run(), 0);

    std::vector<std::string> expected_texts;
    for (int receipt = 1; receipt <= 10; ++receipt) {
      std::string plain = std::to_string(receipt);
      expected_texts.push_back(older_root ? plain : std::string(6 - plain.size(), '0') + plain);
    }
    std::vector<std::string> texts, open;
    for (const registers::Post& post : PostsOf("HISTREG", 3)) {
      if (post.Field(1) == "K3" || post.Field(4) == "260110") texts.push_back(post.Field(3));
      if (post.Field(5).empty()) open.push_back(post.Field(1) + " " + post.Field(3));
    }
    std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
      return std::stoi(a) < std::stoi(b);
    });
    EXPECT_EQ(texts, expected_texts) << "maintenance wrote the receipts in the field's own form";
    EXPECT_EQ(open, std::vector<std::string>{"K1 000011"}) << "receipt 10 completed, no second post";
    EXPECT_EQ(PostsOf("HISTREG").size(), 11u);
    std::vector<registers::Post> loans = PostsOf("UTREG");
    ASSERT_EQ(loans.size(), 1u);
    EXPECT_EQ(loans[0].Field(3), "11") << "receipts 9 and 10 were handed out";
  }
}

TEST_F(HistoryTest, EveryReceiptNumberUsedRefusesTheLending) {
  Prepare();
  AddPosts("HISTREG", {{"K3", "0002", "999999", "260101", "260102"}});
  Keys("1").Keys("260110").Enter().Enter().Enter().F(10).Dismiss().Esc().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"KVITTONUMMER SLUT !"});
  EXPECT_TRUE(PostsOf("UTREG").empty());
  EXPECT_EQ(PostsOf("HISTREG").size(), 1u);
  EXPECT_EQ(Column(PostsOf("NYCKREG"), 3), (std::vector<std::string>{"", "", ""}));
}

// A data root from before the history: the desk adds HISTREG at its start
// with the open loans, says so, and a return completes a seeded post.
TEST_F(HistoryTest, TheDeskAddsAMissingHistoryWithTheOpenLoans) {
  Prepare();
  AddPosts("UTREG", {{"K1", "0001", "7", "260101"}, {"K2", "0002", "8", "260102"}});
  RemoveHistoryFiles();
  Dismiss();
  Return("260105").Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"HISTREG SKAPAD MED 2 ÖPPNA LÅN !"});
  std::vector<registers::Post> history = PostsOf("HISTREG", 3);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(Fields(history[0]), (Row{"K1", "0001", "000007", "260101", "260105", "", ""}));
  EXPECT_EQ(Fields(history[1]), (Row{"K2", "0002", "000008", "260102", "", "", ""}));
  EXPECT_EQ(PostsOf("UTREG").size(), 1u);
}

TEST_F(HistoryTest, InitAddsAMissingHistoryAndKeepsEverythingElse) {
  Prepare();
  AddPosts("UTREG", {{"K1", "0001", "7", "260101"}});
  RemoveHistoryFiles();
  std::ostringstream out, err;
  ASSERT_EQ(admin::RunAdmin({"init", "--root", root_}, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("HISTREG with 1 open loan\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("kept    C:\\ZEK\\NYCKEL\\DATA\\UTREG (exists)"), std::string::npos) << out.str();
  std::vector<registers::Post> history = PostsOf("HISTREG");
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(Fields(history[0]), (Row{"K1", "0001", "000007", "260101", "", "", ""}));
  EXPECT_EQ(PostsOf("UTREG").size(), 1u);
  EXPECT_EQ(PostsOf("KUNDREG").size(), 2u);
  EXPECT_EQ(PostsOf("NYCKREG").size(), 3u);
  // Run again: nothing more.
  std::ostringstream again, again_err;
  ASSERT_EQ(admin::RunAdmin({"init", "--root", root_}, again, again_err), 0) << again_err.str();
  EXPECT_EQ(again.str().find("seeded"), std::string::npos) << again.str();
  EXPECT_EQ(PostsOf("HISTREG").size(), 1u);
}

TEST(LoanDays, DaysOutAndTheOverdueMark) {
  struct Case {
    const char* from;
    const char* to;
    int days;
  } cases[] = {
      {"260101", "260101", 0}, {"260101", "260115", 14}, {"261231", "270101", 1},
      {"240228", "240301", 2},  // leap year
      {"991231", "000101", 1},  // across the century
      {"", "260101", 0},       {"2601", "260101", 0}, {"261340", "260101", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DaysBetween(c.from, c.to), c.days) << c.from << " " << c.to;
  EXPECT_EQ(OverdueMark(15, 14), Cp("FÖRSENAD"));
  EXPECT_EQ(OverdueMark(14, 14), "") << "the last day of the period is not overdue";
  EXPECT_EQ(OverdueMark(500, 0), "") << "no loan period: nothing overdue";
}

TEST_F(HistoryTest, LoansOutListShowsDaysAndMarksOverdueLoansOnScreenAndOnPaper) {
  Prepare();
  AddPosts("UTREG", {{"K1", "0001", "3", "260101"}, {"K2", "0002", "4", "260110"}});
  platform::SetToday({2026, 1, 20});
  for (bool with_period : {false, true}) {
    SCOPED_TRACE(with_period ? "LANETID=14" : "no loan period");
    std::ostringstream out, err;
    ASSERT_EQ(admin::RunAdmin({"config", "--root", root_, with_period ? "LANETID=14" : "LANETID="}, out, err), 0)
        << err.str();
    console.pages.clear();
    RemoveWorkFile("PRINTFIL.DAT");
    Keys("36").F(1).PrintToFile().Esc().Keys("0").Esc();
    ASSERT_EQ(Run(), 0);
    std::string mark = with_period ? Cp("FÖRSENAD") : "";
    std::string printed = WorkFile("PRINTFIL.DAT");
    EXPECT_NE(printed.find(LoansOutLine("K1", "0001", "Anna Andersson", "260101", 19, mark) + "\r\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find(LoansOutLine("K2", "0002", Cp("Bertil Berg"), "260110", 10, "") + "\r\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find(ListColumnHeading(kLoansOutListKind)), std::string::npos);
    // The headings as the seed writes its words: "Försenad" with ö (0x94),
    // "UTLÄMNADE" as the seed's own table of lent keys says.
    EXPECT_NE(printed.find("Utdatum Dagar F\x94rsenad\r\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("UTL\x8EMNADE NYCKLAR"), std::string::npos);
    EXPECT_EQ(Showed("FÖRSENAD"), with_period);
    EXPECT_TRUE(Showed("UTLÄMNADE NYCKLAR"));
    EXPECT_TRUE(Showed("│Försenad"));
  }
}

TEST_F(HistoryTest, LoansOutListWithoutLoansSaysSo) {
  Prepare();
  Keys("36").Dismiss().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"INGA NYCKLAR ÄR UTLÄMNADE !"});
}

TEST_F(HistoryTest, HistoryOfAKeyNewestFirstAndAReceiptPrintedAgainAsACopy) {
  Prepare();
  Lend("260110");
  Return("260115");
  Lend("260120");
  // LISTOR line 7, by key, K1 (the first), the newest loan (row 1) printed
  // again.
  Keys("37").Keys("1").Enter().Enter().PrintToFile().Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  std::string copy = WorkFile("PRINTFIL.DAT");
  EXPECT_NE(copy.find("Kvittonr:     2\r\nKOPIA\r\n"), std::string::npos) << copy;
  EXPECT_NE(copy.find(Cp("K1         A-entré")), std::string::npos) << copy;
  EXPECT_NE(copy.find("Anna Andersson\r\n"), std::string::npos) << copy;
  // The list printed with F1.
  RemoveWorkFile("PRINTFIL.DAT");
  console.pages.clear();
  Keys("37").Keys("1").Enter().F(1).PrintToFile().Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  std::string printed = WorkFile("PRINTFIL.DAT");
  size_t newest = printed.find(HistoryLine("2", "K1", "0001", "260120", "", "") + "\r\n");
  size_t oldest = printed.find(HistoryLine("1", "K1", "0001", "260110", "260115", "") + "\r\n");
  EXPECT_NE(newest, std::string::npos) << printed;
  EXPECT_NE(oldest, std::string::npos) << printed;
  EXPECT_LT(newest, oldest) << "newest first";
  EXPECT_TRUE(Showed("HISTORIK"));
}

TEST_F(HistoryTest, ListorOffersTheTwoNewLinesAfterTheFive) {
  Keys("3").Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(Showed(" 5. Inkomna nycklar", 11));
  EXPECT_TRUE(Showed(" 6. Utlämnade nycklar.", 12));
  EXPECT_TRUE(Showed(" 7. Historik.", 13));
}

// Key numbers typed into the key list as a scanner types them, one after
// the other without a pause: each picks its key exactly (K1 is not K10),
// an unknown number and a lent key are refused by name, and the rest of
// the burst still arrives.
TEST_F(HistoryTest, ABurstOfTypedKeyNumbersPicksEveryKey) {
  Prepare();
  AddPosts("NYCKREG", {{"K10", "D-vind"}, {"K11", "E-tak", "*"}});
  Keys("1").Keys("260110").Enter().Enter();
  // A refused number's box takes the clerk's key before the burst goes on.
  for (const char* typed : {"K3", "K10", "K9", "K1", "K11", "K2"}) {
    Keys(typed).Enter();
    if (std::string(typed) == "K9" || std::string(typed) == "K11") Dismiss();
  }
  F(10).PrintToFile().Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"NYCKEL K9 FINNS EJ !", "NYCKELN ÄR REDAN UTLÄMNAD !"}));
  std::vector<registers::Post> loans = PostsOf("UTREG");
  EXPECT_EQ(Column(loans, 1), (std::vector<std::string>{"K1", "K10", "K2", "K3"}));
  EXPECT_EQ(Column(loans, 3), (std::vector<std::string>{"1", "1", "1", "1"}));
  EXPECT_EQ(PostsOf("HISTREG").size(), 4u);
}

// The same in the table of a customer's loans when returning: each typed
// number picks its loan; a key the customer does not hold is refused.
TEST_F(HistoryTest, TypedKeyNumbersPickTheLoansOfAReturn) {
  Prepare();
  AddPosts("NYCKREG", {{"K10", "D-vind", "*"}});
  AddPosts("UTREG", {{"K1", "0001", "1", "260101"}, {"K10", "0001", "1", "260101"}, {"K3", "0001", "2", "260102"},
                     {"K2", "0002", "3", "260102"}});
  Keys("2").Keys("260115").Enter().Enter();
  for (const char* typed : {"K3", "K2", "K10"}) {
    Keys(typed).Enter();
    if (std::string(typed) == "K2") Dismiss();  // another customer's loan
  }
  F(10).Esc();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"NYCKEL K2 ÄR EJ UTLÄMNAD TILL KUNDEN !"});
  EXPECT_EQ(Column(PostsOf("INREG", 2), 1), (std::vector<std::string>{"K10", "K3"}));
  EXPECT_EQ(Column(PostsOf("UTREG"), 1), (std::vector<std::string>{"K1", "K2"}));
}

}  // namespace
}  // namespace keyrental::app::testing
