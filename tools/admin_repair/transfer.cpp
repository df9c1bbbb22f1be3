// export and import: a register's posts as CSV (UTF-8) and back.
//
// Export reads the data file directly (the register need not open): the live
// posts in key-1 order, built from the key texts as the index holds them, so
// the listing is right even when an index is damaged.
//
// Import validates the whole file first: the header row must name the
// register's fields (split at --delimiter, or at "," or, when only that
// gives the names, at ";"), every row must have one value per field, each value
// valid UTF-8 that code page 437 can hold, no longer than its field and of
// its field's type as register maintenance reads it (text/field_types.h), and
// no row may give a key that allows no duplicates a text that is already
// taken. Of the desk's KUNDREG and NYCKREG the number is one post's, and a
// KUNDREG Kundnr must be one the desk gives (repair_numbers.h). A row is the same post as one in the register when their key-1
// texts are equal (MatchHeldPosts): refused, or with --replace the post is
// updated. Only then are the rows added, one post each, or the matched posts
// updated, through the register layer (AddPost and UpdatePost keep every
// index in step).
//
// Memory stays flat in the size of the file: import reads it twice, in
// chunks, and keeps of the rows only their compared key texts (see "import"
// below); export keeps the key-1 texts and record numbers of the posts and
// writes the rows a piece at a time.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>

#include "platform/console.h"
#include "text/cp437.h"
#include "text/field_types.h"
#include "platform/dos_files.h"
#include "platform/host_file.h"
#include "platform/program_exit.h"
#include "recordmgr/recordmgr.h"
#include "registers/post.h"
#include "registers/registers.h"
#include "repair.h"
#include "repair_csv.h"
#include "repair_files.h"
#include "repair_layer.h"
#include "repair_lock.h"
#include "repair_numbers.h"
#include "repair_options.h"
#include "sorted_keys.h"
#include "screen/screen.h"

namespace keyrental::admin::repair {
namespace {

using namespace codec;

const char* const kExportHelp =
    "usage: keyrental-admin export [--root DIR] NAME [--csv FILE] [--delimiter C]\n"
    "\n"
    "Writes every live post of the register, in key-1 order, as CSV (RFC 4180,\n"
    "UTF-8, CR LF line ends) to FILE or to standard output: a header row of the\n"
    "field names, then one row per post with one column per field. Reads the\n"
    "data file without changing it; the indexes are not needed.\n"
    "--delimiter C separates the columns with C: ',' (the default), ';' (as\n"
    "spreadsheets with a decimal comma read CSV) or a tab ($'\\t').\n"
    "Exit codes: 0 written, 1 failure (the register or FILE cannot be read or\n"
    "written), 2 usage error.\n";

const char* const kImportHelp =
    "usage: keyrental-admin import [--root DIR] NAME --csv FILE [--delimiter C]\n"
    "                              [--replace] [--page-budget BYTES]\n"
    "\n"
    "Adds every row of the CSV file FILE (RFC 4180, UTF-8, as export writes it)\n"
    "as a new post of the register, keeping every index in step. The first row\n"
    "must name the register's fields in order. --delimiter C separates the\n"
    "columns with C (',', ';' or a tab); without it they are separated by ',',\n"
    "or by ';' when the first row names the fields split at ';' and not at ','.\n"
    "The whole file is refused, before anything changes, when a row has the\n"
    "wrong number of columns, a value is longer than its field or holds a\n"
    "character code page 437 lacks, a value is not of its field's type (I: a\n"
    "whole number, R: a decimal number, D: a date YYMMDD or empty), or a key\n"
    "that allows no duplicates would get a text twice; the message gives the\n"
    "line.\n"
    "Of KUNDREG a Kundnr must be one the desk gives: four digits, 0001 to 9999.\n"
    "A row is the same post as one in the register when its key-1 text equals\n"
    "the post's (NYCKREG and UTREG: the key number, KUNDREG: the customer number,\n"
    "INREG: date and key number): such a row is refused too, and two rows with\n"
    "one key-1 text always are. --replace updates the matched post instead.\n"
    "A number (Kundnr, Nyckelnr) is one post's: two numbers are one when key 1\n"
    "gives them one text (\"K5\" and \"K5 \"), also where key 1 holds more fields.\n"
    "Refused while another program uses the register. FILE is read twice (it\n"
    "must be a regular file); a change to it meanwhile stops the import.\n"
    "--page-budget BYTES gives the record manager BYTES of page buffers (20000,\n"
    "the desk's 8 buffers, to 1073741824) instead of KEYRENTAL_PAGE_BUDGET;\n"
    "without either, 33554432 (32 MiB).\n"
    "Exit codes: 0 imported, 1 refused (the file or the register) or failed,\n"
    "2 usage error.\n";

// Row faults listed before the rest are only counted.
constexpr size_t kFaultsListed = 20;

// Strict UTF-8 to CP437 of one value: "" on success, else the reason.
std::string ToCp437(std::string_view utf8, std::string* cp437) {
  cp437->clear();
  size_t i = 0;
  while (i < utf8.size()) {
    auto lead = static_cast<uint8_t>(utf8[i]);
    if (lead >= 32 && lead < 127) {  // printable ASCII is itself in code page 437
      cp437->push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2
                                 : (lead >> 3) == 0x1E ? 3 : -1;
    if (extra < 0) return "is not valid UTF-8";
    char32_t c = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
    for (int k = 1; k <= extra; ++k) {
      if (i + static_cast<size_t>(k) >= utf8.size()) return "is not valid UTF-8";
      auto next = static_cast<uint8_t>(utf8[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) return "is not valid UTF-8";
      c = (c << 6) | (next & 0x3F);
    }
    const char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      return "is not valid UTF-8";
    }
    // Control characters would move the cursor or drive the printer when
    // the value is shown or printed; the desk's own fields never take them.
    if (c < 32 || c == 127) {
      char code[8];
      std::snprintf(code, sizeof code, "%u", static_cast<unsigned>(c));
      return std::string("holds the control character ") + code + ", which a field cannot hold";
    }
    auto byte = text::UnicodeToCp437(c);
    std::string glyph(utf8.substr(i, static_cast<size_t>(extra) + 1));
    if (!byte) return "holds the character \"" + glyph + "\", which code page 437 lacks";
    // Code page 437's glyphs for the control bytes ("←" is 27, ESC) would be
    // stored as those bytes: refused like the control characters themselves.
    if (*byte < 32 || *byte == 127) {
      return "holds \"" + glyph + "\", which code page 437 stores as the control character " +
             std::to_string(*byte) + ", which a field cannot hold";
    }
    cp437->push_back(static_cast<char>(*byte));
    i += static_cast<size_t>(extra) + 1;
  }
  return "";
}

// Opens the register's files and insists on a usable description. The
// dialog file is not read: export and import take the posts from the files.
bool OpenForTransfer(const std::string& name, RegisterFiles* f, std::ostream& err,
                     const char* command) {
  std::string why = OpenRegisterFiles(name, f, false);
  if (why.empty() && f->header.record_length < kDataHeaderSize) {
    why = "the data file's record length is below 21 (run check)";
  }
  if (why.empty() && !f->description) why = text::Cp437ToUtf8(f->description_problem);
  if (!why.empty()) {
    err << "keyrental-admin: " << command << " " << name << ": " << why << "\n";
    return false;
  }
  return true;
}

std::string FieldName(const registers::RegisterDescription& d, int i) {
  return text::Cp437ToUtf8(d.name[static_cast<size_t>(i - 1)]);
}

// --- export --------------------------------------------------------------------------

// The live posts in key-1 order: their key-1 texts and record numbers only
// (12 bytes and the text a post, with the order), the posts themselves read
// again one at a time while they are written, so memory grows with the key
// texts, not with whole posts. Equal texts in record order, as the index
// holds them.
struct ExportOrder {
  KeyArena keys;                // who: the record number
  std::vector<uint32_t> order;  // entries of `keys` in key-1 order
};

bool ReadExportOrder(const RegisterFiles& f, ExportOrder* order) {
  const registers::RegisterDescription& d = *f.description;
  int32_t last = std::min(std::max(0, f.header.alloc_count), f.RecordsInFile());
  registers::Post post;
  bool fits = true;
  bool ok = f.ScanRecords(last, [&](int32_t rec, std::string_view bytes) {
    if (ChainLinkOf(bytes) != 0) return;
    std::string key;
    if (d.key_count >= 1) {
      registers::UnpackPost(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), post);
      key = registers::BuildKeyText(d, post, 1);
    }
    fits = order->keys.Add(key, rec) && fits;
  });
  order->order = order->keys.Sorted();
  return ok && fits;
}

// Hands the header row and one row per entry to `emit`, in pieces of about
// 1 MiB, so an export of any size holds only one piece. False when a record
// cannot be read or `emit` refuses a piece.
bool WriteExport(const RegisterFiles& f, const ExportOrder& order, char delimiter,
                 const std::function<bool(std::string_view)>& emit) {
  const registers::RegisterDescription& d = *f.description;
  constexpr size_t kPiece = 1 << 20;
  std::vector<std::string> row;
  for (int i = 1; i <= d.field_count; ++i) row.push_back(FieldName(d, i));
  std::string text = FormatCsvRecord(row, delimiter);
  std::string bytes;
  registers::Post post;
  for (uint32_t entry : order.order) {
    if (!f.ReadRecord(order.keys.who[entry], &bytes)) return false;
    registers::UnpackPost(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), post);
    row.clear();
    for (int field = 1; field <= d.field_count; ++field) row.push_back(text::Cp437ToUtf8(post.Field(field)));
    text += FormatCsvRecord(row, delimiter);
    if (text.size() >= kPiece) {
      if (!emit(text)) return false;
      text.clear();
    }
  }
  return emit(text);
}

// --- import --------------------------------------------------------------------------
//
// Import reads the file twice through one open descriptor, holding only one
// chunk of it and one piece of rows at a time:
//
//   pass 1 (checking) reads every record, checks the header and every row
//   (columns, UTF-8, code page 437, widths) and keeps, per row, only its key
//   texts for key 1 and for every key that allows no duplicates (SortedKeys:
//   the text and some 12 bytes a row up to 4 MiB a key, sorted runs in a
//   scratch file past that, so memory stays flat); the live posts of the
//   register give their texts the same way, from a scan of the data file.
//   Duplicates are found by merging the sorted texts, and the faults are
//   listed in the order the rows give them, as before. Pass 1 also keeps a
//   running hash of the records, taken after every piece of rows and at the
//   end of the file.
//
//   pass 2 (storing) reads the file again, converts a piece of rows, and
//   stores it only when the hash of the file up to the piece's end is the
//   one pass 1 took there (the last piece: up to the end of the file). A file
//   changed between the passes (its size or times, or the hash) stops the
//   import there, reported like any stop: the rows stored before it are
//   made durable and stay, and the message says how many and through which
//   line.

// Rows of an import checked and stored a piece at a time (the hash of the
// file is taken after each, the storing pass holds one): 500, or as many as
// the ring has page buffers when a raised page budget gives more.
//
// Rows are made durable together in batches (one lock window and one sync
// of the files each) of at least one piece and at least as many rows as the
// register held at the batch's start. The record manager adds a batch's
// entries to the trees in key order (recordmgr.h, durability), so a commit
// writes each page the batch reached about once; the trees at most double
// from batch to batch, and the pages written in all are about twice the
// trees' size, where one batch a piece in a tree larger than the ring
// wrote most of it at every commit. A power cut takes back at most one
// batch, which the report never counts.
constexpr size_t kImportBatchRows = 500;

size_t ImportBatchRows() {
  const auto buffers = static_cast<size_t>(recordmgr::PageBudget() / recordmgr::kPageBufferBytes);
  return std::max(kImportBatchRows, buffers);
}

// Whether a batch of `in_batch` rows is committed, when the register held
// `posts` at its start and a piece is `piece` rows.
bool BatchFull(size_t in_batch, size_t posts, size_t piece) { return in_batch >= std::max(piece, posts); }

// The faults to show: the first kFaultsListed in their order (the line, or
// the key and the line), and how many there are in all.
class FaultList {
 public:
  void Add(uint64_t order, std::string text) {
    ++count_;
    kept_.push_back({order, std::move(text)});
    if (kept_.size() >= 8 * kFaultsListed) Trim();
  }
  bool empty() const { return count_ == 0; }
  size_t count() const { return count_; }
  std::vector<std::string> First() {
    Trim();
    std::vector<std::string> texts;
    for (auto& fault : kept_) texts.push_back(fault.second);
    return texts;
  }

