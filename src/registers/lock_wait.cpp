// The wait policy: back-off, the long-wait message, Esc.
#include "registers/lock_wait.h"

#include <algorithm>

#include "platform/clock.h"
#include "recordmgr/recordmgr.h"
#include "screen/messages.h"
#include "screen/screen.h"

namespace keyrental::registers {
namespace {

// Paces the retries of a call that met another station's lock. RetryWhileLocked calls Pause after
// each such try; Pause first checks the limits and Esc, then sleeps and shows the notice once the
// sum of sleeps is long enough. The notice pushes a screen, which the destructor pops, so the
// waiter must live as long as the wait.
constexpr int kEsc = 27;
// The row of the timed messages; row 25 holds the legend's frame, whose
// last cell is never written.
constexpr int kMessageRow = screen::kTimedMessageRow;

uint32_t NextRandom(uint32_t& state) {
  // xorshift32: enough to spread the stations' pauses.
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

uint32_t JitterSeed(const void* self) {
  // Different stations, and different waits of one station, start apart.
  uint32_t seed = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(self) >> 4);
  seed ^= static_cast<uint32_t>(recordmgr::StationNumber()) * 2654435761u;
  // A xorshift state of 0 stays 0 for good, which would end the jitter, so it is replaced.
  return seed == 0 ? 0x9e3779b9u : seed;
}

}  // namespace

const std::string kWaitMessage = "V\x8ENTAR P\x8F" " ANNAN STATION ...";
const std::string kWaitMessageWithEsc = kWaitMessage + " ESC AVBRYTER !";

int NextPause(int step_ms, uint32_t& jitter_state) {
  // Step 8 gives low 6 and span 3, so 6 to 8 ms; step 1 gives 3/4 = 0, raised to 1, and span 1.
  int low = std::max(1, step_ms * 3 / 4);
  int span = step_ms - low + 1;
  return low + static_cast<int>(NextRandom(jitter_state) % static_cast<uint32_t>(span));
}

LockWaiter::LockWaiter(WaitOptions options)
    : options_(std::move(options)), jitter_state_(JitterSeed(this)) {}

LockWaiter::~LockWaiter() {
  if (screen_pushed_) {
    screen::PopScreen();
    screen::PresentScreen();
  }
}

bool LockWaiter::Pause() {
  ++tries_;
  // The try is counted before this test, so a limit of 1 gives up without sleeping.
  if (options_.give_up_after_tries > 0 && tries_ >= options_.give_up_after_tries) return false;
  if (options_.give_up_after_ms > 0 && waited_ms_ >= options_.give_up_after_ms) return false;
  // Until the notice is shown, keys are left unread in the queue.
  if (notice_shown_ && options_.esc_cancels && EscPressed()) {
    cancelled_ = true;
    return false;
  }
  int pause = NextPause(step_ms_, jitter_state_);
  step_ms_ = std::min(step_ms_ * 2, kLongestPauseMs);
  platform::Sleep(pause);
  waited_ms_ += pause;
  if (!notice_shown_ && waited_ms_ >= kNoticeAfterMs) ShowNotice();
  return true;
}

void LockWaiter::ShowNotice() {
  notice_shown_ = true;
  if (options_.long_wait_notice) {
    options_.long_wait_notice();
    return;
  }
  screen::ColourEntry colour = screen::SaveColour();
  screen::SavedWindow window = screen::GetWindow();
  screen::FullScreenWindow();
  screen::PushScreen();
  // Stays false with the caller's own notice, so the destructor then pops nothing.
  screen_pushed_ = true;
  screen::SetColour(screen::Alert);
  screen::WriteAt(1, kMessageRow, options_.esc_cancels ? kWaitMessageWithEsc : kWaitMessage);
  screen::PresentScreen();
  screen::SetWindowFrom(window);
  screen::RestoreColour(colour);
}

bool LockWaiter::EscPressed() {
  bool esc = false;
  // Reads the queue empty: other keys typed during the wait are dropped.
  while (screen::KeyWaiting()) {
    int byte = screen::ReadKeyByte();
    if (byte == 0) {
      if (screen::KeyWaiting()) screen::ReadKeyByte();  // an extended key: ignored whole
    } else if (byte == kEsc) {
      esc = true;
    }
  }
  return esc;
}

}  // namespace keyrental::registers
