/*
 * Wraps the register and date-field calls that the desk's tasks share. A task opens a register
 * with its key selected, searches it through FindPostExactly and closes it again; the remaining
 * functions prompt for a date or build text for printouts.
 */
#include "app/desk_common.h"

#include "app/main_program.h"
#include "screen/input_fields.h"
#include "screen/input_values.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "text/text.h"

namespace keyrental::app {

RegisterHandle OpenDeskRegister(std::string_view path, int16_t key) {
  RegisterHandle handle = 0;
  // The key is selected only on an open register; otherwise the handle is returned as the open
  // call left it.
  if (registers::OpenRegister(handle, path, kRegisterDrive[0]).ok()) {
    registers::SelectKey(handle, key);
  }
  return handle;
}

void CloseDeskRegister(RegisterHandle& handle) { (void)registers::CloseRegister(handle); }

bool FindPostExactly(RegisterHandle handle, int field, std::string_view text, int32_t& number,
                     Post& post) {
  bool found = false;
  number = 0;
  registers::SearchPostByText(handle, text, number, found);
  if (!found) return false;
  registers::ReadPost(handle, number, post);
  return post.Field(field) == text;
}

std::string ReadDeskDate(int column, int row, std::string_view label, std::string_view initial,
                         int16_t& key) {
  std::string date(initial.substr(0, 6));
  for (;;) {
    date = screen::ReadDateField(column, row, label, date, true, key).substr(0, 6);
    if (key == screen::kKeyF1) {  // the date prompts have no help text
      screen::NoHelpText();
      continue;
    }
    // Esc returns the date unchecked, so callers must look at `key` before using it. A rejected
    // date becomes the next prompt's initial text.
    if (key == screen::kKeyEsc || (!date.empty() && screen::IsValidShortDate(date))) return date;
    screen::Beep();
  }
}

std::string RightAligned(std::string_view text, int width) {
  std::string result;
  // "7" in width 3 gets two spaces in front; the test keeps the count passed to Spaces positive.
  if (static_cast<int>(text.size()) < width) result = text::Spaces(width - static_cast<int>(text.size()));
  result += text;
  return result;
}

std::string DoubleRule() { return text::RepeatChar(72, screen::kDoubleHorizontal); }

}  // namespace keyrental::app
