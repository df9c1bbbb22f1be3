// A scratch file for what a command cannot hold in memory (an import's
// sorted key texts): it has no name (O_TMPFILE, else a name removed at
// once) in $TMPDIR or /tmp, is appended to and read back at any offset, and
// is gone when it is closed or the program ends in any way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace keyrental::platform {

class ScratchFile {
 public:
  ScratchFile() = default;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile();

  // Makes the file; false, with the reason in `problem`, when it cannot.
  bool Open();
  // Writes `count` bytes at the end; false on failure (a full disk).
  bool Append(const void* bytes, size_t count);
  // Up to `count` bytes at `offset`: the count, 0 past the end, -1 on failure.
  long ReadAt(uint64_t offset, void* buffer, size_t count);
  uint64_t size() const { return size_; }
  // The system's text for the last failure ("No space left on device").
  const std::string& problem() const { return problem_; }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  std::string problem_;
};

}  // namespace keyrental::platform
