// The record manager: ISAM storage of fixed-length records with B-tree keys.
//
// Owns the Fileblocks (data file "DAT", index file "IX", dialog file "DIA"),
// their key descriptors, the ring of page buffers shared by every open
// Fileblock, the open-Fileblock list, the mode (single-user / network) and
// the status of the last call. It calls nothing but the platform file seam
// (platform/dos_files.h).
//
// Result convention: every public operation that can fail returns a Status
// (status.h, [[nodiscard]]) holding 0 or the number of its first failure
// (errors.h); callers test that result. `OkFlag()` / `ErrorNumber()` are a
// thin layer over it for code that mirrors the described interface: they
// report the last result any operation returned (an operation that returns
// no Status, such as RecordLength, also sets it).
//
// Invariants:
//  - the page ring holds at least 8 buffers between InitPageBuffers and
//    ReleasePageBuffers, and is shared by all Fileblocks;
//  - every change (AddRecord, PutRecord, DeleteRecord, AddKey, DeleteKey)
//    happens between LockFileblock and UnlockFileblock, even single-user;
//  - after UnlockFileblock (outside a batch), CommitBatch or CloseFileblock
//    the files on disk are consistent, synced, and the update flag is 0.
//
// A Fileblock is identified by a pointer to it (`Fileblock*`); nullptr means
// none. Reference variables must start as nullptr: OpenFileblock refuses a
// variable that already refers to an open Fileblock (10011). Any operation on
// a pointer that is not an open Fileblock fails with 10080.
//
// Key texts are code page 437 bytes in a std::string of at most 30 characters;
// record numbers are signed 32-bit, 1 upwards, 0 = none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "codec/layout.h"
#include "recordmgr/errors.h"
#include "recordmgr/status.h"

