// Operations on posts: walks, reading, searching, and the change operations
// with their undo paths, checked against the files.
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "platform/program_exit.h"
#include "recordmgr/recordmgr.h"
#include "register_fixture.h"
#include "registers/registers.h"

namespace keyrental::registers {
namespace {

using testing::FileState;
using testing::FourKeyLayout;
using testing::RegisterTest;

const std::string kData = "C/ZEK/NYCKEL/DATA/";

Post MakePost(const std::string& nr, const std::string& name, const std::string& town = "",
              const std::string& code = "") {
  Post post;
  post.Field(1) = nr;
  post.Field(2) = name;
  post.Field(3) = town;
  post.Field(4) = code;
  return post;
}

class OperationsTest : public RegisterTest {
 protected:
  void SetUp() override {
    RegisterTest::SetUp();
    Make("FIRA", FourKeyLayout());
  }

  // Adds posts through the layer and closes the register again.
  std::vector<int32_t> Fill(const std::vector<Post>& posts) {
    int16_t h = Open("FIRA");
    std::vector<int32_t> numbers;
    for (Post post : posts) {
      int32_t number = 0;
      EXPECT_EQ(AddPost(h, number, post).error, 0);
      numbers.push_back(number);
    }
    EXPECT_EQ(CloseRegister(h).error, 0);
    return numbers;
  }

  std::vector<Post> Standard() {
    return {MakePost("3", "Cesar", "Lund", "C3"), MakePost("1", "adam", "Malm\x94", "A1"),
            MakePost("2", "\x86sa", "Lund", "B2")};
  }

