// Folder trees outside the DOS drives, every component opened without
// following a link.
#include "platform/host_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_files.h"

namespace keyrental::platform {
namespace {

std::string Reason(int error) {
  // A used-up quota (EDQUOT) reads the same to the user as a full disk.
  if (error == ENOSPC || error == EDQUOT) return "the disk is full";
  return std::strerror(error);
}

// Empty parts are kept, not skipped: "a//b" gives "a", "", "b" and "a/" gives "a", "".
// IsRelativeName depends on that to refuse such names.
std::vector<std::string> Components(std::string_view relative) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) slash = relative.size();
    parts.emplace_back(relative.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// "dest/" names the folder a link "dest" points to: the slashes go.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Expects a path already stripped of trailing slashes, since "/srv/copy/" would give "/srv/copy".
// Otherwise "/srv/copy" gives "/srv", "/copy" gives "/" and a bare "copy" gives the current
// folder.
std::string ParentFolder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Why `name` in the folder `folder` (not followed) could not be opened as
// a `wanted` ("file" or "folder"), for messages: " is a symbolic link",
// " does not exist", ": <reason>".
std::string WhyNotOpened(int folder, const std::string& name, const char* wanted, int open_error) {
  // The failed open's errno comes in as open_error because this second look at the entry may
  // overwrite errno. It is used only when the entry's type does not explain the failure.
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? " does not exist" : ": " + Reason(errno);
  }
  if (S_ISLNK(st.st_mode)) return " is a symbolic link";
  if (S_ISDIR(st.st_mode) && std::string(wanted) != "folder") return " is a folder";
  if (!S_ISDIR(st.st_mode) && std::string(wanted) == "folder") return " is not a folder";
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return " is not a regular file";
  return ": " + Reason(open_error);
}

// Returns 0 or the errno of the failure. EINVAL counts as success, since it means the descriptor's
// file does not support syncing; an interrupted call is repeated.
int SyncFd(int fd) {
  if (!SyncEnabled()) return 0;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    return errno == EINVAL ? 0 : errno;
  }
  return 0;
}

// Whether the folder open as `fd` holds nothing; -1 when it cannot be read.
int IsEmptyFolder(int fd) {
  // closedir also closes the descriptor it reads from, so a duplicate is handed over and the
  // caller's fd stays open. The two share one read position, which is why the listing is rewound
  // before reading.
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return -1;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return -1;
  }
  ::rewinddir(dir);
  int empty = 1;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = 0;
      break;
    }
  }
  ::closedir(dir);
  return empty;
}

}  // namespace

// --- HostTreeFile ------------------------------------------------------------------

long HostTreeFile::Read(char* buffer, size_t size) {
  if (fd_ < 0) return -1;
  for (;;) {
    ssize_t got = ::read(fd_, buffer, size);
    if (got >= 0) return static_cast<long>(got);
    // A signal that arrives before any data is no failure, so the read is tried again.
    if (errno != EINTR) return -1;
  }
}

std::string HostTreeFile::Write(std::string_view bytes) {
  if (fd_ < 0) return "the file is not open";
  size_t written = 0;
  // write may take fewer bytes than asked: if 4096 of 10000 go out, the next round starts at
  // offset 4096 with 5904 left.
  while (written < bytes.size()) {
    ssize_t put = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      return Reason(errno);
    }
    written += static_cast<size_t>(put);
  }
  return "";
}

int64_t HostTreeFile::Size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

void HostTreeFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting the descriptor lets Close run again without effect, as it does when the destructor
  // follows an explicit Close.
  fd_ = -1;
}

// --- HostTree ------------------------------------------------------------------------

HostTree::~HostTree() {
  // Only the descriptor is released. What was written stays on disk unless Discard was called
  // first.
  if (fd_ >= 0) ::close(fd_);
}

bool HostTree::IsRelativeName(std::string_view relative) {
  // A NUL byte is refused because the system calls take c_str() and would see the name cut off
  // there.
  if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string_view::npos) {
    return false;
  }
  for (const std::string& part : Components(relative)) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

