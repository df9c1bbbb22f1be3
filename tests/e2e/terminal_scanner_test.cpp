// A barcode scanner at the desk, in a real terminal: the built keyrental in
// tmux, each burst of codes written to the terminal in one piece as a
// scanner types them. The customer card "0002", then the keys K99 (not in
// the key register), K1 and K10 in one burst: K99 is refused and K1 and K10
// are lent to customer 0002 (the refusal's box does not eat the "K" of K1).
// Then "Kund/Nyckel-lista." with the burst K99, K1: the window names K1's
// holder. And "Snabbinlämning." with one burst of key numbers. Skipped
// when tmux is missing.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desk_fixture.h"
#include "support/tmux_session.h"

namespace keyrental::app::testing {
namespace {

using test_support::Available;
using test_support::TmuxSession;

class TerminalScannerTest : public DeskTest {};

TEST_F(TerminalScannerTest, BurstsOfScannedCodesPickEveryKnownKeyAfterARefusal) {
  if (!Available("tmux")) GTEST_SKIP() << "needs tmux";
  AddPosts("KUNDREG", {{"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"},
                       {"0002", "Bertil Berg", "Malmvägen 7", "972 32 Luleå", "0920-555", "SSAB"}});
  AddPosts("NYCKREG", {{"K1", "Huvudentre"}, {"K2", "Förråd"}, {"K10", "Vind"}});
  std::string script = WriteDeskScript();
  {
    TmuxSession t(work_, script, 80, 25);
    ASSERT_TRUE(t.started());
    WAIT_FOR(t, "HUVUDMENY");

    t.Literal("1");
    WAIT_FOR(t, "Ange utlämningsdatum: ");
    t.Keys("Enter");
    WAIT_FOR(t, "KUNDLISTA");
    t.Bytes("0002\r");
    WAIT_FOR(t, "Kund: 0002 Bertil Berg");
    WAIT_FOR(t, "NYCKELLISTA");
    t.Bytes("K99\rK1\rK10\r");
    WAIT_FOR(t, "║K10       ║");
    WAIT_FOR(t, "║K1        ║");
    t.Keys("F10");
    WAIT_FOR(t, "SKRIVARVAL");
    t.Keys("End");
    t.Keys("Enter");
    WAIT_FOR(t, "HUVUDMENY");

    t.Literal("3");
    WAIT_FOR(t, "LISTOR");
    t.Literal("2");
    WAIT_FOR(t, "NYCKELLISTA");
    t.Bytes("K99\rK1\r");
    WAIT_FOR(t, "Nyckelnr    : K1");
    WAIT_FOR(t, "Kundnamn    : Bertil Berg");
    t.Keys("Enter");
    t.Keys("Escape");
    WAIT_FOR(t, "LISTOR");
    t.Literal("0");
    WAIT_FOR(t, "HUVUDMENY");
    t.Keys("Escape");
    ASSERT_TRUE(test_support::WaitUntil([&] { return std::filesystem::exists(work_ + "/exit-code"); }));
  }
  std::ifstream code_file(work_ + "/exit-code");
  std::string code;
  std::getline(code_file, code);
  EXPECT_EQ(code, "0");
  std::vector<std::string> loans;
  for (const registers::Post& loan : PostsOf("UTREG")) loans.push_back(loan.Field(1) + " " + loan.Field(2));
  EXPECT_EQ(loans, (std::vector<std::string>{"K1 0002", "K10 0002"}));
}

// "Snabbinlämning." with one burst of four codes: K1 and K10 of customer
// 0001, K99 not in the key register and K2 of customer 0002. Every known
// key is returned at once, K99 is refused in the table without a box, and
// the burst after it arrives whole.
TEST_F(TerminalScannerTest, ABurstOfScannedKeysIsReturnedKeyByKey) {
  if (!Available("tmux")) GTEST_SKIP() << "needs tmux";
  AddPosts("KUNDREG", {{"0001", "Anna Andersson"}, {"0002", "Bertil Berg"}});
  AddPosts("NYCKREG", {{"K1", "Huvudentre", "*"}, {"K2", "Förråd", "*"}, {"K10", "Vind", "*"}});
  AddPosts("UTREG", {{"K1", "0001", "1", "910506"}, {"K10", "0001", "1", "910506"}, {"K2", "0002", "2", "910506"}});
  std::string script = WriteDeskScript();
  {
    TmuxSession t(work_, script, 80, 25);
    ASSERT_TRUE(t.started());
    WAIT_FOR(t, "HUVUDMENY");
    t.Literal("5");
    WAIT_FOR(t, "Ange inlämningsdatum: ");
    t.Keys("Enter");
    WAIT_FOR(t, "Nyckelnr: ");
    t.Bytes("K1\rK99\rK10\rK2\r");
    WAIT_FOR(t, "║K2       │0002  │Bertil Berg     │INLÄMNAD");
    std::string screen = t.Capture();
    for (const char* line : {"║K1       │0001  │Anna Andersson  │INLÄMNAD",
                             "║K99      │      │                │FINNS EJ !",
                             "║K10      │0001  │Anna Andersson  │INLÄMNAD"}) {
      EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
    }
    EXPECT_EQ(screen.find("Tryck på valfri tangent"), std::string::npos) << screen;
    t.Keys("Escape");
    WAIT_FOR(t, "SKRIVARVAL");
    t.Keys("Escape");
    WAIT_FOR(t, "HUVUDMENY");
    t.Keys("Escape");
    ASSERT_TRUE(test_support::WaitUntil([&] { return std::filesystem::exists(work_ + "/exit-code"); }));
  }
  std::ifstream code_file(work_ + "/exit-code");
  std::string code;
  std::getline(code_file, code);
  EXPECT_EQ(code, "0");
  EXPECT_TRUE(PostsOf("UTREG").empty());
  std::vector<std::string> returns;
  for (const registers::Post& post : PostsOf("INREG", 2)) returns.push_back(post.Field(1) + " " + post.Field(2));
  EXPECT_EQ(returns, (std::vector<std::string>{"K1 0001", "K10 0001", "K2 0002"}));
  EXPECT_EQ(Column(PostsOf("NYCKREG"), 3), (std::vector<std::string>{"", "", ""}));
}

}  // namespace
}  // namespace keyrental::app::testing
