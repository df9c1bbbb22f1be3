// A spooler without a queue, as a clerk meets it in a real terminal: the
// built keyrental in tmux with LPT1 unset, so the receipt goes to "lp -o
// raw" on PATH, here a stand-in that reads the job, says "request id ..."
// on its standard output and "lp: Error - No default destination" (and a
// terminal escape) on its standard error, and fails. The desk shows the
// cause, goes back to the printer list, and after Esc says the lending is
// stored; nothing of what lp said reaches the terminal or the desk's own
// standard error, and the desk ends normally. Skipped when tmux is missing.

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

class TerminalPrintFailureTest : public DeskTest {};

TEST_F(TerminalPrintFailureTest, ASpoolerWithoutQueueNeitherEndsTheDeskNorWritesOnTheTerminal) {
  if (!Available("tmux")) GTEST_SKIP() << "needs tmux";
  AddPosts("KUNDREG", {{"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"}});
  AddPosts("NYCKREG", {{"K1", "Huvudentre"}});
  std::filesystem::create_directories(work_ + "/bin");
  {
    std::ofstream lp(work_ + "/bin/lp");
    lp << "#!/bin/sh\n"
       << "cat > '" << work_ << "/job'\n"
       << "echo 'request id is desk-1 (1 file(s))'\n"
       << "printf 'lp: Error - No default destination\\n\\033]2;PWNED\\007' >&2\n"
       << "exit 1\n";
  }
  std::filesystem::permissions(work_ + "/bin/lp", std::filesystem::perms::owner_all);
  std::string script = work_ + "/desk.sh";
  {
    std::ofstream out(script);
    out << "cd '" << work_ << "'\n"
        << "export KEYRENTAL_ROOT='" << root_ << "' TERM=xterm-256color LANG=C.UTF-8\n"
        << "export PATH='" << work_ << "/bin':\"$PATH\"\n"
        << "unset COLORMODE KEYRENTAL_LPT1\n"
        << "'" << KEYRENTAL_BINARY << "' 2> '" << work_ << "/stderr'\n"
        << "echo $? > '" << work_ << "/exit-code.tmp'\n"
        << "mv '" << work_ << "/exit-code.tmp' '" << work_ << "/exit-code'\n"
        << "exec sleep 600\n";
  }
  TmuxSession t(work_, script, 80, 25);
  ASSERT_TRUE(t.started());
  WAIT_FOR(t, "HUVUDMENY");
  const std::string title = t.Display("#{pane_title}");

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
  t.Keys("Enter");  // "Systemets skrivare (LPT1)"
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
  t.Keys("Escape");
  ASSERT_TRUE(test_support::WaitUntil([&] { return std::filesystem::exists(work_ + "/exit-code"); }))
      << t.Capture();

  EXPECT_EQ(WorkFile("exit-code"), "0\n");
  EXPECT_EQ(WorkFile("stderr"), "");
  for (const std::string& screen : screens) {
    EXPECT_EQ(screen.find("request id"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("PWNED"), std::string::npos) << screen;
  }
  EXPECT_NE(WorkFile("job").find("NYCKELKVITTENS"), std::string::npos);  // lp had the whole job
  EXPECT_EQ(Column(PostsOf("UTREG"), 1), std::vector<std::string>{"K1"});
  EXPECT_EQ(PostsOf("HISTREG").size(), 1u);
}

}  // namespace
}  // namespace keyrental::app::testing
