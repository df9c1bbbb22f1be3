// The reports on loans as a clerk meets them, in a real terminal: the built
// keyrental in tmux with the date fixed by faketime (2027-01-15). The
// overdue list shows the phone and prints, the reminder letter prints,
// December's report shows what went out and came back with the names, and
// a day's returns print again from the history after "Inkomna nycklar"
// printed and removed them, the same bytes. Skipped when tmux or faketime
// is missing.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "admin.h"
#include "desk_fixture.h"
#include "support/tmux_session.h"

namespace keyrental::app::testing {
namespace {

using test_support::Available;
using test_support::TmuxSession;
using test_support::WaitUntil;

class TerminalReportsTest : public DeskTest {
 protected:
  // Waits until PRINTFIL.DAT holds `text` (UTF-8) and returns it.
  std::string PrintedWith(const std::string& text) {
    std::string bytes;
    EXPECT_TRUE(WaitUntil([&] {
      bytes = WorkFile("PRINTFIL.DAT");
      return bytes.find(Cp(text)) != std::string::npos && bytes.ends_with(std::string(33, '*'));
    })) << bytes;
    return bytes;
  }
};

// The printer list's last line, PRINTFIL.DAT.
#define PRINT_TO_FILE(t)        \
  do {                          \
    WAIT_FOR(t, "SKRIVARVAL");  \
    (t).Keys("End");            \
    (t).Keys("Enter");          \
  } while (0)

TEST_F(TerminalReportsTest, OverdueListReminderLetterDecemberAndADaysReturnsAgain) {
  if (!Available("tmux") || !Available("faketime")) GTEST_SKIP() << "needs tmux and faketime";
  AddPosts("KUNDREG", {{"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"},
                       {"0002", "Bertil Berg", "Malmvägen 7", "972 32 Luleå", "0920-555", "SSAB"}});
  AddPosts("NYCKREG", {{"K1", "A-entré", "*"}, {"K10", "D-vind"}, {"K2", "B-förråd"}, {"K3", "C-garage", "*"}});
  AddPosts("UTREG", {{"K1", "0001", "5", "261220"}, {"K3", "0002", "6", "270110"}});
  AddPosts("HISTREG", {{"K2", "0002", "000001", "261101", "261110"},
                       {"K2", "0001", "000003", "261201", "261215"},
                       {"K10", "0002", "000004", "261205", "261215"},
                       {"K1", "0001", "000005", "261220", ""},
                       {"K3", "0002", "000006", "270110", ""}});
  AddPosts("INREG", {{"K2", "0001", "261215"}, {"K10", "0002", "261215"}});
  std::ostringstream out, err;
  ASSERT_EQ(admin::RunAdmin({"config", "--root", root_, "LANETID=14"}, out, err), 0) << err.str();
  std::string script = WriteDeskScript("faketime '2027-01-15 10:00:00' ");
  std::string overdue, letter, december, incoming, again;
  {
    TmuxSession t(work_, script, 80, 25);
    ASSERT_TRUE(t.started());
    WAIT_FOR(t, "HUVUDMENY");
    t.Literal("3");
    WAIT_FOR(t, "8. Försenade nycklar.");
    WAIT_FOR(t, "9. Inkomna nycklar, historik.");

    // Försenade nycklar.: K1, 26 days, with Anna's phone; K3 is 5 days out.
    t.Literal("8");
    WAIT_FOR(t, "FÖRSENADE NYCKLAR");
    WAIT_FOR(t, "║K1       │0001  │Anna Andersson      │0980-12345 │261220 │   26║");
    EXPECT_EQ(t.Capture().find("K3"), std::string::npos) << t.Capture();
    WAIT_FOR(t, "F2=Påminnelsebrev");
    t.Keys("F1");
    PRINT_TO_FILE(t);
    overdue = PrintedWith("FÖRSENADE NYCKLAR");
    RemoveWorkFile("PRINTFIL.DAT");
    WAIT_FOR(t, "F2=Påminnelsebrev");
    t.Keys("F2");
    PRINT_TO_FILE(t);
    letter = PrintedWith("PÅMINNELSE");
    RemoveWorkFile("PRINTFIL.DAT");
    WAIT_FOR(t, "F2=Påminnelsebrev");
    t.Keys("Escape");
    WAIT_FOR(t, "LISTOR");

    // Historik., Period.: December 2026 on screen, then printed.
    t.Literal("7");
    WAIT_FOR(t, "3. Period.");
    t.Literal("3");
    WAIT_FOR(t, "Från datum: 270101");
    t.Literal("261201");
    t.Keys("Enter");
    WAIT_FOR(t, "Till datum: 270115");
    t.Literal("261231");
    t.Keys("Enter");
    WAIT_FOR(t, "HISTORIK 2026-12-01 - 2026-12-31");
    WAIT_FOR(t, "║5     │K1       │0001  │Anna Andersson      │261220 │       ║");
    WAIT_FOR(t, "║4     │K10      │0002  │Bertil Berg         │261205 │261215 ║");
    WAIT_FOR(t, "║3     │K2       │0001  │Anna Andersson      │261201 │261215 ║");
    EXPECT_EQ(t.Capture().find("2026-11-01"), std::string::npos) << t.Capture();
    t.Keys("F1");
    PRINT_TO_FILE(t);
    december = PrintedWith("HISTORIK 2026-12-01 - 2026-12-31");
    RemoveWorkFile("PRINTFIL.DAT");
    WAIT_FOR(t, "HISTORIK 2026-12-01 - 2026-12-31");
    t.Keys("Escape");
    WAIT_FOR(t, "Från datum: 261201");
    t.Keys("Escape");
    WAIT_FOR(t, "LISTOR");

    // Inkomna nycklar of 261215, which removes the returns it prints.
    t.Literal("5");
    WAIT_FOR(t, "Ange datum: 270115");
    t.Literal("261215");
    t.Keys("Enter");
    PRINT_TO_FILE(t);
    incoming = PrintedWith("INKOMNA NYCKLAR");
    RemoveWorkFile("PRINTFIL.DAT");
    WAIT_FOR(t, "Ange datum: 261215");
    t.Keys("Escape");
    WAIT_FOR(t, "LISTOR");

    // The same day again from the history.
    t.Literal("9");
    WAIT_FOR(t, "Ange datum: 270115");
    t.Literal("261215");
    t.Keys("Enter");
    PRINT_TO_FILE(t);
    again = PrintedWith("INKOMNA NYCKLAR");
    WAIT_FOR(t, "Ange datum: 261215");
    t.Keys("Escape");
    WAIT_FOR(t, "LISTOR");
    t.Literal("0");
    WAIT_FOR(t, "HUVUDMENY");
    t.Keys("Escape");
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(work_ + "/exit-code"); }));
  }
  std::ifstream code_file(work_ + "/exit-code");
  std::string code;
  std::getline(code_file, code);
  EXPECT_EQ(code, "0");

  EXPECT_NE(overdue.find(Cp("K1        0001   Anna Andersson            0980-12345  2026-12-20    26\r\n")),
            std::string::npos)
      << overdue;
  EXPECT_NE(letter.find(Cp("K1         A-entré                        5      2026-12-20         12\r\n")),
            std::string::npos)
      << letter;
  EXPECT_NE(letter.find("Storgatan 1\r\n981 31 Kiruna\r\n"), std::string::npos) << letter;
  EXPECT_NE(december.find(Cp("4      K10       0002   Bertil Berg               2026-12-05 2026-12-15\r\n")),
            std::string::npos)
      << december;
  EXPECT_NE(incoming.find(Cp("K10       D-vind                         0002   Bertil Berg\r\n")), std::string::npos)
      << incoming;
  EXPECT_EQ(again, incoming);
  EXPECT_TRUE(PostsOf("INREG").empty());
  EXPECT_EQ(PostsOf("HISTREG").size(), 5u);
}

}  // namespace
}  // namespace keyrental::app::testing
