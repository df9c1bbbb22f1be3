// Line-by-line reading of DOS text files (the printer definitions) through
// the file seam of platform/dos_files.h.
//
// A line ends at CR LF, at a lone LF or at a lone CR; a Ctrl-Z (26) ends the
// file, as it does for DOS text files. A line longer than the caller's
// maximum is cut and the rest of it skipped, the way a read into a
// fixed-length string does. The reader holds one open handle from `Open`
// until `Close` or its destruction. It reads at most the bound given to
// `Open`: a longer file ends there, with `too_large` set.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dos_files.h"

namespace keyrental::printing {

class DosTextReader {
 public:
  DosTextReader() = default;
  ~DosTextReader();
  DosTextReader(const DosTextReader&) = delete;
  DosTextReader& operator=(const DosTextReader&) = delete;

  // Opens the file read-only, to be read up to `bound` bytes; returns the
  // DOS error (0 = opened).
  int Open(std::string_view dos_name, size_t bound);
  // The next line, at most `max_length` characters, without its line end.
  // False at the end of the file or after a read error (see `error`).
  bool ReadLine(size_t max_length, std::string* line);
  // The DOS error of the last failed read, 0 when none.
  int error() const { return error_; }
  // True once the file went on past its bound.
  bool too_large() const { return too_large_; }
  // Closes the file; returns the DOS error of the close.
  int Close();

 private:
  // Next byte, or -1 at the end of the file (or on an error).
  int NextByte();

  platform::DosHandle handle_ = platform::kNoHandle;
  char buffer_[4096];
  size_t size_ = 0;
  size_t position_ = 0;
  size_t unread_ = 0;  // bytes of the bound not yet read
  bool at_end_ = false;
  bool too_large_ = false;
  int error_ = platform::kDosOk;
};

}  // namespace keyrental::printing