 private:
  void Trim() {
    std::stable_sort(kept_.begin(), kept_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (kept_.size() > kFaultsListed) kept_.resize(kFaultsListed);
  }
  size_t count_ = 0;
  std::vector<std::pair<uint64_t, std::string>> kept_;
};

// FNV-1a over the records as read (line, fields): what the storing pass
// compares with the checking pass.
class RecordHash {
 public:
  void Add(const CsvRecord& record) {
    Number(static_cast<uint64_t>(record.line));
    Number(record.fields.size());
    for (const std::string& field : record.fields) {
      Number(field.size());
      for (char c : field) Byte(static_cast<uint8_t>(c));
    }
  }
  uint64_t value() const { return hash_; }

 private:
  void Number(uint64_t n) {
    for (int i = 0; i < 8; ++i) Byte(static_cast<uint8_t>(n >> (8 * i)));
  }
  void Byte(uint8_t b) {
    hash_ ^= b;
    hash_ *= 0x100000001b3ULL;
  }
  uint64_t hash_ = 0xcbf29ce484222325ULL;
};

bool UniqueKey(const RegisterFiles& f, int k) {
  return f.geometry_ok && k <= static_cast<int>(f.keys.size()) &&
         f.keys[static_cast<size_t>(k - 1)].header.allow_duplicates == 0;
}

// What an import compares of a register: its description, whether key k
// allows no duplicates, and its records 1 ... last (live or not), read in
// large pieces. From its files read directly (FromFiles) or from the
// register open through the layer (FromOpenRegister).
struct ImportRegister {
  const registers::RegisterDescription* description = nullptr;
  std::function<bool(int)> unique;
  int32_t last = 0;
  std::function<bool(int32_t, const std::function<void(int32_t, std::string_view)>&)> scan;
};

ImportRegister FromFiles(const RegisterFiles& f) {
  ImportRegister r;
  r.description = &*f.description;
  r.unique = [&f](int k) { return UniqueKey(f, k); };
  r.last = std::min(std::max(0, f.header.alloc_count), f.RecordsInFile());
  r.scan = [&f](int32_t last, const std::function<void(int32_t, std::string_view)>& visit) {
    return f.ScanRecords(last, visit);
  };
  return r;
}

constexpr size_t kScanBytes = 1 << 20;  // records read at a time from an open register

ImportRegister FromOpenRegister(registers::RegisterHandle handle) {
  ImportRegister r;
  r.description = &registers::Description(handle);
  recordmgr::Fileblock* fb = registers::RegisterFileblock(handle);
  r.unique = [fb](int k) { return k <= recordmgr::KeyCount(fb) && !recordmgr::AllowsDuplicates(fb, k); };
  r.last = std::max(0, recordmgr::FileLen(fb) - 1);
  r.scan = [fb](int32_t last, const std::function<void(int32_t, std::string_view)>& visit) {
    const auto length = static_cast<size_t>(recordmgr::RecordLength(fb));
    const size_t per_piece = std::max<size_t>(1, kScanBytes / length);
    std::string buffer;
    for (int32_t rec = 1; rec <= last;) {
      const auto count = static_cast<int32_t>(std::min<size_t>(per_piece, static_cast<size_t>(last - rec) + 1));
      buffer.resize(static_cast<size_t>(count) * length);
      if (!recordmgr::GetRecords(fb, rec, count, buffer).ok()) return false;
      for (int32_t i = 0; i < count; ++i) {
        visit(rec + i, std::string_view(buffer).substr(static_cast<size_t>(i) * length, length));
      }
      rec += count;
    }
    return true;
  };
  return r;
}

// The number of the desk's KUNDREG and NYCKREG, compared among the keys as
// key 0 (repair_numbers.h).
constexpr int kNumberKey = 0;

// The keys whose texts are compared: key 1 (the same post), every key that
// allows no duplicates, and of KUNDREG and NYCKREG the number when key 1 is
// more than the number (a number is held by one post, whatever else key 1
// holds).
std::vector<int> ComparedKeys(const ImportRegister& r, NumberedRegister numbered) {
  std::vector<int> keys;
  for (int k = 1; k <= r.description->key_count; ++k) {
    if (k == 1 || r.unique(k)) keys.push_back(k);
  }
  if (numbered != NumberedRegister::kNone && !KeyOneIsTheNumber(*r.description)) keys.push_back(kNumberKey);
  return keys;
}

// The text of key k (kNumberKey: of the number) that rows and posts are compared by.
std::string ComparedText(const registers::RegisterDescription& d, const registers::Post& post, int k) {
  return k == kNumberKey ? NumberText(d, post.Field(1)) : registers::BuildKeyText(d, post, k);
}

std::string FieldNames(const registers::RegisterDescription& d) {
  std::string names;
  for (int i = 1; i <= d.field_count; ++i) names += (i > 1 ? ", " : "") + FieldName(d, i);
  return names;
}

// Whether `record` names the fields of `d` in order (the header row).
bool NamesTheFields(const registers::RegisterDescription& d, const CsvRecord& record) {
  if (static_cast<int>(record.fields.size()) != d.field_count) return false;
  for (int i = 1; i <= d.field_count; ++i) {
    if (record.fields[static_cast<size_t>(i - 1)] != FieldName(d, i)) return false;
  }
  return true;
}

// The separator of a file given without --delimiter: ",", or ";" when the
// first record names the fields split at ";" and not at "," (as a
// spreadsheet with a decimal comma saves a file). Reads the first record of
// `source` once or twice, rewinding it each time after; false when the
// source cannot be read or rewound.
bool DetectDelimiter(const registers::RegisterDescription& d, const CsvSource& source, size_t chunk,
                     const std::function<bool()>& rewind, char* delimiter) {
  *delimiter = ',';
  auto names_fields = [&](char c, bool* failed) {
    CsvReader reader(source, chunk, c);
    CsvRecord record;
    bool named = reader.Next(&record) && NamesTheFields(d, record);
    *failed = reader.read_failed() || !rewind();
    return named;
  };
  bool failed = false;
  if (names_fields(',', &failed) || failed) return !failed;
  if (names_fields(';', &failed)) *delimiter = ';';
  return !failed;
}

// A record that is only a line end: no row when only such records follow it.
bool BlankRecord(const registers::RegisterDescription& d, const CsvRecord& record) {
  return d.field_count > 1 && record.fields.size() == 1 && record.fields[0].empty();
}

// Whether field i's value `cp437` (`given` as the file gives it) is one of
// its type as register maintenance's forms take it (text/field_types.h):
// "" or the reason, after "the value ".
std::string TypeFault(const registers::RegisterDescription& d, int i, const std::string& given,
                      std::string_view cp437) {
  const char type = d.type[static_cast<size_t>(i - 1)];
  const std::string letter(1, static_cast<char>(std::toupper(static_cast<unsigned char>(type))));
  const std::string shown = "\"" + given + "\"";
  switch (text::CheckFieldValue(type, cp437, d.Width(i))) {
    case text::FieldFault::kNone:
      return "";
    case text::FieldFault::kNotWhole:
      return shown + " is not a whole number (type " + letter + ")";
    case text::FieldFault::kWholeOutOfRange:
      return shown + " is outside " + std::to_string(-text::kWholeLimit) + " to " +
             std::to_string(text::kWholeLimit) + " (type " + letter + ")";
    case text::FieldFault::kNotDecimal:
      return shown + " is not a number (type " + letter +
             ": digits with an optional sign, fraction and exponent, as in -12.50 or 1.5e2)";
    case text::FieldFault::kDecimalOutOfRange:
      return shown + " is outside -1.7E38 to 1.7E38 (type " + letter + ")";
    case text::FieldFault::kDecimalTooWide:
      return shown + " would not fit the field's " + std::to_string(d.Width(i)) +
             " characters with the two decimals register maintenance writes (type " + letter + ")";
    case text::FieldFault::kNotDate:
      return shown + " is not a date YYMMDD or empty (type " + letter + ")";
  }
  return "";
}

// A row's values in code page 437 into `post`: "" or the first fault, which
// `each_fault` (when given) gets with every other one. Of the desk's
// KUNDREG (`numbered`) the Kundnr must be one the desk gives.
std::string ConvertRow(const registers::RegisterDescription& d, NumberedRegister numbered,
                       const CsvRecord& record, registers::Post* post,
                       const std::function<void(std::string)>& each_fault = nullptr) {
  const int n = d.field_count;
  std::string at = "line " + std::to_string(record.line);
  if (static_cast<int>(record.fields.size()) != n) {
    std::string fault = at + ": " + std::to_string(record.fields.size()) + " columns, the register has " +
                        std::to_string(n) + " fields (" + FieldNames(d) + ")";
    if (each_fault) each_fault(fault);
    return fault;
  }
  std::string first;
  std::string value;
  for (int i = 1; i <= n; ++i) {
    std::string why = ToCp437(record.fields[static_cast<size_t>(i - 1)], &value);
    if (why.empty() && static_cast<int>(value.size()) > d.Width(i)) {
      why = "is " + std::to_string(value.size()) + " characters long, the field holds " +
            std::to_string(d.Width(i));
    }
    // The desk numbers its customers 0001, 0002 ... and finds the next
    // number from them: any other text would be a customer it cannot number.
    if (why.empty() && i == 1 && numbered == NumberedRegister::kCustomers && !IsDeskCustomerNumber(value)) {
      why = "\"" + record.fields[0] + "\" is not a customer number as the desk gives them (four digits, "
            "0001 to 9999)";
    }
    if (why.empty()) why = TypeFault(d, i, record.fields[static_cast<size_t>(i - 1)], value);
    if (!why.empty()) {
      std::string fault = at + ", column " + std::to_string(i) + " (" + FieldName(d, i) + "): the value " + why;
      if (!each_fault) return fault;
      each_fault(fault);
      if (first.empty()) first = fault;
      continue;
    }
    post->Field(i) = value;
  }
  return first;
}

// What the checking pass learns of the file.
struct CheckedFile {
  std::string syntax_error;  // the reader's "line N: ..."
  bool read_failed = false;
  int header_line = 1;
  size_t rows = 0;                    // rows after the header, without the blank lines at the end
  size_t batch_rows = kImportBatchRows;  // rows a piece (ImportBatchRows)
  size_t held_posts = 0;              // live posts of the register when it was checked
  std::vector<uint64_t> batch_hashes;  // after rows batch_rows, 2 * batch_rows, ...
  uint64_t end_hash = 0;              // at the end of the file
  FaultList faults;
  std::vector<SortedKeys> row_keys;   // per compared key: the rows' texts (who: the line)
  NumberedRegister numbered = NumberedRegister::kNone;  // set before the checking pass
  char delimiter = ',';  // the file's separator: --delimiter, or DetectDelimiter's
};

// Pass 1. Without a description (the register cannot be opened) only the
// syntax is checked.
void CheckFile(CsvReader& reader, const registers::RegisterDescription* d, const std::vector<int>& keys,
               size_t keys_bound, CheckedFile* checked) {
  checked->row_keys.clear();
  for (size_t j = 0; j < keys.size(); ++j) checked->row_keys.emplace_back(keys_bound);
  checked->batch_rows = ImportBatchRows();
  CsvRecord record;
  RecordHash hash;
  registers::Post post;
  uint64_t order = 0;  // the validation faults come in line order
  bool header = true;
  int blank_from = 0;  // blank records not known to end the file: lines blank_from..+blanks
  size_t blanks = 0;
  std::string keys_problem;  // why the texts could not all be kept
  auto fault = [&](std::string text) { checked->faults.Add(order++, std::move(text)); };
  while (reader.Next(&record)) {
    hash.Add(record);
    if (d == nullptr) continue;
    if (header) {
      header = false;
      checked->header_line = record.line;
      if (!NamesTheFields(*d, record)) {
        fault("line " + std::to_string(record.line) +
              ": the header row must name the register's fields in order: " + FieldNames(*d));
      }
      continue;
    }
    if (BlankRecord(*d, record)) {
      if (blanks++ == 0) blank_from = record.line;
      continue;
    }
    // Blank records before a row are rows with one column.
    for (size_t b = 0; b < blanks; ++b) {
      fault("line " + std::to_string(blank_from + static_cast<int>(b)) + ": 1 columns, the register has " +
            std::to_string(d->field_count) + " fields (" + FieldNames(*d) + ")");
    }
    checked->rows += blanks + 1;
    blanks = 0;
    if (ConvertRow(*d, checked->numbered, record, &post, fault).empty() && checked->faults.empty()) {
      for (size_t j = 0; j < keys.size(); ++j) {
        if (!checked->row_keys[j].Add(ComparedText(*d, post, keys[j]), record.line) && keys_problem.empty()) {
          keys_problem = checked->row_keys[j].problem();
        }
      }
    }
    if (checked->rows % checked->batch_rows == 0) checked->batch_hashes.push_back(hash.value());
  }
  checked->syntax_error = reader.error();
  checked->read_failed = reader.read_failed();
  checked->end_hash = hash.value();
  if (d == nullptr) return;
  if (header) fault("line 1: the file is empty; the first row must name the fields (" + FieldNames(*d) + ")");
  if (!keys_problem.empty()) fault("the rows' keys cannot be compared: " + keys_problem);
}

// The live posts' texts of the compared keys (who: the record number), in
// record order; the posts are unpacked one at a time. "" or the fault.
std::string ReadHeldKeys(const ImportRegister& r, const std::vector<int>& keys, size_t keys_bound,
                         std::vector<SortedKeys>* held) {
  const registers::RegisterDescription& d = *r.description;
  held->clear();
  for (size_t j = 0; j < keys.size(); ++j) held->emplace_back(keys_bound);
  registers::Post post;
  std::string kept;  // why a text could not be kept
  bool read = r.scan(r.last, [&](int32_t rec, std::string_view bytes) {
    if (ChainLinkOf(bytes) != 0) return;
    registers::UnpackPost(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), post);
    for (size_t j = 0; j < keys.size(); ++j) {
      if (!(*held)[j].Add(ComparedText(d, post, keys[j]), rec) && kept.empty()) kept = (*held)[j].problem();
    }
  });
  if (!read) return "the data file cannot be read";
  return kept.empty() ? "" : "the keys cannot be compared: " + kept;
}

std::string Shown(std::string_view text) { return "\"" + text::Cp437ToUtf8(std::string(text)) + "\""; }

// A row that updates a held post: the row's number (from 0) and the post's.
struct Replacement {
  uint32_t row = 0;
  int32_t post = 0;
};

// The rule that makes a row the same post as one in the register: equal
// key-1 texts, built as the index builds them (NYCKREG and UTREG: Nyckelnr,
// KUNDREG: Kundnr, INREG: Datum + Nyckelnr). Such a row is refused, or with
// `replace` it updates that post (`replacements`, in row order); a text held
// by several posts cannot say which, and two rows with one text are always
// refused. A register without keys has no such rule.
bool MatchHeldPosts(SortedKeys& rows, SortedKeys& held, bool replace, FaultList* faults,
                    std::vector<Replacement>* replacements) {
  if (!rows.Start() || !held.Start()) return false;
  std::string text;
  while (const KeyEntry* first_entry = rows.Peek()) {
    text = first_entry->text;
    const uint32_t first = first_entry->index;
    const int first_line = first_entry->who;
    rows.Pop();
    for (const KeyEntry* e = rows.Peek(); e != nullptr && e->text == text; rows.Pop(), e = rows.Peek()) {
      faults->Add(static_cast<uint64_t>(e->who), "line " + std::to_string(e->who) + ": its key-1 text " +
                                                      Shown(text) + " is also given by line " +
                                                      std::to_string(first_line));
    }
    while (held.Peek() != nullptr && held.Peek()->text < text) held.Pop();
    std::vector<int32_t> posts;  // the first two that hold the text
    for (const KeyEntry* e = held.Peek(); e != nullptr && e->text == text; held.Pop(), e = held.Peek()) {
      if (posts.size() < 2) posts.push_back(e->who);
    }
    if (posts.empty()) continue;
    std::string line = "line " + std::to_string(first_line);
    if (!replace) {
      faults->Add(static_cast<uint64_t>(first_line), line + ": post " + std::to_string(posts[0]) +
                                                         " already has its key-1 text " + Shown(text) +
                                                         " (--replace updates it)");
    } else if (posts.size() > 1) {
      faults->Add(static_cast<uint64_t>(first_line),
                  line + ": posts " + std::to_string(posts[0]) + " and " + std::to_string(posts[1]) +
                      " both have its key-1 text " + Shown(text) + "; which to replace is not known");
    } else {
      replacements->push_back({first, posts[0]});
    }
  }
  std::sort(replacements->begin(), replacements->end(),
            [](const Replacement& a, const Replacement& b) { return a.row < b.row; });
  return rows.problem().empty() && held.problem().empty();
}

// Key k allows no duplicates (kNumberKey: a number is held by one post): no
// row's text may equal a held one or another row's (the texts of posts
// being replaced, `replaced` sorted, are given up).
bool CheckUniqueKey(const registers::RegisterDescription& d, int k, SortedKeys& rows, SortedKeys& held,
                    const std::vector<int32_t>& replaced, FaultList* faults) {
  if (!rows.Start() || !held.Start()) return false;
  std::string text;
  std::vector<int> lines;  // the rows that give the text
  while (const KeyEntry* first = rows.Peek()) {
    text = first->text;
    lines.clear();
    for (const KeyEntry* e = first; e != nullptr && e->text == text; rows.Pop(), e = rows.Peek()) {
      lines.push_back(e->who);
    }
    while (held.Peek() != nullptr && held.Peek()->text < text) held.Pop();
    int32_t holder = 0;  // the first post that keeps the text
    for (const KeyEntry* e = held.Peek(); e != nullptr && e->text == text; held.Pop(), e = held.Peek()) {
      if (holder == 0 && !std::binary_search(replaced.begin(), replaced.end(), e->who)) holder = e->who;
    }
    std::string given_by = holder != 0 ? "post " + std::to_string(holder) : "line " + std::to_string(lines[0]);
    for (size_t i = holder != 0 ? 0 : 1; i < lines.size(); ++i) {
      const int line = lines[i];
      std::string what = k == kNumberKey ? "its " + FieldName(d, 1) + " " + Shown(text) + " (as key 1 compares it)"
                                         : "key " + std::to_string(k) + " allows no duplicates and its text " +
                                               Shown(text);
      faults->Add((static_cast<uint64_t>(k) << 32) | static_cast<uint32_t>(line),
                  "line " + std::to_string(line) + ": " + what + " is already given by " + given_by);
    }
  }
  return rows.problem().empty() && held.problem().empty();
}

std::string Packed(const registers::RegisterDescription& d, const registers::Post& post) {
  std::array<uint8_t, registers::kStoredPostSize> stored{};
  int length = registers::PackPost(d, post, stored);
  return std::string(reinterpret_cast<const char*>(stored.data()), static_cast<size_t>(length));
}

// A row of a batch to store: the post's stored bytes (a whole Post holds 60
// strings, some 2 KB, however short its fields are), its line, and the post
// it updates (0: a new post).
struct StoredRow {
  std::string bytes;
  int line = 0;
  int32_t replaces = 0;
};

// Pass 2: the rows again, a batch at a time, each batch given only once the
// file up to its end hashes as in pass 1.
class StoringPass {
 public:
  StoringPass(CsvReader& reader, const registers::RegisterDescription& d, const CheckedFile& checked,
              const std::vector<Replacement>& replacements)
      : reader_(reader), d_(d), checked_(checked), replacements_(replacements) {}

