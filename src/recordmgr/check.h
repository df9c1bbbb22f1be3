// Integrity check of an open Fileblock, for tests, the fuzz target and the
// maintenance tools.
//
// Checks every rule of a tree (all leaves at one depth, 31 ... 62 items in
// every page but the root, the root 1 ... 62, children present exactly in
// inner pages, entries in ascending order, no equal texts without
// duplicates, entryCount), its free-page chain (freeCount links inside the
// key's pages, ending in -1, disjoint from the tree, and tree plus chain
// covering every page handed out), and the deleted-record chain of the data
// file. Reads through the page ring (may reorder it); changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recordmgr/recordmgr.h"

namespace keyrental::recordmgr {

struct KeyEntry {
  std::string text;
  int32_t rec = 0;
  bool operator==(const KeyEntry&) const = default;
};

struct KeyCheck {
  bool ok = true;
  std::string problem;            // first rule found broken
  int height = 0;                 // 0 for an empty index
  int32_t tree_pages = 0;
  int32_t free_pages = 0;
  std::vector<KeyEntry> entries;  // in index order
};

// Checks key `key` of `fb`. File errors are reported as problems.
KeyCheck CheckKey(Fileblock* fb, int key);
// Checks the deleted-record chain; `*problem` receives the first fault.
bool CheckDataChain(Fileblock* fb, std::string* problem);
// Both of the above for every key; the first problem found.
bool CheckFileblock(Fileblock* fb, std::string* problem);

}  // namespace keyrental::recordmgr
