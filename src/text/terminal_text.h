// Text written to a terminal outside the screen model: standard error of
// the desk and the output of keyrental-admin. A terminal obeys the control
// characters it is sent (an escape sequence sets its title, moves the
// cursor, clears it), so a text that comes from a file, a register or an
// error message goes through TerminalSafeText first.
//
// The input is UTF-8. A C0 control other than line end and tab, and DEL,
// become their code page 437 glyph (ESC shows as "←", BEL as "•"); a C1
// control (U+0080..U+009F) and every byte that is not part of a valid UTF-8
// sequence become "?". Everything else passes unchanged, so ordinary text
// (å ä ö included) reads as before.
#pragma once

#include <streambuf>
#include <string>
#include <string_view>

namespace keyrental::text {

std::string TerminalSafeText(std::string_view utf8);

// A stream buffer that hands what is written through it to `target` made
// safe by TerminalSafeText, a line at a time; a flush (or the buffer's end)
// hands on the rest. Use: std::ostream err(&buffer).
class TerminalSafeBuffer : public std::streambuf {
 public:
  explicit TerminalSafeBuffer(std::streambuf* target) : target_(target) {}
  ~TerminalSafeBuffer() override;
  TerminalSafeBuffer(const TerminalSafeBuffer&) = delete;
  TerminalSafeBuffer& operator=(const TerminalSafeBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  void PassLines();
  std::streambuf* target_;
  std::string pending_;
};

}  // namespace keyrental::text
