// Shared read-only mappings: which file systems count as local, what a
// mapping shows of writes and of a file cut short under it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "support/temp_root.h"

namespace keyrental::platform {
namespace {

TEST(LocalFileSystem, OnlyTypesKnownToLieOnThisMachineAreLocal) {
  struct Case {
    const char* name;
    int64_t type;
    bool local;
  } cases[] = {
      {"ext4", 0xEF53, true},
      {"xfs", 0x58465342, true},
      {"btrfs", 0x9123683E, true},
      {"tmpfs", 0x01021994, true},
      {"overlayfs", 0x794C7630, true},
      {"nfs", 0x6969, false},
      {"smb", 0x517B, false},
      {"smb2", 0xFE534D42, false},
      {"cifs", 0xFF534D42, false},
      // A 32-bit f_type holds CIFS's magic as a negative number.
      {"cifs, sign-extended", static_cast<int64_t>(static_cast<int32_t>(0xFF534D42)), false},
      {"fuse", 0x65735546, false},
      {"9p", 0x01021997, false},
      {"ceph", 0x00C36400, false},
      {"no type", 0, false},
      {"unknown", 0x12345678, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLocalFileSystemType(c.type), c.local) << c.name;
}

TEST(MappedReadsSetting, OnlyOffZeroOrNoTurnsMappingsOff) {
  struct Case {
    const char* value;  // nullptr: not set
    bool enabled;
  };
  const Case cases[] = {{nullptr, true}, {"on", true}, {"", true}, {"off", false},
                        {"OFF", false},  {"0", false}, {"no", false}};
  for (const Case& c : cases) {
    if (c.value == nullptr) {
      ::unsetenv("KEYRENTAL_MAPPED_READS");
    } else {
      ::setenv("KEYRENTAL_MAPPED_READS", c.value, 1);
    }
    EXPECT_EQ(MappedReadsEnabled(), c.enabled) << (c.value ? c.value : "(unset)");
  }
  ::unsetenv("KEYRENTAL_MAPPED_READS");
}

class MappingTest : public ::testing::Test {
 protected:
  static constexpr size_t kPage = 4096;
  static constexpr size_t kLength = 4 * kPage;

  void SetUp() override {
    temp_root_.emplace("map");
    temp_root_->MakeDataDirectory('C');
    ASSERT_EQ(Files().Create(kName, &handle_), kDosOk);
    Write(0, std::string(kLength, 'a'));
    ASSERT_EQ(Files().MapShared(handle_, kLength, &view_), kDosOk);
    ASSERT_NE(view_, nullptr);
  }
  void TearDown() override {
    if (view_ != nullptr) {
      EXPECT_EQ(Files().Unmap(view_, kLength), kDosOk);
    }
    if (handle_ != kNoHandle) Files().Close(handle_);
    temp_root_.reset();
  }
  void Write(int64_t at, const std::string& bytes) {
    size_t done = 0;
    ASSERT_EQ(Files().WriteAt(handle_, at, bytes.data(), bytes.size(), &done), kDosOk);
    ASSERT_EQ(done, bytes.size());
  }
  // Cuts the file through another descriptor, as another program would.
  void CutTo(off_t length) {
    int fd = ::open(HostPath(kName).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, length), 0);
    ::close(fd);
  }
  // `count` bytes of the mapping at `at`, or nullopt when the copy failed.
  std::optional<std::string> Copy(size_t at, size_t count) {
    std::string bytes(count, '?');
    if (!CopyFromMapping(bytes.data(), view_ + at, count)) return std::nullopt;
    return bytes;
  }

  static constexpr const char* kName = "C:\\ZEK\\NYCKEL\\DATA\\M.DAT";
  std::optional<test_support::TempDataRoot> temp_root_;
  DosHandle handle_ = kNoHandle;
  const uint8_t* view_ = nullptr;
};

// What one descriptor writes, another process writing the same file
// included, the mapping shows as soon as the write returns.
TEST_F(MappingTest, WritesOfAnyDescriptorShowInTheMappingAtOnce) {
  EXPECT_EQ(Copy(kPage - 2, 4), "aaaa");
  Write(kPage - 2, "bcde");
  EXPECT_EQ(Copy(kPage - 2, 4), "bcde");
  int fd = ::open(HostPath(kName).c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "XY", 2, 3 * kPage), 2);
  ::close(fd);
  EXPECT_EQ(Copy(3 * kPage, 3), "XYa");
}

// A file cut short under its mapping: bytes in the page that holds the new
// end read as zeros past it; a copy from a page wholly past the end fails
// instead of ending the process with SIGBUS.
TEST_F(MappingTest, ACopyPastTheEndOfAFileCutShortFailsInsteadOfFaulting) {
  struct Case {
    const char* name;
    off_t cut;
    size_t at;
    size_t count;
    std::optional<std::string> copied;
  } cases[] = {
      {"within the file", 2 * kPage + 10, 2 * kPage + 8, 2, std::string("aa")},
      {"past the end, in the end's page", 2 * kPage + 10, 2 * kPage + 9, 3, std::string("a\0\0", 3)},
      {"a page past the end", 2 * kPage + 10, 3 * kPage, 4, std::nullopt},
      {"from the end's page into the next", kPage, kPage - 1, 2, std::nullopt},
      {"cut to nothing", 0, 0, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(0, std::string(kLength, 'a'));
    CutTo(c.cut);
    EXPECT_EQ(Copy(c.at, c.count), c.copied);
  }
  // The mapping works again once the file is long enough again.
  Write(0, std::string(kLength, 'z'));
  EXPECT_EQ(Copy(3 * kPage, 2), "zz");
}

// The guard is for copies only: a fault elsewhere gets the disposition it
// had before (SIGBUS ends the process; under a sanitizer its own handler
// reports the fault and aborts).
TEST_F(MappingTest, AFaultOutsideACopyStillEndsTheProcess) {
  ASSERT_TRUE(Copy(0, 1).has_value());  // the guard is installed
  CutTo(0);
  const volatile uint8_t* byte = view_ + kPage;
  EXPECT_DEATH((void)*byte, "");
}

TEST_F(MappingTest, AWrappedFileSystemNamesNoTypeAndForwardsMappings) {
  FileSystemWrapper wrapper(Files());
  int64_t type = -1;
  EXPECT_EQ(wrapper.FileSystemType(handle_, &type), kDosOk);
  EXPECT_EQ(type, 0);
  EXPECT_FALSE(IsLocalFileSystemType(type));
  EXPECT_EQ(Files().FileSystemType(handle_, &type), kDosOk);
  EXPECT_NE(type, 0);
  const uint8_t* view = nullptr;
  ASSERT_EQ(wrapper.MapShared(handle_, kPage, &view), kDosOk);
  EXPECT_EQ(view[0], 'a');
  EXPECT_EQ(wrapper.Unmap(view, kPage), kDosOk);
  EXPECT_EQ(Files().MapShared(kNoHandle, kPage, &view), kDosInvalidHandle);
  EXPECT_EQ(view, nullptr);
}

}  // namespace
}  // namespace keyrental::platform
