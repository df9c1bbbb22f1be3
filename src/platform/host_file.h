// Reading a file named by a host path (a file the user named on a command
// line, outside the DOS drives) from start to end, as often as needed, in
// pieces, through one open descriptor: a file read twice is the same file
// both times even when a new one is renamed over its name meanwhile.
// HostFileStamp says whether the file was written to between two readings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace keyrental::platform {

// What changes when the file is written to: its size and its times (the
// status-change time changes also when the modification time is set back).
struct HostFileStamp {
  int64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const HostFileStamp&) const = default;
};

class HostFileReader {
 public:
  HostFileReader() = default;
  HostFileReader(const HostFileReader&) = delete;
  HostFileReader& operator=(const HostFileReader&) = delete;
  ~HostFileReader();

  // Opens the file read-only; false when it cannot be opened or is no
  // regular file (a pipe could not be read a second time), with the reason
  // in `problem`. The open never waits: a FIFO is refused at once. The
  // file's stamp at the open goes to `*stamp` when given (the status that
  // check read; no call of its own).
  bool Open(const std::string& host_path, HostFileStamp* stamp = nullptr);
  // Why the last Open, Read, Rewind or Stamp failed: the system's text for
  // its error ("No such file or directory", "Input/output error"), or "not a
  // regular file (a FIFO)".
  const std::string& problem() const { return problem_; }
  // Up to `size` next bytes: the count, 0 at the end, -1 when the read fails.
  long Read(char* buffer, size_t size);
  // Back to the first byte; false when that fails.
  bool Rewind();
  // The file's stamp now; false when it cannot be taken.
  bool Stamp(HostFileStamp* stamp);

 private:
  int fd_ = -1;
  std::string problem_;
};

// Reads the whole file at `host_path` into `bytes` when it is a regular
// file of at most `bound` bytes (platform/file_bounds.h). "" on success,
// else the reason, as HostFileReader::problem gives it or "larger than N
// bytes"; `bytes` is then empty.
std::string ReadHostFile(const std::string& host_path, size_t bound, std::string* bytes);

}  // namespace keyrental::platform
