// The desk in a real terminal emulator: xterm under Xvfb, keys typed with
// xdotool, the screen read from xterm's own dumps. The keys xterm sends
// (cursor and function keys, Alt and Ctrl combinations, Esc, å ä ö) must
// reach the program as the DOS keys, and a lending must run through to the
// printer list and print the receipt. Skipped when Xvfb, xterm or xdotool
// is missing (scripts/setup --test installs them).
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "desk_fixture.h"
#include "expected_pages.h"
#include "support/session_processes.h"
#include "support/test_deadline.h"
#include "xterm_session.h"

namespace keyrental::app::testing {
namespace {

using xterm_test::MissingTools;
using xterm_test::XtermSession;

#define SKIP_WITHOUT_X()                                             \
  do {                                                               \
    std::string missing = MissingTools();                            \
    if (!missing.empty()) GTEST_SKIP() << "needs " << missing;       \
  } while (0)

#define WAIT_FOR(session, text)                                                      \
  ASSERT_TRUE((session).WaitForText(text)) << "waiting for \"" << (text) << "\":\n" \
                                           << (session).last_screen()

// Esc and the next key's bytes read together would be one Alt key: after an
// Esc the next key waits until the screen shows that the Esc was read.
#define ESCAPE_FROM(session, text)                                                                 \
  do {                                                                                             \
    (session).Keys({"Escape"});                                                                    \
    ASSERT_TRUE((session).WaitWhileText(text)) << "Esc did not close \"" << (text) << "\":\n"      \
                                               << (session).last_screen();                          \
  } while (0)

// The program's exit file, once the program has written it ("" after a
// minute without it).
std::string WaitForExitLine(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The shell may have created the file and not yet written the line.
  std::string line;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream file(path);
    if (std::getline(file, line) && file) return line;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::ifstream file(path);
  std::getline(file, line);
  return line;
}

bool OnPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The DOS key each key of xterm gives, as keydump logs it.
struct KeyCase {
  const char* xdotool;
  const char* dos;
};

const KeyCase kKeyCases[] = {
    {"Up", "0,72"},         {"Down", "0,80"},       {"Left", "0,75"},      {"Right", "0,77"},
    {"Home", "0,71"},       {"End", "0,79"},        {"Prior", "0,73"},     {"Next", "0,81"},
    {"Insert", "0,82"},     {"Delete", "0,83"},     {"F1", "0,59"},        {"F2", "0,60"},
    {"F3", "0,61"},         {"F4", "0,62"},         {"F5", "0,63"},        {"F6", "0,64"},
    {"F7", "0,65"},         {"F8", "0,66"},         {"F9", "0,67"},        {"F10", "0,68"},
    {"ctrl+Home", "0,119"}, {"ctrl+End", "0,117"},  {"alt+s", "0,31"},     {"alt+d", "0,32"},
    {"alt+f", "0,33"},      {"alt+g", "0,34"},      {"alt+b", "0,48"},     {"alt+n", "0,49"},
    {"alt+r", "0,19"},      {"shift+Tab", "0,15"},  {"Return", "13"},      {"BackSpace", "8"},
    {"Tab", "9"},           {"ctrl+c", "3"},        {"a", "97"},           {"adiaeresis", "132"},
    {"aring", "134"},       {"odiaeresis", "148"},  {"shift+adiaeresis", "142"}, {"shift+aring", "143"},
    {"shift+odiaeresis", "153"}, {"Escape", "27"},
};

class XtermTest : public DeskTest {};

TEST_F(XtermTest, KeysArriveAsTheDosKeys) {
  SKIP_WITHOUT_X();
  XtermSession x(work_, "env LANG=C.UTF-8 TERM=xterm '" KEYDUMP_BINARY "' --exitfile '" + work_ + "/exit'");
  ASSERT_TRUE(x.started()) << x.error();
  WAIT_FOR(x, "KEYDUMP");
  // The screen's line-drawing characters and Swedish letters as xterm shows them.
  EXPECT_NE(x.last_screen().find("╔══╗║╚══╝ ┌─┐│└─┘ åäö ÅÄÖ éü"), std::string::npos) << x.last_screen();

  // keydump shows the last 20 keys: batches of 15, each checked in full.
  // Esc goes last in its batch, so no key follows it at once (that would be Alt).
  const size_t count = sizeof kKeyCases / sizeof kKeyCases[0];
  for (size_t start = 0; start < count; start += 15) {
    size_t end = std::min(count, start + 15);
    std::vector<std::string> keys;
    for (size_t i = start; i < end; ++i) keys.push_back(kKeyCases[i].xdotool);
    x.Keys(keys);
    char last[16];
    std::snprintf(last, sizeof last, "K%03zu ", end);
    WAIT_FOR(x, last);
    for (size_t i = start; i < end; ++i) {
      char line[32];
      std::snprintf(line, sizeof line, "K%03zu %s\n", i + 1, kKeyCases[i].dos);
      std::string screen = x.last_screen();
      // Lines of the dump end at the last character shown.
      bool found = screen.find(line) != std::string::npos ||
                   screen.find(std::string(line, std::strlen(line) - 1) + " ") != std::string::npos;
      EXPECT_TRUE(found) << kKeyCases[i].xdotool << " should give " << kKeyCases[i].dos << ":\n" << screen;
    }
  }
  x.Keys({"q"});
  EXPECT_EQ(WaitForExitLine(work_ + "/exit"), "normal 0");
}

TEST_F(XtermTest, MainMenuAndALendingThroughThePrinterList) {
  SKIP_WITHOUT_X();
  if (!OnPath("faketime")) GTEST_SKIP() << "needs faketime";
  AddPosts("KUNDREG", {{"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"},
                       {"0002", "Bertil Berg", "Torget 2", "972 32 Luleå", "0920-555", "SSAB"}});
  AddPosts("NYCKREG", {{"K1", "Huvudentre"}, {"K2", "Förråd"}, {"K3", "Garage"}});
  std::string command = "cd '" + work_ + "' && " +
                        "export KEYRENTAL_ROOT='" + root_ + "' LANG=C.UTF-8 TERM=xterm && " +
                        "unset COLORMODE KEYRENTAL_LPT1 && " +
                        // libfaketime is preloaded ahead of a sanitizer build's runtime.
                        "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" && " +
                        "faketime '1991-05-07 10:00:00' '" KEYRENTAL_BINARY "'; echo $? > '" + work_ + "/exit'";
  XtermSession x(work_, command);
  ASSERT_TRUE(x.started()) << x.error();

  // The main menu under the double rule, with its arrows.
  WAIT_FOR(x, "HUVUDMENY");
  std::string menu = x.last_screen();
  for (const char* text : {"Utlämning.", "Inlämning.", "Listor.", "Registervård.", "Avsluta.",
                           "════════════════════════════════════════",
                           "↑,↓ följt av ◄┘"}) {
    EXPECT_NE(menu.find(text), std::string::npos) << text << ":\n" << menu;
  }

  // Arrows and Enter choose "4 Registervård."; Esc goes back.
  x.Keys({"Down", "Down", "Down", "Return"});
  WAIT_FOR(x, "REGISTERVÅRD");
  ESCAPE_FROM(x, "REGISTERVÅRD");
  WAIT_FOR(x, "HUVUDMENY");

  // Register maintenance of the key register: F-keys and Alt combinations.
  x.Keys({"4", "2"});
  WAIT_FOR(x, "EDITERA REGISTERINNEHÅLL");
  x.Keys({"F8"});
  WAIT_FOR(x, "BYT SORTERINGSORDNING");
  ESCAPE_FROM(x, "BYT SORTERINGSORDNING");
  x.Keys({"F9"});
  WAIT_FOR(x, "VÄLJ POSTNR");
  ESCAPE_FROM(x, "VÄLJ POSTNR");
  x.Keys({"F3"});
  WAIT_FOR(x, "SÖK POST");
  ESCAPE_FROM(x, "SÖK POST");
  x.Keys({"alt+f"});
  WAIT_FOR(x, "FORMATHANTERING");
  ESCAPE_FROM(x, "FORMATHANTERING");
  x.Keys({"Escape"});
  WAIT_FOR(x, "REGISTERVÅRD");
  x.Keys({"0"});
  WAIT_FOR(x, "HUVUDMENY");

  // A lending: today's date, Ctrl-Home in the customer list back to the
  // date, the customer, two keys (arrows in the key list), F3 and Esc in
  // the receipt list, F10, the printer list, PRINTFIL.DAT.
  x.Keys({"1"});
  WAIT_FOR(x, "Ange utlämningsdatum: 910507");
  x.Keys({"Return"});
  WAIT_FOR(x, "KUNDLISTA");
  x.Keys({"ctrl+Home"});
  WAIT_FOR(x, "Ange utlämningsdatum");
  x.Keys({"Return"});
  WAIT_FOR(x, "║0001│Anna Andersson");
  x.Keys({"Return"});
  WAIT_FOR(x, "NYCKELLISTA");
  x.Keys({"Return"});  // Förråd comes first in description order
  x.Keys({"Down", "Return"});  // then Garage
  WAIT_FOR(x, "║K3        ║");
  // The key list and the receipt list in their frames.
  std::string lists = x.last_screen();
  for (const char* text : {"╔═════════╤═", "║Nyckelnr │Beskrivning", "╠═════════╪═", "║K2       │Förråd",
                           "╚═════════╧═", "╔══KVITTO══╗", "╚══════════╝"}) {
    EXPECT_NE(lists.find(text), std::string::npos) << text << ":\n" << lists;
  }
  // F3 edits the receipt list, Esc leaves it: each waits for its screen.
  x.Keys({"F3"});
  ASSERT_TRUE(x.WaitForChange(lists)) << "F3 changed nothing:\n" << x.last_screen();
  std::string editing = x.last_screen();
  x.Keys({"Escape"});
  ASSERT_TRUE(x.WaitForChange(editing)) << "Esc changed nothing:\n" << x.last_screen();
  x.Keys({"F10"});
  WAIT_FOR(x, "SKRIVARVAL");
  std::string printers = x.last_screen();
  for (const char* text : {"══SKRIVARVAL══", "║Systemets skrivare (LPT1)     ║", "║Textfil UTSKRIFT.TXT", "║PRINTFIL.DAT"}) {
    EXPECT_NE(printers.find(text), std::string::npos) << text << ":\n" << printers;
  }
  x.Keys({"End", "Return"});
  WAIT_FOR(x, "HUVUDMENY");
  x.Keys({"Escape"});
  EXPECT_EQ(WaitForExitLine(work_ + "/exit"), "0");

  EXPECT_EQ(WorkFile("PRINTFIL.DAT"),
            ExpectedReceipt(1, {"K2         Förråd", "K3         Garage"},
                            {"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"}));
  EXPECT_EQ(Column(PostsOf("UTREG"), 1), (std::vector<std::string>{"K2", "K3"}));
}

// Nothing of the command is left running once the session goes, also a
// program that outlives the terminal's hang-up (here a shell and its sleep
// that ignore SIGHUP; in a sanitizer build a program whose leak check at
// exit waits for ever): it is killed.
TEST_F(XtermTest, NothingOfTheCommandOutlivesTheSession) {
  SKIP_WITHOUT_X();
  const std::string pid_file = work_ + "/shell.pid";
  pid_t session = 0;
  {
    XtermSession x(work_, "echo $$ > '" + pid_file + "'; trap '' HUP; sleep 600");
    ASSERT_TRUE(x.started()) << x.error();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((session = test_support::ReadPid(pid_file)) <= 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(session, 0) << "the command did not start";
    ASSERT_EQ(test_support::SessionOf(session), session) << "the command does not lead a session";
  }
  std::vector<pid_t> left = test_support::SessionProcesses(session);
  EXPECT_TRUE(left.empty()) << left.size() << " processes of the command still run";
  for (pid_t pid : left) test_support::KillInSession(pid, session);
}

}  // namespace
}  // namespace keyrental::app::testing
