// File access layer: every read and write of the three files of a Fileblock
// goes through here, and every DOS error becomes a record-manager number.
//
// Mapping: create DOS 3 -> 9900, 4 -> 9901; open DOS 2/3 -> 9903, 4 -> 9901,
// 12 -> 9908; delete DOS 2/3 -> 9903; close, seek, read, write DOS 6 -> 9904;
// every other DOS error -> 10140. The critical error "drive not ready" is
// 10110 single-user; in network mode its handler reports a lock violation,
// 10140. Offsets are signed 32-bit as on DOS: a transfer that would reach
// beyond 2^31 - 1 fails as DOS would (10140).
//
// The reads made most (the station entry of an unlocked read, index pages,
// records) may come from a read-only shared mapping of the file
// (ReadMapped) instead of a system call, when the file lies on a local file
// system: there every program's write shows in the mapping as soon as it
// returns. A mapping serves only bytes within the file's size as this
// program last learnt it (its own writes raise it; a read past it learns
// the size again and maps a grown file anew), and the copy out of it
// survives a file cut short under it. Writes always go through the file.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "recordmgr/internal.h"

namespace keyrental::recordmgr {
namespace {

using platform::DosHandle;
using platform::Files;
using platform::kDosOk;

constexpr size_t kPiece = 65520;

// The critical-error flags, consulted after each DOS call.
int Critical(int dos) {
  if (dos == platform::kDosDriveNotReady) {
    return G().network_type == 3 ? kErrUnexpectedDos : kErrDriveNotReady;
  }
  return 0;
}

int MapCreate(int dos) {
  if (dos == kDosOk) return 0;
  if (int c = Critical(dos)) return c;
  if (dos == platform::kDosPathNotFound) return kErrInvalidPathName;
  if (dos == platform::kDosTooManyOpenFiles) return kErrTooManyOpenFiles;
  return kErrUnexpectedDos;
}

int MapOpen(int dos) {
  if (dos == kDosOk) return 0;
  if (int c = Critical(dos)) return c;
  if (dos == platform::kDosFileNotFound || dos == platform::kDosPathNotFound) return kErrFileNotFound;
  if (dos == platform::kDosTooManyOpenFiles) return kErrTooManyOpenFiles;
  if (dos == platform::kDosInvalidAccess) return kErrInvalidAccessMode;
  return kErrUnexpectedDos;
}

int MapHandle(int dos) {
  if (dos == kDosOk) return 0;
  if (int c = Critical(dos)) return c;
  if (dos == platform::kDosInvalidHandle) return kErrInvalidHandle;
  return kErrUnexpectedDos;
}

int MapDelete(int dos) {
  if (dos == kDosOk) return 0;
  if (int c = Critical(dos)) return c;
  if (dos == platform::kDosFileNotFound || dos == platform::kDosPathNotFound) return kErrFileNotFound;
  return kErrUnexpectedDos;
}

// Offsets are signed 32-bit as on DOS: a transfer that would reach beyond
// 2^31 - 1 fails before it is made.
int CheckRange(int64_t offset, size_t count) {
  if (offset < 0 || offset > INT32_MAX || static_cast<int64_t>(count) > INT32_MAX - offset) {
    return kErrUnexpectedDos;
  }
  return 0;
}

int SeekTo(FileRecord& file, int64_t offset, size_t count) {
  if (int error = CheckRange(offset, count)) return error;
  int64_t position = 0;
  return MapHandle(Files().Seek(file.handle, offset, platform::SeekFrom::kStart, &position));
}

// The size of the file itself (not what an overlay makes of it).
int RealFileSize(FileRecord& file, int64_t* size) {
  return MapHandle(Files().Seek(file.handle, 0, platform::SeekFrom::kEnd, size));
}

// A mapping covers the file and room to grow (a quarter more, at least
// 1 MiB, in whole 64 KiB), so a file that grows is mapped anew seldom; the
// pages past its end are never read. Offsets are 32-bit: 2 GiB at most.
constexpr int64_t kMapRoom = int64_t{1} << 20;
constexpr int64_t kMapLimit = int64_t{INT32_MAX} + 1;

size_t MapLengthFor(int64_t size) {
  int64_t length = size + std::max(size / 4, kMapRoom);
  length = (length + 0xFFFF) & ~int64_t{0xFFFF};
  return static_cast<size_t>(std::min(length, kMapLimit));
}

void DropView(FileRecord& file, bool refused) {
  FileView& view = file.view;
  if (view.bytes != nullptr) Files().Unmap(view.bytes, view.length);
  view.bytes = nullptr;
  view.length = 0;
  view.size = 0;
  view.refused = refused;
}

// Maps the file when it lies on a local file system and mappings are on;
// otherwise (or when the mapping fails) the file is read with positioned
// reads from then on.
bool MapFile(FileRecord& file) {
  FileView& view = file.view;
  platform::FileSystem& files = Files();
  int64_t type = 0;
  int64_t size = 0;
  const uint8_t* bytes = nullptr;
  if (!platform::MappedReadsEnabled() || files.FileSystemType(file.handle, &type) != kDosOk ||
      !platform::IsLocalFileSystemType(type) || RealFileSize(file, &size) != 0 ||
      files.MapShared(file.handle, MapLengthFor(size), &bytes) != kDosOk) {
    view.refused = true;
    return false;
  }
  view.bytes = bytes;
  view.length = MapLengthFor(size);
  view.size = size;
  return true;
}

// Learns the file's size again: another program may have written past what
// this one knew, or cut the file. A file grown past its mapping is mapped
// anew.
void LearnSize(FileRecord& file) {
  FileView& view = file.view;
  int64_t size = 0;
  if (RealFileSize(file, &size) != 0) {
    view.size = 0;
    return;
  }
  view.size = size;
  if (size <= static_cast<int64_t>(view.length) || static_cast<int64_t>(view.length) >= kMapLimit) return;
  const uint8_t* bytes = nullptr;
  Files().Unmap(view.bytes, view.length);
  view.bytes = nullptr;
  if (Files().MapShared(file.handle, MapLengthFor(size), &bytes) != kDosOk) {
    DropView(file, true);
    return;
  }
  view.bytes = bytes;
  view.length = MapLengthFor(size);
}

bool InView(const FileView& view, int64_t end) {
  return end <= view.size && end <= static_cast<int64_t>(view.length);
}

// This program wrote the file up to `end`: it holds at least that much now.
void RaiseKnownSize(FileRecord& file, int64_t end) {
  if (file.view.bytes != nullptr) file.view.size = std::max(file.view.size, end);
}

}  // namespace

std::string CutName(std::string name) {
  if (name.size() > 64) name.resize(64);
  return name;
}

bool FileExists(std::string_view name, int* error) {
  *error = 0;
  int dos = Files().GetAttributes(name);
  if (dos == kDosOk) return true;
  *error = Critical(dos);
  return false;
}

int CreateFile(FileRecord& file) {
  DosHandle handle = platform::kNoHandle;
  int error = MapCreate(Files().Create(file.name, &handle));
  if (error == 0) file.handle = handle;
  return error;
}

int CreateNewFile(FileRecord& file, bool* existed, bool known_missing) {
  DosHandle handle = platform::kNoHandle;
  *existed = false;
  int dos = known_missing ? Files().CreateNewKnownMissing(file.name, &handle) : Files().CreateNew(file.name, &handle);
  if (dos == platform::kDosFileExists) {
    *existed = true;
    return 0;
  }
  int error = MapCreate(dos);
  if (error == 0) file.handle = handle;
  return error;
}

int OpenFile(FileRecord& file, bool shared) {
  DosHandle handle = platform::kNoHandle;
  platform::OpenMode mode = shared ? platform::OpenMode::kDenyNone : platform::OpenMode::kCompatibility;
  int error = MapOpen(Files().Open(file.name, mode, &handle));
  if (error == 0) file.handle = handle;
  return error;
}

int CloseFile(FileRecord& file) {
  UnmapFile(file);
  DropOverlay(file);
  int error = MapHandle(Files().Close(file.handle));
  file.handle = platform::kNoHandle;
  return error;
}

int DeleteFile(const FileRecord& file) { return MapDelete(Files().Delete(file.name)); }

// Pages and records move with positioned transfers (one system call each, no
// seek), in pieces of at most 65520 bytes as DOS moved them. A piece of a
// longer write ends on a sector boundary of the file (codec::kSectorSize), so
// that no sector holds the ends of two writes: after a power cut a record's
// part in a sector is there whole or not at all, which rebuild relies on.
namespace {

int ReadFromFile(FileRecord& file, int64_t offset, void* buffer, size_t count, size_t* done) {
  *done = 0;
  if (int error = CheckRange(offset, count)) return error;
  auto* bytes = static_cast<char*>(buffer);
  while (*done < count) {
    size_t piece = std::min(kPiece, count - *done);
    size_t got = 0;
    int64_t at = offset + static_cast<int64_t>(*done);
    if (int error = MapHandle(Files().ReadAt(file.handle, at, bytes + *done, piece, &got))) return error;
    *done += got;
    if (got < piece) break;
  }
  return 0;
}

// Copies the overlay's extents that meet [offset, offset + count) into
// `buffer` (which holds the bytes from `offset`).
void PatchFromOverlay(const Overlay& overlay, int64_t offset, uint8_t* buffer, size_t count) {
  const int64_t end = offset + static_cast<int64_t>(count);
  auto it = overlay.extents.upper_bound(offset);
  if (it != overlay.extents.begin()) --it;
  for (; it != overlay.extents.end() && it->first < end; ++it) {
    const int64_t from = std::max(offset, it->first);
    const int64_t to = std::min(end, it->first + static_cast<int64_t>(it->second.size()));
    if (from >= to) continue;
    std::memcpy(buffer + (from - offset), it->second.data() + (from - it->first), static_cast<size_t>(to - from));
  }
}

bool OverlayMeets(const Overlay& overlay, int64_t offset, int64_t end) {
  if (end > overlay.base_size) return true;
  auto it = overlay.extents.upper_bound(offset);
  if (it != overlay.extents.begin()) {
    auto before = std::prev(it);
    if (before->first + static_cast<int64_t>(before->second.size()) > offset) return true;
  }
  return it != overlay.extents.end() && it->first < end;
}

// Puts `count` bytes (zeros when `bytes` is null) at `offset` into the
// overlay, merging the extents they meet or touch.
void WriteToOverlay(Overlay& overlay, int64_t offset, const uint8_t* bytes, size_t count) {
  if (count == 0) return;
  int64_t start = offset;
  int64_t end = offset + static_cast<int64_t>(count);
  auto first = overlay.extents.upper_bound(offset);
  if (first != overlay.extents.begin()) {
    auto before = std::prev(first);
    if (before->first + static_cast<int64_t>(before->second.size()) >= offset) first = before;
  }
  auto last = first;
  while (last != overlay.extents.end() && last->first <= end) {
    start = std::min(start, last->first);
    end = std::max(end, last->first + static_cast<int64_t>(last->second.size()));
    ++last;
  }
  std::vector<uint8_t> merged(static_cast<size_t>(end - start), 0);
  for (auto it = first; it != last; ++it) {
    std::memcpy(merged.data() + (it->first - start), it->second.data(), it->second.size());
  }
  if (bytes != nullptr) {
    std::memcpy(merged.data() + (offset - start), bytes, count);
  } else {
    std::memset(merged.data() + (offset - start), 0, count);
  }
  overlay.extents.erase(first, last);
  overlay.extents.emplace(start, std::move(merged));
  overlay.size = std::max(overlay.size, offset + static_cast<int64_t>(count));
}

void TruncateOverlay(Overlay& overlay, int64_t offset) {
  overlay.truncated = overlay.truncated || offset < overlay.base_size;
  overlay.base_size = std::min(overlay.base_size, offset);
  auto it = overlay.extents.upper_bound(offset);
  if (it != overlay.extents.begin()) {
    auto before = std::prev(it);
    if (before->first + static_cast<int64_t>(before->second.size()) > offset) {
      before->second.resize(static_cast<size_t>(offset - before->first));
      if (before->second.empty()) overlay.extents.erase(before);
    }
  }
  overlay.extents.erase(overlay.extents.upper_bound(offset - 1), overlay.extents.end());
  overlay.size = offset;
}

}  // namespace

int ReadSome(FileRecord& file, int64_t offset, void* buffer, size_t count, size_t* done) {
  const Overlay& overlay = file.overlay;
  if (!overlay.active) return ReadFromFile(file, offset, buffer, count, done);
  *done = 0;
  if (int error = CheckRange(offset, count)) return error;
  if (offset >= overlay.size) return 0;
  const size_t available = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), overlay.size - offset));
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t real = 0;
  if (offset < overlay.base_size) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(available), overlay.base_size - offset));
    if (int error = ReadFromFile(file, offset, bytes, want, &real)) return error;
  }
  // Past what the file itself holds: zeros, unless the transaction wrote there.
  if (real < available) std::memset(bytes + real, 0, available - real);
  PatchFromOverlay(overlay, offset, bytes, available);
  *done = available;
  return 0;
}

