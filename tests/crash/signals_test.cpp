// The program ended from outside in the middle of a lending: SIGTERM or
// SIGHUP, and the loss of its terminal, after the out-register posts are
// stored and while the receipt's printer choice waits for a key.
//
// The built keyrental runs in a real pseudo-terminal (tmux, private server).
// Afterwards every register must be closed as at a normal end: no dialog
// file (single-user mode), update flag 0, keyrental-admin check clean; the
// lending must be in the files (its posts were stored before the signal);
// no receipt was printed; and, when the terminal is still there, its modes
// are as before and the cursor is shown. Skipped without tmux.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "recordmgr/recordmgr.h"
#include "registers/registers.h"
#include "repair.h"
#include "support/keyrental_root.h"
#include "support/tmux_session.h"

namespace keyrental::crash {
namespace {

namespace fs = std::filesystem;
using test_support::HaveTmux;
using test_support::ReadFile;
using test_support::TmuxSession;
using test_support::WaitUntil;

const std::vector<std::string> kRegisters = {"NYCKREG", "KUNDREG", "UTREG", "INREG"};
constexpr const char* kData = "/C/ZEK/NYCKEL/DATA/";

class SignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/setup installs it)";
    if (!fs::exists(KEYRENTAL_BINARY)) GTEST_SKIP() << KEYRENTAL_BINARY << " is not built";
    temp_root_.emplace("signal");
    dir_ = temp_root_->path();
    root_ = dir_ + "/root";
    test_support::KeyRentalSeed seed;
    seed.customers = {{"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"}};
    seed.keys = {{"K1", "Huvudentre", ""}};
    std::string failure = test_support::SeedKeyRentalRoot(root_, seed);
    platform::SetDataRoot("");
    ASSERT_EQ(failure, "");
  }
  void TearDown() override {
    session_.reset();
    if (!dir_.empty()) {
      WaitUntil([&] {
        std::error_code error;
        fs::remove_all(dir_, error);
        return !error;
      }, 3000);
    }
    temp_root_.reset();
  }

  // Starts keyrental in a pane through a wrapper that keeps the terminal
  // modes before and after and the exit status. With `outlive_hangup` the
  // wrapper survives the loss of the terminal (it records the status and
  // ends after the program); else it dies of the hang-up at once, leaving
  // the program an orphan.
  void Start(bool outlive_hangup = false) {
    fs::remove(dir_ + "/status");
    std::ofstream script(dir_ + "/run.sh");
    if (outlive_hangup) script << "trap 'hangup=1' HUP\n";
    script << "unset LC_ALL COLORMODE KEYRENTAL_LPT1\n"
           << "export LANG=C.UTF-8 TERM=xterm-256color KEYRENTAL_ROOT='" << root_ << "'\n"
           << "cd '" << dir_ << "'\n"
           << "stty -g > stty.before\n"
           << "'" << KEYRENTAL_BINARY << "'\n"
           << "echo $? > status.tmp\n"
           << "stty -g > stty.after\n"
           << "mv status.tmp status\n"
           << "[ -n \"$hangup\" ] && exit 0\n"
           << "exec sleep 600\n";
    script.close();
    session_ = std::make_unique<TmuxSession>(dir_, dir_ + "/run.sh", 80, 25);
    ASSERT_TRUE(session_->started());
  }

  // The lending up to the receipt's printer choice: date as offered,
  // customer 0001, key K1, F10. Returns the program's process id.
  pid_t LendUpToThePrinterChoice(bool outlive_hangup = false) {
    Start(outlive_hangup);
    EXPECT_TRUE(session_->WaitForText("HUVUDMENY")) << session_->Capture();
    session_->Literal("1");
    EXPECT_TRUE(session_->WaitForText("Ange utl\u00e4mningsdatum")) << session_->Capture();
    session_->Keys("Enter");
    EXPECT_TRUE(session_->WaitForText("Anna Andersson")) << session_->Capture();
    session_->Keys("Enter");
    EXPECT_TRUE(session_->WaitForText("Huvudentre")) << session_->Capture();
    session_->Keys("Enter");
    EXPECT_TRUE(session_->WaitForText("\u2551K1")) << session_->Capture();
    session_->Keys("F10");
    EXPECT_TRUE(session_->WaitForText("SKRIVARVAL")) << session_->Capture();
    // The wrapper shell is the pane's process; the program is its child.
    std::string shell = session_->Display("#{pane_pid}");
    std::string children = ReadFile("/proc/" + shell + "/task/" + shell + "/children");
    return children.empty() ? 0 : std::stoi(children);
  }

  bool Running(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

  // Every register closed and sound; the lending of K1 to 0001 stored.
  void ExpectClosedWithTheLending() {
    for (const std::string& name : kRegisters) {
      SCOPED_TRACE(name);
      EXPECT_FALSE(fs::exists(root_ + kData + name + ".DIA")) << "dialog file left";
      std::string dat = ReadFile(root_ + kData + name + ".DAT");
      ASSERT_GT(dat.size(), 20u);
      EXPECT_EQ(dat[20], 0) << "update flag";
      platform::SetDataRoot(root_);
      recordmgr::ResetRecordManagerForTest();
      admin::repair::CheckReport report = admin::repair::CheckRegister("C:\\ZEK\\NYCKEL\\DATA\\" + name);
      std::ostringstream text;
      admin::repair::PrintReport(report, text);
      EXPECT_EQ(report.ExitCode(), 0) << text.str();
    }
    // The posts the lending stored before the receipt.
    platform::SetDataRoot(root_);
    recordmgr::ResetRecordManagerForTest();
    registers::ResetRegistersForTest();
    recordmgr::InitRecordManager();
    registers::ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, false);
    registers::RegisterHandle out = 0, keys = 0;
    EXPECT_EQ(registers::OpenRegister(out, "\\ZEK\\NYCKEL\\DATA\\UTREG", 'C').error, 0);
    EXPECT_EQ(registers::OpenRegister(keys, "\\ZEK\\NYCKEL\\DATA\\NYCKREG", 'C').error, 0);
    ASSERT_NE(out, 0);
    ASSERT_NE(keys, 0);
    registers::SelectKey(out, 1);
    registers::SelectKey(keys, 1);
    registers::Post post;
    int32_t number = 0;
    registers::ReadNextPost(out, number, post);
    EXPECT_NE(number, 0) << "the out-register post is missing";
    EXPECT_EQ(post.Field(1), "K1");
    EXPECT_EQ(post.Field(2), "0001");
    registers::ReadNextPost(keys, number, post);
    EXPECT_EQ(post.Field(3), "*") << "the key is not marked lent";
    EXPECT_EQ(registers::CloseAllRegisters().error, 0);
    registers::ResetRegistersForTest();
    recordmgr::ResetRecordManagerForTest();
    platform::SetDataRoot("");
    EXPECT_FALSE(fs::exists(dir_ + "/PRINTFIL.DAT")) << "a receipt was printed";
  }

  std::optional<test_support::TempDataRoot> temp_root_;
  std::string dir_;
  std::string root_;
  std::unique_ptr<TmuxSession> session_;
};

