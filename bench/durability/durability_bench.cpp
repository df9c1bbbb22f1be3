// The cost of making every reported change durable, in one process.
//
//   durability_bench [lendings] [import rows] [directory]
//
// Lending: the desk's writes for one key lent, as the desk makes them: the
// out-register and the key register held, a loan post added to UTREG, the
// key's post in NYCKREG marked lent ("*"), both released (each release
// returns once its change is on the disk). Import: `keyrental-admin import`
// of a CSV of new customers into KUNDREG (one sync per batch of rows).
// Both run with KEYRENTAL_SYNC on (the default) and off. SQLite does the
// same work in WAL mode with synchronous=NORMAL and FULL: one transaction
// per lending (INSERT of the loan, UPDATE of the key), import rows in
// transactions of 500; tables with the same keys as indexes.
//
// The files go to `directory` (default ./durability-bench-data), which must
// be on the disk to be measured (not tmpfs). Prints one line per run:
// "lendings/s" and "import rows/s", and the ratio of ours to SQLite FULL.
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "admin.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/program_exit.h"
#include "screen/screen.h"
#include "recordmgr/recordmgr.h"
#include "registers/keyrental_registers.h"
#include "registers/post.h"
#include "registers/registers.h"

namespace rg = keyrental::registers;
namespace rm = keyrental::recordmgr;