std::string HostTree::Open(const std::string& host_path) {
  path_ = WithoutTrailingSlashes(host_path);
  struct stat st {};
  // lstat looks at the link itself and allows a precise message; O_NOFOLLOW in the open below
  // still refuses a link swapped in after this check. writable_ stays false, so NewFile rejects a
  // tree opened this way.
  if (::lstat(path_.c_str(), &st) != 0) return path_ + ": " + Reason(errno);
  if (S_ISLNK(st.st_mode)) return path_ + " is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return path_ + " is not a folder";
  fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) return path_ + ": " + Reason(errno);
  return "";
}

std::string HostTree::RefusedAsNew(const std::string& host_path) {
  const std::string path = WithoutTrailingSlashes(host_path);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // Only a missing entry leaves the name free to be made; other failures, such as a denied
    // search, are reported.
    if (errno != ENOENT) return path + ": " + Reason(errno);
    struct stat parent {};
    const std::string folder = ParentFolder(path);
    // stat, unlike the lstat above, follows links, so the parent may be reached through one.
    if (::stat(folder.c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode)) {
      return "the folder " + folder + " that is to hold " + path + " does not exist";
    }
    return "";
  }
  if (S_ISLNK(st.st_mode)) return path + " is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return path + " exists and is not a folder";
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return path + ": " + Reason(errno);
  int empty = IsEmptyFolder(fd);
  ::close(fd);
  if (empty < 0) return path + " cannot be read";
  if (empty == 0) return path + " is not empty";
  return "";
}

std::string HostTree::Create(const std::string& host_path) {
  // This check gives the clear messages but reserves nothing, so the steps below cope with the
  // folder changing after it.
  if (std::string why = RefusedAsNew(host_path); !why.empty()) return why;
  path_ = WithoutTrailingSlashes(host_path);
  if (::mkdir(path_.c_str(), 0777) == 0) {
    // Set only when mkdir itself succeeded. Discard then leaves alone an empty folder that was
    // there before, and SyncAll knows whether the parent gained an entry.
    made_ = true;
  } else if (errno != EEXIST) {
    return path_ + " cannot be made: " + Reason(errno);
  }
  fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) return path_ + ": " + Reason(errno);
  // Made or found empty a moment ago; a folder that filled meanwhile (or a
  // link put in its place, which the open refused) is not taken.
  if (IsEmptyFolder(fd_) != 1) {
    ::close(fd_);
    fd_ = -1;
    return path_ + " is not empty";
  }
  writable_ = true;
  return "";
}

// Walks down one component at a time, holding just the current folder open. For "C/ZEK/A.DAT" it
// opens C, then ZEK inside it, and returns ZEK's descriptor; the last component is left to the
// caller.
int HostTree::OpenFolderOf(const std::string& relative, bool make, std::string* why) {
  if (fd_ < 0) {
    *why = "the folder is not open";
    return -1;
  }
  if (!IsRelativeName(relative)) {
    *why = "\"" + relative + "\" is not a file name within " + path_;
    return -1;
  }
  std::vector<std::string> parts = Components(relative);
  // Starting from a duplicate lets the loop close each level alike without ever closing the tree's
  // own fd_.
  int folder = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (folder < 0) {
    *why = path_ + ": " + Reason(errno);
    return -1;
  }
  std::string done;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& part = parts[i];
    done += (done.empty() ? "" : "/") + part;
    int next = ::openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && make) {
      if (::mkdirat(folder, part.c_str(), 0777) == 0) {
        // Recorded only when made here. If mkdirat reports EEXIST, something else made the folder
        // in the meantime; it is used but not listed, so Discard will not try to remove it.
        folders_.push_back(done);
      } else if (errno != EEXIST) {
        *why = path_ + "/" + done + " cannot be made: " + Reason(errno);
        ::close(folder);
        return -1;
      }
      next = ::openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      const int error = errno;
      *why = path_ + "/" + done + WhyNotOpened(folder, part, "folder", error);
      ::close(folder);
      return -1;
    }
    ::close(folder);
    folder = next;
  }
  return folder;
}

