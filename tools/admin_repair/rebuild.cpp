// rebuild: every index of a register anew from its live records.
//
// The live posts are the data records 1..N whose first field is 0, N being
// the whole records in the data file: a record that an interrupted add had
// already written (after allocCount, or taken from the deleted-record chain)
// is kept as a post, and a record whose first field an interrupted delete had
// already set is deleted. A record after allocCount was never reported and
// may have reached the disk only in part (a power cut in the middle of its
// write): it is kept only when it is whole (WholeAfterCommit), otherwise it
// is deleted and reported as torn. Nothing else is lost that reached the
// data file.
//
// Order of the writes, so that an interruption is seen by the next open or
// the next check:
//   1. the register's lock (byte 0 of NAME.DIA) is taken and held, and no
//      other process may have the register's files open (repair_lock.h);
//   2. everything is read and checked (the data file's records, the key
//      lengths, the texts of every key without duplicates sorted and
//      compared); any refusal here changes nothing;
//   3. NAME.IX.BAK becomes the previous index (a hard link, else a copy);
//      NAME.DAT.BAK a copy of the data file when the data file must change;
//   4. the new index is written to NAME.IX.NEW, one key at a time (its
//      texts read from the data file and sorted, its tree written page by
//      page as it is made), and synced; a failure removes NAME.IX.NEW and
//      leaves the register as it was;
//   5. the data file's update flag is set to 1 and synced;
//   6. NAME.IX.NEW replaces NAME.IX (one rename; a symbolic link there is
//      refused) and the folder is synced;
//   7. the data file's chain links and size are written and synced, then the
//      header with update flag 0, synced too;
//   8. NAME.DIA, when it existed, is cut to its lock byte (an empty change
//      log), so nothing of the old files is replayed over the new ones.
//
// Memory: one key's texts at a time, (key length + 9) bytes a live post,
// plus 4 bytes a record for the chain; the tree's pages are not held.
#include <algorithm>
#include <filesystem>
#include <ostream>

#include "text/cp437.h"
#include "platform/dos_names.h"
#include "registers/post.h"
#include "repair.h"
#include "repair_files.h"
#include "repair_index.h"
#include "repair_lock.h"

namespace keyrental::admin::repair {
namespace {

using namespace codec;
using platform::Files;
using platform::kDosOk;

std::string Quoted(std::string_view cp437) { return "\"" + text::Cp437ToUtf8(cp437) + "\""; }

// A file opened read/write through the seam, closed on destruction.
class WritableFile {
 public:
  ~WritableFile() { Close(); }
  int Open(const std::string& dos_name) {
    return Files().Open(dos_name, platform::OpenMode::kCompatibility, &handle_);
  }
  int Create(const std::string& dos_name) { return Files().Create(dos_name, &handle_); }
  int WriteAt(int64_t offset, const void* bytes, size_t count) {
    int64_t position = 0;
    if (int error = Files().Seek(handle_, offset, platform::SeekFrom::kStart, &position)) {
      return error;
    }
    size_t done = 0;
    if (int error = Files().Write(handle_, bytes, count, &done)) return error;
    return done == count ? kDosOk : platform::kDosGeneralFailure;
  }
  // Cuts the file at `offset` (a write of 0 bytes there).
  int TruncateAt(int64_t offset) {
    int64_t position = 0;
    if (int error = Files().Seek(handle_, offset, platform::SeekFrom::kStart, &position)) {
      return error;
    }
    size_t done = 0;
    return Files().Write(handle_, "", 0, &done);
  }
  // Positioned, without moving the file position.
  int PutAt(int64_t offset, const void* bytes, size_t count) {
    size_t done = 0;
    if (int error = Files().WriteAt(handle_, offset, bytes, count, &done)) return error;
    return done == count ? kDosOk : platform::kDosGeneralFailure;
  }
  int Sync() { return Files().Sync(handle_); }
  int Close() {
    if (handle_ == platform::kNoHandle) return kDosOk;
    int error = Files().Close(handle_);
    handle_ = platform::kNoHandle;
    return error;
  }

