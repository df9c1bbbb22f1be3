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
// the write-back of the lock window, at FlushAll and the check, and when
// they outgrow kDeferredKeyBytes.
#include <algorithm>
#include <cstring>

#include "recordmgr/internal.h"

namespace keyrental::recordmgr {
namespace {

// Bound of the noted entries of a Fileblock (texts and record numbers); a
// batch noting more applies what it holds and goes on.
constexpr size_t kDeferredKeyBytes = 16u << 20;

// Bytes of one noted entry and entries in a block.
size_t Stride(const KeyDescriptor& kd) { return static_cast<size_t>(kd.key_length) + 1 + sizeof(int32_t); }
size_t PerBlock(size_t stride) { return DeferredEntries::kDeferredBlock / stride; }

const char* EntryAt(const DeferredEntries& d, size_t stride, size_t i) {
  const size_t per_block = PerBlock(stride);
  return d.blocks[i / per_block].get() + (i % per_block) * stride;
}
std::string_view TextAt(const DeferredEntries& d, size_t stride, size_t i) {
  const char* at = EntryAt(d, stride, i);
  return {at + 1, static_cast<uint8_t>(at[0])};
}
int32_t RecAt(const DeferredEntries& d, size_t stride, size_t i) {
  int32_t rec = 0;
  std::memcpy(&rec, EntryAt(d, stride, i) + stride - sizeof(int32_t), sizeof rec);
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

int ApplyKey(Fileblock& fb, int key) {
  DeferredEntries& d = fb.deferred[static_cast<size_t>(key)];
  if (d.count == 0) return 0;
  const KeyDescriptor& kd = fb.keys[static_cast<size_t>(key)];
  const size_t stride = Stride(kd);
  struct Entry {
    uint64_t prefix;
    uint32_t index;
  };
  std::vector<Entry> order(d.count);
  for (size_t i = 0; i < order.size(); ++i) {
    order[i] = {Prefix(TextAt(d, stride, i)), static_cast<uint32_t>(i)};
  }
  std::sort(order.begin(), order.end(), [&](const Entry& a, const Entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return codec::CompareEntries(TextAt(d, stride, a.index), RecAt(d, stride, a.index),
                                 TextAt(d, stride, b.index), RecAt(d, stride, b.index), true) < 0;
  });
  int result = 0;
  for (const Entry& e : order) {
    bool inserted = false;
    if (int error = AddKeyInternal(fb, key, RecAt(d, stride, e.index), TextAt(d, stride, e.index), &inserted)) {
      fb.damaged = true;  // the entries after it are not in the tree
      result = error;
      break;
    }
    // The same entry noted twice, or one the tree held already: the rest
    // goes in, and the commit reports what AddKey would have.
    if (!inserted && result == 0) result = kErrDuplicateKey;
  }
  fb.deferred_bytes -= d.count * stride;
  d = DeferredEntries();
  return result;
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
  return fb.deferred_bytes > kDeferredKeyBytes ? ApplyDeferredKeys(fb, 0) : 0;
}

int ApplyDeferredKeys(Fileblock& fb, int key) {
  if (fb.deferred_bytes == 0) return 0;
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
  return first_error;
}

void DropDeferredKeys(Fileblock& fb) {
  fb.deferred.clear();
  fb.deferred_bytes = 0;
}

int32_t DeferredCount(const Fileblock& fb, int key) {
  if (key < 1 || static_cast<size_t>(key) >= fb.deferred.size()) return 0;
  return static_cast<int32_t>(fb.deferred[static_cast<size_t>(key)].count);
}

}  // namespace keyrental::recordmgr
