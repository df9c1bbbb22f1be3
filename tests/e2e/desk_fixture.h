// Whole-program tests of the desk: a fresh data root made by
// `keyrental-admin init` in a temporary folder, a working directory of its
// own (where PRINTFIL.DAT is written), a fixed date and a script of keys
// run through the main menu.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keys.h"
#include "registers/post.h"
#include "support/keyrental_root.h"
#include "support/recording_console.h"

namespace keyrental::app::testing {

// Keeps every page the program presented.
using test_support::RecordingConsole;

// One row of a page as UTF-8, blanks at the end removed.
std::string TrimmedRow(const platform::TextPage& page, int row);
// All rows of a page as UTF-8 (for failure messages).
std::string PageText(const platform::TextPage& page);

// `text` in UTF-8 as CP437 bytes.
std::string Cp(std::string_view utf8);

class DeskTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // --- the key script -------------------------------------------------------
  DeskTest& Keys(std::string_view utf8) { console.Type(utf8); return *this; }
  DeskTest& Enter() { console.Key(13); return *this; }
  DeskTest& Esc() { console.Key(27); return *this; }
  DeskTest& Ext(int scan, int times = 1) {
    for (int i = 0; i < times; ++i) console.Extended(scan);
    return *this;
  }
  DeskTest& F(int n) { return Ext(platform::kScanF1 + n - 1); }
  // Any key for a press-any-key box.
  DeskTest& Dismiss() { return Enter(); }
  // The printer list's last entry, "PRINTFIL.DAT".
  DeskTest& PrintToFile() { return Ext(platform::kScanEnd).Enter(); }

  // Menu "Registervård." line "Registrera kund.": one customer per entry of
  // `customers` (name, address, postal address, telephone, organisation),
  // each confirmed with J, then Esc and back to the main menu.
  DeskTest& RegisterCustomersByMenu(const std::vector<std::vector<std::string>>& customers);
  // Menu "Registervård." line "Uppdatera nyckelregister.": F1 and one form
  // per key (number, description), F10 each, then back to the main menu.
  DeskTest& EnterKeysByMaintenance(const std::vector<std::vector<std::string>>& keys);

  // Runs the program with the script; fails the test when the script runs
  // out before the program ends (the last page is printed). Every task is
  // checked to leave no register open when it returns.
  int Run();

  // For tests of one task without the menus: the toolkit, the record
  // manager and the register layer started as the program starts them, and
  // a register of the data root opened with `key`.
  void StartDesk();
  // Writes work_/desk.sh for a terminal test (tmux): in the work folder, on
  // the test's data root, in a UTF-8 xterm without COLORMODE and a printer
  // device, it runs `prefix` + the built desk + `suffix` (a faketime before
  // it, a redirection after it) and writes the desk's exit status to
  // work_/exit-code. Returns the script's path.
  std::string WriteDeskScript(const std::string& prefix = "", const std::string& suffix = "") const;
  int16_t OpenNamed(const std::string& name, int key);

  // --- the files ----------------------------------------------------------------
  // Posts of register NAME (NYCKREG, KUNDREG, UTREG, INREG) in key `key` order.
  std::vector<registers::Post> PostsOf(const std::string& name, int key = 1);
  // Adds posts to register NAME directly (fixtures the test is not about).
  void AddPosts(const std::string& name, const std::vector<std::vector<std::string>>& posts);
  // The bytes of a file in the working directory; "" when it does not exist.
  std::string WorkFile(const std::string& name) const;
  bool WorkFileExists(const std::string& name) const;
  void RemoveWorkFile(const std::string& name) const;

  // Field `field` of each post.
  static std::vector<std::string> Column(const std::vector<registers::Post>& posts, int field);

  // Whether some presented page showed `utf8` on row `row` (0: any row).
  bool Showed(std::string_view utf8, int row = 0) const;
  // The texts of the press-any-key boxes shown (row 12, trimmed, UTF-8).
  std::vector<std::string> Boxes() const;

  RecordingConsole console;
  std::optional<test_support::KeyRentalRoot> data_root_;
  std::optional<test_support::WorkingDirectory> work_directory_;
  std::string root_;
  std::string work_;
};

// --- expected printouts, written from the page layouts --------------------------

// Lines joined with CR LF after each.
std::string CrLfLines(const std::vector<std::string>& lines);
// 72 "═".
std::string Rule();

}  // namespace keyrental::app::testing
