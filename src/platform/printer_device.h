// The printer devices LPT1, LPT2 and PRN on a Linux machine.
//
// A device is a sink for bytes, configured by the desk in the environment:
// KEYRENTAL_LPT1, KEYRENTAL_LPT2 and KEYRENTAL_PRN each hold either a host
// file path (the bytes are appended) or "|command" (the bytes are piped into
// `/bin/sh -c command`, e.g. "|lp -o raw"). When the variable is unset or
// empty: PRN is the same device as LPT1 (as in DOS) and takes LPT1's
// configuration; LPT1 and LPT2 spool through "lp -o raw" when `lp` is found
// on PATH, otherwise they append to LPT1.PRN / LPT2.PRN in the data root.
//
// A `PrinterSink` opens its target when it is first written, never before,
// so a program that prints nothing starts no spool job. One sink is one job:
// `Close` ends the command's input and waits for it. Bytes pass unchanged.
//
// Failures are returned, never thrown, with what the caller needs to name
// the cause: a file that cannot be opened (its errno), a write that fails
// (disk full), a command that cannot start, that stopped reading before the
// end, or that ends with a non-zero status or by a signal (with the first
// line it wrote to its standard error). Writing into a pipe whose reader is
// gone never raises SIGPIPE in this process: the write fails with EPIPE and
// the command is waited for at once, so its status is part of the failure.
// The command runs in a session of its own (child_process.h): its standard
// output goes to /dev/null and its standard error to an unlinked temporary
// file, and it has no terminal to open, so nothing it says reaches the
// clerk's screen; no command is left unwaited for. Bytes written before a
// failure stay where they arrived.
//
// A command is never waited for without end: a write into its full pipe or
// the wait for its end gives up when KEYRENTAL_PRINT_TIMEOUT seconds pass
// without progress (a byte taken, or its end), or when the sink's
// `cancelled` answers true (the clerk pressed Esc); its process group is
// then stopped and the failure says which of the two it was.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/child_process.h"

namespace keyrental::platform {

// Run-time error numbers of the printer devices.
constexpr int kRunTimeDiskWriteError = 101;    // the file behind a device is full
constexpr int kRunTimeDeviceWriteFault = 160;  // the device or spool command failed

enum class PrinterDevice { kLpt1, kLpt2, kPrn };

// The device a DOS output name stands for: "LPT1", "LPT2" or "PRN", in any
// case, with an optional ":" and trailing blanks; nullopt for other names.
std::optional<PrinterDevice> PrinterDeviceNamed(std::string_view dos_name);
// "LPT1", "LPT2", "PRN".
const char* PrinterDeviceName(PrinterDevice device);

struct PrinterTarget {
  bool command = false;   // true: `text` is a shell command fed on its stdin
  std::string text;       // host file path, or the command without the "|"
  bool fallback = false;  // nothing set and no spooler: the file in the data root
};

// Where the device's bytes go under the current environment (see above).
PrinterTarget ResolvePrinterTarget(PrinterDevice device);

// What went wrong in a sink operation.
enum class SinkProblem {
  kNone,
  kOpenFile,       // the file could not be opened; `code` is the errno
  kNoCommand,      // "|" with no command after it
  kStart,          // the command could not be started; `code` is the errno
  kWrite,          // a write failed; `code` is the errno
  kStoppedReading, // the command ended with status 0 before taking every byte
  kExitStatus,     // the command ended with status `code` (not 0)
  kSignal,         // the command was ended by signal `code`
  kLost,           // the command could not be waited for
  kCancelled,      // stopped because `cancelled` answered true
  kTimedOut,       // stopped after `code` seconds without progress
};

// The outcome of a sink operation; `error` is a run-time error number
// (0 = success) and `what` a one-line description naming the device.
struct SinkResult {
  int error = 0;
  std::string what;
  SinkProblem problem = SinkProblem::kNone;
  int code = 0;      // errno, exit status or signal number, as `problem` says
  std::string said;  // the first line the command wrote to its standard error
  std::string target;  // the host file, or the command, of the failed job
  bool ok() const { return error == 0; }
};

class PrinterSink {
 public:
  // `cancelled` is asked while the sink waits for its command (empty:
  // only the time limit ends a wait).
  explicit PrinterSink(PrinterDevice device, std::function<bool()> cancelled = {});
  ~PrinterSink();
  PrinterSink(const PrinterSink&) = delete;
  PrinterSink& operator=(const PrinterSink&) = delete;

  // Writes every byte; the first call resolves and opens the target. After
  // a failure the sink stays failed: later writes fail again at once. A
  // command that stopped reading has been waited for when this returns.
  SinkResult Write(std::string_view bytes);
  // Ends the job: closes the file, or closes the command's input and waits
  // for it (a non-zero exit is a failure whose text carries the first line
  // the command wrote to its standard error). Closing an unopened sink does
  // nothing; a closed sink can be written again and opens a new job.
  SinkResult Close();

  PrinterDevice device() const { return device_; }
  bool opened() const { return fd_ >= 0; }
  // The target of the open job (empty before the first write).
  const PrinterTarget& target() const { return target_; }

 private:
  SinkResult Open();
  SinkResult Failure(SinkResult result);
  // Closes the command's input, waits for it and reads its standard error:
  // the failure its end is, or success for status 0.
  SinkResult EndCommand();
  // Waits while the command's pipe still holds bytes it has not read;
  // a reason to stop it when the wait is given up.
  std::optional<ChildEnd> AwaitDrained(const ChildWatch& watch);
  // The result of a command that ended or was stopped as `end` says; its
  // standard error is read and closed.
  SinkResult Ended(ChildResult end, const ChildWatch& watch);
  ChildWatch Watch() const;
  std::string Describe() const;

  PrinterDevice device_;
  PrinterTarget target_;
  int fd_ = -1;          // the file, or the write end of the command's pipe
  pid_t child_ = -1;     // the command's process
  int stderr_fd_ = -1;   // the command's standard error (an unlinked file)
  bool failed_ = false;
  SinkResult failure_;
  std::function<bool()> cancelled_;
};

}  // namespace keyrental::platform
