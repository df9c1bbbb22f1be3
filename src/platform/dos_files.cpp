// POSIX implementation of the DOS file services, and the fault injector.
#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/dos_names.h"

namespace keyrental::platform {
namespace {

// errno -> DOS error number, in one place.
int DosError(int error) {
  // An errno without a case, ENOSPC for one, becomes kDosGeneralFailure; callers that must tell a
  // full disk apart test for it before coming here.
  switch (error) {
    case 0: return kDosOk;
    case ENOENT: return kDosFileNotFound;
    case ENOTDIR: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:  // O_NOFOLLOW met a symbolic link
    case ETXTBSY: return kDosAccessDenied;
    case EBADF: return kDosInvalidHandle;
    case EINVAL: return kDosInvalidAccess;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where the two constants are equal, as on Linux, a second case label with the same value
    // would not compile.
    case EWOULDBLOCK:
#endif
    case EDEADLK: return kDosLockViolation;
    case EIO:
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return kDosDriveNotReady;
    default: return kDosGeneralFailure;
  }
}

// ENOENT on a missing directory is "path not found" in DOS.
int OpenError(const std::string& host_path) {
  // Saved first, because the stat below may overwrite errno.
  int error = errno;
  if (error == ENOENT) {
    size_t slash = host_path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
      struct stat st;
      // For a missing "/data/x/A.DAT", a usable folder "/data/x" leaves the answer at file not
      // found; if that folder is absent or is not a directory, the answer is path not found. Names
      // directly under "/" or without a slash skip this test.
      if (::stat(host_path.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return kDosPathNotFound;
      }
    }
  }
  return DosError(error);
}

// Only the sign is tested. A non-negative number that is not open passes here, and the system call
// then fails with EBADF, which also maps to kDosInvalidHandle.
bool ValidHandle(DosHandle handle) { return handle >= 0; }

// fdatasync, unless syncing is off. A descriptor that cannot be synced
// (a pipe, a character device such as a printer port) has nothing to wait
// for.
int SyncDescriptor(int fd) {
  if (!SyncEnabled()) return kDosOk;
  while (::fdatasync(fd) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == EROFS) return kDosOk;
    return DosError(errno);
  }
  return kDosOk;
}

std::string ParentOf(const std::string& host_path) {
  size_t slash = host_path.find_last_of('/');
  // "A.DAT" gives ".", "/A.DAT" gives "/" and "/data/A.DAT" gives "/data".
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host_path.substr(0, slash);
}

// fsync of the folder that holds `host_path`.
int SyncFolderOfPath(const std::string& host_path) {
  // A new or renamed name is stored in the folder, not in the file, so syncing the file alone does
  // not make the name durable.
  if (!SyncEnabled()) return kDosOk;
  std::string folder = ParentOf(host_path);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return OpenError(folder);
  int error = kDosOk;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // EINVAL means the folder's file system cannot sync it, which counts as success; the first
    // other error is kept and ends the loop.
    if (errno != EINVAL) error = DosError(errno);
    break;
  }
  ::close(fd);
  return error;
}

bool IsSymlink(const std::string& host_path) {
  struct stat st;
  // lstat examines the link itself, where stat would follow it. A path that does not exist yields
  // false, so a first-time rename to it goes ahead.
  return ::lstat(host_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// What the lstat `st` shows when it is neither a regular file nor a link.
std::string OtherKindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISCHR(st.st_mode)) return "a character device";
  if (S_ISBLK(st.st_mode)) return "a block device";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "a special file";
}

// What is at `host_path` when it is there but is neither a regular file nor
// a symbolic link; "" otherwise.
std::string OtherKindAt(const std::string& host_path) {
  struct stat st;
  if (::lstat(host_path.c_str(), &st) != 0) return "";
  return OtherKindOf(st);
}

// A name that a rewrite may take: a regular file, or nothing yet.
int CheckReplaceable(const std::string& host_path) {
  if (IsSymlink(host_path) || !OtherKindAt(host_path).empty()) return kDosAccessDenied;
  return kDosOk;
}

// The flags of every open of a file by name. The open itself does not wait
// (O_NONBLOCK: a FIFO would wait in open for a writer or a reader without
// end, a device for its line); O_NOCTTY: a terminal device in the file's
// place never becomes the controlling one.
int OpenFlags(int flags) { return flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW; }

