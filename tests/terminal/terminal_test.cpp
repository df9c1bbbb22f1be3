// CursesConsole and the program in a real pseudo-terminal (tmux): key
// sequences as terminals send them, characters and colours on screen, the
// size check, ending by signal, and the terminal restored afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_root.h"
#include "support/tmux_session.h"

namespace keyrental::terminal_test {
namespace {

namespace fs = std::filesystem;
using test_support::HaveTmux;
using test_support::ReadFile;
using test_support::TmuxSession;
using test_support::WaitUntil;

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once and the test body does not run, but TearDown still does.
    // dir_ is then empty and session_ null, which TearDown has to cope with.
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/setup installs it)";
    temp_root_.emplace("terminal");
    dir_ = temp_root_->path();
  }
  void TearDown() override {
    // The session goes first: killing the tmux server ends the pane, whose processes would
    // otherwise keep writing into the folder being removed.
    session_.reset();
    // The pane's processes may still write their last files after the
    // server went; retry the removal for a moment.
    if (!dir_.empty()) {
      // remove_all reports through the error code instead of throwing, for example when a file
      // appears in a folder it has just emptied. Such a failure leads to another try 20 ms later,
      // for up to 3 seconds.
      WaitUntil(
          [&] {
            std::error_code error;
            fs::remove_all(dir_, error);
            return !error;
          },
          3000);
    }
    temp_root_.reset();
  }

  // Runs `command` in a pane of columns x rows through a wrapper that keeps
  // the terminal modes before and after and the exit status. The wrapper
  // outlives the hang-up when the session ends under a running program, and
  // ends after it: a program whose shell died of the hang-up would be left
  // in an orphaned process group (see TmuxSession's end).
  void Start(const std::string& command, int columns = 80, int rows = 25,
             const std::string& term = "xterm-256color", const std::string& lang = "C.UTF-8") {
    std::ofstream script(dir_ / "run.sh");
    script << "trap 'hangup=1' HUP\n"
           << "unset LC_ALL\n"
           << "export LANG=" << lang << " TERM=" << term << " KEYRENTAL_ROOT='" << (dir_ / "root").string()
           << "'\n"
           << "cd '" << dir_.string() << "'\n"
           << "stty -g > stty.before\n"
           << command << "\n"
           << "echo $? > status.tmp\n"
           << "stty -g > stty.after\n"
           << "mv status.tmp status\n"
           << "[ -n \"$hangup\" ] && exit 0\n"
           << "exec sleep 600\n";
    script.close();
    fs::create_directories(dir_ / "root");
    session_ = std::make_unique<TmuxSession>(dir_, (dir_ / "run.sh").string(), columns, rows);
    ASSERT_TRUE(session_->started());
    ASSERT_EQ(session_->Display("#{pane_width}x#{pane_height}"),
              std::to_string(columns) + "x" + std::to_string(rows));
  }
  // Starts keyrental on the test's fresh data root and answers its first
  // start's question with J, so the main menu follows with the registers.
  void StartDesk(const std::string& lang = "C.UTF-8") {
    Start(std::string("'") + KEYRENTAL_BINARY + "'", 80, 25, "xterm-256color", lang);
    ASSERT_TRUE(session_->WaitForText("SKAPA DEM? (J/N):")) << session_->Capture();
    session_->Literal("J");
    session_->Keys("Enter");
    ASSERT_TRUE(session_->WaitForText("REGISTREN \u00c4R SKAPADE !")) << session_->Capture();
    session_->Keys("Enter");
  }
  void StartKeyDump(int columns = 80, int rows = 25, const std::string& term = "xterm-256color",
                    const std::string& lang = "C.UTF-8") {
    Start(std::string("'") + KEYDUMP_BINARY + "' --pidfile pid --exitfile exit", columns, rows, term,
          lang);
  }

  // Waits for the program to end; its exit status.
  int WaitForExit() {
    bool ended = WaitUntil([&] { return fs::exists(dir_ / "status"); });
    EXPECT_TRUE(ended) << "program did not end; screen:\n" << session_->Capture();
    // -1 cannot be mistaken for a real result, since a shell's exit status lies between 0 and 255.
    if (!ended) return -1;
    return std::stoi(ReadFile(dir_ / "status"));
  }

  // The terminal after the program is as before it: same modes, main
  // screen, cursor shown.
  void ExpectTerminalRestored() {
    // Call this after WaitForExit: stty.after is complete once status exists, and the session must
    // still be alive to answer the two queries below.
    EXPECT_EQ(ReadFile(dir_ / "stty.after"), ReadFile(dir_ / "stty.before"));
    EXPECT_EQ(session_->Display("#{alternate_on}"), "0");
    EXPECT_EQ(session_->Display("#{cursor_flag}"), "1");
  }

  // The decoded code the key dump logged as key number `n`.
  std::string LoggedKey(int n) {
    // The prefix is five characters for keys 1 to 999, which is what substr(5) cuts off: "K001
    // 0,72" gives "0,72".
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "K%03d ", n);
    std::string value;
    // Polls until the row shows up. The log has 20 rows and scrolls, so a key must be looked up
    // before 20 later ones push it off. On a timeout the value stays empty and the caller's
    // comparison fails.
    WaitUntil([&] {
      for (const std::string& row : session_->Rows()) {
        if (row.rfind(prefix, 0) == 0) {
          value = row.substr(5);
          while (!value.empty() && value.back() == ' ') value.pop_back();
          return true;
        }
      }
      return false;
    });
    return value;
  }

  // Members are destroyed in reverse order, so the session would end before the data root goes
  // even without TearDown.
  std::optional<test_support::TempDataRoot> temp_root_;
  fs::path dir_;
  std::unique_ptr<TmuxSession> session_;
};

