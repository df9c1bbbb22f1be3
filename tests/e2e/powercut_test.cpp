// Power cuts in the middle of the desk's work. The program runs on a file
// seam that records every write, truncation, name change and sync of the
// register files (and where the receipt is printed). A cut after any prefix
// of those calls is then played onto a copy of the registers as a disk
// would leave it: everything synced before the cut, plus, of what was not
// yet synced, a random prefix of the calls (a disk writing in order), a
// random subset of them (a disk cache that reorders its pages), or a random
// subset with holes: of a write that grew a file only some 512-byte sectors
// reached the disk, the others read as zeros. The copy is
// opened with the record manager; it must either open clean and hold a
// state the register had between two changes, or refuse with 10010 and,
// after keyrental-admin rebuild, hold every post as before or as after the
// change in flight. A check by keyrental-admin must find nothing wrong.
// Nothing reported done (the receipt printed, the task or import finished)
// may be lost: at that moment every register must be synced, or the
// transaction's entry in the redo journal (DESK.JNL, captured and cut like
// the registers) synced and the registers as the journal's replay leaves
// them hold it. The copies are checked through the replay the desk's open
// makes, and a replay itself is recorded and cut too.
//
// The short form tries a sample of cut points per task and the cut before
// every sync; KEYRENTAL_LONG=1 tries every cut point with more variants each.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "admin.h"
#include "app/loans.h"
#include "app/lending.h"
#include "desk_fixture.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "recordmgr/errors.h"
#include "recordmgr/recordmgr.h"
#include "registers/registers.h"
#include "repair.h"

namespace keyrental::app::testing {
namespace {

namespace fs = std::filesystem;
namespace rm = recordmgr;
using platform::DosHandle;

const std::vector<std::string> kRegisters = {"NYCKREG", "KUNDREG", "UTREG", "INREG", "HISTREG"};

bool LongRun() {
  const char* value = std::getenv("KEYRENTAL_LONG");
  return value != nullptr && std::string(value) == "1";
}

// --- what the program asked of the disk ---------------------------------------------

struct Op {
  enum Kind { kWrite, kTruncate, kLink, kUnlink, kRename, kSync, kSyncFolder, kReport } kind;
  int inode = -1;        // data calls and syncs
  int64_t offset = 0;    // write / truncate
  std::string bytes;     // write
  std::string name, to;  // name calls (file names in the data folder)
  bool IsData() const { return kind == kWrite || kind == kTruncate; }
  bool IsName() const { return kind == kLink || kind == kUnlink || kind == kRename; }
};

// Files as a disk holds them: names in the data folder pointing at inodes.
struct Disk {
  std::map<std::string, int> names;
  std::map<int, std::string> data;

  void Apply(const Op& op) {
    switch (op.kind) {
      case Op::kWrite: {
        std::string& s = data[op.inode];
        size_t at = static_cast<size_t>(op.offset);
        if (s.size() < at + op.bytes.size()) s.resize(at + op.bytes.size(), '\0');
        std::copy(op.bytes.begin(), op.bytes.end(), s.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      }
      case Op::kTruncate: data[op.inode].resize(static_cast<size_t>(op.offset), '\0'); break;
      case Op::kLink: names[op.name] = op.inode; break;
      case Op::kUnlink: names.erase(op.name); break;
      case Op::kRename: {
        auto it = names.find(op.name);
        if (it != names.end()) {
          int inode = it->second;
          names.erase(it);
          names[op.to] = inode;
        }
        break;
      }
      default: break;
    }
  }
  // `op`, a write made when its file was `grown_from` bytes long, of which
  // only the sectors `kept` answers for reached the disk where the write grew
  // the file; a sector left out holds what the disk had there (zeros where the
  // file grew). The file's new size reached the disk.
  void ApplyInSectors(const Op& op, int64_t grown_from, const std::function<bool()>& kept) {
    std::string& s = data[op.inode];
    const int64_t end = op.offset + static_cast<int64_t>(op.bytes.size());
    if (static_cast<int64_t>(s.size()) < end) s.resize(static_cast<size_t>(end), '\0');
    for (int64_t sector = op.offset / kSector; sector * kSector < end; ++sector) {
      const int64_t from = std::max(op.offset, sector * kSector);
      const int64_t to = std::min(end, (sector + 1) * kSector);
      if (to > grown_from && !kept()) continue;
      std::copy_n(op.bytes.begin() + (from - op.offset), to - from, s.begin() + from);
    }
  }
  static constexpr int64_t kSector = 512;

  const std::string* File(const std::string& name) const {
    auto it = names.find(name);
    if (it == names.end()) return nullptr;
    auto d = data.find(it->second);
    static const std::string empty;
    return d == data.end() ? &empty : &d->second;
  }
};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Records the calls on the files of one folder; everything else passes.
// Syncs are recorded, not made: the live files need not reach the disk.
class PowerCutRecorder : public platform::FileSystemWrapper {
 public:
  PowerCutRecorder(platform::FileSystem& target, std::string folder)
      : FileSystemWrapper(target), folder_(std::move(folder)) {
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      int inode = next_inode_++;
      initial.names[Upper(entry.path().filename().string())] = inode;
      initial.data[inode] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    current_ = initial.names;
  }