  // The next batch into `rows`; false when no row is left, or with `*stop`
  // set when the file is not the one checked.
  bool NextBatch(std::vector<StoredRow>* rows, std::string* stop) {
    rows->clear();
    if (done_) return false;
    if (!header_read_) {
      header_read_ = true;
      if (!reader_.Next(&record_)) return Changed(stop);
      hash_.Add(record_);
    }
    registers::Post post;
    while (rows->size() < checked_.batch_rows && done_rows_ < checked_.rows) {
      if (!reader_.Next(&record_)) return Changed(stop);
      hash_.Add(record_);
      if (BlankRecord(d_, record_)) continue;
      if (!ConvertRow(d_, checked_.numbered, record_, &post).empty()) return Changed(stop);
      StoredRow row;
      row.bytes = Packed(d_, post);
      row.line = record_.line;
      if (next_replacement_ < replacements_.size() && replacements_[next_replacement_].row == done_rows_) {
        row.replaces = replacements_[next_replacement_++].post;
      }
      rows->push_back(std::move(row));
      ++done_rows_;
    }
    if (done_rows_ < checked_.rows) {
      if (hash_.value() != checked_.batch_hashes[done_rows_ / checked_.batch_rows - 1]) return Changed(stop);
      return true;
    }
    // The last batch: what follows it up to the end must be as checked too.
    while (reader_.Next(&record_)) hash_.Add(record_);
    if (!reader_.error().empty() || reader_.read_failed() || hash_.value() != checked_.end_hash) {
      return Changed(stop);
    }
    done_ = true;
    return !rows->empty();
  }
  // Whether `stop` came from a failed read rather than a changed file.
  bool read_failed() const { return reader_.read_failed(); }