bool ReadMapped(FileRecord& file, int64_t offset, void* buffer, size_t count) {
  FileView& view = file.view;
  // Bytes the overlay changes are read through ReadSome, which patches them.
  if (file.overlay.active && OverlayMeets(file.overlay, offset, offset + static_cast<int64_t>(count))) return false;
  if (view.bytes == nullptr) {
    if (view.refused || ++view.reads < kReadsBeforeMapping || !MapFile(file)) return false;
  }
  if (offset < 0 || CheckRange(offset, count) != 0) return false;
  const int64_t end = offset + static_cast<int64_t>(count);
  if (!InView(view, end)) {
    LearnSize(file);
    if (view.bytes == nullptr || !InView(view, end)) return false;
  }
  if (platform::CopyFromMapping(buffer, view.bytes + offset, count)) return true;
  // The file was cut short under the mapping.
  LearnSize(file);
  return false;
}

void UnmapFile(FileRecord& file) {
  DropView(file, false);
  file.view.reads = 0;
}

int ReadAt(FileRecord& file, int64_t offset, void* buffer, size_t count) {
  size_t done = 0;
  if (int error = ReadSome(file, offset, buffer, count, &done)) return error;
  return done < count ? kErrFileRead : 0;
}

namespace {
void NoteWrite(FileRecord& file, int64_t offset, size_t count) {
  ++file.unsynced_writes;
  file.last_write_offset = offset;
  file.last_write_count = count;
}
}  // namespace

