// Control characters from files in a real terminal: a printer definition
// whose name and port line hold escape sequences (one sets the terminal's
// title) is shown in the printer list and named in the run-time error on
// standard error; the terminal obeys neither. The built keyrental runs in
// tmux; skipped when tmux is missing.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "desk_fixture.h"
#include "support/tmux_session.h"

namespace keyrental::app::testing {
namespace {

using test_support::RunCommand;
using test_support::TmuxSession;

class TerminalSafetyTest : public DeskTest {};


TEST_F(TerminalSafetyTest, EscapeSequencesFromAPrinterDefinitionNeverReachTheTerminal) {
  if (RunCommand({"sh", "-c", "command -v tmux"}).status != 0) GTEST_SKIP() << "needs tmux";
  {
    // The port names a folder that is not there, so opening it fails, and
    // the message on the screen quotes the port line.
    std::ofstream definition(root_ + "/C/ZEK/PRINTER/EVIL.KOD", std::ios::binary);
    definition << "C:\\NOPE\x1b]2;PWNED\x07\\UT.TXT\r\n"
               << "PRNAMN=Evil\x1b]2;NAMED\x07X\r\n"
               << "PARAMMODE=STR\r\nPRTYP=PC8\r\nMARGMODE=1\r\nNYSID=12\r\n";
  }
  std::string script = work_ + "/desk.sh";
  {
    std::ofstream out(script);
    out << "cd '" << work_ << "'\n"
        << "export KEYRENTAL_ROOT='" << root_ << "' TERM=xterm-256color LANG=C.UTF-8\n"
        << "unset COLORMODE KEYRENTAL_LPT1\n"
        << "'" << KEYRENTAL_BINARY << "'\n"
        << "echo $? > '" << work_ << "/exit-code.tmp'\n"
        << "mv '" << work_ << "/exit-code.tmp' '" << work_ << "/exit-code'\n"
        << "exec sleep 600\n";
  }
  TmuxSession t(work_, script, 80, 25);
  ASSERT_TRUE(t.started());
  WAIT_FOR(t, "HUVUDMENY");
  const std::string title = t.Display("#{pane_title}");

  // The printer list of the register printout of KUNDREG.
  t.Literal("43");
  WAIT_FOR(t, "EDITERA REGISTERINNEHÅLL");
  t.Keys("M-s");
  WAIT_FOR(t, "- FILTER -");
  t.Keys("F10");
  WAIT_FOR(t, "SKRIVARVAL");
  WAIT_FOR(t, "║Evil←]2;NAMED•X");
  EXPECT_EQ(t.Display("#{pane_title}"), title);

  // Choosing it fails: the cause is shown with the control characters
  // replaced, and the printer list comes back.
  t.Keys("Enter");
  WAIT_FOR(t, "UTSKRIFT MISSLYCKAD: SÖKVÄGEN FINNS EJ: C:\\NOPE?]2;PWNED?\\UT.TXT !");
  EXPECT_EQ(t.Display("#{pane_title}"), title);
  t.Keys("Enter");
  WAIT_FOR(t, "SKRIVARVAL");
  t.Keys("Escape");
  WAIT_FOR(t, "EDITERA REGISTERINNEHÅLL");
  t.Keys("Escape");
  WAIT_FOR(t, "REGISTERVÅRD");
  t.Literal("0");
  WAIT_FOR(t, "HUVUDMENY");
  t.Keys("Escape");
  ASSERT_TRUE(test_support::WaitUntil([&] { return std::filesystem::exists(work_ + "/exit-code"); }))
      << t.Capture();
  EXPECT_EQ(WorkFile("exit-code"), "0\n");
  EXPECT_EQ(t.Display("#{pane_title}"), title);
}

// A FIFO in place of NYCKREG.SYS hung the built desk in the open of its
// first lending, where Esc did nothing and the process outlived its
// terminal. Now the lending stops with the register message naming the
// file (exit 99, the text on standard error) and the FIFO stays. The desk
// runs under timeout (--foreground: it keeps the terminal), so a regression
// fails instead of hanging.
TEST_F(TerminalSafetyTest, AFifoInPlaceOfARegisterFileStopsTheDeskWithAMessage) {
  if (RunCommand({"sh", "-c", "command -v tmux"}).status != 0) GTEST_SKIP() << "needs tmux";
  const std::string sys = root_ + "/C/ZEK/NYCKEL/DATA/NYCKREG.SYS";
  std::filesystem::remove(sys);
  ASSERT_EQ(::mkfifo(sys.c_str(), 0666), 0);
  std::string script = work_ + "/desk.sh";
  {
    std::ofstream out(script);
    out << "cd '" << work_ << "'\n"
        << "export KEYRENTAL_ROOT='" << root_ << "' TERM=xterm-256color LANG=C.UTF-8\n"
        << "unset COLORMODE KEYRENTAL_LPT1\n"
        << "timeout --foreground -k 5 30 '" << KEYRENTAL_BINARY << "'\n"
        << "echo $? > '" << work_ << "/exit-code.tmp'\n"
        << "mv '" << work_ << "/exit-code.tmp' '" << work_ << "/exit-code'\n"
        << "exec sleep 600\n";
  }
  TmuxSession t(work_, script, 80, 25);
  ASSERT_TRUE(t.started());
  WAIT_FOR(t, "HUVUDMENY");
  t.Literal("1");
  WAIT_FOR(t, "NYCKREG.SYS \u00c4R EJ EN VANLIG FIL !");
  t.Keys("Enter");
  ASSERT_TRUE(test_support::WaitUntil([&] { return std::filesystem::exists(work_ + "/exit-code"); }, 40000))
      << t.Capture();
  EXPECT_EQ(WorkFile("exit-code"), "99\n");
  WAIT_FOR(t, "keyrental: C:\\ZEK\\NYCKEL\\DATA\\NYCKREG.SYS \u00c4R EJ EN VANLIG FIL !");
  EXPECT_TRUE(std::filesystem::is_fifo(sys));
}

}  // namespace
}  // namespace keyrental::app::testing
