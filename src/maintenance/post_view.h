// The post view: a framed window on one open register that shows either a
// list of posts under a list screen format or one post as a form, and the
// register maintenance screen "EDITERA REGISTERINNEHÅLL" built on it.
//
// A view owns its work post, its current post and its open format file from
// OpenPostView to ClosePostView. It keeps a current post in the order of the
// register's current key (the view's sort order). Commands that change the
// register, the current post or the sort order report back by setting the
// redraw flag (frame, heading, labels) and the reload flag (rows, values);
// the next BrowsePostView repaints accordingly.
//
// Invariants between calls, once SetPostView succeeded:
//   - current_post holds post `current_number` (empty when it is 0);
//   - current_entry is the index entry of the current post (post 0 and an
//     empty key text for the empty post), the entry index steps start from;
//   - list formats: 1 <= current_row <= list_rows and current_row_text is
//     the current post's list row.
//
// Geometry: a full-width view has width 79 at left column 2; any other view
// is as wide as its list format + 1 at its own left column. The frame
// encloses columns x-1 .. x+width-1 and rows y-1 .. y+height; the inner area
// is columns x .. x+width-2 and rows y .. y+height-1. A list has headings on
// row y, a rule on y+1 and list_rows = height-2 rows of posts; the form
// shows `height` fields from `first_field`. Texts are cut at the inner
// area's right edge, so no row ever writes into the frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/register_access.h"
#include "maintenance/screen_format.h"
#include "registers/post.h"

namespace keyrental::maintenance {

// Key codes (200 + scan code for extended keys).
namespace keycode {
constexpr int kEnter = 13, kEsc = 27;
constexpr int kF1 = 259, kF2 = 260, kF3 = 261, kF4 = 262, kF8 = 266, kF9 = 267, kF10 = 268;
constexpr int kHome = 271, kUp = 272, kPgUp = 273, kLeft = 275, kRight = 277, kEnd = 279,
              kDown = 280, kPgDn = 281, kIns = 282, kDel = 283;
constexpr int kCtrlEnd = 317, kCtrlHome = 319;
constexpr int kAltS = 231, kAltD = 232, kAltF = 233, kAltG = 234, kAltN = 249;
}  // namespace keycode

constexpr int kUnset = -99;

struct PostView {
  int16_t handle = 0;
  int sort_order = kUnset;
  std::unique_ptr<registers::Post> work_post;
  std::unique_ptr<registers::Post> current_post;
  // The text of the last "SÖK NÄSTA" (Alt-N); empty when the view is opened.
  std::string find_text;
  int32_t current_number = kUnset;
  IndexEntry current_entry;
  std::string current_row_text;
  int current_row = 1;
  FormatFile format_file;
  int x = 2;
  int default_x = 2;
  int y = 1;
  int height = 1;
  int width = 79;
  int form_rows = 1;
  int list_width = 79;
  int list_rows = 0;
  ScreenFormat format;
  int format_number = kUnset;
  int first_field = 1;
  std::string title;
  bool full_width = false;
  bool status_line = false;
  bool frame = false;
  bool reload = false;
  bool redraw = false;

  PostView() = default;
  PostView(const PostView&) = delete;
  PostView& operator=(const PostView&) = delete;
};

// Results of SetPostView.
constexpr int kSetOk = 0;
constexpr int kSortOrderRefused = 1;
constexpr int kPostRefused = 2;
constexpr int kFormatRefused = 3;

// Allocates the two posts, creates the register's format file when there is
// none and opens it, and stores the geometry. The status-line flag is kept
// only with full width.
void OpenPostView(int16_t handle, PostView& view, bool full_width, bool status_line, bool frame,
                  int left, int top, int height);
// Applies sort order, post number and format number in this order; a
// negative argument leaves its item unchanged. Returns kSetOk or the first
// refusal. A register without posts is always shown in the form.
int SetPostView(PostView& view, int sort_order, int32_t post_number, int format_number);
// SetPostView for a view that has to show something: when the list format's
// slot is free (cleared in the format editor), the default list format
// built from the register description stands in for it, and a message on
// row 19 says so. Other refusals are returned as SetPostView returns them.
int SetPostViewOrDefault(PostView& view, int sort_order, int32_t post_number, int format_number);
// Draws what the flags ask for and reads keys until one of `exit_keys`
// arrives; returns that key (27 at once when not active). With
// `characters`, a typed field character also ends it and is returned
// (screen::ReadKeyCodeOrCharacter).
int BrowsePostView(PostView& view, const std::vector<int>& exit_keys, std::string_view title,
                   bool active, bool characters = false);
// Closes the format file and releases both posts.
void ClosePostView(PostView& view);

// The fields of a register as the formats see them.
std::vector<FieldInfo> FieldsOf(const registers::RegisterDescription& description);
// The default list format of an open register (name left empty).
ScreenFormat BuildBasFormat(int16_t handle);
// ListLine of a post under a format for an open register's description.
std::string ListLine(const ScreenFormat& format, const registers::Post& post,
                     const registers::RegisterDescription& description);

// The register maintenance screen for an open register; leaves it open.
void RegisterMaintenance(int16_t handle, int sort_order, int format_number,
                         std::string_view printer_directory);

// Menu entry of "Uppdatera ...register.": opens the register on drive "C"
// with `register_path` (e.g. "\ZEK\NYCKEL\DATA\NYCKREG"), selects the sort
// order, runs RegisterMaintenance with it, the format and the printer
// directory "C:\ZEK\PRINTER\", and closes the register again. The main
// program passes sort order 1 and format 0.
void RunRegisterMaintenance(std::string_view register_path, int sort_order = 1,
                            int format_number = 0);

// --- used by the commands (maintenance internals, also tested) ---------------

// Step the view's current entry forward / back up to n posts; returns the
// steps made. A failed step is undone by one step the other way.
int StepForward(PostView& view, int n);
int StepBack(PostView& view, int n);

enum class FillMode { kMiddle, kFirst, kLast };
// Fills the list rows from the index position (see BrowsePostView's list).
void FillList(PostView& view, FillMode mode);

// True when `key` is in the list before its first 0.
bool InExitList(int key, const std::vector<int>& exit_keys);

// The maintenance exit list: Esc, F1, F2, F3, F4, F8, F9, Alt-F, Alt-D,
// Alt-S, Alt-G, and Alt-N ("SÖK NÄSTA").
const std::vector<int>& MaintenanceExitKeys();

}  // namespace keyrental::maintenance
