// check: every rule the record manager and the register layer keep in a
// register's files, verified from the bytes alone.
//
// Memory: per record 9 bytes (its chain link, whether it is live, how often
// the key being checked indexes it) and 31 bytes of that key's text; one
// key at a time. The trees are walked without holding their entries.
#include <algorithm>
#include <map>
#include <optional>
#include <ostream>

#include "text/cp437.h"
#include "registers/post.h"
#include "repair.h"
#include "repair_files.h"

namespace keyrental::admin::repair {
namespace {

using namespace codec;

// Findings of one kind at one place beyond this many are counted, not listed.
constexpr int kListedPerKind = 20;

// Key texts are CP437 bytes and the report is UTF-8, so a text is converted before it is quoted
// into a message.
std::string Quoted(std::string_view cp437) { return "\"" + text::Cp437ToUtf8(cp437) + "\""; }

std::string KeyWhere(int key) { return "key " + std::to_string(key); }
std::string PageWhere(int key, int32_t page) {
  return KeyWhere(key) + ", page " + std::to_string(page);
}
std::string RecordWhere(int32_t rec) { return "data, record " + std::to_string(rec); }

// "3, 5-9, 12" for a sorted list of numbers (at most `limit` ranges shown).
std::string Ranges(const std::vector<int32_t>& numbers, size_t limit = 20) {
  // For 3, 5, 6, 7, 8, 9, 12 the outer loop runs three times: "3", then `j` runs on from 5 to 9
  // and gives "5-9", then "12". The input must be sorted and free of repeats, as a run grows only
  // by steps of exactly 1.
  std::string text;
  size_t shown = 0;
  for (size_t i = 0; i < numbers.size();) {
    size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    // Tested before a range is written, so a list of exactly `limit` ranges ends without dots and
    // only a further one adds ", ...".
    if (shown == limit) {
      text += ", ...";
      break;
    }
    if (!text.empty()) text += ", ";
    text += std::to_string(numbers[i]);
    if (j > i) text += "-" + std::to_string(numbers[j]);
    ++shown;
    i = j + 1;
  }
  return text;
}

// One entry of a tree, as the walk meets it.
struct TreeEntry {
  std::string text;
  int32_t rec = 0;
  // The page that holds the entry, kept so that a finding about two neighbours can name the place
  // of the second.
  int32_t page = 0;
};

// Each record's text of one key: a length byte and up to 30 characters.
class RecordTexts {
 public:
  static constexpr size_t kStride = registers::kMaxKeyTextLength + 1;
  // One slot more than there are records, so that a record number is its own index; slot 0 is
  // unused. The zero fill gives each slot length 0, so a record that is never set reads as "". The
  // cast to size_t comes before the multiplication, which could overflow in 32 bits for a large
  // register.
  explicit RecordTexts(int32_t last) : bytes_((static_cast<size_t>(last) + 1) * kStride, '\0') {}
  void Set(int32_t rec, std::string_view text) {
    char* at = bytes_.data() + static_cast<size_t>(rec) * kStride;
    // Cut to the slot, since a longer text would run into the slot of the next record.
    text = text.substr(0, kStride - 1);
    at[0] = static_cast<char>(text.size());
    std::copy(text.begin(), text.end(), at + 1);
  }
  // The view points into `bytes_` and holds only while this object lives.
  std::string_view Get(int32_t rec) const {
    const char* at = bytes_.data() + static_cast<size_t>(rec) * kStride;
    return {at + 1, static_cast<uint8_t>(at[0])};
  }

 private:
  std::string bytes_;
};

// Findings made during a tree walk that the report lists after the walk's
// own, in the order they were made: the first `listed` of each kind kept,
// the others only counted (the report lists no more of a kind anyway).
class LaterFindings {
 public:
  explicit LaterFindings(int listed) : listed_(listed) {}
  // Kinds are told apart by code alone here, without the place. That is enough because one object
  // serves the walk of one key, so its findings share the group "key N".
  void Add(std::string where, std::string what, const char* code) {
    Kind& kind = kinds_[code];
    if (kind.kept < listed_) {
      ++kind.kept;
      // Copied before the push below moves `where` away. Replay hands it on with the surplus
      // count, so that the count lands in the same group as the kept findings.
      kind.where = where;
      kept_.push_back({std::move(where), std::move(what), code});
    } else {
      ++kind.more;
    }
  }
  // `add(where, what, code)` for every kept finding, then `more(where,
  // code, count)` for each kind with findings beyond them.
  template <typename AddFinding, typename AddMore>
  void Replay(AddFinding add, AddMore more) const {
    for (const Finding& f : kept_) add(f.where, f.what, f.code.c_str());
    for (const auto& [code, kind] : kinds_) {
      if (kind.more > 0) more(kind.where, code, kind.more);
    }
  }