  Disk initial;
  std::vector<Op> ops;

  int Create(std::string_view n, DosHandle* h) override {
    int error = target().Create(n, h);
    if (error != platform::kDosOk) return error;
    std::optional<std::string> name = Tracked(n);
    if (!name) {
      if (Upper(std::string(n)).find("PRINTFIL") != std::string::npos) ops.push_back({Op::kReport});
      return error;
    }
    auto it = current_.find(*name);
    if (it != current_.end()) {
      ops.push_back({Op::kTruncate, it->second, 0});
    } else {
      int inode = next_inode_++;
      current_[*name] = inode;
      ops.push_back({Op::kLink, inode, 0, "", *name});
    }
    handles_[*h] = current_[*name];
    return error;
  }
  // The journal is made this way (the dialog files too, which stay out of
  // the record as before: a cut copy starts without them).
  int CreateNew(std::string_view n, DosHandle* h) override {
    int error = target().CreateNew(n, h);
    if (error != platform::kDosOk) return error;
    std::optional<std::string> name = Tracked(n);
    if (name && *name == "DESK.JNL") {
      int inode = next_inode_++;
      current_[*name] = inode;
      ops.push_back({Op::kLink, inode, 0, "", *name});
      handles_[*h] = inode;
    }
    return error;
  }
  int Open(std::string_view n, platform::OpenMode m, DosHandle* h) override {
    int error = target().Open(n, m, h);
    if (error != platform::kDosOk) return error;
    if (std::optional<std::string> name = Tracked(n)) {
      auto it = current_.find(*name);
      if (it != current_.end()) handles_[*h] = it->second;
    }
    return error;
  }
  int Duplicate(DosHandle h, DosHandle* d) override {
    int error = target().Duplicate(h, d);
    if (error == platform::kDosOk && handles_.count(h) != 0) handles_[*d] = handles_[h];
    return error;
  }
  int Close(DosHandle h) override {
    handles_.erase(h);
    return target().Close(h);
  }
  int Write(DosHandle h, const void* b, size_t c, size_t* d) override {
    auto it = handles_.find(h);
    if (it == handles_.end()) return target().Write(h, b, c, d);
    int64_t at = 0;
    target().Seek(h, 0, platform::SeekFrom::kCurrent, &at);
    int error = target().Write(h, b, c, d);
    if (error != platform::kDosOk) return error;
    if (c == 0) {
      ops.push_back({Op::kTruncate, it->second, at});
    } else if (*d > 0) {
      ops.push_back({Op::kWrite, it->second, at, std::string(static_cast<const char*>(b), *d)});
    }
    return error;
  }
  int Sync(DosHandle h) override {
    auto it = handles_.find(h);
    if (it == handles_.end()) return target().Sync(h);
    ops.push_back({Op::kSync, it->second});
    return platform::kDosOk;
  }
  int SyncFolderOf(std::string_view n) override {
    if (!Tracked(n)) return target().SyncFolderOf(n);
    ops.push_back({Op::kSyncFolder});
    return platform::kDosOk;
  }
  int Delete(std::string_view n) override {
    int error = target().Delete(n);
    std::optional<std::string> name = Tracked(n);
    if (error == platform::kDosOk && name) {
      current_.erase(*name);
      ops.push_back({Op::kUnlink, -1, 0, "", *name});
    }
    return error;
  }
  int Rename(std::string_view f, std::string_view t) override {
    int error = target().Rename(f, t);
    std::optional<std::string> from = Tracked(f), to = Tracked(t);
    if (error == platform::kDosOk && from && to) {
      current_[*to] = current_[*from];
      current_.erase(*from);
      ops.push_back({Op::kRename, -1, 0, "", *from, *to});
    }
    return error;
  }

 private:
  // The file name when the DOS name is a file directly in the folder.
  std::optional<std::string> Tracked(std::string_view dos_name) const {
    std::string host = platform::HostPath(dos_name);
    size_t slash = host.find_last_of('/');
    if (slash == std::string::npos || host.substr(0, slash) != folder_) return std::nullopt;
    return Upper(host.substr(slash + 1));
  }

