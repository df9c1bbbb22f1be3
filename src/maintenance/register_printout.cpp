// The register printout: filter form, printer choice, pages of posts.
#include "maintenance/register_printout.h"

#include <algorithm>
#include <string>

#include "maintenance/commands.h"
#include "maintenance/post_form.h"
#include "printing/output_channel.h"
#include "printing/printer_choice.h"
#include "registers/registers.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "text/text.h"

namespace keyrental::maintenance {
namespace {

// Prints the posts of an open register that match a filter the user fills in. PrintRegister runs
// the dialogue and calls WriteRegisterPrintout after each printer choice, until a printout
// succeeds or no printer is chosen. That function walks the current key's index from the filter's
// key text and writes either one row or one block of fields per post. A Pages object goes through
// the heading and block writers, which add what they write to its line count so the walk knows
// when to start a page.
const char kTitle[] = "UTSKRIFT";
const char kFilterTitle[] = "- FILTER -";
const char kHeadingText[] = "REGISTERUTSKRIFT ";
const char kPageText[] = "sida: ";
constexpr char kFormFeed = '\x0C';
constexpr int kFilterLeft = 6;
constexpr int kPrinterListColumn = 13;
constexpr int kPrinterListRow = 7;
constexpr int kHeadingLines = 3;
constexpr int kColumnHeadingLines = 4;

const std::vector<int> kFilterExitKeys{keycode::kEsc, keycode::kF10};

// Page and line counters of one printout.
struct Pages {
  // Page 0 means that no heading has been written yet; PageHeading tests this before it counts up.
  int page = 0;
  int line = 0;
};

// The first page opens with an empty line and later ones with a form feed line. Either way three
// lines are written, so the line count restarts at kHeadingLines.
void PageHeading(Pages& pages, std::string_view register_name) {
  if (pages.page == 0) {
    printing::WriteOutputLine("");
  } else {
    printing::WriteOutputLine(std::string(1, kFormFeed));
  }
  ++pages.page;
  printing::WriteOutputLine(kHeadingText + screen::DateText());
  printing::WriteOutputLine(PrintoutNameLine(register_name, pages.page));
  pages.line = kHeadingLines;
}

void ColumnHeadingBlock(Pages& pages, const ScreenFormat& format) {
  std::string rule = text::RepeatChar(kPrintHeadingWidth, '=');
  printing::WriteOutputLine(rule);
  printing::WriteOutputLine(HeadingLine(format));
  printing::WriteOutputLine(rule);
  printing::WriteOutputLine("");
  pages.line += kColumnHeadingLines;
}

void PostBlock(Pages& pages, const registers::RegisterDescription& description,
               const registers::Post& post) {
  // Fields are numbered from 1 but description.name from 0, hence field - 1 below.
  int fields = std::clamp<int>(description.field_count, 0, registers::kMaxFields);
  int label_width = std::clamp<int>(description.longest_name, 0, registers::kMaxFieldNameLength);
  for (int field = 1; field <= fields; ++field) {
    printing::WriteOutputLine(text::Justify(description.name[field - 1], label_width, 'V') + ": " +
                              post.Field(field));
  }
  printing::WriteOutputLine("");
  pages.line += fields + 1;
}

void Legend() {
  screen::KeyHelpTable table;
  table[0] = {"F10=Forts\x84tt", "", "", "ESC=Avbryt"};
  screen::ColourEntry saved = screen::SaveColour();
  screen::KeyHelpBar(table, 1);
  screen::RestoreColour(saved);
}

void ClearMessageRow() {
  screen::ColourEntry saved = screen::SaveColour();
  screen::SetColour(screen::Normal);
  screen::ClearLines(kMessageRow, kMessageRow);
  screen::RestoreColour(saved);
}

}  // namespace

// The page text keeps its full length even when the name fills the heading width: "sida: 12" gets
// at least 8 columns, and the line then grows wider than kPrintHeadingWidth.
std::string PrintoutNameLine(std::string_view register_name, int page) {
  std::string page_text = kPageText + std::to_string(page);
  int room = kPrintHeadingWidth - static_cast<int>(register_name.size());
  room = std::max(room, static_cast<int>(page_text.size()));
  return std::string(register_name) + text::Justify(page_text, room, 'H');
}

void WriteRegisterPrintout(PostView& view, const registers::Post& filter) {
  const registers::RegisterDescription& description = DescriptionOf(view.handle);
  const std::string register_name = RegisterNameOf(view.handle);
  const bool list = view.format_number > 0;
  // Clamped as in PostBlock, so the page test below counts the same field lines that are written.
  const int fields = std::clamp<int>(description.field_count, 0, registers::kMaxFields);

  Pages pages;
  PageHeading(pages, register_name);
  if (list) ColumnHeadingBlock(pages, view.format);

  // Post number 0 is below any real number, so the search starts ahead of posts that share the
  // filter's key text.
  IndexEntry entry{0, registers::BuildKeyText(description, filter, CurrentKeyOf(view.handle))};
  bool found = LocateIndexEntry(view.handle, entry);
  registers::Post post;
  while (found && !printing::OutputFailed()) {
    registers::ReadPostAtEntry(view.handle, entry.post, entry.key_text, post);
    // The first post that does not match ends the printout instead of being skipped. This also
    // stops it when LocateIndexEntry, finding no key large enough, has settled on the last entry.
    if (!registers::PostMatches(view.handle, filter, post)) break;
    if (list) {
      // A new page repeats both headings, so rows resume at line count 3 + 4 = 7.
      if (pages.line + 1 > kPrintPageLines) {
        PageHeading(pages, register_name);
        ColumnHeadingBlock(pages, view.format);
      }
      printing::WriteOutputLine(ListLine(view.format, post, description));
      ++pages.line;
    } else {
      // Tested before the block is written, so a post's fields are not split when they fit on a
      // fresh page.
      if (pages.line + fields > kPrintPageLines) PageHeading(pages, register_name);
      PostBlock(pages, description, post);
    }
    found = NextIndexEntry(view.handle, entry);
  }
  printing::WriteOutput(std::string(1, kFormFeed));
}

void PrintRegister(PostView& view, std::string_view printer_directory) {
  std::unique_ptr<registers::Post> filter = registers::NewPost();
  screen::FullScreenWindow();
  screen::ScreenHeader(screen::DateText(), kTitle, OrganisationName());
  screen::PushScreen();

  registers::ClearPost(*filter);
  Legend();
  int key = EditQueryForm(view.handle, kFilterLeft, view.y - 1, view.form_rows, *filter, kFilterExitKeys,
                          true, kFilterTitle);
  // A printout that failed is shown and the printer list offered again.
  while (key == keycode::kF10 && printing::ChoosePrinter(kPrinterListColumn, kPrinterListRow, printer_directory)) {
    WriteRegisterPrintout(view, *filter);
    // The printout has moved the register's index; put it back on the post the view shows.
    registers::PositionAtPost(view.handle, view.current_number, *view.current_post);
    ClearMessageRow();
    if (printing::EndPrinting()) break;
  }

  screen::FullScreenWindow();
  screen::PopScreen();
  registers::FreePost(filter);
}

}  // namespace keyrental::maintenance
