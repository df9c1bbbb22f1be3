// Printer devices: a file appended to, or a spool command fed through a pipe.
#include "platform/printer_device.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/dos_files.h"
#include "platform/dos_names.h"

extern char** environ;

namespace keyrental::platform {
namespace {

constexpr const char* kDefaultSpoolCommand = "lp -o raw";

std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

// True when `lp` is an executable file in one of PATH's directories.
bool SpoolerOnPath() {
  std::string path = GetEnvironment("PATH");
  size_t start = 0;
  for (;;) {
    size_t end = path.find(':', start);
    std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (dir.empty()) dir = ".";
    if (IsExecutableFile(dir + "/lp")) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// Writes every byte, retrying after signals and partial writes. SIGPIPE is
// held back meanwhile and a SIGPIPE this write caused is taken off again, so
// a reader that has gone away gives EPIPE instead of ending the program.
// Returns 0 or the errno of the failed write.
int WriteAll(int fd, const char* data, size_t size) {
  sigset_t pipe_only, previous, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;

  int error = 0;
  while (size > 0) {
    ssize_t done = ::write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (done == 0) {  // nothing taken and no reason given: treat as full
      error = ENOSPC;
      break;
    }
    data += done;
    size -= static_cast<size_t>(done);
  }

  if (error == EPIPE && !was_pending) {
    timespec no_wait{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return error;
}

// The first line of what the command wrote to its standard error, if any.
std::string FirstErrorLine(int fd) {
  if (fd < 0) return {};
  char buffer[240];
  ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
  if (got <= 0) return {};
  std::string text(buffer, static_cast<size_t>(got));
  size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// An unlinked temporary file for the command's standard error, or -1.
int OpenErrorFile() {
  FILE* file = std::tmpfile();
  if (file == nullptr) return -1;
  int fd = ::fcntl(fileno(file), F_DUPFD_CLOEXEC, 3);
  std::fclose(file);
  return fd;
}

}  // namespace

std::optional<PrinterDevice> PrinterDeviceNamed(std::string_view dos_name) {
  while (!dos_name.empty() && dos_name.back() == ' ') dos_name.remove_suffix(1);
  if (!dos_name.empty() && dos_name.back() == ':') dos_name.remove_suffix(1);
  std::string name = Upper(dos_name);
  if (name == "LPT1") return PrinterDevice::kLpt1;
  if (name == "LPT2") return PrinterDevice::kLpt2;
  if (name == "PRN") return PrinterDevice::kPrn;
  return std::nullopt;
}

const char* PrinterDeviceName(PrinterDevice device) {
  switch (device) {
    case PrinterDevice::kLpt1: return "LPT1";
    case PrinterDevice::kLpt2: return "LPT2";
    case PrinterDevice::kPrn: return "PRN";
  }
  return "LPT1";
}

PrinterTarget ResolvePrinterTarget(PrinterDevice device) {
  std::string variable = std::string("KEYRENTAL_") + PrinterDeviceName(device);
  std::string setting = GetEnvironment(variable.c_str());
  if (setting.empty() && device == PrinterDevice::kPrn) return ResolvePrinterTarget(PrinterDevice::kLpt1);
  PrinterTarget target;
  if (!setting.empty()) {
    if (setting.front() == '|') {
      target.command = true;
      target.text = setting.substr(1);
    } else {
      target.text = setting;
    }
    return target;
  }
  if (SpoolerOnPath()) {
    target.command = true;
    target.text = kDefaultSpoolCommand;
    return target;
  }
  target.text = DataRoot() + "/" + PrinterDeviceName(device) + ".PRN";
  target.fallback = true;
  return target;
}

PrinterSink::~PrinterSink() { Close(); }

std::string PrinterSink::Describe() const {
  return std::string(PrinterDeviceName(device_)) + " (" + (target_.command ? "|" : "") + target_.text + ")";
}

SinkResult PrinterSink::Failure(SinkResult result) {
  failed_ = true;
  failure_ = std::move(result);
  failure_.target = target_.text;
  return failure_;
}

SinkResult PrinterSink::Open() {
  target_ = ResolvePrinterTarget(device_);
  if (!target_.command) {
    fd_ = ::open(target_.text.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      int saved = errno;
      int number = saved == ENOENT || saved == ENOTDIR ? kDosPathNotFound
                   : saved == EACCES || saved == EPERM || saved == EROFS || saved == EISDIR
                       ? kDosAccessDenied
                       : kRunTimeDeviceWriteFault;
      return Failure({number, "cannot open " + Describe() + ": " + std::strerror(saved), SinkProblem::kOpenFile,
                      saved, ""});
    }
    return {};
  }

  if (target_.text.find_first_not_of(' ') == std::string::npos) {
    return Failure({kRunTimeDeviceWriteFault, "no spool command given for " + Describe(), SinkProblem::kNoCommand,
                    0, ""});
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    int saved = errno;
    return Failure({kRunTimeDeviceWriteFault, "cannot start " + Describe() + ": " + std::strerror(saved),
                    SinkProblem::kStart, saved, ""});
  }
  stderr_fd_ = OpenErrorFile();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
  // The spooler's chatter ("request id is ...") must not land on the screen.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (stderr_fd_ >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stderr_fd_, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  for (int s : {SIGHUP, SIGTERM, SIGINT, SIGWINCH, SIGPIPE}) sigaddset(&defaults, s);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string shell = "/bin/sh", dash_c = "-c";
  char* argv[] = {shell.data(), dash_c.data(), target_.text.data(), nullptr};
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, shell.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipe_fds[0]);
  if (spawned != 0) {
    ::close(pipe_fds[1]);
    if (stderr_fd_ >= 0) ::close(stderr_fd_);
    stderr_fd_ = -1;
    return Failure({kRunTimeDeviceWriteFault, "cannot start " + Describe() + ": " + std::strerror(spawned),
                    SinkProblem::kStart, spawned, ""});
  }
  child_ = pid;
  fd_ = pipe_fds[1];
  return {};
}

SinkResult PrinterSink::Write(std::string_view bytes) {
  if (failed_) return failure_;
  if (fd_ < 0) {
    SinkResult opened = Open();
    if (!opened.ok()) return opened;
  }
  int error = WriteAll(fd_, bytes.data(), bytes.size());
  if (error == 0) return {};
  if (error == EPIPE && child_ > 0) {
    // The command stopped reading: its end says why.
    SinkResult ended = EndCommand();
    if (ended.ok()) {
      ended = SinkResult{kRunTimeDeviceWriteFault, "the spool command of " + Describe() + " stopped taking data",
                         SinkProblem::kStoppedReading, 0, ""};
    } else {
      ended.what = "the spool command of " + Describe() + " stopped taking data and " + ended.what;
    }
    return Failure(std::move(ended));
  }
  int number = error == ENOSPC || error == EDQUOT || error == EFBIG ? kRunTimeDiskWriteError
                                                                    : kRunTimeDeviceWriteFault;
  return Failure({number, "cannot write to " + Describe() + ": " + std::strerror(error), SinkProblem::kWrite, error,
                  ""});
}

SinkResult PrinterSink::EndCommand() {
  if (fd_ >= 0) {
    ::close(fd_);  // the command sees the end of its input
    fd_ = -1;
  }
  SinkResult result;
  if (child_ > 0) {
    int status = 0;
    pid_t waited;
    do {
      waited = ::waitpid(child_, &status, 0);
    } while (waited < 0 && errno == EINTR);
    int wait_error = waited < 0 ? errno : 0;
    child_ = -1;
    std::string said = FirstErrorLine(stderr_fd_);
    std::string tail = said.empty() ? "" : ": " + said;
    if (waited < 0) {
      result = {kRunTimeDeviceWriteFault, "lost the spool command of " + Describe(), SinkProblem::kLost, wait_error,
                said};
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      result = {kRunTimeDeviceWriteFault, "ended with status " + std::to_string(WEXITSTATUS(status)) + tail,
                SinkProblem::kExitStatus, WEXITSTATUS(status), said};
    } else if (WIFSIGNALED(status)) {
      result = {kRunTimeDeviceWriteFault, "was ended by signal " + std::to_string(WTERMSIG(status)) + tail,
                SinkProblem::kSignal, WTERMSIG(status), said};
    }
  }
  if (stderr_fd_ >= 0) {
    ::close(stderr_fd_);
    stderr_fd_ = -1;
  }
  return result;
}

SinkResult PrinterSink::Close() {
  SinkResult result;
  if (child_ > 0) {
    result = EndCommand();
    if (!result.ok() && result.problem != SinkProblem::kLost) {
      result.what = "the spool command of " + Describe() + " " + result.what;
    }
  } else if (fd_ >= 0) {
    if (::close(fd_) != 0 && errno != EINTR) {
      int saved = errno;
      result = {kRunTimeDeviceWriteFault, "cannot close " + Describe() + ": " + std::strerror(saved),
                SinkProblem::kWrite, saved, "", target_.text};
    }
    fd_ = -1;
  }
  if (!result.ok()) result.target = target_.text;
  failed_ = false;
  failure_ = {};
  return result;
}

}  // namespace keyrental::platform
