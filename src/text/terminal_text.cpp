// Control characters made visible before text reaches a terminal.
#include "text/terminal_text.h"

#include <cstdint>

#include "text/cp437.h"

namespace keyrental::text {
namespace {

// Rewrites UTF-8 so that control characters reach a terminal as visible characters.
// TerminalSafeText walks the input one sequence at a time; SequenceLength decides how many bytes
// belong together, and each sequence is then copied or replaced. TerminalSafeBuffer gathers
// written bytes in pending_ and converts them up to the last line end, or entirely on sync, so a
// character split over two writes within a line is joined before it is examined.
bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at `at` (1..4), or 0.
size_t SequenceLength(std::string_view text, size_t at) {
  uint8_t lead = static_cast<uint8_t>(text[at]);
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // Must come before the reads below, which rely on the whole sequence lying inside the text.
  if (at + length > text.size()) return 0;
  uint8_t second = static_cast<uint8_t>(text[at + 1]);
  if (second < low || second > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!IsContinuation(static_cast<uint8_t>(text[at + i]))) return 0;
  }
  return length;
}

}  // namespace

std::string TerminalSafeText(std::string_view utf8) {
  std::string safe;
  safe.reserve(utf8.size());
  size_t at = 0;
  while (at < utf8.size()) {
    uint8_t byte = static_cast<uint8_t>(utf8[at]);
    size_t length = SequenceLength(utf8, at);
    if (length == 0) {
      safe.push_back('?');
      // Only one byte is skipped, so the bytes after a bad lead are examined afresh: E2 41 gives
      // "?" and then "A".
      ++at;
    } else if (length == 1 && (byte < 0x20 || byte == 0x7F) && byte != '\n' && byte != '\t') {
      safe += Cp437ToUtf8(std::string(1, static_cast<char>(byte)));
      ++at;
    } else if (length == 2 && byte == 0xC2 && static_cast<uint8_t>(utf8[at + 1]) < 0xA0) {
      safe.push_back('?');  // C1 control
      at += 2;
    } else {
      safe.append(utf8.substr(at, length));
      at += length;
    }
  }
  return safe;
}

// The target must still exist here, because the unfinished last line is written to it.
TerminalSafeBuffer::~TerminalSafeBuffer() { sync(); }

TerminalSafeBuffer::int_type TerminalSafeBuffer::overflow(int_type c) {
  // An eof argument carries no character, so nothing is stored and a non-eof value reports
  // success.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  pending_.push_back(traits_type::to_char_type(c));
  if (c == '\n') PassLines();
  return c;
}

std::streamsize TerminalSafeBuffer::xsputn(const char* s, std::streamsize n) {
  pending_.append(s, static_cast<size_t>(n));
  PassLines();
  return n;
}

int TerminalSafeBuffer::sync() {
  if (!pending_.empty()) {
    std::string safe = TerminalSafeText(pending_);
    pending_.clear();
    target_->sputn(safe.data(), static_cast<std::streamsize>(safe.size()));
  }
  return target_->pubsync();
}

void TerminalSafeBuffer::PassLines() {
  // With "ab\ncd" pending, "ab\n" is passed on and "cd" waits for its line end or a flush.
  size_t end = pending_.rfind('\n');
  if (end == std::string::npos) return;
  std::string safe = TerminalSafeText(std::string_view(pending_).substr(0, end + 1));
  pending_.erase(0, end + 1);
  target_->sputn(safe.data(), static_cast<std::streamsize>(safe.size()));
}

}  // namespace keyrental::text
