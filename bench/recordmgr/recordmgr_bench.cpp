// The record manager against SQLite (and LMDB) on one workload, in one process.
//
//   recordmgr_bench [records] [raised page budget in bytes] [directory]
//
// N records of 200 bytes with 3 keys of 10 ... 30 characters (key 1 unique,
// keys 2 and 3 with duplicates) are added, each add under its own
// lock/unlock (SQLite and LMDB: one transaction per record); then N point
// searches by key 1 reading the record, one full walk of each key in order
// (ours under one lock, SQLite one SELECT per index, LMDB a cursor), a walk
// of key 1 without the lock (ours: each NextKey a reading call of its own
// with its refresh, as the desk's lists read), and N/2 deletes, each under its own lock (ours reads the record for its key texts,
// as the register layer does).
//
// Every ratio pairs like with like (ratio = the other side's time / ours per
// operation: above 1 ours is faster):
//   durable (first, on RECORDMGR_BENCH_DURABLE records, default 2 000: a
//            change that waits for the disk costs a millisecond or so):
//            ours as shipped (each unlock returns once its change is on the
//            disk) against SQLite WAL synchronous=FULL (a sync at every
//            commit) and WAL synchronous=NORMAL (syncs at checkpoints only:
//            a power cut may lose the last commits); LMDB with its syncs as
//            a reference;
//   no sync (on `records`, default 200 000): ours with KEYRENTAL_SYNC=off
//            against SQLite WAL synchronous=OFF; LMDB with MDB_NOSYNC as a
//            reference.
// Ours runs with the desk's 8 page buffers and with the raised budget
// (default 8 MiB); each SQLite line has a page cache of the same bytes as
// the ours line it is paired with. SQLite chooses its own rowids (an
// INTEGER PRIMARY KEY it assigns, in insert order, as our record numbers
// are), so neither side pays for inserts in shuffled row order.
//
// RECORDMGR_BENCH_SIDES (comma list of ours8, ours, full, normal, off, lmdb;
// default all) runs only some sides, e.g. for a profile;
// RECORDMGR_BENCH_DURABLE=0 leaves the durable group out.
//
// Prints microseconds per operation of every side and the ratio lines.
#include <lmdb.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "recordmgr/recordmgr.h"

namespace rm = keyrental::recordmgr;

namespace {

// Layout of a record: four zero bytes, then the three key texts, each ended by a NUL, then the
// payload text, and zeros up to the end. The delete loops depend on it to find the key texts
// again.
constexpr int32_t kRecordLength = 200;

// None of the texts contains a NUL, which lets RecordBytes use it as the separator.
struct Row {
  std::string k1, k2, k3;
};

// Deterministic keys: k1 unique ("U" + number + letters to 10 ... 30
// characters), k2 one of 2000 values, k3 one of 50 values.
Row MakeRow(int i) {
  // Letters from a linear congruential step; the unsigned arithmetic wraps, which is defined.
  // Equal x and length give equal text.
  auto filler = [](uint32_t x, size_t length) {
    std::string s;
    while (s.size() < length) {
      s.push_back(static_cast<char>('A' + x % 26));
      x = x * 1103515245u + 12345u;
    }
    return s;
  };
  Row row;
  char number[16];
  std::snprintf(number, sizeof number, "%08d", i);
  // Multiplying by a large odd constant modulo 2^32 scatters neighbouring numbers, so lengths and
  // cities don't follow the order of i.
  uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
  row.k1 = "U" + std::string(number) + filler(h, 1 + h % 21);              // 10 ... 30
  uint32_t city = h % 2000;
  // Both the letters and their number come from the city alone. Were h used here, rows of one city
  // would get different texts and key 2 would lose its duplicates; the same goes for the category.
  row.k2 = "CITY" + std::to_string(city) + filler(city, 6 + city % 15);      // 10 ... 24
  uint32_t cat = (h >> 8) % 50;
  row.k3 = "CATEGORY-" + std::to_string(cat) + filler(cat, 1 + cat % 19);    // 11 ... 30
  return row;
}

// For i = 0 the keys have 10, 11 and 11 characters: k1 starts at byte 4, k2 at 15 and k3 at 27.
// The keys and the payload text together stay well below the 196 bytes available, so the min is a
// bound that doesn't cut anything off.
std::string RecordBytes(int i, const Row& row) {
  std::string r(kRecordLength, '\0');
  std::string body = row.k1 + '\0' + row.k2 + '\0' + row.k3 + '\0' + "payload " + std::to_string(i);
  std::copy(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(body.size(), kRecordLength - 4)),
            r.begin() + 4);
  return r;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "recordmgr_bench: %s\n", what.c_str());
  std::exit(1);
}

