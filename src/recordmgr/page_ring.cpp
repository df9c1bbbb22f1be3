// The page buffer ring shared by every open Fileblock.
//
// Contract of the ring (asserted by the tests through the ring order):
//  - the buffers form one circular doubly-linked ring; `head` is the least
//    recently used buffer and head->prev the most recently used;
//  - a fetched or new page moves to the most recently used place: nothing
//    changes when it is already there, the head advances when it is the
//    head, otherwise it is unlinked and inserted just before the head;
//  - a miss takes the head buffer, writing it first when it is dirty;
//  - FreePage moves every owned buffer, in ring order, to the most recently
//    used place, so unowned buffers gather at the head (done in constant
//    time while they are known to be gathered already, see Globals);
//  - the buffers are made as they are first needed (see Globals): one not
//    made yet is unowned and clean and stands just before `head`, so a miss
//    takes it before any made one, as it would take the head;
//  - a (Fileblock, key, page) is held by at most one buffer. The lookup
//    table finds it without walking the ring; it never changes the order.
//  - every dirty buffer is listed in Globals::dirty, so writing back a
//    Fileblock costs its dirty pages, not the size of the ring; a flush
//    writes them in file order.
#include <algorithm>
#include <cstring>

#include "recordmgr/internal.h"

namespace keyrental::recordmgr {
namespace {

using namespace format;

uint32_t Bucket(const Globals& g, const Fileblock* owner, int key, int32_t page) {
  uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(owner));
  h ^= (static_cast<uint64_t>(static_cast<uint16_t>(key)) << 32) ^ static_cast<uint32_t>(page);
  h *= 0x9E3779B97F4A7C15ull;
  h ^= h >> 31;
  return static_cast<uint32_t>(h) & g.bucket_mask;
}

bool Holds(const PageBuffer* b, const Fileblock* owner, int key, int32_t page) {
  return b->owner == owner && b->key == key && b->page == page;
}

PageBuffer* Find(const Globals& g, const Fileblock* owner, int key, int32_t page) {
  for (PageBuffer* b = g.buckets[Bucket(g, owner, key, page)]; b != nullptr; b = b->hash_next) {
    if (Holds(b, owner, key, page)) return b;
  }
  return nullptr;
}

void Unlist(PageBuffer* b) {
  Globals& g = G();
  if (b->dirty_slot < 0) return;
  assert(b->dirty_slot < g.dirty_count && g.dirty[static_cast<size_t>(b->dirty_slot)] == b);
  PageBuffer* last = g.dirty[static_cast<size_t>(--g.dirty_count)];
  g.dirty[static_cast<size_t>(b->dirty_slot)] = last;
  last->dirty_slot = b->dirty_slot;
  b->dirty_slot = -1;
}

void Disown(PageBuffer* b) {
  if (b->owner != nullptr) {
    Globals& g = G();
    PageBuffer** link = &g.buckets[Bucket(g, b->owner, b->key, b->page)];
    while (*link != nullptr && *link != b) link = &(*link)->hash_next;
    if (*link == b) *link = b->hash_next;
    b->hash_next = nullptr;
  }
  b->owner = nullptr;
  b->dirty = false;
  Unlist(b);
}

void Own(PageBuffer* b, Fileblock* owner, int key, int32_t page) {
  Globals& g = G();
  Disown(b);
  assert(Find(g, owner, key, page) == nullptr);  // one buffer a page
  b->owner = owner;
  b->key = static_cast<int16_t>(key);
  b->page = page;
  PageBuffer*& bucket = g.buckets[Bucket(g, owner, key, page)];
  b->hash_next = bucket;
  bucket = b;
}

// The head buffer was taken for a page (it is owned now).
void HeadTaken(PageBuffer* b) {
  if (G().unowned_tail == b) G().unowned_tail = nullptr;
}

// The head buffer lost its page without moving.
void HeadDisowned(PageBuffer* b) {
  if (G().unowned_tail == nullptr) G().unowned_tail = b;
}

// The lookup table sized for `made` buffers, every owned one hashed again.
void GrowBuckets(Globals& g) {
  size_t size = g.buckets.empty() ? 32 : g.buckets.size();
  while (size < static_cast<size_t>(g.made) * 2) size *= 2;
  if (size == g.buckets.size()) return;
  g.buckets.assign(size, nullptr);
  g.bucket_mask = static_cast<uint32_t>(size - 1);
  PageBuffer* b = g.head;
  for (int i = 0; i < g.made; ++i, b = b->next) {
    if (b->owner == nullptr) continue;
    PageBuffer*& bucket = g.buckets[Bucket(g, b->owner, b->key, b->page)];
    b->hash_next = bucket;
    bucket = b;
  }
}

void Unlink(PageBuffer* b) {
  b->prev->next = b->next;
  b->next->prev = b->prev;
}

void InsertBefore(PageBuffer* b, PageBuffer* at) {
  b->next = at;
  b->prev = at->prev;
  at->prev->next = b;
  at->prev = b;
}

// Makes the least recently used buffer when it is one not made yet, linked
// in where it stands (just before `head`, which it becomes). The buffer to
// take on a miss.
PageBuffer* TakeableHead(Globals& g) {
  if (g.made == g.buffer_count) return g.head;
  // Made kChunk at a time (the last chunk fewer): small enough for the heap,
  // not a mapping of its own. Every chunk but the last is full, so the next
  // buffer is the last chunk's (made % kChunk)th.
  constexpr int kChunk = 16;
  if (g.made % kChunk == 0) {
    const int size = std::min(kChunk, g.buffer_count - g.made);
    g.chunks.push_back(std::make_unique<PageBuffer[]>(static_cast<size_t>(size)));
  }
  PageBuffer* b = &g.chunks.back()[static_cast<size_t>(g.made % kChunk)];
  if (g.head == nullptr) {
    b->next = b;
    b->prev = b;
  } else {
    InsertBefore(b, g.head);
  }
  g.head = b;
  ++g.made;
  g.scratch.resize(static_cast<size_t>(g.made));
  g.dirty.resize(static_cast<size_t>(g.made));
  GrowBuckets(g);
  // Unowned and first of the made ones: it ends the unowned run when that
  // was only the buffers not made.
  if (g.unowned_tail == nullptr) g.unowned_tail = b;
  return b;
}

void MoveToMostRecent(Globals& g, PageBuffer* b) {
  if (b == g.head->prev) return;
  if (b == g.head) {
    g.head = g.head->next;
    return;
  }
  Unlink(b);
  InsertBefore(b, g.head);
}

// Converts a packed page into slot form, refusing what would steer an
// offset or a loop wrongly: an item count outside 0 ... 62, a key length
// above K, a child outside the key's pages or the page itself.
int Unpack(const uint8_t* raw, const KeyDescriptor& kd, int32_t page, PageBuffer* b) {
  const Fault fault = DecodePageSlots(Bytes(raw, static_cast<size_t>(kd.page_length)), kd.key_length,
                                      ChildRange{kd.alloc_count, page}, b->items, &b->item_count);
  return fault == Fault::kNone ? 0 : kErrIndexCorrupt;
}

}  // namespace

