// network_driver: one station of the network tests, run as its own process.
//
// The data root comes from KEYRENTAL_ROOT and the station from the machine
// name (KEYRENTAL_STATION_NAME), as for the program itself.
//
//   network_driver churn WORKER OPERATIONS SEED REPORT [resets]
//     Opens C:\DB\NET in network mode, waits for the end of its standard
//     input (the start signal), then commits OPERATIONS changes: each adds
//     a record with its three index entries or deletes one of its own, under
//     the Fileblock lock, and updates the ledger record. Every call refused
//     with a conflict number is repeated, as the register layer does. At
//     every lock it checks that its headers agree with the ledger (other
//     stations' changes were taken over) and that its key 2 position was
//     lost exactly when another station committed since it was set. Between
//     changes it reads without the lock. With "resets" someone else empties
//     the dialog file now and then (as keyrental-admin does), which makes
//     every station take over everything, so a position may also be lost
//     without a commit. Writes REPORT (net_common.h) and ends with 0; any
//     fault is a line on standard error and exit code 1.
//
//   network_driver hold change|plain
//     Opens C:\DB\NET, takes the Fileblock lock (with "change" it adds the
//     record "HELD" with its key 1 entry "HELD"), writes "locked" to standard
//     output and reads a command line: "unlock" unlocks, writes "unlocked",
//     and closes at the end of input; "exit" ends the process at once through
//     std::exit while the lock is held (the exit handling unlocks).
//
//   network_driver window COUNT
//     Opens C:\DB\NET, begins a batch and adds COUNT records (worker 9,
//     n = 0 ... COUNT-1, with their three entries), each under its own lock
//     and unlock; writes "window" and reads a line: "commit" commits the
//     batch and writes "committed", then the end of input closes.
//
//   network_driver batches COUNT SIZE
//     Opens C:\DB\NET and adds COUNT batches of SIZE records (key 1
//     entries "W8-n"), waiting for a refused lock as the wait policy does;
//     writes "started" after the first batch and "done" at the end.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net_common.h"
#include "recordmgr/recordmgr.h"

namespace keyrental::network_test {
namespace {

namespace rm = recordmgr;

[[noreturn]] void Fail(const std::string& what) {
  std::cerr << "station " << rm::StationNumber() << ": " << what << " (error " << rm::ErrorNumber()
            << ")\n";
  std::_Exit(1);
}

// Repeats `call` while it is refused with `conflict`, counting the refusals.
// A station that waits longer than a minute is stuck.
template <class Call>
void Repeat(int conflict, int32_t* refusals, Call call) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    rm::Status status = call();
    if (status.ok() || status.error != conflict) return;
    if (refusals != nullptr) ++*refusals;
    if (std::chrono::steady_clock::now() > deadline) Fail("still refused after a minute");
    // Let the holder run: on a machine with fewer cores than stations a
    // station that repeats at once mostly takes the time of the holder.
    sched_yield();
  }
}

void Expect(bool ok, const std::string& what) {
  if (!ok) Fail(what);
}

void ExpectOk(const std::string& what) { Expect(rm::OkFlag(), what); }

rm::Fileblock* Start() {
  rm::InitRecordManager();
  Expect(rm::InitNetwork(true).ok(), "InitNetwork");
  Expect(rm::InitPageBuffers(rm::FreeMemory() - rm::kDefaultPageBudget).ok(), "InitPageBuffers");
  rm::Fileblock* fb = nullptr;
  Repeat(rm::kErrOpenLockConflict, nullptr, [&] { return rm::OpenFileblock(fb, kFileblockName); });
  ExpectOk("OpenFileblock");
  return fb;
}

void WaitForEndOfInput() {
  char byte = 0;
  while (::read(0, &byte, 1) > 0) {
  }
}

struct Worker {
  int id = 0;
  rm::Fileblock* fb = nullptr;
  WorkerReport report;
  std::vector<WorkerReport::Live> live;
  uint32_t next_n = 1;
  int32_t generation_after_unlock = -1;  // the ledger as this station left it
  bool position_known = false;           // key 2 position set with no commit around it
  int32_t position_generation = 0;
  bool resets = false;  // the dialog file may be emptied under the stations
  int32_t position_rec = 0;
  std::string position_text;

