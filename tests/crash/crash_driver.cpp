// crash_driver ROOT SEED FD MODE: changes the register CRASHREG under the
// data root ROOT with a random mix of AddPost, UpdatePost and DeletePost
// (seeded by SEED) until it is killed, reporting each operation on file
// descriptor FD before it starts and after it returned (crash_model.h). It
// starts from the posts the register holds. MODE "session" keeps the
// register open for all changes; "task" opens and closes it around each
// change, as a menu task of the program does. MODE "batch" works as an
// import: the register stays open, only AddPost, in batches (BeginBatch,
// CommitBatch after 1 ... 80 adds, reported "B" once it returned), so the
// kill mostly comes inside a lock window. Exit code 3 when the register
// layer stopped the program (an error box), 2 on bad arguments.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>

#include "crash_model.h"
#include "platform/dos_names.h"
#include "platform/program_exit.h"
#include "recordmgr/recordmgr.h"
#include "registers/registers.h"

namespace rg = keyrental::registers;
namespace rm = keyrental::recordmgr;
using keyrental::crash::kCrashPath;

namespace {

int report_fd = -1;

void Report(const std::string& line) {
  std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    ssize_t put = ::write(report_fd, text.data() + done, text.size() - done);
    if (put <= 0) std::_Exit(4);  // the test went away
    done += static_cast<size_t>(put);
  }
}

std::string Word(std::mt19937& rng, size_t min, size_t max) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<size_t> length(min, max), letter(0, sizeof kLetters - 2);
  std::string word(length(rng), ' ');
  for (char& c : word) c = kLetters[letter(rng)];
  return word;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const bool task_mode = std::string(argv[4]) == "task";
  const bool batch_mode = std::string(argv[4]) == "batch";
  keyrental::platform::SetDataRoot(argv[1]);
  std::mt19937 rng(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
  report_fd = std::atoi(argv[3]);
  try {
    rm::InitRecordManager();
    rg::ZEKINIT(rm::FreeMemory() - rm::kDefaultPageBudget, false);
    rg::RegisterHandle h = 0;
    if (!rg::OpenRegister(h, kCrashPath, 'C').ok()) return 3;
    rg::SelectKey(h, 1);
    // The live posts and the codes in use (key 3 is unique).
    std::map<int32_t, rg::Post> live;
    std::set<std::string> codes;
    for (;;) {
      int32_t number = 0;
      rg::Post post;
      rg::ReadNextPost(h, number, post);
      if (number == 0) break;
      live[number] = post;
      codes.insert(post.Field(4));
    }
    auto new_code = [&] {
      std::string code;
      do code = Word(rng, 5, 5); while (codes.count(code) != 0);
      return code;
    };
    auto fill = [&](rg::Post& post) {
      post.Field(1) = Word(rng, 1, 11);  // longer than 9 is stored cut
      post.Field(2) = Word(rng, 0, 22);
      post.Field(3) = Word(rng, 1, 10);
    };
    // Adds a post with a new code, reported before ("I A ...") and after
    // ("C number") the add; false when the register refused it.
    auto add_new_post = [&](int32_t& number) {
      rg::Post post;
      fill(post);
      post.Field(4) = new_code();
      Report("I A " + post.Field(1) + " " + post.Field(2) + " " + post.Field(3) + " " + post.Field(4));
      number = 0;
      if (!rg::AddPost(h, number, post).ok()) return false;
      Report("C " + std::to_string(number));
      codes.insert(post.Field(4));
      return true;
    };
    std::uniform_int_distribution<int> choice(0, 99);
    std::uniform_int_distribution<int> batch_size(1, 80);
    int batch_left = batch_size(rng);
    if (batch_mode && !rg::BeginBatch(h).ok()) return 3;
    for (;; ) {
      if (batch_mode) {
        int32_t number = 0;
        if (!add_new_post(number)) return 3;
        if (--batch_left == 0) {
          if (!rg::CommitBatch(h).ok()) return 3;
          Report("B");
          batch_left = batch_size(rng);
        }
        continue;
      }
      if (task_mode) {
        if (!rg::CloseRegister(h).ok()) return 3;
        if (!rg::OpenRegister(h, kCrashPath, 'C').ok()) return 3;
        rg::SelectKey(h, 1);
      }
      int c = choice(rng);
      if (live.empty() || (c < 45 && live.size() < 300)) {
        int32_t number = 0;
        if (!add_new_post(number)) return 3;
        rg::Post stored;
        rg::ReadPost(h, number, stored);
        live[number] = stored;
        codes.insert(stored.Field(4));
        continue;
      }
      auto it = live.begin();
      std::advance(it, std::uniform_int_distribution<size_t>(0, live.size() - 1)(rng));
      int32_t number = it->first;
      rg::Post old_post;
      rg::ReadPost(h, number, old_post);
      if (c < 75) {
        rg::Post post = old_post;
        fill(post);
        if (choice(rng) < 50) post.Field(4) = new_code();
        Report("I U " + std::to_string(number) + " " + post.Field(1) + " " + post.Field(2) + " " +
               post.Field(3) + " " + post.Field(4));
        if (!rg::UpdatePost(h, number, post, old_post).ok()) return 3;
        Report("C " + std::to_string(number));
        codes.erase(old_post.Field(4));
        rg::ReadPost(h, number, it->second);
        codes.insert(it->second.Field(4));
      } else {
        Report("I D " + std::to_string(number));
        if (!rg::DeletePost(h, number, old_post).ok()) return 3;
        Report("C " + std::to_string(number));
        codes.erase(old_post.Field(4));
        live.erase(it);
      }
    }
  } catch (const keyrental::platform::ProgramExit&) {
    return 3;
  } catch (const keyrental::platform::RuntimeError& error) {
    std::fprintf(stderr, "crash_driver: %s\n", error.what.c_str());
    return 3;
  }
}