 private:
  platform::DosHandle handle_ = platform::kNoHandle;
};

struct KeyPlan {
  int key_length = 0;
  bool duplicates = true;
  KeyHeader header;  // of the index written
  int height = 0;
};

// One key's texts of the live posts, compact: each a length byte and
// key-length bytes of text, with its record number; `order` sorts them.
class KeyTexts {
 public:
  KeyTexts(int key_length, size_t expected) : stride_(static_cast<size_t>(key_length) + 1) {
    bytes_.reserve(expected * stride_);
    recs_.reserve(expected);
  }
  void Add(std::string_view text, int32_t rec) {
    text = text.substr(0, stride_ - 1);
    bytes_.push_back(static_cast<char>(text.size()));
    bytes_.append(text);
    bytes_.append(stride_ - 1 - text.size(), '\0');
    recs_.push_back(rec);
  }
  size_t size() const { return recs_.size(); }
  // By text, then record number: the order of a key with duplicates, and
  // for a key without them the order once no two texts are equal.
  void Sort() {
    order_.resize(recs_.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<uint32_t>(i);
    std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
      return CompareEntries(Text(a), recs_[a], Text(b), recs_[b], true) < 0;
    });
  }
  // The i-th text and record in sorted order.
  std::string_view SortedText(size_t i) const { return Text(order_[i]); }
  int32_t SortedRec(size_t i) const { return recs_[order_[i]]; }

 private:
  std::string_view Text(uint32_t i) const {
    const char* at = bytes_.data() + static_cast<size_t>(i) * stride_;
    return {at + 1, static_cast<uint8_t>(at[0])};
  }
  size_t stride_;
  std::string bytes_;
  std::vector<int32_t> recs_;
  std::vector<uint32_t> order_;
};

// Whether `bytes`, the record at file offset `offset` after allocCount,
// reached the disk whole. Such a record was never reported; a power cut in
// the middle of the write that made it leaves each sector of the write
// (codec::kSectorSize; the record manager splits no write inside a sector)
// written or unwritten, and unwritten means zeros, the file having grown
// there. A stored post has no zeros but its fields' end bytes
// and the rest of the record (registers/post.h), so a lost sector shows as
// empty fields, a field cut short, or fields moved. The record is whole when
// it is a stored post as the layer writes it and each sector holding part of
// its fields (texts and end bytes) holds something of the record but zeros:
// then every byte of the fields is as written, and the rest is zeros either
// way. A whole record whose fields meet a sector with zeros only (its last
// text ending just before a sector boundary with empty fields behind it, or
// empty first fields just after one) cannot be told from a torn one and is
// dropped too: a torn post kept would be worse than one never reported lost.
bool WholeAfterCommit(const registers::RegisterDescription& d, std::string_view bytes,
                      int64_t offset) {
  const auto* record = reinterpret_cast<const uint8_t*>(bytes.data());
  const int end = registers::StoredFieldsEnd(d, record, bytes.size());
  if (end < 0) return false;
  const int64_t first = (offset + registers::kPostHeaderSize) / kSectorSize;
  const int64_t last = (offset + end - 1) / kSectorSize;
  for (int64_t sector = first; sector <= last; ++sector) {
    const int64_t from = std::max(offset, sector * kSectorSize) - offset;
    const int64_t to = std::min(offset + static_cast<int64_t>(bytes.size()), (sector + 1) * kSectorSize) - offset;
    std::string_view part = bytes.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    if (part.find_first_not_of('\0') == std::string_view::npos) return false;
  }
  return true;
}

// What a data record is to rebuild.
enum class RecordKind { kDeleted, kHole, kTorn, kLive };

struct DataPlan {
  int32_t alloc = 0;           // the new allocCount: whole records in the file
  int64_t cut_at = -1;         // truncate the file here (a partly written record), or -1
  bool new_chain = false;      // the deleted-record chain is made anew
  std::vector<int32_t> deleted;  // ascending
  int32_t live = 0;
  int32_t holes = 0;           // records of zeros only, taken as deleted
  std::vector<int32_t> torn;   // records after allocCount not whole, taken as deleted
  int32_t kept_after = 0;      // live posts after allocCount
  bool changes = false;        // anything but the update flag changes
};

// Whether the chain from the header reaches exactly the deleted records.
bool ChainMatches(const RegisterFiles& f, const std::vector<int32_t>& first_field, int32_t alloc,
                  size_t deleted) {
  std::vector<char> seen(static_cast<size_t>(alloc) + 1, 0);
  size_t count = 0;
  for (int32_t at = f.header.first_free; at != -1;) {
    if (at < 1 || at > alloc || seen[static_cast<size_t>(at)]) return false;
    seen[static_cast<size_t>(at)] = 1;
    ++count;
    at = first_field[static_cast<size_t>(at)];
    if (at == 0) return false;
  }
  return count == deleted && static_cast<int64_t>(count) == f.header.free_count;
}

// Ascending record numbers as ranges, "7, 9..12, 300"; after 20 ranges the
// rest is counted, not listed.
std::string Ranges(const std::vector<int32_t>& numbers) {
  constexpr int kListed = 20;
  std::string text;
  int ranges = 0;
  for (size_t i = 0; i < numbers.size();) {
    size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (ranges == kListed) {
      text += ", and " + std::to_string(numbers.size() - i) + " more";
      break;
    }
    text += (ranges > 0 ? ", " : "") + std::to_string(numbers[i]);
    if (j > i) text += ".." + std::to_string(numbers[j]);
    ++ranges;
    i = j + 1;
  }
  return text;
}

std::string Refuse(const std::string& why) { return why + "; nothing changed"; }

class Rebuilder {
 public:
  Rebuilder(const std::string& name, std::ostream& out) : name_(name), out_(out) {}

