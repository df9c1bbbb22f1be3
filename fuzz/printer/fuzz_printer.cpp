// Fuzz target: printer definition files (.KOD).
//
// The input is one definition file in the printer directory. A run goes the
// way of a printout: the printer list is built (the file is listed when its
// second line begins with "PRNAMN="), the first line of the list is chosen
// with Enter, the definition is loaded and checked, and a page goes out with
// the margin command, a line of every character and the new-page string;
// then the print status is taken down.
//
// Properties: the only ends are returning and a run-time error (an output
// that cannot be opened); the loaded strings keep their limits (output name
// 255, control strings and text settings 80); the list ends with the
// print-to-file entry; the screen stack is as before; no file stays open;
// and nothing is written but the output the definition names (or
// PRINTFIL.DAT).
//
// The printer devices are sent to /dev/null, so no spool job starts.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "fuzz_program.h"
#include "platform/dos_names.h"
#include "printing/output_channel.h"
#include "printing/print_output.h"
#include "printing/printer_choice.h"
#include "printing/printer_definition.h"
#include "screen/screen.h"

namespace pr = keyrental::printing;
using keyrental::fuzz::Ending;
using keyrental::fuzz::FuzzProgram;
using keyrental::fuzz::Require;
using keyrental::fuzz::RunGuarded;

namespace {

constexpr const char* kDirectory = "C:\\ZEK\\PRINTER\\";
constexpr const char* kFile = "C:\\ZEK\\PRINTER\\FUZZ.KOD";

std::string& HostRoot() {
  static std::string root;
  return root;
}

// The name the memory file system keys a DOS name by.
std::string Key(std::string name) {
  for (char& c : name) {
    if (c == '/') c = '\\';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The printer list finds its files on the host; they are read through the
  // file seam (memory). The devices go nowhere.
  char pattern[] = "/tmp/keyrental-fuzz-printer-XXXXXX";
  HostRoot() = ::mkdtemp(pattern);
  std::filesystem::create_directories(HostRoot() + "/C/ZEK/PRINTER");
  keyrental::platform::SetDataRoot(HostRoot());
  for (const char* device : {"KEYRENTAL_LPT1", "KEYRENTAL_LPT2", "KEYRENTAL_PRN"}) {
    ::setenv(device, "/dev/null", 1);
  }
  std::atexit([] { std::filesystem::remove_all(HostRoot()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(HostRoot() + "/C/ZEK/PRINTER/FUZZ.KOD", std::ios::binary | std::ios::trunc) << bytes;

  FuzzProgram program(false);
  program.files().Put(kFile, bytes);
  pr::ResetPrinting();
  std::set<std::string> before = program.files().Names();
  int depth = keyrental::screen::ScreenDepth();

  pr::PrinterDefinition definition;
  std::string output_name;
  bool chose = false;
  Ending end = RunGuarded([&] {
    Require(pr::ReadPrinterDefinition(kFile, definition) == 0, "a file in memory reads");
    Require(definition.output_name.size() <= pr::kOutputNameMax, "output name within 255");
    output_name = definition.output_name;
    std::vector<pr::PrinterEntry> list = pr::BuildPrinterList(kDirectory);
    Require(!list.empty() && list.back().base == pr::kPrintFileBase, "print-to-file comes last");
    for (const pr::PrinterEntry& entry : list) {
      Require(entry.display_name.size() <= pr::kDisplayNameMax, "display names within 30");
    }
    // Enter picks the first printer. A printout of it that cannot start (its
    // output in a missing folder, say) is said in a box and the list comes
    // back, as the clerk sees it: the queued Escs close the box and the
    // list, where answering Enter for ever would pick the same printer for
    // ever.
    program.console().Key(13);
    for (int i = 0; i < 4; ++i) program.console().Key(27);
    chose = pr::ChoosePrinter(24, 5, kDirectory);
    Require(chose || !program.console().boxes().empty(), "Enter chooses a printer, or a box says why not");
    if (!chose) return;
    const pr::PrinterDefinition& loaded = pr::LoadedDefinition();
    for (const std::string& control : loaded.controls) {
      Require(control.size() <= pr::kControlStringMax, "control strings within 80");
    }
    for (const std::string* text : {&loaded.parammode, &loaded.prtyp, &loaded.margmode}) {
      Require(text->size() <= pr::kTextSettingMax, "text settings within 80");
    }
    for (int16_t margin : {int16_t{0}, int16_t{7}, int16_t{-1}, int16_t{32767}, int16_t{-32768}}) {
      Require(pr::LeftMarginCommand(margin).size() <= 80, "margin commands within 80");
      Require(pr::MarginBothCommand(margin, 75).size() <= 80, "margin commands within 80");
    }
    pr::WriteControl(pr::LeftMarginCommand(5));
    std::string every_byte;
    for (int c = 1; c < 256; ++c) every_byte += static_cast<char>(c);
    pr::WriteOutputLine(every_byte);
    pr::WriteControl(pr::NewPageCommand());
    // A printout into the fuzzed definition's output may fail (a missing
    // folder, a special file): the result is the clerk's, not the fuzzer's.
    (void)pr::EndPrinting();
  });
  Require(end != Ending::kProgramExit, "a definition never stops the program by itself");
  if (end == Ending::kRuntimeError) (void)pr::EndPrinting();
  pr::ResetPrinting();
  Require(keyrental::screen::ScreenDepth() == depth, "the screen stack is as before");
  Require(program.files().OpenHandles() == 0, "no file stays open");

  // Only the definition's output (or the print file) may be new or changed.
  std::string kod;
  std::set<std::string> allowed = before;
  allowed.insert(Key(std::string(pr::kPrintFileName)));
  std::string trimmed = output_name;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  allowed.insert(Key(trimmed));
  for (const std::string& name : program.files().Names()) {
    Require(allowed.count(name) != 0, "nothing but the output is written");
  }
  if (Key(trimmed) != Key(kFile)) {
    Require(program.files().Get(kFile, &kod) && kod == bytes, "the definition file is unchanged");
  }
  return 0;
}