TEST_F(TerminalTest, RealKeySequencesDecodeToDosCodes) {
  StartKeyDump();
  ASSERT_TRUE(session_->WaitForText("KEYDUMP")) << session_->Capture();

  // Key names are turned into sequences by tmux, literals are sent as UTF-8 text, and bytes go to
  // the program unchanged, which allows sequences tmux would not produce itself.
  enum Kind { kKeyName, kLiteral, kBytes };
  struct Row {
    Kind kind;
    std::string input;
    std::string expected;
  };
  // "0,72" means two bytes, a zero and then a scan code; a single number is one byte. Letters
  // arrive as code page 437: the UTF-8 pair C3 A5 is expected as 134, which is 0x86, the byte the
  // key dump also uses to draw that letter.
  const std::vector<Row> rows = {
      {kKeyName, "Up", "0,72"},       {kKeyName, "Down", "0,80"},
      {kKeyName, "Left", "0,75"},     {kKeyName, "Right", "0,77"},
      {kKeyName, "Home", "0,71"},     {kKeyName, "End", "0,79"},
      {kKeyName, "PPage", "0,73"},    {kKeyName, "NPage", "0,81"},
      {kKeyName, "IC", "0,82"},       {kKeyName, "DC", "0,83"},
      {kKeyName, "F1", "0,59"},       {kKeyName, "F2", "0,60"},
      {kKeyName, "F3", "0,61"},       {kKeyName, "F4", "0,62"},
      {kKeyName, "F5", "0,63"},       {kKeyName, "F6", "0,64"},
      {kKeyName, "F7", "0,65"},       {kKeyName, "F8", "0,66"},
      {kKeyName, "F9", "0,67"},       {kKeyName, "F10", "0,68"},
      {kKeyName, "C-Home", "0,119"},  {kKeyName, "C-End", "0,117"},
      {kKeyName, "M-d", "0,32"},      {kKeyName, "M-s", "0,31"},
      {kKeyName, "M-f", "0,33"},      {kKeyName, "M-g", "0,34"},
      {kKeyName, "M-r", "0,19"},      {kKeyName, "Escape", "27"},
      {kKeyName, "Enter", "13"},      {kKeyName, "C-c", "3"},
      {kKeyName, "BSpace", "8"},      {kKeyName, "Tab", "9"},
      {kLiteral, "\xc3\xa5", "134"},  {kLiteral, "\xc3\xa4", "132"},
      {kLiteral, "\xc3\xb6", "148"},  {kLiteral, "\xc3\x85", "143"},
      {kLiteral, "\xc3\x84", "142"},  {kLiteral, "\xc3\x96", "153"},
      {kLiteral, "a", "97"},
      // Forms other terminals send.
      {kBytes, "\x1bOH", "0,71"},     {kBytes, "\x1b[H", "0,71"},
      {kBytes, "\x1b[7~", "0,71"},    {kBytes, "\x1bOF", "0,79"},
      {kBytes, "\x1b[8~", "0,79"},    {kBytes, "\x1b[11~", "0,59"},
      {kBytes, "\x1b[1;5~", "0,119"}, {kBytes, "\x1b[7^", "0,119"},
      {kBytes, "\x1b[4;5~", "0,117"}, {kBytes, "\x1b[8^", "0,117"},
      // An unknown sequence is dropped; the key behind it survives.
      {kBytes, "\x1b[99~x", "120"},
  };
  // The count runs on through the table, so each row must produce exactly one log entry. If the
  // unknown sequence in the last row were logged as well, "x" would not be the entry found under
  // its number.
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    switch (row.kind) {
      case kKeyName: session_->Keys(row.input); break;
      case kLiteral: session_->Literal(row.input); break;
      case kBytes: session_->Bytes(row.input); break;
    }
    // Waiting for the entry before sending the next key also keeps a lone Escape apart from what
    // follows; sent together, the two could be read as one Alt key.
    EXPECT_EQ(LoggedKey(++n), row.expected) << session_->Capture();
  }
  session_->Literal("q");  // ends the key dump
  EXPECT_EQ(WaitForExit(), 0);
  ExpectTerminalRestored();
  // The key dump writes this file after its console object is gone. "normal" tells a return from
  // its key loop apart from an end through ProgramExit.
  EXPECT_EQ(ReadFile(dir_ / "exit"), "normal 0\n");
}

