// What register maintenance needs of an open register beyond the register
// layer's post operations: its description and name, its current key, and
// the record manager's index walk on that key.
//
// The post view walks the index of the register's current key directly
// (NextKey, PrevKey, ...), keeping the last entry it obtained so that a
// position lost through a change is re-found from it. A step that fails at
// the end (start) of the entries is the end of the list: the record manager
// then leaves the position nowhere, so the next Next gives the first entry,
// the next Prev the last. A step, find or read that fails otherwise (the
// record manager refuses a damaged page, 10010; a file cannot be read) is
// no end of anything: it stops the program through the register layer's
// error box, "06-1" for a step, "13-1" for a find, "10-1" for a read.
#pragma once

#include <cstdint>
#include <string>

#include "registers/description.h"

namespace keyrental::maintenance {

// An index entry: post number and key text.
struct IndexEntry {
  int32_t post = 0;
  std::string key_text;
};

// REQUIRES (every function): `handle` names an open register.
const registers::RegisterDescription& DescriptionOf(int16_t handle);
std::string RegisterNameOf(int16_t handle);
int CurrentKeyOf(int16_t handle);
// Live posts of the register's data file.
int32_t UsedPostsOf(int16_t handle);

// Position of the current key nowhere.
void ClearIndex(int16_t handle);
// One step on the current key from `entry` (the last entry obtained);
// true and the new entry, or false at the end (position nowhere).
bool NextIndexEntry(int16_t handle, IndexEntry& entry);
bool PrevIndexEntry(int16_t handle, IndexEntry& entry);
// Position exactly on (key text, post); false when there is no such entry.
bool FindIndexEntry(int16_t handle, IndexEntry& entry);
// Position on (key text, post), or the next larger entry, or the last one;
// false on an empty index.
bool LocateIndexEntry(int16_t handle, IndexEntry& entry);
// Reads record `post` of the data file: false when there is no such record
// (0, or past the end of the file), otherwise its post header.
bool TestRecord(int16_t handle, int32_t post, int32_t* header);

}  // namespace keyrental::maintenance