// The rest of an open as a regular file: anything but a regular file is
// refused (kDosAccessDenied, as DOS refuses a directory). O_NONBLOCK stays
// set: on a regular file it changes no read, write, sync or lock (only
// FIFOs, sockets and character devices, all refused here, would heed it),
// so clearing it would be a system call for nothing. Closes `fd` on a
// refusal.
int KeepRegular(int fd, int* fd_out) {
  struct stat st {};
  int error = kDosOk;
  if (::fstat(fd, &st) != 0) {
    error = DosError(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = kDosAccessDenied;
  }
  if (error != kDosOk) {
    ::close(fd);
    return error;
  }
  *fd_out = fd;
  return kDosOk;
}

// Opens `path` with `flags` as a regular file only (OpenFlags, KeepRegular).
int OpenRegular(const std::string& path, int flags, int* fd_out) {
  *fd_out = -1;
  int fd = ::open(path.c_str(), OpenFlags(flags), 0666);
  if (fd < 0) {
    int error = errno;
    // A socket, or a device without its hardware, refuses the open (ENXIO,
    // which for a regular file means a failing medium): that is the kind of
    // file, not the medium.
    if (!OtherKindAt(path).empty()) return kDosAccessDenied;
    errno = error;
    return OpenError(path);
  }
  return KeepRegular(fd, fd_out);
}

// Opens an existing file by DOS name (no O_CREAT in `flags`): through the
// name as written first, which is what HostPath gives whenever the open
// finds something there. Missing as written, the name is looked up; when
// the lookup gives the same path, that open is not made again.
int OpenExisting(std::string_view dos_name, int flags, int* fd_out) {
  *fd_out = -1;
  std::string as_written;
  if (!HostPathAsWritten(dos_name, &as_written)) return OpenRegular(HostPath(dos_name), flags, fd_out);
  int fd = ::open(as_written.c_str(), OpenFlags(flags));
  if (fd >= 0) return KeepRegular(fd, fd_out);
  if (errno != ENOENT) return OpenRegular(HostPath(dos_name), flags, fd_out);
  std::string path = HostPathOfMissing(dos_name);
  if (path != as_written) return OpenRegular(path, flags, fd_out);
  errno = ENOENT;
  return OpenError(path);
}

// lstat (or stat, `follow`) of a DOS name, as written first as OpenExisting
// does; the path used goes to `*path` when given. 0, or -1 with errno.
int StatName(std::string_view dos_name, bool follow, struct stat* st, std::string* path = nullptr) {
  std::string as_written;
  std::string host;
  if (!HostPathAsWritten(dos_name, &as_written)) {
    host = HostPath(dos_name);
  } else if ((follow ? ::stat(as_written.c_str(), st) : ::lstat(as_written.c_str(), st)) == 0) {
    if (path != nullptr) *path = as_written;
    return 0;
  } else if (errno == ENOENT) {
    // Nothing as written (or, followed, a link to nothing): only another
    // spelling can be there; the same path fails as it just did.
    host = HostPathOfMissing(dos_name);
    if (host == as_written) {
      if (path != nullptr) *path = host;
      errno = ENOENT;
      return -1;
    }
  } else {
    host = HostPath(dos_name);
  }
  if (path != nullptr) *path = host;
  return follow ? ::stat(host.c_str(), st) : ::lstat(host.c_str(), st);
}

int RenamePath(const std::string& from, const std::string& to) {
  if (int refused = CheckReplaceable(to)) return refused;
  if (::rename(from.c_str(), to.c_str()) != 0) return OpenError(from);
  return kDosOk;
}

class PosixFiles final : public FileSystem {
 public:
  int GetAttributes(std::string_view dos_name) override {
    struct stat st;
    std::string path;
    if (StatName(dos_name, true, &st, &path) != 0) return OpenError(path);
    return kDosOk;
  }

  int Create(std::string_view dos_name, DosHandle* handle) override {
    *handle = kNoHandle;
    int fd = -1;
    if (int error = OpenRegular(HostPath(dos_name), O_RDWR | O_CREAT | O_TRUNC, &fd)) return error;
    return Adopt(fd, handle);
  }

  int CreateNew(std::string_view dos_name, DosHandle* handle) override {
    *handle = kNoHandle;
    std::string path = HostPath(dos_name);
    // O_EXCL: the kernel decides which of two creators makes the file.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    // EEXIST is picked out here because DosError has no case for it and would report a general
    // failure.
    if (fd < 0) return errno == EEXIST ? kDosFileExists : OpenError(path);
    return Adopt(fd, handle);
  }

  int CreateNewKnownMissing(std::string_view dos_name, DosHandle* handle) override {
    *handle = kNoHandle;
    std::string as_written;
    if (!HostPathAsWritten(dos_name, &as_written)) return CreateNew(dos_name, handle);
    int fd = ::open(as_written.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) return Adopt(fd, handle);
    // There as written after all: what HostPath would name, so it exists.
    if (errno == EEXIST) return kDosFileExists;
    // A folder of the name spelt otherwise (ENOENT) and the like: the full
    // lookup decides.
    return CreateNew(dos_name, handle);
  }

  int Open(std::string_view dos_name, OpenMode mode, DosHandle* handle) override {
    *handle = kNoHandle;
    int fd = -1;
    int flags = mode == OpenMode::kReadOnly ? O_RDONLY : O_RDWR;
    if (int error = OpenExisting(dos_name, flags, &fd)) return error;
    return Adopt(fd, handle);
  }

  int Close(DosHandle handle) override {
    if (!ValidHandle(handle)) return kDosInvalidHandle;
    // Closing one descriptor drops only its own open-file-description locks.
    if (::close(handle) != 0 && errno != EINTR) return DosError(errno);
    // An interrupted close counts as done: Linux has already released the descriptor, and a retry
    // could close a file that has since been given the same number.
    return kDosOk;
  }

  int Delete(std::string_view dos_name) override {
    // As written first: what unlink removes there is what HostPath names.
    std::string as_written;
    if (HostPathAsWritten(dos_name, &as_written) && ::unlink(as_written.c_str()) == 0) return kDosOk;
    std::string path = HostPath(dos_name);
    if (::unlink(path.c_str()) != 0) return OpenError(path);
    return kDosOk;
  }

  int Seek(DosHandle handle, int64_t offset, SeekFrom from, int64_t* position) override {
    if (!ValidHandle(handle)) return kDosInvalidHandle;
    // The offset is signed, so it can step backwards from the current position or the end; landing
    // before byte 0 fails with EINVAL, hence kDosInvalidAccess.
    int whence = from == SeekFrom::kStart ? SEEK_SET : from == SeekFrom::kCurrent ? SEEK_CUR : SEEK_END;
    off_t result = ::lseek(handle, static_cast<off_t>(offset), whence);
    if (result < 0) return DosError(errno);
    if (position != nullptr) *position = static_cast<int64_t>(result);
    return kDosOk;
  }

  int Read(DosHandle handle, void* buffer, size_t count, size_t* done) override {
    *done = 0;
    if (!ValidHandle(handle)) return kDosInvalidHandle;
    auto* bytes = static_cast<char*>(buffer);
    // One read may deliver less than asked, so the loop goes on until the count is met or the file
    // ends. Asking for 100 bytes with 30 left gives kDosOk and *done = 30, so callers must check
    // *done.
    while (*done < count) {
      ssize_t got = ::read(handle, bytes + *done, count - *done);
      if (got < 0) {
        if (errno == EINTR) continue;
        return DosError(errno);
      }
      if (got == 0) break;
      *done += static_cast<size_t>(got);
    }
    return kDosOk;
  }

  int Write(DosHandle handle, const void* buffer, size_t count, size_t* done) override {
    *done = 0;
    if (!ValidHandle(handle)) return kDosInvalidHandle;
    // DOS rule: writing zero bytes sets the file's length to the current position. At position 500
    // an 800-byte file is cut to 500 bytes; at position 1000 it grows to 1000, filled with zeros.
    if (count == 0) {
      off_t here = ::lseek(handle, 0, SEEK_CUR);
      if (here < 0) return DosError(errno);
      if (::ftruncate(handle, here) != 0) return DosError(errno);
      return kDosOk;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    while (*done < count) {
      ssize_t put = ::write(handle, bytes + *done, count - *done);
      if (put < 0) {
        if (errno == EINTR) continue;
        // A full disk is reported as DOS does it: success with *done below count. A caller that
        // looks only at the return value misses it.
        if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) return kDosOk;  // short write
        return DosError(errno);
      }
      *done += static_cast<size_t>(put);
    }
    return kDosOk;
  }

  int ReadAt(DosHandle handle, int64_t offset, void* buffer, size_t count, size_t* done) override {
    *done = 0;
    if (!ValidHandle(handle)) return kDosInvalidHandle;
    if (offset < 0) return kDosInvalidAccess;
    auto* bytes = static_cast<char*>(buffer);
    while (*done < count) {
      // pread leaves the file position alone, so mixing this with Seek and Read is possible. After
      // 40 bytes from offset 1000, the next round reads at 1040.
      ssize_t got = ::pread(handle, bytes + *done, count - *done, static_cast<off_t>(offset + *done));
      if (got < 0) {
        if (errno == EINTR) continue;
        return DosError(errno);
      }
      if (got == 0) break;
      *done += static_cast<size_t>(got);
    }
    return kDosOk;
  }

  int WriteAt(DosHandle handle, int64_t offset, const void* buffer, size_t count,
              size_t* done) override {
    *done = 0;
    if (!ValidHandle(handle)) return kDosInvalidHandle;
    if (offset < 0) return kDosInvalidAccess;
    const auto* bytes = static_cast<const char*>(buffer);
    // With a count of zero the loop does not run, so nothing is written and, unlike in Write, the
    // file keeps its length.
    while (*done < count) {
      ssize_t put = ::pwrite(handle, bytes + *done, count - *done, static_cast<off_t>(offset + *done));
      if (put < 0) {
        if (errno == EINTR) continue;
        if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) return kDosOk;  // short write
        return DosError(errno);
      }
      *done += static_cast<size_t>(put);
    }
    return kDosOk;
  }

  int Duplicate(DosHandle handle, DosHandle* duplicate) override {
    *duplicate = kNoHandle;
    if (!ValidHandle(handle)) return kDosInvalidHandle;
    // The duplicate shares one open file description with the original: a Seek through either
    // moves both, and both hold the same locks.
    int fd = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return DosError(errno);
    return Adopt(fd, duplicate);
  }

  int Lock(DosHandle handle, uint32_t offset, uint32_t length) override {
    // A write lock needs a descriptor open for writing; on a read-only handle fcntl fails with
    // EBADF, which comes back as kDosInvalidHandle.
    return SetLock(handle, offset, length, F_WRLCK);
  }

  int Unlock(DosHandle handle, uint32_t offset, uint32_t length) override {
    return SetLock(handle, offset, length, F_UNLCK);
  }

  int LockShared(DosHandle handle, uint32_t offset, uint32_t length) override {
    return SetLock(handle, offset, length, F_RDLCK);
  }

  int LockHolder(DosHandle handle, uint32_t offset, uint32_t length, LockKind* holder) override {
    *holder = LockKind::kNone;
    if (!ValidHandle(handle)) return kDosInvalidHandle;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(length);
    if (::fcntl(handle, F_OFD_GETLK, &lock) != 0) return DosError(errno);
    if (lock.l_type == F_RDLCK) *holder = LockKind::kShared;
    if (lock.l_type == F_WRLCK) *holder = LockKind::kExclusive;
    return kDosOk;
  }

  int NamesOpenFile(std::string_view dos_name, DosHandle handle, bool* same) override {
    *same = false;
    if (!ValidHandle(handle)) return kDosInvalidHandle;
    struct stat open_file;
    if (::fstat(handle, &open_file) != 0) return DosError(errno);
    struct stat named;
    std::string path;
    if (StatName(dos_name, false, &named, &path) != 0) {
      return errno == ENOENT ? kDosOk : OpenError(path);
    }
    *same = named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino;
    return kDosOk;
  }

  int SetHandleCount(int count) override {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return DosError(errno);
    // The limit is only raised, not lowered: with 1024 already allowed, a request for 255 changes
    // nothing.
    if (limit.rlim_cur >= static_cast<rlim_t>(count)) return kDosOk;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < static_cast<rlim_t>(count)) {
      return kDosTooManyOpenFiles;
    }
    // Only the soft limit changes; the hard limit, checked above, is the most an ordinary process
    // can raise it to.
    limit.rlim_cur = static_cast<rlim_t>(count);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return DosError(errno);
    return kDosOk;
  }

  int Sync(DosHandle handle) override {
    if (!ValidHandle(handle)) return kDosInvalidHandle;
    return SyncDescriptor(handle);
  }

  // Each sync but the first waits in a thread of its own; the first in the
  // caller's.
  int SyncEach(std::span<const DosHandle> handles) override {
    if (handles.size() <= 1 || !SyncEnabled()) return FileSystem::SyncEach(handles);
    std::vector<int> results(handles.size(), kDosOk);
    std::vector<std::thread> waits;
    waits.reserve(handles.size() - 1);
    for (size_t i = 1; i < handles.size(); ++i) {
      try {
        waits.emplace_back([this, &results, &handles, i] { results[i] = Sync(handles[i]); });
      } catch (const std::system_error&) {
        results[i] = Sync(handles[i]);  // no thread to be had: in turn
      }
    }
    results[0] = Sync(handles[0]);
    for (std::thread& wait : waits) wait.join();
    for (int result : results) {
      if (result != kDosOk) return result;
    }
    return kDosOk;
  }

  int SyncFolderOf(std::string_view dos_name) override {
    return SyncFolderOfPath(HostPath(dos_name));
  }

  int Rename(std::string_view from, std::string_view to) override {
    return RenamePath(HostPath(from), HostPath(to));
  }

  int FileSystemType(DosHandle handle, int64_t* type) override {
    *type = 0;
    if (!ValidHandle(handle)) return kDosInvalidHandle;
    struct statfs st {};
    if (::fstatfs(handle, &st) != 0) return DosError(errno);
    *type = static_cast<int64_t>(st.f_type);
    return kDosOk;
  }

  int MapShared(DosHandle handle, size_t length, const uint8_t** view) override {
    *view = nullptr;
    if (!ValidHandle(handle)) return kDosInvalidHandle;
    if (length == 0) return kDosInvalidAccess;
    void* at = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, handle, 0);
    if (at == MAP_FAILED) return DosError(errno);
    *view = static_cast<const uint8_t*>(at);
    return kDosOk;
  }

  int Unmap(const uint8_t* view, size_t length) override {
    if (view == nullptr) return kDosOk;
    if (::munmap(const_cast<uint8_t*>(view), length) != 0) return DosError(errno);
    return kDosOk;
  }

 private:
  static int Adopt(int fd, DosHandle* handle) {
    // Descriptors above 32767 do not fit a signed 16-bit handle. The descriptor is closed before
    // refusing, since the caller gets no handle to close it with.
    if (fd > INT16_MAX) {
      ::close(fd);
      return kDosTooManyOpenFiles;
    }
    *handle = static_cast<DosHandle>(fd);
    return kDosOk;
  }

  static int SetLock(DosHandle handle, uint32_t offset, uint32_t length, short type) {
    if (!ValidHandle(handle)) return kDosInvalidHandle;
    // Zeroing matters beyond tidiness: open-file-description locks require l_pid to be 0 and fail
    // with EINVAL otherwise.
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    // A length of 0 does not mean an empty range: fcntl takes it as everything from the offset to
    // the end of the file, however far it grows.
    lock.l_len = static_cast<off_t>(length);
    // This does not wait for a busy range. The lock belongs to the open file description, so two
    // separate opens of one file conflict even within a single process.
    if (::fcntl(handle, F_OFD_SETLK, &lock) != 0) {
      if (errno == EACCES || errno == EAGAIN) return kDosLockViolation;
      return DosError(errno);
    }
    return kDosOk;
  }
};