 private:
  struct Kind {
    int kept = 0;
    int more = 0;
    std::string where;
  };
  int listed_;
  std::vector<Finding> kept_;
  std::map<std::string, Kind> kinds_;
};

// Verifies one opened register and fills the report. The steps share state: the header check sets
// `alloc_` and `last_`, the record scan fills `link_`, `live_` and `read_` from them, and the
// chain and index checks only read these. Both references must outlive the object.
class Checker {
 public:
  Checker(RegisterFiles& files, CheckReport& report) : f_(files), r_(report) {}

  void Run() {
    // Without a usable record length no record can be found and the divisions by it make no sense,
    // so the data and index checks are left out. The dialog file needs neither and is still looked
    // at.
    if (!CheckDataHeader()) {
      CheckDialog();
      Flush();
      return;
    }
    // Has to come before the chain and index checks, which take the links and the live marks from
    // it instead of reading the records again.
    ScanRecords();
    CheckDataChain();
    bool compare = CheckDescription();
    CheckIndex(compare);
    CheckDialog();
    Flush();
  }

 private:
  // `where` up to its first comma groups a kind ("key 2", "data").
  static std::string Group(const std::string& where, const std::string& code) {
    // "key 2, page 7" with code "order" becomes "key 2|order", so all pages of a key share one
    // count. A place without a comma is taken whole.
    return where.substr(0, where.find(',')) + "|" + code;
  }

  void Add(const std::string& where, std::string what, const char* code) {
    int& seen = seen_[Group(where, code)];
    // Counted even when it is not listed, because Flush works out the surplus from this number.
    if (++seen > kListedPerKind) return;
    r_.findings.push_back({where, std::move(what), code});
  }

  // The findings a walk kept for later, as if they were added now.
  void AddLater(const LaterFindings& later) {
    // With 25 order findings in a walk, 20 were kept and 5 counted. The 20 go through Add and
    // bring the group to 20, the 5 are added to the count alone, and Flush then reports "5 more".
    later.Replay([&](const std::string& where, const std::string& what,
                     const char* code) { Add(where, what, code); },
                 [&](const std::string& where, const std::string& code, int count) {
                   seen_[Group(where, code)] += count;
                 });
  }

  // Counts of the findings that Add did not list.
  void Flush() {
    for (const auto& [group, seen] : seen_) {
      if (seen <= kListedPerKind) continue;
      size_t bar = group.find('|');
      // Put straight into the report: going through Add would count this line as a finding of its
      // own.
      r_.findings.push_back({group.substr(0, bar),
                             std::to_string(seen - kListedPerKind) + " more findings like the above",
                             "more"});
    }
  }

  // --- data file -------------------------------------------------------------------

  bool CheckDataHeader() {
    const DataHeader& h = f_.header;
    // The one fault that makes this method return false. The others are reported and the check
    // goes on with the limits set below.
    if (h.record_length < kDataHeaderSize) {
      Add("data header",
          "record length " + std::to_string(h.record_length) +
              " is below 21; no record can be located",
          "record-length");
      return false;
    }
    if (h.alloc_count < 0 || h.free_count < 0 || h.free_count > h.alloc_count) {
      Add("data header",
          "allocCount " + std::to_string(h.alloc_count) + " and freeCount " +
              std::to_string(h.free_count) + " do not fit (0 <= freeCount <= allocCount)",
          "data-header");
    }
    // A negative count is treated as no records, so that the ranges and array sizes built on it
    // stay valid.
    alloc_ = std::max(0, h.alloc_count);
    int32_t in_file = f_.RecordsInFile();
    int64_t tail = f_.data.size() % h.record_length;
    if (in_file < alloc_) {
      Add("data header",
          "allocCount is " + std::to_string(alloc_) + " but the file holds only " +
              std::to_string(in_file) + " whole records",
          "data-size");
    } else if (in_file > alloc_) {
      Add("data",
          "the file holds " + std::to_string(in_file - alloc_) + " record(s) after record " +
              std::to_string(alloc_) + " (allocCount), left by an add that did not finish",
          "data-extra");
    }
    if (tail != 0) {
      Add("data",
          "the file ends " + std::to_string(tail) + " bytes into record " +
              std::to_string(in_file + 1) + " (a partly written record)",
          "data-size");
    }
    if (h.update_flag == 1) {
      Add("data header",
          "update flag 1: the register was left in the middle of a change; the program "
          "refuses to open it (10010)",
          "update-flag");
    } else if (h.update_flag != 0) {
      Add("data header", "update flag " + std::to_string(h.update_flag) + " (0 or 1 expected)",
          "update-flag");
    }
    if (h.key_count > kMaxKeys) {
      Add("data header",
          "key count " + std::to_string(h.key_count) +
              " is above 100; the program refuses to open it (10060)",
          "key-count");
    }
    // A record is examined only if the header counts it and the file holds it whole. With
    // allocCount 120 and 118 whole records this is 118: a chain link to 119 is then past the end
    // of the file, while one to 121 is outside the count.
    last_ = std::min(alloc_, in_file);
    return true;
  }

