// The real terminal: a Console on ncursesw.
//
// Owns the terminal from construction to Restore (or destruction): raw mode
// (Ctrl-C is byte 3, the tty sends no signals), no echo, the alternate
// screen. The 80 x 25 page is drawn at the terminal's top left with code
// page 437 shown as Unicode and attributes as colours (16 foreground colours
// through 16-colour pairs or bold, 8 backgrounds, blink); a terminal without
// colours shows the mono attributes 7, 15 and 112 as normal, bold and
// reverse. A terminal smaller than 80 x 25 shows a centred message instead
// and key reads wait until it is large enough again (Esc ends the program
// with ProgramExit{0}). Keys are read as raw bytes and decoded with
// DecodeKey. An ending signal (signals.h) makes the key read throw
// ProgramExit{0}; so does a terminal that is gone (a hang-up, end of input,
// a read error, standard input closed), at once and without a retry.
//
// Invariant: at most one CursesConsole is live; Restore puts the terminal
// back exactly as it was found and may be called any number of times.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/console.h"

namespace keyrental::platform {

class CursesConsole final : public Console {
 public:
  // Takes the terminal on standard input and output. Throws
  // std::runtime_error with a one-line reason when there is no usable
  // terminal (not a tty, unknown TERM).
  CursesConsole();
  ~CursesConsole() override;
  CursesConsole(const CursesConsole&) = delete;
  CursesConsole& operator=(const CursesConsole&) = delete;

  void Present(const TextPage& page, const CursorState& cursor) override;
  int ReadKeyByte() override;
  bool KeyWaiting() override;
  bool TakeEscape() override;
  void Beep() override;
  bool ColourDisplay() override;

  // Ends curses and restores the terminal; later calls do nothing.
  void Restore();
  // Restore of the live console, if any: safe on every exit path.
  static void RestoreActive();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// How a cell attribute is drawn, by the terminal's colour capabilities.
// Kept apart from curses so it can be tested.
struct CellLook {
  int pair = 0;  // colour pair number, 0 .. PairCount - 1 (0 is light grey on black)
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool operator==(const CellLook&) const = default;
};

enum class ColourDepth {
  kNone,     // no colours (or too few pairs): mono rendering
  kEight,    // 8 colours: bright foregrounds through bold
  kSixteen,  // 16 colours: bright foregrounds as colours 8..15
};

// The depth a terminal with `colours` colours and `pairs` colour pairs
// (pair 0 included) gets.
ColourDepth DepthOf(bool has_colours, int colours, int pairs);
CellLook LookOf(uint8_t attribute, ColourDepth depth);
// The terminal (ANSI) colour number of a PC colour 0..15.
int TerminalColour(int pc_colour);
// Foreground and background (PC colours) of a colour pair made by LookOf.
struct PairColours {
  int foreground = 0;
  int background = 0;
};
PairColours ColoursOfPair(int pair, ColourDepth depth);
int PairCount(ColourDepth depth);

}  // namespace keyrental::platform
