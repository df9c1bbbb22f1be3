/*
 * Gives a test a print scheduler of its own and a TCP printer that records what is sent to it.
 * Start checks what it needs, writes the configuration, runs cupsd as a child process and polls
 * for its socket; AddRawQueue then talks to that socket, and Stop ends the child before deleting
 * its folder. The printer's thread gathers one connection at a time into a job and hands it over
 * through a mutex-guarded list that WaitForJobs reads. The port is known once the constructor
 * returns, so the printer has to exist before a queue can point at it.
 */
#include "private_cupsd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace keyrental::spooler_test {
namespace fs = std::filesystem;

namespace {

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kSocketBackend = "/usr/lib/cups/backend/socket";

// Runs a command line; its output goes to `log`. Returns the exit status.
int Run(const std::string& command, const std::string& log) {
  int status = std::system((command + " >'" + log + "' 2>&1").c_str());
  // A command ended by a signal gives -1, which no caller can mistake for exit status 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as "", so the error texts built from logs need no check of
  // their own.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

bool PrivateCupsd::Start(std::string* reason) {
  if (::geteuid() != 0) {
    *reason = "cupsd runs its queues as user lp and must be started as root";
    return false;
  }
  if (::access(kCupsd, X_OK) != 0 || ::access(kSocketBackend, X_OK) != 0 ||
      ::system("command -v lpadmin >/dev/null && command -v lp >/dev/null") != 0) {
    *reason = "CUPS is not installed (cupsd, the socket backend, lpadmin, lp: scripts/setup --test)";
    return false;
  }
  if (::getpwnam("lp") == nullptr) {
    *reason = "there is no user lp for cupsd's queues";
    return false;
  }
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/keyrental-cups-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    *reason = "no temporary folder";
    return false;
  }
  // From here on Stop has a folder to remove, also when a later step of Start fails.
  dir_ = pattern;
  ::chmod(dir_.c_str(), 0755);  // the lp user reaches the spool below it
  for (const char* sub : {"etc", "spool", "tmp", "cache", "state", "log"}) fs::create_directories(dir_ + "/" + sub);
  socket_ = dir_ + "/cups.sock";
  // The temporary stream closes at the end of the statement, so the file is complete before cupsd
  // reads it.
  std::ofstream(dir_ + "/cupsd.conf") << "Listen " << socket_ << "\n"
                                      << "LogLevel warn\n"
                                      << "Browsing No\n"
                                      << "WebInterface No\n"
                                      << "DefaultAuthType None\n"
                                      << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                      << "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                      << "    Allow all\n  </Limit>\n</Policy>\n";
  std::ofstream(dir_ + "/cups-files.conf") << "User lp\nGroup lp\nSystemGroup lpadmin\n"
                                           << "ServerRoot " << dir_ << "/etc\n"
                                           << "RequestRoot " << dir_ << "/spool\n"
                                           << "TempDir " << dir_ << "/tmp\n"
                                           << "CacheDir " << dir_ << "/cache\n"
                                           << "StateDir " << dir_ << "/state\n"
                                           << "ErrorLog " << dir_ << "/log/error_log\n"
                                           << "AccessLog " << dir_ << "/log/access_log\n"
                                           << "PageLog " << dir_ << "/log/page_log\n"
                                           << "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\n";
  std::string conf = dir_ + "/cupsd.conf", files = dir_ + "/cups-files.conf";
  // With -t cupsd only checks the two files and exits, so a bad configuration is reported with its
  // message instead of as a timeout.
  if (Run(std::string(kCupsd) + " -t -c '" + conf + "' -s '" + files + "'", dir_ + "/log/check") != 0) {
    *reason = "cupsd -t refuses the configuration: " + ReadFile(dir_ + "/log/check");
    return false;
  }
  // -f keeps cupsd in the foreground, so pid_ is the scheduler itself and Stop can signal it and
  // wait for it. If execl fails, the child leaves with _exit, which skips the exit handlers and
  // buffers inherited from the test.
  pid_ = ::fork();
  if (pid_ == 0) {
    ::execl(kCupsd, kCupsd, "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid_ < 0) {
    *reason = "fork failed";
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Looks about every 20 ms for at most 10 seconds. On a timeout pid_ stays set, and Stop ends the
  // child.
  while (std::chrono::steady_clock::now() < deadline) {
    struct stat st;
    if (::stat(socket_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return true;
    int status = 0;
    // WNOHANG returns 0 while the child runs. Once it has exited it is reaped here, and pid_ is
    // cleared so that Stop does not signal a number the system may have reused.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    ::usleep(20000);
  }
  *reason = "cupsd did not start: " + ErrorLog();
  return false;
}

void PrivateCupsd::Stop() {
  // The guard also keeps -1 away from kill, where it would mean every process that may be
  // signalled. A second Stop, such as the destructor's, does nothing.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  if (!dir_.empty()) {
    // The error_code overload does not throw, which matters because the destructor calls Stop.
    std::error_code ec;
    fs::remove_all(dir_, ec);
    dir_.clear();
  }
}

bool PrivateCupsd::AddRawQueue(const std::string& name, const std::string& uri, std::string* error) {
  std::string log = dir_ + "/log/lpadmin";
  // -E has to follow -p: there it enables the queue and lets it accept jobs, while before -p it
  // would ask for encryption.
  if (Run("lpadmin -h '" + socket_ + "' -p '" + name + "' -E -v '" + uri + "'", log) != 0) {
    *error = "lpadmin: " + ReadFile(log);
    return false;
  }
  return true;
}

std::string PrivateCupsd::ErrorLog() const { return ReadFile(dir_ + "/log/error_log"); }

SocketPrinter::SocketPrinter() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Each early return leaves port_ at 0 and starts no thread; the destructor closes whatever was
  // opened.
  if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in `address` is still 0, so the kernel picks a free one and getsockname tells which.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

SocketPrinter::~SocketPrinter() {
  if (thread_.joinable()) {
    // The byte is never read, so the pipe stays readable and wakes Serve in whichever of its two
    // polls it waits. The descriptors are closed only after the join, when the thread no longer
    // uses them.
    char byte = 0;
    (void)!::write(wake_[1], &byte, 1);
    thread_.join();
  }
  for (int fd : {listener_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

void SocketPrinter::Serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::string job;
    char buffer[4096];
    for (;;) {
      // The wake pipe is watched here too, so a sender that keeps its connection open cannot hold
      // up the destructor. The unfinished job is then dropped.
      pollfd in[2] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(in, 2, -1) < 0) continue;
      if (in[1].revents) {
        ::close(connection);
        return;
      }
      ssize_t got = ::read(connection, buffer, sizeof buffer);
      if (got <= 0) break;
      job.append(buffer, static_cast<size_t>(got));
    }
    ::close(connection);
    // The lock is taken only once the job is complete, so a waiting test never sees part of one.
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    arrived_.notify_all();
  }
}

std::vector<std::string> SocketPrinter::WaitForJobs(size_t count, int seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is tested before waiting, so jobs that came earlier count. Jobs are not removed:
  // to wait for a second one, ask for 2.
  arrived_.wait_for(lock, std::chrono::seconds(seconds), [&] { return jobs_.size() >= count; });
  return jobs_;
}

}  // namespace keyrental::spooler_test
