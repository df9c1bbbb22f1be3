// CursesConsole: page drawing, colours, size check, raw key bytes.
#include "platform/curses_console.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "text/cp437.h"
#include "platform/keys.h"
#include "platform/program_exit.h"
#include "platform/signals.h"

namespace keyrental::platform {

// Save and set xterm's metaSendsEscape mode; restore the saved setting.
constexpr const char* kMetaSendsEscapeOn = "\033[?1036s\033[?1036h";
constexpr const char* kMetaSendsEscapeRestore = "\033[?1036r";

// ---- Attributes to colours ----

// Pair numbers: index foreground * 8 + background, except that light grey
// on black (the plain text of the page) is pair 0, which curses keeps for
// the terminal's own colours, and black on black takes pair 0's index 56.
namespace {
constexpr int kPlainIndex = 7 * 8 + 0;
int SwapPlain(int n) { return n == kPlainIndex ? 0 : n == 0 ? kPlainIndex : n; }
}  // namespace

ColourDepth DepthOf(bool has_colours, int colours, int pairs) {
  if (!has_colours) return ColourDepth::kNone;
  if (colours >= 16 && pairs >= PairCount(ColourDepth::kSixteen)) return ColourDepth::kSixteen;
  if (colours >= 8 && pairs >= PairCount(ColourDepth::kEight)) return ColourDepth::kEight;
  return ColourDepth::kNone;
}

int PairCount(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::kSixteen: return 16 * 8;
    case ColourDepth::kEight: return 8 * 8;
    case ColourDepth::kNone: return 0;
  }
  return 0;
}

int TerminalColour(int pc_colour) {
  // PC order: black, blue, green, cyan, red, magenta, brown, light grey;
  // terminal order: black, red, green, yellow, blue, magenta, cyan, white.
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[pc_colour & 7] + ((pc_colour & 8) ? 8 : 0);
}

CellLook LookOf(uint8_t attribute, ColourDepth depth) {
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  CellLook look;
  look.blink = (attribute & 0x80) != 0;
  switch (depth) {
    case ColourDepth::kSixteen:
      look.pair = SwapPlain(foreground * 8 + background);
      break;
    case ColourDepth::kEight:
      look.pair = SwapPlain((foreground & 7) * 8 + background);
      look.bold = (foreground & 8) != 0;
      break;
    case ColourDepth::kNone:
      // 7 normal, 15 bold, 112 reverse; other attributes by the same rule:
      // a lit background is reverse video, a bright foreground is bold.
      look.reverse = background != 0;
      look.bold = (foreground & 8) != 0;
      break;
  }
  return look;
}

PairColours ColoursOfPair(int pair, ColourDepth depth) {
  if (depth == ColourDepth::kNone || pair < 0 || pair >= PairCount(depth)) return {};
  int index = SwapPlain(pair);
  return {index / 8, index % 8};
}

// ---- The console ----

namespace {

constexpr int kShortWaitMs = 40;  // ESC alone versus the rest of a sequence
CursesConsole* g_active = nullptr;

// Lines of the too-small message, word-wrapped to `width`.
std::vector<std::wstring> TooSmallLines(int columns, int rows, int width) {
  std::vector<std::wstring> paragraphs = {
      L"Terminalf\u00f6nstret \u00e4r f\u00f6r litet (" + std::to_wstring(columns) + L" x " +
          std::to_wstring(rows) + L").",
      L"keyrental beh\u00f6ver minst 80 x 25 tecken.",
      L"F\u00f6rstora f\u00f6nstret, eller tryck Esc f\u00f6r att avsluta.",
      L"",
      L"Terminal too small: 80 x 25 needed. Esc ends.",
  };
  std::vector<std::wstring> lines;
  if (width < 1) return lines;
  for (const std::wstring& text : paragraphs) {
    std::wstring line;
    size_t start = 0;
    if (text.empty()) lines.emplace_back();
    while (start < text.size()) {
      size_t end = text.find(L' ', start);
      if (end == std::wstring::npos) end = text.size();
      std::wstring word = text.substr(start, end - start);
      if (!line.empty() && line.size() + 1 + word.size() > static_cast<size_t>(width)) {
        lines.push_back(line);
        line.clear();
      }
      if (!line.empty()) line += L' ';
      line += word;
      while (line.size() > static_cast<size_t>(width)) {
        lines.push_back(line.substr(0, width));
        line.erase(0, width);
      }
      start = end + 1;
    }
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

bool LocaleIsUtf8() {
  std::string codeset = nl_langinfo(CODESET);
  return codeset == "UTF-8" || codeset == "utf8";
}

// The screen needs a UTF-8 locale to show code page 437 (å ä ö, the frames).
// The environment's own is used when it is one; otherwise (LANG=C, a Latin-1
// locale) the first installed UTF-8 locale of the list. False when none is
// installed: then letters outside ASCII show as "?" and the frames as the
// terminal's line-drawing set.
bool ChooseUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  if (LocaleIsUtf8()) return true;
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "sv_SE.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, name) != nullptr && LocaleIsUtf8()) return true;
  }
  std::setlocale(LC_CTYPE, "");
  return false;
}

// True when the terminal newterm set up has cursor addressing ("cup"):
// every page is drawn by moving the cursor.
bool CanAddressCursor() {
  const char* cup = tigetstr("cup");
  return cup != nullptr && cup != reinterpret_cast<const char*>(-1) && *cup != '\0';
}

}  // namespace

