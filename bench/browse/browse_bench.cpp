// Browse benchmark: a register of 1 000 000 posts with three keys, walked in
// a list view of the register maintenance size (nine rows) on a headless
// console. Every browse key (Home, End, PgDn, PgUp, Down) and a key search
// (KeySearchForm + F10) is timed in CPU time of this process, one call of
// BrowsePostView per key; the figures are mean, 99th percentile and
// maximum in microseconds.
//
//   browse_bench [--posts N] [--dir HOSTDIR] [--rounds R] [--page-budget BYTES]
//
// The register is built once in HOSTDIR (default /tmp/keyrental-browse-N)
// and reused by later runs. It is built with a large page budget; the
// timing runs with the program's own budget (8 page buffers) unless
// --page-budget or KEYRENTAL_PAGE_BUDGET says otherwise.
#include <time.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "maintenance/commands.h"
#include "maintenance/post_view.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/keys.h"
#include "recordmgr/recordmgr.h"
#include "registers/create.h"
#include "registers/post.h"
#include "registers/registers.h"
#include "screen/screen.h"

namespace {

using namespace keyrental;

const char kPath[] = "\\BENCH\\BIGREG";

double CpuMicros() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

registers::RegisterLayout Spec() {
  registers::RegisterLayout layout;
  layout.fields = {{"Nummer", 8, 'S'}, {"Namn", 20, 'S'}, {"Ort", 12, 'S'}, {"Antal", 6, 'I'}};
  layout.keys.push_back({{{1, 8}}, false, false});
  layout.keys.push_back({{{2, 20}, {1, 8}}, true, true});
  layout.keys.push_back({{{3, 12}, {1, 8}}, true, true});
  return layout;
}

std::string Padded(long n, int width) {
  std::string text = std::to_string(n);
  return std::string(static_cast<size_t>(width) - text.size(), '0') + text;
}

// A benchmark that meets an error has nothing to measure: it stops.
void Ok(recordmgr::Status status, const char* what) {
  if (status.ok()) return;
  std::fprintf(stderr, "browse_bench: %s failed (error %d)\n", what, status.error);
  std::exit(1);
}

bool Fail(const char* what) {
  std::fprintf(stderr, "browse_bench: %s failed (record manager error %d)\n", what, recordmgr::ErrorNumber());
  return false;
}

// Builds the register with the record manager directly, under one lock, so
// that a million posts take seconds rather than a flush per post.
bool Build(long posts) {
  std::string name = std::string("C:") + kPath;
  std::string failure = registers::CreateRegister(name, Spec());
  if (!failure.empty()) {
    std::fprintf(stderr, "browse_bench: %s\n", failure.c_str());
    return false;
  }
  registers::RegisterDescription description = registers::BuildDescription(Spec());
  recordmgr::Fileblock* fb = nullptr;
  Ok(recordmgr::OpenFileblock(fb, name), "OpenFileblock");
  if (!recordmgr::OkFlag()) return Fail("OpenFileblock");
  static const std::array<const char*, 16> kNames = {"Andersson", "Berg", "Carlsson", "Dahl", "Ek",
                                                     "Fors", "Gran", "Holm", "Ivarsson", "Jansson",
                                                     "Karlsson", "Lind", "Nilsson", "Olsson", "Persson",
                                                     "Str\x94m"};
  static const std::array<const char*, 8> kTowns = {"Lund", "Malm\x94", "Ystad", "Kiruna", "Ume\x86",
                                                    "Visby", "G\x84vle", "Falun"};
  int32_t record_length = recordmgr::RecordLength(fb);
  std::mt19937 random(7);
  std::array<uint8_t, registers::kStoredPostSize> stored{};
  registers::Post post;
  double start = CpuMicros();
  Ok(recordmgr::LockFileblock(fb), "LockFileblock");
  for (long i = 1; i <= posts; ++i) {
    post.Field(1) = Padded(i, 8);
    post.Field(2) = std::string(kNames[random() % kNames.size()]) + " " + Padded(random() % 100000, 5);
    post.Field(3) = kTowns[random() % kTowns.size()];
    post.Field(4) = std::to_string(random() % 1000);
    registers::PackPost(description, post, stored);
    int32_t number = 0;
    recordmgr::Status added = recordmgr::AddRecord(
        fb, number, std::span<const char>(reinterpret_cast<const char*>(stored.data()),
                                          static_cast<size_t>(record_length)));
    if (!added.ok()) return Fail("AddRecord");
    for (int k = 1; k <= 3; ++k) {
      Ok(recordmgr::AddKey(fb, k, number, registers::BuildKeyText(description, post, k)), "AddKey");
      if (!recordmgr::OkFlag()) return Fail("AddKey");
    }
    if (i % 100000 == 0) {
      std::fprintf(stderr, "  %ld posts (%.0f s)\n", i, (CpuMicros() - start) / 1e6);
    }
  }
  Ok(recordmgr::UnlockFileblock(fb), "UnlockFileblock");
  Ok(recordmgr::CloseFileblock(fb), "CloseFileblock");
  if (!recordmgr::OkFlag()) return Fail("CloseFileblock");
  return true;
}

struct Figures {
  std::vector<double> micros;
  void Report(const char* what) {
    std::sort(micros.begin(), micros.end());
    double sum = 0;
    for (double m : micros) sum += m;
    size_t p99 = std::min(micros.size() - 1, micros.size() * 99 / 100);
    std::printf("%-22s %6zu keys  mean %8.1f us  p99 %8.1f us  max %8.1f us\n", what, micros.size(),
                sum / static_cast<double>(micros.size()), micros[p99], micros.back());
  }
};

// Times one browse key: BrowsePostView reads the key, acts, then reads F10.
double TimeKey(platform::ScriptConsole& console, maintenance::PostView& view, int scan) {
  console.Extended(scan).Extended(platform::kScanF10);
  double start = CpuMicros();
  maintenance::BrowsePostView(view, {maintenance::keycode::kF10}, "", true);
  return CpuMicros() - start;
}

}  // namespace

