// Key entries gathered in a batch and added to their trees in key order.
//
// An AddKey in a batch to a key that allows duplicates is only noted: such
// an AddKey fails only on a file error or when that very (text, record
// number) is in the index already, which no caller adds twice, and the
// commit gives that answer instead (a failed tree change leaves the
// Fileblock damaged: update flag 1, rebuilt from its records). The noted entries go into the tree sorted, one AddKey each
// by the ordinary algorithm: each page on their way is fetched, changed and
// left behind once, where entries in row order would visit the pages at
// random and, in a tree larger than the ring, write each page many times.
// The tree is the one AddKey makes from the entries in that order, valid
// by every rule; its pages are not laid out as they would be from the row
// order.
//
// The entries are applied before anything reads or changes the key
// otherwise (a position operation, DeleteKey, EntryCount counts them), at
// the write-back of the lock window, at FlushAll and the check. Memory
// holds at most G().deferred_key_bytes of them: past that each key's held
// entries are sorted and written to a scratch file as a run, and applying
// merges the runs with what is held, so a batch of any size still goes
// into each tree in one pass in key order (a pass over a tree larger than
// the ring writes most of it). Only when the scratch file cannot be made
// or written are the entries held applied at once, a pass each time.
#include <algorithm>
#include <cstring>

#include "recordmgr/internal.h"

namespace keyrental::recordmgr {
namespace {

// Bytes of a run read at a time (whole entries).
constexpr size_t kRunPiece = 64 * 1024;

// Bytes of one noted entry and entries in a block.
size_t Stride(const KeyDescriptor& kd) { return static_cast<size_t>(kd.key_length) + 1 + sizeof(int32_t); }
size_t PerBlock(size_t stride) { return DeferredEntries::kDeferredBlock / stride; }

const char* EntryAt(const DeferredEntries& d, size_t stride, size_t i) {
  const size_t per_block = PerBlock(stride);
  return d.blocks[i / per_block].get() + (i % per_block) * stride;
}
std::string_view TextOf(const char* entry) { return {entry + 1, static_cast<uint8_t>(entry[0])}; }
int32_t RecOf(const char* entry, size_t stride) {
  int32_t rec = 0;
  std::memcpy(&rec, entry + stride - sizeof(int32_t), sizeof rec);
  return rec;
}

// The first eight bytes of a text, zero-padded, as a number: a smaller
// number is a smaller text; equal numbers need the whole comparison.
uint64_t Prefix(std::string_view text) {
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i) {
    value = value << 8 | (i < text.size() ? static_cast<uint8_t>(text[i]) : 0u);
  }
  return value;
}

// The order of the tree: by text, then by record number.
bool Before(uint64_t a_prefix, const char* a, uint64_t b_prefix, const char* b, size_t stride) {
  if (a_prefix != b_prefix) return a_prefix < b_prefix;
  return codec::CompareEntries(TextOf(a), RecOf(a, stride), TextOf(b), RecOf(b, stride), true) < 0;
}

// The held entries of a key in key order.
struct Held {
  uint64_t prefix;
  const char* entry;
};
std::vector<Held> SortHeld(const DeferredEntries& d, size_t stride) {
  std::vector<Held> order(d.count);
  for (size_t i = 0; i < order.size(); ++i) {
    const char* entry = EntryAt(d, stride, i);
    order[i] = {Prefix(TextOf(entry)), entry};
  }
  std::sort(order.begin(), order.end(), [stride](const Held& a, const Held& b) {
    return Before(a.prefix, a.entry, b.prefix, b.entry, stride);
  });
  return order;
}

bool AnyRuns(const Fileblock& fb) {
  return std::any_of(fb.deferred.begin(), fb.deferred.end(),
                     [](const DeferredEntries& d) { return !d.runs.empty(); });
}

// Writes every key's held entries, sorted, to the scratch file as a run
// each and gives their memory back. False when the file cannot be made or
// written: the entries not yet in a run are still held.
bool SpillHeld(Fileblock& fb) {
  if (!fb.deferred_runs) {
    auto file = std::make_unique<platform::ScratchFile>();
    if (!file->Open()) return false;
    fb.deferred_runs = std::move(file);
  }
  platform::ScratchFile& file = *fb.deferred_runs;
  std::vector<char> piece;
  for (size_t k = 1; k < fb.deferred.size(); ++k) {
    DeferredEntries& d = fb.deferred[k];
    if (d.count == 0) continue;
    const size_t stride = Stride(fb.keys[k]);
    const uint64_t begin = file.size();
    piece.clear();
    for (const Held& h : SortHeld(d, stride)) {
      piece.insert(piece.end(), h.entry, h.entry + stride);
      if (piece.size() + stride > kRunPiece) {
        if (!file.Append(piece.data(), piece.size())) return false;
        piece.clear();
      }
    }
    if (!file.Append(piece.data(), piece.size())) return false;
    d.runs.push_back({begin, d.count});
    d.spilled += d.count;
    fb.deferred_bytes -= d.count * stride;
    d.blocks.clear();
    d.count = 0;
  }
  return true;
}

// One sorted source of a key's entries in the merge: the held part or a
// run of the scratch file, with the entry at its reading place.
struct Source {
  uint64_t prefix = 0;
  const char* entry = nullptr;
  // The held part.
  const std::vector<Held>* held = nullptr;
  size_t at = 0;
  // A run: the bytes not yet read and the piece read last.
  uint64_t next = 0;
  uint64_t end = 0;
  std::vector<char> piece;
  size_t used = 0;
};

// Moves `s` to its next entry: false at its end, or when the scratch file
// cannot be read (*error set).
bool Advance(Source& s, size_t stride, platform::ScratchFile* file, int* error) {
  if (s.held != nullptr) {
    if (s.at >= s.held->size()) return false;
    s.prefix = (*s.held)[s.at].prefix;
    s.entry = (*s.held)[s.at++].entry;
    return true;
  }
  if (s.used >= s.piece.size()) {
    if (s.next >= s.end) return false;
    const auto want = static_cast<size_t>(std::min<uint64_t>(s.end - s.next, kRunPiece / stride * stride));
    s.piece.resize(want);
    size_t got = 0;
    while (got < want) {
      const long n = file->ReadAt(s.next + got, s.piece.data() + got, want - got);
      if (n <= 0) {
        *error = kErrFileRead;
        return false;
      }
      got += static_cast<size_t>(n);
    }
    s.next += want;
    s.used = 0;
  }
  s.entry = s.piece.data() + s.used;
  s.prefix = Prefix(TextOf(s.entry));
  s.used += stride;
  return true;
}

int ApplyKey(Fileblock& fb, int key) {
  DeferredEntries& d = fb.deferred[static_cast<size_t>(key)];
  if (d.count == 0 && d.runs.empty()) return 0;
  const KeyDescriptor& kd = fb.keys[static_cast<size_t>(key)];
  const size_t stride = Stride(kd);
  const std::vector<Held> held = SortHeld(d, stride);
  std::vector<Source> sources(d.runs.size() + 1);
  sources[0].held = &held;
  for (size_t i = 0; i < d.runs.size(); ++i) {
    sources[i + 1].next = d.runs[i].begin;
    sources[i + 1].end = d.runs[i].begin + d.runs[i].count * stride;
  }
  int failure = 0;  // a file error: the entries after it are not in the tree
  bool duplicate = false;
  std::vector<Source*> heap;
  for (Source& s : sources) {
    if (Advance(s, stride, fb.deferred_runs.get(), &failure)) heap.push_back(&s);
  }
  // The source whose entry comes first on top.
  auto later = [stride](const Source* a, const Source* b) {
    return Before(b->prefix, b->entry, a->prefix, a->entry, stride);
  };
  std::make_heap(heap.begin(), heap.end(), later);
  while (failure == 0 && !heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    Source& s = *heap.back();
    bool inserted = false;
    if (int error = AddKeyInternal(fb, key, RecOf(s.entry, stride), TextOf(s.entry), &inserted)) {
      failure = error;
      break;
    }
    // The same entry noted twice, or one the tree held already: the rest
    // goes in, and the commit reports what AddKey would have.
    if (!inserted) duplicate = true;
    if (Advance(s, stride, fb.deferred_runs.get(), &failure)) {
      std::push_heap(heap.begin(), heap.end(), later);
    } else {
      heap.pop_back();
    }
  }
  if (failure != 0) fb.damaged = true;
  fb.deferred_bytes -= d.count * stride;
  d = DeferredEntries();
  return failure != 0 ? failure : duplicate ? kErrDuplicateKey : 0;
}

}  // namespace