  // Starts the layer again after a fatal stop released everything.
  void Restart() {
    console_.Clear();
    ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, false);
  }
};

TEST_F(OperationsTest, EmptyRegisterWalksGiveZero) {
  int16_t h = Open("FIRA");
  EXPECT_EQ(FirstPost(h, 1), 0);
  EXPECT_EQ(LastPost(h, 1), 0);
  EXPECT_EQ(StepForward(h, 1), 0);
  EXPECT_EQ(CountPosts(h), 0);
  Post post = MakePost("x", "y");
  int32_t number = 7;
  ReadNextPost(h, number, post);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(post.Field(1), "");
  EXPECT_EQ(CloseRegister(h).error, 0);
  EXPECT_TRUE(console_.boxes().empty());
}

TEST_F(OperationsTest, AddThenWalkInEachKeyOrder) {
  std::vector<int32_t> n = Fill(Standard());
  ASSERT_EQ(n, (std::vector<int32_t>{1, 2, 3}));
  int16_t h = Open("FIRA");
  EXPECT_EQ(CountPosts(h), 3);
  // Key 1, by number.
  EXPECT_EQ(FirstPost(h, 1), 2);
  EXPECT_EQ(StepForward(h, 1), 3);
  EXPECT_EQ(StepForward(h, 1), 1);
  EXPECT_EQ(StepForward(h, 1), 0);
  EXPECT_EQ(LastPost(h, 1), 1);
  EXPECT_EQ(StepBackward(h, 1), 3);
  EXPECT_EQ(StepBackward(h, 1), 2);
  EXPECT_EQ(StepBackward(h, 1), 0);
  // Key 2, names upper-cased: ADAM, CESAR, ÅSA (Å = 143 sorts after letters).
  SelectKey(h, 2);
  EXPECT_EQ(StepForward(h, 1), 2);
  EXPECT_EQ(StepForward(h, 1), 1);
  EXPECT_EQ(StepForward(h, 1), 3);
  // ReadNextPost walks and reads.
  RewindKey(h);
  Post post;
  int32_t number = 0;
  ReadNextPost(h, number, post);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(post.Field(2), "adam");
  EXPECT_EQ(post.Field(3), "Malm\x94");
  ReadNextPost(h, number, post);
  EXPECT_EQ(number, 1);
  ReadNextPost(h, number, post);
  ReadNextPost(h, number, post);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(post.Field(2), "");
  EXPECT_EQ(CloseRegister(h).error, 0);
  ExpectInStep(ReadFiles("FIRA"), FourKeyLayout());
}

TEST_F(OperationsTest, ReadPostZeroEmptiesFieldsAndKeepsHeader) {
  Fill(Standard());
  int16_t h = Open("FIRA");
  Post post = MakePost("a", "b", "c", "d");
  post.Field(60) = "z";
  post.header = 42;
  ReadPost(h, 0, post);
  EXPECT_EQ(post.header, 42);
  EXPECT_EQ(post.Field(1), "");
  EXPECT_EQ(post.Field(60), "");
  ReadPost(h, 3, post);
  EXPECT_EQ(post.header, 0);
  EXPECT_EQ(post.Field(1), "2");
}

// A field longer than its width is stored cut, indexed under the cut text,
// and the post read back can be deleted (the indexes find its entries).
TEST_F(OperationsTest, LongFieldIsStoredCutAndTheReadBackPostCanBeDeleted) {
  int16_t h = Open("FIRA");
  Post post = MakePost("123456789012", std::string(25, 'n'), "Stockholmsstad", "ABCDEFG");
  int32_t number = 0;
  EXPECT_EQ(AddPost(h, number, post).error, 0);
  Post back;
  ReadPost(h, number, back);
  EXPECT_EQ(back.Field(1), "123456789");
  EXPECT_EQ(back.Field(2), std::string(20, 'n'));
  EXPECT_EQ(back.Field(3), "Stockholms");
  EXPECT_EQ(back.Field(4), "ABCDE");
  EXPECT_EQ(CloseRegister(h).error, 0);
  ExpectInStep(ReadFiles("FIRA"), FourKeyLayout());

  h = Open("FIRA");
  ReadPost(h, number, back);
  EXPECT_EQ(DeletePost(h, number, back).error, 0);
  EXPECT_EQ(CountPosts(h), 0);
  EXPECT_EQ(CloseRegister(h).error, 0);
  EXPECT_TRUE(console_.boxes().empty());
  FileState state = ReadFiles("FIRA");
  EXPECT_TRUE(state.live.empty());
  for (int k = 1; k <= 4; ++k) EXPECT_TRUE(state.entries[k].empty()) << k;
}

// Regression: a key part longer than its field's width. The post is indexed
// under the text of the stored (cut) field, so the post read back is found
// by DeletePost instead of stopping the program with "18-1".
TEST_F(OperationsTest, KeyTextOfAnAddedPostIsBuiltFromTheStoredFields) {
  RegisterLayout layout;
  layout.fields = {{"Nr", 4, 'S'}, {"Namn", 10, 'S'}};
  layout.keys = {{{{1, 8}}, false, true}, {{{2, 12}, {1, 6}}, true, true}};
  Make("KORT", layout);
  int16_t h = Open("KORT");
  Post post = MakePost("123456", "abcdefghijklmn");
  int32_t number = 0;
  EXPECT_EQ(AddPost(h, number, post).error, 0);
  EXPECT_EQ(CloseRegister(h).error, 0);
  FileState state = ReadFiles("KORT");
  ExpectInStep(state, layout);
  ASSERT_EQ(state.entries[1].size(), 1u);
  EXPECT_EQ(state.entries[1][0].first, "1234    ");

  h = Open("KORT");
  Post back;
  ReadPost(h, number, back);
  EXPECT_EQ(DeletePost(h, number, back).error, 0);
  EXPECT_EQ(CloseRegister(h).error, 0);
  EXPECT_TRUE(console_.boxes().empty());
  state = ReadFiles("KORT");
  EXPECT_TRUE(state.entries[1].empty());
  EXPECT_TRUE(state.entries[2].empty());
}

TEST_F(OperationsTest, SearchByTextFindsTwelveNotOneHundredTwenty) {
  Fill({MakePost("120", "a", "", "k1"), MakePost("12", "b", "", "k2"),
        MakePost("13", "c", "", "k3"), MakePost("121", "d", "", "k4")});
  int16_t h = Open("FIRA");
  struct Case {
    std::string text;
    bool found;
    int32_t number;
  } cases[] = {
      {"12", true, 2},   // "12       " sorts before "120      "
      {"120", true, 1},
      {"1", true, 2},    // first post beginning with 1 in key order: "12"
      {"14", false, 0},  // nothing at or after "14"
      {"11", false, 2},  // examined "12", which does not begin with 11
  };
  for (const Case& c : cases) {
    int32_t number = -1;
    bool found = !c.found;
    SearchPostByText(h, c.text, number, found);
    EXPECT_EQ(found, c.found) << c.text;
    EXPECT_EQ(number, c.number) << c.text;
  }
  // With 13 present, 12 is not found once the posts with 12 are gone.
  Post post;
  ReadPost(h, 2, post);
  EXPECT_EQ(DeletePost(h, 2, post).error, 0);
  ReadPost(h, 1, post);
  EXPECT_EQ(DeletePost(h, 1, post).error, 0);
  ReadPost(h, 4, post);
  EXPECT_EQ(DeletePost(h, 4, post).error, 0);
  int32_t number = 0;
  bool found = true;
  SearchPostByText(h, "12", number, found);
  EXPECT_FALSE(found);
  EXPECT_EQ(number, 3);  // the examined post is 13
  // An empty text: not found, number unchanged.
  number = 99;
  found = true;
  SearchPostByText(h, "", number, found);
  EXPECT_FALSE(found);
  EXPECT_EQ(number, 99);
}

TEST_F(OperationsTest, UpperCaseFlagMakesSearchIgnoreCase) {
  Fill({MakePost("1", "\x86ke \x94" "berg", "", "K1"), MakePost("2", "Bo", "", "K2")});
  int16_t h = Open("FIRA");
  struct Case {
    int16_t key;
    std::string text;
    bool found;
  } cases[] = {
      {2, "\x8FKE \x99", true},   // capitals
      {2, "\x86ke \x94", true},   // as stored
      {2, "\x86KE", true},        // mixed
      {2, "bo", true},
      {1, "1", true},
  };
  for (const Case& c : cases) {
    SelectKey(h, c.key);
    int32_t number = 0;
    bool found = false;
    SearchPostByText(h, c.text, number, found);
    EXPECT_EQ(found, c.found) << c.text;
  }
  EXPECT_EQ(CloseRegister(h).error, 0);

  // Without the flag only the exact case finds it.
  RegisterLayout layout = FourKeyLayout();
  layout.keys[1].upper_case = false;
  Make("EXAKT", layout);
  h = Open("EXAKT", 2);
  Post post = MakePost("1", "\x86ke");
  int32_t number = 0;
  EXPECT_EQ(AddPost(h, number, post).error, 0);
  bool found = false;
  SearchPostByText(h, "\x86ke", number, found);
  EXPECT_TRUE(found);
  SearchPostByText(h, "\x8FKE", number, found);
  EXPECT_FALSE(found);
  SearchPostByText(h, "\x86KE", number, found);
  EXPECT_FALSE(found);
}

TEST_F(OperationsTest, SearchPostChecksTheOtherFieldsOfTheFirstCandidate) {
  Fill({MakePost("5", "Eva", "Lund", "E1"), MakePost("5", "Eva", "Ystad", "E2")});
  int16_t h = Open("FIRA");
  Post pattern = MakePost("5", "", "Lund");
  int32_t number = 0;
  bool found = false;
  SearchPost(h, pattern, number, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(number, 1);
  // Only the first post at the key text is examined: "Ystad" is post 2.
  pattern.Field(3) = "Ystad";
  SearchPost(h, pattern, number, found);
  EXPECT_FALSE(found);
  EXPECT_EQ(number, 1);
}

TEST_F(OperationsTest, PositionAtPostThenStep) {
  Fill(Standard());
  int16_t h = Open("FIRA", 2);
  Post post;
  ReadPost(h, 1, post);  // Cesar, second in name order
  PositionAtPost(h, 1, post);
  EXPECT_EQ(StepForward(h, 1), 3);
  PositionAtPost(h, 0, post);
  EXPECT_EQ(StepForward(h, 1), 2);
}

TEST_F(OperationsTest, UpdateWithEqualPostsWritesNothingAndKeepsThePosition) {
  Fill(Standard());
  std::string dat = ReadHost(kData + "FIRA.DAT");
  std::string ix = ReadHost(kData + "FIRA.IX");
  int16_t h = Open("FIRA");
  EXPECT_EQ(FirstPost(h, 1), 2);
  Post old_post;
  ReadPost(h, 1, old_post);
  Post same = old_post;
  same.Field(5) = "beyond the fields";  // not a field of this register
  EXPECT_EQ(UpdatePost(h, 1, same, old_post).error, 0);
  EXPECT_EQ(StepForward(h, 1), 3);  // still after post 2
  EXPECT_EQ(ReadHost(kData + "FIRA.DAT"), dat);
  EXPECT_EQ(ReadHost(kData + "FIRA.IX"), ix);
}

TEST_F(OperationsTest, UpdateOfKeyTwoFieldChangesOnlyIndexTwo) {
  Fill(Standard());
  FileState before = ReadFiles("FIRA");
  int16_t h = Open("FIRA");
  Post old_post;
  ReadPost(h, 2, old_post);
  Post new_post = old_post;
  new_post.Field(2) = "Bertil";
  EXPECT_EQ(UpdatePost(h, 2, new_post, old_post).error, 0);
  // The current key (1) stands on the changed post.
  EXPECT_EQ(StepForward(h, 1), 3);
  EXPECT_EQ(CloseRegister(h).error, 0);
  FileState after = ReadFiles("FIRA");
  ExpectInStep(after, FourKeyLayout());
  EXPECT_NE(after.live[2], before.live[2]);
  EXPECT_EQ(after.live[1], before.live[1]);
  EXPECT_EQ(after.live[3], before.live[3]);
  for (int k : {1, 3, 4}) EXPECT_EQ(after.entries[k], before.entries[k]) << k;
  EXPECT_NE(after.entries[2], before.entries[2]);
}

TEST_F(OperationsTest, DeleteOfAPostThatIsNotLiveChangesNothing) {
  Fill(Standard());
  FileState before = ReadFiles("FIRA");
  int16_t h = Open("FIRA");
  Post post;
  ReadPost(h, 2, post);
  post.header = -1;
  EXPECT_EQ(DeletePost(h, 2, post).error, kPostNotLive);
  EXPECT_EQ(CloseRegister(h).error, 0);
  EXPECT_EQ(ReadFiles("FIRA"), before);
}

TEST_F(OperationsTest, DeletedNumbersAreReusedAndIndexesFollow) {
  Fill(Standard());
  int16_t h = Open("FIRA");
  Post post;
  ReadPost(h, 2, post);
  EXPECT_EQ(DeletePost(h, 2, post).error, 0);
  // A deleted post reads with a non-zero header.
  ReadPost(h, 2, post);
  EXPECT_NE(post.header, 0);
  Post fresh = MakePost("9", "Nisse", "Ystad", "N9");
  int32_t number = 0;
  EXPECT_EQ(AddPost(h, number, fresh).error, 0);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(CountPosts(h), 3);
  EXPECT_EQ(CloseRegister(h).error, 0);
  ExpectInStep(ReadFiles("FIRA"), FourKeyLayout());
}

// --- failures in the middle of a change ---------------------------------------------

// Fails the first read or write of one file (by extension) at a position
// the predicate accepts: with `error`, or, for a write with error 0, as a
// short write (disk full).
class RegionFault : public platform::FileSystemWrapper {
 public:
  RegionFault(platform::FileSystem& target, std::string extension, bool on_write,
              std::function<bool(int64_t)> where, int error, int nth = 1)
      : FileSystemWrapper(target),
        extension_(std::move(extension)),
        on_write_(on_write),
        where_(std::move(where)),
        error_(error),
        nth_(nth) {}
  int Open(std::string_view n, platform::OpenMode m, platform::DosHandle* h) override {
    int error = target().Open(n, m, h);
    if (error == 0 && n.size() >= extension_.size() &&
        n.substr(n.size() - extension_.size()) == extension_) {
      handle_ = *h;
    }
    return error;
  }
  int Seek(platform::DosHandle h, int64_t o, platform::SeekFrom f, int64_t* p) override {
    int error = target().Seek(h, o, f, p);
    if (h == handle_ && error == 0) position_ = *p;
    return error;
  }
  int Read(platform::DosHandle h, void* b, size_t c, size_t* d) override {
    if (!on_write_ && Hit(h)) {
      *d = 0;
      return error_;
    }
    int error = target().Read(h, b, c, d);
    if (h == handle_) position_ += static_cast<int64_t>(*d);
    return error;
  }
  int Write(platform::DosHandle h, const void* b, size_t c, size_t* d) override {
    if (on_write_ && Hit(h)) {
      if (error_ != 0) {
        *d = 0;
        return error_;
      }
      return target().Write(h, b, c / 2, d);  // short: the disk is full
    }
    int error = target().Write(h, b, c, d);
    if (h == handle_) position_ += static_cast<int64_t>(*d);
    return error;
  }
  void Arm() { armed_ = true; }
  bool fired() const { return fired_; }

 private:
  bool Hit(platform::DosHandle h) {
    if (!armed_ || h != handle_ || !where_(position_)) return false;
    if (++matched_ < nth_) return false;
    armed_ = false;
    fired_ = true;
    return true;
  }
  std::string extension_;
  bool on_write_;
  std::function<bool(int64_t)> where_;
  int error_;
  int nth_;
  int matched_ = 0;
  platform::DosHandle handle_ = platform::kNoHandle;
  int64_t position_ = 0;
  bool armed_ = false;
  bool fired_ = false;
};

// Index pages (rows 1 upwards) of key `key`, for the given key lengths.
std::function<bool(int64_t)> PagesOfKey(const std::vector<int>& key_lengths, int key) {
  int64_t row = 0, from = 0, to = 0;
  for (size_t i = 0; i < key_lengths.size(); ++i) {
    int64_t length = 6 + 62 * (key_lengths[i] + 9);
    if (static_cast<int>(i) + 1 == key) {
      from = row;
      to = row + length;
    }
    row += length;
  }
  return [=](int64_t at) { return at >= row && at % row >= from && at % row < to; };
}

// A medium failing on the first page read of key 3 of the index file.
class KeySectionFault : public RegionFault {
 public:
  KeySectionFault(platform::FileSystem& target, const std::vector<int>& key_lengths, int key,
                  int nth = 1)
      : RegionFault(target, ".IX", false, PagesOfKey(key_lengths, key),
                    platform::kDosDriveNotReady, nth) {}
};

// Key lengths of FourKeyLayout: 9, 20, 5, 19.
const std::vector<int> kFourKeyLengths = {9, 20, 5, 19};

TEST_F(OperationsTest, AddKeyDuplicateAtKeyThreeLeavesFilesAsBefore) {
  Fill(Standard());
  FileState before = ReadFiles("FIRA");
  int16_t h = Open("FIRA");
  Post post = MakePost("7", "Ny", "Ort", "C3");  // key 3 (Kod) is unique: C3 exists
  int32_t number = 5;
  EXPECT_EQ(ExpectStop([&] { return AddPost(h, number, post); }), kRegisterStopExitCode);
  EXPECT_EQ(number, 0);
  ASSERT_FALSE(console_.boxes().empty());
  EXPECT_EQ(console_.boxes()[0], ErrorBoxText(10230, "16-2"));
  EXPECT_EQ(OpenRegisterCount(), 0);
  FileState after = ReadFiles("FIRA");
  EXPECT_EQ(after, before);
  ExpectInStep(after, FourKeyLayout());
}

TEST_F(OperationsTest, AddKeyIoFaultAtKeyThreeLeavesFilesAsBefore) {
  Fill(Standard());
  FileState before = ReadFiles("FIRA");
  KeySectionFault faults(platform::Files(), kFourKeyLengths, 3);
  platform::SetFiles(&faults);
  int16_t h = Open("FIRA");
  Post post = MakePost("7", "Ny", "Ort", "Q7");
  int32_t number = 0;
  faults.Arm();
  EXPECT_EQ(ExpectStop([&] { return AddPost(h, number, post); }), kRegisterStopExitCode);
  EXPECT_TRUE(faults.fired());
  ASSERT_FALSE(console_.boxes().empty());
  EXPECT_EQ(console_.boxes()[0], ErrorBoxText(10110, "16-2"));
  platform::SetFiles(nullptr);
  FileState after = ReadFilesAfterFault("FIRA");
  EXPECT_EQ(after.live, before.live);
  EXPECT_EQ(after.entries, before.entries);
  EXPECT_EQ(after.used, before.used);
}

// Network mode: another station died in the middle of a change and left the
// update flag 1. The next change's lock is refused with 10010, and the box
// says so under the change's first code instead of "must be locked".
TEST_F(OperationsTest, ALockRefusedAfterAStationDiedShowsItsNumber) {
  Fill(Standard());
  recordmgr::ReleasePageBuffers();
  recordmgr::SetMachineName("DESK1");
  ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, true);
  int16_t h = Open("FIRA");
  std::string data = ReadHost("C/ZEK/NYCKEL/DATA/FIRA.DAT");
  data[20] = 1;  // what the dead station's change left on disk
  WriteHost("C/ZEK/NYCKEL/DATA/FIRA.DAT", data);
  Post post = MakePost("7", "Ny", "Ort", "Q7");
  int32_t number = 0;
  EXPECT_EQ(ExpectStop([&] { return AddPost(h, number, post); }), kRegisterStopExitCode);
  ASSERT_FALSE(console_.boxes().empty());
  EXPECT_EQ(console_.boxes()[0], ErrorBoxText(recordmgr::kErrIndexCorrupt, "16-1"));
}

TEST_F(OperationsTest, AddRecordFailureLeavesFilesAsBefore) {
  Fill(Standard());
  FileState before = ReadFiles("FIRA");
  // The disk fills up while the new record is written (beyond record 0).
  RegionFault faults(platform::Files(), ".DAT", true, [](int64_t at) { return at >= 52; }, 0);
  platform::SetFiles(&faults);
  int16_t h = Open("FIRA");
  Post post = MakePost("7", "Ny", "Ort", "Q7");
  int32_t number = 0;
  faults.Arm();
  EXPECT_EQ(ExpectStop([&] { return AddPost(h, number, post); }), kRegisterStopExitCode);
  EXPECT_TRUE(faults.fired());
  ASSERT_FALSE(console_.boxes().empty());
  EXPECT_EQ(console_.boxes()[0], ErrorBoxText(10075, "16-1"));
  platform::SetFiles(nullptr);
  FileState after = ReadFilesAfterFault("FIRA");
  EXPECT_EQ(after.live, before.live);
  EXPECT_EQ(after.entries, before.entries);
  EXPECT_EQ(after.used, before.used);
}

TEST_F(OperationsTest, UpdateAddKeyFailureAtKeyThreeRestoresTheOldPost) {
  Fill(Standard());
  FileState before = ReadFiles("FIRA");
  int16_t h = Open("FIRA");
  Post old_post;
  ReadPost(h, 1, old_post);  // Cesar, C3
  Post new_post = old_post;
  new_post.Field(1) = "33";     // key 1 changes
  new_post.Field(2) = "Caesar"; // key 2 changes
  new_post.Field(4) = "A1";     // key 3 collides with post 2
  new_post.Field(3) = "Lomma";  // key 4 would change
  EXPECT_EQ(ExpectStop([&] { return UpdatePost(h, 1, new_post, old_post); }), kRegisterStopExitCode);
  ASSERT_FALSE(console_.boxes().empty());
  EXPECT_EQ(console_.boxes()[0], ErrorBoxText(10230, "20-3"));
  FileState after = ReadFiles("FIRA");
  EXPECT_EQ(after, before);
  ExpectInStep(after, FourKeyLayout());
}

// UpdatePost moving a post's key 3 entry from the last leaf of an index with
// several leaves to the first: each page read of key 3 fails in turn. The
// failure lands in DeleteKey ("20-2") or AddKey ("20-3"); either way the
// old post is back in the data file and in every index.
TEST_F(OperationsTest, UpdateWithAFileErrorInKeyThreeRestoresTheOldPost) {
  std::vector<Post> posts;
  for (int i = 0; i < 150; ++i) {
    std::string n = std::to_string(1000 + i);
    posts.push_back(MakePost(n, "Namn" + n, "Ort", "C" + n));
  }
  Fill(posts);
  std::string saved = Host("saved");
  std::filesystem::copy(Host(kData), saved);
  FileState before = ReadFiles("FIRA");
  std::set<std::string> boxes;
  for (int nth = 1; nth < 20; ++nth) {
    SCOPED_TRACE("read " + std::to_string(nth));
    std::filesystem::remove_all(Host(kData));
    std::filesystem::copy(saved, Host(kData));
    if (recordmgr::PageBufferCount() == 0) Restart();
    KeySectionFault faults(platform::Files(), kFourKeyLengths, 3, nth);
    platform::SetFiles(&faults);
    int16_t h = Open("FIRA");
    Post old_post;
    ReadPost(h, 150, old_post);  // code C1149, the largest
    ASSERT_EQ(old_post.Field(4), "C1149");
    Post new_post = old_post;
    new_post.Field(4) = "A0000";  // the smallest
    faults.Arm();
    bool stopped = false;
    try {
      EXPECT_EQ(UpdatePost(h, 150, new_post, old_post).error, 0);
      EXPECT_EQ(CloseRegister(h).error, 0);
    } catch (const platform::ProgramExit&) {
      stopped = true;
    }
    platform::SetFiles(nullptr);
    if (!faults.fired()) {
      EXPECT_FALSE(stopped);
      break;
    }
    ASSERT_TRUE(stopped);
    ASSERT_FALSE(console_.boxes().empty());
    boxes.insert(console_.boxes()[0]);
    if (recordmgr::PageBufferCount() == 0) Restart();
    FileState after = ReadFilesAfterFault("FIRA");
    EXPECT_EQ(after.live, before.live);
    EXPECT_EQ(after.entries, before.entries);
  }
  EXPECT_TRUE(boxes.count(ErrorBoxText(10110, "20-2"))) << "no failure in DeleteKey";
  EXPECT_TRUE(boxes.count(ErrorBoxText(10110, "20-3"))) << "no failure in AddKey";
}

// The mended path: a failed DeleteKey in UpdatePost rolls back like a failed AddKey.
TEST_F(OperationsTest, UpdateDeleteKeyFailureRestoresTheOldPost) {
  Fill(Standard());
  FileState before = ReadFiles("FIRA");
  KeySectionFault faults(platform::Files(), kFourKeyLengths, 3);
  platform::SetFiles(&faults);
  int16_t h = Open("FIRA");
  Post old_post;
  ReadPost(h, 1, old_post);
  Post new_post = old_post;
  new_post.Field(1) = "33";
  new_post.Field(4) = "Z9";
  faults.Arm();
  EXPECT_EQ(ExpectStop([&] { return UpdatePost(h, 1, new_post, old_post); }), kRegisterStopExitCode);
  EXPECT_TRUE(faults.fired());
  ASSERT_FALSE(console_.boxes().empty());
  EXPECT_EQ(console_.boxes()[0], ErrorBoxText(10110, "20-2"));
  platform::SetFiles(nullptr);
  FileState after = ReadFilesAfterFault("FIRA");
  EXPECT_EQ(after.live, before.live);
  EXPECT_EQ(after.entries, before.entries);
}

TEST_F(OperationsTest, DeleteKeyFailureAtKeyThreePutsTheEntriesBack) {
  Fill(Standard());
  FileState before = ReadFiles("FIRA");
  KeySectionFault faults(platform::Files(), kFourKeyLengths, 3);
  platform::SetFiles(&faults);
  int16_t h = Open("FIRA");
  Post post;
  ReadPost(h, 3, post);
  faults.Arm();
  EXPECT_EQ(ExpectStop([&] { return DeletePost(h, 3, post); }), kRegisterStopExitCode);
  EXPECT_TRUE(faults.fired());
  ASSERT_FALSE(console_.boxes().empty());
  EXPECT_EQ(console_.boxes()[0], ErrorBoxText(10110, "18-1"));
  platform::SetFiles(nullptr);
  FileState after = ReadFilesAfterFault("FIRA");
  EXPECT_EQ(after.live, before.live);
  EXPECT_EQ(after.entries, before.entries);
}

// Every read or write of a change failing in turn (a drive that stops
// being ready): after the program stops, the files hold the old posts with
// every index in step; when the change got through, the new ones.
TEST_F(OperationsTest, ChangeUnderEveryFaultEndsOldOrNew) {
  using Op = platform::FaultInjectingFiles::Op;
  enum Change { kAdd, kUpdate, kDelete };
  auto run = [](Change change, int16_t h, const Post& old_post) {
    if (change == kAdd) {
      Post post = MakePost("8", "Ny", "Ort", "Q8");
      int32_t number = 0;
      EXPECT_EQ(AddPost(h, number, post).error, 0);
    } else if (change == kUpdate) {
      Post post = old_post;
      post.Field(1) = "31";
      post.Field(4) = "Q3";
      EXPECT_EQ(UpdatePost(h, 1, post, old_post).error, 0);
    } else {
      EXPECT_EQ(DeletePost(h, 1, old_post).error, 0);
    }
  };
  for (Change change : {kAdd, kUpdate, kDelete}) {
    for (Op op : {Op::kRead, Op::kWrite}) {
      int count = -1;  // file calls of this kind the change makes; counted first
      for (int nth = 0; nth <= count || count < 0; ++nth) {
        SCOPED_TRACE("change " + std::to_string(change) + " op " +
                     std::to_string(static_cast<int>(op)) + " nth " + std::to_string(nth));
        std::filesystem::remove_all(Host(kData));
        std::filesystem::create_directories(Host(kData));
        if (recordmgr::PageBufferCount() == 0) Restart();
        Make("FIRA", FourKeyLayout());
        Fill(Standard());
        FileState before = ReadFiles("FIRA");
        platform::FaultInjectingFiles faults(platform::Files());
        platform::SetFiles(&faults);
        int16_t h = Open("FIRA");
        Post old_post;
        ReadPost(h, 1, old_post);
        faults.Arm({op, nth == 0 ? 1000000 : nth, platform::kDosDriveNotReady, -1, false});
        bool stopped = false;
        try {
          run(change, h, old_post);
        } catch (const platform::ProgramExit& exit) {
          EXPECT_EQ(exit.code, kRegisterStopExitCode);
          stopped = true;
        }
        if (nth == 0) count = faults.calls(op);
        platform::SetFiles(nullptr);
        if (!stopped) (void)CloseRegister(h);  // a fault kept for the close shows its box
        if (recordmgr::PageBufferCount() == 0) Restart();
        FileState after = ReadFilesAfterFault("FIRA");
        ExpectInStep(after, FourKeyLayout());
        if (stopped) {
          EXPECT_EQ(after.live, before.live);
        } else if (nth == 0) {
          EXPECT_NE(after.live, before.live);
        }
        if (::testing::Test::HasFailure()) return;
      }
      EXPECT_GT(count, 0);
    }
  }
}

TEST_F(OperationsTest, LockConflictOnReadIsRepeated) {
  Fill(Standard());
  platform::FaultInjectingFiles faults(platform::Files());
  platform::SetFiles(&faults);
  int16_t h = Open("FIRA");
  // A general DOS failure is the record manager's lock violation (10140),
  // reported by GetRecord as its conflict number 10363 and tried again.
  faults.Arm({platform::FaultInjectingFiles::Op::kRead, 1, platform::kDosGeneralFailure, -1, false});
  Post post;
  ReadPost(h, 2, post);
  EXPECT_TRUE(faults.fired());
  EXPECT_EQ(post.Field(2), "adam");
  EXPECT_TRUE(console_.boxes().empty());
}

TEST_F(OperationsTest, PersistentConflictInSingleUserModeEndsWithItsBox) {
  Fill(Standard());
  platform::FaultInjectingFiles faults(platform::Files());
  platform::SetFiles(&faults);
  int16_t h = Open("FIRA");
  faults.Arm({platform::FaultInjectingFiles::Op::kRead, 1, platform::kDosGeneralFailure, -1, true});
  Post post;
  EXPECT_EQ(ExpectStop([&] { ReadPost(h, 2, post); }), kRegisterStopExitCode);
  ASSERT_FALSE(console_.boxes().empty());
  EXPECT_EQ(console_.boxes()[0], ErrorBoxText(10363, "10-1"));
  EXPECT_GE(faults.calls(platform::FaultInjectingFiles::Op::kRead), kSingleUserRetries);
}

TEST_F(OperationsTest, FailedReadInReadNextPostIsReportedAsInReadPost) {
  Fill(Standard());
  RegionFault faults(platform::Files(), ".DAT", false, [](int64_t) { return true; },
                     platform::kDosDriveNotReady);
  platform::SetFiles(&faults);
  int16_t h = Open("FIRA");
  // The walk succeeds; reading the post it reached fails.
  faults.Arm();
  Post post;
  int32_t number = 0;
  EXPECT_EQ(ExpectStop([&] { ReadNextPost(h, number, post); }), kRegisterStopExitCode);
  ASSERT_FALSE(console_.boxes().empty());
  EXPECT_EQ(console_.boxes()[0], ErrorBoxText(10110, "10-1"));
}

}  // namespace
}  // namespace keyrental::registers

