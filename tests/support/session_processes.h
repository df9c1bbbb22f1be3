// Test support: the processes of a session, so that a test's end can make
// sure nothing it started in a terminal is left running. A terminal's first
// program leads a session of its own; what it starts stays in that session
// unless it makes one of its own.
#pragma once

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace keyrental::test_support {

// The session of process `pid`; 0 when it is gone or a zombie.
inline pid_t SessionOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return 0;
  // pid (comm) state ppid pgrp session ...; comm may hold blanks and parentheses.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 1));
  char state = 0;
  long ppid = 0, pgrp = 0, session = 0;
  rest >> state >> ppid >> pgrp >> session;
  return state == 'Z' || state == 'X' ? 0 : static_cast<pid_t>(session);
}

// The running processes of session `session`.
inline std::vector<pid_t> SessionProcesses(pid_t session) {
  std::vector<pid_t> pids;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = static_cast<pid_t>(std::stol(name));
    if (SessionOf(pid) == session) pids.push_back(pid);
  }
  return pids;
}

// Sends SIGKILL to `pid` if it is still in `session`. Through a pidfd: a
// process number taken over by another process meanwhile is never hit.
inline void KillInSession(pid_t pid, pid_t session) {
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return;
  if (SessionOf(pid) == session) syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
  close(fd);
}

// Once its terminal is gone: gives the processes of `session` `grace_ms` to
// end by themselves, then kills those left and waits for them as long
// again. Nothing when `session` is not a real session (0, 1 or the test's own).
inline void EndSession(pid_t session, int grace_ms) {
  if (session <= 1 || session == getsid(0)) return;
  auto ended = [&](int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!SessionProcesses(session).empty()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  };
  if (ended(grace_ms)) return;
  for (pid_t pid : SessionProcesses(session)) KillInSession(pid, session);
  ended(grace_ms);
}

}  // namespace keyrental::test_support