PosixFiles& Posix() {
  static PosixFiles files;
  return files;
}

FileSystem*& Current() {
  static FileSystem* current = nullptr;
  return current;
}

}  // namespace

FileSystem& Files() { return Current() != nullptr ? *Current() : Posix(); }

// The pointer is borrowed and must stay valid while installed; nullptr returns to the POSIX
// implementation.
void SetFiles(FileSystem* files) { Current() = files; }

std::string SpecialFileKind(std::string_view dos_name) {
  struct stat st;
  return StatName(dos_name, false, &st) == 0 ? OtherKindOf(st) : "";
}

namespace {

NamedFileKind KindOfStat(const struct stat& st) {
  NamedFileKind kind;
  kind.exists = true;
  kind.link = S_ISLNK(st.st_mode);
  kind.special = OtherKindOf(st);
  return kind;
}

}  // namespace

NamedFileKind KindOfNamedFile(std::string_view dos_name) {
  NamedFileKind kind;
  struct stat st;
  if (StatName(dos_name, false, &st) != 0) {
    // A lookup that failed otherwise (no search right) may miss a file.
    kind.exists = errno != ENOENT && errno != ENOTDIR;
    return kind;
  }
  return KindOfStat(st);
}

namespace {

// The mode bits of a listing's type; 0 when it does not say (DT_UNKNOWN).
mode_t ModeOfListedType(unsigned char type) {
  switch (type) {
    case DT_REG: return S_IFREG;
    case DT_LNK: return S_IFLNK;
    case DT_DIR: return S_IFDIR;
    case DT_CHR: return S_IFCHR;
    case DT_BLK: return S_IFBLK;
    case DT_FIFO: return S_IFIFO;
    case DT_SOCK: return S_IFSOCK;
    default: return 0;
  }
}

}  // namespace