PageBuffer* LeastRecentlyUsedBuffer() {
  const Globals& g = G();
  return g.made == g.buffer_count ? g.head : nullptr;
}

void DisownBuffer(PageBuffer* b) {
  if (b == LeastRecentlyUsedBuffer()) {
    bool owned = b->owner != nullptr;
    Disown(b);
    if (owned) HeadDisowned(b);
    return;
  }
  if (b->owner != nullptr) G().unowned_gathered = false;
  Disown(b);
}

void MarkDirty(PageBuffer* b) {
  assert(b->owner != nullptr);
  assert(b->item_count >= 0 && b->item_count <= kPageSize);
  b->dirty = true;
  if (b->dirty_slot >= 0) return;
  Globals& g = G();
  assert(g.dirty_count < g.buffer_count);
  b->dirty_slot = g.dirty_count;
  g.dirty[static_cast<size_t>(g.dirty_count++)] = b;
}

int WritePage(PageBuffer* b) {
  assert(b->owner != nullptr && b->dirty);
  Fileblock& fb = *b->owner;
  const KeyDescriptor& kd = fb.keys[static_cast<size_t>(b->key)];
  static uint8_t raw[kMaxPageLength];
  const size_t length = EncodePageSlots(b->items, b->item_count, kd.key_length, raw);
  if (int error = WriteAt(fb.index, SlotOffset(fb, b->key, b->page), raw, length)) return error;
  b->dirty = false;
  Unlist(b);
  return 0;
}

int FetchPage(Fileblock& fb, int32_t page, int key, PageBuffer** buffer) {
  Globals& g = G();
  *buffer = nullptr;
  if (g.buffer_count == 0) return kErrPageStack;
  assert(g.buffer_count >= kMinPageBuffers);
  const KeyDescriptor& kd = fb.keys[static_cast<size_t>(key)];
  if (page < 1 || page > kd.alloc_count) return kErrIndexCorrupt;
  // A walk asks for the page it used last at every step: the most recently
  // used buffer is looked at first (a hit there changes nothing).
  PageBuffer* b = g.head == nullptr ? nullptr : g.head->prev;
  if (b == nullptr || !Holds(b, &fb, key, page)) b = g.head == nullptr ? nullptr : Find(g, &fb, key, page);
  if (b == nullptr) {
    b = TakeableHead(g);
    if (b->dirty) {
      if (int error = WritePage(b)) return error;
    }
    if (b->owner != nullptr) {
      Disown(b);
      HeadDisowned(b);
    }
    static uint8_t raw[kMaxPageLength];
    if (int error = ReadIndexPage(fb, key, page, raw)) return error;
    if (int error = Unpack(raw, kd, page, b)) return error;
    Own(b, &fb, key, page);
    HeadTaken(b);
  }
  MoveToMostRecent(g, b);
  *buffer = b;
  return 0;
}

