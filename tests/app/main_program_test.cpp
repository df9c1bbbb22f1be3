// The main program driven by scripted keys: start-up screen, main menu,
// the lists and register maintenance submenus, the program end and the
// exit codes main returns.
#include "app/main_program.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../screen/screen_fixture.h"
#include "dataroot/dataroot.h"
#include "platform/host_folders.h"
#include "platform/keys.h"
#include "platform/program_exit.h"
#include "screen/screen.h"
#include "support/temp_root.h"

namespace keyrental::app {
namespace {

using screen::testing::ColourAttribute;
using screen::testing::RecordingConsole;
using screen::testing::RowOf;
using screen::testing::RowWith;

// HighlightedRow finds the chosen menu line by this attribute alone, so it has to match what the
// menus paint there.
const uint8_t kHighlight = ColourAttribute(14, 11);

// Each test queues keys on the console, runs the program to its end and then checks the recorded
// pages. The data root, the console and the date are set afresh for each test, so results depend
// neither on the machine nor on test order.
class MainProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("COLORMODE");
    // A data root of its own with the desk's registers, so the start-up
    // finds them and asks nothing.
    root_.emplace("main");
    // Both calls return an empty string on success, so comparing with "" prints the returned text
    // when one fails. A failed ASSERT here skips the test body, but TearDown still runs.
    ASSERT_EQ(platform::MakeDosFolder(dataroot::RegisterFolder()), "");
    ASSERT_EQ(dataroot::MakeRegisters(dataroot::AllRegisterNames(), [](const std::string&) {}), "");
    // The platform keeps using this fixture member until TearDown detaches it. The console has to
    // be set before a test calls RunKeyRental.
    platform::SetConsole(&console);
    // ExpectMainMenu looks for this date as 1991-05-07 at the left of row 1, so the two must be
    // changed together.
    platform::SetToday({1991, 5, 7});
  }
  void TearDown() override {
    // Detached before the fixture and its console are destroyed, so that no later code reaches a
    // dead object.
    platform::SetConsole(nullptr);
    platform::SetToday({});
    root_.reset();
  }
  // Optional, so that the root is made in SetUp and dropped in TearDown rather than living exactly
  // as long as the fixture.
  std::optional<test_support::TempDataRoot> root_;

  // Row (screen row) of the highlighted menu line on a presented page, 0
  // when none; menu lines start in `column`.
  static int HighlightedRow(const platform::TextPage& page, int column) {
    int found = 0;
    for (int row = 3; row <= 25; ++row) {
      // Menu texts begin with a space, so column + 1 is the cell of the digit: for the main menu
      // at column 33 it is column 34. If several rows matched, the lowest on the screen would be
      // returned.
      if (page.at(column + 1, row).attribute == kHighlight) found = row;
    }
    return found;
  }

  // Valid only once a page has been presented, since back() on an empty vector is undefined.
  const platform::TextPage& Last() const { return console.pages.back(); }

  // Tasks that only note which menu line ran them.
  DeskTasks RecordingTasks() {
    // The lambdas capture this fixture, so the tasks must not be used after the test has ended.
    DeskTasks tasks;
    tasks.lend_keys = [this] { ran.push_back("lend"); };
    tasks.return_keys = [this] { ran.push_back("return"); };
    tasks.return_by_number = [this] { ran.push_back("return by number"); };
    for (int line = 1; line <= 5; ++line) {
      // The index is the menu line's own number, so element 0 is not set here. `line` is captured
      // by value; a reference would dangle once the loop is over.
      tasks.lists[static_cast<size_t>(line)] = [this, line] { ran.push_back("list " + std::to_string(line)); };
    }
    tasks.register_customers = [this] { ran.push_back("register customers"); };
    tasks.maintain_register = [this](std::string_view path, int16_t sort_order, int16_t format) {
      // The entry reads like "maintain \ZEK\NYCKEL\DATA\NYCKREG 1 0": path, sort order, format.
      ran.push_back("maintain " + std::string(path) + " " + std::to_string(sort_order) + " " +
                    std::to_string(format));
    };
    return tasks;
  }
  // Holds the tasks in the order they ran. Tests compare the whole vector, so a task run twice or
  // out of turn fails as well.
  std::vector<std::string> ran;