  void ScanRecords() {
    // Indexed by record number, hence the extra slot for 0. A record the scan does not reach keeps
    // 0 in both arrays, so it is taken neither for a live post nor for a deleted record.
    link_.assign(static_cast<size_t>(last_) + 1, 0);
    live_.assign(static_cast<size_t>(last_) + 1, 0);
    bool ok = f_.ScanRecords(last_, [&](int32_t rec, std::string_view bytes) {
      // The first field decides what a record is: 0 in a live post, otherwise the link of the
      // deleted-record chain, either the next record's number or -1 at the end.
      int32_t first = ChainLinkOf(bytes);
      link_[static_cast<size_t>(rec)] = first;
      if (first == 0) live_[static_cast<size_t>(rec)] = 1;
      // Follows the scan, so that after a failed read it holds the last record that was delivered,
      // and TextsOfKey can stop there.
      read_ = rec;
    });
    if (!ok) Add("data", "the records cannot be read", "data-read");
  }

  // Key `k`'s text of every live post that ScanRecords could read (the
  // others stay "").
  RecordTexts TextsOfKey(int k) {
    // The posts are read and unpacked again for each key compared. That costs time but keeps the
    // texts of just one key in memory.
    RecordTexts texts(last_);
    // Needs a description: CheckKey calls this only with `compare` set, which CheckDescription
    // refuses when there is none.
    const registers::RegisterDescription& d = *f_.description;
    registers::Post post;
    // Reads up to `read_` and not `last_`, so that a read error already reported by ScanRecords is
    // not run into again for every key.
    bool ok = f_.ScanRecords(read_, [&](int32_t rec, std::string_view bytes) {
      if (!live_[static_cast<size_t>(rec)]) return;
      registers::UnpackPost(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), post);
      texts.Set(rec, registers::BuildKeyText(d, post, k));
    });
    // This method runs once a key, so the flag keeps one read failure from being reported again
    // with each of them.
    if (!ok && !texts_unreadable_) {
      texts_unreadable_ = true;
      Add("data", "the records cannot be read", "data-read");
    }
    return texts;
  }

  void CheckDataChain() {
    const DataHeader& h = f_.header;
    // Follows the links in memory from the header to -1. With first_free 7, link 3 in record 7 and
    // -1 in record 3, it marks both and counts 2, which must equal freeCount.
    std::vector<char> on_chain(static_cast<size_t>(last_) + 1, 0);
    int32_t count = 0;
    int32_t previous = 0;
    bool complete = false;
    for (int32_t at = h.first_free;;) {
      // A bad link is reported at the place that holds it: the record visited before, or the
      // header for the first link.
      std::string where = previous == 0 ? std::string("data header") : RecordWhere(previous);
      if (at == -1) {
        complete = true;
        break;
      }
      // The range tests must come before `at` is used as an index below; the arrays end at
      // `last_`.
      if (at < 1 || at > alloc_) {
        Add(where,
            "the deleted-record chain links to record " + std::to_string(at) + ", outside 1.." +
                std::to_string(alloc_),
            "free-chain");
        break;
      }
      if (at > last_) {
        Add(where,
            "the deleted-record chain links to record " + std::to_string(at) +
                ", past the end of the file",
            "free-chain");
        break;
      }
      // Each pass marks a record not marked before, so the loop ends after at most `last_` records
      // even when the links form a ring.
      if (on_chain[static_cast<size_t>(at)]) {
        Add(where,
            "the deleted-record chain returns to record " + std::to_string(at) + " (a cycle)",
            "free-chain-cycle");
        break;
      }
      on_chain[static_cast<size_t>(at)] = 1;
      ++count;
      // A link of 0 leads nowhere, so the walk cannot go on from here and the chain counts as
      // incomplete.
      if (link_[static_cast<size_t>(at)] == 0) {
        Add(RecordWhere(at),
            "the record is on the deleted-record chain but its first field is 0, as in a live post",
            "free-chain-live");
        break;
      }
      previous = at;
      at = link_[static_cast<size_t>(at)];
    }
    // Compared only for a chain followed to its end; the count of a broken one would say nothing
    // about freeCount.
    if (complete && count != h.free_count) {
      Add("data header",
          "the deleted-record chain holds " + std::to_string(count) + " records but freeCount is " +
              std::to_string(h.free_count),
          "free-count");
    }
    // Behind a break, each record the walk did not reach would look lost, and one fault would
    // bring a finding for all of them.
    if (!complete) return;
    for (int32_t rec = 1; rec <= last_; ++rec) {
      if (link_[static_cast<size_t>(rec)] != 0 && !on_chain[static_cast<size_t>(rec)]) {
        Add(RecordWhere(rec),
            "the record is deleted (first field " + std::to_string(link_[static_cast<size_t>(rec)]) +
                ") but not on the deleted-record chain",
            "deleted-off-chain");
      }
    }
  }

