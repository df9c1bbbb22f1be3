// The desk's writes against SQLite doing the same work, like with like, in
// one process.
//
//   durability_bench [--lendings N] [--out L1,L2,...] [--rows R] [--no-returns] [--only SIDES] [DIR]
//
// Lending: the whole desk transaction of one key lent, as the desk makes it
// (app::CommitLending on a data root made like `keyrental-admin init`,
// single-user as the desk starts): the out-register, the history and the
// key register held, the customer and the key checked to exist, the key
// checked for a loan, the receipt number taken, the loan, its history post
// and the key's mark "*" written, one register released after the other.
// Run with L loans out already (default 0, 3 000 and 30 000: seeded with
// their history posts and marks, syncs off, not measured), N lendings of
// one key each (default 200).
//
// Return: the whole desk transaction of one key returned (app::CommitReturn,
// the out-register, history, key register and in-register held): the
// in-register post, the history post's return date, the loan deleted and
// the key's mark cleared, one register released after the other. Run with
// L loans out besides the N being returned (--no-returns leaves it out).
//
// SQLite does the same transaction as SQL, by its indexes (the same keys
// as ours), in one BEGIN IMMEDIATE ... COMMIT: the customer and the key
// looked up, the key's loan looked for, max(receipt) of the loans and of the
// history, INSERT of the loan and of the history row, UPDATE of the key's
// mark. SQLite chooses its own rowids. Its page cache is the same number of
// bytes as our page budget (the desk's 8 buffers, 20 000 bytes).
//
// Import: `keyrental-admin import` of R new customers into KUNDREG (its
// batches of 500 rows, one sync round each), against SQLite inserting the
// same rows into a table with the same two indexes in transactions of 500,
// its cache again of our budget's bytes.
//
// Pairs (ratio = SQLite's time / ours: above 1 ours is faster):
//   durable:  ours as shipped (every change synced before it is reported)
//             against SQLite WAL synchronous=FULL (a sync at every commit)
//             and WAL synchronous=NORMAL (syncs only at checkpoints: a power
//             cut may lose the last commits, never corrupt);
//   no sync:  ours with KEYRENTAL_SYNC=off against SQLite WAL
//             synchronous=OFF (neither side ever syncs).
// Our syncs a lending (fdatasync calls through the file seam) are counted
// in a separate short run, so that the count costs the timed runs nothing.
//
// Ours also runs each transaction in a window of its own (the journal's
// sync and the checkpoint timed: ours-own) and with KEYRENTAL_JOURNAL=off
// (ours-inplace).
//
// --only takes a comma list of ours, ours-own, ours-inplace, ours-nosync,
// full, normal, off (default all), e.g. for strace. The files go to DIR (default
// ./durability-bench-data), which must be on the disk to be measured (not
// tmpfs). Never run by ctest.
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/vfs.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "admin.h"
#include "app/lending.h"
#include "app/loans.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/program_exit.h"
#include "recordmgr/recordmgr.h"
#include "registers/history.h"
#include "registers/keyrental_registers.h"
#include "registers/post.h"
#include "registers/registers.h"
#include "screen/screen.h"

namespace rg = keyrental::registers;
namespace rm = keyrental::recordmgr;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kDate = "261225";
constexpr const char* kCustomer = "0001";

// Wall time on a clock that can't be set back: the wait for the disk is what the runs differ in,
// and CPU time would leave it out.
double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Leaves through std::exit, so main's catch clauses don't see it and the closing remove_all in Run
// is not reached: after a failure the data directory stays as it was.
[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "durability_bench: %s\n", why.c_str());
  std::exit(1);
}

// Row i has the same key number in the seed, in the loans and on the SQLite side: i = 0 gives
// "B100000", i = 299 gives "B100299". The offset keeps the width at seven characters up to i =
// 899999.
std::string KeyNumber(int i) { return "B" + std::to_string(100000 + i); }

struct Options {
  int lendings = 200;
  std::vector<int> out = {0, 3000, 30000};
  int rows = 5000;
  bool returns = true;
  std::string sides;  // ",ours,full," or "" for all
  std::string dir = "durability-bench-data";
  bool Runs(const char* side) const {
    return sides.empty() || sides.find("," + std::string(side) + ",") != std::string::npos;
  }
};

