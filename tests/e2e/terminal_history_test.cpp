// The loan history as a clerk meets it, in a real terminal: the built
// keyrental in tmux (private server socket) with the date fixed by
// faketime. K1 is lent (picked by typing its number), returned, its return
// printed by "Inkomna nycklar", and lent again: the second receipt has
// number 2, the history holds both loans, "Utlämnade nycklar." marks the
// loan overdue under the loan period, "Historik." prints the receipt again
// as a copy, and check --all is clean afterwards. Skipped when tmux or
// faketime is missing.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "admin.h"
#include "desk_fixture.h"
#include "support/tmux_session.h"

namespace keyrental::app::testing {
namespace {

using test_support::RunCommand;
using test_support::Available;
using test_support::TmuxSession;


class TerminalHistoryTest : public DeskTest {};


// Lends K1 to customer 0001 on `date`, K1 typed into the key list.
#define LEND_K1(t, date)                          \
  do {                                            \
    (t).Literal("1");                             \
    WAIT_FOR(t, "Ange utlämningsdatum: 260125");  \
    (t).Literal(date);                            \
    (t).Keys("Enter");                            \
    WAIT_FOR(t, "║0001│Anna Andersson");          \
    (t).Keys("Enter");                            \
    WAIT_FOR(t, "NYCKELLISTA");                   \
    (t).Literal("K1");                            \
    (t).Keys("Enter");                            \
    WAIT_FOR(t, "║K1        ║");                  \
    (t).Keys("F10");                              \
    WAIT_FOR(t, "SKRIVARVAL");                    \
    (t).Keys("End");                              \
    (t).Keys("Enter");                            \
    WAIT_FOR(t, "HUVUDMENY");                     \
  } while (0)

TEST_F(TerminalHistoryTest, LendReturnListLendAgainThenTheListsOfTheHistory) {
  if (!Available("tmux") || !Available("faketime")) GTEST_SKIP() << "needs tmux and faketime";
  AddPosts("KUNDREG", {{"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"}});
  AddPosts("NYCKREG", {{"K1", "Huvudentre"}, {"K2", "Förråd"}});
  std::ostringstream out, err;
  ASSERT_EQ(admin::RunAdmin({"config", "--root", root_, "LANETID=14"}, out, err), 0) << err.str();
  std::string script = WriteDeskScript("faketime '2026-01-25 10:00:00' ");
  std::string second_receipt, copy;
  {
    TmuxSession t(work_, script, 80, 25);
    ASSERT_TRUE(t.started());
    WAIT_FOR(t, "HUVUDMENY");

    LEND_K1(t, "260105");

    // The return of K1 on 260108.
    t.Literal("2");
    WAIT_FOR(t, "Ange inlämningsdatum: 260125");
    t.Literal("260108");
    t.Keys("Enter");
    WAIT_FOR(t, "║0001│Anna Andersson");
    t.Keys("Enter");
    WAIT_FOR(t, "UTLÄMNADE NYCKLAR");
    t.Keys("Enter");
    WAIT_FOR(t, "║K1        ║");
    t.Keys("F10");
    WAIT_FOR(t, "HUVUDMENY");

    // LISTOR: the two new lines, then "Inkomna nycklar" of 260108.
    t.Literal("3");
    WAIT_FOR(t, "LISTOR");
    WAIT_FOR(t, "6. Utlämnade nycklar.");
    WAIT_FOR(t, "7. Historik.");
    t.Literal("5");
    WAIT_FOR(t, "Ange datum: 260125");
    t.Literal("260108");
    t.Keys("Enter");
    WAIT_FOR(t, "SKRIVARVAL");
    t.Keys("End");
    t.Keys("Enter");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.Keys("Escape");
    WAIT_FOR(t, "LISTOR");
    t.Literal("0");
    WAIT_FOR(t, "HUVUDMENY");

    LEND_K1(t, "260110");
    second_receipt = WorkFile("PRINTFIL.DAT");

    // Utlämnade nycklar.: K1 out since 260110, 15 days, overdue under 14.
    t.Literal("36");
    WAIT_FOR(t, "UTLÄMNADE NYCKLAR");
    WAIT_FOR(t, "FÖRSENAD");
    EXPECT_NE(t.Capture().find("260110"), std::string::npos) << t.Capture();
    t.Keys("Escape");
    WAIT_FOR(t, "LISTOR");

    // Historik.: by key, K1 (first in description order), the newest loan
    // printed again.
    t.Literal("7");
    WAIT_FOR(t, "HISTORIK");
    t.Literal("1");
    WAIT_FOR(t, "NYCKELLISTA");
    t.Keys("Enter");
    // The receipts by value, as every other screen shows them.
    WAIT_FOR(t, "║2     │K1");
    WAIT_FOR(t, "║1     │K1");
    t.Keys("Enter");
    WAIT_FOR(t, "SKRIVARVAL");
    t.Keys("End");
    t.Keys("Enter");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.Keys("Escape");
    WAIT_FOR(t, "LISTOR");
    copy = WorkFile("PRINTFIL.DAT");
    t.Literal("0");
    WAIT_FOR(t, "HUVUDMENY");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.Keys("Escape");
    ASSERT_TRUE(test_support::WaitUntil([&] { return std::filesystem::exists(work_ + "/exit-code"); }));
  }
  std::ifstream code_file(work_ + "/exit-code");
  std::string code;
  std::getline(code_file, code);
  EXPECT_EQ(code, "0");

  EXPECT_NE(second_receipt.find("Kvittonr:     2\r\n\r\n"), std::string::npos) << second_receipt;
  EXPECT_NE(copy.find("Kvittonr:     2\r\nKOPIA\r\n"), std::string::npos) << copy;
  std::vector<registers::Post> loans = PostsOf("UTREG");
  ASSERT_EQ(loans.size(), 1u);
  EXPECT_EQ(loans[0].Field(3), "2");
  EXPECT_TRUE(PostsOf("INREG").empty());
  std::vector<registers::Post> history = PostsOf("HISTREG", 3);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(Column(history, 3), (std::vector<std::string>{"000001", "000002"}));
  EXPECT_EQ(Column(history, 4), (std::vector<std::string>{"260105", "260110"}));
  EXPECT_EQ(Column(history, 5), (std::vector<std::string>{"260108", ""}));
  std::ostringstream check, check_err;
  EXPECT_EQ(admin::RunAdmin({"check", "--all", "--root", root_}, check, check_err), 0) << check.str();
  EXPECT_NE(check.str().find("across registers: clean"), std::string::npos) << check.str();
  EXPECT_NE(check.str().find("HISTREG: clean"), std::string::npos) << check.str();
}

}  // namespace
}  // namespace keyrental::app::testing