TEST_F(SignalTest, EndingSignalAtThePrinterChoiceClosesEveryRegister) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
    if (sig == SIGHUP) {  // a fresh data root for the second run
      TearDown();
      SetUp();
    }
    pid_t pid = LendUpToThePrinterChoice();
    ASSERT_GT(pid, 0);
    for (const std::string& name : kRegisters) {
      if (name == "INREG") continue;  // the lending opens the other three
      EXPECT_TRUE(fs::exists(root_ + kData + name + ".DIA")) << name << " not open at the signal";
    }
    ASSERT_EQ(::kill(pid, sig), 0);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(dir_ + "/status"); }, 60000)) << session_->Capture();
    EXPECT_EQ(ReadFile(dir_ + "/status"), "0\n");
    EXPECT_EQ(ReadFile(dir_ + "/stty.after"), ReadFile(dir_ + "/stty.before"));
    EXPECT_EQ(session_->Display("#{alternate_on}"), "0");
    EXPECT_EQ(session_->Display("#{cursor_flag}"), "1");
    session_.reset();
    ExpectClosedWithTheLending();
  }
}

// The terminal goes away (the pane is killed: its pseudo-terminal hangs up):
// the program ends by itself, with status 0, and leaves the registers
// closed; whether its parent shell outlives the hang-up or dies of it.
TEST_F(SignalTest, LossOfTheTerminalAtThePrinterChoiceClosesEveryRegister) {
  for (bool outlive_hangup : {true, false}) {
    SCOPED_TRACE(outlive_hangup ? "the parent shell outlives the hang-up" : "the program is left an orphan");
    if (!outlive_hangup) {
#if defined(__SANITIZE_ADDRESS__)
      // The leak check at the end of a sanitizer build stops the process
      // with ptrace; when its process group is orphaned meanwhile, the
      // kernel's SIGCONT to the group cancels that stop and the check waits
      // for ever. Only builds without the sanitizer run this case.
      continue;
#endif
      TearDown();  // a fresh data root for the second run
      SetUp();
    }
    pid_t pid = LendUpToThePrinterChoice(outlive_hangup);
    ASSERT_GT(pid, 0);
    session_->Tmux({"kill-pane", "-t", "t"});
    // Generous: a loaded machine (a sanitizer build) closes slowly.
    EXPECT_TRUE(WaitUntil([&] { return !Running(pid); }, 60000)) << "the program did not end";
    if (outlive_hangup) {
      ASSERT_TRUE(WaitUntil([&] { return fs::exists(dir_ + "/status"); }, 60000)) << "no exit status";
      EXPECT_EQ(ReadFile(dir_ + "/status"), "0\n");
    }
    session_.reset();
    ExpectClosedWithTheLending();
  }
}

}  // namespace
}  // namespace keyrental::crash
