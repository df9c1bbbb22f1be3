// Test support for tests that start real processes which may wait for
// ever when the program under test regresses (a spool command that never
// reads, a converter that sleeps).
//
// `TestDeadline` ends the test binary with a message and status 124 when
// the test has not finished within its seconds (SIGALRM), so a hang fails
// the run instead of holding CI. `GroupGone` tells whether no running
// process is left in a process group; `ReadPid` reads the number a child wrote of
// itself (`echo $$ > file`).
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace keyrental::test_support {

class TestDeadline {
 public:
  explicit TestDeadline(unsigned seconds) {
    struct sigaction action {};
    action.sa_handler = &Expired;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &previous_);
    alarm(seconds);
  }
  ~TestDeadline() {
    alarm(0);
    sigaction(SIGALRM, &previous_, nullptr);
  }
  TestDeadline(const TestDeadline&) = delete;
  TestDeadline& operator=(const TestDeadline&) = delete;

 private:
  static void Expired(int) {
    static const char kText[] = "\nthe test did not finish within its deadline: a wait without end?\n";
    (void)!write(STDERR_FILENO, kText, sizeof kText - 1);
    _exit(124);
  }
  struct sigaction previous_ {};
};

// True when no running process is left in process group `group`: none,
// or only zombies (a killed grandchild waits for whoever adopted it).
inline bool GroupGone(pid_t group) {
  if (group <= 1) return false;
  if (kill(-group, 0) != 0 && errno == ESRCH) return true;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // pid (comm) state ppid pgrp ...; comm may hold blanks and parentheses.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    if (pgrp == group && state != 'Z' && state != 'X') return false;
  }
  return true;
}

// The first number in `path`; 0 when there is none.
inline pid_t ReadPid(const std::string& path) {
  std::ifstream in(path);
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

}  // namespace keyrental::test_support
