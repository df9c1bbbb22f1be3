// The redo journal of the desk's grouped transactions (docs/durability.md).
//
// DESK.JNL lies beside the registers. It is made once, kJournalCapacity
// bytes of zeros written and synced (and its folder entry synced), so that
// every later write is an overwrite and its sync a data sync with no size
// change. Sector 0 is the header: magic, version, the epoch, a CRC-32.
// Entries follow from kJournalHeaderSize, one per transaction, each:
//
//   epoch (8) | sequence (4) | length of the whole entry (4) | image count (4)
//   images: kind (1) | name length (1) | name | offset (4) | length (4) | bytes
//   CRC-32 of everything before it (4)
//
// all little-endian. A write image carries its bytes; a truncation its
// length as the offset; a flag image names a data file whose update flag
// the replay clears. The live entries are those of the header's epoch with
// sequence 1, 2, ... and a good CRC, read from the start; the first that is
// not ends them. A checkpoint empties the journal by bumping the epoch, so
// entries are overwritten from the start, and what lies beyond the last
// live entry (older epochs, a torn entry never reported) is never taken.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/dos_files.h"
#include "recordmgr/internal.h"

namespace keyrental::recordmgr {
namespace {

constexpr char kMagic[8] = {'K', 'R', 'D', 'E', 'S', 'K', 'J', 'L'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderBytes = 28;   // magic, version, reserved, epoch, CRC
constexpr size_t kEntryHead = 20;     // epoch, sequence, length, image count
constexpr size_t kImageHead = 10;     // kind, name length, offset, length

// Little-endian fields through the codec's helpers (appended to an entry
// being built, or read from one).
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t bytes[4];
  format::PutI32(bytes, static_cast<int32_t>(v));
  out.insert(out.end(), bytes, bytes + 4);
}
void Put64(std::vector<uint8_t>& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}
uint32_t Get32(const uint8_t* p) { return static_cast<uint32_t>(format::GetI32(p)); }
uint64_t Get64(const uint8_t* p) { return static_cast<uint64_t>(Get32(p)) | static_cast<uint64_t>(Get32(p + 4)) << 32; }

std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

size_t ImagesBytes(std::span<const JournalImage> images) {
  size_t bytes = kEntryHead + 4;
  for (const JournalImage& image : images) bytes += kImageHead + image.name.size() + image.bytes.size();
  return bytes;
}

JournalState& J() { return G().journal; }

// The journal's lock: byte 0 of the file (network mode; single-user every
// lock succeeds at once).
bool LockJournal(FileRecord& file) { return G().lock_region == nullptr || G().lock_region(file, 0, 1); }
void UnlockJournal(FileRecord& file) {
  if (G().unlock_region != nullptr) G().unlock_region(file, 0, 1);
}

int WriteNewJournal(FileRecord& file) {
  std::vector<uint8_t> header = EncodeJournalHeader(1);
  if (int error = FillAt(file, 0, static_cast<size_t>(kJournalCapacity))) return error;
  if (int error = WriteAt(file, 0, header.data(), header.size())) return error;
  if (int error = SyncFile(file)) return error;
  return SyncFolder(file);
}

// Reads the header's epoch; false when the file holds no whole header.
bool ReadEpoch(FileRecord& file, uint64_t* epoch) {
  uint8_t raw[kHeaderBytes];
  return ReadAt(file, 0, raw, sizeof raw) == 0 && DecodeJournalHeader(raw, epoch);
}

int WriteEpoch(FileRecord& file, uint64_t epoch) {
  std::vector<uint8_t> header = EncodeJournalHeader(epoch);
  if (int error = WriteAt(file, 0, header.data(), header.size())) return error;
  return SyncFile(file);
}

// The live entries of the journal: each in order, with the offset after it.
struct LiveEntries {
  std::vector<std::vector<JournalImage>> entries;
  int64_t end = kJournalHeaderSize;
};

int ReadLiveEntries(FileRecord& file, uint64_t epoch, LiveEntries* live) {
  int64_t size = 0;
  if (int error = FileSize(file, &size)) return error;
  int64_t at = kJournalHeaderSize;
  std::vector<uint8_t> bytes;
  for (uint32_t sequence = 1; at + static_cast<int64_t>(kEntryHead + 4) <= size; ++sequence) {
    uint8_t head[kEntryHead];
    if (int error = ReadAt(file, at, head, sizeof head)) return error;
    const int64_t total = Get32(head + 12);
    if (Get64(head) != epoch || Get32(head + 8) != sequence || total > size - at) break;
    bytes.resize(static_cast<size_t>(total));
    if (int error = ReadAt(file, at, bytes.data(), bytes.size())) return error;
    std::vector<JournalImage> images;
    size_t length = 0;
    if (!DecodeJournalEntry(bytes, epoch, sequence, &images, &length)) break;
    live->entries.push_back(std::move(images));
    at += static_cast<int64_t>(length);
  }
  live->end = at;
  return 0;
}

// Sets every bit of every station's entry in a register's station table,
// this station's too, under the table's lock. Nothing when the dialog file
// holds no table (a change log: its replay reads everything again anyway).
int MarkEveryStation(FileRecord& dialog) {
  int64_t size = 0;
  if (int error = FileSize(dialog, &size)) return error;
  if (size <= format::kDialogTableOffset) return 0;
  uint8_t head[format::kDialogTableOffset];
  if (int error = ReadAt(dialog, 0, head, sizeof head)) return error;
  if (!format::HasStationTable(format::Bytes(head, sizeof head))) return 0;
  const auto length = static_cast<uint32_t>(size - format::kDialogTableOffset);
  // No lock functions before the network is set up (a tool's replay): no
  // station but this program's can be at work then.
  const bool locking = G().lock_region != nullptr && G().unlock_region != nullptr;
  bool locked = !locking;
  for (int attempt = 0; attempt < 20 && !locked; ++attempt) {
    locked = G().lock_region(dialog, format::kDialogTableOffset, length);
  }
  if (!locked) return kErrLockFailed;  // a station's short read lock: the caller tries again
  const std::vector<uint8_t> ones(length, 0xFF);
  const int error = WriteAt(dialog, format::kDialogTableOffset, ones.data(), ones.size());
  if (locking) G().unlock_region(dialog, format::kDialogTableOffset, length);
  return error;
}

// The station that wrote the journal died before it could post what its
// last transactions changed, and a station that has one of these registers
// open (this one included) holds copies of headers and pages from before
// the images: so every replayed register's stations are told that
// everything changed, before its flag clears (until then every lock
// refuses it), and the next lock or read anywhere takes the files over.
int PostReplayed(const std::vector<std::string>& data_names) {
  for (const std::string& name : data_names) {
    FileRecord dialog;
    dialog.name = CutName(FormNames(name).dialog);
    if (OpenFile(dialog, G().network_type == 3) != 0) continue;  // no table: nobody has it open
    const int error = MarkEveryStation(dialog);
    CloseFile(dialog);
    if (error != 0) return error;
  }
  return 0;
}

// Writes the entries in place in order, syncs every file they wrote, bumps
// the epoch (synced), then clears the flags they name (synced). Each
// register's images follow its flag image. A register whose flag is 0 on
// the disk is passed over: nothing of a window clears a flag before the
// epoch is bumped, so such a register was mended by a program that knows
// no journal (a rebuild), and the images would undo its work.
int ApplyEntries(FileRecord& journal, uint64_t epoch, const LiveEntries& live) {
  std::vector<FileRecord> files;
  files.reserve(32);
  auto file_of = [&files](const std::string& name, int* error) -> FileRecord* {
    for (FileRecord& f : files) {
      if (f.name == name) return &f;
    }
    if (files.size() == files.capacity()) {
      *error = kErrTooManyOpenFiles;
      return nullptr;
    }
    FileRecord f;
    f.name = name;
    *error = OpenFile(f, G().network_type == 3);
    if (*error != 0) return nullptr;
    files.push_back(std::move(f));
    return &files.back();
  };
  std::vector<std::string> flags;    // registers whose flag is 1: replayed
  std::vector<std::string> skipped;  // flag 0: passed over
  int error = 0;
  bool skipping = false;
  for (const std::vector<JournalImage>& entry : live.entries) {
    for (const JournalImage& image : entry) {
      if (image.kind == JournalImage::kFlag) {
        if (std::find(flags.begin(), flags.end(), image.name) != flags.end()) {
          skipping = false;
        } else if (std::find(skipped.begin(), skipped.end(), image.name) != skipped.end()) {
          skipping = true;
        } else {
          FileRecord* file = file_of(image.name, &error);
          uint8_t flag = 0;
          if (file == nullptr || (error = ReadAt(*file, format::kDataUpdateFlag, &flag, 1)) != 0) break;
          skipping = flag != 1;
          (skipping ? skipped : flags).push_back(image.name);
        }
        continue;
      }
      if (skipping) continue;
      FileRecord* file = file_of(image.name, &error);
      if (file == nullptr) break;
      error = image.kind == JournalImage::kWrite
                  ? WriteAt(*file, image.offset, image.bytes.data(), image.bytes.size())
                  : TruncateAt(*file, image.offset);
      if (error != 0) break;
    }
    if (error != 0) break;
  }
  if (error == 0) {
    std::vector<FileRecord*> written;
    for (FileRecord& f : files) {
      if (f.unsynced_writes > 0) written.push_back(&f);
    }
    error = SyncFiles(written);
  }
  if (error == 0) error = PostReplayed(flags);
  if (error == 0) error = WriteEpoch(journal, epoch + 1);
  if (error == 0) {
    std::vector<FileRecord*> cleared;
    const uint8_t zero = 0;
    for (const std::string& name : flags) {
      FileRecord* file = file_of(name, &error);
      if (file == nullptr) break;
      if ((error = WriteAt(*file, format::kDataUpdateFlag, &zero, 1)) != 0) break;
      cleared.push_back(file);
    }
    if (error == 0) error = SyncFiles(cleared);
  }
  for (FileRecord& f : files) CloseFile(f);
  return error;
}

}  // namespace

uint32_t Crc32(std::span<const uint8_t> bytes) {
  static const std::array<uint32_t, 256> table = MakeCrcTable();
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::vector<uint8_t> EncodeJournalHeader(uint64_t epoch) {
  std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
  Put32(out, kVersion);
  Put32(out, 0);
  Put64(out, epoch);
  Put32(out, Crc32(out));
  return out;
}

bool DecodeJournalHeader(std::span<const uint8_t> bytes, uint64_t* epoch) {
  if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return false;
  if (Get32(bytes.data() + 8) != kVersion) return false;
  if (Get32(bytes.data() + 24) != Crc32(bytes.first(24))) return false;
  *epoch = Get64(bytes.data() + 16);
  return true;
}

std::vector<uint8_t> EncodeJournalEntry(uint64_t epoch, uint32_t sequence, std::span<const JournalImage> images) {
  std::vector<uint8_t> out;
  out.reserve(ImagesBytes(images));
  Put64(out, epoch);
  Put32(out, sequence);
  Put32(out, static_cast<uint32_t>(ImagesBytes(images)));
  Put32(out, static_cast<uint32_t>(images.size()));
  for (const JournalImage& image : images) {
    out.push_back(static_cast<uint8_t>(image.kind));
    out.push_back(static_cast<uint8_t>(image.name.size()));
    out.insert(out.end(), image.name.begin(), image.name.end());
    Put32(out, image.offset);
    Put32(out, static_cast<uint32_t>(image.bytes.size()));
    out.insert(out.end(), image.bytes.begin(), image.bytes.end());
  }
  Put32(out, Crc32(out));
  return out;
}

bool DecodeJournalEntry(std::span<const uint8_t> bytes, uint64_t epoch, uint32_t sequence,
                        std::vector<JournalImage>* images, size_t* length) {
  images->clear();
  if (bytes.size() < kEntryHead + 4) return false;
  const uint8_t* p = bytes.data();
  const size_t total = Get32(p + 12);
  if (Get64(p) != epoch || Get32(p + 8) != sequence || total < kEntryHead + 4 || total > bytes.size()) {
    return false;
  }
  if (Get32(p + total - 4) != Crc32(bytes.first(total - 4))) return false;
  const uint32_t count = Get32(p + 16);
  size_t at = kEntryHead;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + 2 > total - 4) return false;
    JournalImage image;
    const uint8_t kind = p[at];
    const size_t name_length = p[at + 1];
    if (kind < JournalImage::kWrite || kind > JournalImage::kFlag) return false;
    if (at + kImageHead + name_length > total - 4) return false;
    image.kind = static_cast<JournalImage::Kind>(kind);
    image.name.assign(reinterpret_cast<const char*>(p + at + 2), name_length);
    image.offset = Get32(p + at + 2 + name_length);
    const size_t n = Get32(p + at + 6 + name_length);
    at += kImageHead + name_length;
    if (n > total - 4 - at) return false;
    image.bytes.assign(p + at, p + at + n);
    at += n;
    images->push_back(std::move(image));
  }
  if (at != total - 4) return false;
  *length = total;
  return true;
}