struct CursesConsole::Impl {
  SCREEN* screen = nullptr;
  bool active = false;
  bool utf8 = true;  // a UTF-8 locale was found for the screen
  ColourDepth depth = ColourDepth::kNone;

  // How each CP437 byte is written: a wide character the locale can show,
  // else a line-drawing character of the terminal, else "?".
  std::array<wchar_t, 256> wide{};
  std::array<chtype, 256> narrow{};

  TextPage page{};         // last page presented
  CursorState cursor{};
  TextPage shown{};        // what is on the terminal
  bool full_redraw = true;
  bool too_small = false;
  int cursor_visibility = -1;

  std::deque<uint8_t> raw;   // bytes read from the terminal, not yet decoded
  std::deque<uint8_t> keys;  // decoded DOS key bytes

  void BuildGlyphs() {
    for (int byte = 0; byte < 256; ++byte) {
      char32_t code = text::Cp437ToUnicode(static_cast<uint8_t>(byte));
      char buffer[MB_LEN_MAX];
      std::mbstate_t state{};
      if (std::wcrtomb(buffer, static_cast<wchar_t>(code), &state) != static_cast<size_t>(-1)) {
        wide[byte] = static_cast<wchar_t>(code);
        continue;
      }
      wide[byte] = 0;
      narrow[byte] = Fallback(code);
    }
  }

  static chtype Fallback(char32_t code) {
    switch (code) {
      case U'\u2500': case U'\u2550': return ACS_HLINE;
      case U'\u2502': case U'\u2551': return ACS_VLINE;
      case U'\u250C': case U'\u2554': case U'\u2552': case U'\u2553': return ACS_ULCORNER;
      case U'\u2510': case U'\u2557': case U'\u2555': case U'\u2556': return ACS_URCORNER;
      case U'\u2514': case U'\u255A': case U'\u2558': case U'\u2559': return ACS_LLCORNER;
      case U'\u2518': case U'\u255D': case U'\u255B': case U'\u255C': return ACS_LRCORNER;
      case U'\u251C': case U'\u2560': case U'\u255E': case U'\u255F': return ACS_LTEE;
      case U'\u2524': case U'\u2563': case U'\u2561': case U'\u2562': return ACS_RTEE;
      case U'\u252C': case U'\u2566': case U'\u2564': case U'\u2565': return ACS_TTEE;
      case U'\u2534': case U'\u2569': case U'\u2567': case U'\u2568': return ACS_BTEE;
      case U'\u253C': case U'\u256C': case U'\u256A': case U'\u256B': return ACS_PLUS;
      case U'\u2591': case U'\u2592': case U'\u2593': return ACS_CKBOARD;
      case U'\u2588': return ACS_BLOCK;
      case U'\u2191': return ACS_UARROW;
      case U'\u2193': return ACS_DARROW;
      case U'\u2190': return ACS_LARROW;
      case U'\u2192': return ACS_RARROW;
      case U'\u00B0': return ACS_DEGREE;
      case U'\u00B1': return ACS_PLMINUS;
      case U'\u2022': case U'\u2219': case U'\u00B7': return ACS_BULLET;
      default: return code < 0x80 ? static_cast<chtype>(code) : '?';
    }
  }

