// Test fixture for the screen toolkit: a scripted console, a fixed date, a
// recording sleeper and a freshly reset toolkit for every test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "text/cp437.h"
#include "screen/screen.h"
#include "support/recording_console.h"

namespace keyrental::screen::testing {

// Keeps every page the program presented, not only the last one.
using test_support::RecordingConsole;

// One row of a page as UTF-8.
inline std::string RowOf(const platform::TextPage& page, int row) {
  std::string bytes;
  for (int column = 1; column <= platform::kScreenColumns; ++column) {
    bytes.push_back(static_cast<char>(page.at(column, row).character));
  }
  return text::Cp437ToUtf8(bytes);
}

// Row of the toolkit's page as UTF-8 (80 columns).
inline std::string Row(int row) { return RowOf(Page(), row); }

// `text` (UTF-8) placed at `column` of an otherwise blank 80-column row.
inline std::string RowWith(int column, const std::string& text) {
  std::string row(static_cast<size_t>(column - 1), ' ');
  row += text;
  std::string cp437 = text::Utf8ToCp437(row);
  if (cp437.size() < 80) row += std::string(80 - cp437.size(), ' ');
  return row;
}

// Attribute of the colour entry in colour mode.
inline uint8_t ColourAttribute(int foreground, int background) {
  return static_cast<uint8_t>(((background % 8) << 4) | (foreground & 15));
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("COLORMODE");
    platform::SetConsole(&console);
    platform::SetToday({1991, 5, 7});
    platform::SetSleeper([this](int ms) {
      sleeps.push_back(ms);
      if (on_sleep) on_sleep();
    });
    InitScreen();
  }
  void TearDown() override {
    platform::SetConsole(nullptr);
    platform::SetToday({});
    platform::SetSleeper({});
    ::unsetenv("COLORMODE");
  }

  uint8_t AttributeAt(int column, int row) const { return Page().at(column, row).attribute; }
  uint8_t CharAt(int column, int row) const { return Page().at(column, row).character; }

  RecordingConsole console;
  std::vector<int> sleeps;
  std::function<void()> on_sleep;
};

}  // namespace keyrental::screen::testing
