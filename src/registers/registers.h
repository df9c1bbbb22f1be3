// The register layer: handles, open and close, operations on posts.
//
// Owns the table of 10 register slots (name "D:PATH", current key, the
// register's description, the record manager's Fileblock) and the
// initialised flag set by ZEKINIT. It is the only way the application and
// register maintenance change a register, and it keeps every index of a
// register in step with the data file: a change operation that fails undoes
// its partial work before the error box.
//
// Failure reporting:
//  - every record-manager failure is shown in the "ISAMFEL " box with a
//    register error code ("16-2"); all but "01-1" and "02-1" are fatal: the
//    layer closes every register and ends the program with exit code
//    kRegisterStopExitCode, the box's text going with it for standard error
//    (throws platform::ProgramExit{kRegisterStopExitCode, text});
//  - a missing or short description file is a run-time I/O error
//    (throws platform::RuntimeError{DOS number or 100, "... NAME.SYS"});
//  - a damaged description (counts or widths out of range, keys longer
//    than the index allows, a data record too short for the posts) stops the
//    program through a fatal register message naming the register and value.
//
// Calls repeated on the record manager's lock-conflict numbers wait through
// the wait policy (lock_wait.h): without limit in network mode (another
// station holds the lock); in single-user mode no other station can, so they
// give up after kSingleUserRetries tries and report the number like any
// other failure. A change called with WaitMode::kEscCancels lets the clerk
// cancel the wait for its lock: it then returns kWaitCancelled and has
// written nothing.
//
// Results: the operations that can fail without stopping the program return
// a Status (recordmgr/status.h, [[nodiscard]]): 0, a record-manager number,
// or one of the layer's own numbers below (negative).
//
// Handles are slot numbers 1..10; 0 is no register. An operation given a
// handle that is not open stops the program with a register message.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "registers/description.h"
#include "registers/lock_wait.h"
#include "registers/post.h"

namespace keyrental::recordmgr {
struct Fileblock;
}

