// Two desks on one data root in network mode, each a real keyrental in its
// own terminal (tmux), as two clerks use them: what one desk lends while the
// other has the key list open cannot be lent again, and what one desk takes
// back while the other shows it cannot be returned again. Skipped when tmux or
// faketime is missing.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "desk_fixture.h"
#include "support/tmux_session.h"

namespace keyrental::app::testing {
namespace {

using test_support::RunCommand;
using test_support::Available;
using test_support::TmuxSession;



class SharedDesksTest : public DeskTest {
 protected:
  // The script that runs desk `station` in network mode in its own folder.
  std::string DeskScript(const std::string& station) {
    std::string dir = work_ + "/" + station;
    std::filesystem::create_directories(dir);
    std::string script = dir + "/desk.sh";
    std::ofstream out(script);
    out << "cd '" << dir << "'\n"
        << "export KEYRENTAL_ROOT='" << root_ << "' KEYRENTAL_STATION_NAME='" << station
        << "' TERM=xterm-256color LANG=C.UTF-8\n"
        << "unset COLORMODE KEYRENTAL_LPT1\n"
        << "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"\n"
        << "faketime '1991-05-07 10:00:00' '" << KEYRENTAL_BINARY << "' --network\n"
        << "echo $? > '" << dir << "/exit-code'\n";
    return script;
  }

  // From the main menu: the lending date and the first customer, up to the
  // key list.
  static void OpenKeyList(TmuxSession& t) {
    t.Literal("1");
    ASSERT_TRUE(t.WaitForText("Ange utlämningsdatum: 910507")) << t.Capture();
    t.Keys("Enter");
    ASSERT_TRUE(t.WaitForText("║0001│Anna Andersson")) << t.Capture();
    t.Keys("Enter");
    ASSERT_TRUE(t.WaitForText("NYCKELLISTA")) << t.Capture();
  }

  // F10, the printer list's last entry (a file), and back to the main menu.
  static void FinishAndPrintToFile(TmuxSession& t) {
    t.Keys("F10");
    ASSERT_TRUE(t.WaitForText("SKRIVARVAL")) << t.Capture();
    t.Keys("End");
    t.Keys("Enter");
    ASSERT_TRUE(t.WaitForText("HUVUDMENY")) << t.Capture();
  }

  static void Leave(TmuxSession& t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    t.Keys("Escape");
  }

