/*
 * Formats a RuntimeError as one line of text, with the number before the cause.
 */
#include "platform/program_exit.h"

namespace keyrental::platform {

std::string RuntimeErrorLine(const RuntimeError& error) {
  return "keyrental: run-time error " + std::to_string(error.number) + ": " + error.what;
}

}  // namespace keyrental::platform