  // --- description -----------------------------------------------------------------

  // True when the index entries can be compared with the posts.
  bool CheckDescription() {
    if (!f_.description) {
      Add("description",
          text::Cp437ToUtf8(f_.description_problem) +
              "; the key texts of the posts cannot be checked",
          "description");
      return false;
    }
    const registers::RegisterDescription& d = *f_.description;
    // Leaves at once, because the loop below takes `keys[k - 1]` for each key of the description
    // and would run past the keys the files have.
    if (d.key_count > f_.header.key_count) {
      Add("description",
          "the description has " + std::to_string(d.key_count) + " keys, the files " +
              std::to_string(f_.header.key_count),
          "description-keys");
      return false;
    }
    bool ok = true;
    int32_t needed = registers::StoredPostLength(d);
    if (f_.header.record_length < needed || f_.header.record_length > registers::kStoredPostSize) {
      Add("description",
          "stored posts need " + std::to_string(needed) + " bytes, the record length is " +
              std::to_string(f_.header.record_length),
          "description-record-length");
      ok = false;
    }
    // The key lengths come from the index file and can be used only when its key headers were read
    // in full.
    if (f_.geometry_ok) {
      for (int k = 1; k <= d.key_count; ++k) {
        std::string fault =
            registers::CheckKeyLength(d, k, f_.keys[static_cast<size_t>(k - 1)].key_length);
        if (!fault.empty()) {
          Add(KeyWhere(k), "key texts are longer than the index allows: " +
                               text::Cp437ToUtf8(fault),
              "description-key-length");
          ok = false;
        }
      }
    }
    // Fewer keys than the files have is a note and no finding, so it does not keep the register
    // from being reported clean. CheckIndex still walks the trees of those keys.
    if (d.key_count < f_.header.key_count) {
      r_.notes.push_back("keys " + std::to_string(d.key_count + 1) + ".." +
                         std::to_string(f_.header.key_count) +
                         " are not in the description; their entries are not compared");
    }
    return ok;
  }

  // --- index file ------------------------------------------------------------------

  void CheckIndex(bool compare) {
    int key_count = f_.header.key_count;
    // A register without keys needs no index file, and a count above the maximum has been reported
    // with the data header.
    if (key_count == 0 || key_count > kMaxKeys) return;
    if (!f_.index.is_open()) {
      Add("index file", f_.index_problem + "; the program refuses to open the register (10010)",
          "index-file");
      return;
    }
    if (!f_.geometry_ok) {
      Add(KeyWhere(static_cast<int>(f_.keys.size())),
          f_.index_problem + "; the program refuses to open the register (10120)", "key-header");
      return;
    }
    // Row 0 counts too: 10 rows of 512 bytes need 11 * 512 = 5632 bytes. The sum is made in 64
    // bits because a large index can pass the 32-bit range. A file that is too short is still
    // walked, as `limit` in CheckKey keeps the walk to the pages present.
    int64_t needed = (static_cast<int64_t>(f_.row_count) + 1) * f_.row_length;
    if (f_.index.size() < needed) {
      Add("index file",
          "the file is " + std::to_string(f_.index.size()) + " bytes; rows 0.." +
              std::to_string(f_.row_count) + " need " + std::to_string(needed),
          "index-size");
    }
    for (int k = 1; k <= key_count; ++k) {
      CheckKey(k, compare && f_.description && k <= f_.description->key_count);
    }
  }

  // What the walk of one key carries through its recursion. Visit fills it, and the checks after
  // the walk read it: `in_tree` for the free pages, `entries` for the header's count, `seen` for
  // the posts.
  struct KeyWalk {
    int key = 0;
    int key_length = 0;
    bool duplicates = false;
    int32_t alloc = 0;
    int32_t limit = 0;  // pages that lie in the file: 1..min(alloc, rows in the file)
    int32_t root = 0;
    // By page number. It stops cycles during the walk and afterwards tells tree pages from free
    // and lost ones.
    std::vector<char> in_tree;
    // -1 until the first leaf is met, whose depth all later leaves must share.
    int leaf_depth = -1;
    int32_t pages = 0;
    // The entries met so far (in key order when the tree is sound), the
    // last of them, and what they showed.
    int64_t entries = 0;
    TreeEntry last;
    LaterFindings order{kListedPerKind};
    // Comparing with the posts: their texts, how often each is indexed.
    bool compare = false;
    // Filled only when the key is compared, and given back with the walk before the next key's
    // texts are built.
    std::optional<RecordTexts> texts;
    std::vector<int32_t> seen;
    LaterFindings compared{kListedPerKind};
  };

