/*
 * Gives a fuzz target one self-contained run of the program. The constructor installs in-memory
 * files, a scripted console and a sleeper that does nothing, then starts the modules on top of
 * them; the destructor resets the record and register layers and clears the seams. RunGuarded
 * sorts how a body ended, while Require aborts the process.
 */
#include "fuzz_program.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/program_exit.h"
#include "recordmgr/recordmgr.h"
#include "registers/registers.h"
#include "screen/screen.h"

namespace keyrental::fuzz {

int AnswerConsole::ReadKeyByte() {
  if (++keys_read_ > kMaxKeys) {
    std::fprintf(stderr, "fuzz: more than %d key reads: the program does not end\n", kMaxKeys);
    std::abort();
  }
  // The prompt stands on row 13 with its message one row above, so row 12 is saved, once per key
  // read while the prompt shows.
  if (Row(13).find("Tryck p") != std::string::npos) {
    std::string text;
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      text += static_cast<char>(page().at(column, 12).character);
    }
    boxes_.push_back(text);
  }
  if (KeyWaiting()) return ScriptConsole::ReadKeyByte();
  return 13;
}

FuzzProgram::FuzzProgram(bool start_registers) {
  platform::SetFiles(&files_);
  platform::SetConsole(&console_);
  // Timed messages (a printout's file named on the message row) do not
  // wait: a run is about what the program does, not how long it shows it.
  platform::SetSleeper([](int) {});
  files_.AddDirectory("C:\\ZEK\\NYCKEL\\DATA");
  files_.AddDirectory("C:\\ZEK\\PRINTER");
  screen::InitScreen();
  recordmgr::ResetRecordManagerForTest();
  recordmgr::InitRecordManager();
  registers::ResetRegistersForTest();
  if (start_registers) {
    registers::ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, false);
  }
}

FuzzProgram::~FuzzProgram() {
  // The resets run while files_ and console_ are still installed; the seams must be cleared before
  // those members are destroyed after this body.
  registers::ResetRegistersForTest();
  recordmgr::ResetRecordManagerForTest();
  platform::SetConsole(nullptr);
  platform::SetFiles(nullptr);
  platform::SetSleeper({});
}

Ending RunGuarded(const std::function<void()>& body) {
  try {
    body();
    return Ending::kReturned;
  } catch (const platform::ProgramExit&) {
    return Ending::kProgramExit;
  } catch (const platform::RuntimeError&) {
    return Ending::kRuntimeError;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fuzz: unexpected exception: %s\n", error.what());
    std::abort();
  } catch (...) {
    std::fprintf(stderr, "fuzz: unexpected exception of an unknown type\n");
    std::abort();
  }
}

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz: property broken: %s\n", what);
  // Aborting instead of throwing means RunGuarded cannot catch a broken property and report it as
  // an ending.
  std::abort();
}

}  // namespace keyrental::fuzz