// Looks at the status a call returned; CheckRm looks at the flag the record manager keeps itself.
// The runs test both, and CheckRm can stand once after a group of calls.
void Ok(rm::Status status, const char* what) {
  if (!status.ok()) Die(std::string(what) + ": record manager error " + std::to_string(status.error));
}

void CheckRm(const char* what) {
  if (!rm::OkFlag()) Die(std::string(what) + ": record manager error " + std::to_string(rm::ErrorNumber()) + " " +
                         rm::ErrorMessage(rm::ErrorNumber()));
}

struct Rates {
  double add = 0, search = 0, walk = 0, remove = 0;
  // Ours: the walk of key 1 without the lock, each NextKey its own reading
  // call (its refresh of the station entry included), as the desk's lists
  // read. SQLite and LMDB read in one statement or transaction either way:
  // their figure is their walk.
  double walk_unlocked = 0;
};

Rates RunOurs(int n, int32_t budget, const std::vector<int>& order, const std::vector<int>& probes,
              const std::vector<int>& victims, int* buffers) {
  rm::ResetRecordManagerForTest();
  rm::InitRecordManager();
  Ok(rm::InitNetwork(false), "InitNetwork");
  rm::SetFreeMemory(budget + 64 * 1024 * 1024 > INT32_MAX ? INT32_MAX : budget + 64 * 1024 * 1024);
  Ok(rm::InitPageBuffers(rm::FreeMemory() - budget), "InitPageBuffers");
  *buffers = rm::PageBufferCount();
  CheckRm("InitPageBuffers");
  std::vector<rm::IndexKeyLayout> keys = {{30, false}, {30, true}, {30, true}};
  Ok(rm::CreateFileblock("C:\\BENCH\\REG", kRecordLength, keys), "CreateFileblock");
  CheckRm("CreateFileblock");
  rm::Fileblock* fb = nullptr;
  Ok(rm::OpenFileblock(fb, "C:\\BENCH\\REG"), "OpenFileblock");
  CheckRm("OpenFileblock");
  Rates rates;
  std::vector<int32_t> rec_of(static_cast<size_t>(n));

  auto start = std::chrono::steady_clock::now();
  for (int i : order) {
    Row row = MakeRow(i);
    std::string record = RecordBytes(i, row);
    Ok(rm::LockFileblock(fb), "LockFileblock");
    int32_t rec = 0;
    Ok(rm::AddRecord(fb, rec, record), "AddRecord");
    Ok(rm::AddKey(fb, 1, rec, row.k1), "AddKey");
    Ok(rm::AddKey(fb, 2, rec, row.k2), "AddKey");
    Ok(rm::AddKey(fb, 3, rec, row.k3), "AddKey");
    CheckRm("add");
    Ok(rm::UnlockFileblock(fb), "UnlockFileblock");
    CheckRm("unlock");
    rec_of[static_cast<size_t>(i)] = rec;
  }
  rates.add = n / Seconds(start);

  start = std::chrono::steady_clock::now();
  std::string buffer(kRecordLength, '\0');
  for (int i : probes) {
    std::string text = MakeRow(i).k1;
    int32_t rec = 0;
    Ok(rm::SearchKey(fb, 1, rec, text), "SearchKey");
    CheckRm("search");
    Ok(rm::GetRecord(fb, rec, buffer), "GetRecord");
    CheckRm("get");
    if (rec != rec_of[static_cast<size_t>(i)]) Die("search found the wrong record");
  }
  rates.search = static_cast<double>(probes.size()) / Seconds(start);

  start = std::chrono::steady_clock::now();
  Ok(rm::LockFileblock(fb), "LockFileblock");
  for (int key = 1; key <= 3; ++key) {
    Ok(rm::ClearKey(fb, key), "ClearKey");
    int32_t rec = 0;
    std::string text;
    int count = 0;
    for (rm::Status step = rm::NextKey(fb, key, rec, text); step.ok(); step = rm::NextKey(fb, key, rec, text)) ++count;
    if (rm::ErrorNumber() != rm::kErrNoLargerKey || count != n) Die("walk of key " + std::to_string(key) + " failed");
  }
  Ok(rm::UnlockFileblock(fb), "UnlockFileblock");
  rates.walk = 3.0 * n / Seconds(start);

  start = std::chrono::steady_clock::now();
  {
    Ok(rm::ClearKey(fb, 1), "ClearKey");
    int32_t rec = 0;
    std::string text;
    int count = 0;
    for (rm::Status step = rm::NextKey(fb, 1, rec, text); step.ok(); step = rm::NextKey(fb, 1, rec, text)) ++count;
    if (rm::ErrorNumber() != rm::kErrNoLargerKey || count != n) Die("unlocked walk of key 1 failed");
  }
  rates.walk_unlocked = n / Seconds(start);

  start = std::chrono::steady_clock::now();
  for (int i : victims) {
    int32_t rec = rec_of[static_cast<size_t>(i)];
    Ok(rm::LockFileblock(fb), "LockFileblock");
    Ok(rm::GetRecord(fb, rec, buffer), "GetRecord");
    // The key texts come from the record as read.
    std::string k1(buffer.c_str() + 4);
    std::string k2(buffer.c_str() + 5 + k1.size());
    std::string k3(buffer.c_str() + 6 + k1.size() + k2.size());
    Ok(rm::DeleteKey(fb, 1, rec, k1), "DeleteKey");
    Ok(rm::DeleteKey(fb, 2, rec, k2), "DeleteKey");
    Ok(rm::DeleteKey(fb, 3, rec, k3), "DeleteKey");
    Ok(rm::DeleteRecord(fb, rec), "DeleteRecord");
    CheckRm("delete");
    Ok(rm::UnlockFileblock(fb), "UnlockFileblock");
    CheckRm("unlock");
  }
  rates.remove = static_cast<double>(victims.size()) / Seconds(start);
  int32_t used = 0;
  Ok(rm::UsedRecords(fb, used), "UsedRecords");
  if (used != n - static_cast<int32_t>(victims.size())) Die("wrong count after deletes");
  Ok(rm::CloseFileblock(fb), "CloseFileblock");
  CheckRm("close");
  rm::ReleasePageBuffers();
  return rates;
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) Die(std::string("sqlite: ") + error);
}

