// DOS name mapping, directory search and the environment.
#include "platform/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace keyrental::platform {
namespace {

// A function-local static, built on first use. SetDataRoot writes it through the returned
// reference and DataRoot reads it; an empty string means no override is set.
std::string& RootOverride() {
  static std::string root;
  return root;
}

// std::toupper is undefined for negative values other than EOF, so a char above 127 must pass
// through unsigned char first.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// Both separators count and empty pieces are dropped, so "\A\\B/" gives A and B, and a lone "\"
// gives no parts.
std::vector<std::string> SplitComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

// The entries of the folder open as `fd` ("." and ".." too), read with
// getdents64 straight into one buffer: opendir would add an fstat.
void EntriesInFolder(int fd, std::vector<ListedEntry>* entries) {
  alignas(8) char buffer[32768];
  for (;;) {
    ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      entries->push_back({entry->d_name, entry->d_type});
      at += entry->d_reclen;
    }
  }
}

// The names in the folder open as `fd`.
std::vector<std::string> NamesInFolder(int fd) {
  std::vector<ListedEntry> entries;
  EntriesInFolder(fd, &entries);
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (ListedEntry& entry : entries) names.push_back(std::move(entry.name));
  return names;
}

// Of `names`, the one that equals `component`: exactly when it is there
// (as a lookup of the path as written would find it, a link that leads
// nowhere too), else ignoring case, the first in byte order; "" when none
// does.
std::string BestMatch(const std::vector<std::string>& names, const std::string& component) {
  std::string best;
  for (const std::string& name : names) {
    if (name == component) return name;
    if (EqualsIgnoringCase(name, component) && (best.empty() || name < best)) best = name;
  }
  return best;
}

// The entry of the folder open as `fd` whose name equals `component`
// ignoring case, the first in byte order; "" when none does (or the
// folder cannot be read).
std::string MatchInFolder(int fd, const std::string& component) {
  return BestMatch(NamesInFolder(fd), component);
}