int WriteAt(FileRecord& file, int64_t offset, const void* buffer, size_t count) {
  if (int error = CheckRange(offset, count)) return error;
  if (file.overlay.active) {
    WriteToOverlay(file.overlay, offset, static_cast<const uint8_t*>(buffer), count);
    return 0;
  }
  NoteWrite(file, offset, count);
  const auto* bytes = static_cast<const char*>(buffer);
  size_t written = 0;
  while (written < count) {
    size_t piece = std::min(kPiece, count - written);
    int64_t at = offset + static_cast<int64_t>(written);
    if (piece < count - written) {
      const size_t past = static_cast<size_t>((at + static_cast<int64_t>(piece)) % codec::kSectorSize);
      if (past < piece) piece -= past;
    }
    size_t done = 0;
    if (int error = MapHandle(Files().WriteAt(file.handle, at, bytes + written, piece, &done))) return error;
    written += done;
    RaiseKnownSize(file, at + static_cast<int64_t>(done));
    if (done < piece) return kErrFileWrite;
  }
  return 0;
}

int FileSize(FileRecord& file, int64_t* size) {
  if (file.overlay.active) {
    *size = file.overlay.size;
    return 0;
  }
  return RealFileSize(file, size);
}

int FillAt(FileRecord& file, int64_t offset, size_t count) {
  static const char zeros[16384] = {};
  if (int error = CheckRange(offset, count)) return error;
  if (file.overlay.active) {
    WriteToOverlay(file.overlay, offset, nullptr, count);
    return 0;
  }
  NoteWrite(file, offset, count);
  size_t written = 0;
  while (written < count) {
    size_t piece = std::min(sizeof zeros, count - written);
    size_t done = 0;
    int64_t at = offset + static_cast<int64_t>(written);
    if (int error = MapHandle(Files().WriteAt(file.handle, at, zeros, piece, &done))) return error;
    written += done;
    RaiseKnownSize(file, at + static_cast<int64_t>(done));
    if (done < piece) return kErrFileWrite;
  }
  return 0;
}

