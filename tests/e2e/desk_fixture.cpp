/*
 * Drives the whole desk program in one process, from a queued script of keys to the pages and
 * files it leaves behind. The key helpers only add to the console's script; nothing is executed
 * until Run plays it through the main menu. Afterwards tests read the recorded pages through
 * Showed and Boxes, the registers through PostsOf, and printouts through WorkFile. Console, date,
 * sleeper, registers and printing are process-wide state, so SetUp and TearDown reset them around
 * each test. Pages and posts hold CP437 bytes, which are converted to UTF-8 for comparison.
 */
#include "desk_fixture.h"

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

#include "app/main_program.h"
#include "platform/clock.h"
#include "text/cp437.h"
#include "platform/dos_names.h"
#include "platform/program_exit.h"
#include "printing/printer_choice.h"
#include "printing/printer_definition.h"
#include "recordmgr/recordmgr.h"
#include "registers/registers.h"
#include "screen/screen.h"

namespace keyrental::app::testing {

// Columns and rows count from 1. Blanks are cut while each character is still one byte, before the
// conversion to UTF-8; a row of blanks gives "".
std::string TrimmedRow(const platform::TextPage& page, int row) {
  std::string bytes;
  for (int column = 1; column <= platform::kScreenColumns; ++column) {
    bytes.push_back(static_cast<char>(page.at(column, row).character));
  }
  size_t end = bytes.find_last_not_of(' ');
  bytes.resize(end == std::string::npos ? 0 : end + 1);
  return text::Cp437ToUtf8(bytes);
}

std::string PageText(const platform::TextPage& page) {
  std::string text;
  for (int row = 1; row <= platform::kScreenRows; ++row) text += TrimmedRow(page, row) + "\n";
  return text;
}

std::string Cp(std::string_view utf8) { return text::Utf8ToCp437(utf8); }

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// Already CP437, where byte CD is "═", so it must not go through Cp again.
std::string Rule() { return std::string(72, '\xCD'); }

void DeskTest::SetUp() {
  ::unsetenv("COLORMODE");
  ::unsetenv("KEYRENTAL_PAGE_BUDGET");
  ::unsetenv("KEYRENTAL_PRINT_TIMEOUT");
  data_root_.emplace("desk");
  root_ = data_root_->path();
  // The working directory lies inside the data root, so the root has to exist first and TearDown
  // removes them in the opposite order.
  work_ = root_ + "/work";
  work_directory_.emplace(work_);
  platform::SetConsole(&console);
  platform::SetToday({1991, 5, 7});
  // Waits return at once, so pauses in the program cost a test no time.
  platform::SetSleeper([](int) {});
  recordmgr::ResetRecordManagerForTest();
  registers::ResetRegistersForTest();
  printing::ResetPrinting();
  printing::ResetLoadedDefinition();
}

void DeskTest::TearDown() {
  // Closing comes before the resets and before the folders go, while the register files are still
  // there to be closed.
  EXPECT_EQ(registers::CloseAllRegisters().error, 0);
  registers::ResetRegistersForTest();
  recordmgr::ResetRecordManagerForTest();
  printing::ResetPrinting();
  platform::SetConsole(nullptr);
  platform::SetToday({});
  platform::SetSleeper({});
  work_directory_.reset();
  data_root_.reset();
}

DeskTest& DeskTest::RegisterCustomersByMenu(const std::vector<std::vector<std::string>>& customers) {
  Keys("41");
  for (const auto& customer : customers) {
    for (const std::string& text : customer) Keys(text).Enter();
    Keys("J").Enter();
  }
  return Esc().Keys("0");
}

DeskTest& DeskTest::EnterKeysByMaintenance(const std::vector<std::vector<std::string>>& keys) {
  Keys("42").F(1);
  for (const auto& key : keys) {
    for (const std::string& text : key) Keys(text).Enter();
    F(10);
  }
  // The first Esc leaves the empty form that follows the last F10, the second the maintenance; "0"
  // leaves the submenu.
  return Esc().Esc().Keys("0");
}

int DeskTest::Run() {
  DeskTasks tasks = StandardDeskTasks();
  // Each task is taken by value, so the wrapper keeps the original and can replace it in `tasks`
  // without calling itself. When the script runs out inside a task, the exception skips the
  // register check.
  auto checked = [](std::function<void()> task, std::string name) {
    return [task, name] {
      task();
      EXPECT_EQ(registers::OpenRegisterCount(), 0) << name << " left registers open";
    };
  };
  tasks.lend_keys = checked(tasks.lend_keys, "LendKeys");
  tasks.return_keys = checked(tasks.return_keys, "ReturnKeys");
  tasks.return_by_number = checked(tasks.return_by_number, "ReturnKeysByNumber");
  // Entry 0 is left unwrapped; the lines are numbered from 1.
  for (size_t line = 1; line < tasks.lists.size(); ++line) {
    tasks.lists[line] = checked(tasks.lists[line], "list line " + std::to_string(line));
  }
  tasks.register_customers = checked(tasks.register_customers, "RegisterCustomer");
  auto maintain = tasks.maintain_register;
  tasks.maintain_register = [maintain](std::string_view path, int16_t sort_order, int16_t format) {
    maintain(path, sort_order, format);
    EXPECT_EQ(registers::OpenRegisterCount(), 0) << "maintenance of " << path << " left registers open";
  };
  try {
    return RunKeyRental(tasks);
  } catch (const platform::ScriptConsole::ScriptExhausted&) {
    ADD_FAILURE() << "the script ran out; last page:\n"
                  << (console.pages.empty() ? std::string() : PageText(console.pages.back()));
  }
  // Differs from the 0 that tests expect, so an ASSERT_EQ on the result also stops the test there.
  return -1;
}

namespace {

std::string PathOf(const std::string& name) { return test_support::DeskRegisterPath(name); }

}  // namespace

std::string DeskTest::WriteDeskScript(const std::string& prefix, const std::string& suffix) const {
  std::string script = work_ + "/desk.sh";
  std::ofstream file(script);
  // ASAN options already set are kept in front with a colon: "a=1" becomes
  // "a=1:verify_asan_link_order=0", and an unset variable gives just the latter. `prefix` is
  // joined directly to the quoted program path, so it must bring its own trailing blank. The echo
  // has to follow the program's line at once, as $? holds only the last command's status.
  file << "cd '" << work_ << "'\n"
       << "export KEYRENTAL_ROOT='" << root_ << "' TERM=xterm-256color LANG=C.UTF-8\n"
       << "unset COLORMODE KEYRENTAL_LPT1\n"
       << "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"\n"
       << prefix << "'" << KEYRENTAL_BINARY << "'" << suffix << "\n"
       << "echo $? > '" << work_ << "/exit-code'\n";
  return script;
}

void DeskTest::StartDesk() {
  screen::InitScreen();
  recordmgr::InitRecordManager();
  // Needs the record manager started, since the memory figure is taken from it.
  registers::ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, false);
}