// Opens `directory` to be listed; -1 when it cannot be.
int OpenFolder(const std::string& directory) {
  return ::open(directory.empty() ? "/" : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The entry of `directory` whose name equals `component` ignoring case, the
// first in byte order; the component as written when none does.
std::string ListedMatch(const std::string& directory, const std::string& component) {
  int fd = OpenFolder(directory);
  if (fd < 0) return component;
  std::string best = MatchInFolder(fd, component);
  ::close(fd);
  return best.empty() ? component : best;
}

// `base` followed by the first `count` components, each matched against
// what exists (an exact match wins, else the first entry that equals it
// ignoring case, else as written). The whole path as written is tried first:
// when it exists every component matches exactly, so a name that exists
// costs one lstat instead of one per component. A missing one lists its
// folder as written when that opens (the folder is then there as written,
// and the listing settles the name); otherwise the folders above are
// resolved in turn and only those whose component is not there as written
// are listed.
// `missing`: the whole path as written was just found missing by the caller
// and is not looked at again.
std::string ResolveComponents(const std::string& base, const std::vector<std::string>& components,
                              size_t count, bool missing = false) {
  if (count == 0) return base;
  std::string parent_as_written = base;
  for (size_t i = 0; i + 1 < count; ++i) parent_as_written += "/" + components[i];
  const std::string& component = components[count - 1];
  const std::string as_written = parent_as_written + "/" + component;
  if (component == "." || component == "..") {
    return ResolveComponents(base, components, count - 1) + "/" + component;
  }
  struct stat st;
  if (!missing && ::lstat(as_written.c_str(), &st) == 0) return as_written;
  if (int fd = OpenFolder(parent_as_written); fd >= 0) {
    std::string match = MatchInFolder(fd, component);
    ::close(fd);
    return parent_as_written + "/" + (match.empty() ? component : match);
  }
  std::string parent = ResolveComponents(base, components, count - 1);
  // The parent as written was just tried: it cannot be listed, so the
  // component stays as written.
  if (parent == parent_as_written) return parent + "/" + component;
  if (::lstat((parent + "/" + component).c_str(), &st) == 0) return parent + "/" + component;
  return parent + "/" + ListedMatch(parent, component);
}

// The folder the DOS name starts from (the drive's folder under the data
// root, or the working directory) and the rest of the name after the drive.
std::string BaseOf(std::string_view* rest) {
  if (rest->size() >= 2 && (*rest)[1] == ':' && std::isalpha(static_cast<unsigned char>((*rest)[0]))) {
    std::string root = DataRoot();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::string base = root + "/" + std::string(1, Upper((*rest)[0]));
    rest->remove_prefix(2);
    return base;
  }
  // A rooted name without a drive is on the current drive, which for us is
  // the working directory's tree: keep it relative to the working directory.
  return ".";
}

}  // namespace

// An unset variable and an empty one both come back as an empty string, so DataRoot falls through
// to its next choice for either.
std::string GetEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string DataRoot() {
  if (!RootOverride().empty()) return RootOverride();
  std::string root = GetEnvironment("KEYRENTAL_ROOT");
  if (!root.empty()) return root;
  std::string xdg = GetEnvironment("XDG_DATA_HOME");
  if (!xdg.empty()) return xdg + "/keyrental";
  std::string home = GetEnvironment("HOME");
  if (home.empty()) home = ".";
  return home + "/.local/share/keyrental";
}

// Passing an empty string drops the override and brings the environment variables back into effect
// from the next DataRoot call.
void SetDataRoot(std::string root) { RootOverride() = std::move(root); }

std::string HostPath(std::string_view dos_name) {
  std::string_view rest = dos_name;
  std::string base = BaseOf(&rest);
  const std::vector<std::string> components = SplitComponents(rest);
  return ResolveComponents(base, components, components.size());
}

std::string FullHostPath(const std::string& host_path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(host_path, error);
  if (error) return host_path;
  return full.lexically_normal().string();
}

std::string HostPathOfMissing(std::string_view dos_name) {
  std::string_view rest = dos_name;
  std::string base = BaseOf(&rest);
  const std::vector<std::string> components = SplitComponents(rest);
  return ResolveComponents(base, components, components.size(), true);
}

bool ListFolder(const std::string& folder, std::vector<ListedEntry>* entries) {
  entries->clear();
  int fd = OpenFolder(folder);
  if (fd < 0) return false;
  EntriesInFolder(fd, entries);
  ::close(fd);
  return true;
}

const ListedEntry* MatchListed(const std::vector<ListedEntry>& entries, const std::string& component) {
  const ListedEntry* best = nullptr;
  for (const ListedEntry& entry : entries) {
    if (entry.name == component) return &entry;
    if (EqualsIgnoringCase(entry.name, component) && (best == nullptr || entry.name < best->name)) best = &entry;
  }
  return best;
}

bool HostPathAsWritten(std::string_view dos_name, std::string* path) {
  std::string_view rest = dos_name;
  *path = BaseOf(&rest);
  const std::vector<std::string> components = SplitComponents(rest);
  if (components.empty()) return false;
  for (const std::string& component : components) {
    if (component == "." || component == "..") return false;
    *path += "/" + component;
  }
  return true;
}

bool MatchDosPattern(std::string_view pattern, std::string_view name) {
  // Classic wildcard match with backtracking over the last "*".
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Upper(pattern[p]) == Upper(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      // Lets the last "*" take one more character and retries. For "*AB" against "aab", the "*"
      // first takes nothing and B fails on the second "a"; with mark moved to 1, AB matches the
      // rest.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // "NAME.*" also matches a name without an extension, as DOS does.
  if (p + 1 == pattern.size() && pattern[p] == '.' ) return true;
  // For "NAME.*" against "name", the loop ends with p = 4 of 6 and ".*" left over, which counts as
  // a match. "*.*" accepts "README" the same way.
  if (p + 2 == pattern.size() && pattern[p] == '.' && pattern[p + 1] == '*') return true;
  return p == pattern.size();
}

std::vector<std::string> FindFiles(std::string_view dos_pattern) {
  size_t cut = dos_pattern.find_last_of("\\/:");
  // The cut keeps the separator or colon in the directory part, so HostPath still sees the drive
  // in "C:*.DAT".
  std::string_view directory_part = cut == std::string_view::npos ? std::string_view() : dos_pattern.substr(0, cut + 1);
  std::string_view pattern = cut == std::string_view::npos ? dos_pattern : dos_pattern.substr(cut + 1);
  std::string directory = directory_part.empty() ? "." : HostPath(directory_part);
  if (directory_part.size() == 2 && directory_part[1] == ':') directory = HostPath(std::string(directory_part) + "\\");
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  // A folder that cannot be opened gives the same empty list as one without matches.
  if (dir == nullptr) return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // stat follows links, so a link to a regular file is listed, while folders, devices and
    // dangling links are skipped.
    if (::stat((directory + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (MatchDosPattern(pattern, name)) names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace keyrental::platform
