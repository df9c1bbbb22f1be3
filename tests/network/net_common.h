// What the network tests and their driver process agree on: the shared
// Fileblock, the texts and records a worker writes, the ledger record and the
// report a worker leaves behind.
//
// The Fileblock C:\DB\NET has 32-byte records and three keys:
//   key 1  unique, K = 10   "W<worker>-<n, 6 digits>"   (each worker its own range)
//   key 2  duplicates, K = 4 "B<n mod 23, 2 digits>"     (many equal texts)
//   key 3  unique, K = 12   8 hex digits of a bijective mix of n, then the
//                           worker digit (spreads every worker over the tree)
// Record 1 is the ledger, changed by every committed change under the
// Fileblock lock:
//   OFFSET SIZE
//   0      4    0 (a live record)
//   4      4    generation: number of committed changes of all workers
//   8      4    live records of the workers (record 1 not counted)
// A worker's record n: 0 (4), worker (4), n (4), the key 1 text, zeros.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "recordmgr/recordmgr.h"

namespace keyrental::network_test {

constexpr const char* kFileblockName = "C:\\DB\\NET";
constexpr int32_t kRecordLength = 32;
constexpr int kKeyCount = 3;

inline std::vector<recordmgr::IndexKeyLayout> NetKeys() { return {{10, false}, {4, true}, {12, false}}; }

inline std::string Digits(uint32_t value, int width) {
  std::string s = std::to_string(value);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

inline std::string KeyText(int key, int worker, uint32_t n) {
  switch (key) {
    case 1: return "W" + std::to_string(worker) + "-" + Digits(n, 6);
    case 2: return "B" + Digits(n % 23, 2);
    default: {
      uint32_t mixed = n * 2654435761u;  // odd multiplier: a bijection of 32 bits
      char hex[9];
      std::snprintf(hex, sizeof hex, "%08X", mixed);
      return std::string(hex) + std::to_string(worker);
    }
  }
}

inline void PutWord(std::string& record, size_t at, int32_t value) {
  for (size_t i = 0; i < 4; ++i) {
    record[at + i] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
  }
}

inline int32_t GetWord(const std::string& record, size_t at) {
  uint32_t value = 0;
  for (size_t i = 4; i-- > 0;) value = value << 8 | static_cast<uint8_t>(record[at + i]);
  return static_cast<int32_t>(value);
}

inline std::string WorkerRecord(int worker, uint32_t n) {
  std::string record(kRecordLength, '\0');
  PutWord(record, 4, worker);
  PutWord(record, 8, static_cast<int32_t>(n));
  std::string tag = KeyText(1, worker, n);
  record.replace(12, tag.size(), tag);
  return record;
}

struct Ledger {
  int32_t generation = 0;
  int32_t live = 0;
};

inline std::string LedgerRecord(const Ledger& ledger) {
  std::string record(kRecordLength, '\0');
  PutWord(record, 4, ledger.generation);
  PutWord(record, 8, ledger.live);
  return record;
}

inline Ledger ReadLedger(const std::string& record) {
  return Ledger{GetWord(record, 4), GetWord(record, 8)};
}

// What a churn worker reports at its end, one "name value" line each, then
// one "live <record> <n>" line per record it left in the Fileblock.
struct WorkerReport {
  int32_t committed = 0;      // changes committed (each one generation)
  int32_t foreign = 0;        // locks that found another station's changes
  int32_t invalidated = 0;    // of those with a known position: position lost as it must be
  int32_t kept = 0;           // locks without foreign changes: position kept as it must be
  int32_t reset_seen = 0;     // position lost to an emptied dialog file (runs with resets)
  int32_t lock_conflicts = 0; // LockFileblock refused (10330) and repeated
  int32_t read_conflicts = 0; // reading operations refused with their conflict number
  struct Live {
    int32_t rec = 0;
    uint32_t n = 0;
  };
  std::vector<Live> live;
};

}  // namespace keyrental::network_test
