// System date and the sleeper seam.
#include "platform/clock.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace keyrental::platform {
namespace {

// Supplies the current date and performs waits, each through a function-local static that a setter
// can fill. A fixed date or an installed sleeper takes precedence; otherwise the system clock and
// a real thread sleep are used.
Date& FixedDate() {
  static Date date;
  return date;
}

std::function<void(int)>& Sleeper() {
  static std::function<void(int)> sleeper;
  return sleeper;
}

}  // namespace

Date Today() {
  if (FixedDate().year != 0) return FixedDate();
  time_t now = ::time(nullptr);
  struct tm local = {};
  ::localtime_r(&now, &local);
  return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void SetToday(Date date) { FixedDate() = date; }

void Sleep(int milliseconds) {
  if (Sleeper()) {
    Sleeper()(milliseconds);
    return;
  }
  // Zero and negative times return at once here, while an installed sleeper receives them
  // unchanged.
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetSleeper(std::function<void(int milliseconds)> sleeper) { Sleeper() = std::move(sleeper); }

}  // namespace keyrental::platform
