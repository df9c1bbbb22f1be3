// The register maintenance screen "EDITERA REGISTERINNEHÅLL" and its menu
// entry.
#include <string>

#include "maintenance/commands.h"
#include "maintenance/format_editor.h"
#include "maintenance/post_view.h"
#include "maintenance/register_printout.h"
#include "registers/registers.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "text/text.h"

namespace keyrental::maintenance {
namespace {

// The screen texts are CP437 bytes written as escapes: \x8F is Å, \x84 is ä and \x94 is ö.
const char kTitle[] = "EDITERA REGISTERINNEH\x8FLL";
const char kPrinterDirectory[] = "C:\\ZEK\\PRINTER\\";

// The legend of the maintenance screen; rows 3 and 4 depend on the format.
screen::KeyHelpTable MaintenanceLegend(bool form) {
  screen::KeyHelpTable table;
  table[0] = {"\x18=F\x94reg. post", "F1=Registrera post", "F8=Byt SortOrdning", ""};
  table[1] = {"\x19=N\x84sta  post", "F2=Editera post", "F9=V\x84lj postIDNr", "AltG=N\x84sta Format"};
  table[2] = {form ? "CtrlHome=F\x94reg.f\x84lt" : "Home-End=1:a-sista", "F3=S\x94k post",
              "AltF=Sk\x84rmformat", "AltS=Utskrift"};
  // "Bl\x84" and "ddra" are separate literals because a hex escape takes every hex digit that
  // follows; joined, the two d's would become part of the escape.
  table[3] = {form ? "CtrlEnd=N\x84sta f\x84lt" : "PgUp-PgDn=Bl\x84" "ddra", "F4=Ta bort post",
              "AltD=Dubbel Post", "ESC=Avsluta"};
  return table;
}

void RegisterNameLine(const PostView& view) {
  // The name goes two rows above the view, or four when the view has a status line: with view.y at
  // 7 that is row 5 or row 3.
  int row = view.status_line ? view.y - 4 : view.y - 2;
  std::string text = text::UpperText("RegisterNamn: " + RegisterNameOf(view.handle));
  screen::ColourEntry saved = screen::SaveColour();
  screen::SetColour(screen::Normal);
  screen::WriteAt(1, row, text::Justify(text, 79, 'M'));
  screen::RestoreColour(saved);
}

// Runs the command of `key`; false when the key ends the maintenance.
bool RunCommand(PostView& view, int key, std::string_view printer_directory) {
  // A key without a case of its own does nothing and returns true, so only Esc ends the loop in
  // RegisterMaintenance.
  switch (key) {
    case keycode::kEsc: return false;
    case keycode::kF1: RegisterPosts(view); break;
    case keycode::kF2: EditCurrentPost(view); break;
    case keycode::kF3: SearchPostCommand(view); break;
    case keycode::kF4:
      // Number 0 stands for the empty post, where there is nothing to delete.
      if (view.current_number != 0) DeleteCurrentPost(view);
      break;
    case keycode::kF8: ChangeSortOrder(view); break;
    case keycode::kF9: GoToPostNumber(view); break;
    case keycode::kAltD: DuplicateCurrentPost(view); break;
    case keycode::kAltS: PrintRegister(view, printer_directory); break;
    case keycode::kAltF:
      FormatHandling(view);
      // The format editor clears the whole screen, the name line with it.
      RegisterNameLine(view);
      break;
    case keycode::kAltG: NextFormat(view); break;
    case keycode::kAltN: FindNextPost(view); break;
    default: break;
  }
  return true;
}

}  // namespace

void RegisterMaintenance(int16_t handle, int sort_order, int format_number,
                         std::string_view printer_directory) {
  if (handle <= 0) return;
  PostView view;
  OpenPostView(handle, view, true, true, true, 2, 7, 11);
  // The view is already open here, so this early return has to close it. Colour and window have
  // not been touched yet and need no restoring.
  if (SetPostViewOrDefault(view, sort_order, 0, format_number) != kSetOk) {
    ClosePostView(view);
    return;
  }
  screen::ColourEntry saved = screen::SaveColour();
  screen::FullScreenWindow();
  screen::SetColour(screen::Normal);
  screen::ClearWindow();
  // Drawn once, outside the loop, so a command that clears the whole screen has to draw it again,
  // as RunCommand does after FormatHandling.
  RegisterNameLine(view);
  for (;;) {
    // Window, header and legend are set up anew on each turn, because a command may have changed
    // them. The legend also depends on the format, which Alt-G and Alt-F can change: format 0 is
    // the one-post form and gets the field keys, the others get the paging keys.
    screen::FullScreenWindow();
    screen::ScreenHeader(screen::DateText(), kTitle, OrganisationName());
    screen::KeyHelpBar(MaintenanceLegend(view.format_number == 0), 4);
    screen::SetColour(screen::Normal);
    int key = BrowsePostView(view, MaintenanceExitKeys(), "", true);
    if (!RunCommand(view, key, printer_directory)) break;
  }
  screen::RestoreColour(saved);
  ClosePostView(view);
}

void RunRegisterMaintenance(std::string_view register_path, int sort_order, int format_number) {
  registers::RegisterHandle handle = 0;
  if (!registers::OpenRegister(handle, register_path, 'C').ok()) return;  // the box said why
  // The register's key is selected before the view opens, and the same order is handed on, so both
  // start from one sort order.
  registers::SelectKey(handle, static_cast<int16_t>(sort_order));
  // RegisterMaintenance closes its view but not the register; the handle belongs to this function,
  // which closes it on the next step.
  RegisterMaintenance(handle, sort_order, format_number, kPrinterDirectory);
  // A close that fails shows its box; the maintenance ends either way.
  (void)registers::CloseRegister(handle);
}

}  // namespace keyrental::maintenance
