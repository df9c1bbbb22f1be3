// Read-only readers of the register files.
#include "repair_files.h"

#include "recordmgr/errors.h"
#include "recordmgr/recordmgr.h"
#include "registers/lock_wait.h"

#include <algorithm>

namespace keyrental::admin::repair {

using namespace codec;
using platform::Files;
using platform::kDosOk;

namespace {

// Opens a register's files for reading and turns their headers into the geometry that later reads
// rely on. OpenRegisterFiles reads the data header first, then ReadIndex, ReadDescription and
// ReadDialog each fill their own part of the shared RegisterFiles; the first two leave a reason
// there instead of failing the open. ReadRecord and ScanRecords work only once header_read is set,
// and ReadPage only once geometry_ok is. LinkedRegisterFile and ReplayJournalBeside need no open
// register and work from its name alone.
constexpr size_t kDialogKept = 1 << 20;
constexpr size_t kScanPiece = 1 << 20;  // bytes read at a time by ScanRecords

}  // namespace

ReadOnlyFile::~ReadOnlyFile() { Close(); }

int ReadOnlyFile::Open(std::string_view dos_name) {
  Close();
  platform::DosHandle handle = platform::kNoHandle;
  int error = Files().Open(dos_name, platform::OpenMode::kReadOnly, &handle);
  if (error != kDosOk) return error;
  int64_t end = 0;
  error = Files().Seek(handle, 0, platform::SeekFrom::kEnd, &end);
  if (error != kDosOk) {
    Files().Close(handle);
    return error;
  }
  // The members are set only after the size is known, so a failed Open leaves the object closed
  // with size 0.
  handle_ = handle;
  size_ = end;
  return kDosOk;
}

void ReadOnlyFile::Close() {
  if (handle_ != platform::kNoHandle) Files().Close(handle_);
  handle_ = platform::kNoHandle;
  size_ = 0;
}

bool ReadOnlyFile::ReadAt(int64_t offset, void* buffer, size_t count) const {
  if (handle_ == platform::kNoHandle || offset < 0) return false;
  // Comparing with the bytes left avoids adding offset and count, which could overflow. With size
  // 100 and offset 90, a count of 10 passes and 11 is refused.
  if (offset > size_ || static_cast<int64_t>(count) > size_ - offset) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  size_t have = 0;
  while (have < count) {
    size_t done = 0;
    int64_t at = offset + static_cast<int64_t>(have);
    if (Files().ReadAt(handle_, at, out + have, count - have, &done) != kDosOk) return false;
    // The file can have become shorter since Open measured it; without this check a read that
    // gives nothing would repeat forever.
    if (done == 0) return false;
    have += done;
  }
  return true;
}

int32_t RegisterFiles::RecordsInFile() const {
  if (!header_read || header.record_length < kDataHeaderSize) return 0;
  // The header takes the place of record 0, hence the minus one, and a partial record at the end
  // is not counted. With 100-byte records, 350 bytes hold 2 records; 50 bytes would give -1, which
  // the clamp turns into 0.
  int64_t whole = data.size() / header.record_length - 1;
  return static_cast<int32_t>(std::clamp<int64_t>(whole, 0, INT32_MAX));
}

bool RegisterFiles::ReadRecord(int32_t rec, std::string* bytes) const {
  // Record 0, the header's place, may be read too. A record length below the header size is
  // refused because it comes unchecked from the file.
  if (!header_read || header.record_length < kDataHeaderSize || rec < 0) return false;
  bytes->assign(static_cast<size_t>(header.record_length), '\0');
  return data.ReadAt(static_cast<int64_t>(rec) * header.record_length, bytes->data(), bytes->size());
}

bool RegisterFiles::ReadPage(int key, int32_t page, std::vector<uint8_t>* bytes) const {
  if (!geometry_ok || key < 1 || key > static_cast<int>(keys.size()) || page < 1) return false;
  const IndexKey& k = keys[static_cast<size_t>(key - 1)];
  bytes->assign(static_cast<size_t>(k.header.page_length), 0);
  // Each row holds one page of every key, side by side, and row 0 holds the key headers, so pages
  // start at 1. If two keys had page lengths 500 and 700, page 3 of key 2 would start at 3 * 1200
  // + 500 = 4100.
  return index.ReadAt(static_cast<int64_t>(page) * row_length + k.section_offset, bytes->data(),
                      bytes->size());
}

bool RegisterFiles::ScanRecords(int32_t last,
                                const std::function<void(int32_t, std::string_view)>& visit) const {
  if (!header_read || header.record_length < kDataHeaderSize) return false;
  const auto length = static_cast<size_t>(header.record_length);
  // Whole records only: at 300 bytes each, a piece holds 3495. A record longer than a piece is
  // still read, one at a time.
  const size_t per_piece = std::max<size_t>(1, kScanPiece / length);
  std::string buffer;
  for (int32_t rec = 1; rec <= last;) {
    size_t count = std::min<size_t>(per_piece, static_cast<size_t>(last - rec) + 1);
    buffer.resize(count * length);
    if (!data.ReadAt(static_cast<int64_t>(rec) * header.record_length, buffer.data(), buffer.size())) {
      return false;
    }
    for (size_t i = 0; i < count; ++i) {
      // The view points into the buffer that the next piece overwrites, so visit must copy
      // whatever it wants to keep.
      visit(rec + static_cast<int32_t>(i), std::string_view(buffer).substr(i * length, length));
    }
    rec += static_cast<int32_t>(count);
  }
  return true;
}

namespace {

void ReadIndex(RegisterFiles* f) {
  int key_count = f->header.key_count;
  if (key_count == 0 || key_count > kMaxKeys) {
    // A register without keys has nothing to locate, so its geometry counts as valid and no index
    // file is opened.
    f->geometry_ok = key_count == 0;
    return;
  }
  int error = f->index.Open(FileOf(f->name, ".IX"));
  if (error != kDosOk) {
    f->index_problem = "index file " + FileOf(f->name, ".IX") + " " + OpenFailure(FileOf(f->name, ".IX"), error);
    return;
  }
  int64_t offset = 0;
  int32_t rows = 0;
  for (int key = 1; key <= key_count; ++key) {
    uint8_t raw[kKeyHeaderSize];
    // A key's header stands at the start of its section in row 0, so the next one can be found
    // only after this key's page length has been accepted.
    if (!f->index.ReadAt(offset, raw, sizeof raw)) {
      f->index_problem = "the index file ends before the header of key " + std::to_string(key);
      return;
    }
    IndexKey k;
    k.header = DecodeKeyHeader(raw).value;
    k.key_length = KeyLengthOfPage(k.header.page_length);
    k.section_offset = offset;
    // The key is stored before its length is checked, so a key with an invalid page length is the
    // last in keys, with key_length 0. geometry_ok then stays false and ReadPage refuses every
    // key.
    f->keys.push_back(k);
    if (k.key_length == 0) {
      f->index_problem = "key " + std::to_string(key) + " has page length " +
                         std::to_string(k.header.page_length) +
                         ", which fits no key length 1 to 30";
      return;
    }
    offset += k.header.page_length;
    rows = std::max(rows, k.header.alloc_count);
  }
  // Only after the last key is offset the sum of all page lengths, which is the distance from one
  // row to the next.
  f->row_length = offset;
  f->row_count = rows;
  f->geometry_ok = true;
}

void ReadDescription(RegisterFiles* f) {
  std::string file = FileOf(f->name, ".SYS");
  ReadOnlyFile sys;
  int error = sys.Open(file);
  if (error != kDosOk) {
    f->description_problem = "description " + file + " " + OpenFailure(file, error);
    return;
  }
  std::string bytes(static_cast<size_t>(registers::kDescriptionSize), '\0');
  if (!sys.ReadAt(0, bytes.data(), bytes.size())) {
    f->description_problem = "description " + file + " is " + std::to_string(sys.size()) +
                             " bytes, shorter than " + std::to_string(registers::kDescriptionSize);
    return;
  }
  registers::RegisterDescription d = registers::DecodeDescription(bytes);
  std::string fault = registers::CheckDescription(d);
  if (!fault.empty()) {
    f->description_problem = "description " + file + " is damaged: " + fault;
    return;
  }
  // Set only after CheckDescription found no fault, so a description that is present has passed
  // it; otherwise description_problem says why it is absent.
  f->description = d;
}

void ReadDialog(RegisterFiles* f) {
  ReadOnlyFile dia;
  // A failed open is not reported as a problem; dialog_exists simply stays false.
  if (dia.Open(FileOf(f->name, ".DIA")) != kDosOk) return;
  f->dialog_exists = true;
  f->dialog_size = dia.size();
  // dialog_size keeps the full size, so a caller can tell when dialog holds only the beginning of
  // a larger file.
  size_t kept = static_cast<size_t>(std::min<int64_t>(dia.size(), kDialogKept));
  f->dialog.assign(kept, '\0');
  if (!dia.ReadAt(0, f->dialog.data(), kept)) f->dialog.clear();
}

}  // namespace

std::string LinkedRegisterFile(const std::string& dos_name, FoundRegisterFiles* found) {
  // Looked up with the ones mostly not there first (the dialog file of a
  // register nobody has open, the backups), so that the listing their
  // lookup needs answers for the others too; named data, index, dialog,
  // description, backups.
  constexpr const char* kLookedUp[] = {".DIA", ".IX.BAK", ".DAT.BAK", ".DAT", ".IX", ".SYS"};
  constexpr size_t kNamed[] = {3, 4, 0, 5, 1, 2};  // .DAT, .IX, .DIA, .SYS, .IX.BAK, .DAT.BAK
  std::vector<std::string> files;
  for (const char* extension : kLookedUp) files.push_back(FileOf(dos_name, extension));
  files.push_back(recordmgr::JournalNameFor(dos_name));  // only whether it is there
  const std::vector<platform::NamedFileKind> kinds = platform::KindsOfNamedFiles(files);
  // These indexes follow the order of kLookedUp, as kNamed does, with the journal appended as 6; a
  // change to that list must be carried into both. The journal is missing from kNamed, so a link
  // in its place is not reported here.
  if (found != nullptr) *found = FoundRegisterFiles{kinds[3].exists, kinds[0].exists, kinds[6].exists};
  for (size_t i : kNamed) {
    const std::string& file = files[i];
    const platform::NamedFileKind& kind = kinds[i];
    if (kind.link) {
      return file + " is a symbolic link (a register's files must be plain files); nothing is "
                    "opened through it";
    }
    if (!kind.special.empty()) {
      return file + " is not a regular file (" + kind.special +
             "; a register's files must be plain files); nothing is opened or written over it";
    }
  }
  return "";
}

std::string OpenFailure(const std::string& dos_name, int dos_error) {
  if (dos_error == platform::kDosFileNotFound || dos_error == platform::kDosPathNotFound) {
    return "not found";
  }
  // A refused link or special file arrives as access denied as well, so the name is looked at
  // again to give the real reason before permissions are blamed.
  if (dos_error == platform::kDosAccessDenied) {
    if (platform::IsSymbolicLink(dos_name)) return "is a symbolic link, which is not opened";
    std::string kind = platform::SpecialFileKind(dos_name);
    return kind.empty() ? "access denied (no permission to open it)"
                        : "is not a regular file (" + kind + "), which is not opened";
  }
  return "cannot be opened (DOS error " + std::to_string(dos_error) + ")";
}

std::string ReplayJournalBeside(const std::string& dos_name) {
  registers::WaitOptions options;
  options.give_up_after_ms = 500;
  options.long_wait_notice = [] {};
  recordmgr::Status status = registers::RetryWhileLocked(options, recordmgr::kErrLockFailed, [&] {
    return recordmgr::ReplayJournal(recordmgr::JournalNameFor(dos_name));
  });
  // A lock still held after the 500 ms wait gives "" as well, so an empty result does not prove
  // that the journal was applied.
  if (status.ok() || status.error == recordmgr::kErrLockFailed) return "";
  return "the journal " + recordmgr::JournalNameFor(dos_name) + " could not be applied (record manager error " +
         std::to_string(status.error) + ")";
}

std::string OpenRegisterFiles(const std::string& dos_name, RegisterFiles* f, bool with_dialog) {
  f->name = dos_name;
  std::string data_name = FileOf(dos_name, ".DAT");
  int error = f->data.Open(data_name);
  if (error != kDosOk) return "data file " + data_name + " " + OpenFailure(data_name, error);
  uint8_t raw[kDataHeaderSize];
  if (!f->data.ReadAt(0, raw, sizeof raw)) {
    return "data file " + data_name + " is " + std::to_string(f->data.size()) +
           " bytes, shorter than its 21-byte header";
  }
  f->header = DecodeDataHeader(raw).value;
  f->header_read = true;
  // ReadIndex takes the key count from the header decoded just above. Problems found from here on
  // do not change the result: "" means only that the data header could be read, and callers must
  // look at index_problem and description_problem themselves.
  ReadIndex(f);
  ReadDescription(f);
  if (with_dialog) ReadDialog(f);
  return "";
}

}  // namespace keyrental::admin::repair
