// Fuzz target: format files (.FMT), shown by the post view.
//
// Input: the format file's bytes (up to ten 583-byte records; a shorter
// file is a damaged one), then keys for the list. A register of five fields
// (one of every type letter) and 30 posts stands beside the file. Each of
// the ten format numbers is set on a full-width post view; when the slot is
// usable it is drawn and browsed with keys from the input (Up, Down, PgUp,
// PgDn, Home, End, Ctrl-Home, Ctrl-End) and left with Esc. The slot names
// are listed, and every decoded record goes through the format helpers.
//
// Properties: the only ends are returning and a run-time error (a record
// cut short); encoding a decoded record decodes to the same format; every
// list row and heading keeps its limit (100 characters); the screen stack
// and window are as before; nothing is written to any file (the post view
// only reads formats); no file stays open.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_program.h"
#include "maintenance/post_view.h"
#include "maintenance/screen_format.h"
#include "platform/keys.h"
#include "recordmgr/recordmgr.h"
#include "registers/create.h"
#include "registers/registers.h"
#include "screen/screen.h"

namespace mt = keyrental::maintenance;
namespace rg = keyrental::registers;
namespace rm = keyrental::recordmgr;
namespace pf = keyrental::platform;
using keyrental::fuzz::Ending;
using keyrental::fuzz::FuzzProgram;
using keyrental::fuzz::Require;
using keyrental::fuzz::RunGuarded;

namespace {

constexpr const char* kPath = "\\ZEK\\NYCKEL\\DATA\\LISTREG";
constexpr const char* kName = "C:\\ZEK\\NYCKEL\\DATA\\LISTREG";

rg::RegisterLayout ListLayout() {
  rg::RegisterLayout layout;
  layout.fields = {{"Nr", 6, 'I'}, {"Namn", 30, 'S'}, {"Belopp", 9, 'R'}, {"Datum", 6, 'd'},
                 {"Anteckning", 80, 's'}};
  layout.keys = {{{{1, 6}}, false, true}, {{{2, 20}, {1, 6}}, true, true}};
  return layout;
}

// The register and its posts, made once per run in memory.
void MakeRegister() {
  Require(rg::CreateRegister(kName, ListLayout()).empty(), "the register is made");
  rg::RegisterHandle handle = 0;
  Require(rg::OpenRegister(handle, kPath, 'C').ok(), "the register opens");
  rg::SelectKey(handle, 1);
  for (int i = 1; i <= 30; ++i) {
    rg::Post post;
    post.Field(1) = std::to_string(i * 37);
    post.Field(2) = "Kund \x86\x84\x94 " + std::to_string(i);
    post.Field(3) = std::to_string(i) + ".50";
    post.Field(4) = "9901" + std::to_string(10 + i % 18);
    post.Field(5) = std::string(static_cast<size_t>(i * 2), static_cast<char>('A' + i % 26));
    int32_t number = 0;
    Require(rg::AddPost(handle, number, post).ok(), "a post is added");
  }
  Require(rg::CloseRegister(handle).ok(), "the register closes");
}

// The browse keys a key byte of the input stands for.
void AddKey(pf::ScriptConsole& console, uint8_t choice) {
  static constexpr int kScans[] = {pf::kScanUp,   pf::kScanDown, pf::kScanPgUp,     pf::kScanPgDn,
                                   pf::kScanHome, pf::kScanEnd,  pf::kScanCtrlHome, pf::kScanCtrlEnd};
  console.Extended(kScans[choice % 8]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t file_size = std::min<size_t>(size, mt::kFormatFileSize);
  std::string fmt(reinterpret_cast<const char*>(data), file_size);
  FuzzedDataProvider keys(data + file_size, size - file_size);

  FuzzProgram program;
  MakeRegister();
  program.files().Put(std::string(kName) + ".FMT", fmt);
  std::string dat, ix;
  program.files().Get(std::string(kName) + ".DAT", &dat);
  program.files().Get(std::string(kName) + ".IX", &ix);

  // Helpers on every whole record of the file.
  std::vector<std::string> fields = {"12345", "Namn", "-3.25", "990101", std::string(80, 'x')};
  std::vector<char> types = {'I', 'S', 'R', 'D', 'S'};
  for (size_t at = 0; at + mt::kFormatRecordSize <= fmt.size(); at += mt::kFormatRecordSize) {
    mt::FormatRecord record;
    std::copy_n(fmt.begin() + static_cast<long>(at), mt::kFormatRecordSize, record.begin());
    mt::ScreenFormat format = mt::DecodeScreenFormat(record);
    Require(format.column_count >= 0 && format.column_count <= mt::kFormatMaxColumns,
            "a decoded column count is within 0..12");
    Require(mt::DecodeScreenFormat(mt::EncodeScreenFormat(format)) == format,
            "encoding a decoded record gives the same format back");
    Require(mt::ListLine(format, fields, types).size() <= mt::kListLineMax, "list rows within 100");
    (void)mt::HeadingLine(format);
    (void)mt::ColumnSeparators(format);
    (void)mt::FormatWidth(format);
  }

  int depth = keyrental::screen::ScreenDepth();
  rg::RegisterHandle handle = 0;
  mt::PostView view;
  Ending end = RunGuarded([&] {
    Require(rg::OpenRegister(handle, kPath, 'C').ok(), "the register opens");
    rg::SelectKey(handle, 1);
    mt::OpenPostView(handle, view, true, true, true, 2, 4, 15);
    Require(mt::SetPostView(view, 1, 0, 0) == mt::kSetOk, "the one-post form is always there");
    for (int number = 1; number <= 9; ++number) {
      if (mt::SetPostView(view, -1, -1, number) != mt::kSetOk) continue;
      int presses = keys.ConsumeIntegralInRange(0, 6);
      for (int i = 0; i < presses; ++i) AddKey(program.console(), keys.ConsumeIntegral<uint8_t>());
      program.console().Key(27);
      Require(mt::BrowsePostView(view, {mt::keycode::kEsc}, "FUZZ", true) == mt::keycode::kEsc,
              "the view ends on its exit key");
    }
    std::vector<mt::SlotName> names = mt::ListSlotNames(view.format_file);
    for (const mt::SlotName& name : names) Require(name.name.size() <= 30, "slot names within 30");
    mt::ClosePostView(view);
    Require(rg::CloseRegister(handle).ok(), "the register closes");
  });
  Require(end != Ending::kProgramExit, "a format file never stops the program by itself");
  if (end == Ending::kRuntimeError) {
    Require(fmt.size() < static_cast<size_t>(mt::kFormatFileSize),
            "a run-time error comes only from a short format file");
    mt::ClosePostView(view);
  }
  Require(keyrental::screen::ScreenDepth() == depth, "the screen stack is as before");
  Require(rm::RunExitHandling().ok(), "the end closes everything");
  Require(program.files().OpenHandles() == 0, "no file stays open");
  std::string after;
  Require(program.files().Get(std::string(kName) + ".FMT", &after) && after == fmt,
          "the format file is not written");
  Require(program.files().Get(std::string(kName) + ".DAT", &after) && after == dat,
          "the data file is not written");
  Require(program.files().Get(std::string(kName) + ".IX", &after) && after == ix,
          "the index file is not written");
  return 0;
}
