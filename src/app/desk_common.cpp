/*
 * Helpers the desk's tasks call around their own work: opening and closing a register, an exact
 * lookup on top of the register layer's prefix search, a date prompt that repeats until its answer
 * can be used, and text forms for printouts. They keep no state between calls; results go back
 * through return values and reference parameters.
 */
#include "app/desk_common.h"

#include "app/main_program.h"
#include "registers/loan_reports.h"
#include "screen/input_fields.h"
#include "screen/input_values.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "text/text.h"

namespace keyrental::app {

RegisterHandle OpenDeskRegister(std::string_view path, int16_t key) {
  RegisterHandle handle = 0;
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
  // Only the first post the search stops on is compared. On a mismatch `number` and `post` are
  // already filled with that other post, so callers have to go by the return value.
  return post.Field(field) == text;
}

std::string ReadDeskDate(int column, int row, std::string_view label, std::string_view initial,
                         int16_t& key) {
  constexpr int kDateLength = 6;
  std::string date(initial.substr(0, kDateLength));
  for (;;) {
    // The date field's own read; its check follows here, so that a new
    // attempt starts from the text typed.
    date = screen::ReadTextField(column, row, label, screen::kAfterLabel, screen::kAfterLabel, date,
                                 kDateLength, false, screen::kMarkUnderscores, true, key)
               .substr(0, kDateLength);
    if (key == screen::kKeyF1) {  // the date prompts have no help text
      screen::NoHelpText();
      continue;
    }
    // Esc leaves before the checks, so the text returned with it may be empty or no date; callers
    // test `key` first.
    if (key == screen::kKeyEsc) return date;
    if (date.empty() || !screen::IsValidShortDate(date)) {
      screen::Beep();
      continue;
    }
    // The calendar check has to come first: DeskDateAfter answers false for a text that is no date
    // and would let it through.
    if (DeskDateAfter(date, screen::ShortDateText())) {
      screen::PressAnyKey(kDateAfterToday);
      continue;
    }
    return date;
  }
}

bool DeskDay(std::string_view date, int32_t& day) { return registers::DayOfDate(date, day); }

// Day counts are compared because the texts sort wrongly across the century: "991231" is greater
// than "000101" as text, yet lies one day earlier.
bool DeskDateAfter(std::string_view a, std::string_view b) {
  int32_t day_a = 0, day_b = 0;
  return DeskDay(a, day_a) && DeskDay(b, day_b) && day_a > day_b;
}

std::string RightAligned(std::string_view text, int width) {
  std::string result;
  // "42" in width 5 gets three spaces. The size is cast to int so that the subtraction is signed.
  if (static_cast<int>(text.size()) < width) result = text::Spaces(width - static_cast<int>(text.size()));
  result += text;
  return result;
}

std::string DoubleRule() { return text::RepeatChar(72, screen::kDoubleHorizontal); }

}  // namespace keyrental::app
