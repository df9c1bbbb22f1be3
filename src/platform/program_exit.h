// The two ways a program run ends early.
//
// "Ends the program" anywhere below main is `throw ProgramExit{code}`; a
// run-time input/output failure on a text or typed file is
// `throw RuntimeError{number, what}`. `main` catches both after the terminal
// is restored; the record manager's exit handling runs on every way out.
#pragma once

#include <string>

namespace keyrental::platform {

struct ProgramExit {
  int code = 0;
  // Why the program stopped (code page 437, one line), for main to write to
  // standard error once the terminal is restored; empty for an ordinary end.
  std::string message;
};

struct RuntimeError {
  int number = 0;    // DOS or run-time I/O error number; the exit code
  std::string what;  // one line naming the file, e.g. "cannot read C:\...\KUNDREG.SYS"
};

// The one-line message main prints for a run-time error:
// "keyrental: run-time error N: <what>".
std::string RuntimeErrorLine(const RuntimeError& error);

}  // namespace keyrental::platform
