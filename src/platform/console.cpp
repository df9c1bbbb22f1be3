// The current console and the scripted test console.
#include "platform/console.h"

#include "text/cp437.h"
#include "platform/program_exit.h"

namespace keyrental::platform {
namespace {

// A script's Esc typed while the program works: the byte with a mark above it.
constexpr int kBusyEsc = 0x100 | 27;

// Used when no console is set: shows nothing and has no keys, so a read
// ends the program instead of touching a missing terminal.
class NullConsole final : public Console {
 public:
  void Present(const TextPage&, const CursorState&) override {}
  int ReadKeyByte() override { throw ProgramExit{0}; }
  bool KeyWaiting() override { return false; }
  bool TakeEscape() override { return false; }
  void Beep() override {}
  bool ColourDisplay() override { return false; }
};

// The pointer is borrowed: SetConsole takes no ownership, so a console must be unset or replaced
// before it is destroyed.
Console*& Current() {
  static Console* current = nullptr;
  return current;
}

}  // namespace

Console& CurrentConsole() {
  static NullConsole null_console;
  return Current() != nullptr ? *Current() : null_console;
}

void SetConsole(Console* console) { Current() = console; }

ScriptConsole& ScriptConsole::Bytes(std::string_view cp437_bytes) {
  // Going through uint8_t keeps high bytes positive: where char is signed, byte 0x84 would
  // otherwise be queued as -124 instead of 132.
  for (char c : cp437_bytes) keys_.push_back(static_cast<uint8_t>(c));
  return *this;
}

ScriptConsole& ScriptConsole::Type(std::string_view utf8_text) { return Bytes(text::Utf8ToCp437(utf8_text)); }

ScriptConsole& ScriptConsole::Key(int byte) {
  keys_.push_back(byte & 0xFF);
  return *this;
}

ScriptConsole& ScriptConsole::Extended(int scan) {
  // The pair is queued as two entries, so keys_left counts an extended key twice and reading it
  // takes two ReadKeyByte calls.
  keys_.push_back(0);
  keys_.push_back(scan & 0xFF);
  return *this;
}

ScriptConsole& ScriptConsole::EscWhileBusy() {
  keys_.push_back(kBusyEsc);
  return *this;
}

bool ScriptConsole::TakeEscape() {
  if (keys_.empty() || keys_.front() != kBusyEsc) return false;
  keys_.pop_front();
  return true;
}

void ScriptConsole::Present(const TextPage& page, const CursorState& cursor) {
  // A full copy, so Row and Text still show this picture after the caller changes its own page.
  page_ = page;
  cursor_ = cursor;
  ++presents_;
}

int ScriptConsole::ReadKeyByte() {
  if (keys_.empty()) throw ScriptExhausted{};
  int key = keys_.front();
  keys_.pop_front();
  return key & 0xFF;
}

std::string ScriptConsole::Row(int row) const {
  std::string bytes;
  for (int column = 1; column <= kScreenColumns; ++column) {
    // `at` does not check its range, so `row` must be 1..25. The result can exceed 80 bytes, since
    // a CP437 letter may need several in UTF-8.
    bytes.push_back(static_cast<char>(page_.at(column, row).character));
  }
  return text::Cp437ToUtf8(bytes);
}

std::string ScriptConsole::Text() const {
  std::string text;
  for (int row = 1; row <= kScreenRows; ++row) {
    if (row > 1) text += "\n";
    text += Row(row);
  }
  return text;
}

}  // namespace keyrental::platform
