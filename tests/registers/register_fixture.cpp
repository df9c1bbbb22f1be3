/*
 * Runs each register test in a temporary data root of its own, with the record manager and the
 * register layer freshly reset and started, and puts both back when the test ends. Tests create
 * and open registers through the layer, but their results are checked by going round it: the
 * record manager reads the files into a FileState, from which the expected index entries are
 * rebuilt out of the stored posts and compared with the indexes themselves. A scripted console
 * answers the boxes, so a test does not wait for a key.
 */
#include "register_fixture.h"

#include <algorithm>

#include "platform/dos_names.h"
#include "platform/program_exit.h"
#include "recordmgr/recordmgr.h"
#include "registers/create.h"
#include "registers/post.h"
#include "registers/registers.h"
#include "screen/screen.h"

namespace keyrental::registers::testing {

int BoxConsole::ReadKeyByte() {
  std::string hint = Row(13);
  if (hint.find("Tryck p") != std::string::npos) {
    const platform::TextPage& p = page();
    std::string text;
    for (int column = 2; column <= 79; ++column) {
      text += static_cast<char>(p.at(column, 12).character);
    }
    size_t first = text.find_first_not_of(' ');
    size_t last = text.find_last_not_of(' ');
    // A blank row is stored as an empty text, so the box still counts; substr would throw if given
    // npos as its start.
    boxes_.push_back(first == std::string::npos ? "" : text.substr(first, last - first + 1));
  }
  return 13;
}

void RegisterTest::SetUp() {
  temp_root_.emplace("reg");
  root_ = temp_root_->path();
  temp_root_->MakeDataDirectory('C');
  temp_root_->MakeDataDirectory('D');
  platform::SetConsole(&console_);
  screen::InitScreen();
  recordmgr::ResetRecordManagerForTest();
  recordmgr::InitRecordManager();
  ResetRegistersForTest();
  ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, false);
}

void RegisterTest::TearDown() {
  platform::SetFiles(nullptr);  // a test's fault seam dies with the test body
  ResetRegistersForTest();
  recordmgr::ResetRecordManagerForTest();
  platform::SetConsole(nullptr);
  // The data root goes last, after both layers above it have been reset.
  temp_root_.reset();
}

// DosName("FIRA", 'D') gives "D:\ZEK\NYCKEL\DATA\FIRA", without an extension.
std::string RegisterTest::DosName(const std::string& name, char drive) {
  return std::string(1, drive) + ":" + Path(name);
}

std::string RegisterTest::Path(const std::string& name) { return "\\ZEK\\NYCKEL\\DATA\\" + name; }

void RegisterTest::Make(const std::string& name, const RegisterLayout& layout, char drive) {
  // ASSERT_EQ returns from Make only; the calling test goes on unless it checks for a fatal
  // failure.
  ASSERT_EQ(CreateRegister(DosName(name, drive), layout), "");
}

std::string RegisterTest::Host(const std::string& relative) const { return temp_root_->Host(relative); }

std::string RegisterTest::ReadHost(const std::string& relative) const { return temp_root_->Read(relative); }

void RegisterTest::WriteHost(const std::string& relative, const std::string& bytes) const {
  temp_root_->Write(relative, bytes);
}

bool RegisterTest::HostExists(const std::string& relative) const { return temp_root_->Exists(relative); }

int16_t RegisterTest::Open(const std::string& name, int16_t key) {
  int16_t handle = 0;
  // ASSERT_EQ needs a void function, so a failed open is recorded here and the caller may get
  // handle 0.
  EXPECT_EQ(OpenRegister(handle, Path(name), 'C').error, 0);
  if (handle != 0) SelectKey(handle, key);
  return handle;
}

FileState RegisterTest::ReadFiles(const std::string& name) {
  FileState state;
  if (recordmgr::PageBufferCount() == 0) {
    EXPECT_EQ(recordmgr::InitPageBuffers(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget).error, 0);
  }
  recordmgr::Fileblock* fb = nullptr;
  recordmgr::Status opened = recordmgr::OpenFileblock(fb, DosName(name));
  EXPECT_TRUE(opened.ok()) << "open " << opened.error;
  // The state returned here has no entries at all, which is how ExpectInStep recognises a failed
  // read.
  if (!opened.ok()) return state;
  EXPECT_EQ(recordmgr::UsedRecords(fb, state.used).error, 0);
  int32_t length = recordmgr::RecordLength(fb);
  std::string record(length, '\0');
  for (int32_t rec = 1; rec < recordmgr::FileLen(fb); ++rec) {
    EXPECT_TRUE(recordmgr::GetRecord(fb, rec, std::span<char>(record.data(), record.size())).ok()) << "record " << rec;
    // Four leading zero bytes mark a live post; other records are left out.
    if (record.compare(0, 4, std::string(4, '\0')) == 0) state.live[rec] = record;
  }
  // One extra element lets key numbers from 1 index directly; element 0 stays empty.
  state.entries.resize(recordmgr::KeyCount(fb) + 1);
  for (int k = 1; k <= recordmgr::KeyCount(fb); ++k) {
    EXPECT_EQ(recordmgr::ClearKey(fb, k).error, 0);
    for (;;) {
      int32_t rec = 0;
      std::string text;
      recordmgr::Status result = recordmgr::NextKey(fb, k, rec, text);
      if (!result.ok()) {
        // Error 10250 is the expected end of the walk; another error also ends the loop but fails
        // the test.
        EXPECT_EQ(recordmgr::ErrorNumber(), 10250) << "walk of key " << k;
        break;
      }
      state.entries[k].emplace_back(text, rec);
    }
  }
  EXPECT_TRUE(recordmgr::CloseFileblock(fb).ok()) << "close " << recordmgr::ErrorNumber();
  return state;
}

FileState RegisterTest::ReadFilesAfterFault(const std::string& name, bool* flag_was_set) {
  std::string dat = "C/ZEK/NYCKEL/DATA/" + name + ".DAT";
  std::string bytes = ReadHost(dat);
  // The update flag is the byte at offset 20, and the size check keeps a shorter file from being
  // read past its end.
  bool set = bytes.size() > 20 && bytes[20] == 1;
  if (set) {
    bytes[20] = 0;
    WriteHost(dat, bytes);
  }
  if (flag_was_set) *flag_was_set = set;
  return ReadFiles(name);
}

void RegisterTest::ExpectInStep(const FileState& state, const RegisterLayout& layout) {
  RegisterDescription d = BuildDescription(layout);
  // Four keys need five elements, so the empty state of a failed open stops here before entries[k]
  // is touched.
  if (state.entries.size() < static_cast<size_t>(d.key_count) + 1) {
    ADD_FAILURE() << "the files could not be read";
    return;
  }
  EXPECT_EQ(state.used, static_cast<int32_t>(state.live.size()));
  for (int k = 1; k <= d.key_count; ++k) {
    std::vector<std::pair<std::string, int32_t>> expected;
    for (const auto& [rec, bytes] : state.live) {
      Post post;
      UnpackPost(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), post);
      expected.emplace_back(BuildKeyText(d, post, k), rec);
    }
    std::vector<std::pair<std::string, int32_t>> have = state.entries[k];
    // Posts come in record order and entries in key order, so both are sorted by text, then record
    // number. Duplicates are kept, so an entry that is missing or stored twice shows up.
    std::sort(expected.begin(), expected.end());
    std::sort(have.begin(), have.end());
    EXPECT_EQ(have, expected) << "index " << k;
  }
}

}  // namespace keyrental::registers::testing