  void InitColours() {
    bool has = has_colors();
    if (has) start_color();
    depth = DepthOf(has, has ? COLORS : 0, has ? COLOR_PAIRS : 0);
    if (depth == ColourDepth::kNone) return;
    // Pair 0 is light grey on black, whatever the terminal's own colours are.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int pair = 1; pair < PairCount(depth); ++pair) {
      PairColours colours = ColoursOfPair(pair, depth);
      init_pair(static_cast<short>(pair), static_cast<short>(TerminalColour(colours.foreground)),
                static_cast<short>(TerminalColour(colours.background)));
    }
  }

  void DrawCell(int column, int row, const Cell& cell) {
    CellLook look = LookOf(cell.attribute, depth);
    attr_t attrs = A_NORMAL;
    if (look.bold) attrs |= A_BOLD;
    if (look.blink) attrs |= A_BLINK;
    if (look.reverse) attrs |= A_REVERSE;
    wchar_t glyph = wide[cell.character];
    if (glyph != 0) {
      wchar_t text[2] = {glyph, L'\0'};
      cchar_t wide_cell;
      setcchar(&wide_cell, text, attrs, static_cast<short>(look.pair), nullptr);
      mvadd_wch(row - 1, column - 1, &wide_cell);
    } else {
      mvaddch(row - 1, column - 1, narrow[cell.character] | attrs | COLOR_PAIR(look.pair));
    }
  }

  void SetCursorVisibility(int visibility) {
    if (visibility == cursor_visibility) return;
    curs_set(visibility);
    cursor_visibility = visibility;
  }

  void DrawTooSmall() {
    erase();
    int rows = LINES, columns = COLS;
    std::vector<std::wstring> lines = TooSmallLines(columns, rows, columns);
    int top = rows > static_cast<int>(lines.size()) ? (rows - static_cast<int>(lines.size())) / 2 : 0;
    for (size_t i = 0; i < lines.size() && top + static_cast<int>(i) < rows; ++i) {
      int left = (columns - static_cast<int>(lines[i].size())) / 2;
      mvaddnwstr(top + static_cast<int>(i), left < 0 ? 0 : left, lines[i].c_str(), columns);
    }
    SetCursorVisibility(0);
    refresh();
  }

  void Draw() {
    if (!active) return;
    if (too_small) {
      DrawTooSmall();
      return;
    }
    if (full_redraw) {
      erase();
      clearok(curscr, TRUE);
    }
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        const Cell& cell = page.at(column, row);
        if (full_redraw || !(cell == shown.at(column, row))) DrawCell(column, row, cell);
      }
    }
    shown = page;
    full_redraw = false;
    if (cursor.visible) {
      int row = cursor.row < 1 ? 1 : cursor.row > kScreenRows ? kScreenRows : cursor.row;
      int column = cursor.column < 1 ? 1 : cursor.column > kScreenColumns ? kScreenColumns : cursor.column;
      move(row - 1, column - 1);
      SetCursorVisibility(1);
    } else {
      SetCursorVisibility(0);
    }
    refresh();
  }

  void CheckSize() { too_small = LINES < kScreenRows || COLS < kScreenColumns; }

  void HandleResize() {
    struct winsize size;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      resize_term(size.ws_row, size.ws_col);
    }
    CheckSize();
    // The terminal may have reflowed or cut what was on it: clear it all on
    // the next refresh instead of trusting curses' copy.
    clearok(curscr, TRUE);
    full_redraw = true;
    Draw();
  }

  // Signals first: an ending signal throws, a resize redraws.
  void HandleSignals() {
    ThrowIfExitRequested();
    if (TakeResize()) HandleResize();
  }

  // Waits up to `timeout_ms` (-1: for ever) for terminal bytes or a signal;
  // reads what is there. True when bytes were read.
  bool ReadTerminal(int timeout_ms) {
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
    int count = fds[1].fd >= 0 ? 2 : 1;
    int ready = poll(fds, count, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) return false;
      throw ProgramExit{0};
    }
    if (count == 2 && (fds[1].revents & POLLIN)) DrainSignalWake();
    // POLLNVAL: standard input is no longer open. poll reports it at once
    // on every call, so it must end the program like a hang-up; the read
    // below fails with EBADF.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      uint8_t buffer[256];
      ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got > 0) {
        raw.insert(raw.end(), buffer, buffer + got);
        return true;
      }
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) return false;
      // The terminal is gone (hang-up, end of input, a read error, standard
      // input closed): end as Ctrl-C does.
      throw ProgramExit{0};
    }
    return false;
  }

  // Decodes one key from the bytes already read (reading the rest of a
  // sequence with the short wait).
  std::vector<uint8_t> DecodeOne() {
    ByteSource source = [this](bool wait) -> std::optional<uint8_t> {
      if (raw.empty() && !wait) ReadTerminal(kShortWaitMs);
      if (raw.empty()) return std::nullopt;
      uint8_t byte = raw.front();
      raw.pop_front();
      return byte;
    };
    return DecodeKey(source);
  }

  // Decodes the bytes read so far. While the terminal is too small, keys
  // are not delivered; Esc ends the program.
  void DecodePending() {
    while (!raw.empty()) {
      std::vector<uint8_t> key = DecodeOne();
      if (too_small) {
        if (key == std::vector<uint8_t>{27}) throw ProgramExit{0};
        continue;
      }
      keys.insert(keys.end(), key.begin(), key.end());
    }
  }
};

