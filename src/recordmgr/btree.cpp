// B-trees of the index file: key comparison, search, FindPath, AddKey with
// redistribution and split, DeleteKey with predecessor replacement,
// borrowing and merging.
//
// Every page is fetched through the ring before it is read or changed; a
// page fetched in a recursion step is fetched again afterwards, since the
// recursion may have evicted it. At most three pages (page, parent,
// sibling) are used at the same time; the ring holds at least 8, so none
// of them is evicted meanwhile.
//
// Damaged trees: a path deeper than kMaxHeight, a page met twice on one
// path, a child where a leaf is expected or counts that the rules forbid
// end the operation with 10010; no index leaves a page's item array.
#include <algorithm>
#include <cstring>

#include "recordmgr/internal.h"
#include "recordmgr/wrappers.h"

namespace keyrental::recordmgr {
namespace {

// Scratch for the 63 items of a split and the up to 125 of a redistribution
// (1-based). The record manager is single-threaded and not re-entrant.
Item scratch_items[2 * kPageSize + 3];

Item MakeItem(int32_t rec, std::string_view text) {
  Item item;
  item.rec = rec;
  item.child = 0;
  item.length = static_cast<uint8_t>(text.size());
  std::memcpy(item.text, text.data(), text.size());
  return item;
}

// Pages on the current descent, to refuse a cycle.
struct Descent {
  int32_t pages[kMaxHeight] = {};
  int Enter(int level, int32_t page) {
    if (level >= kMaxHeight) return kErrIndexCorrupt;
    for (int i = 0; i < level; ++i) {
      if (pages[i] == page) return kErrIndexCorrupt;
    }
    pages[level] = page;
    return 0;
  }
};

struct AddState {
  Fileblock& fb;
  int key;
  KeyDescriptor& kd;
  std::string_view text;
  int32_t rec;
  Item carried;
  bool grow = false;
  bool inserted = true;
  Descent descent;
};

// A new entry (a carried item without a child) goes where the binary search
// of its page placed it: after every item it compares greater than and
// before every item it compares smaller than, at least for its neighbours,
// whatever order the rest of a damaged page is in. A median carried up from
// a split is not checked: a damaged tree can hold a child whose texts lie
// outside its parent's separators.
[[maybe_unused]] bool FitsBetween(const AddState& st, const Item* items, int at, int count) {
  if (st.carried.child != 0) return true;
  const bool dup = st.kd.allow_duplicates;
  const std::string_view text = ItemText(st.carried);
  return (at <= 1 || CompareKey(text, st.carried.rec, items[at - 1], dup) > 0) &&
         (at >= count || CompareKey(text, st.carried.rec, items[at + 1], dup) < 0);
}

// Copies page b's items with the carried item after item r into S[1 ... 63].
void MergeCarried(const PageBuffer& b, int r, const Item& carried, Item* s, int first) {
  int n = first;
  for (int j = 1; j <= r; ++j) s[n++] = b.items[j];
  s[n++] = carried;
  for (int j = r + 1; j <= b.item_count; ++j) s[n++] = b.items[j];
}

// Moves items of a full page to a sibling that has room. *done is FALSE when
// the sibling is full.
int Redistribute(AddState& st, PageBuffer* b, int32_t page, int r, int32_t parent, int idx, bool* done) {
  *done = false;
  PageBuffer* bp = nullptr;
  if (int error = FetchPage(st.fb, parent, st.key, &bp)) return error;
  if (idx < 0 || idx > bp->item_count) return kErrIndexCorrupt;
  if (bp->item_count == 0) return 0;  // no neighbour: split instead
  bool right = idx < bp->item_count;
  int32_t sibling = right ? bp->items[idx + 1].child : bp->items[idx - 1].child;
  if (sibling == 0 || sibling == page) return kErrIndexCorrupt;
  PageBuffer* bs = nullptr;
  if (int error = FetchPage(st.fb, sibling, st.key, &bs)) return error;
  if (bs == bp) return kErrIndexCorrupt;
  // Three pages at a time in a ring of at least 8: none was evicted.
  assert(b->owner == &st.fb && b->page == page && bp->page == parent);
  assert(b->item_count == kPageSize);
  if (bs->item_count >= kPageSize) return 0;
  Item* s = scratch_items;
  const int n = bs->item_count;
  const int total = n + kPageSize + 2;  // this page's 62, the carried item, the separator, the sibling's n
  int sep_index = right ? idx + 1 : idx;
  if (right) {
    MergeCarried(*b, r, st.carried, s, 1);
    s[kPageSize + 2] = bp->items[sep_index];
    s[kPageSize + 2].child = bs->items[0].child;
    for (int j = 1; j <= n; ++j) s[kPageSize + 2 + j] = bs->items[j];
  } else {
    for (int j = 1; j <= n; ++j) s[j] = bs->items[j];
    s[n + 1] = bp->items[sep_index];
    s[n + 1].child = b->items[0].child;
    MergeCarried(*b, r, st.carried, s, n + 2);
  }
  const int c = right ? total / 2 + 1 : (total + 1) / 2;
  PageBuffer* left_page = right ? b : bs;
  PageBuffer* right_page = right ? bs : b;
  int32_t right_number = right ? sibling : page;
  for (int j = 1; j < c; ++j) left_page->items[j] = s[j];
  left_page->item_count = static_cast<int16_t>(c - 1);
  right_page->items[0].child = s[c].child;
  for (int j = c + 1; j <= total; ++j) right_page->items[j - c] = s[j];
  right_page->item_count = static_cast<int16_t>(total - c);
  assert(left_page->item_count <= kPageSize && right_page->item_count <= kPageSize);
  Item up = s[c];
  up.child = right_number;
  bp->items[sep_index] = up;
  MarkDirty(bp);
  MarkDirty(bs);
  MarkDirty(b);
  *done = true;
  return 0;
}

int Split(AddState& st, PageBuffer* b, int r) {
  assert(b->item_count == kPageSize);
  Item* s = scratch_items;
  MergeCarried(*b, r, st.carried, s, 1);  // 63 items
  assert(FitsBetween(st, s, r + 1, kPageSize + 1));
  int32_t new_number = 0;
  PageBuffer* nb = nullptr;
  if (int error = NewPage(st.fb, st.key, &new_number, &nb)) return error;
  for (int j = 1; j <= kOrder; ++j) b->items[j] = s[j];
  b->item_count = kOrder;
  Item median = s[kOrder + 1];
  nb->items[0].child = median.child;
  for (int j = 1; j <= kOrder; ++j) nb->items[j] = s[kOrder + 1 + j];
  nb->item_count = kOrder;
  median.child = new_number;
  st.carried = median;
  MarkDirty(b);
  MarkDirty(nb);
  return 0;
}

int InsertItem(AddState& st, int32_t page, int r, int32_t parent, int idx) {
  PageBuffer* b = nullptr;
  if (int error = FetchPage(st.fb, page, st.key, &b)) return error;
  if (r < 0 || r > b->item_count) return kErrIndexCorrupt;
  if (b->item_count < kPageSize) {
    for (int j = b->item_count; j > r; --j) b->items[j + 1] = b->items[j];
    b->items[r + 1] = st.carried;
    ++b->item_count;
    assert(FitsBetween(st, b->items, r + 1, b->item_count));
    st.grow = false;
    MarkDirty(b);
    return 0;
  }
  if (parent != 0) {
    bool done = false;
    if (int error = Redistribute(st, b, page, r, parent, idx, &done)) return error;
    if (done) {
      st.grow = false;
      return 0;
    }
  }
  return Split(st, b, r);
}

int Insert(AddState& st, int32_t page, int32_t parent, int idx, int level) {
  if (page == 0) {
    st.carried = MakeItem(st.rec, st.text);
    st.grow = true;
    return 0;
  }
  if (int error = st.descent.Enter(level, page)) return error;
  PageBuffer* b = nullptr;
  if (int error = FetchPage(st.fb, page, st.key, &b)) return error;
  int m = 0, r = 0;
  if (SearchPage(*b, st.text, st.rec, st.kd.allow_duplicates, &m, &r)) {
    st.inserted = false;
    st.grow = false;
    return 0;
  }
  if (int error = Insert(st, b->items[r].child, page, r, level + 1)) return error;
  if (st.grow) return InsertItem(st, page, r, parent, idx);
  return 0;
}

struct DeleteState {
  Fileblock& fb;
  int key;
  KeyDescriptor& kd;
  std::string_view text;
  int32_t rec;
  bool found = true;
  bool underflow = false;
  Descent descent;
};

void RemoveItem(PageBuffer* b, int m) {
  for (int j = m; j < b->item_count; ++j) b->items[j] = b->items[j + 1];
  --b->item_count;
}

// Child r of page `parent` has fewer than 31 items: borrow from a neighbour
// or merge with it.
int FixUnderflow(DeleteState& st, int32_t parent, int r) {
  PageBuffer* bp = nullptr;
  if (int error = FetchPage(st.fb, parent, st.key, &bp)) return error;
  if (r < 0 || r > bp->item_count || bp->item_count == 0) return kErrIndexCorrupt;
  int32_t c_page = bp->items[r].child;
  if (c_page == 0) return kErrIndexCorrupt;
  PageBuffer* bc = nullptr;
  if (int error = FetchPage(st.fb, c_page, st.key, &bc)) return error;
  const int c = bc->item_count;
  if (c >= kOrder || bc == bp) return kErrIndexCorrupt;
  if (r < bp->item_count) {
    int32_t s_page = bp->items[r + 1].child;
    if (s_page == 0 || s_page == c_page) return kErrIndexCorrupt;
    PageBuffer* bs = nullptr;
    if (int error = FetchPage(st.fb, s_page, st.key, &bs)) return error;
    if (bs == bp) return kErrIndexCorrupt;
    assert(bp->page == parent && bc->page == c_page);  // not evicted (three pages in use)
    const int s = bs->item_count;
    Item sep = bp->items[r + 1];
    sep.child = bs->items[0].child;
    bc->items[c + 1] = sep;
    const int k = (s - (kOrder - 1)) / 2;
    MarkDirty(bc);
    MarkDirty(bp);
    if (k > 0) {
      for (int j = 1; j <= k - 1; ++j) bc->items[c + 1 + j] = bs->items[j];
      Item up = bs->items[k];
      bs->items[0].child = up.child;
      up.child = s_page;
      bp->items[r + 1] = up;
      for (int j = k + 1; j <= s; ++j) bs->items[j - k] = bs->items[j];
      bs->item_count = static_cast<int16_t>(s - k);
      bc->item_count = static_cast<int16_t>(c + k);
      st.underflow = false;
      MarkDirty(bs);
      return 0;
    }
    assert(c + 1 + s <= kPageSize);  // s <= 31 here and c < 31
    for (int j = 1; j <= s; ++j) bc->items[c + 1 + j] = bs->items[j];
    bc->item_count = static_cast<int16_t>(c + 1 + s);
    RemoveItem(bp, r + 1);
    st.underflow = bp->item_count < kOrder;
    return FreePage(bs);
  }
  int32_t s_page = bp->items[r - 1].child;
  if (s_page == 0 || s_page == c_page) return kErrIndexCorrupt;
  PageBuffer* bs = nullptr;
  if (int error = FetchPage(st.fb, s_page, st.key, &bs)) return error;
  if (bs == bp) return kErrIndexCorrupt;
  assert(bp->page == parent && bc->page == c_page);  // not evicted (three pages in use)
  const int s = bs->item_count;
  MarkDirty(bc);
  MarkDirty(bp);
  MarkDirty(bs);
  if (s >= kOrder + 1) {
    const int k = (s - (kOrder - 1)) / 2;
    for (int j = c; j >= 1; --j) bc->items[j + k] = bc->items[j];
    Item sep = bp->items[r];
    sep.child = bc->items[0].child;
    bc->items[k] = sep;
    for (int j = 1; j <= k - 1; ++j) bc->items[j] = bs->items[s - k + 1 + j];
    Item up = bs->items[s - k + 1];
    bc->items[0].child = up.child;
    up.child = c_page;
    bp->items[r] = up;
    bs->item_count = static_cast<int16_t>(s - k);
    bc->item_count = static_cast<int16_t>(c + k);
    st.underflow = false;
    return 0;
  }
  assert(s + 1 + c <= kPageSize);  // s <= 31 here and c < 31
  Item sep = bp->items[r];
  sep.child = bc->items[0].child;
  bs->items[s + 1] = sep;
  for (int j = 1; j <= c; ++j) bs->items[s + 1 + j] = bc->items[j];
  bs->item_count = static_cast<int16_t>(s + 1 + c);
  --bp->item_count;  // r is the last item
  st.underflow = bp->item_count < kOrder;
  return FreePage(bc);
}

// Replaces item m of page `upper` by its in-order predecessor, the last
// entry of the subtree at page x.
int ReplaceByPredecessor(DeleteState& st, int32_t x, int32_t upper, int m, int level) {
  if (int error = st.descent.Enter(level, x)) return error;
  PageBuffer* bx = nullptr;
  if (int error = FetchPage(st.fb, x, st.key, &bx)) return error;
  const int p = bx->item_count;
  if (p == 0) return kErrIndexCorrupt;
  if (bx->items[p].child != 0) {
    if (int error = ReplaceByPredecessor(st, bx->items[p].child, upper, m, level + 1)) return error;
    return st.underflow ? FixUnderflow(st, x, p) : 0;
  }
  PageBuffer* bu = nullptr;
  if (int error = FetchPage(st.fb, upper, st.key, &bu)) return error;
  if (bu == bx || m < 1 || m > bu->item_count) return kErrIndexCorrupt;
  Item last = bx->items[p];
  last.child = bu->items[m].child;
  bu->items[m] = last;
  --bx->item_count;
  st.underflow = bx->item_count < kOrder;
  MarkDirty(bx);
  MarkDirty(bu);
  return 0;
}

int Delete(DeleteState& st, int32_t page, int level) {
  if (page == 0) {
    st.found = false;
    st.underflow = false;
    return 0;
  }
  if (int error = st.descent.Enter(level, page)) return error;
  PageBuffer* b = nullptr;
  if (int error = FetchPage(st.fb, page, st.key, &b)) return error;
  int m = 0, r = 0;
  if (SearchPage(*b, st.text, st.rec, st.kd.allow_duplicates, &m, &r)) {
    if (b->items[m - 1].child == 0) {
      RemoveItem(b, m);
      st.underflow = b->item_count < kOrder;
      MarkDirty(b);
      return 0;
    }
    if (int error = ReplaceByPredecessor(st, b->items[m - 1].child, page, m, level + 1)) return error;
    return st.underflow ? FixUnderflow(st, page, m - 1) : 0;
  }
  if (int error = Delete(st, b->items[r].child, level + 1)) return error;
  return st.underflow ? FixUnderflow(st, page, r) : 0;
}

}  // namespace

int CompareKey(std::string_view text, int32_t rec, const Item& item, bool duplicates) {
  return codec::CompareEntries(text, rec, ItemText(item), item.rec, duplicates);
}

bool SearchPage(const PageBuffer& page, std::string_view text, int32_t rec, bool duplicates, int* m,
                int* r) {
  int left = 1;
  int right = page.item_count;
  int mid = 0;
  if (right < 1) {
    *m = 0;
    *r = 0;
    return false;
  }
  do {
    mid = (left + right) / 2;
    int c = CompareKey(text, rec, page.items[mid], duplicates);
    if (c <= 0) right = mid - 1;
    if (c >= 0) left = mid + 1;
  } while (right >= left);
  *m = mid;
  *r = right;
  return left - right > 1;
}

int FindPath(Fileblock& fb, int key, std::string_view text, int32_t* rec, bool* found) {
  KeyDescriptor& kd = fb.keys[static_cast<size_t>(key)];
  kd.position_valid = false;
  kd.depth = 0;
  *found = false;
  int32_t page = kd.root_page;
  while (page != 0 && !*found) {
    if (kd.depth >= kMaxHeight) return kErrIndexCorrupt;
    for (int i = 0; i < kd.depth; ++i) {
      if (kd.path[i].page == page) return kErrIndexCorrupt;
    }
    kd.path[kd.depth++] = PathEntry{page, 0};
    PageBuffer* b = nullptr;
    if (int error = FetchPage(fb, page, key, &b)) return error;
    int m = 0, r = 0;
    if (SearchPage(*b, text, *rec, kd.allow_duplicates, &m, &r)) {
      *rec = b->items[m].rec;
      kd.path[kd.depth - 1].index = static_cast<int16_t>(m);
      *found = true;
    } else {
      kd.path[kd.depth - 1].index = static_cast<int16_t>(r);
      page = b->items[r].child;
    }
  }
  if (!*found) {
    while (kd.depth > 0 && kd.path[kd.depth - 1].index == 0) --kd.depth;
  }
  kd.position_valid = true;
  return 0;
}

int AddKeyInternal(Fileblock& fb, int key, int32_t rec, std::string_view text, bool* inserted) {
  KeyDescriptor& kd = fb.keys[static_cast<size_t>(key)];
  *inserted = false;
  if (int error = MarkModified(fb)) return error;
  kd.position_valid = false;
  AddState st{fb, key, kd, text, rec, Item{}, false, true, Descent{}};
  if (int error = Insert(st, kd.root_page, 0, -1, 0)) return error;
  if (st.grow) {
    int32_t number = 0;
    PageBuffer* nb = nullptr;
    if (int error = NewPage(fb, key, &number, &nb)) return error;
    nb->item_count = 1;
    nb->items[0].child = kd.root_page;
    nb->items[1] = st.carried;
    MarkDirty(nb);
    kd.root_page = number;
    kd.header_dirty = true;
  }
  if (st.inserted) {
    ++kd.entry_count;
    kd.header_dirty = true;
  }
  *inserted = st.inserted;
  return 0;
}

int DeleteKeyInternal(Fileblock& fb, int key, int32_t rec, std::string_view text, bool* found) {
  KeyDescriptor& kd = fb.keys[static_cast<size_t>(key)];
  *found = false;
  if (int error = MarkModified(fb)) return error;
  kd.position_valid = false;
  DeleteState st{fb, key, kd, text, rec, true, false, Descent{}};
  if (int error = Delete(st, kd.root_page, 0)) return error;
  if (st.underflow && kd.root_page != 0) {
    PageBuffer* root = nullptr;
    if (int error = FetchPage(fb, kd.root_page, key, &root)) return error;
    if (root->item_count == 0) {
      int32_t below = root->items[0].child;
      if (int error = FreePage(root)) return error;
      kd.root_page = below;
      kd.header_dirty = true;
    }
  }
  if (st.found) {
    --kd.entry_count;
    kd.header_dirty = true;
  }
  *found = st.found;
  return 0;
}

// --- public operations ------------------------------------------------------

Status AddKey(Fileblock* fb, int key, int32_t rec, std::string_view text) {
  return RunChanging(fb, kMustLockAddKey, kConflictAddKey, [&]() -> int {
    if (key < 1 || key > fb->key_count) return kErrKeyNumberAdd;
    text = text.substr(0, kMaxKeyLength);
    if (static_cast<int>(text.size()) > fb->keys[static_cast<size_t>(key)].key_length) return kErrKeyTooLong;
    if (DefersKey(*fb, key)) return DeferKey(*fb, key, rec, text);
    bool inserted = false;
    if (int error = AddKeyInternal(*fb, key, rec, text, &inserted)) {
      if (error != kErrPageStack) fb->damaged = true;
      return error;
    }
    return inserted ? 0 : kErrDuplicateKey;
  });
}

Status DeleteKey(Fileblock* fb, int key, int32_t rec, std::string_view text) {
  return RunChanging(fb, kMustLockDeleteKey, kConflictDeleteKey, [&]() -> int {
    if (key < 1 || key > fb->key_count) return kErrKeyNumberDelete;
    if (int error = ApplyDeferredKeys(*fb, key)) return error;
    text = text.substr(0, kMaxKeyLength);
    bool found = false;
    if (int error = DeleteKeyInternal(*fb, key, rec, text, &found)) {
      if (error != kErrPageStack) fb->damaged = true;
      return error;
    }
    return found ? 0 : kErrKeyNotFound;
  });
}

}  // namespace keyrental::recordmgr
