// Running an outside program by its DOS name (the printer converters).
//
// The DOS name maps to a host path as every file name does (dos_names.h).
// The program runs only when that path is a regular, executable file; it
// gets an empty argument list (argv[0] only, no shell is involved), the
// process's environment, and /dev/null for its standard input, output and
// error so it can neither read the keyboard nor write over the screen. The
// caller waits until it has ended.
#pragma once

#include <string_view>

namespace keyrental::platform {

struct ProgramRun {
  bool ran = false;  // the program was started and waited for
  int status = -1;   // its exit code; 128 + signal number when a signal ended it
};

ProgramRun RunProgram(std::string_view dos_name);

}  // namespace keyrental::platform
