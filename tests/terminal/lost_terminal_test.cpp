// A program whose terminal goes away ends by itself: the pseudo-terminal's
// master side is closed under it (an ssh connection dropped, a terminal
// window or tmux pane killed), or its standard input is closed. It must end
// with status 0 as after a SIGHUP, with its registers closed, instead of
// waiting or polling for ever. The program runs on a pseudo-terminal of the
// test's own (no tmux), as the leader of a session and process group of its
// own; the test kills that group at its end, so nothing is ever left running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_root.h"
#include "support/test_deadline.h"
#include "support/tmux_session.h"

namespace keyrental::terminal_test {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;

// Only guards against a hang: a program that ends does so in well under a
// second, a sanitizer build on a loaded machine in a few.
constexpr int kEndBoundMs = 20000;
constexpr int kStartBoundMs = 30000;

// A program on a pseudo-terminal: the test holds the master side, reads
// what the program draws and types to it. The program is the leader of a
// new session; with `controlling` the terminal is its controlling terminal
// (the kernel hangs it up and sends SIGHUP when the master goes), else it
// only has the terminal open (reads then fail with EIO).
class PtyProgram {
 public:
  PtyProgram(const std::vector<std::string>& args, const std::string& dir, bool controlling, int columns = 80,
             int rows = 25) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name == nullptr) return;
    int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return;
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(slave, TIOCSWINSZ, &size);
    std::string errors = dir + "/stderr";
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      if (controlling) ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err >= 0 ? err : slave, 2);
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      setenv("LANG", "C.UTF-8", 1);
      unsetenv("LC_ALL");
      unsetenv("COLORMODE");
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(slave);
  }
  // Whatever is still running of the program's process group is killed
  // (a sanitizer build's helper at exit is in it too).
  ~PtyProgram() {
    if (pid_ > 0 && !status_) {
      kill(-pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    } else if (pid_ > 0 && !test_support::GroupGone(pid_)) {
      kill(-pid_, SIGKILL);
    }
    CloseMaster();
  }
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  bool started() const { return pid_ > 0 && master_ >= 0; }

  // Reads the program's output until `text` is in it (raw bytes, escape
  // sequences included: the texts looked for are drawn in one piece).
  bool WaitForOutput(const std::string& text, int timeout_ms = kStartBoundMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !ReadSome(50)) return false;
    }
    output_.erase(0, output_.find(text) + text.size());
    return true;
  }
  void Type(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  // The program's wait status once it ended within `timeout_ms`.
  std::optional<int> WaitForEnd(int timeout_ms = kEndBoundMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!status_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) break;
      // Keeps the terminal drained while it is there.
      if (!ReadSome(20)) usleep(20000);
    }
    return status_;
  }

 private:
  // Waits up to `ms` for output and appends what there is. False when the
  // master is closed or the program closed its side.
  bool ReadSome(int ms) {
    if (master_ < 0) return false;
    struct pollfd fd = {master_, POLLIN, 0};
    if (poll(&fd, 1, ms) <= 0) return true;
    char buffer[4096];
    ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) return false;
    output_.append(buffer, static_cast<size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
  std::optional<int> status_;
};

std::string Describe(std::optional<int> status) {
  if (!status) return "still running after " + std::to_string(kEndBoundMs / 1000) + " s";
  if (WIFEXITED(*status)) return "exit " + std::to_string(WEXITSTATUS(*status));
  if (WIFSIGNALED(*status)) return "signal " + std::to_string(WTERMSIG(*status));
  return "status " + std::to_string(*status);
}

class LostTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_root_.emplace("lost-terminal");
    dir_ = temp_root_->path();
  }
  std::optional<test_support::TempDataRoot> temp_root_;
  std::string dir_;
};

// How the terminal goes away under the key dump.
enum class Loss {
  kHangUp,        // the master closed under the controlling terminal
  kMasterClosed,  // the master closed; the terminal is not the controlling one
  kInputClosed,   // standard input closed in the program (the "c" key)
};

TEST_F(LostTerminalTest, KeyDumpEndsThroughProgramExit) {
  struct Case {
    const char* name;
    Loss loss;
    int columns, rows;
  };
  const std::vector<Case> cases = {
      {"hang-up", Loss::kHangUp, 80, 25},
      {"hang-up while the terminal is too small", Loss::kHangUp, 60, 20},
      {"master closed, not the controlling terminal", Loss::kMasterClosed, 80, 25},
      {"standard input closed", Loss::kInputClosed, 80, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ + "/exit");
    PtyProgram program({KEYDUMP_BINARY, "--exitfile", "exit"}, dir_, c.loss == Loss::kHangUp, c.columns,
                       c.rows);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.WaitForOutput(c.columns < 80 ? "80 x 25" : "KEYDUMP")) << ReadFile(dir_ + "/stderr");
    if (c.loss == Loss::kInputClosed) {
      program.Type("c");
    } else {
      program.CloseMaster();
    }
    std::optional<int> status = program.WaitForEnd();
    ASSERT_TRUE(status && WIFEXITED(*status)) << Describe(status) << "\n" << ReadFile(dir_ + "/stderr");
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(ReadFile(dir_ + "/exit"), "ProgramExit 0\n");
  }
}

// The desk loses its terminal at the main menu and with the lending's
// registers open: it ends with 0 and leaves every register closed, as
// after a SIGHUP.
TEST_F(LostTerminalTest, DeskEndsWithZeroAndClosesItsRegisters) {
  if (!fs::exists(KEYRENTAL_BINARY)) GTEST_SKIP() << KEYRENTAL_BINARY << " is not built yet";
  const std::string data = dir_ + "/C/ZEK/NYCKEL/DATA/";
  for (bool in_lending : {false, true}) {
    SCOPED_TRACE(in_lending ? "in the lending" : "at the main menu");
    fs::remove_all(dir_ + "/C");
    PtyProgram program({KEYRENTAL_BINARY}, dir_, true);
    ASSERT_TRUE(program.started());
    // The first start on an empty root: J makes the registers.
    ASSERT_TRUE(program.WaitForOutput("SKAPA DEM? (J/N):")) << ReadFile(dir_ + "/stderr");
    program.Type("J\r");
    ASSERT_TRUE(program.WaitForOutput("SKAPADE !")) << ReadFile(dir_ + "/stderr");
    program.Type("\r");
    ASSERT_TRUE(program.WaitForOutput("HUVUDMENY")) << ReadFile(dir_ + "/stderr");
    if (in_lending) {
      program.Type("1");
      ASSERT_TRUE(program.WaitForOutput("Ange utl")) << ReadFile(dir_ + "/stderr");
      bool open = false;
      for (const auto& entry : fs::directory_iterator(data)) open = open || entry.path().extension() == ".DIA";
      ASSERT_TRUE(open) << "no register open in the lending";
    }
    program.CloseMaster();
    std::optional<int> status = program.WaitForEnd();
    ASSERT_TRUE(status && WIFEXITED(*status)) << Describe(status) << "\n" << ReadFile(dir_ + "/stderr");
    EXPECT_EQ(WEXITSTATUS(*status), 0) << ReadFile(dir_ + "/stderr");
    for (const auto& entry : fs::directory_iterator(data)) {
      SCOPED_TRACE(entry.path().filename().string());
      EXPECT_NE(entry.path().extension(), ".DIA") << "a register left open";
      if (entry.path().extension() == ".DAT") {
        std::string bytes = ReadFile(entry.path());
        ASSERT_GT(bytes.size(), 20u);
        EXPECT_EQ(bytes[20], 0) << "update flag left set";
      }
    }
  }
}

}  // namespace
}  // namespace keyrental::terminal_test
