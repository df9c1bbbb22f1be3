// Fixture of the browser and command tests: a temporary data root with
// registers made through the register layer, a scripted console, a fixed
// date and a sleeper that only records.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "text/cp437.h"
#include "platform/dos_names.h"
#include "recordmgr/recordmgr.h"
#include "registers/create.h"
#include "registers/registers.h"
#include "screen/screen.h"
#include "support/temp_root.h"

namespace keyrental::maintenance::testing {

inline std::string DataDirectory() { return "\\ZEK\\NYCKEL\\DATA\\"; }

// A register of `widths` text fields named F1, F2, ... with key 1 over
// field 1 (its width) and, when `second_key`, key 2 over field 2, then 1.
inline registers::RegisterLayout TextFieldsLayout(std::vector<int> widths, bool second_key = false) {
  registers::RegisterLayout layout;
  for (size_t i = 0; i < widths.size(); ++i) {
    layout.fields.push_back({"F" + std::to_string(i + 1), widths[i], 'S'});
  }
  layout.keys.push_back({{{1, std::min(widths[0], 30)}}, false, true});
  if (second_key) {
    layout.keys.push_back({{{2, std::min(widths[1], 20)}, {1, std::min(widths[0], 10)}}, false, true});
  }
  return layout;
}

// An 80-column row (UTF-8) with `parts` (UTF-8) placed at their columns.
inline std::string Line(std::initializer_list<std::pair<int, std::string>> parts) {
  std::string bytes(80, ' ');
  for (const auto& [column, text] : parts) {
    std::string cp437 = text::Utf8ToCp437(text);
    bytes.replace(static_cast<size_t>(column - 1), cp437.size(), cp437);
  }
  return text::Cp437ToUtf8(bytes);
}

// `count` copies of a UTF-8 character.
inline std::string Repeat(const std::string& character, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += character;
  return text;
}

class MaintenanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("COLORMODE");
    temp_root_.emplace("mnt");
    root_ = temp_root_->path();
    temp_root_->MakeDataDirectory('C');
    platform::SetConsole(&console);
    platform::SetToday({1991, 5, 7});
    platform::SetSleeper([this](int ms) {
      sleeps.push_back(ms);
      texts_while_sleeping.push_back(PageText());
    });
    screen::InitScreen();
    recordmgr::ResetRecordManagerForTest();
    registers::ResetRegistersForTest();
    recordmgr::InitRecordManager();
    registers::ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, false);
  }

  void TearDown() override {
    EXPECT_EQ(registers::CloseAllRegisters().error, 0);
    registers::ResetRegistersForTest();
    recordmgr::ResetRecordManagerForTest();
    platform::SetConsole(nullptr);
    platform::SetToday({});
    platform::SetSleeper({});
    temp_root_.reset();
  }

  // Creates register NAME in the data directory and opens it with key 1.
  registers::RegisterHandle MakeRegister(const std::string& name, const registers::RegisterLayout& layout) {
    std::string path = DataDirectory() + name;
    std::string failure = registers::CreateRegister("C:" + path, layout);
    EXPECT_EQ(failure, "");
    registers::RegisterHandle handle = 0;
    EXPECT_EQ(registers::OpenRegister(handle, path, 'C').error, 0);
    EXPECT_GT(handle, 0);
    registers::SelectKey(handle, 1);
    return handle;
  }

  int32_t Add(registers::RegisterHandle handle, std::vector<std::string> fields) {
    registers::Post post;
    for (size_t i = 0; i < fields.size(); ++i) post.field[i] = fields[i];
    int32_t number = 0;
    EXPECT_EQ(registers::AddPost(handle, number, post).error, 0);
    return number;
  }

  // Post numbers in key `key` order.
  std::vector<std::string> FieldInOrder(registers::RegisterHandle handle, int key, int field) {
    std::vector<std::string> values;
    registers::SelectKey(handle, static_cast<int16_t>(key));
    registers::Post post;
    int32_t number = 0;
    for (;;) {
      registers::ReadNextPost(handle, number, post);
      if (number == 0) break;
      values.push_back(post.Field(field));
    }
    return values;
  }

  std::string HostFile(const std::string& name) { return root_ + "/C/ZEK/NYCKEL/DATA/" + name; }

  // Row of the toolkit's page now, as UTF-8 (80 columns).
  static std::string Row(int row) {
    std::string bytes;
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      bytes.push_back(static_cast<char>(screen::Page().at(column, row).character));
    }
    return text::Cp437ToUtf8(bytes);
  }
  // Row cut at its last non-blank character.
  static std::string Trimmed(int row) {
    std::string text = Row(row);
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
  }
  static std::string PageText() {
    std::string text;
    for (int row = 1; row <= platform::kScreenRows; ++row) text += Row(row) + "\n";
    return text;
  }
  static uint8_t AttributeAt(int column, int row) { return screen::Page().at(column, row).attribute; }
  // The attribute a role gives in colour mode.
  static uint8_t RoleAttribute(screen::ColourRole role) {
    screen::ColourEntry colour = screen::RoleColour(role);
    return static_cast<uint8_t>(((colour.background % 8) << 4) | (colour.foreground & 15));
  }

  platform::ScriptConsole console;
  std::vector<int> sleeps;
  std::vector<std::string> texts_while_sleeping;
  std::optional<test_support::TempDataRoot> temp_root_;
  std::string root_;
};

}  // namespace keyrental::maintenance::testing
