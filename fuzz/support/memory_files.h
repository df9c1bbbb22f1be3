// An in-memory file system behind the platform file seam, for the fuzz
// targets: files are byte strings keyed by their DOS name (upper-cased,
// "/" read as "\"), so a run touches no disk and every run starts empty.
//
// It keeps the POSIX seam's rules that the record manager and the readers
// rely on: a missing file is 2 (3 when the name's directory is unknown and
// not the root of a drive), reads past the end deliver what is there, a
// seek may go past the end, a write there fills the gap with zeros, a write
// of 0 bytes truncates at the position, handles are small numbers and an
// unknown handle is 6. Locks always succeed (one process, single-user).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/dos_files.h"

namespace keyrental::fuzz {

class MemoryFiles : public platform::FileSystem {
 public:
  // Directories that exist besides every drive's root ("C:\ZEK\PRINTER").
  void AddDirectory(std::string_view dos_name);
  // Puts a whole file (replacing one of that name).
  void Put(std::string_view dos_name, std::string_view bytes);
  // The file's bytes; false when there is none.
  bool Get(std::string_view dos_name, std::string* bytes) const;
  bool Exists(std::string_view dos_name) const;
  // Names of the files, as keyed.
  std::set<std::string> Names() const;
  // Handles still open (a leak when a reader should have closed them).
  size_t OpenHandles() const { return handles_.size(); }

  int GetAttributes(std::string_view dos_name) override;
  int Create(std::string_view dos_name, platform::DosHandle* handle) override;
  int CreateNew(std::string_view dos_name, platform::DosHandle* handle) override;
  int Open(std::string_view dos_name, platform::OpenMode mode, platform::DosHandle* handle) override;
  int Close(platform::DosHandle handle) override;
  int Delete(std::string_view dos_name) override;
  int Seek(platform::DosHandle handle, int64_t offset, platform::SeekFrom from,
           int64_t* position) override;
  int Read(platform::DosHandle handle, void* buffer, size_t count, size_t* done) override;
  int Write(platform::DosHandle handle, const void* buffer, size_t count, size_t* done) override;
  // Positioned transfers: a Seek and a Read / Write that leave the position
  // where it was.
  int ReadAt(platform::DosHandle handle, int64_t offset, void* buffer, size_t count,
             size_t* done) override;
  int WriteAt(platform::DosHandle handle, int64_t offset, const void* buffer, size_t count,
              size_t* done) override;
  int Duplicate(platform::DosHandle handle, platform::DosHandle* duplicate) override;
  int Lock(platform::DosHandle, uint32_t, uint32_t) override { return platform::kDosOk; }
  int Unlock(platform::DosHandle, uint32_t, uint32_t) override { return platform::kDosOk; }
  int LockShared(platform::DosHandle, uint32_t, uint32_t) override { return platform::kDosOk; }
  int LockHolder(platform::DosHandle, uint32_t, uint32_t, platform::LockKind* holder) override {
    *holder = platform::LockKind::kNone;
    return platform::kDosOk;
  }
  int NamesOpenFile(std::string_view dos_name, platform::DosHandle handle, bool* same) override;
  int SetHandleCount(int) override { return platform::kDosOk; }
  // Nothing is cached: every write is already where a sync would put it.
  int Sync(platform::DosHandle handle) override;
  int SyncFolderOf(std::string_view) override { return platform::kDosOk; }
  // Not a local file system: the record manager reads with positioned
  // reads and never maps these files.
  int FileSystemType(platform::DosHandle, int64_t* type) override {
    *type = 0;
    return platform::kDosOk;
  }
  int MapShared(platform::DosHandle, size_t, const uint8_t**) override { return platform::kDosAccessDenied; }
  int Unmap(const uint8_t*, size_t) override { return platform::kDosOk; }
  int Rename(std::string_view from, std::string_view to) override;

  // Files larger than this refuse further writes as a full disk would (a
  // damaged header must not make a run allocate gigabytes).
  static constexpr int64_t kMaxFileSize = 4 << 20;

 private:
  // An open file description: shared by a handle and its duplicates, so
  // they share the position, as dup() does.
  struct Description {
    std::shared_ptr<std::string> bytes;
    int64_t position = 0;
    bool read_only = false;
  };
  using OpenFile = std::shared_ptr<Description>;
  static std::string Key(std::string_view dos_name);
  bool DirectoryKnown(const std::string& key) const;
  int NewHandle(OpenFile file, platform::DosHandle* handle);

  std::map<std::string, std::shared_ptr<std::string>> files_;
  std::set<std::string> directories_;
  std::map<platform::DosHandle, OpenFile> handles_;
};

}  // namespace keyrental::fuzz
