/*
 * Runs a caller's work against the registers on a console of its own and reduces every reported
 * outcome to one string. Key reads during the work collect box texts, which are joined to any stop
 * reason afterwards.
 */
#include "repair_layer.h"

#include "platform/program_exit.h"
#include "recordmgr/recordmgr.h"
#include "registers/registers.h"
#include "screen/screen.h"
#include "text/cp437.h"

namespace keyrental::admin::repair {

int BoxRecorder::ReadKeyByte() {
  const platform::TextPage& p = page();
  std::string text;
  for (int column = 2; column <= 79; ++column) {
    text += static_cast<char>(p.at(column, 12).character);
  }
  size_t first = text.find_first_not_of(' ');
  size_t last = text.find_last_not_of(' ');
  // A blank row adds nothing, so a key read with no text there does not count as a message.
  if (first != std::string::npos) boxes_.push_back(text.substr(first, last - first + 1));
  return 13;
}

std::string WithRegisterLayer(const std::function<void()>& work) {
  BoxRecorder console;
  platform::Console* previous = &platform::CurrentConsole();
  platform::SetConsole(&console);
  screen::InitScreen();
  std::string stop;
  try {
    recordmgr::InitRecordManager();
    registers::ZEKINIT(recordmgr::FreeMemory() - recordmgr::PageBudget(), false);
    work();
    (void)registers::CloseAllRegisters();  // a failed close shows a box, reported below
  } catch (const platform::ProgramExit&) {
    stop = "the register layer stopped";
  } catch (const platform::RuntimeError& e) {
    stop = "run-time error " + std::to_string(e.number) + ": " + e.what;
  }
  for (const std::string& box : console.boxes()) {
    // Boxes alone make the result non-empty: A and B give "message: A; message: B".
    stop += (stop.empty() ? "message: " : "; message: ") + text::Cp437ToUtf8(box);
  }
  // The recorder is a local, so the earlier console must be current again before it is destroyed.
  platform::SetConsole(previous);
  return stop;
}

}  // namespace keyrental::admin::repair
