// The standard streams: isatty, and checked writes of standard output.
#include "platform/standard_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace keyrental::platform {
namespace {

// xsputn tests this after appending, so one large write can carry pending_ past it before it is
// written out.
constexpr size_t kPendingMax = 64 * 1024;

}  // namespace

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

StandardOutput::~StandardOutput() { Drain(); }

bool StandardOutput::Drain() {
  size_t written = 0;
  while (error_ == 0 && !finished_ && written < pending_.size()) {
    ssize_t put = ::write(STDOUT_FILENO, pending_.data() + written, pending_.size() - written);
    if (put > 0) {
      written += static_cast<size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      error_ = put < 0 ? errno : ENOSPC;  // a write of nothing is a full file
    }
  }
  // What a failure left unwritten is dropped too; error_ then keeps xsputn from taking more.
  pending_.clear();
  return error_ == 0 && !finished_;
}

StandardOutput::int_type StandardOutput::overflow(int_type c) {
  // eof carries no character to store, and not_eof turns it into the success value.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize StandardOutput::xsputn(const char* s, std::streamsize n) {
  if (error_ != 0 || finished_) return 0;
  pending_.append(s, static_cast<size_t>(n));
  if (pending_.size() >= kPendingMax && !Drain()) return 0;
  return n;
}

int StandardOutput::sync() { return Drain() ? 0 : -1; }

std::string StandardOutput::Finish() {
  if (!finished_) {
    Drain();
    // Set only after Drain, which writes nothing once finished_ is true.
    finished_ = true;
    // An earlier write error stays the one reported; EINTR and EBADF from close are not counted as
    // lost output.
    if (::close(STDOUT_FILENO) != 0 && error_ == 0 && errno != EINTR && errno != EBADF) error_ = errno;
  }
  return error_ == 0 ? "" : std::strerror(error_);
}

}  // namespace keyrental::platform