// Counts the syncs that reach the file seam.
class SyncCounter : public keyrental::platform::FileSystemWrapper {
 public:
  explicit SyncCounter(keyrental::platform::FileSystem& target) : FileSystemWrapper(target) {}
  int Sync(keyrental::platform::DosHandle h) override {
    ++syncs;
    return FileSystemWrapper::Sync(h);
  }
  int SyncFolderOf(std::string_view n) override {
    ++syncs;
    return FileSystemWrapper::SyncFolderOf(n);
  }
  // The files keep their mappings (the wrapper's default would read every
  // byte with a system call, which the runs without the counter do not).
  int FileSystemType(keyrental::platform::DosHandle h, int64_t* type) override {
    return target().FileSystemType(h, type);
  }
  long syncs = 0;
};

void SetSync(bool on) {
  if (on) {
    ::unsetenv("KEYRENTAL_SYNC");
  } else {
    ::setenv("KEYRENTAL_SYNC", "off", 1);
  }
}

void StartRegisters() {
  rm::ResetRecordManagerForTest();
  rg::ResetRegistersForTest();
  rm::InitRecordManager();
  rg::ZEKINIT(rm::FreeMemory() - rm::kDefaultPageBudget, false);
}

rg::RegisterHandle Open(const char* name) {
  rg::RegisterHandle handle = 0;
  if (!rg::OpenRegister(handle, rg::KeyRentalPath(name), 'C').ok()) Die(std::string("open ") + name);
  return handle;
}

void Add(rg::RegisterHandle handle, rg::Post& post) {
  int32_t number = 0;
  if (!rg::AddPost(handle, number, post).ok()) Die("seed " + rg::RegisterName(handle));
}

// A data root made like `keyrental-admin init`, with one customer (unless
// `empty`), `keys` keys, and the first `out` of them lent (receipts 1 ...
// out, each with its history post and its mark), written without syncs.
void FreshRoot(const std::string& root, int keys, int out, bool empty = false) {
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  std::ostringstream said, err;
  if (keyrental::admin::RunAdmin({"init", "--root", root}, said, err) != 0) Die("init: " + err.str());
  keyrental::platform::SetDataRoot(root);
  if (empty) return;
  SetSync(false);
  StartRegisters();
  rg::RegisterHandle customers = Open("KUNDREG");
  rg::RegisterHandle key_register = Open("NYCKREG");
  rg::RegisterHandle loans = Open("UTREG");
  rg::RegisterHandle history = Open("HISTREG");
  for (rg::RegisterHandle h : {customers, key_register, loans, history}) (void)rg::BeginBatch(h);
  auto post = rg::NewPost();
  post->Field(rg::customer_register::kNumber) = kCustomer;
  post->Field(rg::customer_register::kName) = "Anna Andersson";
  Add(customers, *post);
  for (int i = 0; i < keys; ++i) {
    rg::ClearPost(*post);
    post->Field(rg::key_register::kNumber) = KeyNumber(i);
    post->Field(rg::key_register::kDescription) = "Nyckel " + std::to_string(i);
    if (i < out) post->Field(rg::key_register::kLent) = "*";
    Add(key_register, *post);
  }
  for (int i = 0; i < out; ++i) {
    rg::ClearPost(*post);
    post->Field(rg::out_register::kKeyNumber) = KeyNumber(i);
    post->Field(rg::out_register::kCustomerNumber) = kCustomer;
    post->Field(rg::out_register::kReceiptNumber) = std::to_string(i + 1);
    post->Field(rg::out_register::kDate) = kDate;
    Add(loans, *post);
    rg::FillHistoryPost(*post, KeyNumber(i), kCustomer, i + 1, kDate, "");
    Add(history, *post);
  }
  if (!rg::CloseAllRegisters().ok()) Die("seed close");
  SetSync(true);
}

struct Lendings {
  double seconds_each = 0;
  double syncs_each = 0;
};

// The registers a desk transaction works on.
struct Registers {
  rg::RegisterHandle loans, history, key_register, customers, returns;
};

