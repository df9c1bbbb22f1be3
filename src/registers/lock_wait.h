// Waiting for a lock that another station holds: the one wait policy of the
// program.
//
// A call that meets another station's lock (a record-manager conflict
// number) is repeated after a sleep through the platform sleeper
// (platform/clock.h) that starts at 1 ms and doubles up to 50 ms, with
// jitter so that stations waiting for each other drift apart. Nothing spins.
// After 3 seconds of waiting the clerk sees "VÄNTAR PÅ ANNAN STATION ..."
// at column 1 of row 19, where the timed messages show (or the caller's own
// notice, for the tools); row 25 is not touched; the message goes
// when the wait ends. Where the caller says cancelling is safe, Esc during
// the wait cancels it: the call then returns kWaitCancelled and the caller
// backs out without writing.
//
// Time is counted as the sum of the sleeps asked for, so a test's sleeper
// that only records the time still sees the message come and the limits
// hold.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "recordmgr/status.h"

namespace keyrental::registers {

using recordmgr::Status;

// The result of a wait the clerk cancelled with Esc (not a record-manager
// number: those are positive).
constexpr int kWaitCancelled = -1;

constexpr int kFirstPauseMs = 1;
constexpr int kLongestPauseMs = 50;
constexpr int kNoticeAfterMs = 3000;

// The message shown on the screen while a wait lasts (code page 437).
extern const std::string kWaitMessage;           // "VÄNTAR PÅ ANNAN STATION ..."
extern const std::string kWaitMessageWithEsc;    // the same, with how to cancel

struct WaitOptions {
  // Esc ends the wait with kWaitCancelled (only where nothing is written yet).
  bool esc_cancels = false;
  // Give up after this many tries (0 = wait until the lock is free). The
  // single-user mode gives up: no other station can hold a lock there.
  int give_up_after_tries = 0;
  // Give up after this much waiting (0 = never).
  int give_up_after_ms = 0;
  // Called once when the wait has lasted kNoticeAfterMs, instead of the
  // screen message (the tools print a line); empty = the screen message.
  std::function<void()> long_wait_notice;
};

// One wait: Pause after each try that met the lock.
class LockWaiter {
 public:
  explicit LockWaiter(WaitOptions options);
  ~LockWaiter();  // removes the message when it is shown
  LockWaiter(const LockWaiter&) = delete;
  LockWaiter& operator=(const LockWaiter&) = delete;

  // Sleeps the next pause. False when the wait is over without the lock:
  // cancelled (cancelled() is then true) or a limit of the options reached.
  bool Pause();
  bool cancelled() const { return cancelled_; }
  // Milliseconds slept so far.
  int64_t waited_ms() const { return waited_ms_; }
  int tries() const { return tries_; }

 private:
  void ShowNotice();
  bool EscPressed();

  WaitOptions options_;
  int64_t waited_ms_ = 0;
  int tries_ = 0;
  int step_ms_ = kFirstPauseMs;
  uint32_t jitter_state_;
  bool notice_shown_ = false;
  bool screen_pushed_ = false;
  bool cancelled_ = false;
};

// The pause before try `step_ms` doubles: a value in [step*3/4, step], at
// least 1 ms, from the jitter state (advanced). For tests of the sequence.
int NextPause(int step_ms, uint32_t& jitter_state);

// Calls `attempt` (returning a Status) until it succeeds or fails with a
// number other than `conflict`; between tries the waiter pauses. A wait
// that ends without the lock returns the conflict number, or
// kWaitCancelled when the clerk cancelled.
template <class Attempt>
Status RetryWhileLocked(const WaitOptions& options, int conflict, Attempt attempt) {
  LockWaiter waiter(options);
  for (;;) {
    Status status = attempt();
    if (status.ok() || status.error != conflict) return status;
    if (!waiter.Pause()) return waiter.cancelled() ? Status{kWaitCancelled} : status;
  }
}

}  // namespace keyrental::registers
