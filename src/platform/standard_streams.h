// The process's standard streams as the OS sees them, and standard output
// written with every error seen.
#pragma once

#include <streambuf>
#include <string>

namespace keyrental::platform {

// True when standard stream `fd` (0 input, 1 output, 2 error) is a terminal.
bool IsTerminal(int fd);

// A stream buffer over descriptor 1 whose every write is checked: a short
// write is continued, a failed one (a full disk, /dev/full, an I/O error)
// is kept and makes every later write fail, so the stream on it goes bad
// and the program can say so instead of ending as if all was written.
// Output is held until 64 KiB are pending, a flush, or Finish.
class StandardOutput : public std::streambuf {
 public:
  StandardOutput() = default;
  ~StandardOutput() override;
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  // Writes what is pending and closes descriptor 1 (a close reports a
  // failed write that the file system kept back). "" when every byte
  // reached the file, else the system's text for the first failure.
  // Nothing is written after it.
  std::string Finish();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  // Writes `pending_`; false once a write failed.
  bool Drain();

  std::string pending_;
  int error_ = 0;  // errno of the first failed write
  bool finished_ = false;
};

}  // namespace keyrental::platform