 private:
  bool Changed(std::string* stop) {
    done_ = true;
    *stop = reader_.read_failed() ? "the file could not be read again"
                                  : "the file changed after it was checked";
    return false;
  }

  CsvReader& reader_;
  const registers::RegisterDescription& d_;
  const CheckedFile& checked_;
  const std::vector<Replacement>& replacements_;
  CsvRecord record_;
  RecordHash hash_;
  bool header_read_ = false;
  bool done_ = false;
  size_t done_rows_ = 0;
  size_t next_replacement_ = 0;
};

// Gives the next batch of rows; false with `*stop` set, or at the end.
using BatchSource = std::function<bool(std::vector<StoredRow>* rows, std::string* stop)>;

// Adds the new posts and updates the ones the rows replace, in row order,
// through the register layer into the open register `handle`, a batch from
// `next` at a time, and closes the register; returns how many rows were
// done and `*last_line`, the line of the last. `stop` receives why it
// stopped early. The layer may stop the program (ProgramExit) or end it
// with a run-time error: the caller catches those.
size_t StoreBatches(registers::RegisterHandle handle, const registers::RegisterDescription& d, bool replaces,
                    size_t held_posts, const BatchSource& next, int* last_line, std::string* stop) {
  size_t added = 0;
  // UpdatePost leaves the current key on the changed post: one must be chosen.
  if (replaces) registers::SelectKey(handle, 1);
  // The rows reach the disk a batch at a time: `added` counts only rows
  // whose batch was committed, so a stop reports no row that a power cut
  // could still take back.
  (void)registers::BeginBatch(handle);  // fails only for a handle not open
  std::vector<StoredRow> rows;
  size_t in_batch = 0;
  size_t piece = 0;
  int batch_line = 0;  // the line of the batch's last row
  while (stop->empty() && next(&rows, stop)) {
    piece = std::max(piece, rows.size());
    for (const StoredRow& row : rows) {
      int32_t number = row.replaces;
      registers::Post post;
      registers::UnpackPost(d, reinterpret_cast<const uint8_t*>(row.bytes.data()), row.bytes.size(), post);
      registers::Status status;
      if (number == 0) {
        status = registers::AddPost(handle, number, post);
      } else {
        registers::Post old_post;
        registers::ReadPost(handle, number, old_post);
        status = registers::UpdatePost(handle, number, post, old_post);
      }
      if (!status.ok()) {
        *stop = "the register layer did not store a post (" + std::to_string(status.error) + ")";
        break;
      }
      ++in_batch;
      batch_line = row.line;
    }
    if (!stop->empty() || !BatchFull(in_batch, held_posts + added, piece)) continue;
    if (registers::Status committed = registers::CommitBatch(handle); !committed.ok()) {
      *stop = "the posts could not be written to the disk (error " + std::to_string(committed.error) + ")";
      break;
    }
    added += in_batch;
    in_batch = 0;
    *last_line = batch_line;
  }
  // The rows added since the last commit, also those before a stop.
  if (in_batch > 0) {
    if (registers::Status status = registers::CommitBatch(handle); status.ok()) {
      added += in_batch;
      *last_line = batch_line;
    } else if (stop->empty()) {
      *stop = "the posts could not be written to the disk (error " + std::to_string(status.error) + ")";
    }
  }
  // A failed close shows a box, which is reported by the caller.
  (void)registers::CloseRegister(handle);
  return added;
}

// The register layer started single-user on a console of its own that
// answers every message box and keeps its text, for as long as it lives;
// every register is closed again at its end.
class LayerScope {
 public:
  LayerScope() : previous_(&platform::CurrentConsole()) {
    platform::SetConsole(&console_);
    screen::InitScreen();
  }
  ~LayerScope() {
    if (started_) {
      try {
        (void)registers::CloseAllRegisters();  // nothing left open after CloseAll
      } catch (const platform::ProgramExit&) {
      } catch (const platform::RuntimeError&) {
      }
    }
    platform::SetConsole(previous_);
  }
  LayerScope(const LayerScope&) = delete;
  LayerScope& operator=(const LayerScope&) = delete;
  // Starts the record manager and the layer (they may stop the program).
  void Start() {
    started_ = true;
    recordmgr::InitRecordManager();
    registers::ZEKINIT(recordmgr::FreeMemory() - recordmgr::PageBudget(), false);
  }
  // Closes every register; a failed close shows a box.
  void CloseAll() { (void)registers::CloseAllRegisters(); }
  // Adds to `stop` why the layer stopped (the exception caught, when
  // given) and the text of every box.
  void Explain(std::string* stop, const std::string& caught = "") const {
    if (!caught.empty()) *stop = caught;
    for (const std::string& box : console_.boxes()) *stop += "; message: " + text::Cp437ToUtf8(box);
    if (stop->empty() && !console_.boxes().empty()) *stop = "the register layer reported a problem";
  }