bool JournalWindowOpen() { return !J().window.empty(); }

bool JournalEntryFits(std::span<const JournalImage> images) {
  return static_cast<int64_t>(ImagesBytes(images)) <= kJournalCapacity - kJournalHeaderSize;
}

bool OpenJournalWindow(std::string_view name) {
  JournalState& j = J();
  if (j.failed || j.broken || name.empty()) return false;
  if (j.file.handle != platform::kNoHandle && j.file.name != name) CloseJournal();
  if (j.file.handle == platform::kNoHandle) {
    j.file.name = CutName(std::string(name));
    bool existed = false;
    uint64_t epoch = 0;
    if (CreateNewFile(j.file, &existed) != 0) {
      j.failed = true;  // a read-only folder: the grouped commit in place
      return false;
    }
    if (existed) {
      if (OpenFile(j.file, G().network_type == 3) != 0) {
        j.failed = true;
        return false;
      }
    } else if (WriteNewJournal(j.file) != 0) {
      CloseJournal();
      j.failed = true;
      return false;
    }
    int64_t size = 0;
    if (FileSize(j.file, &size) != 0 || size < kJournalCapacity || !ReadEpoch(j.file, &epoch)) {
      // Made by a program stopped before it was whole: made again (nobody
      // has entries in a journal without a whole header).
      if (!LockJournal(j.file) || WriteNewJournal(j.file) != 0) {
        if (j.file.handle != platform::kNoHandle) UnlockJournal(j.file);
        CloseJournal();
        j.failed = true;
        return false;
      }
      UnlockJournal(j.file);
    }
    j.capacity = kJournalCapacity;
  }
  // Another station's look at the journal holds its lock for a moment.
  bool locked = false;
  for (int attempt = 0; attempt < 20 && !locked; ++attempt) locked = LockJournal(j.file);
  if (!locked) return false;
  // Another station may have bumped the epoch since: read it again.
  uint64_t epoch = 0;
  uint8_t first[kEntryHead];
  size_t got = 0;
  if (!ReadEpoch(j.file, &epoch) || ReadSome(j.file, kJournalHeaderSize, first, sizeof first, &got) != 0) {
    UnlockJournal(j.file);
    return false;
  }
  // Live entries nobody replayed (they name registers this station could
  // not have locked clean): left for the replay, not overwritten.
  LiveEntries live;
  if (got == sizeof first && Get64(first) == epoch && Get32(first + 8) == 1 &&
      (ReadLiveEntries(j.file, epoch, &live) != 0 || !live.entries.empty())) {
    UnlockJournal(j.file);
    return false;
  }
  j.locked = true;
  j.epoch = epoch;
  j.sequence = 0;
  j.end = kJournalHeaderSize;
  return true;
}

