// Shared fixture of the record-manager tests: a temporary data root with a
// "C:\DB" directory, a fresh record manager with a page ring, and builders
// that write file bytes straight from the layout tables (not through the
// engine's writer).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "recordmgr/check.h"
#include "recordmgr/recordmgr.h"
#include "support/temp_root.h"

namespace keyrental::recordmgr::testing {

using Bytes = std::string;

inline void Put32(Bytes& b, int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
}
inline void Put16(Bytes& b, int16_t v) {
  b.push_back(static_cast<char>(static_cast<uint16_t>(v) & 0xFF));
  b.push_back(static_cast<char>(static_cast<uint16_t>(v) >> 8));
}
inline int32_t Get32(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b.at(at + static_cast<size_t>(i)));
  return static_cast<int32_t>(v);
}
inline int16_t Get16(const Bytes& b, size_t at) {
  return static_cast<int16_t>(static_cast<uint8_t>(b.at(at)) | static_cast<uint8_t>(b.at(at + 1)) << 8);
}

// Data file header record (21 bytes, then zeros up to the record length).
inline Bytes DataHeader(int32_t first_free, int32_t free_count, int32_t alloc_count, int32_t record_length,
                        int32_t key_count, uint8_t update_flag = 0) {
  Bytes b;
  Put32(b, first_free);
  Put32(b, free_count);
  Put32(b, alloc_count);
  Put32(b, record_length);
  Put32(b, key_count);
  b.push_back(static_cast<char>(update_flag));
  if (record_length > 21) b.resize(static_cast<size_t>(record_length), '\0');
  return b;
}

inline int32_t PageLen(int k) { return 6 + 62 * (k + 9); }

// Key header (26 bytes) padded with zeros to the page length of the section.
inline Bytes KeyHeader(int k, int32_t first_free, int32_t free_count, int32_t alloc_count, int32_t root,
                       bool duplicates, int32_t entries, int32_t page_length = 0) {
  Bytes b;
  Put32(b, first_free);
  Put32(b, free_count);
  Put32(b, alloc_count);
  Put32(b, page_length != 0 ? page_length : PageLen(k));
  Put32(b, root);
  b.push_back(duplicates ? 1 : 0);
  b.push_back(0);
  Put32(b, entries);
  b.resize(static_cast<size_t>(PageLen(k)), '\0');
  return b;
}

struct FixtureItem {
  int32_t rec;
  int32_t child;
  std::string text;
};

// A page in packed form, padded with zeros to the page length.
inline Bytes Page(int k, int32_t left_child, const std::vector<FixtureItem>& items) {
  Bytes b;
  Put16(b, static_cast<int16_t>(items.size()));
  Put32(b, left_child);
  for (const FixtureItem& item : items) {
    Put32(b, item.rec);
    Put32(b, item.child);
    b.push_back(static_cast<char>(item.text.size()));
    Bytes text = item.text;
    text.resize(static_cast<size_t>(k), '\0');
    b += text;
  }
  b.resize(static_cast<size_t>(PageLen(k)), '\0');
  return b;
}

// The number i as decimal text padded with zeros to `width` characters.
inline std::string Padded(int i, int width) {
  std::string s = std::to_string(i);
  return s.size() >= static_cast<size_t>(width) ? s : std::string(static_cast<size_t>(width) - s.size(), '0') + s;
}

// UsedRecords as a value; a failure of the call fails the test.
inline int32_t Used(Fileblock* fb) {
  int32_t used = -1;
  Status status = UsedRecords(fb, used);
  EXPECT_TRUE(status.ok()) << "UsedRecords " << status.error;
  return used;
}

class RecordManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_root_.emplace("rm");
    root_ = temp_root_->path();
    std::filesystem::create_directories(root_ + "/C/DB");
    ResetRecordManagerForTest();
    InitRecordManager();
    EXPECT_EQ(InitNetwork(false).error, 0);
    StartRing(kDefaultPageBudget);
  }
  void TearDown() override {
    ResetRecordManagerForTest();
    platform::SetFiles(nullptr);
    temp_root_.reset();
  }
  void StartRing(int32_t budget) {
    ReleasePageBuffers();
    ASSERT_TRUE(InitPageBuffers(FreeMemory() - budget).ok()) << ErrorNumber();
  }

  std::string Host(const std::string& relative) const { return root_ + "/C/DB/" + relative; }
  void WriteFile(const std::string& name, const Bytes& bytes) {
    std::ofstream(Host(name), std::ios::binary) << bytes;
  }
  Bytes ReadFile(const std::string& name) const {
    std::ifstream in(Host(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Host(name)); }

  // Creates C:\DB\<name> with the engine and opens it.
  Fileblock* CreateAndOpen(const std::string& name, int32_t record_length, std::vector<IndexKeyLayout> keys) {
    EXPECT_TRUE(CreateFileblock("C:\\DB\\" + name, record_length, keys).ok()) << "create " << ErrorNumber();
    Fileblock* fb = nullptr;
    EXPECT_TRUE(OpenFileblock(fb, "C:\\DB\\" + name).ok()) << "open " << ErrorNumber();
    return fb;
  }

  void Close(Fileblock*& fb) {
    EXPECT_TRUE(CloseFileblock(fb).ok()) << "close " << ErrorNumber();
  }

  // A record of the Fileblock's length, live (first four bytes 0), tagged.
  static std::string Record(int32_t length, const std::string& tag) {
    std::string r(static_cast<size_t>(length), '\0');
    for (size_t i = 0; i < tag.size() && 4 + i < r.size(); ++i) r[4 + i] = tag[i];
    return r;
  }

  // Adds an entry under its own lock, expecting `error`.
  static void Add(Fileblock* fb, int key, int32_t rec, const std::string& text, int error = 0) {
    EXPECT_EQ(LockFileblock(fb).error, 0);
    int got = AddKey(fb, key, rec, text).error;
    EXPECT_EQ(UnlockFileblock(fb).error, 0);
    EXPECT_EQ(got, error) << "AddKey " << text << "/" << rec;
  }
  static void Remove(Fileblock* fb, int key, int32_t rec, const std::string& text, int error = 0) {
    EXPECT_EQ(LockFileblock(fb).error, 0);
    int got = DeleteKey(fb, key, rec, text).error;
    EXPECT_EQ(UnlockFileblock(fb).error, 0);
    EXPECT_EQ(got, error) << "DeleteKey " << text << "/" << rec;
  }

  static std::string Text(int i, int width = 6) { return Padded(i, width); }

  std::optional<test_support::TempDataRoot> temp_root_;
  std::string root_;
};

}  // namespace keyrental::recordmgr::testing
