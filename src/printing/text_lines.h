// Line-by-line reading of DOS text files (the printer definitions) through
// the file seam of platform/dos_files.h.
//
// A line ends at CR LF, at a lone LF or at a lone CR; a Ctrl-Z (26) ends the
// file, as it does for DOS text files. A line longer than the caller's
// maximum is cut and the rest of it skipped, the way a read into a
// fixed-length string does. The reader holds one open handle from `Open`
// until `Close` or its destruction.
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

  // Opens the file read-only; returns the DOS error (0 = opened).
  int Open(std::string_view dos_name);
  // The next line, at most `max_length` characters, without its line end.
  // False at the end of the file or after a read error (see `error`).
  bool ReadLine(size_t max_length, std::string* line);
  // The DOS error of the last failed read, 0 when none.
  int error() const { return error_; }
  // Closes the file; returns the DOS error of the close.
  int Close();

 private:
  // Next byte, or -1 at the end of the file (or on an error).
  int NextByte();

  platform::DosHandle handle_ = platform::kNoHandle;
  char buffer_[4096];
  size_t size_ = 0;
  size_t position_ = 0;
  bool at_end_ = false;
  int error_ = platform::kDosOk;
};

}  // namespace keyrental::printing
