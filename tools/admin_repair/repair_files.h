// Read-only access to a register's files for the repair commands.
//
// Owns the decoding of the three Fileblock files (layouts in
// recordmgr/formats.h) and of the description file, done here with small
// readers of our own instead of the record manager: opening a Fileblock
// writes the dialog file and refuses a register whose update flag is 1, and
// check and export must read a damaged register without changing a byte.
// Every file is opened read-only through the platform file seam.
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
#include "recordmgr/formats.h"
#include "registers/description.h"

namespace keyrental::admin::repair {

constexpr int kMaxItems = 62;       // items in a full page
constexpr int kMinItems = 31;       // items in every page but the root
constexpr int kMaxTreeHeight = 8;   // the record manager's position path
constexpr int kMaxFileKeys = 100;   // keys of a Fileblock
constexpr int kMaxKeyLength = 30;   // characters of a key text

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

// The data file header (record 0, first 21 bytes).
struct DataHeader {
  int32_t first_free = -1;
  int32_t free_count = 0;
  int32_t alloc_count = 0;
  int32_t record_length = 0;
  int32_t stored_key_count = 0;  // the 4-byte field as stored
  int key_count = 0;             // its low byte, the number that counts
  uint8_t update_flag = 0;
};
DataHeader DecodeDataHeader(const uint8_t* bytes);
void EncodeDataHeader(const DataHeader& header, uint8_t* bytes);

// A key header (26 bytes in row 0 of the index file).
struct KeyHeader {
  int32_t first_free = -1;
  int32_t free_count = 0;
  int32_t alloc_count = 0;
  int32_t page_length = 0;
  int32_t root_page = 0;
  uint8_t allow_duplicates = 0;
  uint8_t reserved = 0;
  int32_t entry_count = 0;
};
KeyHeader DecodeKeyHeader(const uint8_t* bytes);
void EncodeKeyHeader(const KeyHeader& header, uint8_t* bytes);
// K for a page length L = 6 + 62 (K + 9), 1 <= K <= 30; 0 when L fits none.
int KeyLengthOfPage(int32_t page_length);

// A page in packed form.
struct Item {
  int32_t rec = 0;
  int32_t child = 0;          // right child; 0 in a leaf
  uint8_t stored_length = 0;  // the key-length byte as stored (may exceed K)
  std::string text;           // the significant characters, at most K
};
struct Page {
  int16_t item_count = 0;     // as stored (may be out of range)
  int32_t left_child = 0;
  std::vector<Item> items;    // min(item_count, 62) items when item_count >= 0
};
// Decodes a page of a key with key length K from `size` bytes (at least the
// page length).
Page DecodePage(const uint8_t* bytes, size_t size, int key_length);
// The page length L of bytes: header and items packed, the rest zero.
std::string EncodePage(const Page& page, int key_length, int32_t page_length);

// Engine order of two index entries: bytes compared unsigned, a prefix before
// the longer text; equal texts by record number when duplicates are allowed.
int CompareEntries(std::string_view a, int32_t rec_a, std::string_view b, int32_t rec_b,
                   bool duplicates);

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

// Opens the register `dos_name` read-only. Returns "" or why the register
// cannot be examined at all (no data file, header unreadable).
std::string OpenRegisterFiles(const std::string& dos_name, RegisterFiles* files);

// DOS name + extension ("C:\...\KUNDREG" + ".IX").
inline std::string FileOf(const std::string& base, const char* extension) {
  return base + extension;
}

}  // namespace keyrental::admin::repair