  void WaitForExit(const std::string& station) {
    std::string file = work_ + "/" + station + "/exit-code";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(file);
    std::string code;
    std::getline(in, code);
    EXPECT_EQ(code, "0") << station;
  }
};

// Desk 2 has the key list open while desk 1 lends K1; desk 2's list still
// shows K1 free, the clerk picks it and K2 and presses F10. Desk 2 refuses K1
// by name, stores nothing, and gives the clerk the key list back with K2
// kept; its F10 then lends K2 alone, under the next receipt number.
TEST_F(SharedDesksTest, AKeyLentByAnotherDeskWhileTheListWasOpenIsRefused) {
  if (!Available("tmux") || !Available("faketime")) GTEST_SKIP() << "needs tmux and faketime";
  AddPosts("NYCKREG", {{"K1", "Entre"}, {"K2", "Garage"}});
  AddPosts("KUNDREG", {{"0001", "Anna Andersson"}, {"0002", "Bertil Berg"}});
  std::string script1 = DeskScript("DESK1");
  std::string script2 = DeskScript("DESK2");
  {
    TmuxSession desk1(work_, script1, 80, 25);
    TmuxSession desk2(work_, script2, 80, 25);
    ASSERT_TRUE(desk1.started() && desk2.started());
    WAIT_FOR(desk1, "HUVUDMENY");
    WAIT_FOR(desk2, "HUVUDMENY");

    ASSERT_NO_FATAL_FAILURE(OpenKeyList(desk2));  // K1 and K2 free on its screen
    ASSERT_NO_FATAL_FAILURE(OpenKeyList(desk1));
    desk1.Keys("Enter");  // K1, "Entre" comes first
    WAIT_FOR(desk1, "║K1        ║");
    ASSERT_NO_FATAL_FAILURE(FinishAndPrintToFile(desk1));

    desk2.Keys("Enter");  // K1, as its stale list shows it
    WAIT_FOR(desk2, "║K1        ║");
    desk2.Keys("Down");
    desk2.Keys("Enter");  // K2
    WAIT_FOR(desk2, "║K2        ║");
    desk2.Keys("F10");
    WAIT_FOR(desk2, "NYCKEL K1 ÄR REDAN UTLÄMNAD !");
    desk2.Keys("Enter");
    WAIT_FOR(desk2, "NYCKELLISTA");
    std::string screen = desk2.Capture();
    EXPECT_NE(screen.find("║K2        ║"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("║K1        ║"), std::string::npos) << screen;
    ASSERT_NO_FATAL_FAILURE(FinishAndPrintToFile(desk2));
    Leave(desk1);
    Leave(desk2);
    WaitForExit("DESK1");
    WaitForExit("DESK2");
  }
  std::vector<registers::Post> loans = PostsOf("UTREG");
  EXPECT_EQ(Column(loans, 1), (std::vector<std::string>{"K1", "K2"}));
  EXPECT_EQ(Column(loans, 3), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Column(PostsOf("NYCKREG"), 3), (std::vector<std::string>{"*", "*"}));
}

// Both desks take back the same key of one customer: desk 1 stores first.
// Desk 2, whose table of the customer's loans still shows K1, refuses it by
// name when its clerk presses F10, collects the loans again with K2 kept on
// its list, and its next F10 returns K2 alone. The in-register holds one
// return of each key.
TEST_F(SharedDesksTest, AKeyReturnedByAnotherDeskMeanwhileIsRefused) {
  if (!Available("tmux") || !Available("faketime")) GTEST_SKIP() << "needs tmux and faketime";
  AddPosts("NYCKREG", {{"K1", "Entre", "*"}, {"K2", "Garage", "*"}});
  AddPosts("KUNDREG", {{"0001", "Anna Andersson"}});
  AddPosts("UTREG", {{"K1", "0001", "1", "910506"}, {"K2", "0001", "1", "910506"}});
  std::string script1 = DeskScript("DESK1");
  std::string script2 = DeskScript("DESK2");
  {
    TmuxSession desk1(work_, script1, 80, 25);
    TmuxSession desk2(work_, script2, 80, 25);
    ASSERT_TRUE(desk1.started() && desk2.started());
    for (TmuxSession* t : {&desk1, &desk2}) {
      WAIT_FOR(*t, "HUVUDMENY");
      t->Literal("2");
      WAIT_FOR(*t, "Ange inlämningsdatum: 910507");
      t->Keys("Enter");
      WAIT_FOR(*t, "║0001│Anna Andersson");
      t->Keys("Enter");
      WAIT_FOR(*t, "UTLÄMNADE NYCKLAR");
    }
    desk1.Keys("Enter");  // K1, the first loan
    WAIT_FOR(desk1, "║K1        ║");
    desk1.Keys("F10");
    WAIT_FOR(desk1, "HUVUDMENY");

    desk2.Keys("Enter");  // K1, as its table still shows it
    WAIT_FOR(desk2, "║K1        ║");
    desk2.Keys("Down");
    desk2.Keys("Enter");  // K2
    WAIT_FOR(desk2, "║K2        ║");
    desk2.Keys("F10");
    WAIT_FOR(desk2, "NYCKEL K1 ÄR REDAN INLÄMNAD !");
    desk2.Keys("Enter");
    WAIT_FOR(desk2, "UTLÄMNADE NYCKLAR");
    std::string screen = desk2.Capture();
    EXPECT_NE(screen.find("║K2        ║"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("║K1        ║"), std::string::npos) << screen;
    desk2.Keys("F10");
    WAIT_FOR(desk2, "HUVUDMENY");
    Leave(desk1);
    Leave(desk2);
    WaitForExit("DESK1");
    WaitForExit("DESK2");
  }
  EXPECT_TRUE(PostsOf("UTREG").empty());
  EXPECT_EQ(Column(PostsOf("INREG"), 1), (std::vector<std::string>{"K1", "K2"}));
  EXPECT_EQ(Column(PostsOf("NYCKREG"), 3), (std::vector<std::string>{"", ""}));
}

}  // namespace
}  // namespace keyrental::app::testing
