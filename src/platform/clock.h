// Today's date and waiting, behind seams that tests replace.
//
// `Today` reads the system clock (tests move it with faketime or SetToday).
// `Sleep` is how timed messages wait; the ScriptConsole tests install a
// sleeper that only records the time asked for.
#pragma once

#include <functional>

namespace keyrental::platform {

struct Date {
  int year = 0;   // four digits
  int month = 0;  // 1..12
  int day = 0;    // 1..31
};

Date Today();
// Fixes the date Today returns (tests); a default Date returns to the clock.
void SetToday(Date date);

// Waits `milliseconds` (through the installed sleeper).
void Sleep(int milliseconds);
// Installs a sleeper; an empty function returns to real sleeping.
void SetSleeper(std::function<void(int milliseconds)> sleeper);

}  // namespace keyrental::platform