// How our transactions commit: through the journal, back to back in one
// window as a busy desk makes them (the checkpoint, at the close, is not
// timed); through the journal, each in a window of its own (the journal's
// sync, then the checkpoint's rounds, as a desk that waits for the clerk
// after each); or in place with KEYRENTAL_JOURNAL=off.
enum class Commit { kWindow, kOwnWindow, kInPlace };

void SetJournal(bool on) {
  if (on) {
    ::unsetenv("KEYRENTAL_JOURNAL");
  } else {
    ::setenv("KEYRENTAL_JOURNAL", "off", 1);
  }
}

// Runs `transaction(i)` for i = 0 ... count - 1 on the registers of a fresh
// root (`keys` keys, the first `lent` of them out), syncs as `sync` says,
// counting them when `count_syncs`, and gives the time and syncs of each.
template <typename Transaction>
Lendings TimeTransactions(const std::string& root, int keys, int lent, int count, bool sync,
                          bool count_syncs, Commit commit, Transaction transaction) {
  FreshRoot(root, keys, lent);
  SetSync(sync);
  SetJournal(commit != Commit::kInPlace);
  StartRegisters();
  SyncCounter counter(keyrental::platform::Files());
  if (count_syncs) keyrental::platform::SetFiles(&counter);
  Registers r{Open("UTREG"), Open("HISTREG"), Open("NYCKREG"), Open("KUNDREG"), Open("INREG")};
  long syncs_before = counter.syncs;
  Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    transaction(r, i);
    if (commit == Commit::kOwnWindow) rg::SettleRegisters();
  }
  Lendings result;
  result.seconds_each = Seconds(start) / count;
  result.syncs_each = static_cast<double>(counter.syncs - syncs_before) / count;
  (void)rg::CloseAllRegisters();
  keyrental::platform::SetFiles(nullptr);
  SetSync(true);
  SetJournal(true);
  return result;
}

// The one-key list of key `key` for the customer.
keyrental::app::ReceiptKeyList OneKey(int key) {
  keyrental::app::ReceiptKeyList list;
  bool added = false;
  keyrental::app::AddToReceiptKeyList(list, kCustomer, KeyNumber(key), kDate, added);
  return list;
}

// `count` lendings of keys out ... out + count - 1, through CommitLending.
Lendings OurLendings(const std::string& root, int out, int count, bool sync, bool count_syncs,
                     Commit commit = Commit::kWindow) {
  return TimeTransactions(root, out + count, out, count, sync, count_syncs, commit, [out](Registers& r, int i) {
    keyrental::app::LendingOutcome outcome =
        keyrental::app::CommitLending(r.loans, r.history, r.key_register, r.customers, OneKey(out + i));
    if (!outcome.Stored() || !outcome.messages.empty()) Die("a lending was not stored");
    if (outcome.receipt != out + i + 1) Die("receipt " + std::to_string(outcome.receipt) + " out of turn");
  });
}

// `count` returns of keys out ... out + count - 1 (lent with the first
// `out` on the fresh root, receipts 1 ... out + count), through
// CommitReturn: the return's in-register post, the history post's return
// date, the loan deleted and the mark cleared.
Lendings OurReturns(const std::string& root, int out, int count, bool sync, bool count_syncs,
                    Commit commit = Commit::kWindow) {
  return TimeTransactions(root, out + count, out + count, count, sync, count_syncs, commit,
                          [out](Registers& r, int i) {
    keyrental::app::ReturnOutcome outcome =
        keyrental::app::CommitReturn(r.returns, r.loans, r.history, r.key_register, OneKey(out + i));
    if (!outcome.Stored() || !outcome.messages.empty()) Die("a return was not stored");
  });
}

