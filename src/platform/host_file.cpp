// Host files read through one descriptor.
#include "platform/host_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keyrental::platform {
namespace {

// What a file of `mode` is, when it is not a regular file.
std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

// Opens `host_path` read-only as a regular file: without waiting in the
// open (a FIFO waits there for a writer), refusing anything else. -1 with `*why` set when refused; else the
// file's status, as the check saw it, in `*status`.
int OpenRegularForReading(const std::string& host_path, std::string* why, struct stat* status) {
  int fd = ::open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    // A socket or a device without its hardware cannot be opened (ENXIO):
    // named by what it is, as the others are.
    struct stat s {};
    *why = ::stat(host_path.c_str(), &s) == 0 && !S_ISREG(s.st_mode)
               ? "not a regular file (" + KindOf(s.st_mode) + ")"
               : std::strerror(error);
    return -1;
  }
  struct stat& s = *status;
  if (::fstat(fd, &s) != 0) {
    *why = std::strerror(errno);
  } else if (!S_ISREG(s.st_mode)) {
    *why = "not a regular file (" + KindOf(s.st_mode) + ")";
  } else {
    // O_NONBLOCK stays: a regular file's reads do not heed it.
    return fd;
  }
  ::close(fd);
  return -1;
}

// The stamp of a file's status.
HostFileStamp StampOf(const struct stat& s) {
  HostFileStamp stamp;
  stamp.size = s.st_size;
  stamp.modified_ns = static_cast<int64_t>(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec;
  stamp.changed_ns = static_cast<int64_t>(s.st_ctim.tv_sec) * 1000000000 + s.st_ctim.tv_nsec;
  return stamp;
}

}  // namespace

// Keeps one POSIX descriptor: Open replaces it, Read and Rewind move its file offset, Stamp
// queries it without moving that offset, and the destructor releases it. While fd_ is -1 no file
// is open, and Read, Rewind and Stamp report failure without a system call.
HostFileReader::~HostFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool HostFileReader::Open(const std::string& host_path, HostFileStamp* stamp) {
  if (fd_ >= 0) ::close(fd_);
  problem_.clear();
  struct stat s {};
  fd_ = OpenRegularForReading(host_path, &problem_, &s);
  if (fd_ >= 0 && stamp != nullptr) *stamp = StampOf(s);
  return fd_ >= 0;
}

long HostFileReader::Read(char* buffer, size_t size) {
  if (fd_ < 0) return -1;
  for (;;) {
    ssize_t got = ::read(fd_, buffer, size);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) {
      problem_ = std::strerror(errno);
      return -1;
    }
  }
}

bool HostFileReader::Rewind() {
  if (fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) == 0) return true;
  problem_ = std::strerror(fd_ < 0 ? EBADF : errno);
  return false;
}

bool HostFileReader::Stamp(HostFileStamp* stamp) {
  struct stat s {};
  if (fd_ < 0 || ::fstat(fd_, &s) != 0) {
    problem_ = std::strerror(fd_ < 0 ? EBADF : errno);
    return false;
  }
  *stamp = StampOf(s);
  return true;
}

std::string ReadHostFile(const std::string& host_path, size_t bound, std::string* bytes) {
  bytes->clear();
  HostFileReader file;
  if (!file.Open(host_path)) return file.problem();
  char chunk[4096];
  for (;;) {
    long got = file.Read(chunk, sizeof chunk);
    if (got < 0) {
      bytes->clear();
      return file.problem();
    }
    if (got == 0) return "";
    if (static_cast<size_t>(got) > bound - bytes->size()) {
      bytes->clear();
      return "larger than " + std::to_string(bound) + " bytes";
    }
    bytes->append(chunk, static_cast<size_t>(got));
  }
}

}  // namespace keyrental::platform
