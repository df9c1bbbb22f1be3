// Printer devices: a file appended to, or a spool command fed through a pipe.
#include "platform/printer_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/child_process.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"

namespace keyrental::platform {
namespace {

constexpr const char* kDefaultSpoolCommand = "lp -o raw";

// Changes ASCII letters only, whatever the locale; bytes above 127 pass unchanged.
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
    // An empty PATH entry means the current directory. An unset PATH gives one empty entry, so
    // "./lp" is tried before the answer is false.
    if (dir.empty()) dir = ".";
    if (IsExecutableFile(dir + "/lp")) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// How a write into the command's pipe ended.
struct PipeWrite {
  int error = 0;            // the errno of a failed write; 0 otherwise
  bool stopped = false;     // the wait was given up: `why` says why
  ChildEnd why = ChildEnd::kTimedOut;
};

// Writes every byte, retrying after signals and partial writes. A file
// blocks as files do; the command's pipe does not: while it is full the
// write waits for room in slices,
// asking `watch.cancelled` between them, and gives up when the limit passes
// without a byte taken. SIGPIPE is held back meanwhile and a SIGPIPE this
// write caused is taken off again, so a reader that has gone away gives
// EPIPE instead of ending the program.
PipeWrite WriteAll(int fd, const char* data, size_t size, const ChildWatch& watch) {
  sigset_t pipe_only, previous, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;

  PipeWrite result;
  long long deadline = MonotonicMs() + watch.limit_ms;
  while (size > 0) {
    ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      long long left = deadline - MonotonicMs();
      if (left <= 0) {
        result = {0, true, ChildEnd::kTimedOut};
        break;
      }
      if (!WaitWritable(fd, static_cast<int>(std::min<long long>(left, kChildPollMs))) && watch.cancelled &&
          watch.cancelled()) {
        result = {0, true, ChildEnd::kCancelled};
        break;
      }
      continue;
    }
    if (done < 0) {
      result.error = errno;
      break;
    }
    if (done == 0) {  // nothing taken and no reason given: treat as full
      result.error = ENOSPC;
      break;
    }
    data += done;
    size -= static_cast<size_t>(done);
    deadline = MonotonicMs() + watch.limit_ms;  // bytes taken: progress
  }

