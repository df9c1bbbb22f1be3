// Shared fixture of the field and table tests: a fresh screen toolkit on a
// scripted console, a sleeper that only records, and the page read as text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "text/cp437.h"
#include "screen/screen.h"
#include "screen/table_view.h"

namespace keyrental::screen::testing {

class FieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetConsole(&console_);
    InitScreen();
    platform::SetSleeper([this](int ms) {
      sleeps_.push_back(ms);
      // What the screen shows while a timed message waits.
      screens_while_sleeping_.push_back(PageText());
    });
  }
  void TearDown() override {
    platform::SetSleeper({});
    platform::SetConsole(nullptr);
  }

  // Row `row` of the toolkit's page now (not the last presented one), as
  // UTF-8, 80 columns.
  static std::string PageRow(int row) {
    std::string bytes;
    for (int column = 1; column <= kScreenColumns; ++column) {
      bytes.push_back(static_cast<char>(Page().at(column, row).character));
    }
    return text::Cp437ToUtf8(bytes);
  }
  static std::string PageText() {
    std::string text;
    for (int row = 1; row <= kScreenRows; ++row) text += PageRow(row) + "\n";
    return text;
  }
  // Row `row` of a text made by PageText.
  static std::string ScreenRow(const std::string& page_text, int row) {
    size_t start = 0;
    for (int r = 1; r < row; ++r) start = page_text.find('\n', start) + 1;
    return page_text.substr(start, page_text.find('\n', start) - start);
  }
  // `length` characters of the page from (column, row), as UTF-8.
  static std::string PageAt(int column, int row, int length) {
    std::string bytes;
    for (int i = 0; i < length; ++i) {
      bytes.push_back(static_cast<char>(Page().at(column + i, row).character));
    }
    return text::Cp437ToUtf8(bytes);
  }

  platform::ScriptConsole console_;
  std::vector<int> sleeps_;
  std::vector<std::string> screens_while_sleeping_;
};

}  // namespace keyrental::screen::testing