namespace {

using Clock = std::chrono::steady_clock;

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

// A fresh data root with the desk's registers and `keys` keys in NYCKREG.
void FreshRoot(const std::string& root, int keys, std::vector<int32_t>* numbers) {
  // Whatever an earlier run left under root goes first, so the sync-on and sync-off runs can share
  // one path and still start from equal registers.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  std::ostringstream out, err;
  if (keyrental::admin::RunAdmin({"init", "--root", root}, out, err) != 0) Die("init: " + err.str());
  keyrental::platform::SetDataRoot(root);
  // RunAdmin has just worked in this same process, so both layers are reset and started again
  // before a register is opened under the new root.
  rm::ResetRecordManagerForTest();
  rg::ResetRegistersForTest();
  rm::InitRecordManager();
  rg::ZEKINIT(rm::FreeMemory() - rm::PageBudget(), false);
  rg::RegisterHandle handle = 0;
  if (!rg::OpenRegister(handle, "\\ZEK\\NYCKEL\\DATA\\NYCKREG", 'C').ok()) Die("open NYCKREG");
  ::setenv("KEYRENTAL_SYNC", "off", 1);  // the seed is no part of the measure
  (void)rg::BeginBatch(handle);
  // After the loop (*numbers)[i] is the record number of KeyNumber(i); OurLendings relies on this
  // to reach a key's post without a search.
  numbers->clear();
  for (int i = 0; i < keys; ++i) {
    auto post = rg::NewPost();
    post->Field(rg::key_register::kNumber) = KeyNumber(i);
    post->Field(rg::key_register::kDescription) = "Nyckel " + std::to_string(i);
    int32_t number = 0;
    if (!rg::AddPost(handle, number, *post).ok()) Die("seed key");
    numbers->push_back(number);
  }
  // The commit comes while KEYRENTAL_SYNC is still off, and before the close. The variable is
  // removed afterwards, so every caller gets back the default setting, even if the user had set
  // one.
  if (!rg::CommitBatch(handle).ok() || !rg::CloseRegister(handle).ok()) Die("seed close");
  ::unsetenv("KEYRENTAL_SYNC");
  (void)rg::CloseAllRegisters();
}

// Lendings per second for our registers. One key is seeded per lending, so no key is lent twice
// and each round does the same work: one post added, one post changed.
double OurLendings(const std::string& root, int lendings, bool sync) {
  std::vector<int32_t> numbers;
  FreshRoot(root, lendings, &numbers);
  rm::ResetRecordManagerForTest();
  rg::ResetRegistersForTest();
  rm::InitRecordManager();
  rg::ZEKINIT(rm::FreeMemory() - rm::PageBudget(), false);
  // Must come after FreshRoot, which removes the variable as its last act but one; set earlier,
  // the "off" would be lost and both runs would sync.
  if (!sync) ::setenv("KEYRENTAL_SYNC", "off", 1);
  rg::RegisterHandle out = 0, keys = 0;
  if (!rg::OpenRegister(out, "\\ZEK\\NYCKEL\\DATA\\UTREG", 'C').ok() ||
      !rg::OpenRegister(keys, "\\ZEK\\NYCKEL\\DATA\\NYCKREG", 'C').ok()) {
    Die("open registers");
  }
  rg::SelectKey(keys, 1);
  auto loan = rg::NewPost();
  auto key = rg::NewPost();
  // Started after the seed, the restart of the layers and both opens, so the rate covers the
  // lendings alone.
  Clock::time_point start = Clock::now();
  for (int i = 0; i < lendings; ++i) {
    // The out-register is held first and released last. Both are held over the add and the update,
    // so the loan and the mark on the key are made as one piece of work.
    rg::HoldRegister(out);
    rg::HoldRegister(keys);
    // The loan post is reused for all rounds; clearing it keeps fields of the previous loan from
    // staying behind.
    rg::ClearPost(*loan);
    loan->Field(rg::out_register::kKeyNumber) = KeyNumber(i);
    loan->Field(rg::out_register::kCustomerNumber) = "0001";
    loan->Field(rg::out_register::kReceiptNumber) = std::to_string(i + 1);
    loan->Field(rg::out_register::kDate) = "261225";
    int32_t number = 0;
    if (!rg::AddPost(out, number, *loan).ok()) Die("add loan");
    // The post is read while the register is held. UpdatePost then gets two posts, the changed
    // copy and the one as read, which is why the mark is set on a copy and not on *key itself.
    rg::ReadPost(keys, numbers[static_cast<size_t>(i)], *key);
    auto lent = rg::NewPost();
    *lent = *key;
    lent->Field(rg::key_register::kLent) = "*";
    if (!rg::UpdatePost(keys, numbers[static_cast<size_t>(i)], *lent, *key).ok()) Die("mark key");
    // The releases lie inside the timed loop on purpose: with sync on, this is where the cost
    // being measured arises.
    rg::ReleaseRegister(keys);
    rg::ReleaseRegister(out);
  }
  // Read before CloseAllRegisters, so closing is not charged to the lendings.
  double seconds = Seconds(start);
  (void)rg::CloseAllRegisters();
  ::unsetenv("KEYRENTAL_SYNC");
  return lendings / seconds;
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

double OurImport(const std::string& root, int rows, bool sync) {
  std::vector<int32_t> unused;
  FreshRoot(root, 0, &unused);
  rm::ResetRecordManagerForTest();
  rg::ResetRegistersForTest();
  // Written after FreshRoot, since the file lies under root and would be deleted with it, and
  // before the clock starts.
  std::string csv = ImportCsv(root, rows);
  if (!sync) ::setenv("KEYRENTAL_SYNC", "off", 1);
  std::ostringstream out, err;
  Clock::time_point start = Clock::now();
  // The whole command is timed, with its own start-up and the reading of the CSV, not just the
  // writes to the register.
  int code = keyrental::admin::RunAdmin({"import", "--root", root, "KUNDREG", "--csv", csv}, out, err);
  double seconds = Seconds(start);
  ::unsetenv("KEYRENTAL_SYNC");
  if (code != 0) Die("import: " + err.str());
  return rows / seconds;
}

// --- SQLite ---------------------------------------------------------------------------

void Exec(sqlite3* db, const char* sql) {
  // SQLite allocates the message, so it is copied into a string and freed before Die, which does
  // not return. sqlite3_free accepts a null pointer.
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string why = message != nullptr ? message : "?";
    sqlite3_free(message);
    Die(std::string("sqlite: ") + why + " in " + sql);
  }
}

// Opens an empty database; the caller closes it. Removing the directory also takes the -wal file,
// which must not outlive the database it belongs to.
sqlite3* OpenSqlite(const std::string& dir, const char* synchronous) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/bench.db").c_str(), &db) != SQLITE_OK) Die("sqlite open");
  Exec(db, "PRAGMA journal_mode=WAL");
  // Unlike the journal mode, this setting is not stored in the database: it holds for this
  // connection only.
  Exec(db, (std::string("PRAGMA synchronous=") + synchronous).c_str());
  Exec(db,
       "CREATE TABLE keys(nr TEXT PRIMARY KEY, description TEXT, lent TEXT);"
       "CREATE INDEX keys_description ON keys(description);"
       "CREATE TABLE loans(id INTEGER PRIMARY KEY, key TEXT, customer TEXT, receipt TEXT, date TEXT);"
       "CREATE INDEX loans_key ON loans(key); CREATE INDEX loans_customer ON loans(customer);"
       "CREATE INDEX loans_receipt ON loans(receipt); CREATE INDEX loans_date ON loans(date);"
       "CREATE TABLE customers(id INTEGER PRIMARY KEY, nr TEXT, name TEXT, address TEXT, postal TEXT,"
       " phone TEXT, organisation TEXT);"
       "CREATE INDEX customers_nr ON customers(nr); CREATE INDEX customers_name ON customers(name);");
  return db;
}

