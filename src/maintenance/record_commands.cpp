// Register, edit, search, find next, delete, duplicate, go to post number.
#include <algorithm>
#include <string>

#include "maintenance/commands.h"
#include "maintenance/post_form.h"
#include "registers/desk_rules.h"
#include "registers/registers.h"
#include "screen/input_fields.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "text/text.h"

namespace keyrental::maintenance {
namespace {

// CP437: 0x18 up, 0x19 down, 0x11 0xD9 the Enter sign, 0x84 ä, 0x86 å,
// 0x8F Å, 0x94 ö, 0x8E Ä, 0x99 Ö.
const char kRegisterTitle[] = "REGISTRERA POST";
const char kEditTitle[] = "EDITERA POST";
const char kSearchTitle[] = "S\x99K POST";
const char kDeleteTitle[] = "TA BORT POST";
const char kGoToTitle[] = "V\x8ELJ POSTNR";
const char kFindTitle[] = "S\x99K N\x8ESTA";
const char kBack[] = "ESC=\x8Fterg\x86";

const char kDeleteFailed[] = "RADERING HAR EJ FUNGERAT!!";
const char kIllegalNumber[] = "POSTNUMRET EJ LEGALT!!";
const char kSearching[] = "S\x99KNING P\x8FG\x8FR !!";
const char kNotFound[] = "FINNS EJ !!";
const char kNoOtherFound[] = "HITTAR EJ FLER !";
constexpr int kFindTextMax = 50;
constexpr int kMessageSeconds = 3;
constexpr int kNotFoundSeconds = 2;

// The commands rely on these being the only two exits: RegisterPosts loops until Esc, and the
// others take every key but F10 as giving up.
const std::vector<int> kFormExitKeys{keycode::kF10, keycode::kEsc};

void Header(std::string_view title) {
  screen::FullScreenWindow();
  screen::ScreenHeader(screen::DateText(), title, OrganisationName());
}

// The caller supplies only the F10 text, because that key registers in two commands and searches
// in the third. The colour is saved and put back so that drawing the bar leaves the caller's
// colour in force.
void FormLegend(std::string_view f10_text) {
  screen::KeyHelpTable table;
  table[0] = {"\x18=F\x94reg. f\x84lt", "\x11\xD9,\x19=N\x84sta  f\x84lt", std::string(f10_text), ""};
  table[1] = {"Home=1:a rad", "End=sista rad", "", kBack};
  screen::ColourEntry saved = screen::SaveColour();
  screen::KeyHelpBar(table, 2);
  screen::RestoreColour(saved);
}

void BackLegend() {
  screen::KeyHelpTable table;
  table[0] = {kBack, "", "", ""};
  screen::ColourEntry saved = screen::SaveColour();
  screen::KeyHelpBar(table, 1);
  screen::RestoreColour(saved);
}

// The legend of "SÖK NÄSTA".
void FindLegend() {
  screen::KeyHelpTable table;
  table[0] = {"\x11\xD9,AltN=S\x94k n\x84sta", "", "", kBack};
  screen::ColourEntry saved = screen::SaveColour();
  screen::KeyHelpBar(table, 1);
  screen::RestoreColour(saved);
}

// The row is cleared in the Normal colour so that no message colour stays behind on it, and the
// caller's colour is then restored.
void ClearRow(int row) {
  screen::ColourEntry saved = screen::SaveColour();
  screen::SetColour(screen::Normal);
  screen::ClearLines(row, row);
  screen::RestoreColour(saved);
}

void Message(std::string_view text) { screen::TimedMessage(1, kMessageRow, text, kMessageSeconds, true); }

void ClearViewArea(const PostView& view) {
  // Format 0 is the form and kUnset is negative, so blanks are written only over a list.
  if (view.format_number <= 0) return;
  screen::ColourEntry saved = screen::SaveColour();
  screen::SetColour(screen::Normal);
  // One less than the width keeps the blanks inside the frame: with x = 2 and width = 79, 78
  // blanks fill columns 2 to 79.
  std::string blanks = text::Spaces(view.width - 1);
  for (int row = view.y; row < view.y + view.height; ++row) screen::WriteAt(view.x, row, blanks);
  screen::RestoreColour(saved);
}

// Edits the given post in place and returns the key that ended the form. The list is blanked
// first, since its rows could otherwise show around the fields.
int EditInView(PostView& view, registers::Post& post) {
  ClearViewArea(view);
  return EditPostForm(view.handle, view.x, view.y, view.form_rows, post, kFormExitKeys, false, "");
}

// The search pattern in the view's area: empty fields mean any value.
int EditPatternInView(PostView& view, registers::Post& pattern) {
  ClearViewArea(view);
  return EditQueryForm(view.handle, view.x, view.y, view.form_rows, pattern, kFormExitKeys, false, "");
}

// The index entry of the view's current post for the current key.
void SyncEntry(PostView& view) {
  // The key text is built from the fields of current_post, so number and post must both be up to
  // date before this runs.
  if (view.current_number > 0) {
    view.current_entry = {view.current_number,
                          registers::BuildKeyText(DescriptionOf(view.handle), *view.current_post,
                                                  CurrentKeyOf(view.handle))};
  } else {
    view.current_entry = IndexEntry{};
  }
}

// Whether some field of `post` holds `folded` (a text::FoldText result).
bool PostHolds(const PostView& view, const registers::Post& post, std::string_view folded) {
  int fields = std::clamp<int>(DescriptionOf(view.handle).field_count, 0, registers::kMaxFields);
  for (int field = 1; field <= fields; ++field) {
    if (text::ContainsFolded(post.Field(field), folded)) return true;
  }
  return false;
}

// Walks the current sort order from the entry after the view's current post
// to the end, then from the first entry up to the current post, for a post
// that holds `folded`; one post buffer (`post`) for the whole walk. True
// with the post in `post` and its entry in `found`.
bool FindPostHolding(const PostView& view, std::string_view folded, registers::Post& post,
                     IndexEntry& found) {
  const int32_t start = view.current_number;
  IndexEntry entry = view.current_entry;
  bool wrapped = start <= 0;  // from the empty post one pass over the order is all
  if (wrapped) {
    ClearIndex(view.handle);
    entry = IndexEntry{};
  }
  for (;;) {
    if (!NextIndexEntry(view.handle, entry)) {
      if (wrapped) return false;
      wrapped = true;
      ClearIndex(view.handle);
      entry = IndexEntry{};
      continue;
    }
    if (wrapped && entry.post == start) return false;
    registers::ReadPost(view.handle, entry.post, post);
    if (post.header == 0 && PostHolds(view, post, folded)) {
      found = entry;
      return true;
    }
  }
}

// Positions the index at the current post and asks for a full repaint.
void Reposition(PostView& view) {
  // Both this call and SyncEntry read current_number and current_post, so a command sets that pair
  // first and repositions last.
  registers::PositionAtPost(view.handle, view.current_number, *view.current_post);
  SyncEntry(view);
  view.redraw = true;
  view.reload = true;
}

// A yes/no question on the message row; true for J or j with Enter.
bool AskYes(std::string_view question) {
  screen::KeyCode key = 0;
  std::string answer;
  do {
    answer = screen::ReadTextField(1, kMessageRow, question, screen::kAfterLabel, screen::kAfterLabel,
                                   "", 1, true, screen::kMarkBlanks, false, key);
  } while (key != screen::kKeyEnter && key != screen::kKeyEsc);
  // Esc means no even when J has been typed, and so does Enter on an empty field.
  return key == screen::kKeyEnter && (answer == "J" || answer == "j");
}

// Adds a post and makes it current, held as stored (fields cut to width).
// The clerk may cancel the wait for another station's lock with Esc: then
// nothing is added and the current post stays. A post the desk's rules
// refuse (a number in use, a mark against the loans) is not added either;
// the message says why. True when it was added.
bool AddAndMakeCurrent(PostView& view, registers::Post& post) {
  registers::DeskChange change(view.handle, registers::WaitMode::kEscCancels);
  if (!change.ready()) return false;
  if (std::string refused = change.CheckAdd(post); !refused.empty()) {
    Message(refused);
    return false;
  }
  int32_t number = 0;
  if (!registers::AddPost(view.handle, number, post, registers::WaitMode::kEscCancels).ok()) {
    return false;
  }
  view.current_number = number;
  *view.current_post = registers::StoredForm(DescriptionOf(view.handle), post);
  return true;
}

// Whether the current post is stored as the view holds it (live, the same
// fields); another station may have changed or deleted it.
bool StillStored(const PostView& view) {
  std::unique_ptr<registers::Post> stored = registers::NewPost();
  registers::ReadPost(view.handle, view.current_number, *stored);
  return stored->header == 0 && registers::PostsEqual(view.handle, *stored, *view.current_post);
}

// Stores the edited copy of the current post when the desk's rules allow
// it (otherwise the message says why and nothing is written); it becomes
// the current post. Esc during the wait for another station's lock writes
// nothing.
void StoreEdited(PostView& view, const registers::Post& edited) {
  registers::DeskChange change(view.handle, registers::WaitMode::kEscCancels);
  if (!change.ready()) return;
  registers::Post stored = registers::StoredForm(DescriptionOf(view.handle), edited);
  if (std::string refused = change.CheckUpdate(view.current_number, *view.current_post, stored);
      !refused.empty()) {
    Message(refused);
    return;
  }
  registers::Status updated = registers::UpdatePost(view.handle, view.current_number, stored,
                                                    *view.current_post,
                                                    registers::WaitMode::kEscCancels);
  if (updated.ok()) {
    *view.current_post = stored;
  } else if (updated.error == registers::kPostChanged) {
    // Another station changed it (the layer said so): show what is stored now.
    registers::ReadPost(view.handle, view.current_number, *view.current_post);
    view.reload = true;
  }
}

}  // namespace

std::string OrganisationName() { return "KQ"; }

void RegisterPosts(PostView& view) {
  Header(kRegisterTitle);
  FormLegend("F10=Registrera");
  std::unique_ptr<registers::Post> post = registers::NewPost();
  int key = 0;
  bool fresh = true;
  do {
    // A refused post comes back in the form as it was typed.
    if (fresh) registers::ClearPost(*post);
    key = EditInView(view, *post);
    fresh = key == keycode::kF10 && AddAndMakeCurrent(view, *post);
  } while (key != keycode::kEsc);
  Reposition(view);
  registers::FreePost(post);
}

void EditCurrentPost(PostView& view) {
  if (view.current_number == 0) return;
  Header(kEditTitle);
  FormLegend("F10=Registrera");
  std::unique_ptr<registers::Post> copy = registers::NewPost();
  *copy = *view.current_post;
  int key = EditInView(view, *copy);
  if (key == keycode::kF10) StoreEdited(view, *copy);
  Reposition(view);
  registers::FreePost(copy);
}

// Repeats pattern and search until a post is found or the clerk leaves. The pattern lives in
// work_post and is not cleared here, so after a miss the form opens with the values last typed.
void SearchPostCommand(PostView& view) {
  Header(kSearchTitle);
  FormLegend("F10=S\x94k");
  bool found = false;
  for (;;) {
    int key = EditPatternInView(view, *view.work_post);
    if (key != keycode::kF10) break;
    {
      screen::ColourEntry saved = screen::SaveColour();
      screen::SetColour(screen::Notice);
      // Written straight to the screen, not as a timed message, because it has to stand there
      // while SearchPost runs.
      screen::WriteAt(1, kMessageRow, " " + text::Justify(kSearching, 20, 'V') + " ");
      screen::RestoreColour(saved);
    }
    int32_t number = 0;
    registers::SearchPost(view.handle, *view.work_post, number, found);
    if (found) {
      view.current_number = number;
      registers::ReadPost(view.handle, number, *view.current_post);
      SyncEntry(view);
      break;
    }
    screen::TimedMessage(1, kMessageRow, text::Justify(kNotFound, 20, 'V'), kNotFoundSeconds, true);
    screen::ColourEntry saved = screen::SaveColour();
    screen::SetColour(screen::Normal);
    screen::ClearLines(kMessageRow, screen::kScreenRows);
    screen::RestoreColour(saved);
  }
  // A failed search leaves the index past the post it examined; the view
  // goes on from the post it shows.
  if (!found) registers::PositionAtPost(view.handle, view.current_number, *view.current_post);
  view.redraw = true;
  view.reload = true;
  ClearRow(kMessageRow);
}

void FindNextPost(PostView& view) {
  Header(kFindTitle);
  FindLegend();
  screen::KeyCode key = 0;
  std::string text = view.find_text;
  do {
    text = screen::ReadTextField(1, kMessageRow, "S\x94ktext: ", screen::kAfterLabel, screen::kAfterLabel,
                                 text, kFindTextMax, false, screen::kMarkBlanks, true, key);
  } while (key != screen::kKeyEnter && key != screen::kKeyEsc && key != keycode::kAltN);
  ClearRow(kMessageRow);
  if (key == screen::kKeyEsc || text.empty()) return;
  view.find_text = text;
  const std::string folded = text::FoldText(text);
  std::unique_ptr<registers::Post> post = registers::NewPost();
  IndexEntry found;
  if (FindPostHolding(view, folded, *post, found)) {
    view.current_number = found.post;
    *view.current_post = *post;
  } else {
    Message(view.current_number > 0 && PostHolds(view, *view.current_post, folded) ? kNoOtherFound
                                                                                    : kNotFound);
  }
  Reposition(view);
  registers::FreePost(post);
}

void DeleteCurrentPost(PostView& view) {
  if (view.current_number == 0) return;
  Header(kDeleteTitle);
  BackLegend();
  std::unique_ptr<registers::Post> next = registers::NewPost();
  if (AskYes("Skall posten tagas bort ?")) {
    registers::DeskChange change(view.handle, registers::WaitMode::kEscCancels);
    std::string refused;
    if (change.ready()) refused = change.CheckDelete(view.current_number, *view.current_post);
    if (!refused.empty()) {
      Message(refused);
    } else if (change.ready()) {
      int32_t next_number = 0;
      if (!change.has_rules()) {
        registers::ReadNextPost(view.handle, next_number, *next);
      } else if (StillStored(view)) {
        // The checks moved the index: the post that follows is found from the current one.
        registers::PositionAtPost(view.handle, view.current_number, *view.current_post);
        registers::ReadNextPost(view.handle, next_number, *next);
      }  // else DeletePost refuses: another station changed the post
      registers::Status deleted = registers::DeletePost(
          view.handle, view.current_number, *view.current_post, registers::WaitMode::kEscCancels);
      if (deleted.ok()) {
        view.current_number = next_number;
        *view.current_post = *next;
      } else if (deleted.error == registers::kPostChanged) {
        registers::ReadPost(view.handle, view.current_number, *view.current_post);
        view.reload = true;
      } else if (deleted.error != registers::kWaitCancelled) {
        Message(kDeleteFailed);
      }
    }
    Reposition(view);
  }
  ClearRow(kMessageRow);
  registers::FreePost(next);
}

// Makes the numbered post current, or the empty post for 0 and below. A refused number returns
// false before the view is touched.
bool GoToPost(PostView& view, int32_t number) {
  if (number > 0) {
    int32_t header = 0;
    // The header counts only once the record could be read: 0 marks a live post, while a deleted
    // one holds a chain link and is refused.
    if (!TestRecord(view.handle, number, &header) || header != 0) {
      Message(kIllegalNumber);
      return false;
    }
    registers::ReadPost(view.handle, number, *view.current_post);
    view.current_number = number;
  } else {
    registers::ClearPost(*view.current_post);
    view.current_number = 0;
  }
  Reposition(view);
  return true;
}

void GoToPostNumber(PostView& view) {
  Header(kGoToTitle);
  BackLegend();
  screen::KeyCode key = 0;
  int32_t number = 0;
  do {
    number = screen::ReadIntegerField(1, kMessageRow, "Ange postnr: ", screen::kAfterLabel,
                                      screen::kAfterLabel, 0, 0, 9999, 4, screen::kMarkBlanks, false,
                                      key);
  } while (key != screen::kKeyEnter && key != screen::kKeyEsc);
  if (key == screen::kKeyEnter) {
    if (number > 0) {
      GoToPost(view, number);
    } else if (view.format_number > 0) {
      // Enter on 0 means the first post in a list, whereas the form below shows the empty post.
      GoToPost(view, registers::FirstPost(view.handle, 1));
    } else {
      view.current_number = 0;
      registers::ClearPost(*view.current_post);
      // With the position nowhere, the next step forward gives the first entry and the next step
      // back the last.
      registers::RewindKey(view.handle);
      view.current_entry = IndexEntry{};
      view.redraw = true;
      view.reload = true;
    }
  }
  ClearRow(kMessageRow);
}

void DuplicateCurrentPost(PostView& view) {
  if (AskYes("Skall posten dubbleras ?")) {
    // AddAndMakeCurrent takes its post by non-const reference and then assigns current_post, so it
    // is handed a separate copy.
    registers::Post copy = *view.current_post;
    AddAndMakeCurrent(view, copy);
    Reposition(view);
  }
  ClearRow(kMessageRow);
}

}  // namespace keyrental::maintenance