  std::string Run() {
    if (Files().GetAttributes(name_ + ".DAT") != kDosOk) {
      return Refuse("data file " + name_ + ".DAT not found");
    }
    if (std::string why = LinkedRegisterFile(name_); !why.empty()) return Refuse(why);
    if (std::string why = lock_.Take(name_); !why.empty()) return Refuse(why);
    if (std::string why = OpenRegisterFiles(name_, &f_); !why.empty()) return Refuse(why);
    if (std::string why = CheckUsable(); !why.empty()) return Refuse(why);
    if (std::string why = PlanData(); !why.empty()) return Refuse(why);
    if (std::string why = PlanKeys(); !why.empty()) return Refuse(why);
    return Write();
  }

 private:
  RecordKind KindOf(int32_t rec, std::string_view bytes) const {
    if (ChainLinkOf(bytes) != 0) return RecordKind::kDeleted;
    // A record of nothing but zeros is no post: it is room the file grew
    // by whose record never reached the disk (a power cut, the disk having
    // written a later record first). It joins the deleted ones.
    if (bytes.find_first_not_of('\0') == std::string_view::npos) return RecordKind::kHole;
    if (rec > f_.header.alloc_count &&
        !WholeAfterCommit(*f_.description, bytes, static_cast<int64_t>(rec) * f_.header.record_length)) {
      return RecordKind::kTorn;
    }
    return RecordKind::kLive;
  }

  std::string CheckUsable() {
    const DataHeader& h = f_.header;
    if (h.record_length < kDataHeaderSize) {
      return "the data file's record length " + std::to_string(h.record_length) +
             " is below 21, so its records cannot be found";
    }
    if (h.key_count > kMaxKeys) {
      return "the data file states " + std::to_string(h.key_count) + " keys (at most 100)";
    }
    if (!f_.description) {
      return text::Cp437ToUtf8(f_.description_problem) +
             "; the description is needed to build the key texts";
    }
    const registers::RegisterDescription& d = *f_.description;
    if (d.key_count > h.key_count) {
      return "the description has " + std::to_string(d.key_count) + " keys, the data file " +
             std::to_string(h.key_count);
    }
    int32_t needed = registers::StoredPostLength(d);
    if (h.record_length < needed || h.record_length > registers::kStoredPostSize) {
      return "stored posts need " + std::to_string(needed) + " bytes, the record length is " +
             std::to_string(h.record_length);
    }
    return "";
  }

  std::string PlanData() {
    const DataHeader& h = f_.header;
    DataPlan& p = data_;
    p.alloc = f_.RecordsInFile();
    int64_t tail = f_.data.size() % h.record_length;
    if (tail != 0) p.cut_at = (static_cast<int64_t>(p.alloc) + 1) * h.record_length;
    first_field_.assign(static_cast<size_t>(p.alloc) + 1, 0);
    bool ok = f_.ScanRecords(p.alloc, [&](int32_t rec, std::string_view bytes) {
      first_field_[static_cast<size_t>(rec)] = ChainLinkOf(bytes);
      switch (KindOf(rec, bytes)) {
        case RecordKind::kDeleted:
          p.deleted.push_back(rec);
          break;
        case RecordKind::kHole:
          p.deleted.push_back(rec);
          ++p.holes;
          break;
        case RecordKind::kTorn:
          p.deleted.push_back(rec);
          p.torn.push_back(rec);
          break;
        case RecordKind::kLive:
          ++p.live;
          if (rec > h.alloc_count) ++p.kept_after;
          break;
      }
    });
    if (!ok) return "the data file cannot be read";
    p.new_chain = !ChainMatches(f_, first_field_, p.alloc, p.deleted.size());
    p.changes = p.new_chain || p.alloc != h.alloc_count || p.cut_at >= 0;
    return "";
  }

