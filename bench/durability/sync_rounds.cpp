// What the disk costs a lending under each commit design, measured with
// the lending's own writes and syncs replayed on plain files (no record
// manager), so that the designs can be compared before one is built.
//
//   sync_rounds [--lendings N] [DIR]
//
// The files are three registers' data and index files shaped like the
// desk's (UTREG, HISTREG, NYCKREG) and a journal. Each lending writes what
// the record manager writes for a lending of one key: the update flag of
// each register, a new record appended to UTREG and HISTREG with an index
// page and a key header rewritten in place, the key's record in NYCKREG
// rewritten, and each data header. The designs:
//
//   sequential:  the registers released one after the other, each with its
//                barriers (flag; index and records; header): 10 syncs in
//                10 rounds, as shipped;
//   paired:      as shipped, but each register's index and records synced
//                at once (two threads): 10 syncs in 8 rounds;
//   grouped:     the three registers as one unit: every flag, then every
//                file's writes, then every header, each round's syncs
//                issued at once from a pool of threads (or a new thread a
//                sync): 10 syncs in 3 rounds; in order: the loan's files
//                synced before the history and the mark are written, 10
//                syncs in 4 rounds;
//   journal:     the after-images appended to a journal and synced once,
//                then written in place unsynced: 1 sync;
//   journal+2:   the journal with a sync of the registers' files every
//                lending (an upper bound of a checkpoint each time).
//
// DIR (default ./sync-rounds-data) must be on the disk to be measured.
// Never run by ctest.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string& why) {
  std::perror(("sync_rounds: " + why).c_str());
  std::exit(1);
}

// Runs jobs on a few waiting threads and waits for all of them.
class Pool {
 public:
  explicit Pool(int threads) {
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  // Runs every job; the caller runs the first itself.
  void RunAll(const std::vector<std::function<void()>>& jobs) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      for (size_t i = 1; i < jobs.size(); ++i) queue_.push_back(jobs[i]);
      pending_ += static_cast<int>(jobs.size()) - 1;
    }
    wake_.notify_all();
    if (!jobs.empty()) jobs[0]();
    std::unique_lock<std::mutex> hold(mutex_);
    done_.wait(hold, [this] { return pending_ == 0; });
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      wake_.wait(hold, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      std::function<void()> job = queue_.back();
      queue_.pop_back();
      hold.unlock();
      job();
      hold.lock();
      if (--pending_ == 0) done_.notify_all();
    }
  }
  std::vector<std::thread> workers_;
  std::vector<std::function<void()>> queue_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  int pending_ = 0;
  bool stop_ = false;
};

struct Register {
  int data = -1;
  int index = -1;  // -1: the change writes no index (the key register's mark)
  int record_length = 0;
  int64_t records = 0;
};

void Write(int fd, int64_t at, size_t count, char fill) {
  std::string bytes(count, fill);
  if (::pwrite(fd, bytes.data(), count, at) != static_cast<ssize_t>(count)) Die("pwrite");
}

void Sync(int fd) {
  if (::fdatasync(fd) != 0) Die("fdatasync");
}

int Make(const std::string& path, size_t size) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Die("open " + path);
  Write(fd, 0, size, 'x');
  Sync(fd);
  return fd;
}

// The writes of one register's change between its flag and its header.
void ChangeWrites(Register& r, bool append) {
  if (append) {
    ++r.records;
    Write(r.data, r.records * r.record_length, static_cast<size_t>(r.record_length), 'r');
  } else {
    Write(r.data, 2 * r.record_length, static_cast<size_t>(r.record_length), 'm');
  }
  if (r.index >= 0) {
    Write(r.index, 4096 + 1024 * (r.records % 4), 1024, 'p');  // a page in place
    Write(r.index, 0, 16, 'h');                                // its key header
  }
}

struct Files {
  Register out, history, keys;
  int journal = -1;
  int64_t journal_end = 0;
};

Files MakeFiles(const std::string& dir) {
  Files f;
  f.out = {Make(dir + "/UTREG.DAT", 4096), Make(dir + "/UTREG.IX", 64 * 1024), 40, 10};
  f.history = {Make(dir + "/HISTREG.DAT", 4096), Make(dir + "/HISTREG.IX", 64 * 1024), 60, 10};
  f.keys = {Make(dir + "/NYCKREG.DAT", 4096), -1, 50, 10};
  f.journal = Make(dir + "/JOURNAL", 0);
  return f;
}

void Sequential(Files& f) {
  for (Register* r : {&f.out, &f.history}) {
    Write(r->data, 20, 1, 1);
    Sync(r->data);
    ChangeWrites(*r, true);
    Sync(r->index);
    Sync(r->data);
    Write(r->data, 0, 21, 0);
    Sync(r->data);
  }
  Write(f.keys.data, 20, 1, 1);
  Sync(f.keys.data);
  ChangeWrites(f.keys, false);
  Write(f.keys.data, 20, 1, 0);  // the lone in-sector overwrite goes with the flag
  Sync(f.keys.data);
}

void SyncAll(Pool& pool, const std::vector<int>& fds) {
  std::vector<std::function<void()>> jobs;
  for (int fd : fds) jobs.push_back([fd] { Sync(fd); });
  pool.RunAll(jobs);
}

// The same with a new thread for each sync but the caller's.
void SyncAllNewThreads(const std::vector<int>& fds) {
  std::vector<std::thread> threads;
  for (size_t i = 1; i < fds.size(); ++i) threads.emplace_back([fd = fds[i]] { Sync(fd); });
  if (!fds.empty()) Sync(fds[0]);
  for (std::thread& t : threads) t.join();
}