std::string HostTree::OpenFile(const std::string& relative, HostTreeFile* file) const {
  file->Close();
  std::string why;
  // The cast is sound because with make false the walk changes no member; folders_ grows only when
  // a folder is made.
  int folder = const_cast<HostTree*>(this)->OpenFolderOf(relative, false, &why);
  if (folder < 0) return why;
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is taken.
  const std::string name = relative.substr(relative.find_last_of('/') + 1);
  int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    why = path_ + "/" + relative + WhyNotOpened(folder, name, "file", error);
    ::close(folder);
    return why;
  }
  ::close(folder);
  struct stat st {};
  // Asks about the descriptor, not the name, so the answer holds for the very file that will be
  // read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return path_ + "/" + relative + " is not a regular file";
  }
  // Opened without waiting (a FIFO would have blocked); reads wait as usual.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file->fd_ = fd;
  return "";
}

std::string HostTree::NewFile(const std::string& relative, HostTreeFile* file) {
  file->Close();
  if (!writable_) return path_ + " is not open for a new copy";
  std::string why;
  int folder = OpenFolderOf(relative, true, &why);
  if (folder < 0) return why;
  const std::string name = relative.substr(relative.find_last_of('/') + 1);
  // O_EXCL makes the check for an existing file and the creation one step, so an existing file is
  // never opened or truncated.
  int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  // Kept before the close below, which may change errno.
  const int error = errno;
  ::close(folder);
  if (fd < 0) {
    return path_ + "/" + relative + (error == EEXIST ? " exists already" : " cannot be made: " + Reason(error));
  }
  // Listed only after creation succeeded, so Discard never deletes a file that was there before.
  files_.push_back(relative);
  file->fd_ = fd;
  return "";
}

std::string HostTree::SyncAll() {
  if (!SyncEnabled()) return "";
  // Files are reopened by name because their writers may have closed them long ago; fsync works
  // through a read-only descriptor and covers the file's data, whoever wrote it.
  for (const std::string& relative : files_) {
    HostTreeFile file;
    if (std::string why = OpenFile(relative, &file); !why.empty()) return why;
    if (int error = SyncFd(file.fd_)) return path_ + "/" + relative + " cannot be synced: " + Reason(error);
  }
  // A folder is recorded before those inside it, so going backwards reaches "C/ZEK" before "C".
  for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
    int fd = ::openat(fd_, folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return path_ + "/" + *folder + ": " + Reason(errno);
    int error = SyncFd(fd);
    ::close(fd);
    if (error != 0) return path_ + "/" + *folder + " cannot be synced: " + Reason(error);
  }
  if (int error = SyncFd(fd_)) return path_ + " cannot be synced: " + Reason(error);
  // The new folder's own name is an entry in its parent, which needs a sync too for the name to
  // last.
  if (made_) {
    const std::string parent = ParentFolder(path_);
    int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return parent + ": " + Reason(errno);
    int error = SyncFd(fd);
    ::close(fd);
    if (error != 0) return parent + " cannot be synced: " + Reason(error);
  }
  return "";
}

// Files go before folders, and inner folders before outer ones, because only an empty folder can
// be removed. Results are ignored: a folder holding something else simply stays. Afterwards the
// tree is closed, and a second call returns at once.
void HostTree::Discard() {
  if (fd_ < 0) return;
  for (auto file = files_.rbegin(); file != files_.rend(); ++file) ::unlinkat(fd_, file->c_str(), 0);
  for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
    ::unlinkat(fd_, folder->c_str(), AT_REMOVEDIR);
  }
  files_.clear();
  folders_.clear();
  ::close(fd_);
  fd_ = -1;
  writable_ = false;
  if (made_) ::rmdir(path_.c_str());
  made_ = false;
}

}  // namespace keyrental::platform
