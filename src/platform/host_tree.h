// Folder trees outside the DOS drives, named by host paths: the copy of a
// data root that keyrental-admin backup writes into a new or empty folder,
// and that restore reads back.
//
// Below the tree's folder nothing is followed through a symbolic link:
// every component is opened relative to the folder above it without
// following links (openat with O_NOFOLLOW), so a link put into the tree
// can neither redirect a write out of it nor pass a file from elsewhere off
// as part of the copy. Links in the path of the tree's folder itself (above
// it) are followed, as they are for the data root. Only regular files are
// read or made.
//
// Durability: what NewFile writes is only in the kernel's cache until
// SyncAll returns (KEYRENTAL_SYNC=off makes it return at once, as for the
// DOS file services).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keyrental::platform {

// One file of a tree, open for reading (HostTree::OpenFile) or writing
// (HostTree::NewFile); closed on destruction.
class HostTreeFile {
 public:
  HostTreeFile() = default;
  ~HostTreeFile() { Close(); }
  HostTreeFile(const HostTreeFile&) = delete;
  HostTreeFile& operator=(const HostTreeFile&) = delete;

  // Up to `size` next bytes: the count, 0 at the end, -1 when the read fails.
  long Read(char* buffer, size_t size);
  // All of `bytes`; "" or why not (a full disk says so).
  std::string Write(std::string_view bytes);
  // The size now; -1 when it cannot be asked.
  int64_t Size() const;
  void Close();
  bool is_open() const { return fd_ >= 0; }

 private:
  friend class HostTree;
  int fd_ = -1;
};

class HostTree {
 public:
  HostTree() = default;
  ~HostTree();
  HostTree(const HostTree&) = delete;
  HostTree& operator=(const HostTree&) = delete;

  // An existing folder, to read. "" or why not (it is missing, is no
  // folder, or is a symbolic link).
  std::string Open(const std::string& host_path);
  // A folder to write a new tree into: `host_path` is made when it is
  // missing (its parent must exist), or must be an empty folder; never a
  // symbolic link. "" or why not.
  std::string Create(const std::string& host_path);
  // What Create would refuse, without making anything: "" when `host_path`
  // is missing with an existing parent folder, or is an empty folder.
  static std::string RefusedAsNew(const std::string& host_path);

  const std::string& path() const { return path_; }

  // Opens `relative` ("C/ZEK/NYCKEL/DATA/NYCKREG.DAT", "/" between the
  // components, no "." or ".." component) for reading; it must be a regular
  // file. "" or why not.
  std::string OpenFile(const std::string& relative, HostTreeFile* file) const;
  // Makes `relative` as a new file (never over one that exists), with the
  // folders it needs, in a tree opened by Create. "" or why not.
  std::string NewFile(const std::string& relative, HostTreeFile* file);
  // Every file NewFile made and every folder it or Create made, on the
  // disk: the files first, then the folders from the deepest up, then the
  // folder that holds the tree's folder when Create made it. "" or why not.
  std::string SyncAll();
  // Removes what NewFile made and the folders made for it (and the tree's
  // folder when Create made it and it is empty then); for a copy that
  // failed half-way.
  void Discard();

  // Whether `relative` is a name this class accepts (see OpenFile).
  static bool IsRelativeName(std::string_view relative);

 private:
  // The folder of `relative`'s last component, opened (made when `make`);
  // a descriptor the caller closes, or -1 with `*why`.
  int OpenFolderOf(const std::string& relative, bool make, std::string* why);

  std::string path_;
  int fd_ = -1;
  bool writable_ = false;
  bool made_ = false;  // Create made the tree's folder
  std::vector<std::string> files_;    // made by NewFile, in order
  std::vector<std::string> folders_;  // made below the tree's folder, in order
};

}  // namespace keyrental::platform
