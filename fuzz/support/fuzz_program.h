// What every fuzz target runs in: the program's start-up state on an
// in-memory file system and a console that answers every key read.
//
// `FuzzProgram` is made once per run (one input) and undone at its end:
// the file seam points at a fresh MemoryFiles, the console at an
// AnswerConsole, the screen toolkit, record manager and register layer are
// started as the main program starts them (ZEKINIT single-user with the
// page-buffer budget). The destructor puts every module back, so a run
// leaves nothing behind for the next one.
//
// The ways a run may end are the program's own: returning, ProgramExit (a
// fatal register box, a stop) and RuntimeError (an I/O run-time error).
// Anything else escaping a target is a finding; `RunGuarded` turns it into
// an abort so libFuzzer saves the input.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "memory_files.h"
#include "platform/console.h"

namespace keyrental::fuzz {

// Answers key reads from its script, then with Enter. A run that reads more
// than kMaxKeys keys is taken for a hang (a loop that never ends on its
// input) and aborts.
class AnswerConsole : public platform::ScriptConsole {
 public:
  static constexpr int kMaxKeys = 20000;
  int ReadKeyByte() override;
  int keys_read() const { return keys_read_; }
  // The press-any-key boxes seen, each as its text row (row 12) in CP437.
  const std::vector<std::string>& boxes() const { return boxes_; }

 private:
  int keys_read_ = 0;
  std::vector<std::string> boxes_;
};

class FuzzProgram {
 public:
  // `start_registers`: run ZEKINIT (the register layer and the record
  // manager's page buffers), as the main program does before its menu.
  explicit FuzzProgram(bool start_registers = true);
  ~FuzzProgram();
  FuzzProgram(const FuzzProgram&) = delete;
  FuzzProgram& operator=(const FuzzProgram&) = delete;

  MemoryFiles& files() { return files_; }
  AnswerConsole& console() { return console_; }

 private:
  MemoryFiles files_;
  AnswerConsole console_;
};

// How a guarded body ended.
enum class Ending { kReturned, kProgramExit, kRuntimeError };
// Runs `body`; ProgramExit and RuntimeError are allowed ends, anything else
// aborts with a message on stderr.
Ending RunGuarded(const std::function<void()>& body);

// Aborts with `what` on stderr when `condition` is false: a broken
// property of the code under test.
void Require(bool condition, const char* what);

}  // namespace keyrental::fuzz