  std::string folder_;
  std::map<std::string, int> current_;
  std::map<DosHandle, int> handles_;
  int next_inode_ = 1;
};

// --- what the files hold -----------------------------------------------------------------

using Live = std::map<int32_t, std::string>;  // live record number -> its bytes

int32_t I32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return static_cast<int32_t>(v);
}

// The live records of a data file as its header counts them.
Live LiveRecords(const std::string& dat) {
  Live live;
  if (dat.size() < 21) return live;
  int32_t alloc = I32(dat, 8), length = I32(dat, 12);
  if (length < 21) return live;
  for (int32_t rec = 1; rec <= alloc; ++rec) {
    size_t at = static_cast<size_t>(rec) * static_cast<size_t>(length);
    if (at + static_cast<size_t>(length) > dat.size()) break;
    if (I32(dat, at) == 0) live[rec] = dat.substr(at, static_cast<size_t>(length));
  }
  return live;
}

// --- the redo journal, read as the format describes it ------------------------------

uint32_t Crc(std::string_view bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

uint32_t U32(const std::string& s, size_t at) { return static_cast<uint32_t>(I32(s, at)); }
uint64_t U64(const std::string& s, size_t at) { return U32(s, at) | static_cast<uint64_t>(U32(s, at + 4)) << 32; }

struct Image {
  int kind = 0;      // 1 write, 2 truncation, 3 flag
  std::string file;  // the file's name in the folder (UTREG.DAT)
  uint32_t offset = 0;
  std::string bytes;
};

// The images of the journal's live entries (of the header's epoch, in
// sequence from 1, each with a good CRC), in order.
std::vector<Image> LiveImages(const std::string* journal) {
  std::vector<Image> images;
  if (journal == nullptr || journal->size() < 512 || journal->compare(0, 8, "KRDESKJL") != 0 ||
      U32(*journal, 24) != Crc(std::string_view(*journal).substr(0, 24))) {
    return images;
  }
  const uint64_t epoch = U64(*journal, 16);
  size_t at = 512;
  for (uint32_t sequence = 1; at + 24 <= journal->size(); ++sequence) {
    const size_t length = U32(*journal, at + 12);
    if (U64(*journal, at) != epoch || U32(*journal, at + 8) != sequence || length < 24 ||
        length > journal->size() - at ||
        U32(*journal, at + length - 4) != Crc(std::string_view(*journal).substr(at, length - 4))) {
      break;
    }
    const uint32_t count = U32(*journal, at + 16);
    size_t p = at + 20;
    for (uint32_t i = 0; i < count; ++i) {
      Image image;
      image.kind = static_cast<uint8_t>((*journal)[p]);
      const size_t name_length = static_cast<uint8_t>((*journal)[p + 1]);
      std::string name = journal->substr(p + 2, name_length);
      image.file = Upper(name.substr(name.find_last_of('\\') + 1));
      image.offset = U32(*journal, p + 2 + name_length);
      const size_t n = U32(*journal, p + 6 + name_length);
      image.bytes = journal->substr(p + 10 + name_length, n);
      p += 10 + name_length + n;
      images.push_back(std::move(image));
    }
    at += length;
  }
  return images;
}

// The registers' data files as a replay of `disk`'s journal leaves them
// (file name -> bytes), for the registers it names whose flag is 1.
std::map<std::string, std::string> Replayed(const Disk& disk) {
  std::map<std::string, std::string> files;
  std::vector<Image> images = LiveImages(disk.File("DESK.JNL"));
  bool skip = false;
  for (const Image& image : images) {
    if (image.kind == 3) {
      const std::string* dat = disk.File(image.file);
      skip = dat == nullptr || dat->size() <= 20 || (*dat)[20] != 1;
      if (!skip && files.count(image.file) == 0) files[image.file] = *dat;
      continue;
    }
    if (skip) continue;
    if (files.count(image.file) == 0) {
      const std::string* bytes = disk.File(image.file);
      files[image.file] = bytes != nullptr ? *bytes : std::string();
    }
    std::string& s = files[image.file];
    if (image.kind == 2) {
      s.resize(image.offset, '\0');
    } else {
      if (s.size() < image.offset + image.bytes.size()) s.resize(image.offset + image.bytes.size(), '\0');
      std::copy(image.bytes.begin(), image.bytes.end(), s.begin() + image.offset);
    }
  }
  return files;
}

// For each prefix of the calls (0 ... n), whether each register was between
// changes there and what it held: nothing unsynced and update flag 0, or
// named by the live entries of a journal with nothing unsynced, holding what
// the journal's replay makes of it (a transaction whose entry is synced is
// done, whatever of its writes in place reached the disk).
struct Timeline {
  std::vector<std::map<std::string, std::optional<Live>>> at;  // [prefix][register]
};

Timeline BuildTimeline(const PowerCutRecorder& rec) {
  Timeline t;
  Disk now = rec.initial;
  std::map<int, int> unsynced;             // inode -> data calls not yet synced
  std::map<std::string, int> unsynced_names;  // file name -> name calls not yet synced
  auto snapshot = [&] {
    std::map<std::string, std::optional<Live>> states;
    auto journal = now.names.find("DESK.JNL");
    const bool journal_quiet = journal == now.names.end() ||
                               (unsynced[journal->second] == 0 && unsynced_names["DESK.JNL"] == 0);
    std::map<std::string, std::string> replayed;
    if (journal_quiet) replayed = Replayed(now);
    for (const std::string& r : kRegisters) {
      const std::string* dat = now.File(r + ".DAT");
      bool quiet = dat != nullptr && dat->size() > 20 && (*dat)[20] == 0;
      for (const char* ext : {".DAT", ".IX"}) {
        auto it = now.names.find(r + ext);
        if (it != now.names.end() && unsynced[it->second] != 0) quiet = false;
        if (unsynced_names[r + ext] != 0) quiet = false;
      }
      if (quiet) {
        states[r] = LiveRecords(*dat);
      } else if (replayed.count(r + ".DAT") != 0) {
        states[r] = LiveRecords(replayed[r + ".DAT"]);
      } else {
        states[r] = std::nullopt;
      }
    }
    t.at.push_back(states);
  };
  snapshot();
  for (const Op& op : rec.ops) {
    now.Apply(op);
    if (op.IsData()) ++unsynced[op.inode];
    if (op.IsName()) {
      ++unsynced_names[op.name];
      if (!op.to.empty()) ++unsynced_names[op.to];
    }
    if (op.kind == Op::kSync) unsynced[op.inode] = 0;
    if (op.kind == Op::kSyncFolder) unsynced_names.clear();
    snapshot();
  }
  return t;
}

// How the unsynced calls reach the disk at a cut.
enum class Cut {
  kInOrder,    // a random prefix of them
  kReordered,  // a random subset of the data calls
  kHoles,      // a random subset, and of each write that grew its file a random subset of sectors
  kNothing,    // none of them
};

const char* CutName(Cut mode) {
  switch (mode) {
    case Cut::kInOrder: return "in order";
    case Cut::kReordered: return "reordered";
    case Cut::kHoles: return "reordered, with holes";
    case Cut::kNothing: return "nothing unsynced";
  }
  return "?";
}

// The disk after a cut following the first `cut` calls. Names change in
// order (a journal).
Disk CutDisk(const PowerCutRecorder& rec, size_t cut, Cut mode, std::mt19937& rng) {
  Disk disk = rec.initial;
  std::vector<size_t> pending;
  // The size of each file as the program saw it before each write.
  std::map<int, int64_t> size;
  for (const auto& [inode, bytes] : rec.initial.data) size[inode] = static_cast<int64_t>(bytes.size());
  std::map<size_t, int64_t> grown_from;
  for (size_t i = 0; i < cut; ++i) {
    const Op& op = rec.ops[i];
    if (op.kind == Op::kWrite) {
      grown_from[i] = size[op.inode];
      size[op.inode] = std::max(size[op.inode], op.offset + static_cast<int64_t>(op.bytes.size()));
    } else if (op.kind == Op::kTruncate) {
      size[op.inode] = op.offset;
    } else if (op.kind == Op::kLink) {
      size[op.inode] = 0;
    }
    if (op.IsData() || op.IsName()) {
      pending.push_back(i);
    } else if (op.kind == Op::kSync || op.kind == Op::kSyncFolder) {
      std::vector<size_t> keep;
      for (size_t p : pending) {
        const Op& q = rec.ops[p];
        bool durable = op.kind == Op::kSync ? q.IsData() && q.inode == op.inode : q.IsName();
        if (durable) disk.Apply(q);
        else keep.push_back(p);
      }
      pending.swap(keep);
    }
  }
  if (mode == Cut::kNothing) return disk;
  if (mode == Cut::kInOrder) {
    size_t k = std::uniform_int_distribution<size_t>(0, pending.size())(rng);
    for (size_t i = 0; i < k; ++i) disk.Apply(rec.ops[pending[i]]);
    return disk;
  }
  size_t names = 0;
  for (size_t p : pending) names += rec.ops[p].IsName() ? 1 : 0;
  size_t names_kept = std::uniform_int_distribution<size_t>(0, names)(rng);
  size_t seen_names = 0;
  for (size_t p : pending) {
    const Op& q = rec.ops[p];
    if (q.IsName()) {
      if (seen_names++ < names_kept) disk.Apply(q);
    } else if (std::bernoulli_distribution(0.5)(rng)) {
      const bool grows = q.kind == Op::kWrite &&
                         q.offset + static_cast<int64_t>(q.bytes.size()) > grown_from[p];
      if (mode == Cut::kHoles && grows) {
        std::bernoulli_distribution sector_kept(std::uniform_real_distribution<double>(0, 1)(rng));
        disk.ApplyInSectors(q, grown_from[p], [&] { return sector_kept(rng); });
      } else {
        disk.Apply(q);
      }
    }
  }
  return disk;
}

// The start of a record's fields, printable.
std::string ShowRecord(const std::string& bytes, size_t count = 24) {
  std::string visible;
  for (char c : bytes.substr(4, count)) visible.push_back(c >= 32 && c < 127 ? c : '.');
  return visible;
}

std::string ShowLive(const Live& live) {
  std::string text;
  for (const auto& [rec, bytes] : live) text += " " + std::to_string(rec) + "=" + ShowRecord(bytes);
  return text.empty() ? " (none)" : text;
}

class PowerCutTest : public DeskTest {
 protected:
  void TearDown() override {
    platform::SetFiles(nullptr);
    ::unsetenv("KEYRENTAL_SYNC");
    DeskTest::TearDown();
  }

  std::string DataFolder() const { return root_ + "/C/ZEK/NYCKEL/DATA"; }

  // Runs `work` with the calls recorded.
  void Record(const std::function<void()>& work) {
    recorder_.emplace(platform::Files(), DataFolder());
    platform::SetFiles(&*recorder_);
    work();
    platform::SetFiles(nullptr);
  }

  // Plays the cut points onto copies; returns how many disks were tried.
  // The header row of KUNDREG's export (written to `csv`), with its line
  // end: the first line of an import file; "" when the export failed.
  std::string CustomerHeaderRow(const std::string& csv) {
    std::ostringstream out, err;
    if (admin::RunAdmin({"export", "--root", root_, "KUNDREG", "--csv", csv}, out, err) != 0) {
      ADD_FAILURE() << err.str();
      return "";
    }
    std::ifstream in(csv, std::ios::binary);
    std::string header;
    std::getline(in, header);
    return header + "\n";
  }

  int Sweep(const std::string& task) {
    const PowerCutRecorder& rec = *recorder_;
    Timeline timeline = BuildTimeline(rec);
    const size_t n = rec.ops.size();
    EXPECT_GT(n, 5u) << task << ": too few calls recorded to cut";

    std::set<std::string> touched;
    {
      Disk end = rec.initial;
      for (const Op& op : rec.ops) end.Apply(op);
      for (const std::string& r : kRegisters) {
        const std::string* a = rec.initial.File(r + ".DAT");
        const std::string* b = end.File(r + ".DAT");
        if (a == nullptr || b == nullptr || LiveRecords(*a) != LiveRecords(*b)) touched.insert(r);
      }
    }
    EXPECT_FALSE(touched.empty()) << task << ": no register changed";

    // Done means on the disk: every register between changes (in place, or
    // through the journal) when the receipt is printed and when the task has
    // ended, and what the last receipt reported is what the end holds.
    size_t last_report = n;
    for (size_t i = 0; i < n; ++i) {
      if (rec.ops[i].kind != Op::kReport) continue;
      last_report = i;
      for (const std::string& r : touched) {
        EXPECT_TRUE(timeline.at[i][r].has_value())
            << task << ": " << r << " not on the disk when the receipt was printed (call " << i << ")";
      }
    }
    for (const std::string& r : touched) {
      EXPECT_TRUE(timeline.at[n][r].has_value()) << task << ": " << r << " not on the disk at the end";
      if (last_report < n && timeline.at[last_report][r] && timeline.at[n][r]) {
        EXPECT_EQ(ShowLive(*timeline.at[last_report][r]), ShowLive(*timeline.at[n][r]))
            << task << ": " << r << " at the end is not what the receipt reported";
      }
    }
    if (HasFailure()) return 0;

    std::vector<size_t> cuts;
    int variants = 1;
    if (LongRun()) {
      for (size_t c = 0; c <= n; ++c) cuts.push_back(c);
      variants = 4;
    } else {
      std::mt19937 pick(seed_);
      std::set<size_t> chosen;
      size_t want = std::min<size_t>(n + 1, 40);
      while (chosen.size() < want) chosen.insert(std::uniform_int_distribution<size_t>(0, n)(pick));
      // And the cut just before each sync: the most unsynced calls to lose
      // or reorder (in a long change they are few among the cut points).
      for (size_t c = 0; c < n; ++c) {
        if (rec.ops[c].kind == Op::kSync) chosen.insert(c);
      }
      cuts.assign(chosen.begin(), chosen.end());
    }

    const std::string copy_root = root_ + "-cut";
    fs::remove_all(copy_root);
    fs::create_directories(copy_root);
    fs::copy(root_ + "/C", copy_root + "/C", fs::copy_options::recursive);
    const std::string copy_data = copy_root + "/C/ZEK/NYCKEL/DATA";
    std::mt19937 rng(seed_ + 1);
    int tried = 0;
    ::setenv("KEYRENTAL_SYNC", "off", 1);  // the copies are only read back
    for (size_t cut : cuts) {
      for (int v = 0; v < 3 * variants; ++v) {
        const Cut mode = static_cast<Cut>(v % 3);
        Disk disk = CutDisk(rec, cut, mode, rng);
        fs::remove_all(copy_data);
        fs::create_directories(copy_data);
        for (const auto& [name, inode] : disk.names) {
          std::ofstream(copy_data + "/" + name, std::ios::binary) << *disk.File(name);
        }
        ++tried;
        std::string where = task + ", cut after call " + std::to_string(cut) + " of " +
                            std::to_string(n) + ", " + CutName(mode);
        CheckCopy(copy_root, touched, timeline, cut, where);
        if (HasFailure()) break;
      }
      if (HasFailure()) break;
    }
    ::unsetenv("KEYRENTAL_SYNC");
    platform::SetDataRoot(root_);
    rm::ResetRecordManagerForTest();
    fs::remove_all(copy_root);
    std::printf("power cut, %s: %zu calls, %zu cut points, %d disks tried\n", task.c_str(), n,
                cuts.size(), tried);
    return tried;
  }

  void CheckCopy(const std::string& copy_root, const std::set<std::string>& touched,
                 const Timeline& timeline, size_t cut, const std::string& where) {
    platform::SetDataRoot(copy_root);
    for (const std::string& r : touched) {
      SCOPED_TRACE(where + ", " + r);
      const std::string name = "C:\\ZEK\\NYCKEL\\DATA\\" + r;
      rm::ResetRecordManagerForTest();
      rm::InitRecordManager();
      ASSERT_TRUE(rm::InitPageBuffers(rm::FreeMemory() - rm::kDefaultPageBudget).ok());
      // What the desk's open does first: the journal's replay.
      registers::ReplayRegisterJournal(name);
      {
        std::ifstream jnl(copy_root + "/C/ZEK/NYCKEL/DATA/DESK.JNL", std::ios::binary);
        const std::string after = std::string(std::istreambuf_iterator<char>(jnl), {});
        ASSERT_TRUE(LiveImages(&after).empty()) << "the journal holds entries after its replay";
      }
      rm::Fileblock* fb = nullptr;
      rm::Status opened = rm::OpenFileblock(fb, name);
      const bool clean = opened.ok();
      if (clean) {
        rm::Status closed = rm::CloseFileblock(fb);
        EXPECT_TRUE(closed.ok()) << "close " << closed.error;
      } else {
        ASSERT_EQ(opened.error, rm::kErrIndexCorrupt) << "the open refused with another number";
        rm::ResetRecordManagerForTest();
        std::ostringstream progress;
        ASSERT_EQ(admin::repair::RebuildRegister(name, progress), "") << progress.str();
        if (progress.str().find("torn, dropped") != std::string::npos) ++torn_rebuilds_;
      }
      rm::ResetRecordManagerForTest();
      admin::repair::CheckReport report = admin::repair::CheckRegister(name);
      std::ostringstream text;
      admin::repair::PrintReport(report, text);
      ASSERT_EQ(report.ExitCode(), 0) << (clean ? "opened clean but damaged:\n" : "rebuilt but damaged:\n")
                                      << text.str();

      std::ifstream in(copy_root + "/C/ZEK/NYCKEL/DATA/" + r + ".DAT", std::ios::binary);
      Live live = LiveRecords(std::string(std::istreambuf_iterator<char>(in), {}));
      // The states between changes on either side of the cut.
      const Live* before = nullptr;
      const Live* after = nullptr;
      for (size_t i = cut + 1; i-- > 0;) {
        if (timeline.at[i].at(r)) {
          before = &*timeline.at[i].at(r);
          break;
        }
      }
      for (size_t i = cut; i < timeline.at.size(); ++i) {
        if (timeline.at[i].at(r)) {
          after = &*timeline.at[i].at(r);
          break;
        }
      }
      ASSERT_TRUE(before != nullptr && after != nullptr);
      if (clean) {
        EXPECT_TRUE(live == *before || live == *after)
            << "opened clean but holds neither the state before nor after the change in flight\n"
            << "  files:" << ShowLive(live) << "\n  before:" << ShowLive(*before)
            << "\n  after:" << ShowLive(*after);
      } else {
        std::set<int32_t> numbers;
        for (const Live* l : std::vector<const Live*>{&live, before, after}) {
          for (const auto& entry : *l) numbers.insert(entry.first);
        }
        for (int32_t rec : numbers) {
          auto value = [rec](const Live& l) -> std::optional<std::string> {
            auto it = l.find(rec);
            return it == l.end() ? std::nullopt : std::optional<std::string>(it->second);
          };
          auto show = [](const std::optional<std::string>& bytes) {
            return bytes ? ShowRecord(*bytes, bytes->size()) : std::string("(none)");
          };
          EXPECT_TRUE(value(live) == value(*before) || value(live) == value(*after))
              << "after rebuild post " << rec << " is neither as before nor as after the change\n"
              << "  files:  " << show(value(live)) << "\n  before: " << show(value(*before))
              << "\n  after:  " << show(value(*after));
        }
      }
    }
  }

  std::optional<PowerCutRecorder> recorder_;
  int torn_rebuilds_ = 0;  // rebuilds that dropped torn records
  unsigned seed_ = [] {
    const char* value = std::getenv("KEYRENTAL_POWERCUT_SEED");
    return value != nullptr ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : 20261225u;
  }();
};

const std::vector<std::vector<std::string>> kCustomers = {
    {"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"},
    {"0002", "Bertil Berg"}};
const std::vector<std::vector<std::string>> kKeys = {
    {"K1", "Huvudentre"}, {"K2", "F\xC3\xB6rr\xC3\xA5" "d"}, {"K3", "Garage"}};

// Date as offered, customer 0001, K2 and K1, F10, print to file.
void LendTwoKeys(DeskTest& t) {
  t.Keys("1").Enter().Enter().Enter().Ext(platform::kScanDown, 2).Enter().F(10).PrintToFile().Esc();
}

TEST_F(PowerCutTest, Lending) {
  AddPosts("KUNDREG", kCustomers);
  AddPosts("NYCKREG", kKeys);
  LendTwoKeys(*this);
  Record([&] { ASSERT_EQ(Run(), 0); });
  ASSERT_EQ(PostsOf("UTREG").size(), 2u);
  EXPECT_GT(Sweep("lending"), 0);
}

TEST_F(PowerCutTest, Return) {
  AddPosts("KUNDREG", kCustomers);
  AddPosts("NYCKREG", kKeys);
  LendTwoKeys(*this);
  ASSERT_EQ(Run(), 0);
  console.pages.clear();
  // Return date 910507 (the lending day), customer 0001, both keys, F10.
  Keys("2").Keys("910507").Enter().Enter().Enter().Enter().Ext(platform::kScanDown).Enter().F(10).Esc();
  Record([&] { ASSERT_EQ(Run(), 0); });
  ASSERT_TRUE(PostsOf("UTREG").empty());
  ASSERT_EQ(PostsOf("INREG").size(), 2u);
  EXPECT_GT(Sweep("return"), 0);
}

// One key lent and returned: the key's mark is then the key register's
// only write, a record overwrite inside one sector, which needs no sync of
// its own before the flag is cleared.
TEST_F(PowerCutTest, LendingAndReturnOfOneKey) {
  AddPosts("KUNDREG", kCustomers);
  AddPosts("NYCKREG", kKeys);
  // Date as offered, customer 0001, the first key, F10, print to file.
  Keys("1").Enter().Enter().Enter().F(10).PrintToFile().Esc();
  Record([&] { ASSERT_EQ(Run(), 0); });
  ASSERT_EQ(PostsOf("UTREG").size(), 1u);
  EXPECT_GT(Sweep("lending of one key"), 0);
  console.pages.clear();
  // Return date 910507 (the lending day), customer 0001, the key, F10.
  Keys("2").Keys("910507").Enter().Enter().Enter().Enter().F(10).Esc();
  Record([&] { ASSERT_EQ(Run(), 0); });
  ASSERT_TRUE(PostsOf("UTREG").empty());
  ASSERT_EQ(PostsOf("INREG").size(), 1u);
  EXPECT_GT(Sweep("return of one key"), 0);
}

// Three transactions back to back in one journal window, with no wait for
// the clerk between them to settle it: a lending of two keys, the return of
// one of them, a lending of the third; each reported (a receipt file made)
// once it returns. Then the window is settled and the registers closed.
// Cuts fall at every point of the three and of the checkpoint. Then the
// disk as a cut after the third entry's sync leaves it, with none of the
// writes in place, is replayed with the calls recorded, and that replay is
// cut at every point too: a replay cut short is replayed again.
TEST_F(PowerCutTest, ThreeTransactionsInOneWindowAndTheirReplay) {
  AddPosts("KUNDREG", kCustomers);
  AddPosts("NYCKREG", kKeys);
  auto list_of = [](std::vector<const char*> keys) {
    ReceiptKeyList list;
    bool added = false;
    for (const char* key : keys) AddToReceiptKeyList(list, "0001", key, "910507", added);
    return list;
  };
  auto report = [] {
    DosHandle handle = platform::kNoHandle;
    ASSERT_EQ(platform::Files().Create("C:\\PRINTFIL.DAT", &handle), platform::kDosOk);
    platform::Files().Close(handle);
  };
  Record([&] {
    StartDesk();
    RegisterHandle keys = OpenNamed("NYCKREG", 1);
    RegisterHandle out = OpenNamed("UTREG", 1);
    RegisterHandle in = OpenNamed("INREG", 1);
    RegisterHandle history = OpenNamed("HISTREG", 1);
    RegisterHandle customers = OpenNamed("KUNDREG", 1);
    EXPECT_TRUE(CommitLending(out, history, keys, customers, list_of({"K1", "K2"})).Stored());
    report();
    EXPECT_EQ(CommitReturn(in, out, history, keys, list_of({"K1"})).keys_returned, 1);
    report();
    EXPECT_TRUE(CommitLending(out, history, keys, customers, list_of({"K3"})).Stored());
    report();
    EXPECT_TRUE(rm::JournalWindowIsOpen()) << "the transactions did not share a window";
    registers::SettleRegisters();
    EXPECT_FALSE(rm::JournalWindowIsOpen());
    EXPECT_TRUE(registers::CloseAllRegisters().ok());
  });
  registers::ResetRegistersForTest();
  ASSERT_EQ(PostsOf("UTREG").size(), 2u);
  ASSERT_EQ(PostsOf("INREG").size(), 1u);
  ASSERT_EQ(PostsOf("HISTREG").size(), 3u);
  const PowerCutRecorder& rec = *recorder_;
  const int journal = [&] {
    for (const Op& op : rec.ops) {
      if (op.kind == Op::kLink && op.name == "DESK.JNL") return op.inode;
    }
    return -1;
  }();
  ASSERT_NE(journal, -1) << "no journal made";
  // Between two receipts one sync of the journal; of a register only the
  // update flag of INREG, which joins the window with the return.
  std::vector<size_t> reports;
  for (size_t i = 0; i < rec.ops.size(); ++i) {
    if (rec.ops[i].kind == Op::kReport) reports.push_back(i);
  }
  ASSERT_EQ(reports.size(), 3u);
  for (size_t k = 1; k < reports.size(); ++k) {
    int journal_syncs = 0, other_syncs = 0;
    for (size_t i = reports[k - 1]; i < reports[k]; ++i) {
      if (rec.ops[i].kind == Op::kSync) ++(rec.ops[i].inode == journal ? journal_syncs : other_syncs);
    }
    EXPECT_EQ(journal_syncs, 1) << "transaction " << k + 1;
    EXPECT_EQ(other_syncs, k == 1 ? 1 : 0) << "transaction " << k + 1;
  }
  EXPECT_GT(Sweep("three transactions in one window"), 0);

  // The disk after the third entry's sync, nothing unsynced kept.
  size_t most = 0;
  size_t cut = 0;
  std::mt19937 rng(seed_);
  for (size_t i = 0; i < rec.ops.size(); ++i) {
    if (rec.ops[i].kind != Op::kSync || rec.ops[i].inode != journal) continue;
    Disk disk = CutDisk(rec, i + 1, Cut::kNothing, rng);
    size_t flags = 0;
    for (const Image& image : LiveImages(disk.File("DESK.JNL"))) flags += image.kind == 3 ? 1 : 0;
    if (flags > most) {
      most = flags;
      cut = i + 1;
    }
  }
  // A lending names three registers, a return four.
  ASSERT_EQ(most, 10u) << "the journal never held the three transactions";
  Disk disk = CutDisk(rec, cut, Cut::kNothing, rng);
  fs::remove_all(DataFolder());
  fs::create_directories(DataFolder());
  for (const auto& [name, inode] : disk.names) std::ofstream(DataFolder() + "/" + name, std::ios::binary) << *disk.File(name);
  rm::ResetRecordManagerForTest();
  Record([&] {
    rm::InitRecordManager();
    registers::ReplayRegisterJournal("C:\\ZEK\\NYCKEL\\DATA\\UTREG");
  });
  rm::ResetRecordManagerForTest();
  ASSERT_EQ(PostsOf("UTREG").size(), 2u);
  ASSERT_EQ(PostsOf("HISTREG").size(), 3u);
  EXPECT_GT(Sweep("replay of three transactions"), 0);
}

TEST_F(PowerCutTest, MaintenanceChangesAndANewCustomer) {
  AddPosts("NYCKREG", {{"K1", "Huvudentre"}});
  RegisterCustomersByMenu({{"Cecilia Ek", "Byv\xC3\xA4gen 3", "981 40 Kiruna", "0980-777", "LKAB"}})
      .EnterKeysByMaintenance({{"K7", "Verkstad"}, {"K8", "Lager"}})
      .Esc();
  Record([&] { ASSERT_EQ(Run(), 0); });
  ASSERT_EQ(PostsOf("KUNDREG").size(), 1u);
  ASSERT_EQ(PostsOf("NYCKREG").size(), 3u);
  EXPECT_GT(Sweep("maintenance"), 0);
}

TEST_F(PowerCutTest, Import) {
  AddPosts("KUNDREG", {kCustomers[0]});
  const std::string csv = root_ + "/kunder.csv";
  std::string text = CustomerHeaderRow(csv);
  ASSERT_FALSE(text.empty());
  for (int i = 2; i <= 13; ++i) {
    text += std::string(i < 10 ? "000" : "00") + std::to_string(i) + ",Kund " + std::to_string(i) +
            ",Gata " + std::to_string(i) + ",981 31 Kiruna,0980-" + std::to_string(100 + i) + ",LKAB\r\n";
  }
  std::ofstream(csv, std::ios::binary) << text;
  Record([&] {
    std::ostringstream o, e;
    EXPECT_EQ(admin::RunAdmin({"import", "--root", root_, "KUNDREG", "--csv", csv}, o, e), 0) << e.str();
    // The import has reported its rows: that is the moment checked last.
  });
  platform::SetDataRoot(root_);
  ASSERT_EQ(PostsOf("KUNDREG").size(), 13u);
  EXPECT_GT(Sweep("import"), 0);
}

// An import of two batches with the 8 page buffers: pieces of 500 rows, the
// first batch one piece (the register holds one post), the second the 600
// rows left (a batch holds at least as many rows as the register held at
// its start). Each batch is one lock window in which the ring and the
// record buffer write pages and records before the commit, so cuts fall
// inside windows with part of a batch on the disk. Every cut must leave the
// register clean between two batches, or refused and rebuilt with each post
// as after the last committed batch or the next one.
TEST_F(PowerCutTest, ImportOfSeveralBatches) {
  AddPosts("KUNDREG", {kCustomers[0]});
  const std::string csv = root_ + "/kunder.csv";
  std::string text = CustomerHeaderRow(csv);
  ASSERT_FALSE(text.empty());
  for (int i = 0; i < 1100; ++i) {
    const int n = 2 + (i * 7919) % 1100;  // scattered over the key
    std::string number = std::to_string(n);
    number.insert(0, 4 - number.size(), '0');
    text += number + ",Kund " + std::to_string(n * 31 % 997) + ",Gata " + std::to_string(n) +
            ",981 31 Kiruna,0980-" + std::to_string(100 + n) + ",LKAB\r\n";
  }
  std::ofstream(csv, std::ios::binary) << text;
  Record([&] {
    std::ostringstream o, e;
    EXPECT_EQ(admin::RunAdmin({"import", "--root", root_, "KUNDREG", "--csv", csv, "--page-budget", "20000"}, o, e),
              0)
        << e.str();
  });
  platform::SetDataRoot(root_);
  ASSERT_EQ(PostsOf("KUNDREG").size(), 1101u);
  EXPECT_GT(Sweep("import of several batches"), 0);
  // The holes tore records of the batch in flight, and rebuild said so.
  EXPECT_GT(torn_rebuilds_, 0);
}

}  // namespace
}  // namespace keyrental::app::testing