  // The highlighted row is left out because it depends on how the menu was reached; callers check
  // it with HighlightedRow.
  static void ExpectMainMenu(const platform::TextPage& page) {
    std::string header = RowWith(1, "1991-05-07");
    // Offsets count from 0 while screen columns count from 1, so 32 is column 33 and 77 is column
    // 78. Each replacement is as long as what it overwrites, which keeps the row's width.
    header.replace(32, 15, "NYCKELUTHYRNING");
    header.replace(77, 2, "KQ");
    EXPECT_EQ(RowOf(page, 1), header);
    EXPECT_EQ(RowOf(page, 5), RowWith(35, "HUVUDMENY"));
    EXPECT_EQ(RowOf(page, 7), RowWith(33, " 1. Utlämning."));
    EXPECT_EQ(RowOf(page, 8), RowWith(33, " 2. Inlämning."));
    EXPECT_EQ(RowOf(page, 9), RowWith(33, " 3. Listor."));
    EXPECT_EQ(RowOf(page, 10), RowWith(33, " 4. Registervård."));
    EXPECT_EQ(RowOf(page, 11), RowWith(33, " 5. Snabbinlämning."));
    EXPECT_EQ(RowOf(page, 12), RowWith(33, " 0. Avsluta."));
    EXPECT_EQ(RowOf(page, 23), RowWith(16, "Välj alternativ med ↑,↓ följt av ◄┘  eller  0 - 5"));
  }

  RecordingConsole console;
};

TEST_F(MainProgramTest, EscInTheMainMenuEndsWithZero) {
  console.Key(27);
  EXPECT_EQ(RunKeyRental(), 0);
  EXPECT_EQ(console.keys_left(), 0u);
  // One key gives one page: the menu is presented before the key is read, and Esc ends the program
  // without another page.
  ASSERT_EQ(console.pages.size(), 1u);
  ExpectMainMenu(Last());
  EXPECT_EQ(HighlightedRow(Last(), 33), 7);  // main choice 1 at start
  EXPECT_EQ(Last().at(1, 1).attribute, ColourAttribute(15, 13));
  EXPECT_EQ(Last().at(1, 4).attribute, ColourAttribute(14, 1));  // screen cleared in Normal
  EXPECT_FALSE(console.cursor().visible);  // hidden while the menus run
  EXPECT_TRUE(screen::CursorVisible());    // shown again at the end
  EXPECT_EQ(OrganisationName(), "KQ");
}

TEST_F(MainProgramTest, AvslutaEndsTheProgram) {
  console.Key('0');
  EXPECT_EQ(RunKeyRental(), 0);
  console.Extended(platform::kScanUp).Key(13);
  EXPECT_EQ(RunKeyRental(), 0);
  EXPECT_EQ(console.keys_left(), 0u);
}

