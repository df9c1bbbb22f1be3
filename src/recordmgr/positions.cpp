// Key positions: walks, searches and the re-find of a lost position.
//
// A position is the path of (page, item index) pairs from the root; the
// last pair designates the entry. Depth 0 is "nowhere". While a step runs
// the position counts as lost, so a page that cannot be read leaves it lost.
#include "recordmgr/internal.h"
#include "recordmgr/wrappers.h"

namespace keyrental::recordmgr {
namespace {

// Walks and searches one key's tree by keeping a path of (page, index) pairs, where index i stands
// for item i and also for the child subtree just after it; index 0 is the child before the first
// item. The public calls go through Position, which checks the key number and adds noted batch
// entries before the internal functions run. Those use FindPath to set the path, then StepForward
// or StepBackward to move it. The path and its valid flag persist in the key descriptor between
// calls, so each step starts where the last one ended.
KeyDescriptor& Key(Fileblock& fb, int key) { return fb.keys[static_cast<size_t>(key)]; }

// Pushes `page` onto the path, refusing a path deeper than kMaxHeight or a
// page that is already on it (a cycle).
int Push(KeyDescriptor& kd, int32_t page, int index) {
  // Checked before the write below, so a damaged tree cannot run past the end of the path array.
  if (kd.depth >= kMaxHeight) return kErrIndexCorrupt;
  for (int i = 0; i < kd.depth; ++i) {
    if (kd.path[i].page == page) return kErrIndexCorrupt;
  }
  kd.path[kd.depth++] = PathEntry{page, static_cast<int16_t>(index)};
  return 0;
}

void Deliver(const Item& item, int32_t* rec, std::string* text) {
  *rec = item.rec;
  text->assign(item.text, item.length);
}

// The successor is the leftmost entry of the subtree after the current item, or, without such a
// subtree, the next item of the nearest ancestor that has one left.
int StepForward(Fileblock& fb, int key, int32_t* rec, std::string* text) {
  KeyDescriptor& kd = Key(fb, key);
  // Cleared first, so every early error return below leaves the position lost; only a completed
  // step or a clean end sets it again.
  kd.position_valid = false;
  PageBuffer* cur = nullptr;
  int32_t next = kd.root_page;
  if (kd.depth > 0) {
    PathEntry& last = kd.path[kd.depth - 1];
    if (int error = FetchPage(fb, last.page, key, &cur)) return error;
    // An index equal to item_count is valid here: the last item also has a subtree after it.
    if (last.index < 0 || last.index > cur->item_count) return kErrIndexCorrupt;
    next = cur->items[last.index].child;
  }
  while (next != 0) {
    if (int error = Push(kd, next, 0)) return error;
    if (int error = FetchPage(fb, next, key, &cur)) return error;
    next = cur->items[0].child;
  }
  // Climbs out of used-up pages. From item 3 of a 3-item leaf reached through parent index 1, the
  // parent becomes the last pair and its item 2 is delivered.
  while (kd.depth >= 2 && kd.path[kd.depth - 1].index >= cur->item_count) {
    --kd.depth;
    if (int error = FetchPage(fb, kd.path[kd.depth - 1].page, key, &cur)) return error;
  }
  // Also taken for an empty tree, where root_page 0 pushes nothing. The position becomes nowhere
  // but valid, so a following backward step starts at the last entry.
  if (kd.depth == 0 || kd.path[kd.depth - 1].index >= cur->item_count) {
    kd.depth = 0;
    kd.position_valid = true;
    return kErrNoLargerKey;
  }
  PathEntry& last = kd.path[kd.depth - 1];
  ++last.index;
  Deliver(cur->items[last.index], rec, text);
  kd.position_valid = true;
  return 0;
}

int StepBackward(Fileblock& fb, int key, int32_t* rec, std::string* text) {
  KeyDescriptor& kd = Key(fb, key);
  kd.position_valid = false;
  PageBuffer* cur = nullptr;
  int32_t next = kd.root_page;
  if (kd.depth > 0) {
    PathEntry& last = kd.path[kd.depth - 1];
    if (int error = FetchPage(fb, last.page, key, &cur)) return error;
    if (last.index < 1 || last.index > cur->item_count) return kErrIndexCorrupt;
    // The subtree before item i hangs on item i-1. From item 3 the index becomes 2; in a leaf,
    // item 2 is then the answer, otherwise child 2 is descended first.
    --last.index;
    next = cur->items[last.index].child;
  }
  while (next != 0) {
    // Fetched before the push, unlike in StepForward, because the starting index is the page's
    // item count.
    if (int error = FetchPage(fb, next, key, &cur)) return error;
    if (int error = Push(kd, next, cur->item_count)) return error;
    next = cur->items[cur->item_count].child;
  }
  // Index 0 means nothing is left on this page. A parent's index already names the entry before
  // the child just left, so it is not decremented again.
  while (kd.depth >= 2 && kd.path[kd.depth - 1].index == 0) {
    --kd.depth;
    if (int error = FetchPage(fb, kd.path[kd.depth - 1].page, key, &cur)) return error;
  }
  if (kd.depth == 0 || kd.path[kd.depth - 1].index == 0) {
    kd.depth = 0;
    kd.position_valid = true;
    return kErrNoSmallerKey;
  }
  const PathEntry& last = kd.path[kd.depth - 1];
  if (last.index > cur->item_count) return kErrIndexCorrupt;
  Deliver(cur->items[last.index], rec, text);
  kd.position_valid = true;
  return 0;
}

// Record number 0 sorts below every real one, so among equal texts the search lands before the
// first and the step forward delivers it.
int SearchKeyInternal(Fileblock& fb, int key, int32_t* rec, std::string* text) {
  *rec = 0;
  bool found = false;
  if (int error = FindPath(fb, key, *text, rec, &found)) return error;
  if (found) return 0;
  int error = NextKeyInternal(fb, key, rec, text);
  // Running off the end (10250) is reported as 10210 here; errors outside this range pass
  // unchanged.
  if (error >= 10200 && error <= 10299) return kErrNoKeyNoLarger;
  return error;
}

int LocateKeyInternal(Fileblock& fb, int key, int32_t* rec, std::string* text) {
  int error = FindKeyAndRefInternal(fb, key, rec, text, 1);
  if (error != kErrNoLargerKey) return error;
  // The failed search left the position nowhere, so this steps back to the last entry, or gives
  // 10260 on an empty index.
  return PrevKeyInternal(fb, key, rec, text);
}

// Cuts the text to the longest key in place (no copy: a walk calls this
// once a step).
void Cut(std::string& text) {
  if (text.size() > static_cast<size_t>(kMaxKeyLength)) text.resize(kMaxKeyLength);
}

// Runs a position operation under the reading wrapper after the key test.
template <class Op>
Status Position(Fileblock* fb, int key, int invalid_key, int conflict, Op op) {
  return RunReading(fb, conflict, [&]() -> int {
    // Must come before any use of Key, which indexes the descriptors without a range check.
    if (key < 1 || key > fb->key_count) return invalid_key;
    if (int error = ApplyDeferredKeys(*fb, key)) return error;
    return op();
  });
}

}  // namespace

int NextKeyInternal(Fileblock& fb, int key, int32_t* rec, std::string* text) {
  KeyDescriptor& kd = Key(fb, key);
  if (!kd.position_valid) {
    if (!kd.sequential_access) return kErrNextNotAllowed;
    // The lookup gets a copy, so the caller's record number stays as it was if the step finds
    // nothing.
    int32_t probe = *rec;
    bool found = false;
    // The result of found is not needed: the path ends at the entry or at the next smaller one,
    // and a step forward is right from both.
    if (int error = FindPath(fb, key, *text, &probe, &found)) return error;
  }
  return StepForward(fb, key, rec, text);
}

int PrevKeyInternal(Fileblock& fb, int key, int32_t* rec, std::string* text) {
  KeyDescriptor& kd = Key(fb, key);
  if (!kd.position_valid) {
    if (!kd.sequential_access) return kErrPrevNotAllowed;
    int32_t probe = *rec;
    std::string probe_text = *text;
    int error = FindKeyAndRefInternal(fb, key, &probe, &probe_text, 0);
    // The caller's entry is gone, so its next smaller neighbour is itself the answer; stepping
    // back from there would skip one. With A and C left after B was deleted, this gives A.
    if (error == kErrNoKeyAndRef) return FindKeyAndRefInternal(fb, key, rec, text, -1);
    if (error != 0) return error;
  }
  return StepBackward(fb, key, rec, text);
}

int FindKeyAndRefInternal(Fileblock& fb, int key, int32_t* rec, std::string* text, int direction) {
  bool found = false;
  if (int error = FindPath(fb, key, *text, rec, &found)) return error;
  if (found) return 0;
  if (direction > 0) return NextKeyInternal(fb, key, rec, text);
  if (direction < 0) {
    KeyDescriptor& kd = Key(fb, key);
    // An unsuccessful search leaves the path at the next smaller entry, so depth 0 means there is
    // none.
    if (kd.depth == 0) return kErrNoSmallerKey;
    const PathEntry& last = kd.path[kd.depth - 1];
    PageBuffer* b = nullptr;
    if (int error = FetchPage(fb, last.page, key, &b)) {
      kd.position_valid = false;
      return error;
    }
    if (last.index < 1 || last.index > b->item_count) {
      kd.position_valid = false;
      return kErrIndexCorrupt;
    }
    Deliver(b->items[last.index], rec, text);
    return 0;
  }
  return kErrNoKeyAndRef;
}

Status ClearKey(Fileblock* fb, int key) {
  return Position(fb, key, kErrKeyNumberClear, kConflictClearKey, [&]() -> int {
    KeyDescriptor& kd = Key(*fb, key);
    kd.depth = 0;
    // Valid with depth 0 is "nowhere"; without this flag the position would count as lost.
    kd.position_valid = true;
    return 0;
  });
}

Status NextKey(Fileblock* fb, int key, int32_t& rec, std::string& text) {
  return Position(fb, key, kErrKeyNumberNext, kConflictNextKey, [&]() -> int {
    Cut(text);
    return NextKeyInternal(*fb, key, &rec, &text);
  });
}

Status PrevKey(Fileblock* fb, int key, int32_t& rec, std::string& text) {
  return Position(fb, key, kErrKeyNumberPrev, kConflictPrevKey, [&]() -> int {
    Cut(text);
    return PrevKeyInternal(*fb, key, &rec, &text);
  });
}

Status SearchKey(Fileblock* fb, int key, int32_t& rec, std::string& text) {
  return Position(fb, key, kErrKeyNumberSearch, kConflictSearchKey, [&]() -> int {
    Cut(text);
    return SearchKeyInternal(*fb, key, &rec, &text);
  });
}

Status FindKeyAndRef(Fileblock* fb, int key, int32_t& rec, std::string& text, int16_t direction) {
  return Position(fb, key, kErrKeyNumberFindRef, kConflictFindKeyAndRef, [&]() -> int {
    Cut(text);
    return FindKeyAndRefInternal(*fb, key, &rec, &text, direction);
  });
}

Status LocateKey(Fileblock* fb, int key, int32_t& rec, std::string& text) {
  return Position(fb, key, kErrKeyNumberLocate, kConflictLocateKey, [&]() -> int {
    Cut(text);
    return LocateKeyInternal(*fb, key, &rec, &text);
  });
}

Status EnableSequentialAccess(Fileblock* fb, int key) {
  // Resets the status first, since Last would otherwise return an earlier call's failure. Only a
  // flag in memory changes, so the reading wrapper is not used.
  Begin();
  if (!IsOpen(fb)) return Finish(kErrNotOpen);
  if (key < 1 || key > fb->key_count) return Finish(kErrKeyNumberSequential);
  Key(*fb, key).sequential_access = true;
  return Last();
}

}  // namespace keyrental::recordmgr
