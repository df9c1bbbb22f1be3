// Test support: a program in a real pseudo-terminal. One tmux server on a
// private socket, one session of a given size, send-keys in and capture-pane
// out. The server is killed when the session object goes, and so is
// whatever of the pane's session is still running a while after.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/session_processes.h"

namespace keyrental::test_support {

struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs argv (no shell) and collects its standard output.
inline CommandResult RunCommand(const std::vector<std::string>& args) {
  CommandResult result;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  char buffer[4096];
  ssize_t got;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, got);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline bool HaveTmux() { return RunCommand({"tmux", "-V"}).status == 0; }

// True when `program` is on PATH.
inline bool Available(const std::string& program) {
  return RunCommand({"sh", "-c", "command -v " + program}).status == 0;
}

// Waits for `text` on a session's screen, failing the test with the screen
// when it does not come.
#define WAIT_FOR(terminal, text) \
  ASSERT_TRUE((terminal).WaitForText(text)) << "waiting for " << (text) << ":\n" << (terminal).Capture()

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls `condition` every 20 ms until it holds or `timeout_ms` passes.
inline bool WaitUntil(const std::function<bool()>& condition, int timeout_ms = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class TmuxSession {
 public:
  // Starts `script` (a shell script path) in a detached session of the
  // given size. The tmux server runs in a UTF-8 locale without user config.
  TmuxSession(const std::filesystem::path& dir, const std::string& script, int columns, int rows)
      : dir_(dir) {
    static int counter = 0;
    socket_ = "keyrental-term-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    std::ofstream conf(dir_ / "tmux.conf");
    conf << "set -g status off\n"
         << "set -g remain-on-exit off\n"
         << "set -g history-limit 0\n";
    conf.close();
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("TMUX");
    started_ = Tmux({"-f", (dir_ / "tmux.conf").string(), "new-session", "-d", "-s", "t", "-x",
                     std::to_string(columns), "-y", std::to_string(rows), "sh " + script})
                   .status == 0;
    // The pane's program runs in a session of its own, led by the pane's
    // first process.
    if (started_) {
      std::string pane = Display("#{pane_pid}");
      if (!pane.empty() && pane.find_first_not_of("0123456789") == std::string::npos) {
        pid_t pid = static_cast<pid_t>(std::stol(pane));
        if (pid > 1 && pid != getsid(0) && SessionOf(pid) == pid) pane_session_ = pid;
      }
    }
  }
  // Killing the server hangs up the pane's terminal: its programs end by
  // themselves. What still runs after a while is killed, so that no test
  // leaves a process behind: a sanitizer build's leak check at exit stops
  // the process with ptrace, and when its process group is orphaned
  // meanwhile (the pane's shell died of the hang-up) the kernel's SIGCONT
  // to the group cancels that stop; the check then waits for ever, the
  // program spinning at full speed.
  ~TmuxSession() {
    Tmux({"kill-server"});
    EndSession(pane_session_, kPaneEndMs);
  }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }
  // The pane's session (its first process): 0 when it was not found.
  pid_t pane_session() const { return pane_session_; }

  CommandResult Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-u", "-L", socket_});
    return RunCommand(args);
  }

  // The pane's text, rows joined by "\n"; with escapes, including the
  // attribute changes as escape sequences.
  std::string Capture(bool escapes = false) {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "t"};
    if (escapes) args.push_back("-e");
    return Tmux(args).output;
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    std::stringstream text(Capture());
    std::string line;
    while (std::getline(text, line)) rows.push_back(line);
    return rows;
  }
  // A tmux format of the pane, e.g. "#{cursor_flag}".
  std::string Display(const std::string& format) {
    std::string out = Tmux({"display-message", "-p", "-t", "t", format}).output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  // Keys by tmux name ("Up", "F1", "C-Home", "M-d", "Escape").
  void Keys(const std::string& key) { Tmux({"send-keys", "-t", "t", key}); }
  // Literal UTF-8 text.
  void Literal(const std::string& text) { Tmux({"send-keys", "-t", "t", "-l", text}); }
  // Raw bytes, written to the program in one piece.
  void Bytes(const std::string& bytes) {
    std::vector<std::string> args = {"send-keys", "-t", "t", "-H"};
    for (unsigned char c : bytes) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x", c);
      args.push_back(hex);
    }
    Tmux(args);
  }
  void Resize(int columns, int rows) {
    Tmux({"resize-window", "-t", "t", "-x", std::to_string(columns), "-y", std::to_string(rows)});
  }

  bool WaitForText(const std::string& text, int timeout_ms = 10000) {
    return WaitUntil([&] { return Capture().find(text) != std::string::npos; }, timeout_ms);
  }

 private:
  // How long the pane's programs get to end after the hang-up.
  static constexpr int kPaneEndMs = 5000;

  std::filesystem::path dir_;
  std::string socket_;
  bool started_ = false;
  pid_t pane_session_ = 0;
};

}  // namespace keyrental::test_support
