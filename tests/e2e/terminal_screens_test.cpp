// The screens of the lists beside the described ones, as a real terminal
// shows them: the built keyrental in tmux with the date fixed by faketime
// (2027-01-15). Each screen as the desk drew it, change by change, is the
// screen it draws afresh (a resize makes it repaint every cell), and row 25
// keeps the key legend's frame whole. Skipped when tmux or faketime is
// missing.
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "admin.h"
#include "desk_fixture.h"
#include "support/tmux_session.h"

namespace keyrental::app::testing {
namespace {

using test_support::Available;
using test_support::TmuxSession;
using test_support::WaitUntil;

// The pane once two captures a moment apart agree.
std::string Settled(TmuxSession& t) {
  std::string last = t.Capture();
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string now = t.Capture();
    if (now == last) return now;
    last = now;
  }
  return last;
}

std::vector<std::string> RowsOf(const std::string& capture) {
  std::vector<std::string> rows;
  std::stringstream text(capture);
  std::string line;
  while (std::getline(text, line)) rows.push_back(line);
  return rows;
}

// The legend frame's bottom line.
const std::regex& FrameBottom() {
  static const std::regex frame("\u255a(\u2550)+\u255d *");
  return frame;
}

// The settled pane once it has all 25 rows and the legend frame at the
// bottom (a loaded machine may draw a screen's legend a while after its
// title and table), or the last settled pane after 10 s.
std::string SettledAndFramed(TmuxSession& t) {
  std::string pane;
  (void)WaitUntil([&] {
    pane = Settled(t);
    std::vector<std::string> rows = RowsOf(pane);
    return rows.size() == 25u && std::regex_match(rows[24], FrameBottom());
  });
  return pane;
}

// The screen now equals the same screen repainted whole, and its row 25 is
// the legend frame's bottom line from column 1 to 79 (column 80 of row 25 is
// never written: on the PC it scrolls the screen).
void ExpectSameWhenDrawnAfresh(TmuxSession& t, const std::string& what) {
  SCOPED_TRACE(what);
  std::string drawn = SettledAndFramed(t);
  t.Resize(100, 30);
  ASSERT_TRUE(WaitUntil([&] { return t.Rows().size() == 30u; })) << t.Capture();
  t.Resize(80, 25);
  ASSERT_TRUE(WaitUntil([&] { return t.Rows().size() == 25u; })) << t.Capture();
  std::string redrawn = SettledAndFramed(t);
  EXPECT_EQ(redrawn, drawn);
  std::vector<std::string> rows = RowsOf(redrawn);
  ASSERT_EQ(rows.size(), 25u) << redrawn;
  EXPECT_TRUE(std::regex_match(rows[24], FrameBottom())) << rows[24];
  // 79 cells of frame: the corner, 77 rules, the corner.
  EXPECT_EQ(rows[24].find_last_not_of(' ') + 1, 3u * 79u) << rows[24];
}

class TerminalScreensTest : public DeskTest {};

TEST_F(TerminalScreensTest, TheListScreensDrawnStepByStepAreTheScreensDrawnAfresh) {
  if (!Available("tmux") || !Available("faketime")) GTEST_SKIP() << "needs tmux and faketime";
  AddPosts("KUNDREG", {{"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"},
                       {"0002", "Bertil Berg", "Malmvägen 7", "972 32 Luleå", "0920-555", "SSAB"}});
  AddPosts("NYCKREG", {{"K1", "A-entré", "*"}, {"K2", "B-förråd", "*"}, {"K3", "C-garage"}});
  AddPosts("UTREG", {{"K1", "0001", "5", "261220"}, {"K2", "0002", "6", "270110"}});
  AddPosts("HISTREG", {{"K1", "0002", "000001", "261101", "261110"},
                       {"K1", "0001", "000005", "261220", ""},
                       {"K2", "0002", "000006", "270110", ""}});
  std::ostringstream out, err;
  ASSERT_EQ(admin::RunAdmin({"config", "--root", root_, "LANETID=14"}, out, err), 0) << err.str();
  std::string script = WriteDeskScript("faketime '2027-01-15 10:00:00' ");
  {
    TmuxSession t(work_, script, 80, 25);
    ASSERT_TRUE(t.started());
    WAIT_FOR(t, "HUVUDMENY");
    t.Literal("3");
    WAIT_FOR(t, "8. Försenade nycklar.");

    // Kund/Nyckel-lista.: K1's holder with the loan's date and receipt.
    t.Literal("2");
    WAIT_FOR(t, "NYCKELLISTA");
    t.Literal("K1");
    t.Keys("Enter");
    WAIT_FOR(t, "Utlämnad: 261220  Kvitto: 5");
    ExpectSameWhenDrawnAfresh(t, "NYCKELINNEHAVARE");
    t.Keys("Enter");
    WAIT_FOR(t, "NYCKELLISTA");
    t.Keys("Escape");
    WAIT_FOR(t, "8. Försenade nycklar.");

    t.Literal("6");
    WAIT_FOR(t, "UTLÄMNADE NYCKLAR");
    WAIT_FOR(t, "│261220 │");
    ExpectSameWhenDrawnAfresh(t, "Utlämnade nycklar.");
    t.Keys("Escape");
    WAIT_FOR(t, "8. Försenade nycklar.");

    t.Literal("7");
    WAIT_FOR(t, "1. Nyckel.");
    t.Literal("1");
    WAIT_FOR(t, "NYCKELLISTA");
    t.Literal("K1");
    t.Keys("Enter");
    WAIT_FOR(t, "HISTORIK FÖR NYCKEL K1");
    WAIT_FOR(t, "│Bertil Berg");
    ExpectSameWhenDrawnAfresh(t, "a key's history");
    t.Keys("Escape");
    WAIT_FOR(t, "8. Försenade nycklar.");

    t.Literal("7");
    WAIT_FOR(t, "2. Kund.");
    t.Literal("2");
    WAIT_FOR(t, "KUNDLISTA");
    t.Literal("2");
    t.Keys("Enter");
    WAIT_FOR(t, "HISTORIK FÖR KUND 0002 Bertil Berg");
    ExpectSameWhenDrawnAfresh(t, "a customer's history");
    t.Keys("Escape");
    WAIT_FOR(t, "8. Försenade nycklar.");

    t.Literal("7");
    WAIT_FOR(t, "3. Period.");
    t.Literal("3");
    WAIT_FOR(t, "Från datum: 270101");
    t.Literal("261201");
    t.Keys("Enter");
    WAIT_FOR(t, "Till datum: 270115");
    t.Keys("Enter");
    WAIT_FOR(t, "HISTORIK 2026-12-01 - 2027-01-15");
    ExpectSameWhenDrawnAfresh(t, "a period's history");
    t.Keys("Escape");
    WAIT_FOR(t, "Från datum: 261201");
    t.Keys("Escape");
    WAIT_FOR(t, "8. Försenade nycklar.");

    t.Literal("8");
    WAIT_FOR(t, "FÖRSENADE NYCKLAR");
    ExpectSameWhenDrawnAfresh(t, "Försenade nycklar.");
    t.Keys("Escape");
    WAIT_FOR(t, "8. Försenade nycklar.");
    t.Literal("0");
    WAIT_FOR(t, "HUVUDMENY");
    t.Keys("Escape");
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(work_ + "/exit-code"); }));
  }
  EXPECT_EQ(test_support::ReadFile(work_ + "/exit-code"), "0\n");
}

}  // namespace
}  // namespace keyrental::app::testing