namespace keyrental::registers {
namespace {

// A held register keeps its Fileblock lock through every kind of change and
// gives it back, with the changes in step in the files, at the release; an
// unheld change unlocks as before.
TEST_F(OperationsTest, AHeldRegisterKeepsItsLockThroughChangesUntilReleased) {
  int16_t h = Open("FIRA");
  recordmgr::Fileblock* fb = RegisterFileblock(h);
  Post post = MakePost("1", "adam", "Lund", "A1");
  int32_t number = 0;
  ASSERT_EQ(AddPost(h, number, post).error, 0);
  EXPECT_FALSE(recordmgr::IsLocked(fb));

  HoldRegister(h);
  EXPECT_TRUE(IsHeld(h));
  EXPECT_TRUE(recordmgr::IsLocked(fb));
  HoldRegister(h);  // again: nothing
  Post second = MakePost("2", "bertil", "Lund", "B2");
  int32_t second_number = 0;
  ASSERT_EQ(AddPost(h, second_number, second).error, 0);
  EXPECT_TRUE(recordmgr::IsLocked(fb)) << "after AddPost";
  Post stored;
  ReadPost(h, number, stored);
  Post changed = stored;
  changed.Field(3) = "Malm\x94";
  ASSERT_EQ(UpdatePost(h, number, changed, stored).error, 0);
  EXPECT_TRUE(recordmgr::IsLocked(fb)) << "after UpdatePost";
  ReadPost(h, second_number, stored);
  ASSERT_EQ(DeletePost(h, second_number, stored).error, 0);
  EXPECT_TRUE(recordmgr::IsLocked(fb)) << "after DeletePost";

  ReleaseRegister(h);
  EXPECT_FALSE(IsHeld(h));
  EXPECT_FALSE(recordmgr::IsLocked(fb));
  ReleaseRegister(h);  // not held: nothing
  ReadPost(h, number, stored);
  EXPECT_EQ(stored.Field(3), "Malm\x94");
  EXPECT_EQ(CountPosts(h), 1);
  EXPECT_EQ(CloseRegister(h).error, 0);
  ExpectInStep(ReadFiles("FIRA"), FourKeyLayout());
  EXPECT_TRUE(console_.boxes().empty());
}

}  // namespace
}  // namespace keyrental::registers