// Writes the import file and returns its path. The stream is closed when the function returns, so
// the text is complete before the import opens it.
std::string ImportCsv(const std::string& root, int rows) {
  std::string path = root + "/kunder.csv";
  // Binary mode, so that the "\r\n" line ends reach the file exactly as written.
  std::ofstream csv(path, std::ios::binary);
  csv << "Kundnr,Kundnamn,Adress,Postadress,Telefon,Organisation\r\n";
  for (int i = 0; i < rows; ++i) {
    char number[8];
    // Numbers run from "0001" (i = 0) to "9999" (i = 9998) and would start over at "0001" for i =
    // 9999; Run refuses more than 9999 rows, so each customer number occurs once.
    std::snprintf(number, sizeof number, "%04d", (i % 9999) + 1);
    csv << number << ",Kund " << i << ",Gatan " << i << ",981 31 Kiruna,0980-" << i << ",LKAB\r\n";
  }
  return path;
}

// Seconds a row of `keyrental-admin import` with its default options.
double OurImport(const std::string& root, int rows, bool sync) {
  FreshRoot(root, 0, 0, true);
  rm::ResetRecordManagerForTest();
  rg::ResetRegistersForTest();
  std::string csv = ImportCsv(root, rows);
  SetSync(sync);
  std::ostringstream out, err;
  Clock::time_point start = Clock::now();
  int code = keyrental::admin::RunAdmin({"import", "--root", root, "KUNDREG", "--csv", csv}, out, err);
  double seconds = Seconds(start);
  SetSync(true);
  if (code != 0) Die("import: " + err.str());
  return seconds / rows;
}

// --- SQLite ---------------------------------------------------------------------------

void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string why = message != nullptr ? message : "?";
    sqlite3_free(message);
    Die("sqlite: " + why + " in " + sql);
  }
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) Die(std::string("sqlite: ") + sqlite3_errmsg(db));
  return stmt;
}

