// keydump: shows the DOS key bytes CursesConsole delivers, for the tmux tests.
//
//   keydump [--pidfile FILE] [--exitfile FILE]
//
// Row 1 names the program and whether the terminal has colours, row 2 shows
// box-drawing characters and Swedish letters, row 3 attribute samples. Each
// key is logged on the rows below as "K001 0,72" (extended) or "K002 97".
// "q" ends with exit code 0, "v" toggles a visible cursor at (7,4), "c"
// closes standard input (the next key read must end the program as a lost
// terminal does, not wait on a descriptor that is no longer there). An
// ending signal or Esc in a too-small terminal ends through ProgramExit, as
// the real program does; --exitfile then records "ProgramExit <code>" after
// the terminal was restored.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "platform/console.h"
#include "platform/curses_console.h"
#include "platform/program_exit.h"

using keyrental::platform::CursesConsole;
using keyrental::platform::CursorState;
using keyrental::platform::ProgramExit;
using keyrental::platform::TextPage;

namespace {

constexpr int kFirstLogRow = 5;
constexpr int kLastLogRow = 24;

void Put(TextPage& page, int column, int row, const std::string& cp437, uint8_t attribute = 7) {
  for (char c : cp437) {
    if (column > keyrental::platform::kScreenColumns) break;
    page.at(column++, row) = {static_cast<uint8_t>(c), attribute};
  }
}

void WriteFile(const char* path, const std::string& text) {
  if (path == nullptr) return;
  if (FILE* f = std::fopen(path, "w")) {
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
}

void Log(TextPage& page, int* next_row, const std::string& line) {
  if (*next_row > kLastLogRow) {  // scroll the log up one row
    for (int row = kFirstLogRow; row < kLastLogRow; ++row) {
      for (int column = 1; column <= keyrental::platform::kScreenColumns; ++column) {
        page.at(column, row) = page.at(column, row + 1);
      }
    }
    *next_row = kLastLogRow;
  }
  Put(page, 1, *next_row, std::string(keyrental::platform::kScreenColumns, ' '));
  Put(page, 1, *next_row, line);
  ++*next_row;
}

int Run(CursesConsole& console) {
  TextPage page;
  Put(page, 1, 1, std::string("KEYDUMP q ends, v cursor  colour=") + (console.ColourDisplay() ? "yes" : "no"));
  // "╔══╗║╚══╝ ┌─┐│└─┘ åäö ÅÄÖ éü" in code page 437
  Put(page, 1, 2, "\xC9\xCD\xCD\xBB\xBA\xC8\xCD\xCD\xBC \xDA\xC4\xBF\xB3\xC0\xC4\xD9 \x86\x84\x94 \x8F\x8E\x99 \x82\x81");
  Put(page, 1, 3, "YB", 0x1E);    // yellow on blue
  Put(page, 4, 3, "RV", 0x70);    // black on light grey (mono reverse)
  Put(page, 7, 3, "HI", 0x0F);    // white on black (mono bold)
  Put(page, 10, 3, "BL", 0x9E);   // blinking yellow on blue
  CursorState cursor;
  int next_row = kFirstLogRow;
  for (int count = 1;; ++count) {
    console.Present(page, cursor);
    int byte = console.ReadKeyByte();
    char line[32];
    if (byte == 0) {
      int scan = console.ReadKeyByte();
      std::snprintf(line, sizeof line, "K%03d 0,%d", count, scan);
    } else {
      std::snprintf(line, sizeof line, "K%03d %d", count, byte);
    }
    Log(page, &next_row, line);
    if (byte == 'q') return 0;
    if (byte == 'v') cursor = {7, 4, !cursor.visible};
    if (byte == 'c') close(STDIN_FILENO);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* pidfile = nullptr;
  const char* exitfile = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--pidfile") == 0) pidfile = argv[i + 1];
    if (std::strcmp(argv[i], "--exitfile") == 0) exitfile = argv[i + 1];
  }
  int code = 0;
  std::string how = "normal";
  try {
    CursesConsole console;
    WriteFile(pidfile, std::to_string(getpid()) + "\n");
    code = Run(console);
  } catch (const ProgramExit& exit) {
    code = exit.code;
    how = "ProgramExit";
  } catch (const std::exception& error) {
    std::fprintf(stderr, "keydump: %s\n", error.what());
    code = 2;
    how = "error";
  }
  WriteFile(exitfile, how + " " + std::to_string(code) + "\n");
  return code;
}
