// The register layer inside a repair command: the commands that read or
// store posts through it (import, report) run it as the desk runs it
// single-user, on a console of their own that answers every message box.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"

namespace keyrental::admin::repair {

// Answers every key read with Enter and keeps the text of each message box
// (row 12 of the screen, where the press-any-key box stands).
class BoxRecorder : public platform::ScriptConsole {
 public:
  int ReadKeyByte() override;
  const std::vector<std::string>& boxes() const { return boxes_; }

 private:
  std::vector<std::string> boxes_;
};

// Starts the record manager and the register layer single-user, runs
// `work` and closes every register again, with a BoxRecorder as the
// console meanwhile. "" when `work` ran to its end and no box was shown;
// else why not: "the register layer stopped" (an error box ended it), a
// run-time error, and the text of every box (UTF-8).
std::string WithRegisterLayer(const std::function<void()>& work);

}  // namespace keyrental::admin::repair