TEST_F(TerminalTest, BoxDrawingAndSwedishLettersRender) {
  StartKeyDump();
  ASSERT_TRUE(session_->WaitForText("KEYDUMP"));
  std::vector<std::string> rows = session_->Rows();
  ASSERT_GE(rows.size(), 3u);
  // Rows count from 0 here, so this is the page's row 2. The whole row is compared, which works
  // because capture-pane leaves out trailing blanks.
  EXPECT_EQ(rows[1],
            "\u2554\u2550\u2550\u2557\u2551\u255a\u2550\u2550\u255d \u250c\u2500\u2510\u2502\u2514"
            "\u2500\u2518 \u00e5\u00e4\u00f6 \u00c5\u00c4\u00d6 \u00e9\u00fc");
  EXPECT_NE(rows[0].find("colour=yes"), std::string::npos) << rows[0];
}

// LANG=C (or any locale that is not UTF-8) must not turn å ä ö and the
// frames into "?": the screen takes an installed UTF-8 locale (C.UTF-8 is
// always there on Debian).
TEST_F(TerminalTest, LocaleWithoutUnicodeStillShowsSwedishLettersAndFrames) {
  for (const char* lang : {"C", "POSIX"}) {
    SCOPED_TRACE(lang);
    // Ends the previous run before the next one uses the same folder.
    session_.reset();
    // The language reaches only the wrapper script. The tmux server stays in UTF-8, so a "?" on
    // the screen would come from the program's own output.
    StartKeyDump(80, 25, "xterm-256color", lang);
    ASSERT_TRUE(session_->WaitForText("KEYDUMP"));
    std::vector<std::string> rows = session_->Rows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[1],
              "\u2554\u2550\u2550\u2557\u2551\u255a\u2550\u2550\u255d \u250c\u2500\u2510\u2502\u2514"
              "\u2500\u2518 \u00e5\u00e4\u00f6 \u00c5\u00c4\u00d6 \u00e9\u00fc");
  }
}

TEST_F(TerminalTest, KeyrentalMenuIsReadableWithLangC) {
  if (!fs::exists(KEYRENTAL_BINARY)) GTEST_SKIP() << KEYRENTAL_BINARY << " is not built yet";
  StartDesk("C");
  ASSERT_TRUE(session_->WaitForText("HUVUDMENY")) << session_->Capture();
  std::string screen = session_->Capture();
  EXPECT_NE(screen.find(" 1. Utl\u00e4mning."), std::string::npos) << screen;
  EXPECT_NE(screen.find(" 4. Registerv\u00e5rd."), std::string::npos) << screen;
  EXPECT_EQ(screen.find("?"), std::string::npos) << screen;
  session_->Keys("Escape");
  EXPECT_EQ(WaitForExit(), 0);
  ExpectTerminalRestored();
}