  Ledger ReadLedgerRecord(bool locked) {
    std::string record(kRecordLength, '\0');
    if (locked) {
      Expect(rm::GetRecord(fb, 1, record).ok(), "GetRecord of the ledger");
    } else {
      Repeat(rm::kConflictGetRecord, &report.read_conflicts, [&] { return rm::GetRecord(fb, 1, record); });
    }
    ExpectOk("GetRecord of the ledger");
    return ReadLedger(record);
  }

  void Lock() {
    Repeat(rm::kErrLockFailed, &report.lock_conflicts, [&] { return rm::LockFileblock(fb); });
    ExpectOk("LockFileblock");
  }

  // Under the lock, before this station changes anything.
  void CheckWhatTheLockFound(const Ledger& ledger) {
    if (ledger.generation != generation_after_unlock) ++report.foreign;
    for (int key = 1; key <= kKeyCount; ++key) {
      int32_t entries = rm::EntryCount(fb, key);
      Expect(entries == ledger.live, "key " + std::to_string(key) + " header has " +
                                         std::to_string(entries) + " entries, the ledger " +
                                         std::to_string(ledger.live));
    }
    int32_t used = 0;
    Expect(rm::UsedRecords(fb, used).ok(), "UsedRecords");
    Expect(used == ledger.live + 1, "data header has " + std::to_string(used) + " records, the ledger " +
                                        std::to_string(ledger.live + 1));
    if (!position_known) return;
    int error = rm::NextKey(fb, 2, position_rec, position_text).error;
    if (ledger.generation != position_generation) {
      Expect(error == rm::kErrNextNotAllowed, "key 2 position kept over another station's change");
      ++report.invalidated;
    } else if (resets && error == rm::kErrNextNotAllowed) {
      ++report.reset_seen;
    } else {
      Expect(error == 0 || error == rm::kErrNoLargerKey, "key 2 position lost without a change");
      ++report.kept;
    }
  }

  void AddOne(Ledger& ledger) {
    const uint32_t n = next_n++;
    int32_t rec = 0;
    Repeat(rm::kConflictAddRecord, nullptr, [&] { return rm::AddRecord(fb, rec, WorkerRecord(id, n)); });
    ExpectOk("AddRecord");
    for (int key = 1; key <= kKeyCount; ++key) {
      Repeat(rm::kConflictAddKey, nullptr, [&] { return rm::AddKey(fb, key, rec, KeyText(key, id, n)); });
      ExpectOk("AddKey " + std::to_string(key) + " " + KeyText(key, id, n));
    }
    live.push_back({rec, n});
    ++ledger.live;
  }

  void DeleteOne(Ledger& ledger, size_t which) {
    const WorkerReport::Live gone = live[which];
    for (int key = 1; key <= kKeyCount; ++key) {
      Repeat(rm::kConflictDeleteKey, nullptr,
             [&] { return rm::DeleteKey(fb, key, gone.rec, KeyText(key, id, gone.n)); });
      ExpectOk("DeleteKey " + std::to_string(key) + " " + KeyText(key, id, gone.n));
    }
    Repeat(rm::kConflictDeleteRecord, nullptr, [&] { return rm::DeleteRecord(fb, gone.rec); });
    ExpectOk("DeleteRecord");
    live[which] = live.back();
    live.pop_back();
    --ledger.live;
  }

  // Sets the key 2 position between two reads of the ledger; it counts as
  // known only when no change was committed between them.
  void SetPosition() {
    Ledger before = ReadLedgerRecord(false);
    do {
      Repeat(rm::kConflictClearKey, &report.read_conflicts, [&] { return rm::ClearKey(fb, 2); });
      ExpectOk("ClearKey");
      // Another station's change between the two calls loses the position
      // again (10255): start over from nowhere.
      Repeat(rm::kConflictNextKey, &report.read_conflicts, [&] {
        position_rec = 0;
        position_text.clear();
        return rm::NextKey(fb, 2, position_rec, position_text);
      });
    } while (rm::ErrorNumber() == rm::kErrNextNotAllowed);
    Expect(rm::OkFlag() || rm::ErrorNumber() == rm::kErrNoLargerKey, "NextKey from nowhere");
    Ledger after = ReadLedgerRecord(false);
    position_known = before.generation == after.generation;
    position_generation = after.generation;
  }

