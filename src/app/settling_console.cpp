#include "app/settling_console.h"

#include "registers/registers.h"

namespace keyrental::app {

void SettlingConsole::Present(const platform::TextPage& page, const platform::CursorState& cursor) {
  inner_.Present(page, cursor);
  // A page shown between transactions may be followed by a wait that reads
  // no key (a timed notice sleeps): the window ends here too. Inside a
  // transaction, with its registers held, this changes nothing.
  registers::SettleRegisters();
}

int SettlingConsole::ReadKeyByte() {
  if (!inner_.KeyWaiting()) registers::SettleRegisters();
  return inner_.ReadKeyByte();
}

bool SettlingConsole::KeyWaiting() {
  const bool waiting = inner_.KeyWaiting();
  if (!waiting) registers::SettleRegisters();
  return waiting;
}

bool SettlingConsole::TakeEscape() {
  const bool escape = inner_.TakeEscape();
  if (!escape) registers::SettleRegisters();
  return escape;
}

void SettlingConsole::Beep() { inner_.Beep(); }

bool SettlingConsole::ColourDisplay() { return inner_.ColourDisplay(); }

}  // namespace keyrental::app
