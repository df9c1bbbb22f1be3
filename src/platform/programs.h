// Running an outside program by its DOS name (the printer converters).
//
// The DOS name maps to a host path as every file name does (dos_names.h).
// The program runs only when that path is a regular, executable file; it
// gets an empty argument list (argv[0] only, no shell is involved), the
// process's environment, and /dev/null for its standard input, output and
// error, in a session of its own (child_process.h): it can neither read the
// keyboard nor write on the terminal, not even through /dev/tty. The caller
// waits until it has ended, at most KEYRENTAL_PRINT_TIMEOUT seconds, or
// until `cancelled` answers true (asked while the wait lasts); the program
// is then stopped.
#pragma once

#include <functional>
#include <string_view>

#include "platform/child_process.h"

namespace keyrental::platform {

struct ProgramRun {
  bool ran = false;  // the program was started and waited for
  int status = -1;   // its exit code; 128 + signal number when a signal ended it
  // kExited for a program that ended by itself (by a signal too); kCancelled
  // or kTimedOut when it was stopped (`status` is then -1).
  ChildEnd end = ChildEnd::kExited;
  int limit_seconds = 0;  // the limit of the wait
};

ProgramRun RunProgram(std::string_view dos_name, const std::function<bool()>& cancelled = {});

}  // namespace keyrental::platform