 private:
  BoxRecorder console_;
  platform::Console* previous_;
  bool started_ = false;
};

// StoreBatches into the register `name`, opened through the layer for it.
size_t AddPosts(const std::string& name, const registers::RegisterDescription& d, bool replaces,
                size_t held_posts, const BatchSource& next, int* last_line, std::string* stop) {
  LayerScope layer;
  size_t added = 0;
  std::string caught;
  try {
    layer.Start();
    registers::RegisterHandle handle = 0;
    if (!registers::OpenRegister(handle, name.substr(2), name[0]).ok()) {
      *stop = "the register layer did not open the register";
    } else {
      added = StoreBatches(handle, d, replaces, held_posts, next, last_line, stop);
    }
    layer.CloseAll();  // as the close above
  } catch (const platform::ProgramExit&) {
    caught = "the register layer stopped";
  } catch (const platform::RuntimeError& e) {
    caught = "run-time error " + std::to_string(e.number) + ": " + e.what;
  }
  layer.Explain(stop, caught);
  return added;
}

// The reads of the file to import. The separator is chosen from the first
// record (DetectDelimiter reads it and goes back to the start), and the
// checking pass then begins with the bytes read for it instead of reading
// them again, when they are at most `bound` bytes (a chunk: memory stays
// that of a chunk and a record); Rewind after that goes back to the start
// of the file, for the storing pass.
class ImportSource {
 public:
  ImportSource(platform::HostFileReader& file, size_t bound) : file_(file), bound_(bound) {}
  long Read(char* buffer, size_t size) {
    if (at_ < kept_.size()) {
      const size_t n = std::min(size, kept_.size() - at_);
      std::copy_n(kept_.data() + at_, n, buffer);
      at_ += n;
      return static_cast<long>(n);
    }
    const long got = file_.Read(buffer, size);
    if (keeping_ && got > 0) {
      if (kept_.size() + static_cast<size_t>(got) > bound_) {
        Drop();  // too long a first record: the start is read again
      } else {
        kept_.append(buffer, static_cast<size_t>(got));
        at_ = kept_.size();
      }
    }
    return got;
  }
  bool Rewind() {
    if (keeping_) {
      at_ = 0;
      return true;
    }
    std::string().swap(kept_);
    at_ = 0;
    return file_.Rewind();
  }
  // The checking pass starts: the bytes kept are given once more, the rest
  // is read on from the file.
  void EndKeeping() { keeping_ = false; }
  CsvSource Reads() {
    return [this](char* buffer, size_t size) { return Read(buffer, size); };
  }

