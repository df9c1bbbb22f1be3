// Finding by anything in a real terminal: the built keyrental in tmux with
// a UTF-8 locale. In the lending's customer list a part of a phone number
// shows "SÖKRESULTAT" and Enter lends to the customer found; in the
// maintenance of the customer register Alt-N with "öberg" typed in lower
// case goes to the first Öberg, Alt-N twice more to the next and round
// again. Skipped when tmux is missing.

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

class TerminalSearchTest : public DeskTest {};

TEST_F(TerminalSearchTest, PartOfAPhoneNumberInTheDeskAndAltNInMaintenance) {
  if (!Available("tmux")) GTEST_SKIP() << "needs tmux";
  AddPosts("KUNDREG", {{"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"},
                       {"0002", "Per Öberg", "Malmvägen 7", "972 32 Luleå", "0920-55511", "SSAB"},
                       {"0003", "Eva Öberg", "Torget 3", "971 00 Luleå", "0920-77722", "LTU"}});
  AddPosts("NYCKREG", {{"K1", "Huvudentre"}});
  std::string script = WriteDeskScript();
  {
    TmuxSession t(work_, script, 80, 25);
    ASSERT_TRUE(t.started());
    WAIT_FOR(t, "HUVUDMENY");

    t.Literal("1");
    WAIT_FOR(t, "Ange utlämningsdatum: ");
    t.Keys("Enter");
    WAIT_FOR(t, "KUNDLISTA");
    t.Literal("77722");
    t.Keys("Enter");
    WAIT_FOR(t, "SÖKRESULTAT");
    WAIT_FOR(t, "║0003  │Eva Öberg");
    t.Keys("Enter");
    WAIT_FOR(t, "Kund: 0003 Eva Öberg");
    WAIT_FOR(t, "NYCKELLISTA");
    t.Bytes("K1\r");
    WAIT_FOR(t, "║K1        ║");
    t.Keys("F10");
    WAIT_FOR(t, "SKRIVARVAL");
    t.Keys("End");
    t.Keys("Enter");
    WAIT_FOR(t, "HUVUDMENY");

    t.Literal("4");
    t.Literal("3");
    WAIT_FOR(t, "EDITERA REGISTERINNEHÅLL");
    WAIT_FOR(t, "Kundnr      : 0001");
    t.Keys("M-n");
    WAIT_FOR(t, "Söktext:");
    t.Literal("öberg");
    t.Keys("Enter");
    WAIT_FOR(t, "Kundnr      : 0002");
    t.Keys("M-n");
    WAIT_FOR(t, "Söktext: öberg");
    t.Keys("M-n");
    WAIT_FOR(t, "Kundnr      : 0003");
    t.Keys("M-n");
    WAIT_FOR(t, "Söktext: öberg");
    t.Keys("Enter");
    WAIT_FOR(t, "Kundnr      : 0002");
    t.Keys("Escape");
    WAIT_FOR(t, "REGISTERV");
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
  EXPECT_EQ(loans, (std::vector<std::string>{"K1 0003"}));
}

}  // namespace
}  // namespace keyrental::app::testing
