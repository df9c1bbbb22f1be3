// A spooler without a queue, as a clerk meets it in a real terminal: the
// built keyrental in tmux with LPT1 unset, so the receipt goes to "lp -o
// raw" on PATH, here a stand-in that reads the job, says "request id ..."
// on its standard output and "lp: Error - No default destination" (and a
// terminal escape) on its standard error, and fails. The desk shows the
// cause, goes back to the printer list, and after Esc says the lending is
// stored; nothing of what lp said reaches the terminal or the desk's own
// standard error, and the desk ends normally. A converter that writes a
// terminal escape to /dev/tty cannot reach the terminal either, and Esc
// typed while a spooler hangs stops it. Skipped when tmux is missing.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "desk_fixture.h"
#include "support/test_deadline.h"
#include "support/tmux_session.h"

namespace keyrental::app::testing {
namespace {

using test_support::Available;
using test_support::TmuxSession;

class TerminalPrintFailureTest : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    AddPosts("KUNDREG", {{"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"}});
    AddPosts("NYCKREG", {{"K1", "Huvudentre"}});
  }
  // `lp` on the desk's PATH: a shell script.
  void StandInLp(const std::string& body) {
    std::filesystem::create_directories(work_ + "/bin");
    std::ofstream(work_ + "/bin/lp") << "#!/bin/sh\n" << body;
    std::filesystem::permissions(work_ + "/bin/lp", std::filesystem::perms::owner_all);
  }
  // The desk in tmux with LPT1 unset (so through the stand-in lp); its
  // standard error and exit code go to files in the working directory.
  std::unique_ptr<TmuxSession> StartDesk() {
    std::string script = work_ + "/desk.sh";
    {
      std::ofstream out(script);
      out << "cd '" << work_ << "'\n"
          << "export KEYRENTAL_ROOT='" << root_ << "' TERM=xterm-256color LANG=C.UTF-8\n"
          << "export PATH='" << work_ << "/bin':\"$PATH\"\n"
          << "unset COLORMODE KEYRENTAL_LPT1 KEYRENTAL_PRINT_TIMEOUT\n"
          << "'" << KEYRENTAL_BINARY << "' 2> '" << work_ << "/stderr'\n"
          << "echo $? > '" << work_ << "/exit-code.tmp'\n"
          << "mv '" << work_ << "/exit-code.tmp' '" << work_ << "/exit-code'\n"
          << "exec sleep 600\n";
    }
    return std::make_unique<TmuxSession>(work_, script, 80, 25);
  }
  // From the main menu: "Utlämning.", today, Anna, key K1, F10, and the
  // first printer of the list.
  static void LendK1AndPrint(TmuxSession& t) {
    t.Literal("1");
    WAIT_FOR(t, "Ange utlämningsdatum:");
    t.Keys("Enter");
    WAIT_FOR(t, "║0001│Anna Andersson");
    t.Keys("Enter");
    WAIT_FOR(t, "NYCKELLISTA");
    t.Keys("Enter");
    WAIT_FOR(t, "║K1        ║");
    t.Keys("F10");
    WAIT_FOR(t, "SKRIVARVAL");
    t.Keys("Home");
    t.Keys("Enter");
  }
  // Esc at the main menu; the desk ends with status 0 and says nothing.
  void EndDesk(TmuxSession& t) {
    t.Keys("Escape");
    ASSERT_TRUE(test_support::WaitUntil([&] { return std::filesystem::exists(work_ + "/exit-code"); }))
        << t.Capture();
    EXPECT_EQ(WorkFile("exit-code"), "0\n");
    EXPECT_EQ(WorkFile("stderr"), "");
  }
};