 private:
  // Keeps nothing from here on: the next Rewind goes back in the file.
  void Drop() {
    keeping_ = false;
    std::string().swap(kept_);
    at_ = 0;
  }

  platform::HostFileReader& file_;
  const size_t bound_;
  std::string kept_;
  size_t at_ = 0;
  bool keeping_ = true;
};

// The checking pass: the separator (without --delimiter, when the
// register's description is known), then every record. -1 when the file
// reads and its syntax holds, else the exit code with the reason printed.
// Without a description only the syntax is checked.
int CheckRows(const RepairOptions& o, ImportSource& source, const std::string& read_problem, size_t chunk,
              size_t keys_bound, std::ostream& err, const registers::RegisterDescription* d,
              const std::vector<int>& keys, CheckedFile* checked) {
  checked->delimiter = o.delimiter;
  if (d != nullptr && !o.delimiter_given &&
      !DetectDelimiter(*d, source.Reads(), chunk, [&source] { return source.Rewind(); }, &checked->delimiter)) {
    err << "keyrental-admin: import: cannot read " << o.csv << ": " << read_problem << "\n";
    return kExitFailure;
  }
  source.EndKeeping();
  {
    CsvReader reader(source.Reads(), chunk, checked->delimiter);
    CheckFile(reader, d, keys, keys_bound, checked);
  }
  if (checked->read_failed) {
    err << "keyrental-admin: import: cannot read " << o.csv << ": " << read_problem << "\n";
    return kExitFailure;
  }
  if (!checked->syntax_error.empty()) {
    err << "keyrental-admin: import " << o.csv << ": " << checked->syntax_error << "; nothing imported\n";
    return kExitFailure;
  }
  return -1;
}

// The rows' faults and their keys against the live posts of `now` and each
// other, then the faults listed. -1 when the import may go on
// (`replacements` set), else the exit code.
int CheckKeys(const std::string& name, const RepairOptions& o, size_t keys_bound, std::ostream& err,
              const ImportRegister& now, const std::vector<int>& keys, CheckedFile* checked,
              std::vector<Replacement>* replacements) {
  FaultList& faults = checked->faults;
  std::vector<SortedKeys> held;
  if (faults.empty()) {
    if (std::string why = ReadHeldKeys(now, keys, keys_bound, &held); !why.empty()) faults.Add(0, why);
  }
  checked->held_posts = held.empty() ? 0 : held[0].size();
  // A failed scratch file ends the comparison; its reason is the fault.
  auto compared = [&faults](bool ok, const SortedKeys& rows, const SortedKeys& posts) {
    if (ok) return;
    const std::string& why = !rows.problem().empty() ? rows.problem() : posts.problem();
    faults.Add(0, "the keys cannot be compared: " + why);
  };
  if (faults.empty() && !keys.empty()) {
    compared(MatchHeldPosts(checked->row_keys[0], held[0], o.replace, &faults, replacements), checked->row_keys[0],
             held[0]);
  }
  if (faults.empty()) {
    std::vector<int32_t> replaced;
    for (const Replacement& r : *replacements) replaced.push_back(r.post);
    std::sort(replaced.begin(), replaced.end());
    for (size_t j = 0; j < keys.size(); ++j) {
      if (keys[j] == kNumberKey || now.unique(keys[j])) {
        compared(CheckUniqueKey(*now.description, keys[j], checked->row_keys[j], held[j], replaced, &faults),
                 checked->row_keys[j], held[j]);
      }
    }
  }
  if (!faults.empty()) {
    size_t count = faults.count();
    std::vector<std::string> first = faults.First();
    for (const std::string& fault : first) err << "keyrental-admin: " << o.csv << ": " << fault << "\n";
    if (count > first.size()) err << "keyrental-admin: ... and " << count - first.size() << " more\n";
    err << "keyrental-admin: import " << name << ": the file is refused; nothing imported\n";
    return kExitFailure;
  }
  std::vector<SortedKeys>().swap(checked->row_keys);  // not needed to store the rows
  return -1;
}

// Everything of an import before the storing pass, in the order of its
// messages: the file's syntax, the register (its data file, a link, the
// lock, its files, the update flag), the rows, then the keys against the
// live posts and each other, the register's files read directly: the way
// that says what keeps the register from being opened. -1 when the import
// may go on (`description`, `checked` and `replacements` are then set),
// else the exit code, with the reason printed. The register's files are
// closed again on return. `read_problem` is the source's reason once a
// read of it failed.
int CheckImport(const std::string& name, const RepairOptions& o, ImportSource& source,
                const std::string& read_problem, size_t chunk, size_t keys_bound, std::ostream& err,
                registers::RegisterDescription* description, CheckedFile* checked,
                std::vector<Replacement>* replacements) {
  // The register is opened (read-only) before the file is read, for the
  // rows' checks; what is wrong with it is reported after the syntax.
  const bool dat_found = platform::Files().GetAttributes(name + ".DAT") == platform::kDosOk;
  const std::string linked = dat_found ? LinkedRegisterFile(name) : "";
  RegisterFiles f;
  std::ostringstream open_error;
  const bool opened = dat_found && linked.empty() && OpenForTransfer(name, &f, open_error, "import");
  checked->numbered = NumberedRegisterOf(name);
  const std::vector<int> keys = opened ? ComparedKeys(FromFiles(f), checked->numbered) : std::vector<int>();
  if (int code = CheckRows(o, source, read_problem, chunk, keys_bound, err, opened ? &*f.description : nullptr,
                           keys, checked);
      code >= 0) {
    return code;
  }
  if (!dat_found) {
    err << "keyrental-admin: import " << name << ": data file " << name << ".DAT not found\n";
    return kExitFailure;
  }
  if (!linked.empty()) {
    err << "keyrental-admin: import " << name << ": " << linked << "; nothing imported\n";
    return kExitFailure;
  }
  {
    RegisterLock lock;
    if (std::string why = lock.Take(name); !why.empty()) {
      err << "keyrental-admin: import " << name << ": " << why << "; nothing imported\n";
      return kExitFailure;
    }
  }
  if (!opened) {
    err << open_error.str();
    return kExitFailure;
  }
  // The posts are read as the register is now, after the lock was free.
  RegisterFiles now;
  if (!OpenForTransfer(name, &now, err, "import")) return kExitFailure;
  if (now.header.update_flag != 0) {
    err << "keyrental-admin: import " << name
        << ": the update flag is set (an interrupted change); run check and rebuild first\n";
    return kExitFailure;
  }
  const ImportRegister held = FromFiles(now);
  if (codec::EncodeDescription(*now.description) != codec::EncodeDescription(*f.description) ||
      ComparedKeys(held, checked->numbered) != keys) {
    err << "keyrental-admin: import " << name
        << ": the register's description changed while the file was checked; nothing imported\n";
    return kExitFailure;
  }
  if (int code = CheckKeys(name, o, keys_bound, err, held, keys, checked, replacements); code >= 0) return code;
  *description = *now.description;
  return -1;
}

}  // namespace

