// The desk's settings: a small text file in the data root,
// C:\ZEK\NYCKEL\NYCKEL.INI, one NAME=VALUE a line (CR LF or LF), read by
// the desk and written by `keyrental-admin config`.
//
// The only setting is LANETID, the loan period in days (1 to 999): a loan
// older than that is overdue. Without it (the file or the line missing)
// nothing is overdue. Lines the desk does not know are kept as they are when
// a setting is written; a line with a bad value counts as missing.
#pragma once

#include <string>
#include <string_view>

namespace keyrental::registers {

inline constexpr std::string_view kSettingsFile = "C:\\ZEK\\NYCKEL\\NYCKEL.INI";
inline constexpr std::string_view kLoanPeriodName = "LANETID";
inline constexpr int kLoanPeriodMax = 999;

// A loan period as the clerk or the file gives it: "" is none (0); else
// 1..999 days in decimal digits. False with `error` (English, one line) for
// anything else; `days` is then unchanged.
bool ParseLoanPeriod(std::string_view text, int& days, std::string& error);

// The value of setting `name` in the settings text, "" when absent.
std::string SettingIn(std::string_view settings, std::string_view name);
// The settings text with `name` set to `value` (its line replaced, or
// added at the end); an empty value removes the line.
std::string WithSetting(std::string_view settings, std::string_view name, std::string_view value);

// The settings file's text, "" when it does not exist or cannot be read;
// for a file that is there but cannot be read (not a regular file, over
// platform::kSettingsFileBound, a failed read) `*problem`, when given, says
// why ("" otherwise).
std::string ReadSettingsFile(std::string* problem = nullptr);
// Writes the settings file whole; the DOS error (0 on success).
int WriteSettingsFile(std::string_view text);

// The loan period of the data root's settings, 0 (none) when absent or bad.
int LoanPeriodDays();

}  // namespace keyrental::registers
