// The record manager against SQLite (and LMDB) on one workload, in one process.
//
//   recordmgr_bench [records] [raised page budget in bytes] [directory]
//
// N records of 200 bytes with 3 keys of 10 ... 30 characters (key 1 unique,
// keys 2 and 3 with duplicates) are added, each add under its own
// lock/unlock (SQLite and LMDB: one transaction per record); then N point
// searches by key 1 reading the record, one full walk of each key in order
// (ours under one lock, SQLite one SELECT per index, LMDB a cursor), and N/2
// deletes, each under its own lock (ours reads the record for its key texts,
// as the register layer does).
//
// Ours runs twice: with the desk's 8 page buffers and with the raised budget
// (default 8 MiB). SQLite runs in WAL mode with synchronous=NORMAL (it syncs
// at each checkpoint), in WAL mode with synchronous=OFF (no sync at all, as
// ours) and with the rollback journal (journal_mode=DELETE,
// synchronous=NORMAL, a sync at every commit), each with a page cache of the
// same number of bytes as our budget. LMDB (MDB_NOSYNC) is a higher
// reference line. Ours runs with KEYRENTAL_SYNC=off unless the caller set
// it; the state in effect is printed.
//
// RECORDMGR_BENCH_SIDES (comma list of ours8, ours, wal, walnosync, journal,
// lmdb; default all) runs only some sides, e.g. for a profile;
// RECORDMGR_BENCH_JOURNAL=0 leaves the rollback journal out.
//
// Prints records per second and microseconds per operation of every side and
// `ratio` lines: the other side's time over ours per operation (above 1:
// ours is faster).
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

// Operations per second. For walk an operation is one key entry, so a pass over all three keys
// counts 3n. The fields stay 0 for a side that was not run.
struct Rates {
  double add = 0, search = 0, walk = 0, remove = 0;
};