void Text(sqlite3_stmt* stmt, int column, const std::string& text) {
  sqlite3_bind_text(stmt, column, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Steps a statement that gives at most one row; whether it gave one.
bool Row(sqlite3_stmt* stmt) {
  int rc = sqlite3_step(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) Die("sqlite step: " + std::to_string(rc));
  return rc == SQLITE_ROW;
}

void Done(sqlite3_stmt* stmt) {
  if (sqlite3_step(stmt) != SQLITE_DONE) Die("sqlite write failed");
  sqlite3_reset(stmt);
}

// The registers' tables, with the same keys as indexes, in WAL mode with
// `synchronous` and a cache of our page budget's bytes.
sqlite3* OpenSqlite(const std::string& dir, const char* synchronous) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/bench.db").c_str(), &db) != SQLITE_OK) Die("sqlite open");
  Exec(db, "PRAGMA journal_mode=WAL");
  Exec(db, std::string("PRAGMA synchronous=") + synchronous);
  Exec(db, "PRAGMA cache_size=-" + std::to_string(rm::kDefaultPageBudget / 1024));
  Exec(db,
       "CREATE TABLE keys(nr TEXT, description TEXT, lent TEXT);"
       "CREATE INDEX keys_nr ON keys(nr); CREATE INDEX keys_description ON keys(description);"
       "CREATE TABLE customers(nr TEXT, name TEXT, address TEXT, postal TEXT, phone TEXT, organisation TEXT);"
       "CREATE INDEX customers_nr ON customers(nr); CREATE INDEX customers_name ON customers(name);"
       "CREATE TABLE loans(key TEXT, customer TEXT, receipt INTEGER, date TEXT);"
       "CREATE INDEX loans_key ON loans(key); CREATE INDEX loans_customer ON loans(customer, key);"
       "CREATE INDEX loans_receipt ON loans(receipt, key);"
       "CREATE TABLE history(key TEXT, customer TEXT, receipt INTEGER, outdate TEXT, indate TEXT,"
       " outstation TEXT, instation TEXT);"
       "CREATE INDEX history_key ON history(key, outdate); CREATE INDEX history_customer ON history(customer, outdate);"
       "CREATE INDEX history_receipt ON history(receipt, key);"
       "CREATE TABLE returns(key TEXT, customer TEXT, date TEXT);"
       "CREATE INDEX returns_key ON returns(key, date); CREATE INDEX returns_date ON returns(date, key);");
  return db;
}

// The same start as FreshRoot in SQL: the customer, `keys` keys and the
// first `lent` of them out, each with its loan and history row.
void SeedSqlite(sqlite3* db, int keys, int lent) {
  Exec(db, "BEGIN");
  Exec(db, std::string("INSERT INTO customers(nr, name) VALUES('") + kCustomer + "', 'Anna Andersson')");
  sqlite3_stmt* key = Prepare(db, "INSERT INTO keys VALUES(?, ?, ?)");
  sqlite3_stmt* seed_loan = Prepare(db, "INSERT INTO loans VALUES(?, ?, ?, ?)");
  sqlite3_stmt* seed_history =
      Prepare(db, "INSERT INTO history(key, customer, receipt, outdate, outstation) VALUES(?, ?, ?, ?, '')");
  for (int i = 0; i < keys; ++i) {
    Text(key, 1, KeyNumber(i));
    Text(key, 2, "Nyckel " + std::to_string(i));
    Text(key, 3, i < lent ? "*" : "");
    Done(key);
    if (i >= lent) continue;
    for (sqlite3_stmt* s : {seed_loan, seed_history}) {
      Text(s, 1, KeyNumber(i));
      Text(s, 2, kCustomer);
      sqlite3_bind_int(s, 3, i + 1);
      Text(s, 4, kDate);
      Done(s);
    }
  }
  Exec(db, "COMMIT");
  for (sqlite3_stmt* s : {key, seed_loan, seed_history}) sqlite3_finalize(s);
}

double SqliteLendings(const std::string& dir, int out, int count, const char* synchronous) {
  sqlite3* db = OpenSqlite(dir, synchronous);
  SeedSqlite(db, out + count, out);

  sqlite3_stmt* begin = Prepare(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* commit = Prepare(db, "COMMIT");
  sqlite3_stmt* customer = Prepare(db, "SELECT 1 FROM customers WHERE nr = ?");
  sqlite3_stmt* key_there = Prepare(db, "SELECT 1 FROM keys WHERE nr = ?");
  sqlite3_stmt* lent = Prepare(db, "SELECT 1 FROM loans WHERE key = ?");
  sqlite3_stmt* greatest = Prepare(
      db, "SELECT max(ifnull((SELECT max(receipt) FROM loans), 0), ifnull((SELECT max(receipt) FROM history), 0))");
  sqlite3_stmt* loan = Prepare(db, "INSERT INTO loans VALUES(?, ?, ?, ?)");
  sqlite3_stmt* post =
      Prepare(db, "INSERT INTO history(key, customer, receipt, outdate, outstation) VALUES(?, ?, ?, ?, '')");
  sqlite3_stmt* mark = Prepare(db, "UPDATE keys SET lent = '*' WHERE nr = ?");
  Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const std::string number = KeyNumber(out + i);
    Done(begin);
    Text(customer, 1, kCustomer);
    Text(key_there, 1, number);
    Text(lent, 1, number);
    if (!Row(customer) || !Row(key_there) || Row(lent)) Die("sqlite: the lending's checks failed");
    for (sqlite3_stmt* s : {customer, key_there, lent}) sqlite3_reset(s);
    if (!Row(greatest)) Die("sqlite: no receipt");
    const int receipt = sqlite3_column_int(greatest, 0) + 1;
    sqlite3_reset(greatest);
    if (receipt != out + i + 1) Die("sqlite: receipt out of turn");
    for (sqlite3_stmt* s : {loan, post}) {
      Text(s, 1, number);
      Text(s, 2, kCustomer);
      sqlite3_bind_int(s, 3, receipt);
      Text(s, 4, kDate);
      Done(s);
    }
    Text(mark, 1, number);
    Done(mark);
    if (sqlite3_changes(db) != 1) Die("sqlite: no key marked");
    Done(commit);
  }
  double each = Seconds(start) / count;
  for (sqlite3_stmt* s : {begin, commit, customer, key_there, lent, greatest, loan, post, mark}) sqlite3_finalize(s);
  sqlite3_close(db);
  return each;
}

// The same work as OurReturns in SQL: the key's loan looked up, the return
// inserted, the history row given its return date, the loan deleted and the
// key's mark cleared, in one BEGIN IMMEDIATE ... COMMIT.
double SqliteReturns(const std::string& dir, int out, int count, const char* synchronous) {
  sqlite3* db = OpenSqlite(dir, synchronous);
  SeedSqlite(db, out + count, out + count);

  sqlite3_stmt* begin = Prepare(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* commit = Prepare(db, "COMMIT");
  sqlite3_stmt* loan = Prepare(db, "SELECT customer, receipt, date FROM loans WHERE key = ?");
  sqlite3_stmt* returned = Prepare(db, "INSERT INTO returns VALUES(?, ?, ?)");
  sqlite3_stmt* closed = Prepare(
      db, "UPDATE history SET indate = ?, instation = '' WHERE key = ? AND receipt = ? AND indate IS NULL");
  sqlite3_stmt* freed = Prepare(db, "DELETE FROM loans WHERE key = ?");
  sqlite3_stmt* mark = Prepare(db, "UPDATE keys SET lent = '' WHERE nr = ?");
  Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const std::string number = KeyNumber(out + i);
    Done(begin);
    Text(loan, 1, number);
    if (!Row(loan)) Die("sqlite: no loan to return");
    const int receipt = sqlite3_column_int(loan, 1);
    sqlite3_reset(loan);
    Text(returned, 1, number);
    Text(returned, 2, kCustomer);
    Text(returned, 3, kDate);
    Done(returned);
    Text(closed, 1, kDate);
    Text(closed, 2, number);
    sqlite3_bind_int(closed, 3, receipt);
    Done(closed);
    if (sqlite3_changes(db) != 1) Die("sqlite: no history row closed");
    Text(freed, 1, number);
    Done(freed);
    Text(mark, 1, number);
    Done(mark);
    Done(commit);
  }
  double each = Seconds(start) / count;
  for (sqlite3_stmt* s : {begin, commit, loan, returned, closed, freed, mark}) sqlite3_finalize(s);
  sqlite3_close(db);
  return each;
}

double SqliteImport(const std::string& dir, int rows, const char* synchronous) {
  sqlite3* db = OpenSqlite(dir, synchronous);
  sqlite3_stmt* insert = Prepare(db,
                                 "INSERT INTO customers(nr, name, address, postal, phone, organisation)"
                                 " VALUES(?, ?, ?, '981 31 Kiruna', ?, 'LKAB')");
  Clock::time_point start = Clock::now();
  Exec(db, "BEGIN");
  for (int i = 0; i < rows; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%04d", (i % 9999) + 1);
    Text(insert, 1, number);
    Text(insert, 2, "Kund " + std::to_string(i));
    Text(insert, 3, "Gatan " + std::to_string(i));
    Text(insert, 4, "0980-" + std::to_string(i));
    Done(insert);
    if ((i + 1) % 500 == 0) Exec(db, "COMMIT; BEGIN");
  }
  Exec(db, "COMMIT");
  double seconds = Seconds(start);
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return seconds / rows;
}

// --- the report -------------------------------------------------------------------------

std::string FileSystemOf(const std::string& dir) {
  struct statfs fs = {};
  if (::statfs(dir.c_str(), &fs) != 0) return "?";
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53: return "ext2/3/4";
    case 0x01021994: return "tmpfs (nothing reaches a disk: the syncs measure nothing)";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    default: return "type " + std::to_string(static_cast<unsigned long>(fs.f_type));
  }
}