TEST_F(TerminalPrintFailureTest, ASpoolerWithoutQueueNeitherEndsTheDeskNorWritesOnTheTerminal) {
  if (!Available("tmux")) GTEST_SKIP() << "needs tmux";
  test_support::TestDeadline deadline(120);
  StandInLp("cat > '" + work_ + "/job'\n"
            "echo 'request id is desk-1 (1 file(s))'\n"
            "printf 'lp: Error - No default destination\\n\\033]2;PWNED\\007' >&2\n"
            "exit 1\n");
  std::unique_ptr<TmuxSession> session = StartDesk();
  TmuxSession& t = *session;
  ASSERT_TRUE(t.started());
  WAIT_FOR(t, "HUVUDMENY");
  const std::string title = t.Display("#{pane_title}");

  LendK1AndPrint(t);  // "Systemets skrivare (LPT1)"
  WAIT_FOR(t, "UTSKRIFT MISSLYCKAD: LPT1 STATUS 1: lp: Error - No default destination !");
  std::vector<std::string> screens = {t.Capture()};
  t.Keys("Enter");
  WAIT_FOR(t, "SKRIVARVAL");
  screens.push_back(t.Capture());
  t.Keys("Escape");
  WAIT_FOR(t, "LÅNET ÄR REGISTRERAT, KVITTOT ÄR EJ UTSKRIVET !");
  t.Keys("Enter");
  WAIT_FOR(t, "HUVUDMENY");
  screens.push_back(t.Capture());
  EXPECT_EQ(t.Display("#{pane_title}"), title);
  EndDesk(t);
  for (const std::string& screen : screens) {
    EXPECT_EQ(screen.find("request id"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("PWNED"), std::string::npos) << screen;
  }
  EXPECT_NE(WorkFile("job").find("NYCKELKVITTENS"), std::string::npos);  // lp had the whole job
  EXPECT_EQ(Column(PostsOf("UTREG"), 1), std::vector<std::string>{"K1"});
  EXPECT_EQ(PostsOf("HISTREG").size(), 1u);
}

// A converter beside a ROM8 printer definition writes a title escape and
// text to /dev/tty: it has no terminal, so neither the pane's title nor the
// screen changes, and the receipt prints.
TEST_F(TerminalPrintFailureTest, AConverterCannotWriteOnTheTerminal) {
  if (!Available("tmux")) GTEST_SKIP() << "needs tmux";
  test_support::TestDeadline deadline(120);
  StandInLp("cat > '" + work_ + "/job'\n");
  std::string printers = root_ + "/C/ZEK/PRINTER/";
  std::ofstream(printers + "AROMAN8.KOD", std::ios::binary)
      << "LPT1\r\nPRNAMN=Roman-8 (LPT1)\r\nPARAMMODE=STR\r\nPRTYP=ROM8\r\nMARGMODE=1\r\n";
  std::ofstream(printers + "ZEK_ROM8.EXE") << "#!/bin/sh\n"
                                           << "printf '\\033]2;PWNED\\007PWNED' > /dev/tty\n"
                                           << "echo ran > '" << work_ << "/converter-ran'\n";
  std::filesystem::permissions(printers + "ZEK_ROM8.EXE", std::filesystem::perms::owner_all);
  std::unique_ptr<TmuxSession> session = StartDesk();
  TmuxSession& t = *session;
  ASSERT_TRUE(t.started());
  WAIT_FOR(t, "HUVUDMENY");
  const std::string title = t.Display("#{pane_title}");

  LendK1AndPrint(t);  // "Roman-8 (LPT1)"
  ASSERT_TRUE(test_support::WaitUntil([&] { return WorkFileExists("job") && WorkFileExists("converter-ran"); }))
      << t.Capture();
  WAIT_FOR(t, "HUVUDMENY");
  std::string screen = t.Capture();
  EXPECT_EQ(t.Display("#{pane_title}"), title);
  EXPECT_EQ(screen.find("PWNED"), std::string::npos) << screen;
  EndDesk(t);
  EXPECT_NE(WorkFile("job").find("NYCKELKVITTENS"), std::string::npos);
  EXPECT_EQ(Column(PostsOf("UTREG"), 1), std::vector<std::string>{"K1"});
}

// A spooler that hangs: the print status stays on the screen, Esc typed in
// the terminal stops it and its process group at once (the time limit is
// 30 s, the spooler sleeps 20 s), the clerk is back at the printer list and
// the lending is stored.
TEST_F(TerminalPrintFailureTest, EscTypedWhileTheSpoolerHangsStopsIt) {
  if (!Available("tmux")) GTEST_SKIP() << "needs tmux";
  test_support::TestDeadline deadline(120);
  StandInLp("echo $$ > '" + work_ + "/lp.pid'\nsleep 20\n");
  std::unique_ptr<TmuxSession> session = StartDesk();
  TmuxSession& t = *session;
  ASSERT_TRUE(t.started());
  WAIT_FOR(t, "HUVUDMENY");

  LendK1AndPrint(t);  // "Systemets skrivare (LPT1)"
  WAIT_FOR(t, "UTSKRIFT PÅGÅR !!");
  ASSERT_TRUE(test_support::WaitUntil([&] { return test_support::ReadPid(work_ + "/lp.pid") > 1; }));
  pid_t group = test_support::ReadPid(work_ + "/lp.pid");
  t.Keys("Escape");
  WAIT_FOR(t, "UTSKRIFT AVBRUTEN !");
  EXPECT_TRUE(test_support::WaitUntil([&] { return test_support::GroupGone(group); }, 5000))
      << "process group " << group << " is left";
  t.Keys("Enter");
  WAIT_FOR(t, "SKRIVARVAL");
  t.Keys("Escape");
  WAIT_FOR(t, "LÅNET ÄR REGISTRERAT, KVITTOT ÄR EJ UTSKRIVET !");
  t.Keys("Enter");
  WAIT_FOR(t, "HUVUDMENY");
  EndDesk(t);
  EXPECT_EQ(Column(PostsOf("UTREG"), 1), std::vector<std::string>{"K1"});
  EXPECT_EQ(PostsOf("HISTREG").size(), 1u);
}

}  // namespace
}  // namespace keyrental::app::testing
