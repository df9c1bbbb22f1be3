// The register's lock (byte 0 of the dialog file).
#include "repair_lock.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <iostream>

#include "platform/dos_names.h"
#include "registers/lock_wait.h"
#include "repair_files.h"

namespace keyrental::admin::repair {
namespace {

// A lock length of 0 reaches to the end of the file and beyond.
constexpr uint32_t kWholeFile = 0;
// How long a tool waits for another program's lock before it refuses.
constexpr int kLockWaitMs = 5000;

}  // namespace


using platform::Files;
using platform::kDosOk;

std::string RegisterLock::Take(const std::string& base) {
  Release();
  file_ = base + ".DIA";
  platform::DosHandle handle = platform::kNoHandle;
  // Made only when it is missing, in one step: never truncated under a
  // program that made it at the same instant.
  int error = Files().CreateNew(file_, &handle);
  const bool exists = error == platform::kDosFileExists;
  if (exists) error = Files().Open(file_, platform::OpenMode::kCompatibility, &handle);
  if (error != kDosOk) {
    return "cannot open " + file_ + " to take the register's lock: " + OpenFailure(file_, error);
  }
  if (!exists) {
    // The record manager creates its dialog files with one byte 0.
    const char zero = 0;
    size_t done = 0;
    Files().Write(handle, &zero, 1, &done);
  }
  // The whole file, not only byte 0: a desk's read lock on its station entry
  // and the open guard of every program that has the register open (in
  // either mode) also keep the tool out, and no
  // desk can write its entry into the dialog file while the tool empties it.
  error = Files().Lock(handle, 0, kWholeFile);
  if (error == platform::kDosLockViolation) {
    // A desk holds a lock on it for the moment of a change or a read: wait
    // for it through the wait policy, quietly but for one line after a few
    // seconds, and give up after a while (a program keeps its open guard
    // for as long as it has the register open).
    registers::WaitOptions options;
    options.give_up_after_ms = kLockWaitMs;
    const std::string file = file_;
    options.long_wait_notice = [file] {
      std::cerr << "keyrental-admin: waiting for another station to release " << file << " ...\n";
    };
    registers::LockWaiter waiter(std::move(options));
    while (error == platform::kDosLockViolation && waiter.Pause()) {
      error = Files().Lock(handle, 0, kWholeFile);
    }
  }
  if (error != kDosOk) {
    Files().Close(handle);
    // A lock in the way is a program's that opened the file just made: it
    // stays for that program.
    if (!exists && error != platform::kDosLockViolation) Files().Delete(file_);
    if (error == platform::kDosLockViolation) {
      return "the register is in use: another program holds its lock (" + file_ + ")";
    }
    return "cannot lock " + file_ + " (DOS error " + std::to_string(error) + ")";
  }
  // A dialog file removed by a program's close after it was opened here is
  // no register's any more: the lock on it would keep nobody out.
  bool same = false;
  if (Files().NamesOpenFile(file_, handle, &same) != kDosOk || !same) {
    Files().Close(handle);
    return "the register is in use: " + file_ + " was replaced while its lock was taken";
  }
  handle_ = handle;
  created_ = !exists;
  const char* const extensions[] = {".DAT", ".IX", ".DIA"};
  std::vector<std::string> paths;
  for (const char* extension : extensions) paths.push_back(platform::HostPath(base + extension));
  // One walk through /proc for the three files.
  FileOpener other = FirstProcessWithFileOpen(paths);
  if (other.pid != 0) {
    Release();
    return "the register is in use: process " + std::to_string(other.pid) + " has " + base +
           extensions[other.file] + " open (close the program that uses the register)";
  }
  return "";
}

std::vector<int> ProcessesWithFileOpen(const std::string& host_path) {
  std::vector<int> pids;
  ForEachOpener({host_path}, [&pids](int pid, size_t) {
    if (pids.empty() || pids.back() != pid) pids.push_back(pid);
    return true;
  });
  return pids;
}

FileOpener FirstProcessWithFileOpen(const std::vector<std::string>& host_paths) {
  FileOpener first;
  ForEachOpener(host_paths, [&first](int pid, size_t file) {
    if (first.pid == 0 || file < first.file) first = FileOpener{pid, file};
    return true;
  });
  return first;
}

void ForEachOpener(const std::vector<std::string>& host_paths,
                   const std::function<bool(int pid, size_t file)>& seen) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> targets;
  for (const std::string& host_path : host_paths) {
    fs::path target = fs::weakly_canonical(host_path, ec);
    // A file that does not exist matches no descriptor.
    targets.push_back(ec || !fs::exists(target, ec) ? fs::path() : target);
  }
  ec.clear();
  const int self = static_cast<int>(::getpid());
  const fs::directory_iterator end;
  for (fs::directory_iterator process("/proc", ec); !ec && process != end; process.increment(ec)) {
    const std::string name = process->path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c));
        })) {
      continue;
    }
    int pid = std::stoi(name);
    if (pid == self) continue;
    std::error_code fd_ec;
    for (fs::directory_iterator fd(process->path() / "fd", fd_ec); !fd_ec && fd != end;
         fd.increment(fd_ec)) {
      std::error_code link_ec;
      fs::path open = fs::read_symlink(fd->path(), link_ec);
      if (link_ec) continue;
      for (size_t file = 0; file < targets.size(); ++file) {
        if (!targets[file].empty() && open == targets[file] && !seen(pid, file)) return;
      }
    }
  }
}

int RegisterLock::ResetDialog() {
  int64_t position = 0;
  if (int error = Files().Seek(handle_, 1, platform::SeekFrom::kStart, &position)) return error;
  size_t done = 0;
  return Files().Write(handle_, "", 0, &done);
}

void RegisterLock::Release() {
  if (handle_ == platform::kNoHandle) return;
  // Removed while the lock still keeps every other program out of it.
  if (created_) Files().Delete(file_);
  Files().Unlock(handle_, 0, kWholeFile);
  Files().Close(handle_);
  handle_ = platform::kNoHandle;
  created_ = false;
}

}  // namespace keyrental::admin::repair