int NewPage(Fileblock& fb, int key, int32_t* page, PageBuffer** buffer) {
  Globals& g = G();
  *buffer = nullptr;
  if (g.buffer_count == 0) return kErrPageStack;
  assert(g.buffer_count >= kMinPageBuffers);
  PageBuffer* b = TakeableHead(g);
  if (b->dirty) {
    if (int error = WritePage(b)) return error;
  }
  int32_t slot = 0;
  if (int error = AllocateSlot(fb, key, &slot)) return error;
  // A page handed out from the free chain while a buffer still holds it
  // means the chain runs through a live page.
  if (Find(g, &fb, key, slot) != nullptr) return kErrIndexCorrupt;
  Own(b, &fb, key, slot);
  HeadTaken(b);
  b->item_count = 0;
  b->items[0].child = 0;
  b->dirty = false;
  MoveToMostRecent(g, b);
  *page = slot;
  *buffer = b;
  return 0;
}

int FreePage(PageBuffer* buffer) {
  Globals& g = G();
  if (int error = ReleaseSlot(*buffer->owner, buffer->page, buffer->key)) return error;
  Disown(buffer);
  // Unowned buffers first (they become the head), then the owned ones, each
  // group in its ring order: the same order as moving every owned buffer,
  // in ring order, to the most recently used place.
  if (g.unowned_gathered) {
    // The unowned run is head ... tail; the freed buffer joins it at its end.
    if (g.unowned_tail == nullptr) {
      if (buffer != g.head) {
        Unlink(buffer);
        InsertBefore(buffer, g.head);
        g.head = buffer;
      }
    } else if (g.unowned_tail->next != buffer) {
      Unlink(buffer);
      InsertBefore(buffer, g.unowned_tail->next);
    }
    g.unowned_tail = buffer;
    return 0;
  }
  int n = g.made;
  int unowned = 0;
  PageBuffer* b = g.head;
  for (int i = 0; i < n; ++i, b = b->next) {
    if (b->owner == nullptr) g.scratch[static_cast<size_t>(unowned++)] = b;
  }
  int owned = unowned;
  b = g.head;
  for (int i = 0; i < n; ++i, b = b->next) {
    if (b->owner != nullptr) g.scratch[static_cast<size_t>(owned++)] = b;
  }
  for (int i = 0; i < n; ++i) {
    PageBuffer* x = g.scratch[static_cast<size_t>(i)];
    x->next = g.scratch[static_cast<size_t>((i + 1) % n)];
    x->prev = g.scratch[static_cast<size_t>((i + n - 1) % n)];
  }
  g.head = g.scratch[0];
  g.unowned_gathered = true;
  g.unowned_tail = g.scratch[static_cast<size_t>(unowned - 1)];  // at least the freed buffer
  return 0;
}

int FlushPages(Fileblock& fb, bool drop) {
  Globals& g = G();
  // The Fileblock's dirty pages, written in the order of their places in the
  // index file, so that a flush sweeps the file once instead of jumping.
  PageBuffer** pages = g.scratch.data();
  int count = 0;
  for (int i = 0; i < g.dirty_count; ++i) {
    PageBuffer* b = g.dirty[static_cast<size_t>(i)];
    if (b->owner == &fb) pages[count++] = b;
  }
  std::sort(pages, pages + count, [&fb](const PageBuffer* a, const PageBuffer* b) {
    return SlotOffset(fb, a->key, a->page) < SlotOffset(fb, b->key, b->page);
  });
  int first_error = 0;
  for (int i = 0; i < count; ++i) {
    int error = WritePage(pages[i]);
    if (error != 0 && first_error == 0) first_error = error;
  }
  if (drop) DropPages(fb, 0);
  return first_error;
}

void DropPages(Fileblock& fb, int key) {
  Globals& g = G();
  PageBuffer* b = g.head;
  for (int i = 0; i < g.made; ++i, b = b->next) {
    if (b->owner == &fb && (key == 0 || b->key == key)) {
      Disown(b);
      g.unowned_gathered = false;
    }
  }
}

int FlushAllInternal(Fileblock& fb, bool drop) {
  int error = FlushPages(fb, drop);
  for (int key = 1; key <= fb.key_count; ++key) {
    KeyDescriptor& kd = fb.keys[static_cast<size_t>(key)];
    if (!kd.header_dirty) continue;
    int header_error = WriteHeader(fb, key, 0);
    if (header_error == 0) {
      kd.change_posted = true;
    } else if (error == 0) {
      error = header_error;
    }
  }
  return error;
}

Status FlushAll(Fileblock* fb) {
  Begin();
  if (!IsOpen(fb)) return Finish(kErrNotOpen);
  if (int error = ApplyDeferredKeys(*fb, 0)) return Finish(error);
  return Finish(FlushAllInternal(*fb, false));
}

}  // namespace keyrental::recordmgr