std::vector<NamedFileKind> KindsOfNamedFiles(const std::vector<std::string>& dos_names) {
  std::vector<NamedFileKind> kinds(dos_names.size());
  // Each name is looked at as written until one of a folder is not there;
  // then one listing of that folder answers it and every later name of the
  // folder (the listing's types; an lstat only where it gives none).
  std::string listed;  // the folder of `entries`
  bool listed_ok = false;
  std::vector<ListedEntry> entries;
  for (size_t i = 0; i < dos_names.size(); ++i) {
    std::string as_written;
    if (!HostPathAsWritten(dos_names[i], &as_written)) {
      kinds[i] = KindOfNamedFile(dos_names[i]);
      continue;
    }
    const size_t slash = as_written.rfind('/');
    const std::string folder = as_written.substr(0, slash);
    const std::string component = as_written.substr(slash + 1);
    struct stat st;
    if (folder != listed) {
      if (::lstat(as_written.c_str(), &st) == 0) {
        kinds[i] = KindOfStat(st);
        continue;
      }
      if (errno != ENOENT) {
        kinds[i] = KindOfNamedFile(dos_names[i]);
        continue;
      }
      listed = folder;
      listed_ok = ListFolder(folder, &entries);
    }
    if (!listed_ok) {
      // Not listed: the name is looked up on its own.
      kinds[i] = KindOfNamedFile(dos_names[i]);
      continue;
    }
    const ListedEntry* entry = MatchListed(entries, component);
    if (entry == nullptr) continue;  // not there in any spelling
    const std::string path = folder + "/" + entry->name;
    if (mode_t mode = ModeOfListedType(entry->type); mode != 0) {
      struct stat listed_st {};
      listed_st.st_mode = mode;
      kinds[i] = KindOfStat(listed_st);
    } else if (::lstat(path.c_str(), &st) == 0) {
      kinds[i] = KindOfStat(st);
    } else {
      kinds[i].exists = errno != ENOENT && errno != ENOTDIR;
    }
  }
  return kinds;
}

