// Fuzz target: register description files (.SYS).
//
// Input: the bytes of a description file (any length; 3490 are read),
// then the material for a few posts. Two runs per input:
//  1. the description beside the files of a fixed register (NYCKREG's
//     layout): opening must give the register, or the fatal message of a
//     damaged description, or the run-time error of a short file;
//  2. when the description is sound, a register made for it: posts built
//     from the rest of the input are added, changed, searched and deleted
//     through the layer, checked against a model and against the files
//     (every index in step, the trees sound).
// Every end is the program's own (return, ProgramExit, RuntimeError); no
// file handle may stay open after the stop.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz_program.h"
#include "recordmgr/check.h"
#include "recordmgr/recordmgr.h"
#include "registers/create.h"
#include "registers/description.h"
#include "registers/keyrental_registers.h"
#include "registers/post.h"
#include "registers/registers.h"

namespace rg = keyrental::registers;
namespace rm = keyrental::recordmgr;
using keyrental::fuzz::Ending;
using keyrental::fuzz::FuzzProgram;
using keyrental::fuzz::Require;
using keyrental::fuzz::RunGuarded;

namespace {

constexpr const char* kPath = "\\ZEK\\NYCKEL\\DATA\\FUZZREG";
constexpr const char* kName = "C:\\ZEK\\NYCKEL\\DATA\\FUZZREG";

// Opens the register and walks every key once.
void OpenAndWalk(rg::RegisterHandle& handle) {
  if (!rg::OpenRegister(handle, kPath, 'C').ok()) return;
  const rg::RegisterDescription& d = rg::Description(handle);
  for (int k = 1; k <= d.key_count; ++k) {
    rg::SelectKey(handle, static_cast<int16_t>(k));
    rg::Post post;
    int32_t number = 0;
    for (int steps = 0; steps < 100; ++steps) {
      rg::ReadNextPost(handle, number, post);
      if (number == 0) break;
    }
  }
}

// Run 1: a hostile description beside a register's files.
void AgainstFixedRegister(const std::string& sys) {
  FuzzProgram program;
  const rg::RegisterLayout& layout = rg::KeyRentalRegisters()[0].layout;
  Require(rg::CreateRegister(kName, layout).empty(), "the fixed register is made");
  program.files().Put(std::string(kName) + ".SYS", sys);
  rg::RegisterHandle handle = 0;
  Ending end = RunGuarded([&] {
    OpenAndWalk(handle);
    if (handle != 0) Require(rg::CloseRegister(handle).ok(), "the register closes");
  });
  if (end == Ending::kRuntimeError) {
    Require(sys.size() < static_cast<size_t>(rg::kDescriptionSize),
            "a run-time error comes only from a short description");
  }
  if (end == Ending::kProgramExit) {
    Require(rg::OpenRegisterCount() == 0, "the stop closed every register");
  }
  Require(rm::RunExitHandling().ok(), "the end closes everything");
  Require(program.files().OpenHandles() == 0, "no file stays open after the end");
}

// A post from the input: fields 1..N of at most 90 characters.
rg::Post MakePost(FuzzedDataProvider& input, int fields) {
  rg::Post post;
  for (int i = 1; i <= fields && input.remaining_bytes() > 0; ++i) {
    post.Field(i) = input.ConsumeRandomLengthString(90);
    for (char& c : post.Field(i)) {
      if (c == '\0') c = ' ';  // a field never holds the byte 0
    }
  }
  return post;
}

// Reads the files without the layer: live posts and every index. False
// when the Fileblock does not open or its check fails.
bool FilesMatch(const rg::RegisterDescription& d, const std::map<int32_t, rg::Post>& model) {
  rm::Fileblock* fb = nullptr;
  if (!rm::OpenFileblock(fb, kName).ok()) return false;
  std::string problem;
  bool sound = rm::CheckFileblock(fb, &problem);
  int32_t used = 0;
  bool same = sound && rm::UsedRecords(fb, used).ok() && used == static_cast<int32_t>(model.size());
  for (int k = 1; same && k <= d.key_count; ++k) {
    std::vector<rm::KeyEntry> expected;
    for (const auto& [number, post] : model) expected.push_back({rg::BuildKeyText(d, post, k), number});
    rm::KeyCheck check = rm::CheckKey(fb, k);
    std::vector<rm::KeyEntry> have = check.entries;
    auto order = [](const rm::KeyEntry& a, const rm::KeyEntry& b) {
      return a.text != b.text ? a.text < b.text : a.rec < b.rec;
    };
    std::sort(expected.begin(), expected.end(), order);
    std::sort(have.begin(), have.end(), order);
    same = have == expected;
  }
  return rm::CloseFileblock(fb).ok() && same;
}

// Run 2: a register made for a sound description, changed through the layer.
void WithOwnRegister(const std::string& sys, FuzzedDataProvider& input) {
  rg::RegisterDescription d = rg::DecodeDescription(sys.substr(0, rg::kDescriptionSize));
  if (!rg::CheckDescription(d).empty()) return;
  FuzzProgram program;
  std::vector<rm::IndexKeyLayout> keys;
  bool unique = input.ConsumeBool();
  for (int k = 1; k <= d.key_count; ++k) {
    keys.push_back({std::max(1, rg::KeyTextLength(d, k)), !(unique && k == 1)});
  }
  Require(rm::CreateFileblock(kName, std::max(21, rg::StoredPostLength(d)), keys).ok(),
          "a register for a sound description can be made");
  program.files().Put(std::string(kName) + ".SYS", sys);

  std::map<int32_t, rg::Post> model;  // post number -> stored form
  rg::RegisterHandle handle = 0;
  Ending end = RunGuarded([&] {
    Require(rg::OpenRegister(handle, kPath, 'C').ok(), "a sound description opens");
    rg::SelectKey(handle, 1);
    for (int step = 0; step < 24 && input.remaining_bytes() > 0; ++step) {
      switch (input.ConsumeIntegralInRange(0, 4)) {
        case 0: {
          rg::Post post = MakePost(input, d.field_count);
          rg::Post stored = rg::StoredForm(d, post);
          int32_t number = 0;
          bool clash = false;
          if (unique) {
            std::string text = rg::BuildKeyText(d, stored, 1);
            for (const auto& [n, p] : model) clash = clash || rg::BuildKeyText(d, p, 1) == text;
          }
          Require(rg::AddPost(handle, number, post).ok(), "an add returns only done");
          Require(!clash, "a second post under a unique key text stops the program");
          Require(number > 0 && model.count(number) == 0, "a new post gets a free number");
          model[number] = stored;
          break;
        }
        case 1:
        case 2: {
          if (model.empty()) break;
          auto it = model.begin();
          std::advance(it, input.ConsumeIntegralInRange<size_t>(0, model.size() - 1));
          rg::Post old_post;
          rg::ReadPost(handle, it->first, old_post);
          Require(rg::PostsEqual(handle, old_post, it->second), "a post reads back as stored");
          if (input.ConsumeBool()) {
            Require(rg::DeletePost(handle, it->first, old_post).ok(), "a live post is deleted");
            model.erase(it);
          } else {
            rg::Post new_post = MakePost(input, d.field_count);
            // The model keeps the post as the data file holds it (fields cut).
            rg::Post stored = rg::StoredForm(d, new_post);
            if (unique && rg::BuildKeyText(d, stored, 1) != rg::BuildKeyText(d, old_post, 1)) {
              std::string text = rg::BuildKeyText(d, stored, 1);
              bool clash = false;
              for (const auto& [n, p] : model) clash = clash || rg::BuildKeyText(d, p, 1) == text;
              if (clash) break;  // refused by the index: that path is run 1's and the tests'
            }
            Require(rg::UpdatePost(handle, it->first, new_post, old_post).ok(),
                    "an update returns only done");
            it->second = stored;
          }
          break;
        }
        case 3: {
          std::string text = input.ConsumeRandomLengthString(100);
          int32_t number = 0;
          bool found = false;
          rg::SearchPostByText(handle, text, number, found);
          if (found) Require(model.count(number) != 0, "a search finds a live post");
          break;
        }
        default: {
          int16_t key = static_cast<int16_t>(input.ConsumeIntegralInRange<int>(1, d.key_count));
          rg::SelectKey(handle, key);
          int32_t count = 0, number = rg::FirstPost(handle, 1);
          while (number != 0 && count <= static_cast<int32_t>(model.size())) {
            Require(model.count(number) != 0, "a walk meets live posts only");
            ++count;
            number = rg::StepForward(handle, 1);
          }
          Require(count == static_cast<int32_t>(model.size()), "a walk meets every post once");
          Require(rg::CountPosts(handle) == count, "CountPosts counts the live posts");
          rg::SelectKey(handle, 1);
        }
      }
    }
    Require(rg::CloseRegister(handle).ok(), "the register closes");
  });
  // A stop is allowed only where the model expects one (a unique-key clash
  // in an add); the undo then left the files as before the failed change.
  Require(end != Ending::kRuntimeError, "a sound register gives no run-time error");
  if (end == Ending::kProgramExit) Require(unique, "only a unique key may refuse a change");
  Require(rm::RunExitHandling().ok(), "the end closes everything");
  Require(program.files().OpenHandles() == 0, "no file stays open after the end");
  if (rm::PageBufferCount() == 0) {
    Require(rm::InitPageBuffers(rm::FreeMemory() - rm::kDefaultPageBudget).ok(), "page buffers");
  }
  Require(FilesMatch(d, model), "the files hold exactly the posts of the model, indexes in step");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t sys_size = std::min<size_t>(size, rg::kDescriptionSize);
  std::string sys(reinterpret_cast<const char*>(data), sys_size);
  AgainstFixedRegister(sys);
  if (sys_size == static_cast<size_t>(rg::kDescriptionSize)) {
    FuzzedDataProvider rest(data + sys_size, size - sys_size);
    WithOwnRegister(sys, rest);
  }
  return 0;
}