  if (result.error == EPIPE && !was_pending) {
    timespec no_wait{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

// The bytes written into a pipe and not yet read (0 when unknown).
int BytesInPipe(int fd) {
  int held = 0;
  return ::ioctl(fd, FIONREAD, &held) == 0 ? held : 0;
}

// The first line of what the command wrote to its standard error, if any.
std::string FirstErrorLine(int fd) {
  if (fd < 0) return {};
  char buffer[240];
  // Reading at offset 0 finds the start of the text although the command's writes have moved the
  // shared file offset, and does not disturb that offset. Only the first 240 bytes are considered.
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
  // The duplicate outlives the fclose below. Its number is at least 3, so it cannot collide with
  // the standard descriptors that are redirected in the child.
  int fd = ::fcntl(fileno(file), F_DUPFD_CLOEXEC, 3);
  std::fclose(file);
  return fd;
}

}  // namespace

std::optional<PrinterDevice> PrinterDeviceNamed(std::string_view dos_name) {
  while (!dos_name.empty() && dos_name.back() == ' ') dos_name.remove_suffix(1);
  // Blanks go first, then one colon: "lpt1: " becomes "LPT1", while "LPT1 :" keeps its inner blank
  // and matches nothing.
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
  // PRN takes over the whole LPT1 result, so its file in the data root is LPT1.PRN, not PRN.PRN.
  if (setting.empty() && device == PrinterDevice::kPrn) return ResolvePrinterTarget(PrinterDevice::kLpt1);
  PrinterTarget target;
  if (!setting.empty()) {
    if (setting.front() == '|') {
      target.command = true;
      // "|lp -o raw" gives the command "lp -o raw". A lone "|" gives an empty command, which Open
      // refuses.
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

PrinterSink::PrinterSink(PrinterDevice device, std::function<bool()> cancelled)
    : device_(device), cancelled_(std::move(cancelled)) {}

PrinterSink::~PrinterSink() {
  // Nothing is asked of the clerk here (the screen may be gone): the job
  // ends as at Close, within the limit.
  cancelled_ = nullptr;
  Close();
}

ChildWatch PrinterSink::Watch() const { return ChildWatch{PrintTimeoutSetting().seconds * 1000, cancelled_}; }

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
  // Only this end is non-blocking: the command reads its input as usual.
  ::fcntl(pipe_fds[1], F_SETFL, ::fcntl(pipe_fds[1], F_GETFL) | O_NONBLOCK);
  stderr_fd_ = OpenErrorFile();

  // The spooler's chatter ("request id is ...") must not land on the screen:
  // its standard output is /dev/null, its standard error kept aside.
  pid_t pid = -1;
  int spawned = StartChild({"/bin/sh", "-c", target_.text}, ChildStreams{pipe_fds[0], -1, stderr_fd_}, &pid);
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
  ChildWatch watch = Watch();
  PipeWrite written = WriteAll(fd_, bytes.data(), bytes.size(), watch);
  if (written.stopped && child_ > 0) {
    ::close(fd_);
    fd_ = -1;
    return Failure(Ended(StopChild(child_, written.why), watch));
  }
  int error = written.error;
  if (error == 0) return {};
  if (error == EPIPE && child_ > 0) {
    // The command stopped reading: its end says why.
    SinkResult ended = EndCommand();
    if (ended.ok()) {
      ended = SinkResult{kRunTimeDeviceWriteFault, "the spool command of " + Describe() + " stopped taking data",
                         SinkProblem::kStoppedReading, 0, ""};
    } else if (ended.problem != SinkProblem::kCancelled && ended.problem != SinkProblem::kTimedOut) {
      ended.what = "the spool command of " + Describe() + " stopped taking data and " + ended.what;
    }
    return Failure(std::move(ended));
  }
  int number = error == ENOSPC || error == EDQUOT || error == EFBIG ? kRunTimeDiskWriteError
                                                                    : kRunTimeDeviceWriteFault;
  return Failure({number, "cannot write to " + Describe() + ": " + std::strerror(error), SinkProblem::kWrite, error,
                  ""});
}

SinkResult PrinterSink::Ended(ChildResult end, const ChildWatch& watch) {
  child_ = -1;
  std::string said = FirstErrorLine(stderr_fd_);
  if (stderr_fd_ >= 0) {
    ::close(stderr_fd_);
    stderr_fd_ = -1;
  }
  std::string tail = said.empty() ? "" : ": " + said;
  switch (end.end) {
    case ChildEnd::kExited:
      if (end.code == 0) return {};
      return {kRunTimeDeviceWriteFault, "ended with status " + std::to_string(end.code) + tail,
              SinkProblem::kExitStatus, end.code, said};
    case ChildEnd::kSignalled:
      return {kRunTimeDeviceWriteFault, "was ended by signal " + std::to_string(end.code) + tail,
              SinkProblem::kSignal, end.code, said};
    case ChildEnd::kCancelled:
      return {kRunTimeDeviceWriteFault, "the spool command of " + Describe() + " was stopped: the printout was cancelled",
              SinkProblem::kCancelled, 0, said};
    case ChildEnd::kTimedOut:
      return {kRunTimeDeviceWriteFault,
              "the spool command of " + Describe() + " was stopped: no progress in " +
                  std::to_string(watch.limit_ms / 1000) + " s",
              SinkProblem::kTimedOut, watch.limit_ms / 1000, said};
    case ChildEnd::kLost:
      break;
  }
  return {kRunTimeDeviceWriteFault, "lost the spool command of " + Describe(), SinkProblem::kLost, end.code, said};
}

std::optional<ChildEnd> PrinterSink::AwaitDrained(const ChildWatch& watch) {
  long long deadline = MonotonicMs() + watch.limit_ms;
  for (int held = BytesInPipe(fd_); held > 0 && !ChildEnded(child_);) {
    long long left = deadline - MonotonicMs();
    if (left <= 0) return ChildEnd::kTimedOut;
    ::poll(nullptr, 0, static_cast<int>(std::min<long long>(left, kChildPollMs)));
    if (watch.cancelled && watch.cancelled()) return ChildEnd::kCancelled;
    int now = BytesInPipe(fd_);
    if (now < held) deadline = MonotonicMs() + watch.limit_ms;  // bytes taken: progress
    held = now;
  }
  return std::nullopt;
}

SinkResult PrinterSink::EndCommand() {
  ChildWatch watch = Watch();
  if (fd_ >= 0 && child_ > 0) {
    // What is still in the pipe is being taken: that is progress, so the
    // limit for the command's end starts when the last byte has gone.
    if (std::optional<ChildEnd> stopped = AwaitDrained(watch)) {
      ::close(fd_);
      fd_ = -1;
      return Ended(StopChild(child_, *stopped), watch);
    }
  }
  if (fd_ >= 0) {
    ::close(fd_);  // the command sees the end of its input
    fd_ = -1;
  }
  if (child_ <= 0) {
    if (stderr_fd_ >= 0) ::close(stderr_fd_);
    stderr_fd_ = -1;
    return {};
  }
  return Ended(WaitForChild(child_, watch), watch);
}

SinkResult PrinterSink::Close() {
  SinkResult result;
  if (child_ > 0) {
    result = EndCommand();
    if (!result.ok() && (result.problem == SinkProblem::kExitStatus || result.problem == SinkProblem::kSignal)) {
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
