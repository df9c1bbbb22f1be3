// One lending and one return as a clerk does them, in a real terminal: the
// built keyrental runs in tmux (private server socket) with the date set by
// faketime, keys go in with send-keys, the screen comes back by
// capture-pane; the receipt in PRINTFIL.DAT and the registers are checked
// afterwards. What each step stored is seen on the message row (the new
// customer's number, where the receipt went and its number, the keys taken
// back) before the menu comes back. Skipped when tmux or faketime is
// missing.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "desk_fixture.h"
#include "expected_pages.h"
#include "support/tmux_session.h"

namespace keyrental::app::testing {
namespace {

using test_support::RunCommand;
using test_support::Available;
using test_support::TmuxSession;


class TerminalDeskTest : public DeskTest {};


TEST_F(TerminalDeskTest, OneLendingAndOneReturnAsAClerkDoesThem) {
  if (!Available("tmux") || !Available("faketime")) GTEST_SKIP() << "needs tmux and faketime";
  std::string script = work_ + "/desk.sh";
  {
    std::ofstream out(script);
    out << "cd '" << work_ << "'\n"
        << "export KEYRENTAL_ROOT='" << root_ << "' TERM=xterm-256color LANG=C.UTF-8\n"
        << "unset COLORMODE KEYRENTAL_LPT1\n"
        // libfaketime is preloaded ahead of a sanitizer build's runtime.
        << "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"\n"
        << "faketime '1991-05-07 10:00:00' '" << KEYRENTAL_BINARY << "'\n"
        << "echo $? > '" << work_ << "/exit-code'\n";
  }
  {
    TmuxSession t(work_, script, 80, 25);
    ASSERT_TRUE(t.started());
    WAIT_FOR(t, "HUVUDMENY");
    EXPECT_NE(t.Capture().find("1991-05-07"), std::string::npos);

    // A customer: Registervård, Registrera kund.
    t.Literal("41");
    WAIT_FOR(t, "REGISTRERA KUND");
    for (const char* text : {"Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"}) {
      t.Literal(text);
      t.Keys("Enter");
    }
    WAIT_FOR(t, "Anna Andersson");
    t.Literal("J");
    t.Keys("Enter");
    WAIT_FOR(t, "KUND 0001 ÄR REGISTRERAD !");
    WAIT_FOR(t, "Kundnamn    : _");  // a fresh form for the next customer
    t.Keys("Escape");
    WAIT_FOR(t, "REGISTERVÅRD");

    // Two keys: Uppdatera nyckelregister., F1 and one form per key.
    t.Literal("2");
    WAIT_FOR(t, "EDITERA REGISTERINNEHÅLL");
    t.Keys("F1");
    WAIT_FOR(t, "REGISTRERA POST");
    for (const char* key : {"K1", "K2"}) {
      t.Literal(key);
      t.Keys("Enter");
      t.Literal(std::string(key) == "K1" ? "Huvudentre" : "Förråd");
      t.Keys("Enter");
      t.Keys("F10");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.Keys("Escape");
    WAIT_FOR(t, "EDITERA REGISTERINNEHÅLL");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.Keys("Escape");
    WAIT_FOR(t, "REGISTERVÅRD");
    t.Literal("0");
    WAIT_FOR(t, "HUVUDMENY");

    // The lending: today's date, the customer, both keys, F10, print to file.
    t.Literal("1");
    WAIT_FOR(t, "Ange utlämningsdatum: 910507");
    t.Keys("Enter");
    WAIT_FOR(t, "║0001│Anna Andersson");
    t.Keys("Enter");
    WAIT_FOR(t, "NYCKELLISTA");
    t.Keys("Enter");  // Förråd comes first in description order
    t.Keys("Down");
    t.Keys("Enter");
    WAIT_FOR(t, "║K1        ║");
    t.Keys("F10");
    WAIT_FOR(t, "SKRIVARVAL");
    t.Keys("End");
    t.Keys("Enter");
    WAIT_FOR(t, "UTSKRIFTEN FINNS I FILEN " + work_ + "/PRINTFIL.DAT !");
    WAIT_FOR(t, "KVITTO 1 ÄR UTSKRIVET !");
    WAIT_FOR(t, "HUVUDMENY");

    // The return of K1, the customer's first loan.
    t.Literal("2");
    WAIT_FOR(t, "Ange inlämningsdatum: 910507");
    t.Keys("Enter");
    WAIT_FOR(t, "║0001│Anna Andersson");
    t.Keys("Enter");
    WAIT_FOR(t, "UTLÄMNADE NYCKLAR");
    t.Keys("Enter");
    WAIT_FOR(t, "║K1        ║");
    t.Keys("F10");
    WAIT_FOR(t, "1 NYCKEL ÄR INLÄMNAD !");
    WAIT_FOR(t, "HUVUDMENY");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.Keys("Escape");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(work_ + "/exit-code") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::ifstream code_file(work_ + "/exit-code");
  std::string code;
  std::getline(code_file, code);
  EXPECT_EQ(code, "0");

  EXPECT_EQ(WorkFile("PRINTFIL.DAT"),
            ExpectedReceipt(1, {"K2         Förråd", "K1         Huvudentre"},
                            {"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"}));
  EXPECT_EQ(Column(PostsOf("UTREG"), 1), std::vector<std::string>{"K2"});
  std::vector<registers::Post> returns = PostsOf("INREG");
  EXPECT_EQ(Column(returns, 1), std::vector<std::string>{"K1"});
  EXPECT_EQ(Column(returns, 3), std::vector<std::string>{"910507"});
  EXPECT_EQ(Column(PostsOf("NYCKREG"), 3), (std::vector<std::string>{"", "*"}));
}

}  // namespace
}  // namespace keyrental::app::testing
