/*
 * Makes folders named by DOS paths, foretells whether making them would work, and answers
 * questions about folders on the host. The two functions that take a DOS name turn it into a host
 * path with HostPath; the others deal in host paths. Filesystem calls here use the error_code
 * forms, so a failure comes back as text, an empty string or false instead of a filesystem_error.
 */
#include "platform/host_folders.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/dos_names.h"

namespace keyrental::platform {
namespace fs = std::filesystem;

std::string MakeDosFolder(std::string_view dos_folder) {
  std::error_code ec;
  fs::create_directories(HostPath(dos_folder), ec);
  return ec ? ec.message() : "";
}

std::string DosFolderWriteProblem(std::string_view dos_folder) {
  fs::path path = fs::path(HostPath(dos_folder)).lexically_normal();
  // "/srv/keys/" keeps its slash through normalizing and then has an empty filename; its
  // parent_path is "/srv/keys".
  if (!path.empty() && !path.has_filename()) path = path.parent_path();
  // The nearest part of the path that is there: a folder in it may be made
  // exactly when that one may be written.
  std::error_code ec;
  while (!fs::exists(path, ec) && path.has_parent_path() && path != path.parent_path()) {
    path = path.parent_path();
  }
  if (!fs::is_directory(path, ec)) return path.string() + " is not a folder";
  // Making an entry in a folder takes search permission as well as write permission.
  if (::access(path.c_str(), W_OK | X_OK) != 0) return std::string(std::strerror(errno)) + ": " + path.string();
  return "";
}

std::string ExecutablePath() {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  return ec ? "" : path.string();
}

bool IsHostFolder(const std::string& host_path) {
  std::error_code ec;
  return fs::is_directory(host_path, ec);
}

std::string RegularFilesIn(const std::string& host_folder, std::vector<std::string>* names) {
  names->clear();
  std::error_code ec;
  for (fs::directory_iterator it(host_folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (it->is_regular_file(entry_ec)) names->push_back(it->path().filename().string());
  }
  if (ec) {
    names->clear();
    return ec.message();
  }
  std::sort(names->begin(), names->end());
  return "";
}

}  // namespace keyrental::platform