namespace {

// Whether the journal's first entry is one of its epoch: the only journal
// a replay has anything to do for. A header torn or missing holds none.
bool LooksLive(FileRecord& file) {
  uint64_t epoch = 0;
  uint8_t first[kEntryHead];
  size_t got = 0;
  if (!ReadEpoch(file, &epoch) || ReadSome(file, kJournalHeaderSize, first, sizeof first, &got) != 0) return false;
  return got == sizeof first && Get64(first) == epoch && Get32(first + 8) == 1;
}

}  // namespace

int AppendJournalEntry(std::span<const JournalImage> images, bool* fits) {
  JournalState& j = J();
  *fits = static_cast<int64_t>(ImagesBytes(images)) <= j.capacity - j.end;
  if (!*fits) return 0;
  std::vector<uint8_t> entry = EncodeJournalEntry(j.epoch, j.sequence + 1, images);
  if (int error = WriteAt(j.file, j.end, entry.data(), entry.size())) return error;
  if (int error = SyncFile(j.file)) return error;
  ++j.sequence;
  j.end += static_cast<int64_t>(entry.size());
  return 0;
}

int BumpJournalEpoch() {
  JournalState& j = J();
  if (int error = WriteEpoch(j.file, j.epoch + 1)) return error;
  ++j.epoch;
  j.sequence = 0;
  j.end = kJournalHeaderSize;
  return 0;
}

