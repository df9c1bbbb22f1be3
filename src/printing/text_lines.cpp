/*
 * Cuts a DOS text file into lines through a fixed buffer. ReadLine takes its bytes from NextByte,
 * which refills the buffer and answers -1 for every kind of end; `at_end_` makes that final until
 * the next Open.
 */
#include "printing/text_lines.h"

namespace keyrental::printing {

namespace {
constexpr int kCtrlZ = 26;
}

DosTextReader::~DosTextReader() { Close(); }

int DosTextReader::Open(std::string_view dos_name, size_t bound) {
  Close();
  size_ = position_ = 0;
  unread_ = bound;
  at_end_ = false;
  too_large_ = false;
  error_ = platform::kDosOk;
  return platform::Files().Open(dos_name, platform::OpenMode::kReadOnly, &handle_);
}

int DosTextReader::Close() {
  if (handle_ == platform::kNoHandle) return platform::kDosOk;
  int result = platform::Files().Close(handle_);
  handle_ = platform::kNoHandle;
  return result;
}

int DosTextReader::NextByte() {
  if (at_end_) return -1;
  if (position_ == size_) {
    size_t done = 0;
    int error = handle_ == platform::kNoHandle
                    ? platform::kDosInvalidHandle
                    : platform::Files().Read(handle_, buffer_, sizeof buffer_, &done);
    if (error != platform::kDosOk || done == 0) {
      error_ = error;
      at_end_ = true;
      return -1;
    }
    // The block that crosses the bound is dropped whole: with a bound of 5000, reads of 4096 and
    // then 1000 bytes deliver only the first 4096.
    if (done > unread_) {
      too_large_ = true;
      at_end_ = true;
      return -1;
    }
    unread_ -= done;
    size_ = done;
    position_ = 0;
  }
  int byte = static_cast<unsigned char>(buffer_[position_++]);
  if (byte == kCtrlZ) {
    at_end_ = true;
    return -1;
  }
  return byte;
}

bool DosTextReader::ReadLine(size_t max_length, std::string* line) {
  line->clear();
  int byte = NextByte();
  if (byte < 0) return false;
  while (byte >= 0 && byte != '\r' && byte != '\n') {
    if (line->size() < max_length) line->push_back(static_cast<char>(byte));
    byte = NextByte();
  }
  if (byte == '\r') {
    // A CR may be followed by the LF of a CR LF pair; anything else stays.
    int next = NextByte();
    // Stepping back is possible even after a refill, since the byte just returned came from the
    // current buffer.
    if (next >= 0 && next != '\n') --position_;
  }
  // A last line without a line end still counts, but a line broken off by a read error does not.
  return error_ == platform::kDosOk;
}

}  // namespace keyrental::printing