int RunExport(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  RepairOptions o = ParseRepairOptions(args, true, false);
  if (o.help) {
    out << kExportHelp;
    return kExitOk;
  }
  if (!o.error.empty()) return UsageError(err, o.error, kExportHelp);
  if (o.operands.size() != 1) return UsageError(err, "export needs one register NAME", kExportHelp);
  if (!UseExistingRoot(o.root, err)) return kExitUsage;
  std::string name = ResolveRegister(o.operands[0], err);
  if (name.empty()) return kExitUsage;
  RegisterFiles f;
  if (!OpenForTransfer(name, &f, err, "export")) return kExitFailure;
  if (f.header.update_flag == 1) {
    err << "keyrental-admin: export " << name
        << ": note: the update flag is 1 (an interrupted change); the posts are taken from the "
           "data file as it is\n";
  }
  ExportOrder posts;
  if (!ReadExportOrder(f, &posts)) {
    err << "keyrental-admin: export " << name << ": the data file cannot be read\n";
    return kExitFailure;
  }
  if (o.csv.empty()) {
    auto to_out = [&out](std::string_view piece) {
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      return static_cast<bool>(out);
    };
    if (!WriteExport(f, posts, o.delimiter, to_out)) {
      if (!out) return kExitFailure;
      err << "keyrental-admin: export " << name << ": the data file cannot be read\n";
      return kExitFailure;
    }
    return out ? kExitOk : kExitFailure;
  }
  // A new file beside the named one, written piece by piece, synced and
  // renamed over it: an interrupted export leaves the previous file whole.
  bool write_failed = false;
  bool read_ok = true;
  int error = platform::ReplaceHostFileWith(o.csv, [&](const platform::PieceWriter& write) {
    read_ok = WriteExport(f, posts, o.delimiter, [&](std::string_view piece) {
      write_failed = !write(piece);
      return !write_failed;
    });
    return read_ok;
  });
  if (error != platform::kDosOk) {
    if (!read_ok && !write_failed) {
      err << "keyrental-admin: export " << name << ": the data file cannot be read\n";
    } else {
      std::string kind = platform::SpecialHostFileKind(o.csv);
      err << "keyrental-admin: export " << name << ": cannot write " << o.csv
          << (!kind.empty() ? ": not a regular file (" + kind + "); nothing is written over it"
              : error == platform::kDosAccessDenied ? " (access denied, or a symbolic link)"
                                                     : "")
          << "\n";
    }
    return kExitFailure;
  }
  out << "exported " << posts.order.size() << " post(s) of " << name << " to " << o.csv << "\n";
  return kExitOk;
}

int RunImport(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  return RunImport(args, out, err, ImportSeams());
}

