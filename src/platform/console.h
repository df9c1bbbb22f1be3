// The console seam: the DOS text page and the keyboard.
//
// The screen toolkit owns a `TextPage` (25 x 80 cells of a code page 437
// character byte and an attribute byte) and hands it to the current console
// with `Present` whenever the picture must be seen (before every key read).
// A console delivers keys as DOS does: an ordinary key is its byte (a
// Swedish letter is its CP437 byte), an extended key is 0 followed by its
// scan code (keys.h names them).
//
// Implementations: `CursesConsole` (the real terminal, curses_console.h) and
// `ScriptConsole` (tests: keys from a script, beeps counted, no waiting).
// A script's keys are typed when the program asks for one; only the keys a
// script marks as typed while the program works are seen by TakeEscape.
// `SetConsole(nullptr)` returns to a console that has no keys (reading one
// ends the program), so nothing ever dereferences a missing console.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace keyrental::platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 7;
  bool operator==(const Cell&) const = default;
};

struct TextPage {
  std::array<Cell, kScreenColumns * kScreenRows> cells{};
  // column 1..80, row 1..25 (screen coordinates). REQUIRES: in range.
  Cell& at(int column, int row) { return cells[(row - 1) * kScreenColumns + (column - 1)]; }
  const Cell& at(int column, int row) const {
    return cells[(row - 1) * kScreenColumns + (column - 1)];
  }
  bool operator==(const TextPage&) const = default;
};

struct CursorState {
  int column = 1;  // screen coordinates
  int row = 1;
  bool visible = false;
};

class Console {
 public:
  virtual ~Console() = default;
  // Shows the page and the cursor.
  virtual void Present(const TextPage& page, const CursorState& cursor) = 0;
  // The next key byte; blocks until one arrives.
  virtual int ReadKeyByte() = 0;
  // True when a key byte can be read without waiting.
  virtual bool KeyWaiting() = 0;
  // For a program at work that reads no keys (a printout waiting for its
  // spool command): true when an Esc was typed meanwhile, which is then
  // taken; every other key stays waiting, in order. Never waits and never
  // throws; also true when the program should stop (an ending signal, the
  // terminal gone), which the next key read then acts on.
  virtual bool TakeEscape() = 0;
  // The warning tone (terminal bell).
  virtual void Beep() = 0;
  // Whether the display shows colours; stands for the adapter probe.
  virtual bool ColourDisplay() = 0;
};

Console& CurrentConsole();
void SetConsole(Console* console);

// Test console: keys from a script, the last presented page kept as text.
class ScriptConsole : public Console {
 public:
  // Thrown when the program reads a key after the script has run out, so a
  // test that forgot a key fails instead of hanging.
  struct ScriptExhausted {};

  explicit ScriptConsole(bool colour = true) : colour_(colour) {}

  // Script building: plain bytes (CP437), extended keys by scan code.
  ScriptConsole& Bytes(std::string_view cp437_bytes);
  // UTF-8 text; Swedish letters become their CP437 bytes.
  ScriptConsole& Type(std::string_view utf8_text);
  ScriptConsole& Key(int byte);          // one ordinary key byte (13 Enter, 27 Esc ...)
  ScriptConsole& Extended(int scan);     // 0 + scan code (keys.h kScanF1 ...)
  // An Esc typed while the program works (TakeEscape takes it); read as a
  // key, it is Esc.
  ScriptConsole& EscWhileBusy();
  size_t keys_left() const { return keys_.size(); }

  void Present(const TextPage& page, const CursorState& cursor) override;
  int ReadKeyByte() override;
  bool KeyWaiting() override { return !keys_.empty(); }
  bool TakeEscape() override;
  void Beep() override { ++beeps_; }
  bool ColourDisplay() override { return colour_; }

  int beeps() const { return beeps_; }
  int presents() const { return presents_; }
  const TextPage& page() const { return page_; }
  const CursorState& cursor() const { return cursor_; }
  // One row of the last presented page as UTF-8 (CP437 decoded), 80 columns.
  std::string Row(int row) const;
  // All 25 rows joined by "\n".
  std::string Text() const;

 private:
  std::deque<int> keys_;
  bool colour_;
  int beeps_ = 0;
  int presents_ = 0;
  TextPage page_{};
  CursorState cursor_{};
};

}  // namespace keyrental::platform