CursesConsole::CursesConsole() : impl_(std::make_unique<Impl>()) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    throw std::runtime_error("standard input and output must be a terminal");
  }
  // Character handling in UTF-8 (see ChooseUtf8Locale); numbers stay in
  // the C locale.
  impl_->utf8 = ChooseUtf8Locale();
  // Before curses: it installs its own handlers only where none are set.
  InstallSignalHandlers();
  SaveTerminalModes(STDIN_FILENO);
  impl_->screen = newterm(nullptr, stdout, stdin);
  // A terminal that cannot move its cursor (TERM=dumb, a printing terminal)
  // cannot show a page: refused like a terminal type curses does not know.
  if (impl_->screen != nullptr && !CanAddressCursor()) {
    endwin();
    delscreen(impl_->screen);
    impl_->screen = nullptr;
  }
  if (impl_->screen == nullptr) {
    SaveTerminalModes(-1);
    const char* term = std::getenv("TERM");
    throw std::runtime_error(std::string("cannot use the terminal type TERM=") +
                             (term != nullptr ? term : "(unset)"));
  }
  set_term(impl_->screen);
  impl_->active = true;
  g_active = this;
  // A bare exit() anywhere still gives the terminal back.
  static const bool exit_hook = std::atexit(&CursesConsole::RestoreActive) == 0;
  (void)exit_hook;
  raw();
  noecho();
  nonl();
  meta(stdscr, TRUE);
  // xterm sends Alt-letter as the letter with its high bit set unless told
  // to send ESC first; in UTF-8 that is a Latin-1 letter (Alt-D is "ä"), so
  // no decoder could tell it from typing. Mode 1036 (metaSendsEscape) asks
  // for ESC + letter; its setting is saved here and given back at the end.
  // Terminals without the mode ignore both.
  std::fputs(kMetaSendsEscapeOn, stdout);
  std::fflush(stdout);
  intrflush(stdscr, FALSE);
  typeahead(-1);  // draw whole pages even while keys are waiting
  impl_->InitColours();
  impl_->BuildGlyphs();
  impl_->CheckSize();
}

CursesConsole::~CursesConsole() { Restore(); }

void CursesConsole::Restore() {
  if (!impl_ || !impl_->active) return;
  impl_->active = false;
  curs_set(1);
  endwin();
  std::fputs(kMetaSendsEscapeRestore, stdout);
  std::fflush(stdout);
  delscreen(impl_->screen);
  impl_->screen = nullptr;
  SaveTerminalModes(-1);
  if (g_active == this) g_active = nullptr;
  if (!impl_->utf8) {
    std::fputs("keyrental: no UTF-8 locale is installed: letters such as \"\xC3\xA5\" showed as \"?\" "
               "(install one, e.g. C.UTF-8)\n",
               stderr);
  }
}

void CursesConsole::RestoreActive() {
  if (g_active != nullptr) g_active->Restore();
}

void CursesConsole::Present(const TextPage& page, const CursorState& cursor) {
  impl_->page = page;
  impl_->cursor = cursor;
  if (!impl_->active) return;
  if (TakeResize()) {
    impl_->HandleResize();  // draws
    return;
  }
  impl_->Draw();
}

int CursesConsole::ReadKeyByte() {
  if (!impl_->active) throw ProgramExit{0};
  if (impl_->too_small) impl_->Draw();
  for (;;) {
    impl_->HandleSignals();
    impl_->DecodePending();
    if (!impl_->keys.empty() && !impl_->too_small) {
      int byte = impl_->keys.front();
      impl_->keys.pop_front();
      return byte;
    }
    impl_->ReadTerminal(-1);
  }
}

bool CursesConsole::KeyWaiting() {
  if (!impl_->active) return false;
  impl_->HandleSignals();
  if (impl_->too_small) return false;
  if (impl_->keys.empty()) {
    impl_->ReadTerminal(0);
    impl_->DecodePending();
  }
  return !impl_->keys.empty();
}

bool CursesConsole::TakeEscape() {
  if (!impl_->active) return false;
  if (ExitRequested()) return true;  // the next key read ends the program
  if (impl_->too_small) return false;
  try {
    impl_->ReadTerminal(0);
    impl_->DecodePending();
  } catch (const ProgramExit&) {
    return true;  // the terminal is gone: the next key read ends the program
  }
  std::deque<uint8_t>& keys = impl_->keys;
  for (size_t i = 0; i < keys.size(); i += keys[i] == 0 ? 2 : 1) {
    if (keys[i] == 27) {
      keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

void CursesConsole::Beep() {
  if (impl_->active) beep();
}

bool CursesConsole::ColourDisplay() { return impl_->depth != ColourDepth::kNone; }

}  // namespace keyrental::platform
