/*
 * Draws the key legend at the foot of the screen for the task or window that is open. A layout
 * number, and for the pickers a subject, selects the texts of a small table, which is then handed
 * to the help bar. The caller's window and colour are put back afterwards, so a legend can be
 * changed at any point of a task.
 */
#include "app/key_legend.h"

#include <string>

#include "screen/messages.h"
#include "screen/screen.h"

namespace keyrental::app {
namespace {

// "\x11\xD9" is the Enter sign, "\x18" and "\x19" the arrows up and down.
const char* const kConfirm = "\x11\xD9=Bekr\x84" "fta";
const char* const kPreviousRow = "\x18=F\x94reg. rad";
const char* const kNextRow = "\x19=N\x84sta rad";

// Completes the F1 text of the two picker layouts; the other layouts ignore the subject. With
// kSubjectCustomer the cell reads "F1=Sök Kund".
std::string SubjectWord(int subject) {
  if (subject == kSubjectKey) return "Nyckel";
  if (subject == kSubjectCustomer) return "Kund";
  return "";
}

// `rows` is the count handed to KeyHelpBar, so a layout that fills the second row must also set it
// to 2.
struct Legend {
  screen::KeyHelpTable table;
  int rows = 1;
};

Legend LegendFor(int layout, int subject) {
  Legend legend;
  // References into `legend`, so assigning to row1 or row2 fills the table that is returned.
  auto& row1 = legend.table[0];
  auto& row2 = legend.table[1];
  switch (layout) {
    case kLegendConfirm:
      row1 = {kConfirm, "ESC=Avbryt", "", ""};
      break;
    case kLegendRows:
      row1 = {kPreviousRow, kNextRow, "Del=Ta bort", "ESC=Avbryt"};
      break;
    case kLegendPicker:
    case kLegendLendingPicker:
      legend.rows = 2;
      row1 = {kPreviousRow, kConfirm, "F2=\x8Endra ordn.", "F10=Registrera"};
      row2 = {kNextRow, "F1=S\x94k " + SubjectWord(subject),
              layout == kLegendPicker ? "F3=Ny kund" : "F3=\x8Endra kvitto", "ESC=Avbryt"};
      break;
    case kLegendCustomerKeys:
      legend.rows = 2;
      row1 = {kPreviousRow, "F1=Utskrift", kConfirm, ""};
      row2 = {kNextRow, "F3=S\x94k nyckel", "F10=Registrera", "Esc=Avbryt"};
      break;
    case kLegendSearchResult:
      legend.rows = 2;
      // The literal is split after \x84 because a hex escape takes in every hex digit that
      // follows, and the "dd" of "ddra" would become part of it.
      row1 = {kPreviousRow, kConfirm, "PgUp-PgDn=Bl\x84" "ddra", ""};
      row2 = {kNextRow, "", "Home-End=1:a-sista", "ESC=Avbryt"};
      break;
    case kLegendQuickReturn:
      // Each key is stored as its number is entered: Esc ends, it undoes nothing.
      row1 = {kConfirm, "ESC=Avsluta", "", ""};
      break;
    case kLegendReport:
    case kLegendOverdue:
      // The moves of a read-only table (report_table.h), F1 and Esc.
      legend.rows = 2;
      row1 = {kPreviousRow, "F1=Utskrift", "PgUp-PgDn=Bl\x84" "ddra",
              layout == kLegendOverdue ? "F2=P\x86minnelsebrev" : ""};
      row2 = {kNextRow, "", "Home-End=1:a-sista", "ESC=Avbryt"};
      break;
    case kLegendHistory:
      // As a report table, and Enter prints the loan's receipt again.
      legend.rows = 2;
      row1 = {kPreviousRow, "F1=Utskrift", "PgUp-PgDn=Bl\x84" "ddra", "\x11\xD9=Kvittokopia"};
      row2 = {kNextRow, "", "Home-End=1:a-sista", "ESC=Avbryt"};
      break;
    // An unknown layout keeps the table as constructed, with one row; ShowKeyLegend still clears
    // the old legend.
    default:
      break;
  }
  return legend;
}

}  // namespace

void ShowKeyLegend(int layout, int subject) {
  screen::ColourEntry colour = screen::SaveColour();
  screen::SavedWindow window = screen::GetWindow();
  // Rows 22 to 25 are meant as screen rows, so the caller's window, saved just above, must be out
  // of the way before they are cleared.
  screen::FullScreenWindow();
  screen::ClearLines(22, 25);
  Legend legend = LegendFor(layout, subject);
  screen::KeyHelpBar(legend.table, legend.rows);
  screen::SetWindowFrom(window);
  screen::RestoreColour(colour);
}

}  // namespace keyrental::app
