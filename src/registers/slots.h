// Internal to the register layer: the slot table and the helpers the
// operations share (slot lookup, repeated calls, boxes after unlocking).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "recordmgr/recordmgr.h"
#include "registers/lock_wait.h"
#include "registers/registers.h"

namespace keyrental::registers::internal {

struct Slot {
  std::string name;  // "D:PATH" as opened; empty = free
  int16_t current_key = 0;
  std::unique_ptr<RegisterDescription> description;
  recordmgr::Fileblock* fileblock = nullptr;
  // The entry last obtained on the current key, passed to NextKey/PrevKey so
  // that the record manager can re-find a position that a change made lost.
  int32_t last_post = 0;
  std::string last_text;
  // The record manager's position stands on that entry: a walk, a search or
  // a positioning obtained it and no change of this program moved it since.
  // ReadPost of `last_post` then checks the post against the entry.
  bool entry_current = false;
  // HoldRegister took the Fileblock lock: the changes keep it until
  // ReleaseRegister.
  bool held = false;
};

// The used slot of `handle`; a handle that is not open stops the program.
Slot& UsedSlot(RegisterHandle handle);

bool NetworkMode();

// Calls `call` (returning a Status) again while it reports `conflict`,
// through the wait policy (lock_wait.h); the last result.
template <class Call>
Status Repeat(int conflict, Call call, WaitMode wait = WaitMode::kUntilFree) {
  return RetryWhileLocked(RegisterWaitOptions(wait), conflict, call);
}

// The key text of `post` for key k, or "" when k is not a key of the
// description (the record manager then refuses the key number).
std::string KeyTextFor(const Slot& slot, const Post& post, int k);

}  // namespace keyrental::registers::internal