// Sequential, but each register's index and records synced at once.
void PairedSyncs(Files& f, Pool& pool) {
  for (Register* r : {&f.out, &f.history}) {
    Write(r->data, 20, 1, 1);
    Sync(r->data);
    ChangeWrites(*r, true);
    SyncAll(pool, {r->index, r->data});
    Write(r->data, 0, 21, 0);
    Sync(r->data);
  }
  Write(f.keys.data, 20, 1, 1);
  Sync(f.keys.data);
  ChangeWrites(f.keys, false);
  Write(f.keys.data, 20, 1, 0);
  Sync(f.keys.data);
}

// `pool` null: a new thread a sync.
void Grouped(Files& f, Pool* pool) {
  auto sync_all = [pool](const std::vector<int>& fds) {
    if (pool != nullptr) {
      SyncAll(*pool, fds);
    } else {
      SyncAllNewThreads(fds);
    }
  };
  for (Register* r : {&f.out, &f.history, &f.keys}) Write(r->data, 20, 1, 1);
  sync_all({f.out.data, f.history.data, f.keys.data});
  ChangeWrites(f.out, true);
  ChangeWrites(f.history, true);
  ChangeWrites(f.keys, false);
  sync_all({f.out.data, f.out.index, f.history.data, f.history.index});
  Write(f.out.data, 0, 21, 0);
  Write(f.history.data, 0, 21, 0);
  Write(f.keys.data, 20, 1, 0);
  sync_all({f.out.data, f.history.data, f.keys.data});
}

// Grouped, keeping the order between registers: the loans' records and
// pages synced before the history and the mark are written (4 rounds).
void GroupedInOrder(Files& f) {
  for (Register* r : {&f.out, &f.history, &f.keys}) Write(r->data, 20, 1, 1);
  SyncAllNewThreads({f.out.data, f.history.data, f.keys.data});
  ChangeWrites(f.out, true);
  SyncAllNewThreads({f.out.data, f.out.index});
  ChangeWrites(f.history, true);
  ChangeWrites(f.keys, false);
  SyncAllNewThreads({f.history.data, f.history.index});
  Write(f.out.data, 0, 21, 0);
  Write(f.history.data, 0, 21, 0);
  Write(f.keys.data, 20, 1, 0);
  SyncAllNewThreads({f.out.data, f.history.data, f.keys.data});
}

void Journal(Files& f, bool sync_files) {
  // The after-images: two records with their pages and headers, one record.
  const size_t images = 2 * (40 + 1024 + 16 + 21) + 50 + 64;
  Write(f.journal, f.journal_end, images, 'j');
  f.journal_end += static_cast<int64_t>(images);
  Sync(f.journal);
  ChangeWrites(f.out, true);
  ChangeWrites(f.history, true);
  ChangeWrites(f.keys, false);
  Write(f.out.data, 0, 21, 1);
  Write(f.history.data, 0, 21, 1);
  if (sync_files) {
    for (int fd : {f.out.data, f.out.index, f.history.data, f.history.index, f.keys.data}) Sync(fd);
  }
}

double Time(int lendings, const std::function<void()>& lending) {
  Clock::time_point start = Clock::now();
  for (int i = 0; i < lendings; ++i) lending();
  return std::chrono::duration<double>(Clock::now() - start).count() / lendings;
}

}  // namespace

int main(int argc, char** argv) {
  int lendings = 300;
  std::string dir = "sync-rounds-data";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--lendings" && i + 1 < argc) {
      lendings = std::atoi(argv[++i]);
    } else if (!arg.empty() && arg[0] != '-') {
      dir = arg;
    } else {
      std::fprintf(stderr, "usage: sync_rounds [--lendings N] [DIR]\n");
      return 2;
    }
  }
  if (lendings < 1) return 2;
  std::filesystem::create_directories(dir);
  Pool pool(3);
  struct Design {
    const char* name;
    int syncs;
    std::function<void(Files&)> run;
  };
  const Design designs[] = {
      {"sequential (as shipped)", 10, [](Files& f) { Sequential(f); }},
      {"index and records at once", 10, [&pool](Files& f) { PairedSyncs(f, pool); }},
      {"grouped, 3 rounds", 10, [&pool](Files& f) { Grouped(f, &pool); }},
      {"grouped, a thread a sync", 10, [](Files& f) { Grouped(f, nullptr); }},
      {"grouped in order, 4 rounds", 10, [](Files& f) { GroupedInOrder(f); }},
      {"journal", 1, [](Files& f) { Journal(f, false); }},
      {"journal, files synced too", 6, [](Files& f) { Journal(f, true); }},
  };
  std::printf("sync_rounds: a lending's writes and syncs replayed on plain files in %s, %d lendings each\n",
              dir.c_str(), lendings);
  for (int pass = 0; pass < 2; ++pass) {
    for (const Design& d : designs) {
      Files f = MakeFiles(dir);
      double each = Time(lendings, [&] { d.run(f); });
      std::printf("  %-28s %2d syncs  %.3f ms a lending  %.1f us a sync\n", d.name, d.syncs, each * 1e3,
                  each * 1e6 / d.syncs);
      for (int fd : {f.out.data, f.out.index, f.history.data, f.history.index, f.keys.data, f.journal}) {
        ::close(fd);
      }
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