int16_t DeskTest::OpenNamed(const std::string& name, int key) {
  registers::RegisterHandle handle = 0;
  EXPECT_EQ(registers::OpenRegister(handle, PathOf(name), 'C').error, 0) << name;
  EXPECT_GT(handle, 0) << name;
  // A failed open is reported but does not stop the test; the handle is then returned without a
  // key selected.
  if (handle > 0) registers::SelectKey(handle, static_cast<int16_t>(key));
  return handle;
}

std::vector<registers::Post> DeskTest::PostsOf(const std::string& name, int key) {
  return test_support::PostsIn(PathOf(name), key);
}

void DeskTest::AddPosts(const std::string& name, const std::vector<std::vector<std::string>>& posts) {
  std::vector<test_support::PostRow> rows;
  for (const auto& fields : posts) {
    test_support::PostRow row;
    for (const std::string& text : fields) row.push_back(Cp(text));
    rows.push_back(row);
  }
  std::string error;
  test_support::AddPostsTo(PathOf(name), rows, error);
  EXPECT_EQ(error, "") << name;
}

std::string DeskTest::WorkFile(const std::string& name) const {
  // Binary mode keeps CR LF and CP437 bytes as written. A missing file leaves the stream failed,
  // so the copy ends at once with "".
  std::ifstream in(work_ + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool DeskTest::WorkFileExists(const std::string& name) const {
  return std::filesystem::exists(work_ + "/" + name);
}

void DeskTest::RemoveWorkFile(const std::string& name) const {
  std::filesystem::remove(work_ + "/" + name);
}

std::vector<std::string> DeskTest::Column(const std::vector<registers::Post>& posts, int field) {
  std::vector<std::string> values;
  for (const registers::Post& post : posts) values.push_back(text::Cp437ToUtf8(post.Field(field)));
  return values;
}

// Matches part of a single row, so a text broken over two rows is not found, nor is a trailing
// blank at the end of a row.
bool DeskTest::Showed(std::string_view utf8, int row) const {
  for (const platform::TextPage& page : console.pages) {
    for (int r = 1; r <= platform::kScreenRows; ++r) {
      if (row != 0 && r != row) continue;
      if (TrimmedRow(page, r).find(utf8) != std::string::npos) return true;
    }
  }
  return false;
}

std::vector<std::string> DeskTest::Boxes() const {
  std::vector<std::string> boxes;
  const platform::TextPage* previous = nullptr;
  for (const platform::TextPage& page : console.pages) {
    // A box that stays up over several equal pages counts once. The same text counts again when a
    // different page came between, because `previous` moves on for pages without a box too.
    bool same = previous != nullptr && *previous == page;
    previous = &page;
    if (same || TrimmedRow(page, 13).find("Tryck på valfri tangent !") == std::string::npos) continue;
    std::string row = TrimmedRow(page, 12);
    // Between the box's side lines.
    size_t first = row.find_first_not_of(" ║");
    // The search works on bytes: the set is the blank and the three UTF-8 bytes of "║". None of
    // them occurs in å, ä, ö or their capitals, so Swedish words keep their first and last
    // letters.
    size_t last = row.find_last_not_of(" ║");
    boxes.push_back(first == std::string::npos ? "" : row.substr(first, last - first + 1));
  }
  return boxes;
}

}  // namespace keyrental::app::testing
