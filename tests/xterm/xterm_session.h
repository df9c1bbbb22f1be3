// A program in a real terminal emulator: a private X server (Xvfb on a
// display it picks itself), one xterm of 80 x 25 running a shell command,
// keys typed with xdotool through XTEST (windowfocus, then key: xterm
// ignores the synthetic events of "xdotool key --window"), and the screen
// read back as text with xterm's print-immediate() bound to Ctrl-Shift-P
// (one dump file per press, a time stamp appended to its name). xterm and
// Xvfb are stopped by their pids when the session goes, and what is left of
// the command's session a while after is killed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace keyrental::xterm_test {

// What the machine lacks for a session ("" when Xvfb, xterm and xdotool
// are all there).
std::string MissingTools();

class XtermSession {
 public:
  // `dir`: a folder of the test for the dumps and the logs; `command` runs
  // through /bin/sh -c in the xterm.
  XtermSession(const std::string& dir, const std::string& command);
  XtermSession(const XtermSession&) = delete;
  XtermSession& operator=(const XtermSession&) = delete;
  ~XtermSession();

  // Whether the X server, the xterm and its window came up; else why not.
  bool started() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Types xdotool key names ("Down", "F10", "alt+g", "ctrl+Home", "a").
  void Keys(const std::vector<std::string>& keys);
  // Types text character by character (letters, digits, blanks, å ä ö).
  void Type(const std::string& utf8);

  // The screen as UTF-8 text, one line per row ("" when no dump came).
  std::string Screen();
  // Dumps the screen until it holds `text` or `seconds` pass.
  bool WaitForText(const std::string& text, int seconds = 60);
  // Dumps the screen until it no longer holds `text` (a closed dialog: the
  // key that closed it has been read) or `seconds` pass.
  bool WaitWhileText(const std::string& text, int seconds = 60);
  // Dumps the screen until it differs from `before` or `seconds` pass.
  bool WaitForChange(const std::string& before, int seconds = 60);
  // The last dump taken.
  const std::string& last_screen() const { return last_screen_; }

 private:
  // One try at X, the xterm and its window; false with error_ set.
  bool Start(const std::string& command);

  std::string dir_;
  std::string display_;
  std::string window_;
  std::string error_;
  std::string last_screen_;
  pid_t xvfb_ = -1;
  pid_t xterm_ = -1;
  int dumps_ = 0;
};

}  // namespace keyrental::xterm_test
