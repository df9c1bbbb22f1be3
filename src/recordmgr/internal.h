// Internal state and operations of the record manager, shared by its .cpp
// files. Nothing outside src/recordmgr (and its tests) includes this.
//
// Internal operations return an error number (0 = success) instead of
// touching the last result; the public wrappers in the .cpp files turn that
// into their Status (Begin / Finish / Last).
#pragma once

#include <cassert>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"
#include "platform/scratch_file.h"
#include "recordmgr/formats.h"
#include "recordmgr/recordmgr.h"

namespace keyrental::recordmgr {

// A read-only shared mapping of a file on a local file system, through
// which the reads that are made most (the station entry of an unlocked
// read, index pages, records) need no system call (file_access.cpp).
struct FileView {
  const uint8_t* bytes = nullptr;  // nullptr: not mapped
  size_t length = 0;               // bytes mapped, also past the file's end
  int64_t size = 0;                // the file's size as last learnt: reads end within it
  int reads = 0;                   // reads asked of it before it was mapped
  bool refused = false;            // not to be mapped (network file system, setting, failure)
};

// Writes held back from a file while a journaled transaction is open: they
// reach the file only after the journal entry that holds them is on the
// disk. Reads of the file see them (file_access.cpp).
struct Overlay {
  bool active = false;
  bool truncated = false;  // cut to base_size before the extents apply
  int64_t base_size = 0;   // bytes of the file itself that reads may see
  int64_t size = 0;        // the file's size as the transaction sees it
  // Written bytes by offset: the extents neither overlap nor touch.
  std::map<int64_t, std::vector<uint8_t>> extents;
};

// One file of a Fileblock: DOS handle (-1 while closed) and its name (at most
// 64 characters).
struct FileRecord {
  platform::DosHandle handle = platform::kNoHandle;
  std::string name;
  // Writes made through this handle since its last successful sync (a
  // failed or short write counts too: part of it may have been made), and
  // the place of the last one. A sync with none has nothing to order.
  int unsynced_writes = 0;
  int64_t last_write_offset = 0;
  size_t last_write_count = 0;
  FileView view;
  Overlay overlay;
};

struct PathEntry {
  int32_t page = 0;
  int16_t index = 0;
};

// Key descriptor: entry 0 mirrors the data file header, entries 1 ... n the
// key headers of the index file, with the position of each key.
struct KeyDescriptor {
  int32_t first_free = -1;
  int32_t free_count = 0;
  int32_t alloc_count = 0;
  int32_t record_length = 0;  // key 0 only
  int32_t page_length = 0;    // keys only
  int32_t root_page = 0;
  bool allow_duplicates = false;
  int32_t entry_count = 0;
  int key_length = 0;
  int32_t section_offset = 0;
  bool header_dirty = false;
  bool change_posted = false;
  bool reused_slot = false;
  bool sequential_access = false;
  bool position_valid = false;
  PathEntry path[kMaxHeight];
  int depth = 0;
};

struct LockState {
  bool locked = false;
  // A batch's lock window is open: the caller unlocked, but the lock stays
  // held and nothing was written (locked is true too). The next lock of the
  // caller takes the window over; CommitBatch, close and UnlockAll end it.
  bool window = false;
  // This station's wait mark is set: its last lock met another station's.
  bool waiting = false;
  // Times a batch has given way to a waiting station before this window.
  int deferrals = 0;
  // The lock was given back at the end of a transaction of several
  // Fileblocks (UnlockTogether): the next lock gives way to a waiting
  // station first, as a batch's does, so a station that starts its next
  // transaction at once does not keep the lock from one that polls for it.
  bool give_way = false;
  // The Fileblock belongs to the journal's window (journal.cpp): its update
  // flag is 1 on the disk, its changes since the window began are in the
  // journal, and the lock is kept between transactions (`window` true while
  // no caller holds it).
  bool journaled = false;
  // One of the Fileblocks of the journaled transaction now open (from
  // BeginChanges to UnlockTogether).
  bool in_unit = false;
  bool refresh_all = false;
  bool post_all = false;
  int32_t table_size = 0;
  int16_t entry_size = 0;
};

// One key's entries noted in a batch, each a length byte, key-length bytes
// of text and the record number (4 bytes), in blocks of kDeferredBlock
// bytes (no vector doubling past what is noted). Past kDeferredKeyBytes the
// held entries are written sorted to the Fileblock's scratch file, a run
// each time, and given back (deferred_keys.cpp).
struct DeferredEntries {
  static constexpr size_t kDeferredBlock = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks;
  size_t count = 0;  // entries held in the blocks
  struct Run {
    uint64_t begin = 0;  // offset in the scratch file
    size_t count = 0;    // entries, one stride each
  };
  std::vector<Run> runs;
  size_t spilled = 0;  // entries in the runs
};

// Bytes of noted entries a Fileblock holds in memory (texts and record
// numbers) before it writes them to its scratch file.
constexpr size_t kDeferredKeyBytes = 16u << 20;

struct Fileblock {
  FileRecord data;
  FileRecord index;
  FileRecord dialog;
  int key_count = 0;          // low byte of the stored key count
  int32_t stored_key_count = 0;  // the header's 32-bit field as read, written back unchanged
  int32_t row_length = 0;
  int32_t row_count = 0;
  std::vector<KeyDescriptor> keys;  // key_count + 1 entries
  bool modified = false;
  bool save_mode = false;
  // An index change stopped half-way by an error: the trees may be
  // inconsistent, so unlock and close leave the update flag at 1 and the
  // next open refuses the Fileblock (10010) instead of trusting them.
  bool damaged = false;
  // A batch: the lock, once taken, stays held until CommitBatch (the lock
  // window); the unlocks in between write nothing.
  bool batch = false;
  // Records appended in the lock window and not written yet: the slots
  // pending_first, pending_first + 1, ... in one buffer, written in one
  // transfer when it fills or the window ends. Reads of them see the buffer.
  std::vector<char> pending;
  int32_t pending_first = 0;
  // Rows of the index file added in the lock window and not yet filled: the
  // file may end before the end of its last row until CompleteRows.
  bool rows_unfilled = false;
  int32_t filled_rows = 0;  // while rows_unfilled: the rows the file held whole before
  std::unique_ptr<LockState> lock;  // null only inside OpenFileblock
  // Entries of keys with duplicates added in a batch and not yet in their
  // trees (deferred_keys.cpp), per key (index 1 ... key_count, when any).
  std::vector<DeferredEntries> deferred;
  size_t deferred_bytes = 0;  // of the entries held in memory
  // The runs of the noted entries past the bound; none while every entry
  // is held (or the file could not be made: they are then added at once).
  std::unique_ptr<platform::ScratchFile> deferred_runs;
};

// A page in slot form (codec/index_file.h). items[0].child is leftChild;
// items[1 ... item_count] are the items; child(j) = items[j].child for
// j = 0 ... item_count.
using Item = codec::PageItem;

struct PageBuffer {
  int16_t item_count = 0;
  Item items[kPageSize + 1];
  Fileblock* owner = nullptr;
  int32_t page = 0;
  int16_t key = 0;
  bool dirty = false;
  bool logged = false;
  PageBuffer* prev = nullptr;  // ring links
  PageBuffer* next = nullptr;
  PageBuffer* hash_next = nullptr;  // chain of the lookup table
  int dirty_slot = -1;              // place in Globals::dirty, -1 = not listed
};

// The redo journal of the desk's grouped transactions (journal.cpp).
struct JournalState {
  FileRecord file;            // handle -1 while not open
  bool failed = false;        // could not be made or used: grouped commit in place
  bool broken = false;        // a transaction failed inside the window: no checkpoint, the next open replays
  bool locked = false;        // this station holds the journal's lock (network mode)
  uint64_t epoch = 0;         // the header's epoch: entries of it are live
  uint32_t sequence = 0;      // entries written in this epoch
  int64_t end = 0;            // where the next entry goes
  int64_t capacity = 0;       // the file's preallocated size
  bool unit = false;          // a journaled transaction is open (overlays on)
  std::vector<Fileblock*> window;  // the Fileblocks of the window, in order of joining
};

// Lock functions of the mode (procedure values): TRUE on success.
using LockFunction = bool (*)(FileRecord& file, uint32_t offset, uint32_t length);

// A notional free heap: the page-buffer budget is what the caller leaves of it.
constexpr int32_t kDefaultFreeMemory = 256 * 1024 * 1024;

struct Globals {
  bool ok = true;
  int error = 0;
  bool lock_violation = false;
  bool single_user = false;
  int network_type = 0;
  int requested_network_type = 3;
  int station = 0;
  std::string station_name;  // the name the station number came from ("" single-user)
  int highest_station = 0;
  LockFunction lock_region = nullptr;
  LockFunction unlock_region = nullptr;
  std::optional<std::string> machine_name;  // set by SetMachineName (tests), else the platform's
  std::vector<std::unique_ptr<Fileblock>> open;  // opening order