  void CheckKey(int k, bool compare) {
    const KeyHeader& h = f_.keys[static_cast<size_t>(k - 1)].header;
    // Compared with the size after the walk to see whether this key's structure gave any finding.
    // The cap in Add cannot hide one, as the first findings of a group are listed.
    size_t before = r_.findings.size();
    std::string where = KeyWhere(k);
    bool header_ok = true;
    if (h.alloc_count < 0 || h.free_count < 0 || h.free_count > h.alloc_count) {
      Add(where,
          "allocCount " + std::to_string(h.alloc_count) + " and freeCount " +
              std::to_string(h.free_count) + " do not fit (0 <= freeCount <= allocCount)",
          "key-header");
      header_ok = false;
    }
    if (h.root_page < 0 || h.root_page > std::max(0, h.alloc_count)) {
      Add(where,
          "root page " + std::to_string(h.root_page) + " is outside 0.." +
              std::to_string(h.alloc_count),
          "key-header");
      header_ok = false;
    }
    // Does not stop the check: any value but 0 is taken as a key with duplicates.
    if (h.allow_duplicates > 1) {
      Add(where, "duplicates flag " + std::to_string(h.allow_duplicates) + " (0 or 1 expected)",
          "key-header");
    }
    if (!header_ok) return;

    KeyWalk walk;
    walk.key = k;
    walk.key_length = f_.keys[static_cast<size_t>(k - 1)].key_length;
    walk.duplicates = h.allow_duplicates != 0;
    walk.alloc = h.alloc_count;
    // The whole rows in the file less row 0. A file of 5632 bytes with rows of 512 holds 11 rows,
    // so pages 1..10; with allocCount 12, pages 11 and 12 are then reported as past the end. An
    // empty file gives -1, which the next line raises to 0.
    walk.limit = std::min<int64_t>(h.alloc_count, f_.index.size() / f_.row_length - 1);
    walk.limit = std::max<int32_t>(walk.limit, 0);
    walk.root = h.root_page;
    walk.in_tree.assign(static_cast<size_t>(walk.limit) + 1, 0);
    walk.compare = compare;
    if (compare) {
      walk.texts.emplace(TextsOfKey(k));
      walk.seen.assign(static_cast<size_t>(last_) + 1, 0);
    }
    // Root 0 is an empty tree, which Visit would report as a child page out of range.
    if (h.root_page != 0) Visit(walk, h.root_page, 0, 0);

    // Added before `structure_ok` is taken, so that entries out of order count as damage to the
    // structure as well.
    AddLater(walk.order);
    if (walk.entries != h.entry_count) {
      Add(where,
          "entryCount is " + std::to_string(h.entry_count) + " but the tree holds " +
              std::to_string(walk.entries) + " entries",
          "entry-count");
    }
    bool structure_ok = r_.findings.size() == before;
    CheckFreePages(walk, h, structure_ok);
    if (compare) {
      // Added after `structure_ok` was taken: an entry with a wrong text says nothing about the
      // pages and must not suppress the search for lost ones.
      AddLater(walk.compared);
      CheckEveryPostIndexedOnce(walk);
    }
  }

  // One entry of the walk, in the order of the tree.
  void Met(KeyWalk& w, std::string text, int32_t rec, int32_t page) {
    TreeEntry e{std::move(text), rec, page};
    // `last` is still empty at the first entry, so there is nothing to compare. Checking
    // neighbours is enough, since order carries over from pair to pair; for A, C, B, D the one
    // finding is at B.
    if (w.entries > 0) CheckOrder(w, w.last, e);
    ++w.entries;
    if (w.compare) CompareEntry(w, e);
    w.last = std::move(e);
  }

