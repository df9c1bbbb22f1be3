// Scratch files without a name.
#include "platform/scratch_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace keyrental::platform {

ScratchFile::~ScratchFile() {
  // The file has no name by now, so closing the last descriptor also frees its disk space.
  if (fd_ >= 0) ::close(fd_);
}

bool ScratchFile::Open() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string dir = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    // A file system without unnamed files: a name, removed at once.
    std::string name = dir + "/keyrental-XXXXXX";
    // mkostemp writes the chosen name over the X's in place, which is why the same string can be
    // unlinked next.
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) ::unlink(name.c_str());
  }
  if (fd_ < 0) {
    problem_ = dir + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool ScratchFile::Append(const void* bytes, size_t count) {
  const char* at = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t done = fd_ < 0 ? -1 : ::pwrite(fd_, at, count, static_cast<off_t>(size_));
    if (done < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no errno, so it is reported as a full disk instead of being
    // retried forever.
    if (done <= 0) {
      problem_ = std::strerror(done == 0 ? ENOSPC : fd_ < 0 ? EBADF : errno);
      return false;
    }
    at += done;
    count -= static_cast<size_t>(done);
    // Counts each part as it lands: if 6 of 10 bytes go in before a failure, `size_` has grown by
    // 6 and those bytes stay.
    size_ += static_cast<uint64_t>(done);
  }
  return true;
}

long ScratchFile::ReadAt(uint64_t offset, void* buffer, size_t count) {
  for (;;) {
    ssize_t got = fd_ < 0 ? -1 : ::pread(fd_, buffer, count, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<long>(got);
    // The `fd_` test ends the loop for an unopened file, where errno is left from some earlier
    // call and could be EINTR.
    if (errno != EINTR || fd_ < 0) {
      problem_ = std::strerror(fd_ < 0 ? EBADF : errno);
      return -1;
    }
  }
}

}  // namespace keyrental::platform
