/*
 * Settings text is handled as whole lines: one helper splits it, another matches a line by name,
 * and both lookup and rewriting go through them, so they agree on what counts as a setting.
 * Changing a setting takes three steps by the caller: read the text, pass it through WithSetting,
 * write the result back. Nothing is cached, so LoanPeriodDays reads the file again on each call.
 */
#include "registers/desk_settings.h"

#include <vector>

#include "platform/dos_files.h"
#include "platform/file_bounds.h"

namespace keyrental::registers {
namespace {

// A final line break adds no empty last line, but blank lines in between are kept, so a rewrite
// preserves them.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The strict size test keeps the index of '=' in range. Case and blanks count: "LANETID =30" does
// not match.
bool IsLineOf(const std::string& line, std::string_view name) {
  return line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == '=';
}

}  // namespace

bool ParseLoanPeriod(std::string_view text, int& days, std::string& error) {
  if (text.empty()) {
    days = 0;
    return true;
  }
  int value = 0;
  for (char c : text) {
    // Testing the value before it grows keeps it at 9999 or less, so long input cannot overflow.
    // "1000" passes the loop and is refused below; "10000" is refused at its fifth digit.
    if (c < '0' || c > '9' || value > kLoanPeriodMax) {
      error = "the loan period is a number of days from 1 to 999 (or empty for none): \"" +
              std::string(text) + "\"";
      return false;
    }
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kLoanPeriodMax) {
    error = "the loan period is a number of days from 1 to 999 (or empty for none): \"" +
            std::string(text) + "\"";
    return false;
  }
  days = value;
  return true;
}

std::string SettingIn(std::string_view settings, std::string_view name) {
  for (const std::string& line : Lines(settings)) {
    if (IsLineOf(line, name)) return line.substr(name.size() + 1);
  }
  return "";
}

std::string WithSetting(std::string_view settings, std::string_view name, std::string_view value) {
  std::string text;
  bool written = false;
  for (const std::string& line : Lines(settings)) {
    if (IsLineOf(line, name)) {
      if (!written && !value.empty()) text += std::string(name) + "=" + std::string(value) + "\r\n";
      // Set even when the value is empty, so later duplicates are dropped and nothing is appended
      // after the loop.
      written = true;
      continue;
    }
    text += line + "\r\n";
  }
  if (!written && !value.empty()) text += std::string(name) + "=" + std::string(value) + "\r\n";
  return text;
}

std::string ReadSettingsFile(std::string* problem) {
  if (problem != nullptr) problem->clear();
  std::string bytes;
  bool too_large = false;
  int error = platform::ReadWholeFile(kSettingsFile, platform::kSettingsFileBound, &bytes, &too_large);
  if (error == platform::kDosOk) return bytes;
  if (problem != nullptr && error != platform::kDosFileNotFound && error != platform::kDosPathNotFound) {
    std::string kind = platform::RefusedFileKind(kSettingsFile);
    *problem = too_large ? "larger than " + std::to_string(platform::kSettingsFileBound) + " bytes"
               : !kind.empty() ? kind
                               : "DOS error " + std::to_string(error);
  }
  return "";
}

// A new file beside the old one, synced and renamed over it, so a failed
// or interrupted write keeps the other settings.
int WriteSettingsFile(std::string_view text) { return platform::ReplaceFile(kSettingsFile, text); }

int LoanPeriodDays() {
  int days = 0;
  std::string ignored;
  if (!ParseLoanPeriod(SettingIn(ReadSettingsFile(), kLoanPeriodName), days, ignored)) return 0;
  return days;
}

}  // namespace keyrental::registers
