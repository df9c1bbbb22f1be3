// Test support: a piece of a test run in a child process that is killed
// when it takes too long, so a regression that waits for ever (an open of
// a FIFO, a read of a device) fails the test instead of hanging the suite.
// Also the special files such tests put where a file is expected.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace keyrental::test_support {

struct GuardedRun {
  bool timed_out = false;  // killed after the time given
  int exit_code = -1;      // the child's exit status (-1 when a signal ended it)
  std::string report;      // what the body returned
};

// Runs `body` in a forked child that a SIGALRM ends after `seconds`. The
// child's assertions are not seen by the test: `body` returns what the
// parent should check (a report text), and the child exits with 0 after it.
// REQUIRES: no other thread of the test process holds a lock the body needs.
GuardedRun RunGuarded(int seconds, const std::function<std::string()>& body);

// Special files put in place of a file: each kind names what to make.
enum class SpecialKind { kFifo, kSocket, kDirectory, kCharDevice };
struct SpecialFile {
  SpecialKind kind;
  const char* name;  // "FIFO", "socket", "directory", "character device"
};
// The kinds this process can make: a character device (mknod, a copy of
// /dev/zero) only as root; `skipped` (when given) gets the reason it is
// left out.
std::vector<SpecialFile> SpecialKinds(std::string* skipped = nullptr);
// Makes a special file of `kind` at `host_path` (removing what is there).
// False when it could not be made.
bool MakeSpecialFile(SpecialKind kind, const std::string& host_path);

}  // namespace keyrental::test_support
