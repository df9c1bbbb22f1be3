// Screen text helpers: aligned output and a file-existence test.
#include "screen/text.h"

#include <algorithm>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "screen/screen.h"
#include "text/text.h"

namespace keyrental::screen {

using text::Justify;
using text::UpperChar;

// Writes text to the screen, padded by Justify for the modes V, M and H, and tests whether a DOS
// name exists.
void WriteAligned(std::string_view text, int column, int row, int width, char mode) {
  // The cut to 80 comes before padding, so a larger width adds blanks, never more text.
  std::string_view cut = text.substr(0, std::min<size_t>(text.size(), 80));
  switch (UpperChar(static_cast<uint8_t>(mode))) {
    case 'V':
    case 'M':
    case 'H':
      WriteAt(column, row, Justify(cut, width, mode));
      break;
    default:
      WriteAt(column, row, cut);
      break;
  }
}

bool FileExists(std::string_view dos_path) {
  if (dos_path.empty()) return false;
  if (dos_path.find_first_of("*?") != std::string_view::npos) {
    return !platform::FindFiles(dos_path).empty();
  }
  // Any result other than kDosOk, whatever its cause, counts as not existing.
  return platform::Files().GetAttributes(dos_path) == platform::kDosOk;
}

}  // namespace keyrental::screen
