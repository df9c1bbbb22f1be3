// Test support: guarded runs in a child process, special files.
#include "support/guarded.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>

namespace keyrental::test_support {

// Runs test code that may hang or crash in a forked child, and creates the special files such code
// can be tried on. The child sends the body's report through a pipe and is ended by SIGALRM when
// its seconds run out; the parent reads to the end of the pipe, then collects the exit status.
GuardedRun RunGuarded(int seconds, const std::function<std::string()>& body) {
  GuardedRun run;
  int fds[2];
  if (::pipe(fds) != 0) return run;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return run;
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(static_cast<unsigned>(seconds));
    std::string report;
    try {
      report = body();
    } catch (const std::exception& e) {
      report = std::string("exception: ") + e.what();
    } catch (...) {
      report = "exception";
    }
    size_t written = 0;
    // A write to a pipe may take only part of the data, so the rest is sent in further rounds.
    while (written < report.size()) {
      ssize_t put = ::write(fds[1], report.data() + written, report.size() - written);
      if (put <= 0) break;
      written += static_cast<size_t>(put);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  char buffer[4096];
  ssize_t got;
  // Reading comes before waitpid because a child with a report larger than the pipe's buffer
  // blocks until someone reads; waiting first would leave both stuck.
  while ((got = ::read(fds[0], buffer, sizeof buffer)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    run.report.append(buffer, static_cast<size_t>(got));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  // A child killed by another signal sets neither exit_code nor timed_out here, so a crash differs
  // from a timeout.
  run.timed_out = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
  return run;
}

std::vector<SpecialFile> SpecialKinds(std::string* skipped) {
  std::vector<SpecialFile> kinds = {{SpecialKind::kFifo, "FIFO"},
                                    {SpecialKind::kSocket, "socket"},
                                    {SpecialKind::kDirectory, "directory"}};
  if (::geteuid() == 0) {
    kinds.push_back({SpecialKind::kCharDevice, "character device"});
  } else if (skipped != nullptr) {
    *skipped = "a character device needs mknod, which needs root: left out";
  }
  return kinds;
}

bool MakeSpecialFile(SpecialKind kind, const std::string& host_path) {
  std::error_code ignored;
  // Whatever stands at the path goes first, whole directories included, since mkfifo, mkdir, mknod
  // and bind all fail on an existing name.
  std::filesystem::remove_all(host_path, ignored);
  switch (kind) {
    case SpecialKind::kFifo:
      return ::mkfifo(host_path.c_str(), 0666) == 0;
    case SpecialKind::kDirectory:
      return ::mkdir(host_path.c_str(), 0777) == 0;
    case SpecialKind::kCharDevice:
      // A copy of /dev/zero: endless bytes to whoever reads it.
      return ::mknod(host_path.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0;
    case SpecialKind::kSocket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // A path exactly as long as sun_path is refused too, because the copy below includes the
      // closing null byte.
      if (host_path.size() >= sizeof address.sun_path) return false;
      std::memcpy(address.sun_path, host_path.c_str(), host_path.size() + 1);
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (fd < 0) return false;
      bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);  // the socket file stays after the close
      return bound;
    }
  }
  return false;
}

}  // namespace keyrental::test_support