int TruncateAt(FileRecord& file, int64_t offset) {
  if (file.overlay.active) {
    if (int error = CheckRange(offset, 0)) return error;
    TruncateOverlay(file.overlay, offset);
    return 0;
  }
  if (int error = SeekTo(file, offset, 0)) return error;
  NoteWrite(file, offset, 0);
  size_t done = 0;
  if (int error = MapHandle(Files().Write(file.handle, "", 0, &done))) return error;
  file.view.size = std::min(file.view.size, offset);
  return 0;
}

int SyncFile(FileRecord& file) {
  const int writes = file.unsynced_writes;
  int error = MapHandle(Files().Sync(file.handle));
  // Only what was written before the sync started is on the disk now.
  if (error == 0) file.unsynced_writes -= writes;
  return error;
}

int SyncIfWritten(FileRecord& file) { return file.unsynced_writes == 0 ? 0 : SyncFile(file); }

int SyncFiles(std::span<FileRecord* const> files) {
  if (files.empty()) return 0;
  if (files.size() == 1) return SyncFile(*files[0]);
  std::vector<DosHandle> handles;
  std::vector<int> writes;
  for (FileRecord* file : files) {
    handles.push_back(file->handle);
    writes.push_back(file->unsynced_writes);
  }
  int error = MapHandle(Files().SyncEach(handles));
  if (error != 0) return error;
  for (size_t i = 0; i < files.size(); ++i) files[i]->unsynced_writes -= writes[i];
  return 0;
}

