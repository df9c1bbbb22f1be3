// Format handling of the maintenance screen: Alt-G steps to the next screen
// format, Alt-F opens "FORMATHANTERING" with "VÄLJ FORMAT" (choose one of the
// ten slots of the format file) and "EDITERA FORMAT" (name a format and
// define its columns in a table).
//
// A slot write goes straight to the format file; the view keeps the copy of
// the format it showed until SetPostView sets a format again. A format the
// view cannot show (a free slot) is refused with "FELAKTIGT FORMAT!!" on
// the message row and the view keeps what it had.
//
// The tables (format list, column table, field list) are table views of the
// screen toolkit; their columns are defined right before each view and left
// undefined afterwards, since they refer to arrays local to these calls.
#pragma once

#include <cstdint>

#include "maintenance/post_view.h"
#include "maintenance/screen_format.h"

namespace keyrental::maintenance {

namespace keycode {
constexpr int kAltR = 219;
}  // namespace keycode

// Results of ChooseFormatSlot.
constexpr int kSlotCancelled = 0;
constexpr int kSlotFree = 1;
constexpr int kSlotNamed = 2;

// Columns a format keeps when it is stored: rows of the column table from
// the first while both field number and width are above 0, at most 12. 0
// means the format is not valid (its first column is empty).
int CountFormatColumns(const ScreenFormat& format);

// Alt-G: the next named slot after the view's format, or the one-post form
// at the first free slot (and after slot 9).
void NextFormat(PostView& view);
// Alt-F: "FORMATHANTERING"; F1 chooses a format, F2 edits formats, Esc
// leaves. After the editor the whole screen is cleared and the view's
// redraw and reload flags are set.
void FormatHandling(PostView& view);
// "VÄLJ FORMAT": the format list at (left, top); a named slot's number, or
// -1 for a free slot or Esc.
int ChooseFormat(PostView& view, int left, int top);
// The format list "- FORMATLISTA -" at (left, top): Enter on a row gives its
// slot and screen format (kSlotFree or kSlotNamed), Esc kSlotCancelled.
int ChooseFormatSlot(PostView& view, int left, int top, int& slot, ScreenFormat& format);
// The format editor on `format` at (left, top): the name input, then the
// column table. Returns F10 (the format was valid and `format` now holds it,
// name included; an invalid one leaves `format` as it was), Alt-R (the
// caller clears the slot) or Esc (nothing changes; also when the name input
// was not ended with Enter).
int EditFormat(int16_t handle, int left, int top, ScreenFormat& format);

// Where the field list stands: current row and screen line.
struct FieldListPosition {
  int row = 1;
  int line = 1;
};
// The field list "- POSTINFO.-" of the register (number, width, name of
// every field) at (left, top) with up to `rows` visible lines. Interactive,
// it runs until F1 and keeps its position in `position`; otherwise it is
// only drawn. Returns the key that ended it (999 when only drawn).
int ShowPostInfo(int16_t handle, int left, int top, int rows, FieldListPosition& position,
                 bool interactive);

}  // namespace keyrental::maintenance