namespace keyrental::recordmgr {

struct Fileblock;  // opaque; created by OpenFileblock, destroyed by CloseFileblock

// Fixed parameters of the trees (the file layouts fix them, codec/layout.h):
// kPageSize most items in a page, kOrder fewest items in a page other than
// the root, kMaxHeight tallest tree (length of a position path),
// kMaxKeyLength longest key text, kMaxKeys most keys of a Fileblock.
using codec::kMaxHeight;
using codec::kMaxKeyLength;
using codec::kMaxKeys;
using codec::kOrder;
using codec::kPageSize;
constexpr int kMinPageBuffers = 8;  // fewest buffers of the page ring

// --- status ----------------------------------------------------------------

// The last result: TRUE = success.
bool OkFlag();
// The last result's error number, 0 = none.
int ErrorNumber();

// --- start-up and shut-down --------------------------------------------------

// Once at program start: empties the open list, installs the single-user lock
// functions and the exit handling (unlock and close every open Fileblock at
// program end, also on std::exit).
void InitRecordManager();

// Raises the open-file limit to `count` handles (odd counts: an even count is
// raised by one). Counts up to 20 need nothing. 10192 when refused.
Status ExtendHandles(uint8_t count);

// Memory for page buffers. The record manager draws its page buffers from a
// notional pool of free memory; `InitPageBuffers(FreeMemory() - budget)`
// therefore gives `budget / kPageBufferBytes` buffers. The system's budget of
// 20000 bytes gives 8 buffers.
constexpr int32_t kPageBufferBytes = 2448;
constexpr int32_t kDefaultPageBudget = 20000;
// Free memory of the pool (shrinks while page buffers are held).
int32_t FreeMemory();
// Sets the pool's free memory (tests inject shortfalls; large registers raise it).
void SetFreeMemory(int32_t bytes);
// The page-buffer budget in bytes: the one SetPageBudget gave, else the
// value of the environment variable KEYRENTAL_PAGE_BUDGET when that is
// larger than kDefaultPageBudget (the setting for large registers), else
// kDefaultPageBudget; at most FreeMemory().
int32_t PageBudget();
// Largest budget SetPageBudget takes (1 GiB).
constexpr int32_t kMaxPageBudget = 1 << 30;
// Makes `bytes` the program's page budget, over KEYRENTAL_PAGE_BUDGET (the
// admin tools' --page-budget): kept within kDefaultPageBudget ...
// kMaxPageBudget, and the pool's free memory is raised to hold it. 0 returns
// to the environment's budget. Takes effect at the next InitPageBuffers
// that is given FreeMemory() - PageBudget(). ResetRecordManagerForTest
// clears it.
void SetPageBudget(int32_t bytes);

// Allocates page buffers while the pool keeps at least `keep_free` bytes free
// and makes them the ring (PageBufferCount gives their number). Fewer than
// 8: all are freed again and the call fails with 10000.
// REQUIRES: no Fileblock is open (an existing ring is released first).
Status InitPageBuffers(int32_t keep_free);
// Frees every buffer without writing it. REQUIRES: all Fileblocks closed.
void ReleasePageBuffers();
// Number of buffers in the ring (0 without a ring).
int PageBufferCount();

// Chooses the mode. FALSE: single-user (every lock succeeds at once, station
// 0). TRUE: network mode with byte-range locks on the dialog file and a
// station number 1 ... 50 from the machine name (platform/machine.h): its
// first 15 characters without trailing blanks, station = (sum of the
// character codes + length) mod 50 + 1. 10310 when that leaves no name; the
// mode is then unchanged.
Status InitNetwork(bool networked);
// A machine name that replaces the platform's for the following InitNetwork
// calls (tests simulate several stations in one process this way).
// ResetRecordManagerForTest returns to the platform's name.
void SetMachineName(std::string name);
// Station number of the current mode (0 single-user).
int StationNumber();
// The name the station number was made from: the machine name cut to 15
// characters without trailing blanks ("" single-user).
const std::string& StationName();

// The exit handling: UnlockAllFileblocks, then CloseAllFileblocks. Runs once
// at program end when InitRecordManager was called; main may call it earlier.
Status RunExitHandling();

// Frees every Fileblock, buffer and setting without writing anything and
// returns to the state before InitRecordManager. For tests only.
void ResetRecordManagerForTest();

// --- Fileblocks --------------------------------------------------------------

// Opens the Fileblock named `name` (at most 128 characters): blanks are
// removed; "DATA;INDEX" names the index base separately; each base name gets
// its extension replaced or appended: data "DAT", dialog "DIA", index "IX".
// Creates the dialog file when missing, exclusively (of two programs opening
// at the same instant one creates it). `fb` receives the Fileblock.
// Errors: 9903 no data file, 10010, 10011, 10020, 10060, 10120, 10355, file errors.
// `dialog_known_missing`: the caller has just looked and found no dialog
// file in any spelling, and nobody can make one meanwhile (it holds the
// folder's claim), so the name is not looked up again to make it.
Status OpenFileblock(Fileblock*& fb, std::string_view name, bool dialog_known_missing = false);
// Writes back and closes; `fb` becomes nullptr. Single-user: the dialog file
// is deleted. 10080 not open, 10321 locked (stays open), 10160 a step failed.
Status CloseFileblock(Fileblock*& fb);
// Gives up a Fileblock that cannot be closed because its changes cannot be
// written (the unlock failed, so the close refuses with 10321): its pages
// are dropped unwritten, its files closed, the dialog file kept, and the
// update flag left 1 so the next open refuses the files (10010) until they
// are rebuilt. Nothing of it stays behind to be written over the files
// later. `fb` becomes nullptr. 10080 when not open.
Status AbandonFileblock(Fileblock*& fb);
// Closes every open Fileblock; reports the first error met. Every reference
// variable of the callers is stale afterwards (set them to nullptr).
Status CloseAllFileblocks();

// Whether another program holds a lock anywhere in the dialog file of the
// open `fb` (this program's own locks, its open guard among them, do not
// count): a station that takes no open guard, in the middle of a change or
// a read. False when `fb` is not open or the question cannot be asked.
bool DialogLockedByOthers(Fileblock* fb);

// Creates an empty Fileblock: a data file with record length `record_length`
// and the key count, and (with keys) an index file whose row 0 holds one key
// header per key. No dialog file. Name rules as OpenFileblock. Refuses to
// replace existing files (10320). Errors: 10020 record length below 21,
// 10050 more than 100 keys, 10055 key length outside 1 ... 30, file errors.
struct IndexKeyLayout {
  int key_length = 0;  // 1 ... 30 characters
  bool allow_duplicates = false;
};
Status CreateFileblock(std::string_view name, int32_t record_length,
                     std::span<const IndexKeyLayout> keys);

// --- locking (every change is bracketed, also single-user) -------------------

// Takes the Fileblock lock and applies other stations' changes. Already
// locked: nothing. 10330 when the lock cannot be taken. In network mode an
// update flag 1 found under the lock (a station ended in the middle of a
// change) refuses the lock with 10010.
Status LockFileblock(Fileblock* fb);
// Writes back dirty pages and headers, posts the change set to the station
// table and releases the lock. Not locked: nothing. In a batch: the lock
// window stays open and nothing is written (see durability). 10340.
Status UnlockFileblock(Fileblock* fb);
// Releases the lock of every open Fileblock, lock windows included (their
// batches committed); the last failure is reported.
Status UnlockAllFileblocks();
// A lock that met another station's lock leaves a wait mark (network mode)
// until the lock is taken or the Fileblock closed; a batch gives way to a
// marked station between its lock windows (see durability). A caller that
// stops waiting without the lock (the clerk cancelled) ends the mark here.
void EndLockWait(Fileblock* fb);
// True while `fb` holds the Fileblock lock (also in an open lock window).
bool IsLocked(const Fileblock* fb);

// Changes of several Fileblocks as one. A caller that holds several locked
// Fileblocks for one transaction shares the rounds of syncs that each
// change otherwise waits for alone, each round's syncs issued at once:
//  - BeginChanges: the update flag 1 of each, all synced, before any of
//    their changes is written (their changes then set no flag of their own);
//  - SyncChanges: everything their changes wrote or hold so far reaches the
//    disk (they stay locked), before anything written later that must not
//    be on the disk without it;
//  - UnlockTogether: the unlock of each, the files that must be on the disk
//    before their headers synced together, then every header (flag 0)
//    written and synced together, then the change sets posted and the
//    locks given back. One in save mode or in a batch is unlocked alone,
//    as UnlockFileblock does.
// A Fileblock not locked is passed over. A program killed or a power cut
// between BeginChanges and the end of UnlockTogether leaves every
// Fileblock of the unit at flag 1 (10010 until rebuilt).
Status BeginChanges(std::span<Fileblock* const> fbs);
Status SyncChanges(std::span<Fileblock* const> fbs);
Status UnlockTogether(std::span<Fileblock* const> fbs);

// The same unit through the redo journal `journal` (a file name; see
// docs/durability.md). BeginChanges sets the flags 1 as above (once per
// window) and from then on holds back every write of the unit's data and
// index files in memory; UnlockTogether writes all of them as one journal
// entry and syncs the journal once: the transaction is then done. The
// writes then go into the files (not synced), the change sets are posted,
// and the locks are kept: the window. SyncChanges has nothing to do inside
// it. The journal is not used (the unit commits in place as above) when
// KEYRENTAL_JOURNAL=off, when it cannot be made, when a Fileblock is in a
// batch or in save mode or changed before BeginChanges, or when the
// transaction's images do not fit in it.
Status BeginChanges(std::span<Fileblock* const> fbs, std::string_view journal);

// Ends the journal's window: every file it wrote synced, the journal
// emptied (its epoch bumped and synced), the update flags 0 written and
// synced, the change sets posted and the locks given back. Nothing to do
// outside a window, and not while a caller holds one of its Fileblocks.
// Runs by itself when another station waits for one of the window's
// registers, at the unlock of one outside a unit, at the close, at
// UnlockAllFileblocks and when the journal is full.
Status CheckpointJournal();
// True while a window is open.
bool JournalWindowIsOpen();
// "DESK.JNL" in the folder of the register `register_name` (as opened).
std::string JournalNameFor(std::string_view register_name);
// Applies what the journal `journal` holds after a program stopped inside
// its window: every whole entry of its epoch written in place in order, the
// files synced, the journal emptied, the flags of the registers it names
// cleared. Nothing when it is missing or empty. Idempotent: a replay cut
// short is replayed again. 10330 (kErrLockFailed) while another station's
// window holds it (network mode).
Status ReplayJournal(std::string_view journal);

// --- durability ----------------------------------------------------------------
//
// An unlock (and a close) returns only after the change is on the disk, in
// this order: the update flag 1 before any page or record of the change,
// every page, key header and record before the data header that clears the
// flag, and that header before the unlock returns (platform Sync). A power
// cut therefore leaves either a clean register holding every unlocked
// change, or update flag 1 (10010 at open) with every unlocked change in the
// data file, from which keyrental-admin rebuild makes the indexes anew.
//
// A batch trades that per-change wait for one per batch (import, rebuild):
// it is one lock window. Between BeginBatch and CommitBatch the Fileblock
// lock, once taken by a change, stays held: UnlockFileblock releases and
// writes nothing (pages stay dirty in the ring and are written only when
// the ring needs their buffer, new records gather in a 64 KiB buffer, the
// headers stay in memory); the caller locks again for its next change.
// CommitBatch ends the window like an unlock outside a batch: flag 1 was
// synced before the first page or record of the window reached the disk,
// every page, key header and record is written and synced before the data
// header that clears the flag, that header is synced, then the change set is
// posted and the lock released. It works alike in network mode: no other
// station can read the flag left 1 while the window holds the lock; their
// calls meet the lock and wait (registers/lock_wait.h) until the commit,
// and a batch whose next window finds a station waiting gives way to it
// (refuses its own lock a few times, waited out by its caller), so desks
// get their turn between the windows. A
// power cut or kill in a window loses at most the changes since the last
// CommitBatch and leaves flag 1 (10010; rebuild keeps what the data file
// holds, every committed change). A change stopped half-way ends the window
// at its unlock. A failed write-back keeps the window (and the lock) open
// and is reported; close and UnlockAllFileblocks commit an open window
// (a close that cannot, 10321, leaves AbandonFileblock, which releases it).
//
// In a batch an AddKey to a key that allows duplicates is noted, not made:
// the noted entries go into the tree sorted by key, one AddKey each, before
// the write-back of the window, before any other call reads or changes that
// key (positions, DeleteKey; EntryCount counts them), at FlushAll and at
// CheckFileblock. Sorted, each page on their way is changed and left behind
// once, so a batch larger than the ring writes each page it reaches about
// once, not once an entry. Past 16 MiB of them in memory the entries are
// written sorted to a scratch file (platform/scratch_file.h) and merged
// with the rest when they go in, so a batch of any size is one pass over
// each tree; only when no scratch file can be made or written do the
// entries held go in at once (a pass each time). The tree is the one AddKey
// makes from the entries in key order (valid by every rule; not the pages
// one AddKey a call would have made). Such an AddKey fails
// only on a file error or when that very entry is there already: the call
// that adds the entries then reports it (10230, the others added; a file
// error leaves the Fileblock damaged, update flag 1). Keys without
// duplicates are changed at once, so a taken text is refused by the AddKey.

Status BeginBatch(Fileblock* fb);
// Ends the lock window (nothing when none is open). 10321 while the caller
// holds the lock (between its LockFileblock and UnlockFileblock).
Status CommitBatch(Fileblock* fb);
// CommitBatch, then back to a sync at every unlock.
Status EndBatch(Fileblock* fb);

// --- records -------------------------------------------------------------------
//
// Record buffers are at least RecordLength bytes (10020 otherwise); only the
// first RecordLength bytes are read or written. Callers keep the first four
// bytes of a live record 0: a deleted record holds its chain link there.

// Appends or reuses a record slot (last deleted, first reused) and writes
// `record` there; `rec` receives its number. Must be locked (10376).
Status AddRecord(Fileblock* fb, int32_t& rec, std::span<const char> record);
// Puts record `rec` on the deleted-record chain. 10135 for record 0; 10377.
Status DeleteRecord(Fileblock* fb, int32_t rec);
// Reads record `rec` (live or not). 10070 beyond the end of the file.
Status GetRecord(Fileblock* fb, int32_t rec, std::span<char> record);
// Reads the `count` records from `first` on (live or not) into `records`
// (at least count * RecordLength bytes), in one positioned read. 10070
// when they reach beyond the end of the file.
Status GetRecords(Fileblock* fb, int32_t first, int32_t count, std::span<char> records);
// Overwrites record `rec`. 10130 for record 0; must be locked (10375).
Status PutRecord(Fileblock* fb, int32_t rec, std::span<const char> record);
// Number of live records (allocCount - freeCount) into `used`.
Status UsedRecords(Fileblock* fb, int32_t& used);
// Record slots in the data file, header record included (allocCount + 1).
int32_t FileLen(Fileblock* fb);
// Length of every record in bytes.
int32_t RecordLength(Fileblock* fb);
// Number of keys of the Fileblock (0 ... 100).
int KeyCount(Fileblock* fb);
// Key length K (1 ... 30) of key `key`; 0 for a key number out of range.
int KeyLength(Fileblock* fb, int key);
// Whether key `key` allows equal texts with different record numbers.
bool AllowsDuplicates(Fileblock* fb, int key);
// Number of entries in key `key`'s index.
int32_t EntryCount(Fileblock* fb, int key);

// --- keys ----------------------------------------------------------------------
//
// Texts longer than 30 characters are cut to 30 first. Must be locked.

// Adds (text, rec) to key `key`. 10178 key number, 10125 text longer than
// the key length, 10230 duplicate text in a key without duplicates; 10378.
Status AddKey(Fileblock* fb, int key, int32_t rec, std::string_view text);
// Removes (text, rec); without duplicates the text alone decides. 10179,
// 10220 not found; 10379.
Status DeleteKey(Fileblock* fb, int key, int32_t rec, std::string_view text);

// --- key positions and walks ---------------------------------------------------
//
// Each key has a position: nowhere, at an entry, or lost (after open and after
// AddKey/DeleteKey on the key). Walks from a lost position fail unless
// EnableSequentialAccess was called, which lets NextKey/PrevKey re-find the
// caller's last entry from the `rec` and `text` passed in.

// Position nowhere: next NextKey gives the first entry, PrevKey the last. 10171.
Status ClearKey(Fileblock* fb, int key);
// Next entry: `rec`, `text` receive it. 10172, 10250 at the end (then the
// position is nowhere), 10255 position lost without sequential access.
Status NextKey(Fileblock* fb, int key, int32_t& rec, std::string& text);
// Previous entry. 10173, 10260 at the start, 10265.
Status PrevKey(Fileblock* fb, int key, int32_t& rec, std::string& text);
// First entry whose text is at least `text`: `rec` and `text` receive it.
// 10175, 10210 none.
Status SearchKey(Fileblock* fb, int key, int32_t& rec, std::string& text);
// The entry equal to (text, rec); without duplicates the text alone decides
// and `rec` receives the entry's number. When there is none: direction > 0
// gives the next larger entry (or 10250), direction < 0 the next smaller
// (or 10260), direction 0 fails with 10270. 10170.
Status FindKeyAndRef(Fileblock* fb, int key, int32_t& rec, std::string& text,
                   int16_t direction);
// FindKeyAndRef +1, or the last entry when there is no larger one; 10260 on
// an empty index. 10169.
Status LocateKey(Fileblock* fb, int key, int32_t& rec, std::string& text);
// Lets lost positions of key `key` be re-found. 10390.
Status EnableSequentialAccess(Fileblock* fb, int key);

// Writes every dirty page and key header of `fb` (keeps the buffers).
Status FlushAll(Fileblock* fb);

}  // namespace keyrental::recordmgr