  // Walks the tree in key order: left child, then each item followed by its own child. The tests
  // at the top stand in a needed order, since `page` may index `in_tree` only after both range
  // tests. A page that fails one is left with its whole subtree, while its siblings are still
  // walked.
  void Visit(KeyWalk& w, int32_t page, int32_t parent, int depth) {
    std::string from = parent == 0 ? KeyWhere(w.key) : PageWhere(w.key, parent);
    if (page < 1 || page > w.alloc) {
      Add(from,
          "child page " + std::to_string(page) + " is outside 1.." + std::to_string(w.alloc),
          "child-range");
      return;
    }
    if (page > w.limit) {
      Add(PageWhere(w.key, page), "the page cannot be read (past the end of the index file)",
          "page-read");
      return;
    }
    // The root has depth 0, so with 8 levels allowed the depths 0 to 7 pass. This also bounds the
    // recursion and the number of decoded pages held at once.
    if (depth >= kMaxHeight) {
      Add(PageWhere(w.key, page), "the tree is deeper than 8 levels here", "tree-height");
      return;
    }
    if (w.in_tree[static_cast<size_t>(page)]) {
      Add(from, "page " + std::to_string(page) + " is reached twice (a cycle or a shared page)",
          "page-twice");
      return;
    }
    // Marked before the children are visited, so that a link back to a page on the way down is
    // caught. A shared page is walked once, and its entries are counted once.
    w.in_tree[static_cast<size_t>(page)] = 1;
    ++w.pages;
    std::string where = PageWhere(w.key, page);
    std::vector<uint8_t> bytes;
    if (!f_.ReadPage(w.key, page, &bytes)) {
      Add(where, "the page cannot be read (past the end of the index file)", "page-read");
      return;
    }
    Page p = DecodePage(bytes.data(), bytes.size(), w.key_length);
    int n = p.item_count;
    // Leaves before the items are used, as they cannot be relied on with such a count. Too few
    // items, below, is reported and the walk goes on.
    if (n < 0 || n > kPageSize) {
      Add(where, "item count " + std::to_string(n) + " (0 to 62 expected)", "page-items");
      return;
    }
    bool is_root = parent == 0;
    if (is_root && n == 0) {
      Add(where, "the root page holds no items (1 to 62 expected)", "page-items");
    } else if (!is_root && n < kOrder) {
      Add(where,
          std::to_string(n) + " items; every page but the root holds 31 to 62", "page-fill");
    }
    // A page with n items has n + 1 child fields, the left one and one an item. With 40 items, 41
    // zeros make a leaf and none an inner page; 1 to 40 zeros are reported, and the children that
    // are there are still walked.
    int zero_children = p.left_child == 0 ? 1 : 0;
    for (const Item& item : p.items) zero_children += item.child == 0 ? 1 : 0;
    bool leaf = zero_children == n + 1;
    if (!leaf && zero_children != 0) {
      Add(where, "some child fields are 0 and others are not (a page is a leaf or has every child)",
          "page-children");
    }
    for (size_t j = 0; j < p.items.size(); ++j) {
      if (p.items[j].stored_length > w.key_length) {
        Add(where,
            "item " + std::to_string(j + 1) + " has key length " +
                std::to_string(p.items[j].stored_length) + ", the key allows " +
                std::to_string(w.key_length),
            "item-length");
      }
    }
    if (leaf) {
      if (w.leaf_depth == -1) {
        w.leaf_depth = depth;
      } else if (depth != w.leaf_depth) {
        // Depths count from 0 inside the walk and from 1 in the message.
        Add(where,
            "leaf at depth " + std::to_string(depth + 1) + ", other leaves at depth " +
                std::to_string(w.leaf_depth + 1),
            "leaf-depth");
      }
      for (Item& item : p.items) Met(w, std::move(item.text), item.rec, page);
      return;
    }
    // The entries under the left child sort before the first item, and those under an item's child
    // between that item and the next. Met relies on this sequence for its comparison with the
    // entry before.
    if (p.left_child != 0) Visit(w, p.left_child, page, depth + 1);
    for (Item& item : p.items) {
      int32_t child = item.child;
      Met(w, std::move(item.text), item.rec, page);
      if (child != 0) Visit(w, child, page, depth + 1);
    }
  }

  void CheckOrder(KeyWalk& w, const TreeEntry& a, const TreeEntry& b) {
    int c = repair::CompareEntries(a.text, a.rec, b.text, b.rec, w.duplicates);
    if (c < 0) return;
    // A tie in a key without duplicates is one text held twice. In a key with duplicates a tie is
    // reported as an order fault below, since there each entry must sort strictly after the one
    // before it.
    if (c == 0 && !w.duplicates) {
      w.order.Add(PageWhere(w.key, b.page),
                  "the text " + Quoted(b.text) + " is held twice (records " + std::to_string(a.rec) +
                      " and " + std::to_string(b.rec) + ") in a key without duplicates",
                  "duplicate-text");
    } else {
      w.order.Add(PageWhere(w.key, b.page),
                  "entry " + Quoted(b.text) + " -> record " + std::to_string(b.rec) +
                      " is out of order after " + Quoted(a.text) + " -> record " +
                      std::to_string(a.rec),
                  "order");
    }
  }

