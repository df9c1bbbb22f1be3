// Integrity check of trees, free-page chains and the deleted-record chain.
#include "recordmgr/check.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "recordmgr/internal.h"

namespace keyrental::recordmgr {
namespace {

// The pages or records met so far. A set that grows with what is met, not
// a table of the header's count: a damaged header can claim two thousand
// million of them in a file of a few bytes.
using Seen = std::unordered_set<int32_t>;

// State of one walk over one key's tree. CheckKey goes on using seen for the free chain after the
// walk, and leaf_depth stays -1 until the first leaf is met.
struct Walker {
  Fileblock& fb;
  int key;
  const KeyDescriptor& kd;
  KeyCheck& out;
  Seen seen;
  int leaf_depth = -1;

  // Keeps only the first problem. The result is false in every case, so a check can return it
  // directly and end the walk.
  bool Fail(std::string problem) {
    if (out.ok) {
      out.ok = false;
      out.problem = std::move(problem);
    }
    return false;
  }

  // Visits the tree in index order: item 0 gives only the leftmost child, and each later item is
  // an entry followed by the child to its right. With two items the order is child 0, entry 1,
  // child 1, entry 2, child 2.
  bool Walk(int32_t page, int depth, bool root) {
    if (depth >= kMaxHeight) return Fail("tree deeper than MaxHeight");
    if (page < 1 || page > kd.alloc_count) return Fail("child page " + std::to_string(page) + " outside the key");
    // Stops a child link that leads back up the tree or to a page shared by two parents.
    if (!seen.insert(page).second) return Fail("page " + std::to_string(page) + " reached twice");
    ++out.tree_pages;
    PageBuffer* b = nullptr;
    if (int error = FetchPage(fb, page, key, &b)) {
      return Fail("page " + std::to_string(page) + " unreadable: " + std::to_string(error));
    }
    // Copy: the walk below may evict the buffer.
    const int count = b->item_count;
    std::vector<Item> items(b->items, b->items + count + 1);
    const std::string where = "page " + std::to_string(page);
    if (root ? (count < 1 || count > kPageSize) : (count < kOrder || count > kPageSize)) {
      return Fail(where + " holds " + std::to_string(count) + " items");
    }
    // Pages are numbered from 1, so child 0 means none. Item 0 decides the kind of page and the
    // others must agree.
    const bool leaf = items[0].child == 0;
    for (int j = 0; j <= count; ++j) {
      if ((items[static_cast<size_t>(j)].child == 0) != leaf) return Fail(where + " mixes leaf and inner children");
    }
    if (leaf) {
      // The first leaf reached sets the depth that all later leaves must match.
      if (leaf_depth < 0) leaf_depth = depth;
      if (leaf_depth != depth) return Fail(where + " is a leaf at another depth");
    }
    for (int j = 0; j <= count; ++j) {
      const Item& item = items[static_cast<size_t>(j)];
      if (j >= 1) out.entries.push_back(KeyEntry{std::string(item.text, item.length), item.rec});
      if (!leaf && !Walk(item.child, depth + 1, false)) return false;
    }
    return true;
  }
};

}  // namespace

// The tree is walked first, because the order, count and free-chain checks use the entries and
// page numbers it collects.
KeyCheck CheckKey(Fileblock* fb, int key) {
  KeyCheck out;
  Begin();
  if (!IsOpen(fb) || key < 1 || key > fb->key_count) {
    out.ok = false;
    out.problem = "no such Fileblock or key";
    return out;
  }
  const KeyDescriptor& kd = fb->keys[static_cast<size_t>(key)];
  Walker w{*fb, key, kd, out, Seen()};
  // An empty index has root page 0 and keeps height 0, yet the checks below still run. A root that
  // is itself a leaf gives leaf_depth 0 and height 1.
  if (kd.root_page != 0 && w.Walk(kd.root_page, 0, true)) out.height = w.leaf_depth + 1;
  if (!out.ok) return out;
  for (size_t i = 1; i < out.entries.size(); ++i) {
    const KeyEntry& a = out.entries[i - 1];
    const KeyEntry& b = out.entries[i];
    Item item;
    item.rec = b.rec;
    item.length = static_cast<uint8_t>(b.text.size());
    std::copy(b.text.begin(), b.text.end(), item.text);
    // Comparing neighbours is enough to prove the whole order; an equal result fails too.
    if (CompareKey(a.text, a.rec, item, kd.allow_duplicates) >= 0) {
      w.Fail("entries out of order at " + std::to_string(i));
      return out;
    }
  }
  if (static_cast<int32_t>(out.entries.size()) != kd.entry_count) {
    w.Fail("entryCount " + std::to_string(kd.entry_count) + " but " + std::to_string(out.entries.size()) +
           " entries");
    return out;
  }
  int32_t page = kd.first_free;
  for (int32_t n = 0; n < kd.free_count; ++n) {
    if (page < 1 || page > kd.alloc_count) {
      w.Fail("free chain leaves the key at " + std::to_string(page));
      return out;
    }
    // The set already holds the tree's pages, so this catches both a loop in the chain and a free
    // page still in the tree.
    if (!w.seen.insert(page).second) {
      w.Fail("free page " + std::to_string(page) + " is in use or met twice");
      return out;
    }
    ++out.free_pages;
    uint8_t link[format::kChainLinkSize];
    if (int error = ReadAt(fb->index, SlotOffset(*fb, key, page), link, sizeof link)) {
      w.Fail("free page unreadable: " + std::to_string(error));
      return out;
    }
    page = format::DecodeChainLink(link).value;
  }
  // With freeCount 0 the loop does not run, and firstFree itself must be -1.
  if (page != -1) {
    w.Fail("free chain does not end after freeCount pages");
    return out;
  }
  // No page was counted twice, so equal sums mean every page is accounted for. With allocCount 10,
  // 7 tree pages and 2 free ones, 1 is lost.
  if (out.tree_pages + out.free_pages != kd.alloc_count) {
    w.Fail("pages lost: " + std::to_string(kd.alloc_count - out.tree_pages - out.free_pages));
  }
  return out;
}

bool CheckDataChain(Fileblock* fb, std::string* problem) {
  Begin();
  if (!IsOpen(fb)) {
    *problem = "no such Fileblock";
    return false;
  }
  const KeyDescriptor& kd = fb->keys[0];
  Seen seen;
  int32_t rec = kd.first_free;
  for (int32_t n = 0; n < kd.free_count; ++n) {
    // Slot 0 is refused because the file header lies there. A chain 4, 7, 4 with freeCount 3
    // breaks at the second 4.
    if (rec < 1 || rec > kd.alloc_count || !seen.insert(rec).second) {
      *problem = "deleted-record chain broken at " + std::to_string(rec);
      return false;
    }
    uint8_t link[format::kChainLinkSize];
    if (int error = ReadAt(fb->data, SlotOffset(*fb, 0, rec), link, sizeof link)) {
      *problem = "deleted record unreadable: " + std::to_string(error);
      return false;
    }
    rec = format::DecodeChainLink(link).value;
  }
  if (rec != -1) {
    *problem = "deleted-record chain does not end after freeCount records";
    return false;
  }
  return true;
}

bool CheckFileblock(Fileblock* fb, std::string* problem) {
  // CheckKey sees only entries that are in the tree pages, so the deferred ones must be added
  // first.
  if (int error = ApplyDeferredKeys(*fb, 0)) {
    *problem = "the entries of the batch could not be added (" + std::to_string(error) + ")";
    return false;
  }
  if (!CheckDataChain(fb, problem)) return false;
  for (int key = 1; key <= fb->key_count; ++key) {
    KeyCheck check = CheckKey(fb, key);
    if (!check.ok) {
      *problem = "key " + std::to_string(key) + ": " + check.problem;
      return false;
    }
  }
  return true;
}

}  // namespace keyrental::recordmgr
