// Screen text helpers: aligned output in the current window and a DOS
// file-existence test. The pure text helpers live in text/text.h.
#pragma once

#include <string_view>

namespace keyrental::screen {

// Writes the text at (column, row) of the current window: mode ' ' as it is,
// 'V', 'M' or 'H' (either case) after `Justify` to `width`.
void WriteAligned(std::string_view text, int column, int row, int width, char mode);

// True when at least one directory entry matches the DOS name, which may
// hold "*" and "?" in its last component. A name without wildcards matches
// files and directories; a pattern matches files.
bool FileExists(std::string_view dos_path);

}  // namespace keyrental::screen