  // Follows the free chain like the data chain, but reads each link from its page. It needs
  // `in_tree` as the finished walk left it.
  void CheckFreePages(const KeyWalk& w, const KeyHeader& h, bool structure_ok) {
    std::vector<char> on_chain(static_cast<size_t>(w.limit) + 1, 0);
    int32_t count = 0;
    int32_t previous = 0;
    bool complete = false;
    for (int32_t at = h.first_free;;) {
      std::string where = previous == 0 ? KeyWhere(w.key) : PageWhere(w.key, previous);
      if (at == -1) {
        complete = true;
        break;
      }
      if (at < 1 || at > w.alloc) {
        Add(where,
            "the free-page chain links to page " + std::to_string(at) + ", outside 1.." +
                std::to_string(w.alloc),
            "page-chain");
        break;
      }
      if (at > w.limit) {
        Add(PageWhere(w.key, at), "the free page cannot be read (past the end of the index file)",
            "page-read");
        break;
      }
      // A page in use by the tree holds no chain link, so following it further would lead astray.
      if (w.in_tree[static_cast<size_t>(at)]) {
        Add(where, "the free-page chain links to page " + std::to_string(at) + ", which is in the tree",
            "page-chain-tree");
        break;
      }
      if (on_chain[static_cast<size_t>(at)]) {
        Add(where, "the free-page chain returns to page " + std::to_string(at) + " (a cycle)",
            "page-chain-cycle");
        break;
      }
      on_chain[static_cast<size_t>(at)] = 1;
      ++count;
      std::vector<uint8_t> bytes;
      if (!f_.ReadPage(w.key, at, &bytes)) {
        Add(PageWhere(w.key, at), "the free page cannot be read (past the end of the index file)",
            "page-read");
        break;
      }
      previous = at;
      // Read from the first field of the free page, as in a deleted record.
      at = ChainLinkOf(bytes);
    }
    if (!complete) return;
    if (count != h.free_count) {
      Add(KeyWhere(w.key),
          "the free-page chain holds " + std::to_string(count) + " pages but freeCount is " +
              std::to_string(h.free_count),
          "page-free-count");
    }
    // In a damaged tree the pages below a break were not visited and would all be listed as lost
    // here.
    if (!structure_ok) return;
    std::vector<int32_t> lost;
    for (int32_t page = 1; page <= w.limit; ++page) {
      if (!w.in_tree[static_cast<size_t>(page)] && !on_chain[static_cast<size_t>(page)]) {
        lost.push_back(page);
      }
    }
    if (!lost.empty()) {
      Add(KeyWhere(w.key),
          "page(s) " + Ranges(lost) + " are neither in the tree nor on the free-page chain",
          "page-lost");
    }
  }

  void CompareEntry(KeyWalk& w, const TreeEntry& e) {
    // The range is tested first because `rec` comes unchecked from the page and is used as an
    // index into `live_`.
    bool live = e.rec >= 1 && e.rec <= last_ && live_[static_cast<size_t>(e.rec)];
    if (!live) {
      w.compared.Add(PageWhere(w.key, e.page),
                     "entry " + Quoted(e.text) + " -> record " + std::to_string(e.rec) +
                         ", which is not a live post",
                     "extra-entry");
      return;
    }
    // Counted before the texts are compared: a record indexed under a wrong text has its entry,
    // and is reported for the text and not as missing too.
    ++w.seen[static_cast<size_t>(e.rec)];
    std::string_view text = w.texts->Get(e.rec);
    if (e.text != text) {
      w.compared.Add(PageWhere(w.key, e.page),
                     "record " + std::to_string(e.rec) + " is indexed as " + Quoted(e.text) +
                         " but its key text is " + Quoted(text),
                     "entry-text");
    }
  }

  // Goes by the counts of the walk: 0 is missing, 1 is right, 2 or more is double. Posts whose
  // entries lie below a page the walk could not enter also show up as missing.
  void CheckEveryPostIndexedOnce(const KeyWalk& w) {
    for (int32_t rec = 1; rec <= last_; ++rec) {
      if (!live_[static_cast<size_t>(rec)]) continue;
      int n = w.seen[static_cast<size_t>(rec)];
      if (n == 0) {
        Add(KeyWhere(w.key),
            "record " + std::to_string(rec) + " (key text " + Quoted(w.texts->Get(rec)) +
                ") is missing from the index",
            "missing-entry");
      } else if (n > 1) {
        Add(KeyWhere(w.key),
            "record " + std::to_string(rec) + " is indexed " + std::to_string(n) + " times",
            "double-entry");
      }
    }
  }

  // --- dialog file -----------------------------------------------------------------

