/*
 * Lets the clerk pick a printer from a list of definition files, loads that definition, opens its
 * output and later closes it. ChoosePrinter drives the rest in a loop: ChoosePrinterFile yields a
 * file base, LoadPrinterDefinition turns it into the loaded definition and an open channel, and a
 * failure there leads back to the list. A single flag tells that the list is still drawn as the
 * print status; the screen pushed for the list then waits on the screen stack until
 * RemovePrintStatus pops it.
 */
#include "printing/printer_choice.h"

#include <span>
#include <utility>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/printer_device.h"
#include "platform/programs.h"
#include "printing/output_channel.h"
#include "printing/printer_definition.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/table_view.h"
#include "text/cp437.h"
#include "text/text.h"

namespace keyrental::printing {
namespace {

constexpr std::string_view kNamePrefix = "PRNAMN=";
constexpr std::string_view kStatusText = "UTSKRIFT P\x8FG\x8FR !!";
constexpr std::string_view kListTitle = "SKRIVARVAL";
constexpr std::string_view kColumnHeading = "V\x84lj skrivare";

bool& StatusFlag() {
  static bool shown = false;
  return shown;
}

// Returns at once when no status is shown, so a repeated call cannot pop a screen that another
// caller pushed. The pop runs under the full-screen window, and the window in force before it is
// put back.
void RemovePrintStatus() {
  if (!StatusFlag()) return;
  screen::SavedWindow window = screen::GetWindow();
  screen::FullScreenWindow();
  screen::PopScreen();
  screen::SetWindowFrom(window);
  StatusFlag() = false;
}

void ShowKeyHelp() {
  screen::KeyHelpTable table;
  // The literal is split after \x84 because a hex escape takes in every hex digit that follows it,
  // and the "f" of "fta" is one.
  table[0] = {"\x18,\x19=Byt rad", "Enter=Bekr\x84" "fta", "Esc=Avbryt", ""};
  screen::KeyHelpBar(table, 1);
}

// LoadPrinterDefinition, with the failure met (if any) in `failure`.
bool LoadDefinition(std::string_view directory, std::string_view base, OutputFailure& failure) {
  // Emptied before anything can fail, so a definition that cannot be read leaves no control
  // strings of the previous printer in force.
  ResetLoadedDefinition();
  std::string dir(directory);
  if (base == kPrintFileBase) {
    // This definition is built in code, so no definition file is read and only the opening of the
    // output can fail.
    SetLoadedDefinition(PrintToFileDefinition());
    failure = OpenOutputChannel(kPrintFileName);
    return !failure.failed();
  }
  std::string file = dir + std::string(base) + ".KOD";
  PrinterDefinition definition;
  int error = ReadPrinterDefinition(file, definition);
  if (error != platform::kDosOk) {
    failure = DosFailure(error, file);
    return false;
  }
  SetLoadedDefinition(definition);

  std::string_view problem = DefinitionProblem(definition);
  // Returns false with `failure` untouched. ChoosePrinter recognises a rejected definition by
  // exactly that, so a failure set here would send the clerk back to the list instead.
  if (!problem.empty()) {
    screen::PressAnyKey(problem);
    return false;
  }
  // The converters sit side by side in the printer directory. One that is
  // there and fails leaves the printer unprepared: the printout fails.
  for (const auto& [type, program] : {std::pair<std::string_view, std::string_view>{"ROM8", "ZEK_ROM8.EXE"},
                                      std::pair<std::string_view, std::string_view>{"PC7", "ZEK_ASC7.EXE"}}) {
    if (definition.prtyp != type) continue;
    platform::ProgramRun run =
        platform::RunProgram(dir + std::string(program), [] { return screen::EscTypedMeanwhile(); });
    // Both checks ask for `ran` first: a converter that did not run is no failure, and the output
    // is then opened without it.
    if (run.ran && run.end != platform::ChildEnd::kExited) {
      failure = StoppedFailure(run.end == platform::ChildEnd::kCancelled, program, run.limit_seconds);
      return false;
    }
    if (run.ran && run.status != 0) {
      failure = {platform::kRunTimeDeviceWriteFault,
                 CauseText(std::string(program) + " STATUS " + text::LongToText(run.status), "")};
      return false;
    }
  }
  // Opened last, so a failure in any step above leaves the channel as it was.
  failure = OpenOutputChannel(definition.output_name);
  return !failure.failed();
}

}  // namespace

std::vector<PrinterEntry> BuildPrinterList(std::string_view directory, OutputFailure* unreadable) {
  std::vector<PrinterEntry> list;
  std::string dir(directory);
  for (const std::string& name : platform::FindFiles(dir + "*.KOD")) {
    // Stops at 99 definitions, which keeps one of the 100 places for the print-to-file entry added
    // after the loop.
    if (static_cast<int>(list.size()) == kPrinterListMax - 1) break;
    std::string line1, line2;
    int error = ReadDefinitionHeader(dir + name, &line1, &line2);
    if (error != platform::kDosOk) {
      if (unreadable != nullptr && !unreadable->failed()) *unreadable = DosFailure(error, dir + name);
      continue;
    }
    // A line shorter than the prefix compares unequal and is skipped, so the substr below never
    // starts past the end. A line of just "PRNAMN=" is kept, with an empty display name.
    if (line2.compare(0, kNamePrefix.size(), kNamePrefix) != 0) continue;
    PrinterEntry entry;
    entry.display_name = line2.substr(kNamePrefix.size(), kDisplayNameMax);
    // The name without its ".KOD". For a DOS name that is the name up to
    // its first "."; a host name such as "A.B.KOD" keeps "A.B", so the file
    // can be found again when it is chosen.
    entry.base = name.substr(0, name.rfind('.'));
    list.push_back(entry);
  }
  // Added whatever the directory holds, so the list is never empty.
  list.push_back(PrinterEntry{std::string(kPrintFileName), std::string(kPrintFileBase)});
  return list;
}

bool ChoosePrinterFile(int column, int row, std::string_view directory, std::string* base) {
  screen::SavedWindow window = screen::GetWindow();
  screen::FullScreenWindow();
  screen::PushScreen();
  screen::ColourEntry colour = screen::SaveColour();

  OutputFailure unreadable;
  std::vector<PrinterEntry> list = BuildPrinterList(directory, &unreadable);
  if (unreadable.failed()) ShowPrintFailure(unreadable);
  // DefineColumn gets these names as a span, which owns nothing, so the vector stays unchanged
  // until TableView has returned.
  std::vector<std::string> names;
  for (const PrinterEntry& entry : list) names.push_back(entry.display_name);

  ShowKeyHelp();
  screen::RestoreColour(colour);

  screen::TableSetup setup;
  screen::DefineColumn(setup.definitions, std::span<std::string>(names), 'S', 1, 30, 0, 30, 0, 0,
                       kColumnHeading, false);
  setup.x0 = column;
  setup.y0 = row;
  setup.lines = 4;
  setup.columns = 1;
  setup.max_rows = kPrinterListMax;
  setup.first_row = 1;
  setup.last_row = static_cast<int>(list.size());
  setup.exit_keys = screen::MakeExitKeys({screen::kKeyEnter, screen::kKeyEsc});
  setup.allowed = screen::PickKeys();
  setup.title = kListTitle;
  setup.highlight = true;
  setup.interactive = true;
  screen::TableCursor cursor;
  cursor.used_rows = static_cast<int>(list.size());
  cursor.row = 1;
  cursor.line = 1;
  cursor.column = 1;
  screen::TableView(setup, cursor);

  // Rows count from 1 and the vector from 0; the range check guards the index `cursor.row - 1`
  // used below.
  bool chosen = cursor.key == screen::kKeyEnter && cursor.row >= 1 &&
                cursor.row <= static_cast<int>(list.size());
  // An Enter leaves the pushed screen on the stack for RemovePrintStatus; the other branch pops it
  // at once. The flag is set to match in both.
  if (chosen) {
    *base = list[cursor.row - 1].base;
    screen::FullScreenWindow();
    screen::SetColour(screen::Notice);
    screen::WriteAt(column + 1, row + 1, text::Justify(kStatusText, 30, 'M'));
    screen::SetColour(screen::Highlight);
    screen::WriteAt(column + 1, row + 2 + cursor.line, text::Justify(list[cursor.row - 1].display_name, 30, 'V'));
    StatusFlag() = true;
  } else {
    screen::FullScreenWindow();
    screen::PopScreen();
    StatusFlag() = false;
  }
  screen::SetWindowFrom(window);
  screen::RestoreColour(colour);
  return chosen;
}

bool LoadPrinterDefinition(std::string_view directory, std::string_view base, OutputFailure* failure) {
  OutputFailure met;
  bool loaded = LoadDefinition(directory, base, met);
  // Written on success too, so a failure left in the caller's variable by an earlier try is
  // cleared.
  if (failure != nullptr) *failure = met;
  return loaded;
}

bool ChoosePrinter(int column, int row, std::string_view directory) {
  for (;;) {
    std::string base;
    if (!ChoosePrinterFile(column, row, directory, &base)) return false;
    OutputFailure failure;
    if (LoadPrinterDefinition(directory, base, &failure)) return true;
    if (!failure.failed()) {  // a rejected definition
      if (OutputChannelOpen()) return true;
      RemovePrintStatus();
      return false;
    }
    // Back to the list: the clerk may choose another printer or leave.
    RemovePrintStatus();
    // The status is popped by now. The next turn pushes the screen again, so without that pop
    // saved screens would pile up.
    ShowPrintFailure(failure);
  }
}

std::string PrintFileMessage(const std::string& host_path) {
  std::string text = "UTSKRIFTEN FINNS I FILEN " + text::Utf8ToCp437(host_path) + " !";
  constexpr size_t kRoom = 76;
  // The new beginning is 22 characters long, which leaves 54 for the end of the text, " !"
  // included. A text of 100 characters loses its first 46. The length is measured after the
  // conversion to code page 437, where each character is one byte.
  if (text.size() > kRoom) text = "UTSKRIFTEN FINNS I ..." + text.substr(text.size() - (kRoom - 22));
  return text;
}

bool EndPrinting() {
  // Fetched before the close, so the message below does not depend on what closing leaves in the
  // channel.
  OutputFile file = OutputFileOfChannel();
  // The print status stays while the spool command finishes the job.
  OutputFailure failure = CloseOutputChannel();
  // Popped before any message is shown, since bringing back the saved screen afterwards would wipe
  // that message out.
  RemovePrintStatus();
  if (failure.failed()) {
    ShowPrintFailure(failure);
    return false;
  }
  // A printout in a file says which. The clerk who chose a printer but got
  // its fallback file is stopped by a box; a file chosen is told on the
  // message row.
  if (!file.host_path.empty()) {
    std::string text = PrintFileMessage(file.host_path);
    if (file.fallback) {
      screen::PressAnyKey(text);
    } else {
      screen::TimedNotice(text);
    }
  }
  return true;
}

bool PrintStatusShown() { return StatusFlag(); }

void ResetPrinting() {
  ResetLoadedDefinition();
  ResetOutputChannel();
  StatusFlag() = false;
}

}  // namespace keyrental::printing