  // An unlocked look-up of one of this station's own entries.
  void FindOwn(std::mt19937& random) {
    if (live.empty()) return;
    const WorkerReport::Live& entry = live[random() % live.size()];
    const int key = 1 + static_cast<int>(random() % 3 == 0 ? 2 : 0);  // key 1 or key 3
    int32_t rec = 0;
    std::string text;
    Repeat(rm::kConflictFindKeyAndRef, &report.read_conflicts, [&] {
      rec = 0;
      text = KeyText(key, id, entry.n);
      return rm::FindKeyAndRef(fb, key, rec, text, 0);
    });
    ExpectOk("FindKeyAndRef " + KeyText(key, id, entry.n));
    Expect(rec == entry.rec, "FindKeyAndRef found record " + std::to_string(rec));
  }

  void Run(int operations, uint32_t seed) {
    std::mt19937 random(seed);
    for (int op = 0; op < operations; ++op) {
      const bool add = live.empty() || random() % 100 < 60;
      Lock();
      Ledger ledger = ReadLedgerRecord(true);
      CheckWhatTheLockFound(ledger);
      // Now and then hand the processor over while holding the lock, so that
      // the others meet it (and repeat) even where they would otherwise take
      // their turns one after the other.
      if (op % 16 == 0) sched_yield();
      if (add) {
        AddOne(ledger);
      } else {
        DeleteOne(ledger, random() % live.size());
      }
      ++ledger.generation;
      Expect(rm::PutRecord(fb, 1, LedgerRecord(ledger)).ok(), "PutRecord of the ledger");
      Expect(rm::UnlockFileblock(fb).ok(), "UnlockFileblock");
      generation_after_unlock = ledger.generation;
      ++report.committed;
      SetPosition();
      if (op % 3 == 0) FindOwn(random);
      // Give the other stations a turn between two changes, so that they
      // interleave change by change even on a single core.
      sched_yield();
    }
  }
};

void WriteReport(const Worker& worker, const char* path) {
  FILE* out = std::fopen(path, "w");
  if (out == nullptr) Fail(std::string("cannot write ") + path);
  const WorkerReport& r = worker.report;
  std::fprintf(out,
               "committed %d\nforeign %d\ninvalidated %d\nkept %d\nreset_seen %d\nlock_conflicts %d\n"
               "read_conflicts %d\n",
               r.committed, r.foreign, r.invalidated, r.kept, r.reset_seen, r.lock_conflicts, r.read_conflicts);
  for (const WorkerReport::Live& entry : worker.live) std::fprintf(out, "live %d %u\n", entry.rec, entry.n);
  if (std::fclose(out) != 0) Fail(std::string("cannot write ") + path);
}

int Churn(int id, int operations, uint32_t seed, const char* report_path, bool resets) {
  Worker worker;
  worker.id = id;
  worker.resets = resets;
  worker.fb = Start();
  WaitForEndOfInput();
  worker.Run(operations, seed);
  Expect(rm::CloseFileblock(worker.fb).ok(), "CloseFileblock");
  WriteReport(worker, report_path);
  return 0;
}

void Say(const std::string& line) {
  std::string text = line + "\n";
  if (::write(1, text.data(), text.size()) != static_cast<ssize_t>(text.size())) Fail("cannot write");
}

std::string ReadLine() {
  std::string line;
  char byte = 0;
  while (::read(0, &byte, 1) == 1 && byte != '\n') line.push_back(byte);
  return line;
}

