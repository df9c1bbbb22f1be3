// The outside programs printing starts (spool commands and converters):
// started apart from the terminal, waited for with a limit.
//
// A child runs in a session of its own (setsid): it has no controlling
// terminal, so /dev/tty cannot be opened there and nothing it writes can
// reach the clerk's screen, and the terminal's signals never reach it. Its
// standard input, output and error are the descriptors the caller gives,
// /dev/null for those it does not; its signal handling starts at the
// defaults with nothing blocked.
//
// A wait ends when the child ends, when the caller's `cancelled` answers
// true (it is asked about every 50 ms while the wait lasts: the clerk
// pressed Esc), or when `limit_ms` passes without progress. The child's
// process group is then stopped: SIGTERM, and SIGKILL for what is left
// after a grace of a second; the child is always reaped, so no process of
// the group is left behind and no zombie either.
//
// The limit is the setting KEYRENTAL_PRINT_TIMEOUT, in seconds (1 to 3600,
// default 30).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace keyrental::platform {

constexpr int kDefaultPrintTimeoutSeconds = 30;
constexpr int kMaxPrintTimeoutSeconds = 3600;

struct PrintTimeout {
  int seconds = kDefaultPrintTimeoutSeconds;
  std::string problem;  // a bad setting, one line naming it; empty when valid
};

// KEYRENTAL_PRINT_TIMEOUT: unset or empty gives the default. A value that is
// not a whole number of seconds from 1 to kMaxPrintTimeoutSeconds (digits
// only) sets `problem` and keeps the default in `seconds`.
PrintTimeout PrintTimeoutSetting();

struct ChildWatch {
  int limit_ms = kDefaultPrintTimeoutSeconds * 1000;  // the longest wait without progress
  std::function<bool()> cancelled;                     // empty: nothing cancels
};

enum class ChildEnd {
  kExited,     // `code` is the exit status
  kSignalled,  // `code` is the signal that ended it
  kCancelled,  // stopped because `cancelled` answered true
  kTimedOut,   // stopped after the limit passed without progress
  kLost,       // it could not be waited for; `code` is the errno
};

struct ChildResult {
  ChildEnd end = ChildEnd::kLost;
  int code = 0;
};

// The descriptors a child gets as its standard streams; -1: /dev/null.
struct ChildStreams {
  int in = -1;
  int out = -1;
  int err = -1;
};

// Starts argv[0] (a path: no PATH search) with `argv` and the process's
// environment, in a session of its own. Returns 0 with the child in *pid,
// or the errno of the failed start.
int StartChild(const std::vector<std::string>& argv, ChildStreams streams, pid_t* pid);

// Waits until the child ends (it is reaped), or stops it as described above.
ChildResult WaitForChild(pid_t pid, const ChildWatch& watch);

// Stops the child's process group at once and reaps the child; the result
// carries `why` (kCancelled or kTimedOut).
ChildResult StopChild(pid_t pid, ChildEnd why);

// True once the child has ended (it is not reaped: WaitForChild does that).
bool ChildEnded(pid_t pid);

// Milliseconds of the monotonic clock, for deadlines.
long long MonotonicMs();

// Waits up to `timeout_ms` for `fd` to take a write without blocking.
// True when it will (or has an error or hang-up a write will report).
bool WaitWritable(int fd, int timeout_ms);

// How long one wait lasts before `cancelled` is asked again.
constexpr int kChildPollMs = 50;

}  // namespace keyrental::platform
