// Test support: a script console that keeps every page the program
// presented, so a test can look at a box that is gone again.
#pragma once

#include <vector>

#include "platform/console.h"

namespace keyrental::test_support {

class RecordingConsole : public platform::ScriptConsole {
 public:
  using ScriptConsole::ScriptConsole;
  void Present(const platform::TextPage& page, const platform::CursorState& cursor) override {
    ScriptConsole::Present(page, cursor);
    pages.push_back(page);
  }
  std::vector<platform::TextPage> pages;
};

}  // namespace keyrental::test_support
