/*
 * Keeps files as shared byte strings and answers with DOS error codes. A name leads to its bytes
 * through files_, and a handle leads through handles_ to a description that holds the same bytes
 * plus a position. Writes through a handle therefore show at once under the name and in other
 * handles on those bytes. Because the bytes are shared, an open handle keeps working after its
 * file is deleted, renamed or replaced. Transfer counts go out through `done`, separately from the
 * error code.
 */
#include "memory_files.h"

#include <algorithm>
#include <cstring>

namespace keyrental::fuzz {

using platform::DosHandle;
using platform::kDosAccessDenied;
using platform::kDosFileNotFound;
using platform::kDosInvalidAccess;
using platform::kDosInvalidHandle;
using platform::kDosOk;
using platform::kDosPathNotFound;
using platform::kDosTooManyOpenFiles;
using platform::kNoHandle;

// Lookups in files_ and directories_ compare exact strings, so names must pass through here first:
// "c:/db/f.dat" becomes "C:\DB\F.DAT". Only ASCII letters are folded; other bytes stay as they
// are.
std::string MemoryFiles::Key(std::string_view dos_name) {
  std::string key(dos_name);
  for (char& c : key) {
    if (c == '/') c = '\\';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

// Expects a name already passed through Key and tests only the part before the last backslash:
// "C:\DB\F.DAT" looks up "C:\DB", while "C:\F.DAT" leaves "C:" and passes without a lookup.
bool MemoryFiles::DirectoryKnown(const std::string& key) const {
  size_t slash = key.find_last_of('\\');
  if (slash == std::string::npos) return true;  // the current directory
  std::string directory = key.substr(0, slash);
  if (directory.size() <= 2) return true;  // "C:" or "" (a drive's root)
  return directories_.count(directory) != 0;
}

void MemoryFiles::AddDirectory(std::string_view dos_name) {
  std::string key = Key(dos_name);
  while (!key.empty() && key.back() == '\\') key.pop_back();
  // Every parent exists too.
  for (size_t at = key.find('\\', 3); at != std::string::npos; at = key.find('\\', at + 1)) {
    // The search starts after "C:\", so "C:\ZEK\NYCKEL\DATA" enters "C:\ZEK" and "C:\ZEK\NYCKEL"
    // here and the full name below.
    directories_.insert(key.substr(0, at));
  }
  directories_.insert(key);
}

void MemoryFiles::Put(std::string_view dos_name, std::string_view bytes) {
  // A new string is stored instead of overwriting the old one, so handles opened earlier go on
  // seeing the old bytes. The directory is not checked.
  files_[Key(dos_name)] = std::make_shared<std::string>(bytes);
}

bool MemoryFiles::Get(std::string_view dos_name, std::string* bytes) const {
  auto it = files_.find(Key(dos_name));
  if (it == files_.end()) return false;
  *bytes = *it->second;
  return true;
}

bool MemoryFiles::Exists(std::string_view dos_name) const {
  return files_.count(Key(dos_name)) != 0;
}

std::set<std::string> MemoryFiles::Names() const {
  std::set<std::string> names;
  for (const auto& [name, bytes] : files_) names.insert(name);
  return names;
}

// Hands out the lowest free number from 5 to 255, so at most 251 handles are open at once. When
// all are taken `handle` is not written; callers have set it to kNoHandle beforehand.
int MemoryFiles::NewHandle(OpenFile file, DosHandle* handle) {
  DosHandle next = 5;  // 0..4 are the standard handles in DOS
  while (handles_.count(next) != 0) {
    if (next == 255) return kDosTooManyOpenFiles;
    ++next;
  }
  handles_[next] = std::move(file);
  *handle = next;
  return kDosOk;
}

int MemoryFiles::GetAttributes(std::string_view dos_name) {
  std::string key = Key(dos_name);
  while (key.size() > 3 && key.back() == '\\') key.pop_back();
  if (files_.count(key) != 0 || directories_.count(key) != 0) return kDosOk;
  return DirectoryKnown(key) ? kDosFileNotFound : kDosPathNotFound;
}

int MemoryFiles::Create(std::string_view dos_name, DosHandle* handle) {
  *handle = kNoHandle;
  std::string key = Key(dos_name);
  // These names are refused before the directory is looked at, so a name that is itself a known
  // directory gives access denied, not path not found.
  if (key.empty() || key.back() == '\\' || directories_.count(key) != 0) return kDosAccessDenied;
  if (!DirectoryKnown(key)) return kDosPathNotFound;
  // An existing file gets a fresh empty string under its name; handles already open on it keep the
  // former bytes.
  auto bytes = std::make_shared<std::string>();
  files_[key] = bytes;
  return NewHandle(std::make_shared<Description>(Description{bytes, 0, false}), handle);
}

int MemoryFiles::CreateNew(std::string_view dos_name, DosHandle* handle) {
  *handle = kNoHandle;
  if (files_.count(Key(dos_name)) != 0) return platform::kDosFileExists;
  return Create(dos_name, handle);
}

int MemoryFiles::Open(std::string_view dos_name, platform::OpenMode mode, DosHandle* handle) {
  *handle = kNoHandle;
  std::string key = Key(dos_name);
  if (directories_.count(key) != 0) return kDosAccessDenied;
  auto it = files_.find(key);
  if (it == files_.end()) return DirectoryKnown(key) ? kDosFileNotFound : kDosPathNotFound;
  // Each Open makes its own description, so two opens of one file share bytes but not position.
  // Only kReadOnly blocks Write; Read does not look at the mode.
  return NewHandle(std::make_shared<Description>(
                       Description{it->second, 0, mode == platform::OpenMode::kReadOnly}),
                   handle);
}

int MemoryFiles::Close(DosHandle handle) {
  // Drops this handle only; the description lives on while a duplicate still refers to it.
  return handles_.erase(handle) != 0 ? kDosOk : kDosInvalidHandle;
}

int MemoryFiles::Delete(std::string_view dos_name) {
  std::string key = Key(dos_name);
  if (files_.erase(key) != 0) return kDosOk;
  return DirectoryKnown(key) ? kDosFileNotFound : kDosPathNotFound;
}

int MemoryFiles::Sync(DosHandle handle) {
  return handles_.count(handle) != 0 ? kDosOk : kDosInvalidHandle;
}

int MemoryFiles::Rename(std::string_view from, std::string_view to) {
  std::string key = Key(from);
  auto it = files_.find(key);
  if (it == files_.end()) return DirectoryKnown(key) ? kDosFileNotFound : kDosPathNotFound;
  // The pointer is copied out because erase invalidates the iterator. Erasing before storing also
  // lets a file be renamed to its own name without being lost. A file already under the new name
  // is replaced.
  std::shared_ptr<std::string> bytes = it->second;
  files_.erase(it);
  files_[Key(to)] = std::move(bytes);
  return kDosOk;
}

int MemoryFiles::Seek(DosHandle handle, int64_t offset, platform::SeekFrom from,
                      int64_t* position) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return kDosInvalidHandle;
  Description& file = *it->second;
  int64_t base = from == platform::SeekFrom::kStart     ? 0
                 : from == platform::SeekFrom::kCurrent ? file.position
                                                        : static_cast<int64_t>(file.bytes->size());
  // A refused seek leaves the position alone. In a 10-byte file, -4 from the end gives 6, while
  // -11 would land before the start and is refused.
  if (offset > INT64_MAX / 2 || offset < -INT64_MAX / 2 || base + offset < 0) {
    return kDosInvalidAccess;
  }
  file.position = base + offset;
  if (position != nullptr) *position = file.position;
  return kDosOk;
}

int MemoryFiles::Read(DosHandle handle, void* buffer, size_t count, size_t* done) {
  *done = 0;
  auto it = handles_.find(handle);
  if (it == handles_.end()) return kDosInvalidHandle;
  Description& file = *it->second;
  int64_t size = static_cast<int64_t>(file.bytes->size());
  // End of file is reported as success with `done` at 0. Returning here also keeps the subtraction
  // below from going negative and turning into a huge size_t.
  if (file.position >= size) return kDosOk;
  size_t n = std::min<size_t>(count, static_cast<size_t>(size - file.position));
  std::memcpy(buffer, file.bytes->data() + file.position, n);
  file.position += static_cast<int64_t>(n);
  *done = n;
  return kDosOk;
}

int MemoryFiles::Write(DosHandle handle, const void* buffer, size_t count, size_t* done) {
  *done = 0;
  auto it = handles_.find(handle);
  if (it == handles_.end()) return kDosInvalidHandle;
  Description& file = *it->second;
  if (file.read_only) return kDosAccessDenied;
  std::string& bytes = *file.bytes;
  if (count == 0) {  // DOS: a write of nothing sets the end of the file here
    // With the position past the end this lengthens the file with zeros instead of cutting it.
    if (file.position <= kMaxFileSize) bytes.resize(static_cast<size_t>(file.position));
    return kDosOk;
  }
  if (file.position >= kMaxFileSize) return kDosOk;  // disk full: nothing written
  // A write that reaches the limit is shortened and still returns kDosOk: at position 4194300, 10
  // bytes become 4. Callers must compare `done` with `count` to notice.
  size_t n = std::min<size_t>(count, static_cast<size_t>(kMaxFileSize - file.position));
  size_t end = static_cast<size_t>(file.position) + n;
  // Only ever grows the string, so overwriting in the middle keeps the tail. With 3 bytes present
  // and 2 written at position 5, the size becomes 7 and bytes 3 and 4 are zero.
  if (bytes.size() < end) bytes.resize(end, '\0');
  std::memcpy(bytes.data() + file.position, buffer, n);
  file.position += static_cast<int64_t>(n);
  *done = n;
  return kDosOk;
}

int MemoryFiles::ReadAt(DosHandle handle, int64_t offset, void* buffer, size_t count,
                        size_t* done) {
  *done = 0;
  auto it = handles_.find(handle);
  if (it == handles_.end()) return kDosInvalidHandle;
  // Duplicates share this position, so it is put back even when the seek or the read fails.
  const int64_t kept = it->second->position;
  int error = Seek(handle, offset, platform::SeekFrom::kStart, nullptr);
  if (error == kDosOk) error = Read(handle, buffer, count, done);
  it->second->position = kept;
  return error;
}

int MemoryFiles::WriteAt(DosHandle handle, int64_t offset, const void* buffer, size_t count,
                         size_t* done) {
  *done = 0;
  auto it = handles_.find(handle);
  if (it == handles_.end()) return kDosInvalidHandle;
  // Write would take a count of 0 as an order to set the file's end at the offset, so it must not
  // be reached.
  if (count == 0) return kDosOk;  // never truncates
  const int64_t kept = it->second->position;
  int error = Seek(handle, offset, platform::SeekFrom::kStart, nullptr);
  if (error == kDosOk) error = Write(handle, buffer, count, done);
  it->second->position = kept;
  return error;
}

int MemoryFiles::Duplicate(DosHandle handle, DosHandle* duplicate) {
  *duplicate = kNoHandle;
  auto it = handles_.find(handle);
  if (it == handles_.end()) return kDosInvalidHandle;
  // Passing the same description on, not a copy, is what makes position and read-only state common
  // to both handles.
  return NewHandle(it->second, duplicate);
}

int MemoryFiles::NamesOpenFile(std::string_view dos_name, DosHandle handle, bool* same) {
  *same = false;
  auto it = handles_.find(handle);
  if (it == handles_.end()) return kDosInvalidHandle;
  // Compares the byte strings' identity, not names or contents: a renamed file matches under its
  // new name, and a file created again under the old name does not match an earlier handle.
  auto named = files_.find(Key(dos_name));
  *same = named != files_.end() && named->second == it->second->bytes;
  return kDosOk;
}

}  // namespace keyrental::fuzz