double SqliteLendings(const std::string& dir, int lendings, const char* synchronous) {
  sqlite3* db = OpenSqlite(dir, synchronous);
  // One transaction for the whole seed; without it each insert would commit on its own.
  Exec(db, "BEGIN");
  sqlite3_stmt* seed = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO keys VALUES(?, ?, '')", -1, &seed, nullptr);
  for (int i = 0; i < lendings; ++i) {
    std::string nr = KeyNumber(i), description = "Nyckel " + std::to_string(i);
    sqlite3_bind_text(seed, 1, nr.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(seed, 2, description.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(seed);
    sqlite3_reset(seed);
  }
  sqlite3_finalize(seed);
  Exec(db, "COMMIT");
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO loans(key, customer, receipt, date) VALUES(?, '0001', ?, '261225')",
                     -1, &insert, nullptr);
  sqlite3_prepare_v2(db, "UPDATE keys SET lent='*' WHERE nr=?", -1, &update, nullptr);
  Clock::time_point start = Clock::now();
  for (int i = 0; i < lendings; ++i) {
    std::string nr = KeyNumber(i), receipt = std::to_string(i + 1);
    // IMMEDIATE takes the write lock at once instead of at the first INSERT, which matches our
    // side holding its registers before it writes.
    Exec(db, "BEGIN IMMEDIATE");
    sqlite3_bind_text(insert, 1, nr.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, receipt.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE) Die("sqlite insert");
    // A statement that has been stepped must be reset before new values can be bound to it; the
    // bindings of the next round would otherwise be refused.
    sqlite3_reset(insert);
    sqlite3_bind_text(update, 1, nr.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(update) != SQLITE_DONE) Die("sqlite update");
    sqlite3_reset(update);
    // With FULL the log is synced at this commit; with NORMAL in WAL mode that waits for a
    // checkpoint. This line is where the two SQLite figures part.
    Exec(db, "COMMIT");
  }
  double seconds = Seconds(start);
  // Statements are finalized first, because sqlite3_close refuses to close a connection that still
  // has any.
  sqlite3_finalize(insert);
  sqlite3_finalize(update);
  sqlite3_close(db);
  return lendings / seconds;
}

double SqliteImport(const std::string& dir, int rows, const char* synchronous) {
  sqlite3* db = OpenSqlite(dir, synchronous);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO customers(nr, name, address, postal, phone, organisation)"
                     " VALUES(?, ?, ?, '981 31 Kiruna', ?, 'LKAB')",
                     -1, &insert, nullptr);
  Clock::time_point start = Clock::now();
  Exec(db, "BEGIN");
  for (int i = 0; i < rows; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%04d", (i % 9999) + 1);
    std::string name = "Kund " + std::to_string(i), address = "Gatan " + std::to_string(i),
                phone = "0980-" + std::to_string(i);
    sqlite3_bind_text(insert, 1, number, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, address.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, phone.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE) Die("sqlite import");
    sqlite3_reset(insert);
    // Ends a batch and opens the next, so a transaction is open whenever the loop ends. With 5000
    // rows the tenth batch closes at i = 4999 and the COMMIT below ends an empty transaction; with
    // 5200 it commits the last 200 rows.
    if ((i + 1) % 500 == 0) Exec(db, "COMMIT; BEGIN");
  }
  Exec(db, "COMMIT");
  double seconds = Seconds(start);
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return rows / seconds;
}

}  // namespace

int Run(int argc, char** argv);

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

// Runs each side on the same numbers of lendings and rows, one after the other, and prints rates
// and ratios. The runs of one side share a directory, as each begins by deleting it.
int Run(int argc, char** argv) {
  // atoi gives 0 for text that is no number, so a mistyped argument falls to the check below.
  int lendings = argc > 1 ? std::atoi(argv[1]) : 300;
  int rows = argc > 2 ? std::atoi(argv[2]) : 5000;
  std::string dir = argc > 3 ? argv[3] : "durability-bench-data";
  dir = std::filesystem::absolute(dir).string();
  if (lendings < 1 || rows < 1 || rows > 9999) Die("usage: durability_bench [lendings] [rows <= 9999] [directory]");

  double ours_on = OurLendings(dir + "/ours", lendings, true);
  double ours_off = OurLendings(dir + "/ours", lendings, false);
  double lite_normal = SqliteLendings(dir + "/sqlite", lendings, "NORMAL");
  double lite_full = SqliteLendings(dir + "/sqlite", lendings, "FULL");
  std::printf("lendings/s   (%d)  ours sync on %9.0f   ours sync off %9.0f   sqlite WAL NORMAL %9.0f   sqlite WAL FULL %9.0f\n",
              lendings, ours_on, ours_off, lite_normal, lite_full);

  double import_on = OurImport(dir + "/ours", rows, true);
  double import_off = OurImport(dir + "/ours", rows, false);
  double lite_import_normal = SqliteImport(dir + "/sqlite", rows, "NORMAL");
  double lite_import_full = SqliteImport(dir + "/sqlite", rows, "FULL");
  std::printf("import rows/s (%d)  ours sync on %9.0f   ours sync off %9.0f   sqlite WAL NORMAL %9.0f   sqlite WAL FULL %9.0f\n",
              rows, import_on, import_off, lite_import_normal, lite_import_full);
  // Both are rates, so above 1 ours is faster: 600 lendings/s against 400 prints 1.50.
  std::printf("ratio ours(sync on) / sqlite(WAL FULL): lendings %.2f import %.2f\n", ours_on / lite_full,
              import_on / lite_import_full);
  std::filesystem::remove_all(dir);
  return 0;
}