int StartOverlay(FileRecord& file) {
  Overlay& overlay = file.overlay;
  if (overlay.active) return 0;
  int64_t size = 0;
  if (int error = RealFileSize(file, &size)) return error;
  overlay = Overlay();
  overlay.active = true;
  overlay.base_size = size;
  overlay.size = size;
  return 0;
}

// The overlay's writes go into the file in offset order (a truncation
// first), through the ordinary writes: counted as unsynced, the mapping's
// known size raised.
int FlushOverlay(FileRecord& file) {
  Overlay overlay = std::move(file.overlay);
  file.overlay = Overlay();
  if (!overlay.active) return 0;
  if (overlay.truncated) {
    if (int error = TruncateAt(file, overlay.base_size)) return error;
  }
  for (const auto& [offset, bytes] : overlay.extents) {
    if (int error = WriteAt(file, offset, bytes.data(), bytes.size())) return error;
  }
  return 0;
}

void DropOverlay(FileRecord& file) { file.overlay = Overlay(); }

bool OverlayHolds(const FileRecord& file) {
  return file.overlay.active && (file.overlay.truncated || !file.overlay.extents.empty());
}

int SyncFolder(const FileRecord& file) { return MapHandle(Files().SyncFolderOf(file.name)); }

int Commit(FileRecord& file, bool shared) {
  if (int error = SyncFile(file)) return error;
  DosHandle duplicate = platform::kNoHandle;
  int dos = Files().Duplicate(file.handle, &duplicate);
  if (dos == platform::kDosTooManyOpenFiles) {
    if (shared) return kErrNetFlushHandles;
    // No free handle: close and reopen the file itself.
    if (int error = CloseFile(file)) return error;
    return OpenFile(file, false);
  }
  if (int error = MapHandle(dos)) return error;
  return MapHandle(Files().Close(duplicate));
}

}  // namespace keyrental::recordmgr
