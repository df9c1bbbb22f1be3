#include "xterm_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "support/session_processes.h"

namespace keyrental::xterm_test {
namespace fs = std::filesystem;

namespace {

// The name goes unquoted into a shell command, so pass plain program names.
bool OnPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Starts argv with `display` in DISPLAY (when given), output to `log`.
// `keep_fd` stays open in the child as descriptor 3.
pid_t Spawn(const std::vector<std::string>& args, const std::string& display, const std::string& log,
            int keep_fd = -1) {
  // The parent returns at once, with -1 if the fork failed, which Stop ignores. In the child,
  // everything below ends in exec or _exit, so it never returns into the caller's code.
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  // Appending keeps the output of earlier start attempts in the same log.
  int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  int null = ::open("/dev/null", O_RDONLY);
  ::dup2(null, 0);
  ::dup2(out, 1);
  ::dup2(out, 2);
  if (keep_fd >= 0) ::dup2(keep_fd, 3);
  if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// Runs xdotool with the session's display; its standard output.
std::string Xdotool(const std::string& display, const std::vector<std::string>& args) {
  int out[2];
  // Both pipe ends close on exec, except the copy made as descriptor 1. The read loop therefore
  // sees the end of the output when xdotool exits.
  if (::pipe2(out, O_CLOEXEC) != 0) return "";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 2);
    ::setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>("xdotool")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp("xdotool", argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[512];
  ssize_t got;
  while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  ::close(out[0]);
  // Collected just to reap the child. The exit status is not passed on; a failed search shows up
  // as empty text.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

constexpr int kStartSeconds = 30;
constexpr int kStartAttempts = 3;
// How long one dump may take to appear after its key.
constexpr int kDumpSeconds = 10;
// How long the command's programs get to end after xterm went.
constexpr int kEndSeconds = 5;

// A file that cannot be opened reads as "", so callers need no check for its existence.
std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The dump's text once xterm has finished writing it: the same, non-empty
// text in two reads 50 ms apart (a slow xterm may still be writing when the
// file appears).
std::optional<std::string> SettledDump(const fs::path& path,
                                       std::chrono::steady_clock::time_point deadline) {
  std::string previous = ReadWhole(path);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string now = ReadWhole(path);
    // Reads of "", "ab", "abcd", "abcd" give a result at the fourth: an empty file never counts as
    // settled, and a growing one differs from its last read.
    if (!now.empty() && now == previous) return now;
    previous = now;
  }
  return std::nullopt;
}

// Asks with SIGTERM, waits up to 100 x 20 ms, then kills. The id is set to -1 afterwards, so a
// second call does nothing.
void Stop(pid_t* pid) {
  // kill treats 0 and negative ids as groups of processes, so they must not get through.
  if (*pid <= 0) return;
  ::kill(*pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100 && ::waitpid(*pid, &status, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // If the loop has already reaped the process, waitpid returns -1 here, not 0, and no SIGKILL is
  // sent to an id that may have been reused.
  if (::waitpid(*pid, &status, WNOHANG) == 0) {
    ::kill(*pid, SIGKILL);
    ::waitpid(*pid, &status, 0);
  }
  *pid = -1;
}

}  // namespace

// Gives for example "Xvfb, xdotool", or "" when the three tools are present.
std::string MissingTools() {
  std::string missing;
  for (const char* tool : {"Xvfb", "xterm", "xdotool"}) {
    if (!OnPath(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
  }
  return missing;
}

XtermSession::XtermSession(const std::string& dir, const std::string& command) : dir_(dir) {
  // A start that fails (X or xterm not up, xterm gone at once) is tried
  // again; each failure is kept for the message.
  std::string failures;
  for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
    // On success error_ is empty, as Start clears it first. After the last failure nothing is
    // thrown; error_ holds the collected messages.
    if (Start(command)) return;
    failures += "attempt " + std::to_string(attempt) + ": " + error_ + "\n";
    Stop(&xterm_);
    Stop(&xvfb_);
    window_.clear();
    display_.clear();
  }
  error_ = failures;
}

// A failed return may leave processes running; the constructor stops them before the next attempt.
bool XtermSession::Start(const std::string& command) {
  error_.clear();
  // Xvfb picks a free display and writes its number to descriptor 3.
  int number[2];
  if (::pipe(number) != 0) {
    error_ = "no pipe";
    return false;
  }
  xvfb_ = Spawn({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, "",
                dir_ + "/xvfb.log", number[1]);
  ::close(number[1]);
  std::string digits;
  pollfd fd{number[0], POLLIN, 0};
  // Deadlines here and below are generous: on a loaded machine X and xterm
  // can take many seconds to come up.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
  // The poll wakes every 100 ms to look at the deadline. The parent has closed its write end, so a
  // server that dies shows up as a hang-up and the read then ends the loop.
  while (std::chrono::steady_clock::now() < deadline && ::poll(&fd, 1, 100) >= 0) {
    if (!(fd.revents & (POLLIN | POLLHUP))) continue;
    char c;
    // Takes one byte at a time up to the newline: "99\n" gives digits "99" and display ":99".
    if (::read(number[0], &c, 1) != 1 || c == '\n') break;
    digits += c;
  }
  ::close(number[0]);
  if (digits.empty()) {
    error_ = "Xvfb did not start; xvfb.log:\n" + ReadWhole(dir_ + "/xvfb.log");
    return false;
  }
  display_ = ":" + digits;

  std::string dumps = dir_ + "/dump";
  // The translation binds Ctrl+Shift+P, the key Screen sends, to writing the screen to a file
  // whose name begins with the dumps path. With printAttributes 0 the dump is plain text without
  // colour sequences.
  xterm_ = Spawn({"xterm", "-geometry", "80x25", "-u8", "-xrm",
                  "XTerm*vt100.translations: #override Ctrl Shift <Key>P: print-immediate()", "-xrm",
                  "XTerm*printFileImmediate: " + dumps, "-xrm", "XTerm*printAttributes: 0", "-e", "/bin/sh",
                  "-c", command},
                 display_, dir_ + "/xterm.log");
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string found = Xdotool(display_, {"search", "--pid", std::to_string(xterm_)});
    if (!found.empty()) {
      // The search prints one window id per line; the first is used.
      window_ = found.substr(0, found.find('\n'));
      return true;
    }
    int status = 0;
    if (::waitpid(xterm_, &status, WNOHANG) == xterm_) {
      // waitpid has just reaped it, so the id is dropped before Stop could signal it.
      xterm_ = -1;
      error_ = "xterm ended at once (status " + std::to_string(status) + ") on display " + display_ +
               "; xterm.log:\n" + ReadWhole(dir_ + "/xterm.log") + "xvfb.log:\n" + ReadWhole(dir_ + "/xvfb.log");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = "no xterm window on display " + display_ + "; xterm.log:\n" + ReadWhole(dir_ + "/xterm.log") +
           "xvfb.log:\n" + ReadWhole(dir_ + "/xvfb.log");
  return false;
}

XtermSession::~XtermSession() {
  // xterm runs the command in a session of its own on the terminal; once
  // xterm is gone (the terminal hung up), nothing of that session may stay
  // behind (see support/session_processes.h and tmux_session.h's end).
  std::vector<pid_t> sessions;
  if (xterm_ > 0) {
    std::ifstream children("/proc/" + std::to_string(xterm_) + "/task/" + std::to_string(xterm_) + "/children");
    for (long child = 0; children >> child;) {
      pid_t session = test_support::SessionOf(static_cast<pid_t>(child));
      if (session == child) sessions.push_back(session);
    }
  }
  Stop(&xterm_);
  for (pid_t session : sessions) test_support::EndSession(session, kEndSeconds * 1000);
  Stop(&xvfb_);
}

void XtermSession::Keys(const std::vector<std::string>& keys) {
  // Focus is set before every send, and --sync waits until it has taken effect; otherwise keys
  // could go out before the window receives them.
  std::vector<std::string> args{"windowfocus", "--sync", window_, "key", "--delay", "40"};
  args.insert(args.end(), keys.begin(), keys.end());
  Xdotool(display_, args);
}

void XtermSession::Type(const std::string& utf8) {
  Xdotool(display_, {"windowfocus", "--sync", window_, "type", "--delay", "40", utf8});
}

std::string XtermSession::Screen() {
  // Each dump is a new file "dump<time stamp>"; the one not seen before is read.
  std::vector<fs::path> before;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    if (entry.path().filename().string().rfind("dump", 0) == 0) before.push_back(entry.path());
  }
  // With the old dumps gone, any dump file found after the key press is the new one. They are
  // listed first so that the folder is not changed while it is being walked.
  for (const fs::path& old : before) fs::remove(old);
  Keys({"ctrl+shift+p"});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDumpSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename().string().rfind("dump", 0) != 0) continue;
      std::optional<std::string> dump = SettledDump(entry.path(), deadline);
      // No settled text means the shared deadline has passed, so the outer loop ends too.
      if (!dump) break;
      last_screen_ = *dump;
      ++dumps_;
      return last_screen_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  last_screen_.clear();
  return "";
}

// Looks at least once, whatever the limit. One look may itself take up to kDumpSeconds, so the
// call can overrun its limit.
bool XtermSession::WaitForText(const std::string& text, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  do {
    if (Screen().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

bool XtermSession::WaitWhileText(const std::string& text, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  do {
    std::string screen = Screen();
    // An empty screen means that no dump came, which must not pass for the text having gone.
    if (!screen.empty() && screen.find(text) == std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// `before` should be an earlier result of Screen. Dumps carry no attributes, so a change of colour
// alone is not noticed.
bool XtermSession::WaitForChange(const std::string& before, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  do {
    std::string screen = Screen();
    if (!screen.empty() && screen != before) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace keyrental::xterm_test
