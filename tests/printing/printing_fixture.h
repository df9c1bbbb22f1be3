// Test fixture for printing: a temporary data root that is also the
// working directory (PRINTFIL.DAT lands there), no printer variables set,
// a scripted console and a freshly reset printing subsystem per test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "text/cp437.h"
#include "platform/dos_names.h"
#include "printing/printer_choice.h"
#include "screen/screen.h"
#include "support/recording_console.h"
#include "support/temp_root.h"

namespace keyrental::printing::testing {

namespace fs = std::filesystem;

// Keeps every page presented, so a test can look at a box that is gone.
using test_support::RecordingConsole;

inline std::string RowOf(const platform::TextPage& page, int row) {
  std::string bytes;
  for (int column = 1; column <= platform::kScreenColumns; ++column) {
    bytes.push_back(static_cast<char>(page.at(column, row).character));
  }
  return text::Cp437ToUtf8(bytes);
}

inline std::string Bytes(std::initializer_list<int> codes) {
  std::string text;
  for (int code : codes) text.push_back(static_cast<char>(code));
  return text;
}

// Printable form of a byte string for failure messages.
inline std::string Show(const std::string& bytes) {
  std::ostringstream out;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      out << c;
    } else {
      out << "<" << static_cast<int>(c) << ">";
    }
  }
  return out.str();
}

}  // namespace keyrental::printing::testing

namespace keyrental::printing {
// Readable failure output for printer list entries.
inline void PrintTo(const PrinterEntry& entry, std::ostream* out) {
  *out << "{\"" << testing::Show(entry.display_name) << "\", \"" << testing::Show(entry.base) << "\"}";
}
}  // namespace keyrental::printing

namespace keyrental::printing::testing {

class PrintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_root_.emplace("printing");
    root_ = temp_root_->path();
    fs::create_directories(root_ / "C" / "ZEK" / "PRINTER");
    work_directory_.emplace(root_.string());
    for (const char* variable : kVariables) {
      const char* value = ::getenv(variable);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      if (std::string(variable) != "PATH") ::unsetenv(variable);
    }
    platform::SetConsole(&console);
    platform::SetSleeper([this](int milliseconds) { slept_ms_.push_back(milliseconds); });
    screen::InitScreen();
    ResetPrinting();
  }
  void TearDown() override {
    ResetPrinting();
    platform::SetConsole(nullptr);
    platform::SetSleeper({});
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        ::setenv(kVariables[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(kVariables[i]);
      }
    }
    work_directory_.reset();
    temp_root_.reset();
  }

  fs::path PrinterDir() const { return root_ / "C" / "ZEK" / "PRINTER"; }
  static constexpr const char* kPrinterDos = "C:\\ZEK\\PRINTER\\";

  // Writes a file of raw bytes.
  static void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A definition file from lines joined with CR LF.
  void WriteDefinition(const std::string& file_name, const std::vector<std::string>& lines) const {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    WriteFile(PrinterDir() / file_name, bytes);
  }
  // An executable shell script.
  static void WriteScript(const fs::path& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
  }

  static constexpr const char* kVariables[] = {"KEYRENTAL_LPT1", "KEYRENTAL_LPT2", "KEYRENTAL_PRN", "PATH"};

  std::optional<test_support::TempDataRoot> temp_root_;
  std::optional<test_support::WorkingDirectory> work_directory_;
  fs::path root_;
  std::vector<std::optional<std::string>> saved_;
  RecordingConsole console;
  std::vector<int> slept_ms_;  // the timed messages' waits
};

}  // namespace keyrental::printing::testing
