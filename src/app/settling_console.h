// The desk's console: before the desk waits for the clerk, the registers
// the last transaction left locked in the journal's window are settled
// (registers::SettleRegisters), so that no window outlasts the clerk's
// pause and other stations get the registers in between.
#pragma once

#include "platform/console.h"

namespace keyrental::app {

class SettlingConsole : public platform::Console {
 public:
  explicit SettlingConsole(platform::Console& inner) : inner_(inner) {}

  // After the page is shown the registers are settled: a timed notice then
  // sleeps without reading keys.
  void Present(const platform::TextPage& page, const platform::CursorState& cursor) override;
  // A read with no key waiting would block: the registers are settled first.
  int ReadKeyByte() override;
  // A poll that finds no key is a wait loop (a timed notice, a lock wait):
  // the same.
  bool KeyWaiting() override;
  bool TakeEscape() override;
  void Beep() override;
  bool ColourDisplay() override;

 private:
  platform::Console& inner_;
};

}  // namespace keyrental::app