// Times the four phases on a new fileblock. order, probes and victims are the same vectors for
// every side, so all do the same work in the same sequence. The number of page buffers obtained
// goes out through *buffers.
Rates RunOurs(int n, int32_t budget, const std::vector<int>& order, const std::vector<int>& probes,
              const std::vector<int>& victims, int* buffers) {
  rm::ResetRecordManagerForTest();
  rm::InitRecordManager();
  Ok(rm::InitNetwork(false), "InitNetwork");
  rm::SetFreeMemory(budget + 64 * 1024 * 1024 > INT32_MAX ? INT32_MAX : budget + 64 * 1024 * 1024);
  Ok(rm::InitPageBuffers(rm::FreeMemory() - budget), "InitPageBuffers");
  *buffers = rm::PageBufferCount();
  CheckRm("InitPageBuffers");
  // Only key 1 is unique. The length 30 is the longest text MakeRow produces.
  std::vector<rm::IndexKeyLayout> keys = {{30, false}, {30, true}, {30, true}};
  Ok(rm::CreateFileblock("C:\\BENCH\\REG", kRecordLength, keys), "CreateFileblock");
  CheckRm("CreateFileblock");
  rm::Fileblock* fb = nullptr;
  Ok(rm::OpenFileblock(fb, "C:\\BENCH\\REG"), "OpenFileblock");
  CheckRm("OpenFileblock");
  Rates rates;
  // Record number by row number, filled while adding. The search phase checks its hits against it,
  // and the delete phase finds its records through it.
  std::vector<int32_t> rec_of(static_cast<size_t>(n));

  auto start = std::chrono::steady_clock::now();
  for (int i : order) {
    Row row = MakeRow(i);
    std::string record = RecordBytes(i, row);
    // Lock and unlock surround a single record, so each add is a complete change, comparable to
    // one transaction on the other sides.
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
    // The key text is made inside the timed loop; the SQLite and LMDB loops do the same, so the
    // cost falls on all alike.
    std::string text = MakeRow(i).k1;
    int32_t rec = 0;
    Ok(rm::SearchKey(fb, 1, rec, text), "SearchKey");
    CheckRm("search");
    Ok(rm::GetRecord(fb, rec, buffer), "GetRecord");
    CheckRm("get");
    // Key 1 is unique, so exactly one record number is right; a hit on another record would make
    // the figure worthless.
    if (rec != rec_of[static_cast<size_t>(i)]) Die("search found the wrong record");
  }
  rates.search = static_cast<double>(probes.size()) / Seconds(start);

  start = std::chrono::steady_clock::now();
  Ok(rm::LockFileblock(fb), "LockFileblock");
  for (int key = 1; key <= 3; ++key) {
    // Puts the key back to its start, so that the first NextKey returns the smallest entry.
    Ok(rm::ClearKey(fb, key), "ClearKey");
    int32_t rec = 0;
    std::string text;
    int count = 0;
    for (rm::Status step = rm::NextKey(fb, key, rec, text); step.ok(); step = rm::NextKey(fb, key, rec, text)) ++count;
    // The loop stops at any status that is not ok, so the reason is checked: only running out of
    // larger keys is a proper end, and all n entries must have been seen, duplicates included.
    if (rm::ErrorNumber() != rm::kErrNoLargerKey || count != n) Die("walk of key " + std::to_string(key) + " failed");
  }
  Ok(rm::UnlockFileblock(fb), "UnlockFileblock");
  // 3.0 makes the product a double; with n = 200000 it stands for 600000 entries.
  rates.walk = 3.0 * n / Seconds(start);

  start = std::chrono::steady_clock::now();
  for (int i : victims) {
    int32_t rec = rec_of[static_cast<size_t>(i)];
    Ok(rm::LockFileblock(fb), "LockFileblock");
    Ok(rm::GetRecord(fb, rec, buffer), "GetRecord");
    // The key texts come from the record as read.
    std::string k1(buffer.c_str() + 4);
    // c_str() ends at the NUL, so each text is cut out by its start alone: k2 begins after the 4
    // leading bytes, k1 and one NUL, k3 after one more text and NUL.
    std::string k2(buffer.c_str() + 5 + k1.size());
    std::string k3(buffer.c_str() + 6 + k1.size() + k2.size());
    // The record number goes along with the text because many records share a k2 or k3; the text
    // alone would not say which entry is meant.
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
  // Not timed: a check that each delete took away one record, n less n / 2 in all.
  if (used != n - static_cast<int32_t>(victims.size())) Die("wrong count after deletes");
  Ok(rm::CloseFileblock(fb), "CloseFileblock");
  CheckRm("close");
  // Lets the next call set up buffers for a different budget.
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

// Selects a pair of settings in RunSqlite: kWal is WAL with NORMAL, kWalNoSync is WAL with OFF,
// kRollback is DELETE with NORMAL.
enum class Journal { kWal, kWalNoSync, kRollback };

// The phases of RunOurs in SQL. No BEGIN is issued, so each insert and delete is a transaction of
// its own and commits within its sqlite3_step.
Rates RunSqlite(const std::string& path, Journal journal, int n, int32_t budget, const std::vector<int>& order,
                const std::vector<int>& probes, const std::vector<int>& victims) {
  RemoveSqlite(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Die("cannot open the SQLite database");
  Exec(db, journal == Journal::kRollback ? "PRAGMA journal_mode=DELETE" : "PRAGMA journal_mode=WAL");
  Exec(db, journal == Journal::kWalNoSync ? "PRAGMA synchronous=OFF" : "PRAGMA synchronous=NORMAL");
  // A negative cache_size counts KiB, a positive one pages. 8 MiB gives -8192 and 20000 bytes give
  // -19, rounded down; the max keeps a tiny budget from turning into 0.
  std::string cache = "PRAGMA cache_size=-" + std::to_string(std::max(1, budget / 1024));
  Exec(db, cache.c_str());
  Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, k1 TEXT, k2 TEXT, k3 TEXT, payload BLOB)");
  Exec(db, "CREATE UNIQUE INDEX t1 ON t(k1)");
  Exec(db, "CREATE INDEX t2 ON t(k2)");
  Exec(db, "CREATE INDEX t3 ON t(k3)");
  Rates rates;

  sqlite3_stmt* insert = Prepare(db, "INSERT INTO t(id, k1, k2, k3, payload) VALUES(?, ?, ?, ?, ?)");
  auto start = std::chrono::steady_clock::now();
  for (int i : order) {
    Row row = MakeRow(i);
    std::string record = RecordBytes(i, row);
    // The keys have columns of their own, so the blob is shortened by them, the 4 leading bytes
    // and the 3 NULs: for i = 0 it is 200 - 4 - 32 - 3 = 161 bytes. Only its size matters; no
    // later step looks at its content.
    size_t payload = kRecordLength - 4 - row.k1.size() - row.k2.size() - row.k3.size() - 3;
    // Row i gets id i + 1, so the searches and deletes can work out the id and need no table like
    // rec_of.
    sqlite3_bind_int(insert, 1, i + 1);
    sqlite3_bind_text(insert, 2, row.k1.c_str(), static_cast<int>(row.k1.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, row.k2.c_str(), static_cast<int>(row.k2.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, row.k3.c_str(), static_cast<int>(row.k3.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 5, record.data(), static_cast<int>(payload), SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE) Die(std::string("sqlite insert: ") + sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  rates.add = n / Seconds(start);
  sqlite3_finalize(insert);

  sqlite3_stmt* select = Prepare(db, "SELECT id, k1, k2, k3, payload FROM t WHERE k1 = ?");
  start = std::chrono::steady_clock::now();
  for (int i : probes) {
    std::string k1 = MakeRow(i).k1;
    // SQLITE_STATIC spares a copy; it is allowed because k1 lives until the statement has been
    // stepped and reset.
    sqlite3_bind_text(select, 1, k1.c_str(), static_cast<int>(k1.size()), SQLITE_STATIC);
    if (sqlite3_step(select) != SQLITE_ROW || sqlite3_column_int(select, 0) != i + 1) Die("sqlite search failed");
    // The statement stopped on a row and is still active; the reset ends its read before the next
    // search.
    sqlite3_reset(select);
  }
  rates.search = static_cast<double>(probes.size()) / Seconds(start);
  sqlite3_finalize(select);

  start = std::chrono::steady_clock::now();
  // INDEXED BY makes the prepare fail rather than fall back on another plan. The index holds the
  // key and the id, so the walk needs neither the table nor a sort.
  for (const char* sql : {"SELECT k1, id FROM t INDEXED BY t1 ORDER BY k1", "SELECT k2, id FROM t INDEXED BY t2 ORDER BY k2",
                          "SELECT k3, id FROM t INDEXED BY t3 ORDER BY k3"}) {
    sqlite3_stmt* walk = Prepare(db, sql);
    int count = 0;
    while (sqlite3_step(walk) == SQLITE_ROW) {
      // Asking for the length makes the walk touch each key text, not merely step over the entry.
      if (sqlite3_column_bytes(walk, 0) > 0) ++count;
    }
    sqlite3_finalize(walk);
    if (count != n) Die("sqlite walk failed");
  }
  rates.walk = 3.0 * n / Seconds(start);

  sqlite3_stmt* remove = Prepare(db, "DELETE FROM t WHERE id = ?");
  start = std::chrono::steady_clock::now();
  for (int i : victims) {
    sqlite3_bind_int(remove, 1, i + 1);
    // A DELETE that matches no row also ends in SQLITE_DONE, so the change count is what proves
    // that the row was there.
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
// (key 1 unique, keys 2 and 3 sorted duplicates), one transaction a change.
Rates RunLmdb(const std::string& dir, int n, const std::vector<int>& order, const std::vector<int>& probes,
              const std::vector<int>& victims) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  MDB_env* env = nullptr;
  Mdb(mdb_env_create(&env), "env");
  // An upper limit of 8 GiB for the whole database, not an amount written at once.
  Mdb(mdb_env_set_mapsize(env, size_t{8} << 30), "mapsize");
  // Named tables need this, and it has to be set before the environment is opened.
  Mdb(mdb_env_set_maxdbs(env, 4), "maxdbs");
  Mdb(mdb_env_open(env, dir.c_str(), MDB_NOSYNC, 0644), "open");
  // The index is the key number: dbi[1] to dbi[3] map a key text to an id, dbi[0] an id to its
  // record. Handles opened in a transaction can be used by later ones once it has committed.
  MDB_dbi dbi[4];
  {
    MDB_txn* txn = nullptr;
    Mdb(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
    const char* names[4] = {"rec", "k1", "k2", "k3"};
    for (int i = 0; i < 4; ++i) {
      // Records are keyed by a native uint32_t. Keys 2 and 3 keep several ids under one text,
      // sorted, and MDB_DUPFIXED fits because the ids are all four bytes. Key 1 gets neither flag,
      // so it holds one id per text.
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
    // MDB_NOOVERWRITE reports a k1 that exists already instead of replacing its id, which gives
    // key 1 the strictness of a unique index.
    Mdb(mdb_put(txn, dbi[1], &k1, &idv, MDB_NOOVERWRITE), "put k1");
    Mdb(mdb_put(txn, dbi[2], &k2, &idv, 0), "put k2");
    Mdb(mdb_put(txn, dbi[3], &k3, &idv, 0), "put k3");
    Mdb(mdb_txn_commit(txn), "commit");
  }
  rates.add = n / Seconds(start);

  start = std::chrono::steady_clock::now();
  {
    MDB_txn* txn = nullptr;
    // One read transaction serves all probes, since nothing is written in this phase.
    Mdb(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), "begin");
    for (int i : probes) {
      std::string text = MakeRow(i).k1;
      MDB_val k = Val(text), id, record;
      Mdb(mdb_get(txn, dbi[1], &k, &id), "get k1");
      // The value found under k1 is itself the key of the record table: the same four bytes,
      // passed on as they are.
      Mdb(mdb_get(txn, dbi[0], &id, &record), "get rec");
      if (*static_cast<uint32_t*>(id.mv_data) != static_cast<uint32_t>(i + 1)) Die("lmdb search failed");
    }
    // For a read-only transaction an abort simply ends it; there is nothing to undo.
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
      // MDB_NEXT also stops at each duplicate under a text, so keys 2 and 3 give n steps as well
      // and not just one per distinct text. An early end by an error shows up in the count.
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

  start = std::chrono::steady_clock::now();
  for (int i : victims) {
    uint32_t id = static_cast<uint32_t>(i + 1);
    MDB_val key{sizeof id, &id}, record;
    MDB_txn* txn = nullptr;
    Mdb(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
    Mdb(mdb_get(txn, dbi[0], &key, &record), "get");
    // Copied because the value points into LMDB's own pages, which are no longer valid to read
    // once the transaction has changed something; the key texts are needed across several deletes.
    std::string bytes(static_cast<const char*>(record.mv_data), record.mv_size);
    std::string t1(bytes.c_str() + 4);
    std::string t2(bytes.c_str() + 5 + t1.size());
    std::string t3(bytes.c_str() + 6 + t1.size() + t2.size());
    MDB_val idv{sizeof id, &id}, k1 = Val(t1), k2 = Val(t2), k3 = Val(t3);
    // Key 1 has one id per text, so none is named here. For keys 2 and 3 the id must be given:
    // with a null value LMDB would delete all the duplicates under that text.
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
  // Microseconds per operation: 250000/s becomes 4.00. A rate of 0, as when there were no victims,
  // gives 0 and not a division by zero.
  auto us = [](double rate) { return rate > 0 ? 1e6 / rate : 0.0; };
  std::printf("%-30s add %9.0f/s %6.2fus  search %9.0f/s %6.2fus  walk %9.0f/s %6.3fus  delete %9.0f/s %6.2fus\n",
              who, r.add, us(r.add), r.search, us(r.search), r.walk, us(r.walk), r.remove, us(r.remove));
}

// Their time over ours (= our rate over theirs).
void Ratio(const char* what, const Rates& ours, const Rates& theirs) {
  // Example: 300000 adds/s for ours against 100000 for theirs prints add=3.00.
  std::printf("ratio %-30s add=%.2f search=%.2f walk=%.2f delete=%.2f\n", what, ours.add / theirs.add,
              ours.search / theirs.search, ours.walk / theirs.walk, ours.remove / theirs.remove);
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 200000;
  int32_t raised = argc > 2 ? static_cast<int32_t>(std::atol(argv[2])) : 8 * 1024 * 1024;
  std::string dir = argc > 3 ? argv[3] : std::filesystem::temp_directory_path() / ("recordmgr-bench-" + std::to_string(::getpid()));
  // The raised budget must hold at least 8 page buffers, as many as the small run is named for.
  if (n < 1 || raised < 8 * rm::kPageBufferBytes) Die("usage: recordmgr_bench [records] [raised page budget bytes >= 19584] [dir]");
  ::setenv("KEYRENTAL_SYNC", "off", 0);
  // The record manager's C:\BENCH lies here on the host, below the data root set next;
  // CreateFileblock needs the directory.
  std::filesystem::create_directories(dir + "/C/BENCH");
  keyrental::platform::SetDataRoot(dir);

  // A fixed seed, so repeated runs of one build get the same orders and their figures can be
  // compared.
  std::mt19937 rng(42);
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  // Adding in mixed order sends the inserts all over the key 1 index; ascending numbers would
  // always add at its end.
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<int> probes(static_cast<size_t>(n));
  // Drawn with replacement: some rows are searched several times, others not at all.
  for (int& p : probes) p = std::uniform_int_distribution<int>(0, n - 1)(rng);
  // The half of the rows added first, rounded down. The shuffle below keeps the deletes from
  // following the order of the adds.
  std::vector<int> victims(order.begin(), order.begin() + n / 2);
  std::shuffle(victims.begin(), victims.end(), rng);

  const int32_t small = rm::kDefaultPageBudget;
  // Which sides run (all unless RECORDMGR_BENCH_SIDES names some).
  const char* sides_setting = std::getenv("RECORDMGR_BENCH_SIDES");
  // Commas at both ends let runs() look for whole names: ",ours," is not found in ",ours8,wal,".
  // Unset means all sides; a variable set to nothing becomes ",," and matches none.
  const std::string sides = sides_setting != nullptr ? "," + std::string(sides_setting) + "," : "";
  auto runs = [&sides](const char* side) { return sides.empty() || sides.find("," + std::string(side) + ",") != std::string::npos; };
  // The rollback journal syncs at every commit, so at a million records it
  // takes hours; RECORDMGR_BENCH_JOURNAL=0 leaves its lines out.
  const char* journal_setting = std::getenv("RECORDMGR_BENCH_JOURNAL");
  const bool journal = runs("journal") && (journal_setting == nullptr || std::string(journal_setting) != "0");

  // The counts stay 0 when their side is left out, and are printed so.
  int buffers_small = 0, buffers_raised = 0;
  Rates ours_small, ours_raised, wal_small, wal_raised, nosync_small, nosync_raised, journal_small, journal_raised, lmdb;
  if (runs("ours8")) ours_small = RunOurs(n, small, order, probes, victims, &buffers_small);
  // RunOurs creates the same fileblock each time, so the files of the small run are cleared away
  // in between.
  std::filesystem::remove_all(dir + "/C/BENCH");
  std::filesystem::create_directories(dir + "/C/BENCH");
  if (runs("ours")) ours_raised = RunOurs(n, raised, order, probes, victims, &buffers_raised);
  const std::string db = dir + "/bench.sqlite";
  if (runs("wal")) {
    wal_small = RunSqlite(db, Journal::kWal, n, small, order, probes, victims);
    wal_raised = RunSqlite(db, Journal::kWal, n, raised, order, probes, victims);
  }
  if (runs("walnosync")) {
    nosync_small = RunSqlite(db, Journal::kWalNoSync, n, small, order, probes, victims);
    nosync_raised = RunSqlite(db, Journal::kWalNoSync, n, raised, order, probes, victims);
  }
  if (journal) {
    journal_small = RunSqlite(db, Journal::kRollback, n, small, order, probes, victims);
    journal_raised = RunSqlite(db, Journal::kRollback, n, raised, order, probes, victims);
  }
  if (runs("lmdb")) lmdb = RunLmdb(dir + "/lmdb", n, order, probes, victims);
  // All figures are in memory by now; the databases aren't needed for the printing.
  std::filesystem::remove_all(dir);

  const char* sync_setting = std::getenv("KEYRENTAL_SYNC");
  std::printf("records %d; 8 buffers = %d bytes (%d buffers), raised budget %d bytes (%d buffers); "
              "sqlite cache of the same bytes\n", n, small, buffers_small, raised, buffers_raised);
  std::printf("sync: ours KEYRENTAL_SYNC=%s (%s); sqlite synchronous=NORMAL (WAL: a sync at each checkpoint; "
              "journal: at each commit), walnosync synchronous=OFF; lmdb MDB_NOSYNC\n",
              sync_setting != nullptr ? sync_setting : "(unset)",
              keyrental::platform::SyncEnabled() ? "syncs at each unlock" : "never syncs");
  // Sides that did not run hold only zeros and get no line.
  auto rate = [](bool ran, const char* who, const Rates& r) { if (ran) Rate(who, r); };
  rate(runs("ours8"), "ours, 8 buffers", ours_small);
  rate(runs("ours"), "ours, raised budget", ours_raised);
  rate(runs("wal"), "sqlite WAL, small cache", wal_small);
  rate(runs("wal"), "sqlite WAL, raised cache", wal_raised);
  rate(runs("walnosync"), "sqlite WAL nosync, small", nosync_small);
  rate(runs("walnosync"), "sqlite WAL nosync, raised", nosync_raised);
  rate(journal, "sqlite journal, small cache", journal_small);
  rate(journal, "sqlite journal, raised cache", journal_raised);
  rate(runs("lmdb"), "lmdb (reference)", lmdb);
  auto ratio = [](bool ran, const char* what, const Rates& ours, const Rates& theirs) { if (ran) Ratio(what, ours, theirs); };
  // A ratio needs both of its sides to have run, since a missing one would divide by zero. Each
  // pairs equal budgets: small with small, raised with raised.
  ratio(runs("ours8") && runs("wal"), "sqlite-wal/ours 8-buffers", ours_small, wal_small);
  ratio(runs("ours") && runs("wal"), "sqlite-wal/ours raised", ours_raised, wal_raised);
  ratio(runs("ours8") && runs("walnosync"), "sqlite-wal-nosync/ours 8-buffers", ours_small, nosync_small);
  ratio(runs("ours") && runs("walnosync"), "sqlite-wal-nosync/ours raised", ours_raised, nosync_raised);
  ratio(runs("ours8") && journal, "sqlite-journal/ours 8-buffers", ours_small, journal_small);
  ratio(runs("ours") && journal, "sqlite-journal/ours raised", ours_raised, journal_raised);
  // LMDB got no cache budget, so it is set against the raised run alone.
  ratio(runs("ours") && runs("lmdb"), "lmdb/ours raised", ours_raised, lmdb);
  return 0;
}