  // Page ring. Its `buffer_count` buffers are made as they are first
  // needed: the ones not made yet (buffer_count - made) are unowned and
  // clean and stand, in the ring's order, just before `head` (they are the
  // least recently used). `head` is the least recently used buffer made,
  // head->prev the most recently used; nullptr while none is made.
  std::vector<std::unique_ptr<PageBuffer[]>> chunks;  // the buffers made, a few at a time
  int buffer_count = 0;
  int made = 0;
  PageBuffer* head = nullptr;
  std::vector<PageBuffer*> buckets;  // a power of two, at least twice `made`
  uint32_t bucket_mask = 0;
  std::vector<PageBuffer*> scratch;  // `made` entries, for FreePage and FlushPages
  std::vector<PageBuffer*> dirty;    // the dirty buffers, in no particular order (`made` entries)
  int dirty_count = 0;
  // While `unowned_gathered`, the unowned buffers are exactly the run from
  // the head to `unowned_tail` (nullptr: none), which lets FreePage reorder
  // in constant time. Disowning buffers elsewhere (DropPages) ends it until
  // the next FreePage rebuilds the order.
  bool unowned_gathered = true;
  PageBuffer* unowned_tail = nullptr;

  int32_t free_memory = kDefaultFreeMemory;
  int32_t page_budget = 0;  // set by SetPageBudget; 0 = the environment's or the default
  // Bytes of a Fileblock's noted entries held before they go to its scratch
  // file (tests lower it to reach the runs with a few entries).
  size_t deferred_key_bytes = kDeferredKeyBytes;
  JournalState journal;
  bool initialized = false;
};

// The one set of globals (state.cpp). A namespace-scope object, made before
// main and destroyed after the exit handler, which is registered later;
// inline because every operation reaches it many times. (Not constinit:
// clang with libstdc++ 12 cannot make its strings at compile time.)
extern Globals g_globals;
inline Globals& G() { return g_globals; }

// --- status ------------------------------------------------------------------
void Begin();                // last result: success
Status Finish(int error);    // error != 0: the last result fails with it; returns Last()
Status Last();               // the last result
void Fail(int error);        // Finish for operations that return no Status
bool IsOpen(const Fileblock* fb);
// Conflict translation of the lock wrappers: a 10140 becomes `conflict`.
inline int Conflict(int error, int conflict) { return error == kErrUnexpectedDos ? conflict : error; }

// --- file access layer (file_access.cpp) -----------------------------------
bool FileExists(std::string_view name, int* error);  // error: 10110 / 10140 from the flags
int CreateFile(FileRecord& file);
// Creates the file only when it is missing, in one step; `*existed` true
// (and nothing opened) when it is there already, made by another program.
// `known_missing`: FileSystem::CreateNewKnownMissing.
int CreateNewFile(FileRecord& file, bool* existed, bool known_missing = false);
int OpenFile(FileRecord& file, bool shared);
int CloseFile(FileRecord& file);
int DeleteFile(const FileRecord& file);
// Reads up to `count` bytes at `offset`; `*done` is what arrived.
int ReadSome(FileRecord& file, int64_t offset, void* buffer, size_t count, size_t* done);
int ReadAt(FileRecord& file, int64_t offset, void* buffer, size_t count);          // 10070 short
int WriteAt(FileRecord& file, int64_t offset, const void* buffer, size_t count);   // 10075 short
int FillAt(FileRecord& file, int64_t offset, size_t count);                        // zeros
int TruncateAt(FileRecord& file, int64_t offset);
int FileSize(FileRecord& file, int64_t* size);
int Commit(FileRecord& file, bool shared);
// Reads `count` bytes at `offset` through the file's mapping; false when it
// could not (no mapping, bytes past the file's end, a network file system, a
// file cut short under the mapping): the caller then reads with ReadAt /
// ReadSome, which report what the file holds. A file is mapped at its
// kReadsBeforeMapping-th call, so a short command never pays for a mapping.
bool ReadMapped(FileRecord& file, int64_t offset, void* buffer, size_t count);
constexpr int kReadsBeforeMapping = 8;
// Gives the mapping back (CloseFile does it too).
void UnmapFile(FileRecord& file);
// Waits until everything written to the file is on the disk.
int SyncFile(FileRecord& file);
// SyncFile when something was written through `file` since its last sync;
// otherwise nothing of ours is waiting for the disk and it returns 0.
int SyncIfWritten(FileRecord& file);
// SyncFile of every file, the syncs issued at once (platform SyncEach).
int SyncFiles(std::span<FileRecord* const> files);
// Waits until the entry of the (new) file in its folder is on the disk.
int SyncFolder(const FileRecord& file);
std::string CutName(std::string name);  // at most 64 characters
// The overlay (Overlay): from StartOverlay on, WriteAt, FillAt and
// TruncateAt of the file only change the overlay, which ReadSome, ReadAt,
// ReadMapped and FileSize see. FlushOverlay writes it into the file (not
// synced) and ends it; DropOverlay ends it unwritten.
int StartOverlay(FileRecord& file);
int FlushOverlay(FileRecord& file);
void DropOverlay(FileRecord& file);
bool OverlayHolds(const FileRecord& file);  // active with something written

// --- names (fileblock.cpp) --------------------------------------------------
struct FileblockNames {
  std::string data, index, dialog;
};
FileblockNames FormNames(std::string_view name);

// --- data file (datafile.cpp) -----------------------------------------------
int64_t SlotOffset(const Fileblock& fb, int key, int32_t slot);
int AllocateSlot(Fileblock& fb, int key, int32_t* slot);
int ReleaseSlot(Fileblock& fb, int32_t slot, int key);
int MarkModified(Fileblock& fb);
int WriteHeader(Fileblock& fb, int key, uint8_t update_flag);
// Writes the records appended in the lock window (one transfer); the buffer
// is kept when the write fails, so a later write-back tries again.
int WritePendingRecords(Fileblock& fb);
// Forgets the pending records unwritten (a Fileblock given up).
void DropPendingRecords(Fileblock& fb);
// Extends the index file to whole rows after a lock window added rows.
int CompleteRows(Fileblock& fb);
// Reads page `page` of key `key` (page_length bytes into `raw`); a page of
// a row not yet completed may end the file early and reads as zeros beyond.
int ReadIndexPage(Fileblock& fb, int key, int32_t page, uint8_t* raw);
// Bytes of appended records gathered before they are written.
constexpr size_t kPendingRecordBytes = 64 * 1024;
// Reads and checks the data header into key descriptor 0; `key_count` and
// `update_flag` receive the raw values.
int ReadDataHeader(Fileblock& fb, int* key_count, uint8_t* update_flag);
// Reads and checks key `key`'s header (section offset already set).
int ReadKeyHeader(Fileblock& fb, int key);

// --- page ring (page_ring.cpp) ----------------------------------------------
int FetchPage(Fileblock& fb, int32_t page, int key, PageBuffer** buffer);
int NewPage(Fileblock& fb, int key, int32_t* page, PageBuffer** buffer);
int FreePage(PageBuffer* buffer);
void MarkDirty(PageBuffer* buffer);
void DisownBuffer(PageBuffer* buffer);  // no owner, clean; order unchanged
// The least recently used buffer when it is made; nullptr when it is one not
// made yet (unowned and clean) or there is no ring.
PageBuffer* LeastRecentlyUsedBuffer();
int WritePage(PageBuffer* buffer);
int FlushPages(Fileblock& fb, bool drop);
void DropPages(Fileblock& fb, int key);  // key 0: every key
int FlushAllInternal(Fileblock& fb, bool drop);
void ReleaseRing();

// --- trees (btree.cpp) --------------------------------------------------------
// Compares the search value (text, rec) with an item: < 0, 0, > 0.
int CompareKey(std::string_view text, int32_t rec, const Item& item, bool duplicates);
// Binary search of one page: found at *m, or *r = number of smaller items.
bool SearchPage(const PageBuffer& page, std::string_view text, int32_t rec, bool duplicates,
                int* m, int* r);
// Descends from the root recording the path; *found tells whether the value
// is there (then *rec receives its record number).
int FindPath(Fileblock& fb, int key, std::string_view text, int32_t* rec, bool* found);
int AddKeyInternal(Fileblock& fb, int key, int32_t rec, std::string_view text, bool* inserted);
int DeleteKeyInternal(Fileblock& fb, int key, int32_t rec, std::string_view text, bool* found);
inline std::string_view ItemText(const Item& item) {
  return std::string_view(item.text, item.length);
}

// --- entries gathered in a batch (deferred_keys.cpp) ------------------------
// Whether an AddKey of `key` is noted rather than made now: in a batch, for
// a key that allows duplicates, while the Fileblock is not damaged.
bool DefersKey(const Fileblock& fb, int key);
// Notes (text, rec) for `key` (MarkModified first; the position is lost).
int DeferKey(Fileblock& fb, int key, int32_t rec, std::string_view text);
// Adds the noted entries of `key` (0: of every key) to their trees in key
// order. A failure marks the Fileblock damaged and drops the rest.
int ApplyDeferredKeys(Fileblock& fb, int key);
void DropDeferredKeys(Fileblock& fb);
int32_t DeferredCount(const Fileblock& fb, int key);

// --- positions (positions.cpp) ----------------------------------------------
int NextKeyInternal(Fileblock& fb, int key, int32_t* rec, std::string* text);
int PrevKeyInternal(Fileblock& fb, int key, int32_t* rec, std::string* text);
int FindKeyAndRefInternal(Fileblock& fb, int key, int32_t* rec, std::string* text, int direction);

// --- locking and the dialog file (locking.cpp) -------------------------------
void InstallSingleUser();
void InitLockState(Fileblock& fb);
int TakeFileblockLock(Fileblock& fb);     // 10330
int ReleaseFileblockLock(Fileblock& fb);  // 10340
int Refresh(Fileblock& fb, bool under_lock);
int ReleaseReadLock(Fileblock& fb);       // 10341
// Posts a change set with every bit set, or the bits given.
int PostAll(Fileblock& fb);
// The caller's unlock: inside a batch it leaves the lock window open and
// writes nothing; otherwise ReleaseInternal.
int UnlockInternal(Fileblock& fb);
// Ends the change (or the lock window): pending records, dirty pages and
// headers written, the files it wrote synced before the header that clears
// its flag, which is synced too, the change set posted, the lock released.
// On failure the lock stays held (a window stays open).
int ReleaseInternal(Fileblock& fb);

// --- the redo journal (journal.cpp) -------------------------------------------
// One image of a journal entry: bytes written at an offset of a file, a
// file cut to a length, or a data file whose update flag a replay clears.
struct JournalImage {
  enum Kind : uint8_t { kWrite = 1, kTruncate = 2, kFlag = 3 } kind = kWrite;
  std::string name;  // the file's name as the record manager names it
  uint32_t offset = 0;
  std::vector<uint8_t> bytes;
};
constexpr int64_t kJournalHeaderSize = 512;
constexpr int64_t kJournalCapacity = int64_t{1} << 20;
uint32_t Crc32(std::span<const uint8_t> bytes);
std::vector<uint8_t> EncodeJournalHeader(uint64_t epoch);
bool DecodeJournalHeader(std::span<const uint8_t> bytes, uint64_t* epoch);
std::vector<uint8_t> EncodeJournalEntry(uint64_t epoch, uint32_t sequence,
                                        std::span<const JournalImage> images);
// The entry at the start of `bytes` when it is whole and of `epoch` and
// `sequence`; its length in *length.
bool DecodeJournalEntry(std::span<const uint8_t> bytes, uint64_t epoch, uint32_t sequence,
                        std::vector<JournalImage>* images, size_t* length);
// The window's side (locking.cpp calls these).
bool JournalWindowOpen();
// Opens (or makes) the journal `name` for a window and takes its lock;
// false when it cannot be used (the transaction then commits in place).
bool OpenJournalWindow(std::string_view name);
// Appends one entry of `images` and syncs the journal: the only sync of a
// transaction. `*fits` false (and nothing written) when the entry does not
// fit in what is left of the journal.
int AppendJournalEntry(std::span<const JournalImage> images, bool* fits);
// Whether an entry of `images` fits in an empty journal.
bool JournalEntryFits(std::span<const JournalImage> images);
// Empties the journal: the epoch bumped in its header and synced.
int BumpJournalEpoch();
// The window ends: the journal's lock given back (the file stays open).
void EndJournalWindow();
// Nothing more of the window is written (a failure, a Fileblock given up):
// its writes stay in memory, and the next open replays the journal.
void BreakJournalWindow();
void CloseJournal();

// --- change log (changelog.cpp) ----------------------------------------------
int RepairFileblock(Fileblock& fb);
int TruncateLog(Fileblock& fb);

}  // namespace keyrental::recordmgr