namespace {

// What an import takes from its command line and its file for both ways of
// checking and storing.
struct ImportRun {
  const RepairOptions& o;
  const ImportSeams& seams;
  const std::string& name;
  platform::HostFileReader& file;
  const platform::HostFileStamp& checked_stamp;
  ImportSource& source;
  size_t chunk = 0;
  size_t keys_bound = 0;
};

// How far the storing went.
struct Stored {
  size_t added = 0;
  int last_line = 0;
  std::string stop;
};

using Store = std::function<size_t(const BatchSource& next, int* last_line, std::string* stop)>;

// The storing pass once the file was checked: the file as it was checked
// (its stamp, then the hash of each piece), its rows given to `store` a
// batch at a time.
Stored StoreRows(const ImportRun& run, const registers::RegisterDescription& description,
                 const CheckedFile& checked, const std::vector<Replacement>& replacements, const Store& store) {
  if (run.seams.between_passes) run.seams.between_passes();
  Stored stored;
  stored.last_line = checked.header_line;
  platform::HostFileStamp stamp;
  if (!run.file.Stamp(&stamp) || !run.source.Rewind()) {
    stored.stop = "cannot read " + run.o.csv + " again: " + run.file.problem();
  } else if (!(stamp == run.checked_stamp)) {
    stored.stop = run.o.csv + " changed after it was checked";
  } else {
    CsvReader reader(run.source.Reads(), run.chunk, checked.delimiter);
    StoringPass pass(reader, description, checked, replacements);
    size_t batch = 0;
    BatchSource next = [&](std::vector<StoredRow>* rows, std::string* why) {
      if (run.seams.before_batch) run.seams.before_batch(batch++);
      if (pass.NextBatch(rows, why)) return true;
      if (!why->empty()) {
        *why = pass.read_failed() ? "cannot read " + run.o.csv + " again: " + run.file.problem()
                                  : run.o.csv + " changed after it was checked";
      }
      return false;
    };
    stored.added = store(next, &stored.last_line, &stored.stop);
  }
  return stored;
}

int ReportImport(const ImportRun& run, std::ostream& out, std::ostream& err, const CheckedFile& checked,
                 size_t replaced, const Stored& stored) {
  if (!stored.stop.empty()) {
    err << "keyrental-admin: import " << run.name << ": " << stored.stop << "\n";
    err << "keyrental-admin: import " << run.name << ": " << stored.added << " of " << checked.rows
        << " post(s) were added (through line " << stored.last_line << ")\n";
    return kExitFailure;
  }
  out << "imported " << stored.added << " post(s) from " << run.o.csv << " into " << run.name;
  if (run.o.replace) out << " (" << stored.added - replaced << " added, " << replaced << " replaced)";
  out << "\n";
  return kExitOk;
}

// Not opened as it is: the import goes the way that says why.
constexpr int kNotOpened = -2;

// The import through the register opened first, single-user, and held to
// the end: the checking pass, the keys against its posts and the storing
// pass all see it as it is, and its files are opened once. Taken only when
// the register's files are plain ones (LinkedRegisterFile), its dialog file
// is not there (no program has it open), and the layer opens it at the
// first try with no other program's lock on the dialog file it made (a
// station that takes no open guard and opened it meanwhile): anything else
// is kNotOpened, with nothing of the register changed, and the import goes
// through CheckImport, which reports it in its order. The folder claim
// keeps every desk away meanwhile, so holding the register through the
// checks keeps nobody waiting, and no desk can make a journal beside it
// after the look found none (`journal_there`) nor a dialog file where the
// look found none (the import is only made here then).
int ImportIntoOpenRegister(const ImportRun& run, bool journal_there, std::ostream& out, std::ostream& err) {
  CheckedFile checked;
  std::vector<Replacement> replacements;
  Stored stored;
  std::string caught;
  {
    LayerScope layer;
    try {
      layer.Start();
      registers::RegisterHandle handle = 0;
      if (!registers::TryOpenRegister(handle, run.name.substr(2), run.name[0], journal_there, false).ok()) {
        return kNotOpened;
      }
      if (recordmgr::DialogLockedByOthers(registers::RegisterFileblock(handle))) return kNotOpened;
      const ImportRegister now = FromOpenRegister(handle);
      checked.numbered = NumberedRegisterOf(run.name);
      const std::vector<int> keys = ComparedKeys(now, checked.numbered);
      if (int code = CheckRows(run.o, run.source, run.file.problem(), run.chunk, run.keys_bound, err,
                               now.description, keys, &checked);
          code >= 0) {
        return code;
      }
      if (int code = CheckKeys(run.name, run.o, run.keys_bound, err, now, keys, &checked, &replacements);
          code >= 0) {
        return code;
      }
      const registers::RegisterDescription description = *now.description;
      stored = StoreRows(run, description, checked, replacements,
                         [&](const BatchSource& next, int* last_line, std::string* stop) {
                           return StoreBatches(handle, description, !replacements.empty(), checked.held_posts,
                                               next, last_line, stop);
                         });
      layer.CloseAll();
    } catch (const platform::ProgramExit&) {
      caught = "the register layer stopped";
    } catch (const platform::RuntimeError& e) {
      caught = "run-time error " + std::to_string(e.number) + ": " + e.what;
    }
    layer.Explain(&stored.stop, caught);
  }
  return ReportImport(run, out, err, checked, replacements.size(), stored);
}

}  // namespace

int RunImport(std::span<const std::string> args, std::ostream& out, std::ostream& err,
              const ImportSeams& seams) {
  RepairOptions o = ParseRepairOptions(args, true, false, true, true);
  if (o.help) {
    out << kImportHelp;
    return kExitOk;
  }
  if (!o.error.empty()) return UsageError(err, o.error, kImportHelp);
  if (o.operands.size() != 1) return UsageError(err, "import needs one register NAME", kImportHelp);
  if (o.csv.empty()) return UsageError(err, "import needs --csv FILE", kImportHelp);
  if (!UseExistingRoot(o.root, err)) return kExitUsage;
  UsePageBudget(o.page_budget);
  std::string name = ResolveRegister(o.operands[0], err);
  if (name.empty()) return kExitUsage;

  platform::HostFileReader file;
  platform::HostFileStamp checked_stamp;
  // Opened without waiting: a FIFO (which could not be read twice either)
  // or a device is refused at once.
  if (!file.Open(o.csv, &checked_stamp)) {
    std::string why = file.problem();
    if (why.rfind("not a regular file", 0) == 0) why += "; import reads the file twice";
    err << "keyrental-admin: import: cannot read " << o.csv << (why.empty() ? "" : ": " + why) << "\n";
    return kExitFailure;
  }
  // A file smaller than a chunk is read in a piece of its own size (and
  // one read that finds the end): no large buffer is made for it.
  const size_t chunk =
      static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(seams.chunk), checked_stamp.size + 1));
  ImportSource source(file, chunk);
  const ImportRun run{o, seams, name, file, checked_stamp, source, chunk,
                      seams.keys_bound != 0 ? seams.keys_bound : kSortedKeysBound};

  // A dialog file that is there may be another program's (a network
  // desk's that keeps it, a station in the middle of a change): the lock
  // of CheckImport looks at it first.
  FoundRegisterFiles found;
  if (LinkedRegisterFile(name, &found).empty() && found.data && !found.dialog) {
    if (int code = ImportIntoOpenRegister(run, found.journal, out, err); code != kNotOpened) return code;
  }

  registers::RegisterDescription description;
  CheckedFile checked;
  std::vector<Replacement> replacements;
  if (int code = CheckImport(name, o, source, file.problem(), chunk, run.keys_bound, err, &description,
                             &checked, &replacements);
      code >= 0) {
    return code;
  }
  const Stored stored = StoreRows(run, description, checked, replacements,
                                  [&](const BatchSource& next, int* last_line, std::string* stop) {
                                    return AddPosts(name, description, !replacements.empty(), checked.held_posts,
                                                    next, last_line, stop);
                                  });
  return ReportImport(run, out, err, checked, replacements.size(), stored);
}

}  // namespace keyrental::admin::repair