int main(int argc, char** argv) {
  long posts = 1000000;
  int rounds = 2000;
  long page_budget = 0;
  std::string dir;
  bool usage = argc % 2 == 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--posts") posts = std::atol(argv[i + 1]);
    else if (option == "--dir") dir = argv[i + 1];
    else if (option == "--rounds") rounds = std::atoi(argv[i + 1]);
    else if (option == "--page-budget") page_budget = std::atol(argv[i + 1]);
    else usage = true;
  }
  if (usage || posts < 20 || rounds < 1 ||
      (page_budget != 0 &&
       (page_budget < recordmgr::kDefaultPageBudget || page_budget > recordmgr::kMaxPageBudget))) {
    std::fprintf(stderr,
                 "usage: browse_bench [--posts N (>= 20)] [--dir HOSTDIR] [--rounds R]\n"
                 "                    [--page-budget BYTES (20000 ... 1073741824)]\n");
    return 2;
  }
  if (dir.empty()) dir = "/tmp/keyrental-browse-" + std::to_string(posts);
  std::filesystem::create_directories(dir + "/C/BENCH");
  platform::SetDataRoot(dir);

  platform::ScriptConsole console;
  platform::SetConsole(&console);
  platform::SetSleeper([](int) {});
  screen::InitScreen();
  recordmgr::InitRecordManager();

  if (!registers::RegisterFilesExist(std::string("C:") + kPath)) {
    std::fprintf(stderr, "building %ld posts in %s ...\n", posts, dir.c_str());
    registers::ZEKINIT(recordmgr::FreeMemory() - 4000000, false);
    double start = CpuMicros();
    if (!Build(posts)) return 1;
    std::fprintf(stderr, "built in %.1f s of CPU\n", (CpuMicros() - start) / 1e6);
    Ok(registers::CloseAllRegisters(), "CloseAllRegisters");
  }
  recordmgr::SetPageBudget(static_cast<int32_t>(page_budget));
  registers::ZEKINIT(recordmgr::FreeMemory() - recordmgr::PageBudget(), false);
  std::printf("register of %ld posts, 3 keys, %d page buffers, list of 9 rows\n", posts,
              recordmgr::PageBufferCount());

  registers::RegisterHandle handle = 0;
  Ok(registers::OpenRegister(handle, kPath, 'C'), "OpenRegister");
  registers::SelectKey(handle, 2);
  maintenance::PostView view;
  maintenance::OpenPostView(handle, view, true, true, true, 2, 7, 11);
  if (maintenance::SetPostView(view, 2, 0, 1) != maintenance::kSetOk) {
    std::fprintf(stderr, "browse_bench: the list format was refused\n");
    return 1;
  }
  TimeKey(console, view, platform::kScanHome);  // first drawing

  Figures home, end, page_down, page_up, down, search, reload;
  for (int r = 0; r < rounds; ++r) {
    if (r % 50 == 0) {
      home.micros.push_back(TimeKey(console, view, platform::kScanHome));
      end.micros.push_back(TimeKey(console, view, platform::kScanEnd));
      home.micros.push_back(TimeKey(console, view, platform::kScanHome));
    }
    page_down.micros.push_back(TimeKey(console, view, platform::kScanPgDn));
  }
  TimeKey(console, view, platform::kScanEnd);
  for (int r = 0; r < rounds; ++r) page_up.micros.push_back(TimeKey(console, view, platform::kScanPgUp));
  for (int r = 0; r < rounds; ++r) down.micros.push_back(TimeKey(console, view, platform::kScanDown));

  // Key searches on the name order for the names of posts picked at random
  // (typed in small letters: the name order is upper-cased).
  std::mt19937 random(11);
  int found = 0;
  int searches = std::max(1, rounds / 10);
  registers::Post picked;
  for (int r = 0; r < searches; ++r) {
    registers::ReadPost(handle, static_cast<int32_t>(1 + random() % posts), picked);
    std::string name = picked.Field(2);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    registers::ClearPost(*view.work_post);
    console.Bytes(name).Extended(platform::kScanF10);
    double start = CpuMicros();
    maintenance::KeySearchForm(16, 10, view, false);
    search.micros.push_back(CpuMicros() - start);
    if (view.reload) ++found;
    // The next key reloads the list around the post found.
    reload.micros.push_back(TimeKey(console, view, platform::kScanDown));
  }

  home.Report("Home");
  end.Report("End");
  page_down.Report("PgDn");
  page_up.Report("PgUp");
  down.Report("Down");
  search.Report("KeySearchForm, F10");
  reload.Report("Down + list reload");
  std::printf("(%d of %d searches found a post)\n", found, searches);

  maintenance::ClosePostView(view);
  Ok(registers::CloseRegister(handle), "CloseRegister");
  Ok(registers::CloseAllRegisters(), "CloseAllRegisters");
  platform::SetConsole(nullptr);
  return 0;
}