TEST_F(MainProgramTest, ThreeOpensTheListsMenuAndEscReturnsWithListorHighlighted) {
  console.Key('3').Key(27).Key(27);
  EXPECT_EQ(RunKeyRental(), 0);
  // The pages are the main menu, the lists menu and the main menu again: the first Esc leaves only
  // the submenu, the second ends the program.
  ASSERT_EQ(console.pages.size(), 3u);
  const platform::TextPage& lists = console.pages[1];
  EXPECT_EQ(RowOf(lists, 1), RowOf(console.pages[0], 1));  // header stays
  EXPECT_EQ(RowOf(lists, 5), RowWith(37, "LISTOR"));
  EXPECT_EQ(RowOf(lists, 7), RowWith(31, " 1. Nyckel/Kund-lista."));
  EXPECT_EQ(RowOf(lists, 8), RowWith(31, " 2. Kund/Nyckel-lista."));
  EXPECT_EQ(RowOf(lists, 9), RowWith(31, " 3. Nyckellista."));
  EXPECT_EQ(RowOf(lists, 10), RowWith(31, " 4. Kundlista."));
  EXPECT_EQ(RowOf(lists, 11), RowWith(31, " 5. Inkomna nycklar"));
  EXPECT_EQ(RowOf(lists, 12), RowWith(31, " 6. Utlämnade nycklar."));
  EXPECT_EQ(RowOf(lists, 13), RowWith(31, " 7. Historik."));
  EXPECT_EQ(RowOf(lists, 14), RowWith(31, " 8. Försenade nycklar."));
  EXPECT_EQ(RowOf(lists, 15), RowWith(31, " 9. Inkomna nycklar, historik."));
  EXPECT_EQ(RowOf(lists, 16), RowWith(31, " 0. Huvudmeny."));
  EXPECT_EQ(RowOf(lists, 23), RowWith(16, "Välj alternativ med ↑,↓ följt av ◄┘  eller  0 - 9"));
  EXPECT_EQ(HighlightedRow(lists, 31), 7);
  // Back in the main menu, "Listor." is highlighted again.
  ExpectMainMenu(Last());
  // Line n stands on row 6 + n, so choice 3 is row 9.
  EXPECT_EQ(HighlightedRow(Last(), 33), 9);
}

TEST_F(MainProgramTest, RegisterMaintenanceMenuAndBack) {
  console.Key('4').Key(27).Key(27);
  EXPECT_EQ(RunKeyRental(), 0);
  ASSERT_EQ(console.pages.size(), 3u);
  const platform::TextPage& menu = console.pages[1];
  EXPECT_EQ(RowOf(menu, 5), RowWith(34, "REGISTERVÅRD"));
  EXPECT_EQ(RowOf(menu, 7), RowWith(27, " 1. Registrera kund."));
  EXPECT_EQ(RowOf(menu, 8), RowWith(27, " 2. Uppdatera nyckelregister."));
  EXPECT_EQ(RowOf(menu, 9), RowWith(27, " 3. Uppdatera kundregister."));
  EXPECT_EQ(RowOf(menu, 10), RowWith(27, " 4. Uppdatera utregister."));
  EXPECT_EQ(RowOf(menu, 11), RowWith(27, " 5. Uppdatera inregister."));
  EXPECT_EQ(RowOf(menu, 12), RowWith(27, " 6. Uppdatera historikregister."));
  EXPECT_EQ(RowOf(menu, 13), RowWith(27, " 0. Huvudmeny."));
  EXPECT_EQ(HighlightedRow(menu, 27), 7);
  ExpectMainMenu(Last());
  EXPECT_EQ(HighlightedRow(Last(), 33), 10);
}

TEST_F(MainProgramTest, SubmenuKeepsItsChoiceWhileOpenAndStartsOnLineOneWhenEntered) {
  // "5" runs "Inkomna nycklar" at once and the lists menu comes back on
  // line 5; "0" leaves; entering again starts on line 1.
  console.Bytes("35").Key('0').Key('3').Key(27).Key(27);
  EXPECT_EQ(RunKeyRental(RecordingTasks()), 0);
  EXPECT_EQ(ran, std::vector<std::string>{"list 5"});
  // The pages in order: main, lists, lists after the task, main after "0", lists entered again,
  // main after Esc. The last Esc adds none.
  ASSERT_EQ(console.pages.size(), 6u);
  EXPECT_EQ(HighlightedRow(console.pages[1], 31), 7);
  EXPECT_EQ(RowOf(console.pages[2], 5), RowWith(37, "LISTOR"));
  EXPECT_EQ(HighlightedRow(console.pages[2], 31), 11);
  EXPECT_EQ(HighlightedRow(console.pages[3], 33), 9);  // main menu, "Listor."
  EXPECT_EQ(HighlightedRow(console.pages[4], 31), 7);
}

