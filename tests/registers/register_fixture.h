// Test support for the register layer: a temporary data root, the record
// manager and the layer started as the program starts them, a console that
// answers every box and remembers its texts, and a reader that takes a
// register's files apart with the record manager alone.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/program_exit.h"
#include "registers/description.h"
#include "support/register_posts.h"
#include "support/temp_root.h"

namespace keyrental::registers::testing {

// Answers every key read with Enter and records, at each read, the message
// of a press-any-key box on screen (row 12, blanks trimmed, CP437).
class BoxConsole : public platform::ScriptConsole {
 public:
  int ReadKeyByte() override;
  const std::vector<std::string>& boxes() const { return boxes_; }
  void Clear() { boxes_.clear(); }

 private:
  std::vector<std::string> boxes_;
};

// The state of a register as its files hold it, read without the layer.
struct FileState {
  int32_t used = 0;                                // UsedRecords
  std::map<int32_t, std::string> live;             // post number -> stored record bytes
  std::vector<std::vector<std::pair<std::string, int32_t>>> entries;  // [key] in key order
  bool operator==(const FileState&) const = default;
};

// The register "FIRA" used by most tests has the shared four-key layout.
using test_support::FourKeyLayout;

class RegisterTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // DOS name "C:\ZEK\NYCKEL\DATA\<name>".
  static std::string DosName(const std::string& name, char drive = 'C');
  static std::string Path(const std::string& name);
  // Creates a register; fails the test when it cannot.
  void Make(const std::string& name, const RegisterLayout& layout, char drive = 'C');
  // Host path of a file under the data root.
  std::string Host(const std::string& relative) const;
  std::string ReadHost(const std::string& relative) const;
  void WriteHost(const std::string& relative, const std::string& bytes) const;
  bool HostExists(const std::string& relative) const;

  // Opens the register through the layer and selects key 1.
  int16_t Open(const std::string& name, int16_t key = 1);

  // Reads the register's files with the record manager alone. REQUIRES: the
  // register is not open in the layer.
  FileState ReadFiles(const std::string& name);
  // ReadFiles after a stop caused by a file error. The record manager leaves
  // the update flag at 1 after a file error inside an index change (the next
  // open refuses the register until it is repaired); to see what the undo
  // left in the files, the flag is cleared first. Returns whether it was set.
  FileState ReadFilesAfterFault(const std::string& name, bool* flag_was_set = nullptr);
  // Every index holds exactly the key texts of the live posts.
  void ExpectInStep(const FileState& state, const RegisterLayout& layout);

  // Runs `body`, which must end the program through a fatal stop; returns the
  // exit code (-1 when it returned normally).
  template <class Body>
  int ExpectStop(Body body) {
    try {
      // The body's own result does not matter: it must not return.
      (void)body();
    } catch (const platform::ProgramExit& exit) {
      return exit.code;
    }
    ADD_FAILURE() << "the program did not stop";
    return -1;
  }

  std::optional<test_support::TempDataRoot> temp_root_;
  std::string root_;
  BoxConsole console_;
};

}  // namespace keyrental::registers::testing
