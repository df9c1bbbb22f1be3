// Test support for the repair commands: a temporary data root with the
// record manager and the register layer started as the program starts them,
// a console that answers every message box, registers filled through the
// layer, and byte-level access to their files for making damaged copies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/dos_files.h"
#include "recordmgr/recordmgr.h"
#include "registers/description.h"
#include "registers/post.h"
#include "repair.h"
#include "support/register_posts.h"
#include "support/temp_root.h"

namespace keyrental::admin::repair::testing {

// Answers every key read with Enter and keeps the boxes it saw (row 12).
class AnsweringConsole : public platform::ScriptConsole {
 public:
  int ReadKeyByte() override;
  std::vector<std::string> boxes;
};

// The registers of most tests have the shared four-key layout.
using test_support::FourKeyLayout;

// Field values of test post i (distinct Kod for every i).
std::vector<std::string> PostFields(int i);

// Notes the size of the page ring whenever a file is opened: the register
// layer's open of the register shows the ring the command gave it.
class RingAtOpen : public platform::FileSystemWrapper {
 public:
  RingAtOpen() : FileSystemWrapper(platform::Files()), previous_(&platform::Files()) {
    platform::SetFiles(this);
  }
  ~RingAtOpen() override { platform::SetFiles(previous_); }
  int Open(std::string_view name, platform::OpenMode mode, platform::DosHandle* handle) override {
    largest = std::max(largest, recordmgr::PageBufferCount());
    return FileSystemWrapper::Open(name, mode, handle);
  }
  int largest = 0;

 private:
  platform::FileSystem* previous_;
};

class RepairTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:  // the damage tables of the tests use the helpers too

  // "C:\ZEK\NYCKEL\DATA\<name>".
  static std::string Dos(const std::string& name);
  // Host path of NAME + extension under the data root.
  std::string Host(const std::string& name, const std::string& extension) const;
  std::string ReadFile(const std::string& name, const std::string& extension) const;
  void WriteFile(const std::string& name, const std::string& extension, const std::string& bytes) const;
  bool Exists(const std::string& name, const std::string& extension) const;
  // Overwrites bytes of a file at `offset`.
  void Patch(const std::string& name, const std::string& extension, int64_t offset,
             const std::string& bytes) const;
  static std::string I32(int32_t value);
  static std::string I16(int16_t value);

  // Creates the register; fails the test when it cannot.
  void Make(const std::string& name, const registers::RegisterLayout& layout = FourKeyLayout());
  // Adds posts PostFields(first..last) through the layer; returns their numbers.
  std::vector<int32_t> AddPosts(const std::string& name, int first, int last);
  // Deletes the posts through the layer.
  void DeletePosts(const std::string& name, const std::vector<int32_t>& numbers);
  // Every live post through the layer, walked along key `key`: (number, fields 1..N).
  std::vector<std::pair<int32_t, std::vector<std::string>>> ReadPosts(const std::string& name,
                                                                      int key = 1);
  // Opens the Fileblock with the record manager alone; returns its error number (0 = opened).
  int OpenError(const std::string& name);
  // Removes / adds one index entry with the record manager alone (a consistent
  // tree that disagrees with the posts).
  void DeleteIndexEntry(const std::string& name, int key, int32_t rec, const std::string& text);
  void AddIndexEntry(const std::string& name, int key, int32_t rec, const std::string& text);

  // Runs a command with args; out/err kept in out_ / err_.
  int Run(const std::string& command, std::vector<std::string> args);
  CheckReport Check(const std::string& name) { return CheckRegister(Dos(name)); }
  // The codes of a report's findings, sorted, without repeats.
  static std::vector<std::string> Codes(const CheckReport& report);
  static std::string Describe(const CheckReport& report);

  std::optional<test_support::TempDataRoot> temp_root_;
  std::string root_;
  std::string out_;
  std::string err_;
  AnsweringConsole console_;
};

}  // namespace keyrental::admin::repair::testing