int Hold(bool change) {
  rm::Fileblock* fb = Start();
  Expect(rm::LockFileblock(fb).ok(), "LockFileblock");
  if (change) {
    int32_t rec = 0;
    std::string record(kRecordLength, '\0');
    record.replace(12, 4, "HELD");
    Expect(rm::AddRecord(fb, rec, record).ok(), "AddRecord");
    Expect(rm::AddKey(fb, 1, rec, "HELD").ok(), "AddKey");
  }
  Say("locked");
  std::string command = ReadLine();
  if (command == "exit") std::exit(0);
  Expect(rm::UnlockFileblock(fb).ok(), "UnlockFileblock");
  Say("unlocked");
  WaitForEndOfInput();
  Expect(rm::CloseFileblock(fb).ok(), "CloseFileblock");
  return 0;
}

// One batch of `count` adds, each under its own lock and unlock, as an
// import makes them: the lock window keeps the lock from the first add on.
int Window(int count) {
  rm::Fileblock* fb = Start();
  Expect(rm::BeginBatch(fb).ok(), "BeginBatch");
  for (int n = 0; n < count; ++n) {
    Expect(rm::LockFileblock(fb).ok(), "LockFileblock");
    int32_t rec = 0;
    std::string record(kRecordLength, '\0');
    const std::string text = KeyText(1, 9, static_cast<uint32_t>(n));
    record.replace(12, text.size(), text);
    Expect(rm::AddRecord(fb, rec, record).ok(), "AddRecord");
    for (int key = 1; key <= kKeyCount; ++key) {
      Expect(rm::AddKey(fb, key, rec, KeyText(key, 9, static_cast<uint32_t>(n))).ok(), "AddKey");
    }
    Expect(rm::UnlockFileblock(fb).ok(), "UnlockFileblock");
  }
  Say("window");
  if (ReadLine() != "commit") return 1;
  Expect(rm::CommitBatch(fb).ok(), "CommitBatch");
  Say("committed");
  WaitForEndOfInput();
  Expect(rm::CloseFileblock(fb).ok(), "CloseFileblock");
  return 0;
}

// COUNT batches of SIZE adds (worker 8, key 1 only), each add under its own
// lock and unlock; a refused lock is waited for as the register layer's wait
// policy does it (pauses of 1 ms doubling up to 50 ms). Writes "started"
// after the first batch, "done" at the end.
int Batches(int count, int size) {
  rm::Fileblock* fb = Start();
  Expect(rm::BeginBatch(fb).ok(), "BeginBatch");
  uint32_t n = 0;
  for (int b = 0; b < count; ++b) {
    for (int i = 0; i < size; ++i, ++n) {
      int pause_ms = 1;
      for (int tries = 0; !rm::LockFileblock(fb).ok(); ++tries) {
        if (rm::ErrorNumber() != rm::kErrLockFailed) Fail("LockFileblock");
        if (tries > 2000) Fail("still refused after 2000 tries");
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        pause_ms = std::min(50, pause_ms * 2);
      }
      int32_t rec = 0;
      std::string record(kRecordLength, '\0');
      Expect(rm::AddRecord(fb, rec, record).ok(), "AddRecord");
      Expect(rm::AddKey(fb, 1, rec, KeyText(1, 8, n)).ok(), "AddKey");
      Expect(rm::UnlockFileblock(fb).ok(), "UnlockFileblock");
    }
    Expect(rm::CommitBatch(fb).ok(), "CommitBatch");
    if (b == 0) Say("started");
  }
  Say("done");
  Expect(rm::CloseFileblock(fb).ok(), "CloseFileblock");
  return 0;
}

}  // namespace
}  // namespace keyrental::network_test

int main(int argc, char* argv[]) {
  using namespace keyrental::network_test;
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "churn" && (argc == 6 || (argc == 7 && std::string(argv[6]) == "resets"))) {
    return Churn(std::atoi(argv[2]), std::atoi(argv[3]), static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)),
                 argv[5], argc == 7);
  }
  if (command == "hold" && argc == 3) return Hold(std::string(argv[2]) == "change");
  if (command == "window" && argc == 3) return Window(std::atoi(argv[2]));
  if (command == "batches" && argc == 4) return Batches(std::atoi(argv[2]), std::atoi(argv[3]));
  std::cerr << "usage: network_driver churn WORKER OPERATIONS SEED REPORT [resets] | hold change|plain"
               " | window COUNT | batches COUNT SIZE\n";
  return 2;
}
