// Test support: a temporary data root. The object owns a fresh folder under
// /tmp; while it lives the folder is the data root (platform::SetDataRoot
// and KEYRENTAL_ROOT, so a child program finds it too). Its end clears the
// override, restores KEYRENTAL_ROOT as it was and removes the folder.
// Also a working directory changed for the life of an object.
#pragma once

#include <optional>
#include <string>

namespace keyrental::test_support {

class TempDataRoot {
 public:
  // Makes /tmp/keyrental-<tag>-XXXXXX; throws std::runtime_error when it cannot.
  explicit TempDataRoot(const std::string& tag);
  ~TempDataRoot();
  TempDataRoot(const TempDataRoot&) = delete;
  TempDataRoot& operator=(const TempDataRoot&) = delete;

  const std::string& path() const { return path_; }
  // The host path of `relative` ("C/ZEK/NYCKEL/DATA/NYCKREG.DAT") under the root.
  std::string Host(const std::string& relative) const;
  // Makes <root>/<drive>/ZEK/NYCKEL/DATA, where the registers live; returns it.
  std::string MakeDataDirectory(char drive = 'C') const;
  // Bytes of a file under the root; "" when it does not exist.
  std::string Read(const std::string& relative) const;
  // Replaces a file under the root with `bytes` (its folder must exist).
  void Write(const std::string& relative, const std::string& bytes) const;
  bool Exists(const std::string& relative) const;

 private:
  std::string path_;
  std::optional<std::string> previous_variable_;
};

// Makes `directory` (with its parents) the working directory until the end
// of the object, then returns to the one before.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& directory);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::string previous_;
};

}  // namespace keyrental::test_support