TEST_F(MainProgramTest, MaintenanceLinesReturnToTheirMenu) {
  console.Bytes("4").Extended(platform::kScanDown).Key(13).Key('5').Key('1').Key('0').Key(27);
  EXPECT_EQ(RunKeyRental(RecordingTasks()), 0);
  // Each maintenance line opens its register with sort order 1 and format 0.
  EXPECT_EQ(ran, (std::vector<std::string>{"maintain \\ZEK\\NYCKEL\\DATA\\NYCKREG 1 0",
                                           "maintain \\ZEK\\NYCKEL\\DATA\\INREG 1 0",
                                           "register customers"}));
  // Pages 0 and 1 are the main menu and the submenu. Down and Enter lead to page 4, the first
  // after a task; the digits 5, 1 and 0 then add one page each, 5 to 7.
  ASSERT_EQ(console.pages.size(), 8u);
  EXPECT_EQ(HighlightedRow(console.pages[4], 27), 8);   // after line 2
  EXPECT_EQ(HighlightedRow(console.pages[5], 27), 11);  // after line 5
  EXPECT_EQ(HighlightedRow(console.pages[6], 27), 7);   // after line 1
  EXPECT_EQ(RowOf(console.pages[7], 5), RowWith(35, "HUVUDMENY"));
  EXPECT_EQ(HighlightedRow(console.pages[7], 33), 10);
}

TEST_F(MainProgramTest, MainMenuLinesOneTwoAndFiveReturnToTheMenu) {
  console.Key('1').Key('2').Key('5').Key(27);
  EXPECT_EQ(RunKeyRental(RecordingTasks()), 0);
  EXPECT_EQ(ran, (std::vector<std::string>{"lend", "return", "return by number"}));
  // The start page plus one after each task; each time the highlight rests on the line just run.
  ASSERT_EQ(console.pages.size(), 4u);
  EXPECT_EQ(HighlightedRow(console.pages[1], 33), 7);
  EXPECT_EQ(HighlightedRow(console.pages[2], 33), 8);
  EXPECT_EQ(HighlightedRow(console.pages[3], 33), 11);
  ExpectMainMenu(console.pages[3]);
}

// "Avsluta." is the line after the new one: Up from line 1 reaches it.
TEST_F(MainProgramTest, UpFromTheFirstLineReachesTheExitLineBelowSnabbinlamning) {
  console.Extended(platform::kScanUp);
  console.Key(13);
  EXPECT_EQ(RunKeyRental(RecordingTasks()), 0);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(HighlightedRow(Last(), 33), 12);
}

// A console whose first key read fails the way a task's file error would.
class FailingConsole : public platform::ScriptConsole {
 public:
  // The number 2 must come back as the exit code, and the text as the end of the error message.
  int ReadKeyByte() override { throw platform::RuntimeError{2, "cannot open C:\\ZEK\\NYCKEL\\DATA\\KUNDREG.SYS"}; }
};

// The three endings share one error stream and one counter, so `restores` adds up from 1 to 3
// across them.
TEST_F(MainProgramTest, ExitCodesAndTerminalRestoredFirst) {
  std::ostringstream errors;
  int restores = 0;
  std::string written_before_restore = "unset";
  // Each call notes what had been written by then. In the failing run the note must still be empty
  // although the message is there afterwards, which proves that the terminal is restored before
  // the error is printed.
  auto restore = [&] {
    ++restores;
    written_before_restore = errors.str();
  };

  console.Key(27);
  EXPECT_EQ(RunToExitCode(restore, errors), 0);
  EXPECT_EQ(restores, 1);
  EXPECT_EQ(errors.str(), "");

  platform::SetConsole(nullptr);  // a console without keys ends the program
  EXPECT_EQ(RunToExitCode(restore, errors), 0);
  EXPECT_EQ(restores, 2);

  FailingConsole failing;
  platform::SetConsole(&failing);
  // The thrown error does not leave RunToExitCode; its number becomes the return value.
  EXPECT_EQ(RunToExitCode(restore, errors), 2);
  EXPECT_EQ(restores, 3);
  EXPECT_EQ(written_before_restore, "");
  EXPECT_EQ(errors.str(), "keyrental: run-time error 2: cannot open C:\\ZEK\\NYCKEL\\DATA\\KUNDREG.SYS\n");
}

}  // namespace
}  // namespace keyrental::app