std::string Ms(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
  return text;
}

std::string Us(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
  return text;
}

// Their time over ours; "-" when a side did not run.
std::string Ratio(double theirs, double ours) {
  if (theirs <= 0 || ours <= 0) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", theirs / ours);
  return text;
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Die("missing value after " + arg);
      return argv[++i];
    };
    if (arg == "--lendings") {
      o.lendings = std::atoi(value().c_str());
    } else if (arg == "--rows") {
      o.rows = std::atoi(value().c_str());
    } else if (arg == "--out") {
      o.out.clear();
      std::stringstream list(value());
      for (std::string item; std::getline(list, item, ',');) o.out.push_back(std::atoi(item.c_str()));
    } else if (arg == "--no-returns") {
      o.returns = false;
    } else if (arg == "--only") {
      o.sides = "," + value() + ",";
    } else if (!arg.empty() && arg[0] != '-') {
      o.dir = arg;
    } else {
      Die("usage: durability_bench [--lendings N] [--out L1,L2,...] [--rows R <= 9999] [--no-returns] "
          "[--only SIDES] [DIR]");
    }
  }
  if (o.lendings < 1 || o.rows < 0 || o.rows > 9999 || o.out.empty()) Die("bad arguments");
  for (int out : o.out) {
    if (out < 0 || out + o.lendings > 899999) Die("bad --out");
  }
  o.dir = std::filesystem::absolute(o.dir).string();
  return o;
}