std::string SpecialHostFileKind(const std::string& host_path) { return OtherKindAt(host_path); }

std::string RefusedFileKind(std::string_view dos_name) {
  struct stat st;
  if (StatName(dos_name, false, &st) != 0) return "";
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  std::string kind = OtherKindOf(st);
  return kind.empty() ? "" : "not a regular file (" + kind + ")";
}

bool IsSymbolicLink(std::string_view dos_name) {
  struct stat st;
  return StatName(dos_name, false, &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsDirectory(std::string_view dos_name) {
  struct stat st;
  return StatName(dos_name, false, &st) == 0 && S_ISDIR(st.st_mode);
}

int FileSystem::SyncEach(std::span<const DosHandle> handles) {
  for (DosHandle handle : handles) {
    if (int error = Sync(handle); error != kDosOk) return error;
  }
  return kDosOk;
}

namespace {

// A setting that is on unless it says "off", "OFF", "0" or "no".
bool SettingOn(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return true;
  return std::strcmp(value, "off") != 0 && std::strcmp(value, "OFF") != 0 &&
         std::strcmp(value, "0") != 0 && std::strcmp(value, "no") != 0;
}

}  // namespace

bool SyncEnabled() { return SettingOn("KEYRENTAL_SYNC"); }

bool MappedReadsEnabled() { return SettingOn("KEYRENTAL_MAPPED_READS"); }

bool JournalEnabled() { return SettingOn("KEYRENTAL_JOURNAL"); }

int ReplaceFile(std::string_view dos_name, std::string_view bytes, bool* disk_full) {
  if (disk_full != nullptr) *disk_full = false;
  FileSystem& files = Files();
  const std::string target(dos_name);
  const std::string fresh = target + ".NEW";
  if (int refused = CheckReplaceable(HostPath(target))) return refused;
  // A left-over new file (or a link put there) is removed, not written through.
  files.Delete(fresh);
  DosHandle handle = kNoHandle;
  int error = files.Create(fresh, &handle);
  if (error != kDosOk) return error;
  size_t done = 0;
  error = files.Write(handle, bytes.data(), bytes.size(), &done);
  if (error == kDosOk && done != bytes.size()) {
    error = kDosGeneralFailure;
    if (disk_full != nullptr) *disk_full = true;
  }
  if (error == kDosOk) error = files.Sync(handle);
  int close_error = files.Close(handle);
  if (error == kDosOk) error = close_error;
  if (error == kDosOk) error = files.Rename(fresh, target);
  if (error != kDosOk) {
    files.Delete(fresh);
    return error;
  }
  return files.SyncFolderOf(target);
}

int ReplaceHostFile(const std::string& host_path, std::string_view bytes) {
  return ReplaceHostFileWith(host_path, [bytes](const PieceWriter& write) { return write(bytes); });
}

int ReplaceHostFileWith(const std::string& host_path,
                        const std::function<bool(const PieceWriter& write)>& produce) {
  if (int refused = CheckReplaceable(host_path)) return refused;
  const std::string fresh = host_path + ".NEW";
  ::unlink(fresh.c_str());
  int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return OpenError(fresh);
  int error = kDosOk;
  PieceWriter write = [&](std::string_view piece) {
    size_t written = 0;
    while (error == kDosOk && written < piece.size()) {
      ssize_t put = ::write(fd, piece.data() + written, piece.size() - written);
      if (put < 0) {
        if (errno == EINTR) continue;
        error = DosError(errno);
      } else {
        written += static_cast<size_t>(put);
      }
    }
    return error == kDosOk;
  };
  bool produced = produce(write);
  if (error == kDosOk && !produced) error = kDosGeneralFailure;
  if (error == kDosOk) error = SyncDescriptor(fd);
  if (::close(fd) != 0 && error == kDosOk && errno != EINTR) error = DosError(errno);
  if (error == kDosOk) error = RenamePath(fresh, host_path);
  if (error != kDosOk) {
    ::unlink(fresh.c_str());
    return error;
  }
  return SyncFolderOfPath(host_path);
}

int ReadWholeFile(std::string_view dos_name, size_t bound, std::string* bytes, bool* too_large) {
  bytes->clear();
  if (too_large != nullptr) *too_large = false;
  FileSystem& files = Files();
  DosHandle handle;
  int error = files.Open(dos_name, OpenMode::kReadOnly, &handle);
  if (error != kDosOk) return error;
  char chunk[4096];
  for (;;) {
    size_t done = 0;
    error = files.Read(handle, chunk, sizeof chunk, &done);
    if (error != kDosOk || done == 0) break;
    if (done > bound - bytes->size()) {
      bytes->clear();
      if (too_large != nullptr) *too_large = true;
      error = kDosGeneralFailure;
      break;
    }
    bytes->append(chunk, done);
  }
  int close_error = files.Close(handle);
  return error != kDosOk ? error : close_error;
}

// --- wrappers ----------------------------------------------------------------

int FileSystemWrapper::ReadAt(DosHandle h, int64_t o, void* b, size_t c, size_t* d) {
  *d = 0;
  int64_t position = 0;
  // Building on Seek and Read lets a subclass that overrides them see positioned reads too. Unlike
  // the POSIX version, this moves the file position.
  if (int error = Seek(h, o, SeekFrom::kStart, &position)) return error;
  return Read(h, b, c, d);
}

int FileSystemWrapper::WriteAt(DosHandle h, int64_t o, const void* b, size_t c, size_t* d) {
  *d = 0;
  if (c == 0) return kDosOk;  // a positioned write of nothing never truncates
  int64_t position = 0;
  if (int error = Seek(h, o, SeekFrom::kStart, &position)) return error;
  return Write(h, b, c, d);
}

// --- fault injection -------------------------------------------------------

void FaultInjectingFiles::Arm(const Fault& fault) {
  // Arming starts a fresh run: the counts are cleared as well, so `nth` is counted from this call
  // and not from earlier traffic.
  fault_ = fault;
  armed_ = true;
  fired_ = false;
  matched_ = 0;
  for (int& count : counts_) count = 0;
}

// The counts and the fired flag survive, so a test can still inspect them, and Hit goes on
// counting.
void FaultInjectingFiles::Disarm() { armed_ = false; }

// Op::kAny gives the total over all kinds, because Hit counts each operation there as well.
int FaultInjectingFiles::calls(Op op) const { return counts_[static_cast<int>(op)]; }

// Counts the call, then decides whether it fails. With op kWrite and nth 3, two writes pass and
// the third is hit; later writes pass again unless the fault is persistent. Other kinds of
// operation do not advance `matched_`.
bool FaultInjectingFiles::Hit(Op op) {
  ++counts_[static_cast<int>(op)];
  ++counts_[static_cast<int>(Op::kAny)];
  if (!armed_) return false;
  if (fault_.op != Op::kAny && fault_.op != op) return false;
  ++matched_;
  if (matched_ == fault_.nth || (fault_.persistent && matched_ > fault_.nth)) {
    fired_ = true;
    return true;
  }
  return false;
}

int FaultInjectingFiles::Create(std::string_view n, DosHandle* h) {
  if (Hit(Op::kCreate)) {
    *h = kNoHandle;
    return fault_.error;
  }
  return target().Create(n, h);
}

int FaultInjectingFiles::CreateNew(std::string_view n, DosHandle* h) {
  // Both ways of creating a file count as kCreate, so a fault's nth runs across them together.
  if (Hit(Op::kCreate)) {
    *h = kNoHandle;
    return fault_.error;
  }
  return target().CreateNew(n, h);
}

int FaultInjectingFiles::Open(std::string_view n, OpenMode m, DosHandle* h) {
  if (Hit(Op::kOpen)) {
    *h = kNoHandle;
    return fault_.error;
  }
  return target().Open(n, m, h);
}

int FaultInjectingFiles::Close(DosHandle h) {
  if (Hit(Op::kClose)) {
    // The descriptor is still released so a failed close never leaks it.
    target().Close(h);
    return fault_.error;
  }
  return target().Close(h);
}

int FaultInjectingFiles::Delete(std::string_view n) {
  // On a hit the target is not called, so the file stays in place.
  return Hit(Op::kDelete) ? fault_.error : target().Delete(n);
}

int FaultInjectingFiles::Seek(DosHandle h, int64_t o, SeekFrom f, int64_t* p) {
  return Hit(Op::kSeek) ? fault_.error : target().Seek(h, o, f, p);
}

int FaultInjectingFiles::Read(DosHandle h, void* b, size_t c, size_t* d) {
  if (Hit(Op::kRead)) {
    *d = 0;
    // An armed error of kDosOk selects a short transfer instead of a failure.
    if (fault_.error != kDosOk) return fault_.error;
    // A short read: deliver at most short_bytes.
    size_t want = fault_.short_bytes < 0 ? 0 : static_cast<size_t>(fault_.short_bytes);
    // With short_bytes 10, a request for 128 bytes delivers at most 10 with kDosOk; 0 or a
    // negative value looks like the end of the file.
    return target().Read(h, b, want < c ? want : c, d);
  }
  return target().Read(h, b, c, d);
}

int FaultInjectingFiles::Write(DosHandle h, const void* b, size_t c, size_t* d) {
  if (Hit(Op::kWrite)) {
    *d = 0;
    if (fault_.error != kDosOk) return fault_.error;
    size_t want = fault_.short_bytes < 0 ? 0 : static_cast<size_t>(fault_.short_bytes);
    // A zero count must not be passed on, because Write would then cut the file at its current
    // position.
    if (want == 0) return kDosOk;
    return target().Write(h, b, want < c ? want : c, d);
  }
  return target().Write(h, b, c, d);
}

int FaultInjectingFiles::ReadAt(DosHandle h, int64_t o, void* b, size_t c, size_t* d) {
  *d = 0;
  // A positioned read counts as a seek and then a read, matching the two steps of the wrapper
  // version. With op kAny and nth 2, the first ReadAt after arming therefore fails at its read
  // step.
  if (Hit(Op::kSeek)) return fault_.error;
  if (Hit(Op::kRead)) {
    if (fault_.error != kDosOk) return fault_.error;
    size_t want = fault_.short_bytes < 0 ? 0 : static_cast<size_t>(fault_.short_bytes);
    return target().ReadAt(h, o, b, want < c ? want : c, d);
  }
  return target().ReadAt(h, o, b, c, d);
}

int FaultInjectingFiles::WriteAt(DosHandle h, int64_t o, const void* b, size_t c, size_t* d) {
  *d = 0;
  // A hit on the seek step returns before kWrite is counted, so calls(Op::kWrite) does not include
  // this attempt.
  if (Hit(Op::kSeek)) return fault_.error;
  if (Hit(Op::kWrite)) {
    if (fault_.error != kDosOk) return fault_.error;
    size_t want = fault_.short_bytes < 0 ? 0 : static_cast<size_t>(fault_.short_bytes);
    if (want == 0) return kDosOk;
    return target().WriteAt(h, o, b, want < c ? want : c, d);
  }
  return target().WriteAt(h, o, b, c, d);
}

int FaultInjectingFiles::Lock(DosHandle h, uint32_t o, uint32_t l) {
  return Hit(Op::kLock) ? fault_.error : target().Lock(h, o, l);
}

int FaultInjectingFiles::LockShared(DosHandle h, uint32_t o, uint32_t l) {
  return Hit(Op::kLock) ? fault_.error : target().LockShared(h, o, l);
}

int FaultInjectingFiles::Sync(DosHandle h) {
  return Hit(Op::kSync) ? fault_.error : target().Sync(h);
}

int FaultInjectingFiles::SyncFolderOf(std::string_view n) {
  // File and folder syncs share kSync. During ReplaceFile, nth 1 fails before the rename and keeps
  // the old target, while nth 2 fails after the new contents are in place.
  return Hit(Op::kSync) ? fault_.error : target().SyncFolderOf(n);
}

int FaultInjectingFiles::Rename(std::string_view f, std::string_view t) {
  // A hit leaves both names untouched; ReplaceFile then deletes its new file and reports the
  // error.
  return Hit(Op::kRename) ? fault_.error : target().Rename(f, t);
}

}  // namespace keyrental::platform