// The caller owns the statement and must finalize it before the connection is closed.
sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) Die(std::string("sqlite: ") + sqlite3_errmsg(db));
  return stmt;
}

// Removing a file that isn't there is no error, so this serves both before and after a run. The
// side files go too: a -wal or -journal left behind would be taken as belonging to the next
// database of that name.
void RemoveSqlite(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix);
}

// SQLite in WAL mode with `synchronous` (FULL, NORMAL or OFF).
Rates RunSqlite(const std::string& path, const char* synchronous, int n, int32_t budget, const std::vector<int>& order,
                const std::vector<int>& probes, const std::vector<int>& victims) {
  RemoveSqlite(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Die("cannot open the SQLite database");
  Exec(db, "PRAGMA journal_mode=WAL");
  Exec(db, (std::string("PRAGMA synchronous=") + synchronous).c_str());
  std::string cache = "PRAGMA cache_size=-" + std::to_string(std::max(1, budget / 1024));
  Exec(db, cache.c_str());
  Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, k1 TEXT, k2 TEXT, k3 TEXT, payload BLOB)");
  Exec(db, "CREATE UNIQUE INDEX t1 ON t(k1)");
  Exec(db, "CREATE INDEX t2 ON t(k2)");
  Exec(db, "CREATE INDEX t3 ON t(k3)");
  Rates rates;
  // The rowid SQLite gave each record, as ours remembers its record number.
  std::vector<sqlite3_int64> rowid_of(static_cast<size_t>(n));

  sqlite3_stmt* insert = Prepare(db, "INSERT INTO t(k1, k2, k3, payload) VALUES(?, ?, ?, ?)");
  auto start = std::chrono::steady_clock::now();
  for (int i : order) {
    Row row = MakeRow(i);
    std::string record = RecordBytes(i, row);
    size_t payload = kRecordLength - 4 - row.k1.size() - row.k2.size() - row.k3.size() - 3;
    sqlite3_bind_text(insert, 1, row.k1.c_str(), static_cast<int>(row.k1.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, row.k2.c_str(), static_cast<int>(row.k2.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, row.k3.c_str(), static_cast<int>(row.k3.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 4, record.data(), static_cast<int>(payload), SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE) Die(std::string("sqlite insert: ") + sqlite3_errmsg(db));
    sqlite3_reset(insert);
    rowid_of[static_cast<size_t>(i)] = sqlite3_last_insert_rowid(db);
  }
  rates.add = n / Seconds(start);
  sqlite3_finalize(insert);

  sqlite3_stmt* select = Prepare(db, "SELECT id, k1, k2, k3, payload FROM t WHERE k1 = ?");
  start = std::chrono::steady_clock::now();
  for (int i : probes) {
    std::string k1 = MakeRow(i).k1;
    sqlite3_bind_text(select, 1, k1.c_str(), static_cast<int>(k1.size()), SQLITE_STATIC);
    if (sqlite3_step(select) != SQLITE_ROW || sqlite3_column_int64(select, 0) != rowid_of[static_cast<size_t>(i)]) {
      Die("sqlite search failed");
    }
    sqlite3_reset(select);
  }
  rates.search = static_cast<double>(probes.size()) / Seconds(start);
  sqlite3_finalize(select);

  start = std::chrono::steady_clock::now();
  for (const char* sql : {"SELECT k1, id FROM t INDEXED BY t1 ORDER BY k1", "SELECT k2, id FROM t INDEXED BY t2 ORDER BY k2",
                          "SELECT k3, id FROM t INDEXED BY t3 ORDER BY k3"}) {
    sqlite3_stmt* walk = Prepare(db, sql);
    int count = 0;
    while (sqlite3_step(walk) == SQLITE_ROW) {
      if (sqlite3_column_bytes(walk, 0) > 0) ++count;
    }
    sqlite3_finalize(walk);
    if (count != n) Die("sqlite walk failed");
  }
  rates.walk = 3.0 * n / Seconds(start);
  rates.walk_unlocked = rates.walk;

  sqlite3_stmt* remove = Prepare(db, "DELETE FROM t WHERE id = ?");
  start = std::chrono::steady_clock::now();
  for (int i : victims) {
    sqlite3_bind_int64(remove, 1, rowid_of[static_cast<size_t>(i)]);
    if (sqlite3_step(remove) != SQLITE_DONE || sqlite3_changes(db) != 1) Die("sqlite delete failed");
    sqlite3_reset(remove);
  }
  rates.remove = static_cast<double>(victims.size()) / Seconds(start);
  sqlite3_finalize(remove);
  sqlite3_close(db);
  RemoveSqlite(path);
  return rates;
}

// Every code but success ends the run, MDB_NOTFOUND and MDB_KEYEXIST included; a lookup wrapped in
// this is therefore also a check that the entry exists.
void Mdb(int rc, const char* what) {
  if (rc != MDB_SUCCESS) Die(std::string("lmdb ") + what + ": " + mdb_strerror(rc));
}

// Points into the string without copying, so the string must outlive the use of the value; a
// temporary must not be passed.
MDB_val Val(const std::string& s) { return MDB_val{s.size(), const_cast<char*>(s.data())}; }

// The same work on LMDB: a table of records by number and one table per key
// (key 1 unique, keys 2 and 3 sorted duplicates), one transaction a change;
// each commit synced, or none (MDB_NOSYNC).
Rates RunLmdb(const std::string& dir, bool sync, int n, const std::vector<int>& order, const std::vector<int>& probes,
              const std::vector<int>& victims) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  MDB_env* env = nullptr;
  Mdb(mdb_env_create(&env), "env");
  Mdb(mdb_env_set_mapsize(env, size_t{8} << 30), "mapsize");
  Mdb(mdb_env_set_maxdbs(env, 4), "maxdbs");
  Mdb(mdb_env_open(env, dir.c_str(), sync ? 0u : static_cast<unsigned>(MDB_NOSYNC), 0644), "open");
  MDB_dbi dbi[4];
  {
    MDB_txn* txn = nullptr;
    Mdb(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
    const char* names[4] = {"rec", "k1", "k2", "k3"};
    for (int i = 0; i < 4; ++i) {
      unsigned flags = MDB_CREATE | (i == 0 ? MDB_INTEGERKEY : 0) | (i >= 2 ? MDB_DUPSORT | MDB_DUPFIXED : 0);
      Mdb(mdb_dbi_open(txn, names[i], flags, &dbi[i]), "dbi");
    }
    Mdb(mdb_txn_commit(txn), "commit");
  }
  Rates rates;
  auto start = std::chrono::steady_clock::now();
  for (int i : order) {
    Row row = MakeRow(i);
    std::string record = RecordBytes(i, row);
    uint32_t id = static_cast<uint32_t>(i + 1);
    MDB_val key{sizeof id, &id}, value = Val(record), idv{sizeof id, &id};
    MDB_txn* txn = nullptr;
    Mdb(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
    Mdb(mdb_put(txn, dbi[0], &key, &value, 0), "put");
    MDB_val k1 = Val(row.k1), k2 = Val(row.k2), k3 = Val(row.k3);
    Mdb(mdb_put(txn, dbi[1], &k1, &idv, MDB_NOOVERWRITE), "put k1");
    Mdb(mdb_put(txn, dbi[2], &k2, &idv, 0), "put k2");
    Mdb(mdb_put(txn, dbi[3], &k3, &idv, 0), "put k3");
    Mdb(mdb_txn_commit(txn), "commit");
  }
  rates.add = n / Seconds(start);

  start = std::chrono::steady_clock::now();
  {
    MDB_txn* txn = nullptr;
    Mdb(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), "begin");
    for (int i : probes) {
      std::string text = MakeRow(i).k1;
      MDB_val k = Val(text), id, record;
      Mdb(mdb_get(txn, dbi[1], &k, &id), "get k1");
      Mdb(mdb_get(txn, dbi[0], &id, &record), "get rec");
      if (*static_cast<uint32_t*>(id.mv_data) != static_cast<uint32_t>(i + 1)) Die("lmdb search failed");
    }
    mdb_txn_abort(txn);
  }
  rates.search = static_cast<double>(probes.size()) / Seconds(start);

  start = std::chrono::steady_clock::now();
  {
    MDB_txn* txn = nullptr;
    Mdb(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), "begin");
    for (int k = 1; k <= 3; ++k) {
      MDB_cursor* cursor = nullptr;
      Mdb(mdb_cursor_open(txn, dbi[k], &cursor), "cursor");
      MDB_val key, value;
      int count = 0;
      for (int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST); rc == MDB_SUCCESS;
           rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT)) {
        ++count;
      }
      mdb_cursor_close(cursor);
      if (count != n) Die("lmdb walk failed");
    }
    mdb_txn_abort(txn);
  }
  rates.walk = 3.0 * n / Seconds(start);
  rates.walk_unlocked = rates.walk;

  start = std::chrono::steady_clock::now();
  for (int i : victims) {
    uint32_t id = static_cast<uint32_t>(i + 1);
    MDB_val key{sizeof id, &id}, record;
    MDB_txn* txn = nullptr;
    Mdb(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
    Mdb(mdb_get(txn, dbi[0], &key, &record), "get");
    std::string bytes(static_cast<const char*>(record.mv_data), record.mv_size);
    std::string t1(bytes.c_str() + 4);
    std::string t2(bytes.c_str() + 5 + t1.size());
    std::string t3(bytes.c_str() + 6 + t1.size() + t2.size());
    MDB_val idv{sizeof id, &id}, k1 = Val(t1), k2 = Val(t2), k3 = Val(t3);
    Mdb(mdb_del(txn, dbi[1], &k1, nullptr), "del k1");
    Mdb(mdb_del(txn, dbi[2], &k2, &idv), "del k2");
    Mdb(mdb_del(txn, dbi[3], &k3, &idv), "del k3");
    Mdb(mdb_del(txn, dbi[0], &key, nullptr), "del");
    Mdb(mdb_txn_commit(txn), "commit");
  }
  rates.remove = static_cast<double>(victims.size()) / Seconds(start);
  mdb_env_close(env);
  std::filesystem::remove_all(dir);
  return rates;
}

void Rate(const char* who, const Rates& r) {
  auto us = [](double rate) { return rate > 0 ? 1e6 / rate : 0.0; };
  std::printf("%-30s add %9.0f/s %6.2fus  search %9.0f/s %6.2fus  walk %9.0f/s %6.3fus  walk unlocked %6.3fus  "
              "delete %9.0f/s %6.2fus\n",
              who, r.add, us(r.add), r.search, us(r.search), r.walk, us(r.walk), us(r.walk_unlocked), r.remove,
              us(r.remove));
}

// Their time over ours (= our rate over theirs).
void Ratio(const char* what, const Rates& ours, const Rates& theirs) {
  std::printf("ratio %-30s add=%.2f search=%.2f walk=%.2f walk-unlocked=%.2f delete=%.2f\n", what,
              ours.add / theirs.add, ours.search / theirs.search, ours.walk / theirs.walk,
              ours.walk_unlocked / theirs.walk_unlocked, ours.remove / theirs.remove);
}

// The sides of one group on `n` records, ours syncing or not as KEYRENTAL_SYNC
// says when it is called.
struct Group {
  Rates ours8, ours, lite_small_a, lite_raised_a, lite_small_b, lite_raised_b, lmdb;
  int buffers_small = 0, buffers_raised = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 200000;
  int32_t raised = argc > 2 ? static_cast<int32_t>(std::atol(argv[2])) : 8 * 1024 * 1024;
  std::string dir = argc > 3 ? argv[3] : std::filesystem::temp_directory_path() / ("recordmgr-bench-" + std::to_string(::getpid()));
  if (n < 2 || raised < 8 * rm::kPageBufferBytes) Die("usage: recordmgr_bench [records >= 2] [raised page budget bytes >= 19584] [dir]");
  const char* durable_setting = std::getenv("RECORDMGR_BENCH_DURABLE");
  const int durable_n = durable_setting != nullptr ? std::atoi(durable_setting) : 2000;
  if (durable_n == 1 || durable_n < 0) Die("RECORDMGR_BENCH_DURABLE: 0 or at least 2 records");
  std::filesystem::create_directories(dir);
  keyrental::platform::SetDataRoot(dir);

  const int32_t small = rm::kDefaultPageBudget;
  // Which sides run (all unless RECORDMGR_BENCH_SIDES names some).
  const char* sides_setting = std::getenv("RECORDMGR_BENCH_SIDES");
  const std::string sides = sides_setting != nullptr ? "," + std::string(sides_setting) + "," : "";
  auto runs = [&sides](const char* side) { return sides.empty() || sides.find("," + std::string(side) + ",") != std::string::npos; };

  // The same shuffled workload for every side of a group.
  auto run_group = [&](int count, bool durable) {
    std::mt19937 rng(42);
    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<int> probes(static_cast<size_t>(count));
    for (int& p : probes) p = std::uniform_int_distribution<int>(0, count - 1)(rng);
    std::vector<int> victims(order.begin(), order.begin() + count / 2);
    std::shuffle(victims.begin(), victims.end(), rng);
    if (durable) {
      ::unsetenv("KEYRENTAL_SYNC");
    } else {
      ::setenv("KEYRENTAL_SYNC", "off", 1);
    }
    Group g;
    auto fresh = [&] {
      std::filesystem::remove_all(dir + "/C/BENCH");
      std::filesystem::create_directories(dir + "/C/BENCH");
    };
    fresh();
    if (runs("ours8")) g.ours8 = RunOurs(count, small, order, probes, victims, &g.buffers_small);
    fresh();
    if (runs("ours")) g.ours = RunOurs(count, raised, order, probes, victims, &g.buffers_raised);
    std::filesystem::remove_all(dir + "/C/BENCH");
    const std::string db = dir + "/bench.sqlite";
    const char* first = durable ? "full" : "off";
    if (runs(first)) {
      g.lite_small_a = RunSqlite(db, durable ? "FULL" : "OFF", count, small, order, probes, victims);
      g.lite_raised_a = RunSqlite(db, durable ? "FULL" : "OFF", count, raised, order, probes, victims);
    }
    if (durable && runs("normal")) {
      g.lite_small_b = RunSqlite(db, "NORMAL", count, small, order, probes, victims);
      g.lite_raised_b = RunSqlite(db, "NORMAL", count, raised, order, probes, victims);
    }
    if (runs("lmdb")) g.lmdb = RunLmdb(dir + "/lmdb", durable, count, order, probes, victims);
    ::unsetenv("KEYRENTAL_SYNC");
    return g;
  };
  auto rate = [](bool ran, const char* who, const Rates& r) { if (ran) Rate(who, r); };
  auto ratio = [](bool ran, const char* what, const Rates& ours, const Rates& theirs) { if (ran) Ratio(what, ours, theirs); };

  std::printf("8 buffers = %d bytes, raised budget %d bytes; each sqlite line with a page cache of the bytes of "
              "the ours line it is paired with; sqlite chooses its rowids\n", small, raised);
  if (durable_n > 0) {
    Group g = run_group(durable_n, true);
    std::printf("durable, %d records: ours syncs at each unlock (as shipped); sqlite WAL synchronous=FULL and "
                "NORMAL; lmdb syncs each commit\n", durable_n);
    rate(runs("ours8"), "ours, 8 buffers, synced", g.ours8);
    rate(runs("ours"), "ours, raised budget, synced", g.ours);
    rate(runs("full"), "sqlite WAL FULL, small cache", g.lite_small_a);
    rate(runs("full"), "sqlite WAL FULL, raised cache", g.lite_raised_a);
    rate(runs("normal"), "sqlite WAL NORMAL, small", g.lite_small_b);
    rate(runs("normal"), "sqlite WAL NORMAL, raised", g.lite_raised_b);
    rate(runs("lmdb"), "lmdb synced (reference)", g.lmdb);
    ratio(runs("ours8") && runs("full"), "durable wal-full/ours 8-buffers", g.ours8, g.lite_small_a);
    ratio(runs("ours") && runs("full"), "durable wal-full/ours raised", g.ours, g.lite_raised_a);
    ratio(runs("ours8") && runs("normal"), "durable wal-normal/ours 8-buffers", g.ours8, g.lite_small_b);
    ratio(runs("ours") && runs("normal"), "durable wal-normal/ours raised", g.ours, g.lite_raised_b);
    ratio(runs("ours") && runs("lmdb"), "durable lmdb/ours raised", g.ours, g.lmdb);
    std::fflush(stdout);
  }
  Group g = run_group(n, false);
  std::printf("no sync, %d records: ours KEYRENTAL_SYNC=off; sqlite WAL synchronous=OFF; lmdb MDB_NOSYNC\n", n);
  rate(runs("ours8"), "ours, 8 buffers, no sync", g.ours8);
  rate(runs("ours"), "ours, raised budget, no sync", g.ours);
  rate(runs("off"), "sqlite WAL OFF, small cache", g.lite_small_a);
  rate(runs("off"), "sqlite WAL OFF, raised cache", g.lite_raised_a);
  rate(runs("lmdb"), "lmdb nosync (reference)", g.lmdb);
  ratio(runs("ours8") && runs("off"), "no-sync wal-off/ours 8-buffers", g.ours8, g.lite_small_a);
  ratio(runs("ours") && runs("off"), "no-sync wal-off/ours raised", g.ours, g.lite_raised_a);
  ratio(runs("ours") && runs("lmdb"), "no-sync lmdb/ours raised", g.ours, g.lmdb);
  std::printf("buffers: %d (8 buffers), %d (raised)\n", g.buffers_small, g.buffers_raised);
  std::filesystem::remove_all(dir);
  return 0;
}