  // Key `k`'s texts of every live post, in record order; false when the
  // data file cannot be read.
  bool ReadTexts(int k, KeyTexts* texts) const {
    const registers::RegisterDescription& d = *f_.description;
    registers::Post post;
    return f_.ScanRecords(data_.alloc, [&](int32_t rec, std::string_view bytes) {
      if (KindOf(rec, bytes) != RecordKind::kLive) return;
      registers::UnpackPost(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), post);
      texts->Add(registers::BuildKeyText(d, post, k), rec);
    });
  }

  // The texts of key `k` (none for a key the description lacks), sorted.
  std::string SortedTexts(int k, KeyTexts* texts) const {
    if (k <= f_.description->key_count && !ReadTexts(k, texts)) {
      return "the data file cannot be read";
    }
    texts->Sort();
    return "";
  }

  std::string PlanKeys() {
    const registers::RegisterDescription& d = *f_.description;
    int key_count = f_.header.key_count;
    plans_.resize(static_cast<size_t>(key_count));
    for (int k = 1; k <= key_count; ++k) {
      KeyPlan& plan = plans_[static_cast<size_t>(k - 1)];
      bool old_ok = f_.index.is_open() && k <= static_cast<int>(f_.keys.size()) &&
                    f_.keys[static_cast<size_t>(k - 1)].key_length != 0;
      int needed = k <= d.key_count ? std::max(1, registers::KeyTextLength(d, k)) : 1;
      if (old_ok && f_.keys[static_cast<size_t>(k - 1)].key_length >= needed) {
        plan.key_length = f_.keys[static_cast<size_t>(k - 1)].key_length;
        plan.duplicates = f_.keys[static_cast<size_t>(k - 1)].header.allow_duplicates != 0;
      } else if (k <= d.key_count) {
        plan.key_length = needed;
        plan.duplicates = true;
        notes_.push_back("key " + std::to_string(k) +
                         ": its header is unreadable or its key length too short; made with "
                         "key length " +
                         std::to_string(needed) + " and duplicates allowed");
      } else {
        return "key " + std::to_string(k) +
               " is not in the description and its header in the index file cannot be read";
      }
      if (plan.duplicates || k > d.key_count) continue;
      // A key without duplicates is refused now, before anything changes,
      // when two posts have one text.
      KeyTexts texts(plan.key_length, static_cast<size_t>(data_.live));
      if (std::string why = SortedTexts(k, &texts); !why.empty()) return why;
      for (size_t i = 1; i < texts.size(); ++i) {
        if (texts.SortedText(i) == texts.SortedText(i - 1)) {
          return "key " + std::to_string(k) + " allows no duplicates, but records " +
                 std::to_string(texts.SortedRec(i - 1)) + " and " +
                 std::to_string(texts.SortedRec(i)) + " both have the key text " +
                 Quoted(texts.SortedText(i)) +
                 " (export the posts, correct them and import them into a new register)";
        }
      }
    }
    return "";
  }