int Run(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  std::filesystem::create_directories(o.dir);
  std::printf("durability_bench: files in %s (%s); ours single-user with the desk's 8 page buffers, SQLite "
              "WAL with a cache of the same %d bytes; ratio = SQLite time / ours\n",
              o.dir.c_str(), FileSystemOf(o.dir).c_str(), rm::kDefaultPageBudget);
  const std::string ours_root = o.dir + "/ours";
  const std::string lite = o.dir + "/sqlite";
  for (int out : o.out) {
    Lendings on, off, own, in_place;
    double full = 0, normal = 0, nosync = 0;
    double syncs = 0;
    if (o.Runs("ours")) {
      on = OurLendings(ours_root, out, o.lendings, true, false);
      syncs = OurLendings(ours_root, out, std::min(o.lendings, 20), true, true).syncs_each;
    }
    if (o.Runs("ours-own")) own = OurLendings(ours_root, out, o.lendings, true, true, Commit::kOwnWindow);
    if (o.Runs("ours-inplace")) in_place = OurLendings(ours_root, out, o.lendings, true, true, Commit::kInPlace);
    if (o.Runs("ours-nosync")) off = OurLendings(ours_root, out, o.lendings, false, false);
    if (o.Runs("full")) full = SqliteLendings(lite, out, o.lendings, "FULL");
    if (o.Runs("normal")) normal = SqliteLendings(lite, out, o.lendings, "NORMAL");
    if (o.Runs("off")) nosync = SqliteLendings(lite, out, o.lendings, "OFF");
    std::printf("lending, %d loans out, %d lendings of 1 key (check, receipt number, loan, history, mark):\n", out,
                o.lendings);
    std::printf("  durable: ours syncs on %s (%.1f syncs)  sqlite WAL FULL %s  WAL NORMAL %s   "
                "ratio FULL/ours %s  NORMAL/ours %s\n",
                Ms(on.seconds_each).c_str(), syncs, Ms(full).c_str(), Ms(normal).c_str(),
                Ratio(full, on.seconds_each).c_str(), Ratio(normal, on.seconds_each).c_str());
    std::printf("  durable, each lending in a window of its own (journal sync, then the checkpoint): ours %s "
                "(%.1f syncs)   ratio FULL/ours %s\n",
                Ms(own.seconds_each).c_str(), own.syncs_each, Ratio(full, own.seconds_each).c_str());
    std::printf("  durable, KEYRENTAL_JOURNAL=off (the grouped commit in place): ours %s (%.1f syncs)   "
                "ratio FULL/ours %s\n",
                Ms(in_place.seconds_each).c_str(), in_place.syncs_each, Ratio(full, in_place.seconds_each).c_str());
    std::printf("  no sync: ours KEYRENTAL_SYNC=off %s  sqlite WAL synchronous=OFF %s   ratio OFF/ours %s\n",
                Ms(off.seconds_each).c_str(), Ms(nosync).c_str(), Ratio(nosync, off.seconds_each).c_str());
    std::fflush(stdout);
    if (!o.returns) continue;
    Lendings ret_on, ret_off, ret_own, ret_in_place;
    double ret_full = 0, ret_normal = 0, ret_nosync = 0, ret_syncs = 0;
    if (o.Runs("ours")) {
      ret_on = OurReturns(ours_root, out, o.lendings, true, false);
      ret_syncs = OurReturns(ours_root, out, std::min(o.lendings, 20), true, true).syncs_each;
    }
    if (o.Runs("ours-own")) ret_own = OurReturns(ours_root, out, o.lendings, true, true, Commit::kOwnWindow);
    if (o.Runs("ours-inplace")) {
      ret_in_place = OurReturns(ours_root, out, o.lendings, true, true, Commit::kInPlace);
    }
    if (o.Runs("ours-nosync")) ret_off = OurReturns(ours_root, out, o.lendings, false, false);
    if (o.Runs("full")) ret_full = SqliteReturns(lite, out, o.lendings, "FULL");
    if (o.Runs("normal")) ret_normal = SqliteReturns(lite, out, o.lendings, "NORMAL");
    if (o.Runs("off")) ret_nosync = SqliteReturns(lite, out, o.lendings, "OFF");
    std::printf("return, %d more loans out, %d returns of 1 key (in-register post, history, loan deleted, mark):\n",
                out, o.lendings);
    std::printf("  durable: ours syncs on %s (%.1f syncs)  sqlite WAL FULL %s  WAL NORMAL %s   "
                "ratio FULL/ours %s  NORMAL/ours %s\n",
                Ms(ret_on.seconds_each).c_str(), ret_syncs, Ms(ret_full).c_str(), Ms(ret_normal).c_str(),
                Ratio(ret_full, ret_on.seconds_each).c_str(), Ratio(ret_normal, ret_on.seconds_each).c_str());
    std::printf("  durable, each return in a window of its own: ours %s (%.1f syncs)   ratio FULL/ours %s\n",
                Ms(ret_own.seconds_each).c_str(), ret_own.syncs_each, Ratio(ret_full, ret_own.seconds_each).c_str());
    std::printf("  durable, KEYRENTAL_JOURNAL=off: ours %s (%.1f syncs)   ratio FULL/ours %s\n",
                Ms(ret_in_place.seconds_each).c_str(), ret_in_place.syncs_each,
                Ratio(ret_full, ret_in_place.seconds_each).c_str());
    std::printf("  no sync: ours KEYRENTAL_SYNC=off %s  sqlite WAL synchronous=OFF %s   ratio OFF/ours %s\n",
                Ms(ret_off.seconds_each).c_str(), Ms(ret_nosync).c_str(),
                Ratio(ret_nosync, ret_off.seconds_each).c_str());
    std::fflush(stdout);
  }
  if (o.rows > 0) {
    double on = 0, off = 0, full = 0, normal = 0, nosync = 0;
    if (o.Runs("ours")) on = OurImport(ours_root, o.rows, true);
    if (o.Runs("ours-nosync")) off = OurImport(ours_root, o.rows, false);
    if (o.Runs("full")) full = SqliteImport(lite, o.rows, "FULL");
    if (o.Runs("normal")) normal = SqliteImport(lite, o.rows, "NORMAL");
    if (o.Runs("off")) nosync = SqliteImport(lite, o.rows, "OFF");
    std::printf("import of %d customers into KUNDREG (batches of 500 rows), per row:\n", o.rows);
    std::printf("  durable: ours syncs on %s  sqlite WAL FULL %s  WAL NORMAL %s   ratio FULL/ours %s  NORMAL/ours %s\n",
                Us(on).c_str(), Us(full).c_str(), Us(normal).c_str(), Ratio(full, on).c_str(),
                Ratio(normal, on).c_str());
    std::printf("  no sync: ours KEYRENTAL_SYNC=off %s  sqlite WAL synchronous=OFF %s   ratio OFF/ours %s\n",
                Us(off).c_str(), Us(nosync).c_str(), Ratio(nosync, off).c_str());
  }
  std::filesystem::remove_all(o.dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The register layer shows its messages on a console; here nobody reads
  // them but a stop is reported with the last screen.
  keyrental::platform::ScriptConsole console;
  // The console must be in place before InitScreen and before the register layer can show
  // anything.
  keyrental::platform::SetConsole(&console);
  keyrental::screen::InitScreen();
  try {
    return Run(argc, argv);
  } catch (const keyrental::platform::ProgramExit&) {
    std::fprintf(stderr, "durability_bench: the register layer stopped:\n%s\n", console.Text().c_str());
  } catch (const keyrental::platform::ScriptConsole::ScriptExhausted&) {
    std::fprintf(stderr, "durability_bench: the register layer showed a box:\n%s\n", console.Text().c_str());
  }
  return 1;
}
