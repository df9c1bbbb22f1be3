// Host files read through one descriptor.
#include "platform/host_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keyrental::platform {

// Keeps one POSIX descriptor: Open replaces it, Read and Rewind move its file offset, Stamp
// queries it without moving that offset, and the destructor releases it. While fd_ is -1 no file
// is open, and Read, Rewind and Stamp report failure without a system call.
HostFileReader::~HostFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool HostFileReader::Open(const std::string& host_path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat s {};
  if (fd_ >= 0 && (::fstat(fd_, &s) != 0 || !S_ISREG(s.st_mode))) {
    ::close(fd_);
    // Back to -1, or the destructor would close this number a second time.
    fd_ = -1;
  }
  return fd_ >= 0;
}

long HostFileReader::Read(char* buffer, size_t size) {
  if (fd_ < 0) return -1;
  for (;;) {
    ssize_t got = ::read(fd_, buffer, size);
    if (got >= 0) return static_cast<long>(got);
    // EINTR means a signal came before any byte was read, so nothing is lost by reading again.
    if (errno != EINTR) return -1;
  }
}

bool HostFileReader::Rewind() { return fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) == 0; }

bool HostFileReader::Stamp(HostFileStamp* stamp) const {
  struct stat s {};
  if (fd_ < 0 || ::fstat(fd_, &s) != 0) return false;
  stamp->size = s.st_size;
  stamp->modified_ns = static_cast<int64_t>(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec;
  stamp->changed_ns = static_cast<int64_t>(s.st_ctim.tv_sec) * 1000000000 + s.st_ctim.tv_nsec;
  return true;
}

}  // namespace keyrental::platform