  // NAME.IX.NEW: each key's tree in its section of the rows, pages written
  // as they are made; then zeros where a key has fewer pages than the
  // file has rows, and row 0 with the key headers. DOS error or 0, with
  // `*why` set when the data file could not be read.
  int WriteNewIndex(WritableFile& out, std::string* why) {
    int64_t row_length = 0;
    std::vector<int64_t> section(plans_.size());
    for (size_t k = 0; k < plans_.size(); ++k) {
      section[k] = row_length;
      row_length += PageLength(plans_[k].key_length);
    }
    for (size_t k = 0; k < plans_.size(); ++k) {
      KeyPlan& plan = plans_[k];
      KeyTexts texts(plan.key_length, static_cast<size_t>(data_.live));
      *why = SortedTexts(static_cast<int>(k) + 1, &texts);
      if (!why->empty()) return platform::kDosGeneralFailure;
      const int32_t length = PageLength(plan.key_length);
      size_t at = 0;
      int error = kDosOk;
      StreamIndex(
          static_cast<int64_t>(texts.size()),
          [&](IndexEntry* e) {
            e->text.assign(texts.SortedText(at));
            e->rec = texts.SortedRec(at);
            ++at;
          },
          plan.key_length, plan.duplicates,
          [&](int32_t number, const Page& page) {
            std::string bytes = EncodePage(page, plan.key_length, length);
            error = out.PutAt(number * row_length + section[k], bytes.data(), bytes.size());
            return error == kDosOk;
          },
          &plan.header, &plan.height);
      if (error != kDosOk) return error;
    }
    int32_t rows = 0;
    for (const KeyPlan& plan : plans_) rows = std::max(rows, plan.header.alloc_count);
    for (size_t k = 0; k < plans_.size(); ++k) {
      const std::string zeros(static_cast<size_t>(PageLength(plans_[k].key_length)), '\0');
      for (int32_t row = plans_[k].header.alloc_count + 1; row <= rows; ++row) {
        if (int error = out.PutAt(row * row_length + section[k], zeros.data(), zeros.size())) {
          return error;
        }
      }
    }
    std::string row0;
    for (const KeyPlan& plan : plans_) {
      std::string part(static_cast<size_t>(PageLength(plan.key_length)), '\0');
      EncodeKeyHeader(plan.header,
                      std::span<uint8_t, kKeyHeaderSize>(reinterpret_cast<uint8_t*>(part.data()), kKeyHeaderSize));
      row0 += part;
    }
    return out.PutAt(0, row0.data(), row0.size());
  }

  std::string Host(const std::string& extension) const {
    return platform::HostPath(name_ + extension);
  }

  std::string Write() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string ix = name_ + ".IX";
    const bool has_index = f_.header.key_count > 0;
    const bool old_index = fs::exists(Host(".IX"), ec);

    // 3. backups.
    if (has_index && old_index) {
      fs::remove(Host(".IX.BAK"), ec);
      fs::create_hard_link(Host(".IX"), Host(".IX.BAK"), ec);
      if (ec) {
        ec.clear();
        fs::copy_file(Host(".IX"), Host(".IX.BAK"), fs::copy_options::overwrite_existing, ec);
      }
      if (ec) return Refuse("cannot keep " + ix + ".BAK: " + ec.message());
    }
    if (data_.changes) {
      fs::copy_file(Host(".DAT"), Host(".DAT.BAK"), fs::copy_options::overwrite_existing, ec);
      if (ec) return Refuse("cannot keep " + name_ + ".DAT.BAK: " + ec.message());
    }

    // 4. the new index beside the old one.
    if (has_index) {
      WritableFile out;
      std::string why;
      int error = out.Create(ix + ".NEW");
      if (error == kDosOk) error = WriteNewIndex(out, &why);
      if (error == kDosOk) error = out.Sync();
      int close_error = out.Close();
      if (error == kDosOk) error = close_error;
      if (error != kDosOk) {
        Files().Delete(ix + ".NEW");
        if (!why.empty()) return Refuse(why);
        return Refuse("cannot write " + ix + ".NEW (DOS error " + std::to_string(error) + ")");
      }
    }

    // 5. the data file says a change is under way.
    f_.data.Close();
    f_.index.Close();
    WritableFile data;
    if (int error = data.Open(name_ + ".DAT")) {
      Files().Delete(ix + ".NEW");
      return Refuse("cannot open " + name_ + ".DAT for writing (DOS error " +
                    std::to_string(error) + ")");
    }
    const uint8_t one = 1;
    int flag_error = data.WriteAt(kDataUpdateFlag, &one, 1);
    if (flag_error == kDosOk) flag_error = data.Sync();
    if (int error = flag_error) {
      Files().Delete(ix + ".NEW");
      return Refuse("cannot write " + name_ + ".DAT (DOS error " + std::to_string(error) + ")");
    }

    // 6. the new index in place.
    if (has_index) {
      int error = Files().Rename(ix + ".NEW", ix);
      if (error == kDosOk) error = Files().SyncFolderOf(ix);
      if (error != kDosOk) {
        return "cannot put " + ix + ".NEW in place of " + ix + " (DOS error " +
               std::to_string(error) + (error == platform::kDosAccessDenied ? ", or a symbolic link" : "") +
               "); the update flag is 1, run rebuild again";
      }
    }