namespace keyrental::registers {

using RegisterHandle = int16_t;
constexpr int kSlotCount = 10;
constexpr int kSingleUserRetries = 50;
// The exit code of a program stopped by a fatal register error: outside the
// DOS and run-time error numbers (1-18, 100-255) that other stops use.
constexpr int kRegisterStopExitCode = 99;

// The layer's own result numbers (kWaitCancelled = -1 is in lock_wait.h).
constexpr int kAlreadyOpen = -2;     // OpenRegister: the register is open already
constexpr int kNoSuchRegister = -3;  // CloseRegister: the handle is not open
constexpr int kPostNotLive = -4;     // DeletePost: the post header is not 0
constexpr int kPostChanged = -5;     // UpdatePost, DeletePost: another station changed it
constexpr int kOpenRefused = -6;     // TryOpenRegister: refused other than by the record manager

// The message of kPostChanged (code page 437).
inline constexpr std::string_view kPostChangedMessage =
    "POSTEN HAR \x8ENDRATS AV ANNAN STATION !";

// Whether a change may be cancelled while it waits for its lock.
enum class WaitMode { kUntilFree, kEscCancels };

// How the layer waits for another station's lock (lock_wait.h): until it is
// free in network mode, kSingleUserRetries tries single-user; Esc cancels
// with kEscCancels. Register maintenance waits the same way on its walks.
WaitOptions RegisterWaitOptions(WaitMode wait = WaitMode::kUntilFree);

// --- initialisation, open and close -----------------------------------------

// Raises the file-handle limit, chooses the record manager's mode and gives
// it its page buffers (leaving `keep_free` bytes of its memory pool free),
// and empties the slot table. REQUIRES: recordmgr::InitRecordManager ran.
// The main program passes recordmgr::FreeMemory() - 20000 and false.
// Fatal boxes "04-1" (InitNetwork) and "04-2" (InitPageBuffers).
void ZEKINIT(int32_t keep_free, bool network_mode);

// Opens the register drive + ":" + path (Fileblock and description file
// path + ".SYS"); `handle` receives the slot, current key 0. A name already
// open (exact text, or the same files under another spelling) shows
// NAME + " ÄR REDAN ÖPPNAT !!", leaves `handle` 0 and returns kAlreadyOpen.
// A file of the register that is a symbolic link, that is not a regular
// file (a folder, a device, a FIFO, a socket), or that cannot be opened for
// writing (the description: for reading), stops the program with a fatal
// message naming the file (FILE + " ÄR EN SYMBOLISK LÄNK !",
// " ÄR EJ EN VANLIG FIL !", " ÄR SKRIVSKYDDAD !", " KAN EJ LÄSAS !"):
// which file it is is asked when the record manager's open (which refuses
// such files itself) has failed, and a refused file is never waited for.
Status OpenRegister(RegisterHandle& handle, std::string_view path, char drive);
// OpenRegister as one try that shows nothing and never waits: the register
// is open (handle set), or nothing of it is and the result says why (the
// record manager's number, kAlreadyOpen, or kOpenRefused for the rest: no
// ZEKINIT, no free slot, a description that cannot be read or does not
// fit the files). For a caller that says why itself. `journal_there`
// false: the caller has looked at the register's folder and found no
// journal (recordmgr::JournalNameFor), so none is looked for again;
// `dialog_there` false likewise for the dialog file, with the folder's
// claim held so that nobody makes one meanwhile.
Status TryOpenRegister(RegisterHandle& handle, std::string_view path, char drive, bool journal_there = true,
                       bool dialog_there = true);

// Closes the register and frees its slot; `handle` becomes 0. A handle that
// is 0 or free shows "ANGIVET REGISTERSYSTEM FÖR AVSLUT FINNS EJ !!" and
// returns kNoSuchRegister; a close that fails shows the "01-1" box and
// returns the record manager's number (the slot is freed all the same).
Status CloseRegister(RegisterHandle& handle);

// Closes every Fileblock, frees every slot and the page buffers. A failure
// shows the "02-1" box and is returned.
Status CloseAllRegisters();

// --- reporting ----------------------------------------------------------------

// "ISAMFEL " + number + ": " + ErrorMessage(number) + " >" + code + "< !",
// cut to 80 characters.
std::string ErrorBoxText(int number, std::string_view code);
// The same with the message text given.
std::string ErrorBoxText(int number, std::string_view message, std::string_view code);
// Shows the error box; when fatal, StopOnRegisterError.
void ShowRecordManagerError(int number, bool fatal, std::string_view code);
// Shows the text (cut to 80); when fatal, StopOnRegisterError.
void ShowRegisterMessage(std::string_view text, bool fatal);
// The fatal message of a register whose posts and index disagree (see
// "Damage" below), for the register `name` as opened: C:\ZEK\NYCKEL\DATA\NYCKREG
// gives "NYCKREG ÄR SKADAT, KÖR keyrental-admin check NYCKREG !" (code page
// 437). A register outside the desk's data directory is named in the
// command by its whole name.
std::string DamagedRegisterMessage(std::string_view name);
// CloseAllRegisters, then ends the program with kRegisterStopExitCode and
// `message` (the text shown) for standard error.
[[noreturn]] void StopOnRegisterError(std::string_view message = {});

// --- what register maintenance reads through a handle ----------------------------

bool IsOpen(RegisterHandle handle);
// REQUIRES (else a fatal message): IsOpen(handle).
const RegisterDescription& Description(RegisterHandle handle);
recordmgr::Fileblock* RegisterFileblock(RegisterHandle handle);
int16_t CurrentKey(RegisterHandle handle);
const std::string& RegisterName(RegisterHandle handle);
// Number of used slots.
int OpenRegisterCount();
// Back to the program-start state (slots free, not initialised) without
// touching the record manager. For tests only.
void ResetRegistersForTest();

// --- positioning and reading ------------------------------------------------------
//
// Damage. Every index holds exactly one entry (key text, post number) for
// each live post. A post read through an entry that does not agree with it
// (post number 0 or past the data file's last record, a post that is not
// live, a key text that is not the entry's) or an index without entries
// while live posts exist is a damaged register, such as bits flipped in the
// data or index file leave, which keyrental-admin check reports: the layer
// shows DamagedRegisterMessage and stops the program (fatal, before the
// caller shows or changes anything more). In network mode a disagreement is
// looked at again under the register's lock first, since another station
// may have changed the post between the step and the read; only one that
// stands there counts. Damage the record manager meets itself (a page that
// breaks its rules: 10010) shows in the operation's error box as before.

// The key becomes current, positioned before its first entry. "05-1", "05-2".
void SelectKey(RegisterHandle handle, int16_t key);
// `count` steps along the current key: the post number reached, 0 when the
// end (start) was passed. "06-1".
int32_t StepForward(RegisterHandle handle, int32_t count);
int32_t StepBackward(RegisterHandle handle, int32_t count);
// First / last post in current-key order, 0 for an empty register.
// "08-1" / "09-1", then as StepForward / StepBackward. An index without
// entries while the data file holds live posts is damage (below).
int32_t FirstPost(RegisterHandle handle, int32_t count);
int32_t LastPost(RegisterHandle handle, int32_t count);
// Current key positioned before its first entry. "12-1".
void RewindKey(RegisterHandle handle);
// Current key positioned on the entry of post `number` (built from `post`);
// number <= 0 rewinds. "13-1".
void PositionAtPost(RegisterHandle handle, int32_t number, const Post& post);
// Post `number` into `post`; number <= 0 empties the fields (header kept).
// "10-1". When the current key stands on the entry of post `number` (a
// walk, a search or PositionAtPost reached it and no change moved it
// since), the post is checked against that entry (damage, below).
void ReadPost(RegisterHandle handle, int32_t number, Post& post);
// Post `number` reached through the current key's index entry (`key_text`,
// `number`), as register maintenance walks the index itself; checked
// against the entry (damage, below). "10-1".
void ReadPostAtEntry(RegisterHandle handle, int32_t number, const std::string& key_text, Post& post);
// The next post in current-key order, or an empty post and number 0 at the
// end; checked against its entry. "17-1" (walk), "10-1" (reading the post).
void ReadNextPost(RegisterHandle handle, int32_t& number, Post& post);
// After a walk of the current key from its first entry to its end that met
// `walked` entries: fewer than the register's live posts means posts
// without their entry, damage (below). The position is nowhere afterwards.
// "21-1".
void CheckWalkedAll(RegisterHandle handle, int32_t walked);
// Number of live posts. "21-1".
int32_t CountPosts(RegisterHandle handle);

// --- comparing and searching ----------------------------------------------------------

bool PostsEqual(RegisterHandle handle, const Post& a, const Post& b);
// PostMatches with the current key's upper-case flag.
bool PostMatches(RegisterHandle handle, const Post& pattern, const Post& candidate);
// Examines the first post at or after the pattern's key text for the
// current key: found when it matches the pattern; `number` is the examined
// post's number (0 when there was none). "11-1", "11-2".
void SearchPost(RegisterHandle handle, const Post& pattern, int32_t& number, bool& found);
// SearchPost with a pattern holding only `text` (cut to 80) in the field of
// the current key's first part; an empty text gives not found and leaves
// `number` unchanged.
void SearchPostByText(RegisterHandle handle, std::string_view text, int32_t& number, bool& found);

// --- changing -------------------------------------------------------------------------

// Stores the post (header set to 0, fields cut to their widths) and indexes
// it under every key; `number` receives the new post number. Ok, or
// kWaitCancelled (nothing added, `number` 0). "16-1", "16-2" (after
// removing what it added).
Status AddPost(RegisterHandle handle, int32_t& number, Post& post,
               WaitMode wait = WaitMode::kUntilFree);
// Deletes post `number`, whose stored form `post` holds (as ReadPost gave
// it). kPostNotLive, and nothing changed, when the post header is not 0;
// kWaitCancelled. Under the lock the post is read again: when it is no
// longer `post` (another station changed or deleted it since it was read)
// nothing is deleted, kPostChangedMessage is shown and kPostChanged
// returned. "18-1", "18-2" (after putting the index entries back).
Status DeletePost(RegisterHandle handle, int32_t number, const Post& post,
                  WaitMode wait = WaitMode::kUntilFree);
// Rewrites post `number` from `old_post` (as stored) to `new_post` and
// changes the index entries whose key text changed; leaves the current key
// on the changed post. Nothing is written when the posts are equal.
// Ok or kWaitCancelled; kPostChanged (with kPostChangedMessage shown,
// nothing written) when the post read again under the lock is no longer
// `old_post`: no station's change is written over. "20-1", "20-2", "20-3"
// (after restoring the old post), "19-3".
Status UpdatePost(RegisterHandle handle, int32_t number, const Post& new_post,
                  const Post& old_post, WaitMode wait = WaitMode::kUntilFree);

// --- holding registers across several changes ----------------------------------------
//
// A decision and the changes it leads to, made while the register is held,
// are one critical section: no other station changes the register between
// them, so what is read while held is what the changes build on. Changes
// made while held keep the lock and reach the files (and the other
// stations) at the release. A station that holds several registers takes
// them in one fixed order, the same at every desk, so two stations never
// wait for each other.

// Takes the register's Fileblock lock, repeating while another station holds
// it; the changes that follow keep it. Holding a held register does nothing.
// False, and nothing held, only when the wait was cancelled (kEscCancels).
// "22-1".
bool HoldRegister(RegisterHandle handle, WaitMode wait = WaitMode::kUntilFree);
// Writes the changes made while held and gives the lock back. Not held:
// nothing. "23-1".
void ReleaseRegister(RegisterHandle handle);
bool IsHeld(RegisterHandle handle);

// Held registers changed as one transaction (a lending, a return) share
// their rounds of syncs, each round's syncs issued at once, instead of each
// change waiting for its own (recordmgr.h, "Changes of several Fileblocks
// as one"; docs/durability.md):
//  - BeginChanges before the first change: every update flag 1, synced
//    together. A failure here stops nothing: each change then sets its own
//    flag and reports what fails.
//  - SyncChanges: the changes made so far in these registers are on the
//    disk before anything that depends on them is written. "23-1".
//  - ReleaseRegisters: ReleaseRegister of each, their syncs together.
//    "23-1".
// Registers not held are passed over.
//
// The unit goes through the redo journal DESK.JNL in the folder of the
// first register named (recordmgr.h; KEYRENTAL_JOURNAL=off commits in place
// as above): BeginChanges sets the flags once per window, SyncChanges has
// nothing to do, ReleaseRegisters writes one journal entry and waits for
// one sync, and the registers stay locked in the journal's window until
// SettleRegisters (or another station's wait, a close, the program's end).
void BeginChanges(std::initializer_list<RegisterHandle> handles);
void SyncChanges(std::initializer_list<RegisterHandle> handles);
void ReleaseRegisters(std::initializer_list<RegisterHandle> handles);

// Ends the journal's window: every register of it synced and unlocked,
// the journal emptied. The desk calls it before it waits for the clerk,
// and before anything that needs the registers settled. "23-1".
void SettleRegisters();

// Replays the journal beside the register `name` ("C:\ZEK\...\UTREG", as
// opened) when a program stopped inside its window; the open of every
// register does this first. In network mode a live window of another
// station holds the journal: waited for briefly, then left (the open then
// waits for the register's lock as for any change). Fatal box "06-1" when
// the replay fails.
void ReplayRegisterJournal(std::string_view name);

// --- durability -------------------------------------------------------------------------
//
// Each change above returns only once it is on the disk. A long job (import)
// groups its changes instead: after BeginBatch the register stays locked
// from its first change to CommitBatch (one lock window; other desks wait
// for it and get their turn between batches), its changes wait for no disk,
// and CommitBatch returns once all of them are there, posted and unlocked
// (both modes; see recordmgr.h). Both give the record manager's result;
// closing the register commits an open batch too.
Status BeginBatch(RegisterHandle handle);
Status CommitBatch(RegisterHandle handle);

}  // namespace keyrental::registers
