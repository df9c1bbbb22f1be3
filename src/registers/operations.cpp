// Operations on the posts of an open register: keys and walks, reading,
// searching, and the change operations with their undo paths.
#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "recordmgr/errors.h"
#include "recordmgr/recordmgr.h"
#include "registers/slots.h"

namespace keyrental::registers {

using internal::Repeat;
using internal::Slot;
using internal::UsedSlot;
namespace rm = recordmgr;

namespace {

using StoredPost = std::array<uint8_t, kStoredPostSize>;

std::span<const char> RecordBytes(const Slot& slot, const StoredPost& stored) {
  return {reinterpret_cast<const char*>(stored.data()),
          static_cast<size_t>(rm::RecordLength(slot.fileblock))};
}

// Rewrites the post header (the record's first four bytes) of a live post
// as 0, keeping the rest of the record as it is on disk.
void RestoreLiveHeader(const Slot& slot, int32_t number) {
  std::vector<char> record(static_cast<size_t>(rm::RecordLength(slot.fileblock)));
  if (!rm::GetRecord(slot.fileblock, number, record).ok() || record.size() < 4) return;
  std::fill(record.begin(), record.begin() + 4, '\0');
  // Best effort on the way to the fatal box: a failure here leaves the
  // update flag 1, and the next open asks for a rebuild.
  (void)rm::PutRecord(slot.fileblock, number, record);
}

// A failed result, shown in a fatal box.
[[noreturn]] void Fatal(Status status, std::string_view code) {
  ShowRecordManagerError(status.error, true, code);
  StopOnRegisterError();  // not reached
}

// Unlocks, then shows the fatal box with the error number of the step that
// failed (the undo steps before it have their own results).
[[noreturn]] void UnlockAndFatal(Slot& slot, int number, std::string_view code) {
  // The stop closes every register; an unlock failure shows there.
  (void)rm::UnlockFileblock(slot.fileblock);
  ShowRecordManagerError(number, true, code);
  StopOnRegisterError();  // not reached
}

// Takes the Fileblock lock for a change, waiting while another station
// holds it. A lock refused for another reason (10010 in network mode:
// another station died in the middle of a change) stops with that number
// under `code`, the code of the change's first step; the change itself
// would only report "Fileblock must be locked" and hide why. False when the
// clerk cancelled the wait (nothing is locked then).
bool Lock(Slot& slot, std::string_view code, WaitMode wait) {
  Status status =
      Repeat(rm::kErrLockFailed, [&] { return rm::LockFileblock(slot.fileblock); }, wait);
  if (status.error == kWaitCancelled) {
    rm::EndLockWait(slot.fileblock);  // no longer waiting: a batch need not give way
    return false;
  }
  if (!status.ok()) Fatal(status, code);
  return true;
}

// Ends a change: unlocks, unless HoldRegister keeps the lock for more. An
// unlock that cannot write the change keeps the Fileblock locked; the
// register's close then reports it ("01-1", "02-1") and gives the Fileblock
// up, so the result is not needed here.
void EndChange(Slot& slot) {
  if (!slot.held) (void)rm::UnlockFileblock(slot.fileblock);
}

void ClearPosition(Slot& slot) {
  slot.last_post = 0;
  slot.last_text.clear();
  slot.entry_current = false;
}

// One NextKey / PrevKey on the current key from the slot's last entry.
Status Step(Slot& slot, bool forward, int32_t& number) {
  int32_t rec = slot.last_post;
  std::string text = slot.last_text;
  Status status = Repeat(forward ? rm::kConflictNextKey : rm::kConflictPrevKey, [&] {
    rec = slot.last_post;
    text = slot.last_text;
    return forward ? rm::NextKey(slot.fileblock, slot.current_key, rec, text)
                   : rm::PrevKey(slot.fileblock, slot.current_key, rec, text);
  });
  if (status.ok()) {
    slot.last_post = rec;
    slot.last_text = text;
    slot.entry_current = true;
    number = rec;
  } else if (status.error == (forward ? rm::kErrNoLargerKey : rm::kErrNoSmallerKey)) {
    ClearPosition(slot);  // the position is nowhere now
  }
  return status;
}

Status ClearKey(Slot& slot) {
  ClearPosition(slot);
  return Repeat(rm::kConflictClearKey,
                [&] { return rm::ClearKey(slot.fileblock, slot.current_key); });
}

int32_t Walk(Slot& slot, int32_t count, bool forward) {
  int32_t number = 0;
  for (int32_t i = 0; i < count; ++i) {
    Status status = Step(slot, forward, number);
    if (!status.ok()) {
      if (status.error == (forward ? rm::kErrNoLargerKey : rm::kErrNoSmallerKey)) return 0;
      Fatal(status, "06-1");
    }
  }
  return number;
}

void GetPost(Slot& slot, int32_t number, Post& post) {
  std::array<char, kStoredPostSize> record{};
  std::span<char> bytes(record.data(), static_cast<size_t>(rm::RecordLength(slot.fileblock)));
  Status status = Repeat(rm::kConflictGetRecord,
                         [&] { return rm::GetRecord(slot.fileblock, number, bytes); });
  if (!status.ok()) Fatal(status, "10-1");
  UnpackPost(*slot.description, reinterpret_cast<const uint8_t*>(record.data()), bytes.size(),
             post);
}

// --- posts read through an index entry ----------------------------------------
//
// A post reached through an entry of the current key must agree with it: a
// record of the data file (1 ... allocCount), live (post header 0), whose
// key text for that key is the entry's. One that does not means a damaged
// register (bits flipped in a record or an index page, which
// keyrental-admin check reports); the program stops with the damage
// message before it shows or changes anything more of it. Reads take no
// lock, so in network mode another station may have changed or deleted the
// post between the step and the read: a disagreement is looked at again
// under the register's lock, where no station can change it, and only one
// that stands there is damage.

[[noreturn]] void StopDamaged(const Slot& slot) {
  ShowRegisterMessage(DamagedRegisterMessage(slot.name), true);
  StopOnRegisterError();  // not reached: the message is fatal
}

bool InDataFile(const Slot& slot, int32_t number) {
  return number >= 1 && number < rm::FileLen(slot.fileblock);
}

bool AgreesWithEntry(const Slot& slot, const Post& post, std::string_view text) {
  return post.header == 0 && internal::KeyTextFor(slot, post, slot.current_key) == text;
}

// Whether the current key holds the entry (text, number). Moves the key's
// position there, or next to where it would be.
bool HasEntry(Slot& slot, int32_t number, const std::string& text) {
  int32_t rec = number;
  std::string found = text;
  Status status = Repeat(rm::kConflictFindKeyAndRef, [&] {
    rec = number;
    found = text;
    return rm::FindKeyAndRef(slot.fileblock, slot.current_key, rec, found, 0);
  });
  if (status.ok()) return true;
  if (status.error != rm::kErrNoKeyAndRef) Fatal(status, "13-1");
  return false;
}

// Runs `look` under the register's lock (taken unless HoldRegister holds
// it), then gives the lock back. Network mode only: single-user no other
// station changes anything between two reads.
template <class Look>
bool UnderLock(Slot& slot, Look look) {
  bool take = !slot.held;
  if (take) (void)Lock(slot, "10-1", WaitMode::kUntilFree);  // only Esc ends a wait early
  bool result = look();
  if (take) (void)rm::UnlockFileblock(slot.fileblock);  // nothing was changed
  return result;
}

// Post `number` through the entry (number, text) of the current key.
void ReadThroughEntry(Slot& slot, int32_t number, const std::string& text, Post& post) {
  // Record 0 is the data file's header: no entry ever names it.
  if (number < 1) StopDamaged(slot);
  if (InDataFile(slot, number)) {
    GetPost(slot, number, post);
    if (AgreesWithEntry(slot, post, text)) return;
  }
  if (!internal::NetworkMode()) StopDamaged(slot);
  bool damaged = UnderLock(slot, [&] {
    bool in_file = InDataFile(slot, number);
    if (in_file) {
      GetPost(slot, number, post);
    } else {
      ClearPost(post);
    }
    if (HasEntry(slot, number, text)) return !in_file || !AgreesWithEntry(slot, post, text);
    // The entry went: another station changed or deleted the post. A live
    // post must still have its own entry.
    bool damaged_now = in_file && post.header == 0 &&
                       !HasEntry(slot, number, internal::KeyTextFor(slot, post, slot.current_key));
    // The position stays just before where the entry stood, so that the
    // next step goes on after it.
    int32_t rec = number;
    std::string before = text;
    if (!rm::FindKeyAndRef(slot.fileblock, slot.current_key, rec, before, -1).ok()) {
      (void)rm::ClearKey(slot.fileblock, slot.current_key);
    }
    return damaged_now;
  });
  if (damaged) StopDamaged(slot);
}

int32_t LivePosts(Slot& slot) {
  int32_t used = 0;
  Status status =
      Repeat(rm::kConflictUsedRecords, [&] { return rm::UsedRecords(slot.fileblock, used); });
  if (!status.ok()) Fatal(status, "21-1");
  return used;
}

// The entries of the current key from its start; the position is nowhere
// afterwards.
int32_t CountEntries(Slot& slot) {
  if (Status status = ClearKey(slot); !status.ok()) Fatal(status, "12-1");
  int32_t entries = 0;
  for (;;) {
    int32_t ignored = 0;
    Status step = Step(slot, true, ignored);
    if (step.error == rm::kErrNoLargerKey) return entries;
    if (!step.ok()) Fatal(step, "06-1");
    ++entries;
  }
}

// The current key gave no entry at all: when the data file holds live
// posts, every one of them is missing from the index. Returns the first
// entry's post number (another station may have added posts since, network
// mode) or 0.
int32_t CheckEmptyIndex(Slot& slot) {
  if (LivePosts(slot) <= 0) return 0;
  if (!internal::NetworkMode()) StopDamaged(slot);
  int32_t first = 0;
  bool damaged = UnderLock(slot, [&] {
    if (Status status = ClearKey(slot); !status.ok()) Fatal(status, "08-1");
    Status step = Step(slot, true, first);
    if (!step.ok() && step.error != rm::kErrNoLargerKey) Fatal(step, "06-1");
    return !step.ok() && LivePosts(slot) > 0;
  });
  if (damaged) StopDamaged(slot);
  return first;
}

// The first (last) post: one step from the rewound key, then count - 1 more.
int32_t FirstOrLast(Slot& slot, int32_t count, bool forward, std::string_view clear_code) {
  if (Status status = ClearKey(slot); !status.ok()) Fatal(status, clear_code);
  if (count < 1) return 0;
  int32_t number = Walk(slot, 1, forward);
  if (number == 0) {
    number = CheckEmptyIndex(slot);
    if (number == 0) return 0;
    if (!forward) {
      // Another station's posts came in: the last is the one wanted.
      if (Status status = ClearKey(slot); !status.ok()) Fatal(status, clear_code);
      number = Walk(slot, 1, false);
    }
  }
  return count > 1 ? Walk(slot, count - 1, forward) : number;
}

// Under the lock of a change: whether post `number` is still `expected` (in
// its stored form) and live. Another station may have changed or deleted it
// since the caller read it; the change must then not write over that. A
// post that differs is refused with the message; the lock is given back.
bool StillAsRead(Slot& slot, int32_t number, const Post& expected) {
  auto now = NewPost();
  GetPost(slot, number, *now);
  if (now->header == 0 && PostsEqual(*slot.description, *now, expected)) return true;
  EndChange(slot);
  ShowRegisterMessage(kPostChangedMessage, false);
  return false;
}

// Deletes / adds the entries of post `number` for `keys`, with the key
// texts `texts` (indexed by key number).
void RemoveKeys(Slot& slot, int32_t number, const std::vector<std::string>& texts,
                const std::vector<int>& keys) {
  for (int k : keys) {
    Status status = rm::DeleteKey(slot.fileblock, k, number, texts[k]);
    if (!status.ok()) UnlockAndFatal(slot, status.error, "14-1");
  }
}

void InsertKeys(Slot& slot, int32_t number, const std::vector<std::string>& texts,
                const std::vector<int>& keys) {
  for (int k : keys) {
    Status status = rm::AddKey(slot.fileblock, k, number, texts[k]);
    if (!status.ok()) UnlockAndFatal(slot, status.error, "15-1");
  }
}

// Key texts 1..K of a post (index 0 unused).
std::vector<std::string> KeyTexts(const Slot& slot, const Post& post) {
  std::vector<std::string> texts(slot.description->key_count + 1);
  for (int k = 1; k <= slot.description->key_count; ++k) {
    texts[k] = BuildKeyText(*slot.description, post, k);
  }
  return texts;
}

std::vector<int> KeysUpTo(int n) {
  std::vector<int> keys;
  for (int k = 1; k <= n; ++k) keys.push_back(k);
  return keys;
}

}  // namespace

// --- positioning and reading --------------------------------------------------------

void SelectKey(RegisterHandle handle, int16_t key) {
  Slot& slot = UsedSlot(handle);
  if (Status status = rm::EnableSequentialAccess(slot.fileblock, key); !status.ok()) {
    Fatal(status, "05-1");
  }
  slot.current_key = key;
  if (Status status = ClearKey(slot); !status.ok()) Fatal(status, "05-2");
}

int32_t StepForward(RegisterHandle handle, int32_t count) {
  return Walk(UsedSlot(handle), count, true);
}

int32_t StepBackward(RegisterHandle handle, int32_t count) {
  return Walk(UsedSlot(handle), count, false);
}

int32_t FirstPost(RegisterHandle handle, int32_t count) {
  return FirstOrLast(UsedSlot(handle), count, true, "08-1");
}

int32_t LastPost(RegisterHandle handle, int32_t count) {
  return FirstOrLast(UsedSlot(handle), count, false, "09-1");
}

void RewindKey(RegisterHandle handle) {
  if (Status status = ClearKey(UsedSlot(handle)); !status.ok()) Fatal(status, "12-1");
}

void PositionAtPost(RegisterHandle handle, int32_t number, const Post& post) {
  Slot& slot = UsedSlot(handle);
  if (number <= 0) {
    if (Status status = ClearKey(slot); !status.ok()) Fatal(status, "13-1");
    return;
  }
  std::string text = internal::KeyTextFor(slot, post, slot.current_key);
  int32_t rec = number;
  Status status = Repeat(rm::kConflictFindKeyAndRef, [&] {
    rec = number;
    text = internal::KeyTextFor(slot, post, slot.current_key);
    return rm::FindKeyAndRef(slot.fileblock, slot.current_key, rec, text, 0);
  });
  if (!status.ok()) Fatal(status, "13-1");
  slot.last_post = rec;
  slot.last_text = text;
  slot.entry_current = true;
}

void ReadPost(RegisterHandle handle, int32_t number, Post& post) {
  Slot& slot = UsedSlot(handle);
  if (number <= 0) {
    ClearPost(post);
    return;
  }
  if (slot.entry_current && number == slot.last_post) {
    ReadThroughEntry(slot, number, slot.last_text, post);
  } else {
    GetPost(slot, number, post);
  }
}

void ReadPostAtEntry(RegisterHandle handle, int32_t number, const std::string& key_text, Post& post) {
  ReadThroughEntry(UsedSlot(handle), number, key_text, post);
}

void CheckWalkedAll(RegisterHandle handle, int32_t walked) {
  Slot& slot = UsedSlot(handle);
  if (walked >= LivePosts(slot)) return;
  if (!internal::NetworkMode()) StopDamaged(slot);
  bool damaged = UnderLock(slot, [&] { return CountEntries(slot) < LivePosts(slot); });
  if (damaged) StopDamaged(slot);
}

void ReadNextPost(RegisterHandle handle, int32_t& number, Post& post) {
  Slot& slot = UsedSlot(handle);
  int32_t next = 0;
  Status status = Step(slot, true, next);
  if (status.ok()) {
    number = next;
    ReadThroughEntry(slot, number, slot.last_text, post);
    return;
  }
  if (status.error != rm::kErrNoLargerKey) Fatal(status, "17-1");
  ClearPost(post);
  number = 0;
}

int32_t CountPosts(RegisterHandle handle) {
  Slot& slot = UsedSlot(handle);
  int32_t count = 0;
  Status status =
      Repeat(rm::kConflictUsedRecords, [&] { return rm::UsedRecords(slot.fileblock, count); });
  if (!status.ok()) Fatal(status, "21-1");
  return count;
}

// --- comparing and searching -----------------------------------------------------------

bool PostsEqual(RegisterHandle handle, const Post& a, const Post& b) {
  return PostsEqual(*UsedSlot(handle).description, a, b);
}

bool PostMatches(RegisterHandle handle, const Post& pattern, const Post& candidate) {
  const Slot& slot = UsedSlot(handle);
  const RegisterDescription& d = *slot.description;
  bool ignore_case = slot.current_key >= 1 && slot.current_key <= d.key_count &&
                     d.Key(slot.current_key).upper_case != 0;
  return PostMatches(d, pattern, candidate, ignore_case);
}

void SearchPost(RegisterHandle handle, const Post& pattern, int32_t& number, bool& found) {
  Slot& slot = UsedSlot(handle);
  number = 0;
  found = false;
  std::string text;
  int32_t rec = 0;
  Status status = Repeat(rm::kConflictSearchKey, [&] {
    text = internal::KeyTextFor(slot, pattern, slot.current_key);
    rec = 0;
    return rm::SearchKey(slot.fileblock, slot.current_key, rec, text);
  });
  if (status.ok()) {
    slot.last_post = rec;
    slot.last_text = text;
    slot.entry_current = true;  // the examined post is read through it
  } else if (status.error == rm::kErrNoKeyNoLarger) {
    rec = 0;
    ClearPosition(slot);
  } else {
    Fatal(status, "11-1");
  }
  number = rec;
  auto work = NewPost();
  ReadPost(handle, number, *work);
  if (PostMatches(handle, pattern, *work)) {
    found = true;
    return;
  }
  int32_t ignored = 0;
  Status step = Step(slot, true, ignored);
  if (!step.ok() && step.error != rm::kErrNoLargerKey) Fatal(step, "11-2");
}

void SearchPostByText(RegisterHandle handle, std::string_view text, int32_t& number, bool& found) {
  Slot& slot = UsedSlot(handle);
  if (text.empty()) {
    found = false;
    return;
  }
  auto pattern = NewPost();
  const RegisterDescription& d = *slot.description;
  if (slot.current_key >= 1 && slot.current_key <= d.key_count) {
    int field = d.Key(slot.current_key).part_field[0];
    pattern->Field(field) = std::string(text.substr(0, kMaxFieldWidth));
  }
  SearchPost(handle, *pattern, number, found);
}

// --- changing --------------------------------------------------------------------------

Status AddPost(RegisterHandle handle, int32_t& number, Post& post, WaitMode wait) {
  Slot& slot = UsedSlot(handle);
  number = 0;
  post.header = 0;
  // Key texts come from the post as it will be stored, so that DeletePost
  // and UpdatePost, which build them from the post read back, find them.
  Post stored_form = StoredForm(*slot.description, post);
  StoredPost stored;
  PackPost(*slot.description, stored_form, stored);
  std::vector<std::string> texts = KeyTexts(slot, stored_form);

  if (!Lock(slot, "16-1", wait)) return Status{kWaitCancelled};
  int32_t added = 0;
  if (Status status = rm::AddRecord(slot.fileblock, added, RecordBytes(slot, stored));
      !status.ok()) {
    UnlockAndFatal(slot, status.error, "16-1");
  }
  for (int k = 1; k <= slot.description->key_count; ++k) {
    Status status = rm::AddKey(slot.fileblock, k, added, texts[k]);
    if (!status.ok()) {
      RemoveKeys(slot, added, texts, KeysUpTo(k - 1));
      // On the way to the fatal box; a record left live without its keys
      // is what a rebuild finds.
      (void)rm::DeleteRecord(slot.fileblock, added);
      UnlockAndFatal(slot, status.error, "16-2");
    }
  }
  EndChange(slot);
  slot.entry_current = false;  // the index changed under the position
  number = added;
  return Status{};
}

Status DeletePost(RegisterHandle handle, int32_t number, const Post& post, WaitMode wait) {
  Slot& slot = UsedSlot(handle);
  if (post.header != 0) return Status{kPostNotLive};
  std::vector<std::string> texts = KeyTexts(slot, StoredForm(*slot.description, post));
  int key_count = slot.description->key_count;

  if (!Lock(slot, "18-1", wait)) return Status{kWaitCancelled};
  if (!StillAsRead(slot, number, StoredForm(*slot.description, post))) return Status{kPostChanged};
  slot.entry_current = false;  // the entry of the post goes
  for (int k = 1; k <= key_count; ++k) {
    Status status = rm::DeleteKey(slot.fileblock, k, number, texts[k]);
    if (!status.ok()) {
      InsertKeys(slot, number, texts, KeysUpTo(k - 1));
      UnlockAndFatal(slot, status.error, "18-1");
    }
  }
  if (Status status = rm::DeleteRecord(slot.fileblock, number); !status.ok()) {
    // The record is still live: give it its index entries back. A chain
    // link written only in part may have cut into its post header, which is
    // 0 in a live post: put that back first.
    RestoreLiveHeader(slot, number);
    InsertKeys(slot, number, texts, KeysUpTo(key_count));
    UnlockAndFatal(slot, status.error, "18-2");
  }
  EndChange(slot);
  return Status{};
}

Status UpdatePost(RegisterHandle handle, int32_t number, const Post& new_post,
                  const Post& old_post, WaitMode wait) {
  Slot& slot = UsedSlot(handle);
  const RegisterDescription& d = *slot.description;
  if (PostsEqual(d, new_post, old_post)) return Status{};

  Post new_stored = StoredForm(d, new_post);
  Post old_stored = StoredForm(d, old_post);
  StoredPost new_bytes;
  StoredPost old_bytes;
  PackPost(d, new_stored, new_bytes);
  PackPost(d, old_stored, old_bytes);
  std::vector<std::string> new_texts = KeyTexts(slot, new_stored);
  std::vector<std::string> old_texts = KeyTexts(slot, old_stored);

  if (!Lock(slot, "20-1", wait)) return Status{kWaitCancelled};
  if (!StillAsRead(slot, number, old_stored)) return Status{kPostChanged};
  if (Status status = rm::PutRecord(slot.fileblock, number, RecordBytes(slot, new_bytes));
      !status.ok()) {
    UnlockAndFatal(slot, status.error, "20-1");
  }

  // Keys already moved to the new text, for the undo.
  std::vector<int> moved;
  auto undo = [&](int error, std::string_view code, bool old_entry_deleted, int k) {
    RemoveKeys(slot, number, new_texts, moved);
    std::vector<int> restore = moved;
    if (old_entry_deleted) restore.push_back(k);
    InsertKeys(slot, number, old_texts, restore);
    if (Status status = rm::PutRecord(slot.fileblock, number, RecordBytes(slot, old_bytes));
        !status.ok()) {
      UnlockAndFatal(slot, status.error, "19-3");
    }
    UnlockAndFatal(slot, error, code);
  };
  for (int k = 1; k <= d.key_count; ++k) {
    if (new_texts[k] == old_texts[k]) continue;
    if (Status status = rm::DeleteKey(slot.fileblock, k, number, old_texts[k]); !status.ok()) {
      undo(status.error, "20-2", false, k);
    }
    if (Status status = rm::AddKey(slot.fileblock, k, number, new_texts[k]); !status.ok()) {
      undo(status.error, "20-3", true, k);
    }
    moved.push_back(k);
  }
  EndChange(slot);
  PositionAtPost(handle, number, new_stored);
  return Status{};
}

// --- holding ---------------------------------------------------------------------------

bool HoldRegister(RegisterHandle handle, WaitMode wait) {
  Slot& slot = UsedSlot(handle);
  if (slot.held) return true;
  if (!Lock(slot, "22-1", wait)) return false;  // only Esc ends a wait early
  slot.held = true;
  return true;
}

void ReleaseRegister(RegisterHandle handle) {
  Slot& slot = UsedSlot(handle);
  if (!slot.held) return;
  slot.held = false;
  if (Status status = rm::UnlockFileblock(slot.fileblock); !status.ok()) Fatal(status, "23-1");
}

bool IsHeld(RegisterHandle handle) { return UsedSlot(handle).held; }

namespace {
std::vector<rm::Fileblock*> HeldFileblocks(std::initializer_list<RegisterHandle> handles) {
  std::vector<rm::Fileblock*> held;
  for (RegisterHandle handle : handles) {
    Slot& slot = UsedSlot(handle);
    if (slot.held) held.push_back(slot.fileblock);
  }
  return held;
}
}  // namespace

void BeginChanges(std::initializer_list<RegisterHandle> handles) {
  std::string journal;
  if (handles.size() > 0) journal = rm::JournalNameFor(UsedSlot(*handles.begin()).name);
  (void)rm::BeginChanges(HeldFileblocks(handles), journal);
}

void SyncChanges(std::initializer_list<RegisterHandle> handles) {
  if (Status status = rm::SyncChanges(HeldFileblocks(handles)); !status.ok()) Fatal(status, "23-1");
}

void ReleaseRegisters(std::initializer_list<RegisterHandle> handles) {
  std::vector<rm::Fileblock*> held = HeldFileblocks(handles);
  for (RegisterHandle handle : handles) UsedSlot(handle).held = false;
  if (Status status = rm::UnlockTogether(held); !status.ok()) Fatal(status, "23-1");
}

void SettleRegisters() {
  if (Status status = rm::CheckpointJournal(); !status.ok()) Fatal(status, "23-1");
}

// --- durability -------------------------------------------------------------------------

Status BeginBatch(RegisterHandle handle) { return rm::BeginBatch(UsedSlot(handle).fileblock); }

Status CommitBatch(RegisterHandle handle) { return rm::CommitBatch(UsedSlot(handle).fileblock); }

}  // namespace keyrental::registers
