// Children of printing: posix_spawn with POSIX_SPAWN_SETSID, waits on a
// pidfd (or in short slices where there is none), stopping by group.
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/dos_names.h"

extern char** environ;

namespace keyrental::platform {
namespace {

constexpr int kGraceMs = 1000;  // between SIGTERM and SIGKILL

// A descriptor that becomes readable when the child ends, or -1 where the
// kernel has none (the waits then sleep in slices).
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return fd < 0 ? -1 : static_cast<int>(fd);
#else
  (void)pid;
  return -1;
#endif
}

class PidFd {
 public:
  explicit PidFd(pid_t pid) : fd_(OpenPidFd(pid)) {}
  ~PidFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  PidFd(const PidFd&) = delete;
  PidFd& operator=(const PidFd&) = delete;
  // Waits up to `ms` for the child's end.
  void Wait(int ms) const {
    if (ms <= 0) return;
    pollfd fds[1] = {{fd_, POLLIN, 0}};
    ::poll(fd_ >= 0 ? fds : nullptr, fd_ >= 0 ? 1 : 0, ms);
  }

 private:
  int fd_;
};

ChildResult FromStatus(int status) {
  if (WIFSIGNALED(status)) return {ChildEnd::kSignalled, WTERMSIG(status)};
  return {ChildEnd::kExited, WIFEXITED(status) ? WEXITSTATUS(status) : 0};
}

// The child's end when it has ended (it is reaped then), nullopt while it
// runs; kLost when it cannot be waited for.
std::optional<ChildResult> Reap(pid_t pid, bool block) {
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, block ? 0 : WNOHANG);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) return ChildResult{ChildEnd::kLost, errno};
  if (waited == 0) return std::nullopt;
  return FromStatus(status);
}

}  // namespace

// Without reaping: while the child is a zombie its process group id cannot
// be taken by another process.
bool ChildEnded(pid_t pid) {
  siginfo_t info{};
  int done;
  do {
    done = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (done < 0 && errno == EINTR);
  return done < 0 || info.si_pid != 0;
}

namespace {

// Sends `signal` to the child's process group (it leads one of its own),
// or to the child alone should the group be gone.
void SignalGroup(pid_t pid, int signal) {
  if (pid <= 1) return;
  if (::kill(-pid, signal) != 0) ::kill(pid, signal);
}

bool IsDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The setting as it may be quoted in a message: printable ASCII, the rest "?".
std::string Quoted(std::string text) {
  if (text.size() > 40) text = text.substr(0, 40) + "...";
  for (char& c : text) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return "'" + text + "'";
}

}  // namespace

PrintTimeout PrintTimeoutSetting() {
  PrintTimeout setting;
  std::string value = GetEnvironment("KEYRENTAL_PRINT_TIMEOUT");
  if (value.empty()) return setting;
  size_t first = value.find_first_not_of('0');
  std::string significant = first == std::string::npos ? "0" : value.substr(first);
  if (IsDigits(value) && significant.size() <= 4) {
    int seconds = std::stoi(significant);
    if (seconds >= 1 && seconds <= kMaxPrintTimeoutSeconds) {
      setting.seconds = seconds;
      return setting;
    }
  }
  setting.problem = "KEYRENTAL_PRINT_TIMEOUT=" + Quoted(value) + " is not a number of seconds from 1 to " +
                    std::to_string(kMaxPrintTimeoutSeconds);
  return setting;
}

long long MonotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool WaitWritable(int fd, int timeout_ms) {
  pollfd fds[1] = {{fd, POLLOUT, 0}};
  int ready = ::poll(fds, 1, std::max(timeout_ms, 0));
  return ready > 0;
}

int StartChild(const std::vector<std::string>& argv, ChildStreams streams, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  if (int error = posix_spawn_file_actions_init(&actions); error != 0) return error;
  const int given[3] = {streams.in, streams.out, streams.err};
  for (int fd = 0; fd < 3; ++fd) {
    if (given[fd] >= 0) {
      posix_spawn_file_actions_adddup2(&actions, given[fd], fd);
    } else {
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  // The child starts with the default signal handling and an empty mask,
  // whatever the program installed for itself, in a session of its own.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  for (int s : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGWINCH, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
    sigaddset(&defaults, s);
  }
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

  std::vector<std::string> copies = argv;
  std::vector<char*> pointers;
  for (std::string& arg : copies) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  int spawned = posix_spawn(pid, copies.front().c_str(), &actions, &attributes, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return spawned;
}

ChildResult WaitForChild(pid_t pid, const ChildWatch& watch) {
  long long deadline = MonotonicMs() + watch.limit_ms;
  PidFd ended(pid);
  for (;;) {
    if (std::optional<ChildResult> done = Reap(pid, false)) return *done;
    long long left = deadline - MonotonicMs();
    if (left <= 0) return StopChild(pid, ChildEnd::kTimedOut);
    ended.Wait(static_cast<int>(std::min<long long>(left, kChildPollMs)));
    // Asked only of a wait that lasts: a child that ends at once is never
    // a reason to look at the keyboard.
    if (std::optional<ChildResult> done = Reap(pid, false)) return *done;
    if (watch.cancelled && watch.cancelled()) return StopChild(pid, ChildEnd::kCancelled);
  }
}

ChildResult StopChild(pid_t pid, ChildEnd why) {
  SignalGroup(pid, SIGTERM);
  {
    PidFd ended(pid);
    long long deadline = MonotonicMs() + kGraceMs;
    for (long long left = kGraceMs; left > 0 && !ChildEnded(pid); left = deadline - MonotonicMs()) {
      ended.Wait(static_cast<int>(std::min<long long>(left, kChildPollMs)));
    }
  }
  // The child is still there, ended or not (not reaped): its group id is
  // its own, so this reaches its group and nothing else.
  SignalGroup(pid, SIGKILL);
  std::optional<ChildResult> done = Reap(pid, true);
  if (done && done->end == ChildEnd::kLost) return *done;
  return {why, 0};
}

}  // namespace keyrental::platform