  void CheckDialog() {
    std::string file = FileOf(f_.name, ".DIA");
    if (!f_.dialog_exists) {
      // Something else under the dialog file's name: every program refuses
      // the register (the file services open regular files only).
      if (std::string kind = platform::SpecialFileKind(file); !kind.empty()) {
        Add("dialog file", file + " is not a regular file (" + kind +
                               "); every program refuses the register until it is removed",
            "dialog-file");
      }
      return;
    }
    const std::string& d = f_.dialog;
    const codec::Bytes bytes(reinterpret_cast<const uint8_t*>(d.data()), d.size());
    // A station table means no change log waits here. It gives a note and not a finding, as a
    // register open in a program is a normal state.
    if (HasStationTable(bytes)) {
      r_.notes.push_back("dialog file " + file +
                         " is present: the register is open in a program now, or a program "
                         "ended without closing it (the next open reuses the file)");
      return;
    }
    int records = 0;
    size_t offset = kDialogMarkerOffset;
    int key_count = f_.header_read ? f_.header.key_count : 0;
    // Steps through the log from record to record without applying anything. Each record begins
    // with a code that decides its length, so an unknown code ends the walk: the next record could
    // not be found.
    while (offset + kLogCodeSize <= d.size()) {
      const int16_t code = GetI16(bytes.data() + offset);
      const codec::Bytes body = bytes.subspan(offset + kLogCodeSize);
      std::string where = "dialog file, byte " + std::to_string(offset);
      size_t length = 0;
      const LogRecord kind = KindOfLogCode(code);
      if (kind == LogRecord::kPage) {
        const Decoded<int> page_key = DecodeLogPageKey(body);
        if (!page_key.ok()) break;
        int key = page_key.value;
        // Tested before the key is used, since the size of a page record depends on that key's
        // length, looked up below.
        if (!f_.geometry_ok || key < 1 || key > key_count || key > static_cast<int>(f_.keys.size())) {
          Add(where, "the change log holds a page of key " + std::to_string(key) +
                         ", which the register does not have; the next open fails (10180)",
              "dialog-log");
          return;
        }
        int k = f_.keys[static_cast<size_t>(key - 1)].key_length;
        length = kLogCodeSize + LogPageBodySize(code, k);
      } else if (kind == LogRecord::kHeader) {
        if (body.size() < 2) break;
        int key = GetI16(body.data());
        // Key 0 is accepted in a header record, unlike in a page record, where keys begin at 1.
        if (key < 0 || key > key_count) {
          Add(where, "the change log holds a header of key " + std::to_string(key) +
                         ", which the register does not have; the next open fails (10180)",
              "dialog-log");
          return;
        }
        length = kLogCodeSize + kLogHeaderRecordSize;
      } else if (kind == LogRecord::kEnd) {
        break;
      } else {
        Add(where,
            "the change log holds the code " + std::to_string(code) +
                "; the next open fails with 10180 (repair failed)",
            "dialog-log");
        return;
      }
      if (offset + length > d.size()) break;  // a record cut short is ignored by the replay
      offset += length;
      // Reached only for a record that lies whole in the file, so the note below leaves out a last
      // one cut short.
      ++records;
    }
    // A waiting change log is a note, so with no other findings the register is still reported
    // clean.
    r_.notes.push_back("dialog file " + file + " is present" +
                       (records == 0 ? std::string(" and holds no change log")
                                     : " and holds a change log of " + std::to_string(records) +
                                           " record(s) that the next open replays over the files"));
  }

  RegisterFiles& f_;
  CheckReport& r_;
  // Findings met so far by group, listed or not; the keys are made by Group.
  std::map<std::string, int> seen_;
  int32_t alloc_ = 0;  // allocCount (at least 0)
  int32_t last_ = 0;   // records examined: 1..min(allocCount, whole records in the file)
  int32_t read_ = 0;   // records ScanRecords could read: 1..read_
  bool texts_unreadable_ = false;
  // Each record's first field, by record number; 0 for a live post and for a record not read.
  std::vector<int32_t> link_;
  std::vector<char> live_;
};

}  // namespace

bool CheckReport::Has(std::string_view code) const {
  return std::any_of(findings.begin(), findings.end(),
                     [&](const Finding& f) { return f.code == code; });
}

CheckReport CheckRegister(const std::string& dos_name) {
  CheckReport report;
  report.name = dos_name;
  RegisterFiles files;
  // Comes before the files are opened, so that the check sees them as they stand after this step.
  // If it or the opening fails, the reason is kept in `unusable` and the report has no findings,
  // which must not be read as clean.
  report.unusable = ReplayJournalBeside(dos_name);
  if (!report.unusable.empty()) return report;
  report.unusable = OpenRegisterFiles(dos_name, &files);
  if (!report.unusable.empty()) return report;
  Checker(files, report).Run();
  return report;
}

void PrintReport(const CheckReport& report, std::ostream& out) {
  const std::string& name = report.name;
  // Tested first, because such a report has an empty list of findings and would otherwise be
  // printed as clean.
  if (!report.unusable.empty()) {
    out << name << ": cannot be checked: " << report.unusable << "\n";
    return;
  }
  for (const Finding& f : report.findings) {
    out << name << ": " << f.where << ": " << f.what << " [" << f.code << "]\n";
  }
  for (const std::string& note : report.notes) out << name << ": note: " << note << "\n";
  // Notes do not count here: a register with notes alone is clean.
  if (report.findings.empty()) {
    out << name << ": clean\n";
  } else {
    out << name << ": " << report.findings.size() << " finding"
        << (report.findings.size() == 1 ? "" : "s") << "; run 'keyrental-admin rebuild' to repair"
        << "\n";
  }
}

}  // namespace keyrental::admin::repair