bool DefersKey(const Fileblock& fb, int key) {
  return fb.batch && !fb.damaged && !fb.save_mode && fb.keys[static_cast<size_t>(key)].allow_duplicates;
}

int DeferKey(Fileblock& fb, int key, int32_t rec, std::string_view text) {
  if (int error = MarkModified(fb)) return error;
  KeyDescriptor& kd = fb.keys[static_cast<size_t>(key)];
  kd.position_valid = false;
  if (fb.deferred.size() != fb.keys.size()) fb.deferred.resize(fb.keys.size());
  DeferredEntries& d = fb.deferred[static_cast<size_t>(key)];
  const size_t stride = Stride(kd);
  if (d.count % PerBlock(stride) == 0) d.blocks.push_back(std::make_unique<char[]>(DeferredEntries::kDeferredBlock));
  char* at = d.blocks.back().get() + (d.count % PerBlock(stride)) * stride;
  at[0] = static_cast<char>(text.size());
  std::memcpy(at + 1, text.data(), text.size());
  std::memcpy(at + stride - sizeof(int32_t), &rec, sizeof rec);
  ++d.count;
  fb.deferred_bytes += stride;
  if (fb.deferred_bytes <= G().deferred_key_bytes || SpillHeld(fb)) return 0;
  return ApplyDeferredKeys(fb, 0);
}

int ApplyDeferredKeys(Fileblock& fb, int key) {
  if (fb.deferred_bytes == 0 && !fb.deferred_runs) return 0;
  if (fb.damaged) {
    // The trees are not trusted any more; a rebuild makes them from the records.
    DropDeferredKeys(fb);
    return 0;
  }
  int first_error = 0;
  for (int k = 1; k < static_cast<int>(fb.deferred.size()); ++k) {
    if (key != 0 && k != key) continue;
    int error = ApplyKey(fb, k);
    if (error != 0 && first_error == 0) first_error = error;
    if (fb.damaged) {
      DropDeferredKeys(fb);
      break;
    }
  }
  if (fb.deferred_runs && !AnyRuns(fb)) fb.deferred_runs.reset();
  return first_error;
}

void DropDeferredKeys(Fileblock& fb) {
  fb.deferred.clear();
  fb.deferred_bytes = 0;
  fb.deferred_runs.reset();
}

int32_t DeferredCount(const Fileblock& fb, int key) {
  if (key < 1 || static_cast<size_t>(key) >= fb.deferred.size()) return 0;
  const DeferredEntries& d = fb.deferred[static_cast<size_t>(key)];
  return static_cast<int32_t>(d.count + d.spilled);
}

}  // namespace keyrental::recordmgr