void EndJournalWindow() {
  JournalState& j = J();
  if (j.locked && j.file.handle != platform::kNoHandle) UnlockJournal(j.file);
  j.locked = false;
  j.window.clear();
}

void CloseJournal() {
  JournalState& j = J();
  if (j.file.handle != platform::kNoHandle) {
    if (j.locked) UnlockJournal(j.file);
    CloseFile(j.file);
  }
  j.locked = false;
  j.file = FileRecord();
}

std::string JournalNameFor(std::string_view register_name) {
  const size_t cut = register_name.find_last_of("\\:");
  std::string folder = cut == std::string_view::npos ? std::string() : std::string(register_name.substr(0, cut + 1));
  return CutName(folder + "DESK.JNL");
}

Status ReplayJournal(std::string_view name) {
  Begin();
  JournalState& j = J();
  // This program's own window: its entries are live, not a crash's.
  if (j.file.handle != platform::kNoHandle && j.file.name == name && j.locked) return Last();
  FileRecord own;
  const bool kept = j.file.handle != platform::kNoHandle && j.file.name == name;
  FileRecord& file = kept ? j.file : own;
  if (!kept) {
    own.name = CutName(std::string(name));
    if (OpenFile(own, G().network_type == 3) != 0) return Last();  // no journal: nothing to replay
  }
  // A look without the lock first: the journal's lock is what a station
  // opening a window takes, and a replay holding it for an empty journal
  // would send that station's transaction the way in place. Only entries
  // that look live are looked at again under the lock.
  if (!LooksLive(file)) {
    if (!kept) CloseFile(own);
    return Last();
  }
  if (!LockJournal(file)) {
    if (!kept) CloseFile(own);
    return Finish(kErrLockFailed);  // a live window of another station
  }
  uint64_t epoch = 0;
  int error = 0;
  if (ReadEpoch(file, &epoch)) {
    LiveEntries live;
    error = ReadLiveEntries(file, epoch, &live);
    if (error == 0 && !live.entries.empty()) error = ApplyEntries(file, epoch, live);
  }
  UnlockJournal(file);
  if (!kept) CloseFile(own);
  return Finish(error);
}

}  // namespace keyrental::recordmgr
