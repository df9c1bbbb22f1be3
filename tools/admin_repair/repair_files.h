// Read-only access to a register's files for the repair commands.
//
// Reads the three Fileblock files and the description file with small
// readers of our own instead of the record manager (the bytes are decoded
// by the codec, codec/*.h): opening a Fileblock writes the dialog file and
// refuses a register whose update flag is 1, and check and export must read
// a damaged register without changing a byte. Every file is opened
// read-only through the platform file seam.
//
// Invariants: nothing here writes; a value read from a file is never used as
// an offset or a count before it has been range-checked.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"
#include "codec/data_file.h"
#include "codec/dialog_file.h"
#include "codec/index_file.h"
#include "registers/description.h"

namespace keyrental::admin::repair {

// A file opened read-only through the platform seam; closed on destruction.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // DOS error (kDosOk when open). Finds the size at once.
  int Open(std::string_view dos_name);
  void Close();
  bool is_open() const { return handle_ != platform::kNoHandle; }
  int64_t size() const { return size_; }
  // Exactly `count` bytes at `offset`; false when the file ends first or a
  // call fails.
  bool ReadAt(int64_t offset, void* buffer, size_t count) const;

 private:
  platform::DosHandle handle_ = platform::kNoHandle;
  int64_t size_ = 0;
};

// The layouts of the files, as the codec decodes them.
using codec::CompareEntries;
using codec::DataHeader;
using codec::EncodeKeyHeader;
using codec::EncodePage;
using codec::Item;
using codec::KeyHeader;
using codec::Page;
// The page in `size` bytes at `bytes` of a key with key length K, every
// field as stored (codec::DecodePage; its fault is not needed here).
inline Page DecodePage(const uint8_t* bytes, size_t size, int key_length) {
  return codec::DecodePage(codec::Bytes(bytes, size), key_length).value;
}
// The first four bytes of a record or page: a chain link, or 0 in a live post.
inline int32_t ChainLinkOf(std::string_view bytes) {
  return codec::DecodeChainLink(codec::Bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
      .value;
}
inline int32_t ChainLinkOf(const std::vector<uint8_t>& bytes) {
  return codec::DecodeChainLink(bytes).value;
}

// One key of the index file as its header places it.
struct IndexKey {
  KeyHeader header;
  int key_length = 0;          // 0 when the page length is invalid
  int64_t section_offset = 0;  // in every row
};

// A register's files opened read-only. `Open` fills what could be read;
// fields stay empty when a file is missing or damaged, with the reason in the
// matching `*_problem`.
struct RegisterFiles {
  std::string name;  // DOS base name, "C:\ZEK\NYCKEL\DATA\KUNDREG"

  ReadOnlyFile data;
  DataHeader header;
  bool header_read = false;

  ReadOnlyFile index;
  std::vector<IndexKey> keys;  // keys[0] is key 1; only the keys whose header could be placed
  bool geometry_ok = false;    // every key header read and valid: rows can be located
  std::string index_problem;
  int64_t row_length = 0;
  int32_t row_count = 0;       // the largest allocCount

  std::optional<registers::RegisterDescription> description;
  std::string description_problem;  // missing, short, or a fault CheckDescription names

  bool dialog_exists = false;
  std::string dialog;  // the dialog file's bytes (at most 1 MB kept)
  int64_t dialog_size = 0;

  // Whole records in the data file, the header record not counted.
  int32_t RecordsInFile() const;
  // Record `rec` into `bytes` (record_length bytes); false past the end.
  bool ReadRecord(int32_t rec, std::string* bytes) const;
  // Page `page` of key `key` (1-based) into `bytes` (page length bytes).
  bool ReadPage(int key, int32_t page, std::vector<uint8_t>* bytes) const;
  // Calls `visit(rec, bytes)` for records 1..last in order, reading in large
  // pieces. Stops early (false) when a read fails.
  bool ScanRecords(int32_t last, const std::function<void(int32_t, std::string_view)>& visit) const;
};

// Applies the redo journal beside the register `dos_name` when a desk
// stopped inside its window (recordmgr ReplayJournal), so that check and
// rebuild see every transaction the desk reported. A live window of a
// running desk holds the journal: waited for briefly, then left. Returns ""
// or why the journal could not be applied.
std::string ReplayJournalBeside(const std::string& dos_name);

// Opens the register `dos_name` read-only. Returns "" or why the register
// cannot be examined at all (no data file, header unreadable). Without
// `with_dialog` the dialog file is not looked at (dialog_exists false), for
// a reader that has no use for it.
std::string OpenRegisterFiles(const std::string& dos_name, RegisterFiles* files, bool with_dialog = true);

// The first of the register's files (data, index, dialog, description and
// rebuild's backups) that is a symbolic link, as "FILE is a symbolic link
// ...; nothing is opened through it", or that is there but is not a regular
// file (a folder, a device, a FIFO, a socket), as "FILE is not a regular
// file (a FIFO; ...)"; "" when none is. The file services refuse such
// names, so the tools refuse the register before they start. With
// `found`: which of the data and dialog files are there, and the desks'
// journal beside the register (recordmgr::JournalNameFor), from the same
// lookup.
struct FoundRegisterFiles {
  bool data = false;
  bool dialog = false;
  bool journal = false;
};
std::string LinkedRegisterFile(const std::string& dos_name, FoundRegisterFiles* found = nullptr);

// Why an open of `dos_name` failed with `dos_error`, for messages.
std::string OpenFailure(const std::string& dos_name, int dos_error);

// DOS name + extension ("C:\...\KUNDREG" + ".IX").
inline std::string FileOf(const std::string& base, const char* extension) {
  return base + extension;
}

}  // namespace keyrental::admin::repair