    // 7. the data file: chain, size, then the header with update flag 0.
    const int32_t rl = f_.header.record_length;
    int error = kDosOk;
    if (data_.cut_at >= 0) error = data.TruncateAt(data_.cut_at);
    DataHeader header = f_.header;
    header.alloc_count = data_.alloc;
    if (data_.new_chain) {
      header.first_free = data_.deleted.empty() ? -1 : data_.deleted.front();
      header.free_count = static_cast<int32_t>(data_.deleted.size());
      for (size_t i = 0; error == kDosOk && i < data_.deleted.size(); ++i) {
        uint8_t link[kChainLinkSize];
        EncodeChainLink(i + 1 < data_.deleted.size() ? data_.deleted[i + 1] : kChainEnd, link);
        error = data.WriteAt(static_cast<int64_t>(data_.deleted[i]) * rl, link, sizeof link);
      }
    }
    header.update_flag = 0;
    uint8_t raw[kDataHeaderSize];
    EncodeDataHeader(header, raw);
    if (error == kDosOk) error = data.Sync();
    if (error == kDosOk) error = data.WriteAt(0, raw, sizeof raw);
    if (error == kDosOk) error = data.Sync();
    int close_error = data.Close();
    if (error == kDosOk) error = close_error;
    if (error != kDosOk) {
      return "cannot write " + name_ + ".DAT (DOS error " + std::to_string(error) +
             "); the update flag is 1, run rebuild again";
    }
    // 8. no change log of the old files may be replayed over the new ones.
    if (!lock_.created()) {
      if (int dia_error = lock_.ResetDialog()) {
        return "the indexes are rebuilt, but " + name_ + ".DIA could not be emptied (DOS error " +
               std::to_string(dia_error) + "); delete it before the register is opened";
      }
    }
    Report(old_index);
    return "";
  }

  void Report(bool old_index) {
    const DataHeader& h = f_.header;
    out_ << name_ << ": rebuilt\n";
    out_ << "  data: " << data_.live << " live post(s), " << data_.deleted.size()
         << " deleted record(s)" << (data_.new_chain ? "; deleted-record chain made anew" : "")
         << "\n";
    if (data_.alloc > h.alloc_count) {
      out_ << "  data: record(s) " << h.alloc_count + 1 << ".." << data_.alloc
           << " after allocCount (an interrupted add)";
      if (data_.torn.empty()) {
        out_ << " kept\n";
      } else {
        out_ << ": " << data_.kept_after << " kept, " << data_.torn.size() << " torn, dropped ("
             << Ranges(data_.torn) << ")\n";
      }
    } else if (data_.alloc < h.alloc_count) {
      out_ << "  data: allocCount " << h.alloc_count << " lowered to " << data_.alloc
           << ", the records in the file\n";
    }
    if (data_.cut_at >= 0) out_ << "  data: a partly written record at the end removed\n";
    if (data_.holes > 0) {
      out_ << "  data: " << data_.holes << " record(s) of zeros only (never written) taken as deleted\n";
    }
    if (data_.changes) out_ << "  previous data file kept as " << name_ << ".DAT.BAK\n";
    for (size_t k = 0; k < plans_.size(); ++k) {
      const KeyHeader& key = plans_[k].header;
      out_ << "  key " << k + 1 << ": " << key.entry_count << " entries, " << key.alloc_count
           << " page(s), height " << plans_[k].height << "\n";
    }
    for (const std::string& note : notes_) out_ << "  " << note << "\n";
    if (old_index && !plans_.empty()) out_ << "  previous index kept as " << name_ << ".IX.BAK\n";
    if (!lock_.created()) {
      out_ << "  note: " << name_
           << ".DIA was present: emptied to its lock byte; make sure no keyrental has the "
              "register open\n";
    }
  }

  std::string name_;
  std::ostream& out_;
  RegisterLock lock_;
  RegisterFiles f_;
  DataPlan data_;
  std::vector<int32_t> first_field_;
  std::vector<KeyPlan> plans_;
  std::vector<std::string> notes_;
};

}  // namespace

std::string RebuildRegister(const std::string& dos_name, std::ostream& out) {
  // What the journal holds goes in first: a rebuild from the files alone
  // would lose the reported transactions whose writes had not reached them.
  if (std::string why = ReplayJournalBeside(dos_name); !why.empty()) return why;
  return Rebuilder(dos_name, out).Run();
}

}  // namespace keyrental::admin::repair