TEST_F(TerminalTest, AttributesBecomeColours) {
  StartKeyDump();
  ASSERT_TRUE(session_->WaitForText("KEYDUMP"));
  std::string screen = session_->Capture(true);
  // Yellow (bright colour 11) on blue (4), as tmux reports the cells; the
  // blinking sample adds blink (5).
  EXPECT_NE(screen.find("\x1b[93m\x1b[44mYB"), std::string::npos) << screen;
  // The sample is attribute 0x70: foreground 0 gives 30 and background 7 gives 47. Blue and yellow
  // change number on the way, as DOS and ANSI order the colours differently: 0x1E is DOS 14 on 1,
  // but ANSI 11 on 4, hence 93 and 44 above.
  EXPECT_NE(screen.find("\x1b[30m\x1b[47mRV"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\x1b[97mHI"), std::string::npos) << screen;
  EXPECT_NE(screen.find("BL"), std::string::npos);
  // 0x9E is 0x1E with the top bit set. No other sample has that bit, so finding blink anywhere on
  // the screen is enough.
  EXPECT_NE(screen.find("\x1b[5m"), std::string::npos) << screen;
}

TEST_F(TerminalTest, EightColourTerminalShowsBrightColoursAsBold) {
  StartKeyDump(80, 25, "linux");  // 8 colours, 64 pairs
  ASSERT_TRUE(session_->WaitForText("KEYDUMP"));
  EXPECT_NE(session_->Capture().find("colour=yes"), std::string::npos);
  std::string screen = session_->Capture(true);
  // Colour 11 does not exist among 8 colours, so it becomes colour 3 (33) with bold (1) standing
  // in for the added 8.
  EXPECT_NE(screen.find("\x1b[1m\x1b[33m\x1b[44mYB"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\x1b[30m\x1b[47mRV"), std::string::npos) << screen;
}

TEST_F(TerminalTest, MonoTerminalShowsNormalBoldReverse) {
  StartKeyDump(80, 25, "xterm-mono");
  ASSERT_TRUE(session_->WaitForText("KEYDUMP"));
  EXPECT_NE(session_->Capture().find("colour=no"), std::string::npos);
  std::string screen = session_->Capture(true);
  // The pattern covers 30-37, 40-47, 90-97 and 100-107, the normal and bright foregrounds and
  // backgrounds. Bold (1) and reverse (7) do not match it and are checked below.
  EXPECT_FALSE(std::regex_search(screen, std::regex("\x1b\\[(3|4|9|10)[0-7]m")))
      << "no colours expected:\n" << screen;
  EXPECT_NE(screen.find("\x1b[7mRV"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\x1b[1mHI"), std::string::npos) << screen;
}

TEST_F(TerminalTest, CursorIsShownAndPlacedAsAsked) {
  StartKeyDump();
  ASSERT_TRUE(session_->WaitForText("KEYDUMP"));
  EXPECT_EQ(session_->Display("#{cursor_flag}"), "0");
  session_->Literal("v");
  // 118 is the code of "v"; the key dump logs it like other keys and then flips the cursor.
  ASSERT_EQ(LoggedKey(1), "118");
  EXPECT_TRUE(WaitUntil([&] { return session_->Display("#{cursor_flag}") == "1"; }));
  // The key dump asks for column 7, row 4 counted from 1, while tmux counts from 0.
  EXPECT_EQ(session_->Display("#{cursor_x},#{cursor_y}"), "6,3");
  session_->Literal("v");
  ASSERT_EQ(LoggedKey(2), "118");
  EXPECT_TRUE(WaitUntil([&] { return session_->Display("#{cursor_flag}") == "0"; }));
}

TEST_F(TerminalTest, SmallTerminalShowsMessageUntilResized) {
  StartKeyDump(60, 20);
  ASSERT_TRUE(session_->WaitForText("80 x 25")) << session_->Capture();
  std::string screen = session_->Capture();
  // The message holds both the size needed and the size found, so each resize can be awaited by
  // its own text.
  EXPECT_NE(screen.find("(60 x 20)"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Esc"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("KEYDUMP"), std::string::npos) << screen;
  // A smaller size again: the new message replaces the old one entirely.
  session_->Resize(30, 10);
  ASSERT_TRUE(session_->WaitForText("(30 x 10)")) << session_->Capture();
  screen = session_->Capture();
  // Counts occurrences, to catch remains of the older message. Captured rows are joined by
  // newlines, so a phrase is found only if it stands on one row, even at 30 columns.
  auto count = [&](const std::string& text) {
    int n = 0;
    for (size_t at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("keyrental beh"), 1) << screen;
  EXPECT_EQ(count("Terminal too small"), 1) << screen;
  EXPECT_EQ(count("(60 x 20)"), 0) << screen;
  // Keys typed while the terminal is too small are not delivered.
  session_->Literal("z");
  session_->Resize(80, 25);
  ASSERT_TRUE(session_->WaitForText("KEYDUMP")) << session_->Capture();
  EXPECT_EQ(session_->Capture().find("80 x 25"), std::string::npos);
  session_->Literal("a");
  // Had the "z" typed earlier been delivered, entry 1 would read 122.
  EXPECT_EQ(LoggedKey(1), "97");
  // Shrinking again brings the message back.
  session_->Resize(79, 25);
  // One column short is already too small, even with enough rows.
  ASSERT_TRUE(session_->WaitForText("(79 x 25)")) << session_->Capture();
  session_->Resize(100, 30);
  ASSERT_TRUE(session_->WaitForText("KEYDUMP")) << session_->Capture();
  // No key has reached the key dump since "a", so the page has to come back without its loop
  // running again. A terminal larger than 80 x 25 is accepted too.
  EXPECT_NE(session_->Capture().find("K001 97"), std::string::npos);
  // A much smaller terminal shows the message alone, nothing of the page
  // that was on it before.
  session_->Resize(30, 10);
  ASSERT_TRUE(session_->WaitForText("(30 x 10)")) << session_->Capture();
  screen = session_->Capture();
  EXPECT_EQ(screen.find("KEYDUMP"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("K001"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("\u2554"), std::string::npos) << screen;
  session_->Resize(80, 25);
  ASSERT_TRUE(session_->WaitForText("KEYDUMP")) << session_->Capture();
  session_->Literal("q");
  EXPECT_EQ(WaitForExit(), 0);
  ExpectTerminalRestored();
}

TEST_F(TerminalTest, EscInSmallTerminalEndsCleanly) {
  StartKeyDump(60, 20);
  ASSERT_TRUE(session_->WaitForText("80 x 25"));
  session_->Keys("Escape");
  EXPECT_EQ(WaitForExit(), 0);
  ExpectTerminalRestored();
  // At full size Escape is delivered as key 27; in a small terminal it ends the program, and the
  // record shows that this went through ProgramExit.
  EXPECT_EQ(ReadFile(dir_ / "exit"), "ProgramExit 0\n");
}

TEST_F(TerminalTest, EndingSignalsEndThroughProgramExitWithZero) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    // Both runs share dir_. A status left from the first would let WaitForExit return at once, and
    // an old pid would send the signal to the wrong process.
    fs::remove(dir_ / "status");
    fs::remove(dir_ / "pid");
    fs::remove(dir_ / "exit");
    StartKeyDump();
    ASSERT_TRUE(session_->WaitForText("KEYDUMP"));
    // The file exists, still empty, for a moment before the number is written, so its content is
    // awaited rather than its presence.
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(dir_ / "pid").empty(); }));
    pid_t pid = std::stoi(ReadFile(dir_ / "pid"));
    ASSERT_EQ(kill(pid, sig), 0);
    // A signal that killed the program outright would show here as 128 plus its number: 143 for
    // SIGTERM, 129 for SIGHUP.
    EXPECT_EQ(WaitForExit(), 0);
    ExpectTerminalRestored();
    EXPECT_EQ(ReadFile(dir_ / "exit"), "ProgramExit 0\n");
    session_.reset();
  }
}

TEST_F(TerminalTest, KeyrentalShowsMainMenuAndEscEndsWithZero) {
  if (!fs::exists(KEYRENTAL_BINARY)) GTEST_SKIP() << KEYRENTAL_BINARY << " is not built yet";
  StartDesk();
  ASSERT_TRUE(session_->WaitForText("HUVUDMENY")) << session_->Capture();
  std::string screen = session_->Capture();
  EXPECT_NE(screen.find("NYCKELUTHYRNING"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" 1. Utl\u00e4mning."), std::string::npos) << screen;
  EXPECT_NE(screen.find(" 0. Avsluta."), std::string::npos) << screen;
  // The header line in white on magenta, the menu on blue.
  std::string colours = session_->Capture(true);
  EXPECT_NE(colours.find("\x1b[97m\x1b[45m"), std::string::npos) << colours;
  EXPECT_NE(colours.find("\x1b[44m"), std::string::npos) << colours;
  session_->Keys("Escape");
  EXPECT_EQ(WaitForExit(), 0);
  ExpectTerminalRestored();
}

TEST_F(TerminalTest, KeyrentalEndsWithZeroOnSignals) {
  if (!fs::exists(KEYRENTAL_BINARY)) GTEST_SKIP() << KEYRENTAL_BINARY << " is not built yet";
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    fs::remove(dir_ / "status");
    fs::remove_all(dir_ / "root");
    StartDesk();
    ASSERT_TRUE(session_->WaitForText("HUVUDMENY")) << session_->Capture();
    // The wrapper shell is the pane's process; the program is its child.
    std::string shell = session_->Display("#{pane_pid}");
    std::string children = ReadFile("/proc/" + shell + "/task/" + shell + "/children");
    ASSERT_FALSE(children.empty());
    ASSERT_EQ(kill(std::stoi(children), sig), 0);
    EXPECT_EQ(WaitForExit(), 0);
    ExpectTerminalRestored();
    session_.reset();
  }
}

// A terminal that cannot be used ends the program at once with status 1
// and the same message for every kind: one curses does not know, an empty
// TERM, and one without cursor addressing (TERM=dumb once gave a blank
// screen, and Esc ended it with 0). The terminal is as it was.
TEST_F(TerminalTest, AnUnusableTerminalEndsWithOneAndSaysWhy) {
  if (!fs::exists(KEYRENTAL_BINARY)) GTEST_SKIP() << KEYRENTAL_BINARY << " is not built yet";
  // The terminal library keeps the memory of a terminal type it could not
  // find until the process ends; the leak check of a sanitizer build is
  // told so (the suppression does nothing in a normal build).
  std::ofstream(dir_ / "lsan.supp") << "leak:new_prescr\n";
  const std::string run = "LSAN_OPTIONS=suppressions='" + (dir_ / "lsan.supp").string() +
                          "' timeout --foreground -k 5 20 '" + KEYRENTAL_BINARY + "'";
  for (const char* term : {"dumb", "no-such-terminal", ""}) {
    SCOPED_TRACE(std::string("TERM=") + term);
    fs::remove(dir_ / "status");
    Start(run, 80, 25, term);
    EXPECT_EQ(WaitForExit(), 1) << session_->Capture();
    EXPECT_TRUE(session_->WaitForText(std::string("keyrental: cannot use the terminal type TERM=") + term))
        << session_->Capture();
    ExpectTerminalRestored();
    session_.reset();
  }
}

// --help and --version write standard output with every error checked: to
// a full disk (/dev/full) they say so and end with 1.
TEST(DeskStandardOutput, AnswersThatCannotBeWrittenAreReported) {
  if (!fs::exists(KEYRENTAL_BINARY)) GTEST_SKIP() << KEYRENTAL_BINARY << " is not built yet";
  test_support::TempDataRoot temp("desk-output");
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    std::string err = temp.path() + "/err";
    std::string command = std::string("timeout 20 '") + KEYRENTAL_BINARY + "' " + option + " >/dev/full 2>'" +
                          err + "'";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile(err), "keyrental: cannot write standard output: No space left on device\n");
  }
}

}  // namespace
}  // namespace keyrental::terminal_test
