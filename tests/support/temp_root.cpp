/*
 * Gives a test a temporary data root, or a temporary current directory, for the life of an object.
 * The constructors remember the earlier state and the destructors put it back, so nested objects
 * have to end in reverse order.
 */
#include "temp_root.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "platform/dos_names.h"

namespace keyrental::test_support {

namespace fs = std::filesystem;

namespace {
constexpr const char* kRootVariable = "KEYRENTAL_ROOT";
}

TempDataRoot::TempDataRoot(const std::string& tag) {
  std::string pattern = "/tmp/keyrental-" + tag + "-XXXXXX";
  // mkdtemp writes the final name into the string's own buffer.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder " + pattern);
  }
  path_ = pattern;
  // Copied before setenv replaces it; without a value the destructor removes the variable instead.
  if (const char* value = ::getenv(kRootVariable)) previous_variable_ = value;
  ::setenv(kRootVariable, path_.c_str(), 1);
  platform::SetDataRoot(path_);
}

TempDataRoot::~TempDataRoot() {
  platform::SetDataRoot("");
  if (previous_variable_) {
    ::setenv(kRootVariable, previous_variable_->c_str(), 1);
  } else {
    ::unsetenv(kRootVariable);
  }
  std::error_code ignored;
  // Errors are dropped, since a destructor must not throw.
  fs::remove_all(path_, ignored);
}

std::string TempDataRoot::Host(const std::string& relative) const { return path_ + "/" + relative; }

std::string TempDataRoot::MakeDataDirectory(char drive) const {
  std::string directory = Host(std::string(1, drive) + "/ZEK/NYCKEL/DATA");
  fs::create_directories(directory);
  return directory;
}

std::string TempDataRoot::Read(const std::string& relative) const {
  std::ifstream in(Host(relative), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void TempDataRoot::Write(const std::string& relative, const std::string& bytes) const {
  // The stream creates the file but no folders, so the parent has to exist, for example from
  // MakeDataDirectory.
  std::ofstream(Host(relative), std::ios::binary | std::ios::trunc) << bytes;
}

bool TempDataRoot::Exists(const std::string& relative) const { return fs::exists(Host(relative)); }

WorkingDirectory::WorkingDirectory(const std::string& directory)
    : previous_(fs::current_path().string()) {
  fs::create_directories(directory);
  fs::current_path(directory);
}

WorkingDirectory::~WorkingDirectory() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

}  // namespace keyrental::test_support
