// Start-up, names, open and close of Fileblocks, the error table.
#include <string>
#include <vector>

#include "recordmgr/internal.h"
#include "rm_fixture.h"

namespace keyrental::recordmgr::testing {
namespace {

// Several numbers share one text, so each is listed on its own row. The last rows pin the numbers
// without a text, among them 10358, which lies between two used numbers, 10357 and 10359. They
// must give an empty string, not a neighbour's text.
TEST(ErrorMessage, GivesTheTableTexts) {
  struct Case {
    int number;
    const char* text;
  } cases[] = {
      {9900, "Invalid path name"},
      {9903, "File not found"},
      {9908, "Invalid file access mode"},
      {10000, "Pagestack is smaller than MaxHeight"},
      {10001, "Serious I/O error occurred in save mode"},
      {10003, "Serious I/O error occurred in save mode"},
      {10005, "Serious I/O error occurred in save mode"},
      {10010, "Index file probably corrupt"},
      {10011, "Specified FileBlock already opened"},
      {10040, "Insufficient memory for Fileblock descriptor"},
      {10055, "Key length too long"},
      {10125, "Key length too long"},
      {10060, "Too many keys, or file read error"},
      {10090, "Insufficient memory to allocate Fileblock"},
      {10356, "Insufficient memory to allocate Fileblock"},
      {10110, "Drive not ready"},
      {10120, "KeyLen or PageSize incompatible with Fileblock"},
      {10140, "Unexpected DOS error, probably a lock violation"},
      {10165, "Invalid key number"},
      {10179, "Invalid key number"},
      {10390, "Invalid key number"},
      {10396, "Invalid key number"},
      {10210, "No key found and no larger keys available"},
      {10240, "No larger key found"},
      {10245, "No smaller key found"},
      {10255, "Sequential access not allowed"},
      {10265, "Sequential access not allowed"},
      {10285, "Index empty"},
      {10322, "Readlock unlock attempt failed"},
      {10341, "Readlock unlock attempt failed"},
      {10342, "Fileblock unlock attempt failed"},
      {10355, "A lock prevents the operation"},
      {10359, "A lock prevents the operation"},
      {10363, "A lock prevents the operation"},
      {10374, "A lock prevents the operation"},
      {10375, "Fileblock must be locked"},
      {10376, "Fileblock must be locked"},
      {10379, "Fileblock must be locked"},
      {10397, "Fileblock must be locked"},
      {10380, "A lock prevents the operation"},
      {10389, "A lock prevents the operation"},
      {10357, "Unable to open dialog file"},
      {10430, "Data file or header corrupt"},
      {0, ""},
      {9999, ""},
      {10358, ""},
      {10399, ""},
      {-1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorMessage(c.number), c.text) << c.number;
}

// FormNames derives three names from one string. A semicolon separates the data part from the
// index part, the dialog name follows the data part, and a third part is ignored. An extension is
// cut only behind the last backslash, so the dot in REG.V2 survives while KUND.XYZ becomes KUND.
// Blanks go everywhere, even inside a name: "NY CKREG" gives NYCKREG.
TEST(FileblockNames, FollowTheNameRules) {
  struct Case {
    const char* name;
    const char* data;
    const char* index;
    const char* dialog;
  } cases[] = {
      {"C:\\REG\\KUND", "C:\\REG\\KUND.DAT", "C:\\REG\\KUND.IX", "C:\\REG\\KUND.DIA"},
      {"C:\\REG\\KUND ; C:\\IDX\\KUND", "C:\\REG\\KUND.DAT", "C:\\IDX\\KUND.IX", "C:\\REG\\KUND.DIA"},
      {"C:\\REG\\KUND.XYZ", "C:\\REG\\KUND.DAT", "C:\\REG\\KUND.IX", "C:\\REG\\KUND.DIA"},
      {"C:\\REG.V2\\KUND", "C:\\REG.V2\\KUND.DAT", "C:\\REG.V2\\KUND.IX", "C:\\REG.V2\\KUND.DIA"},
      {" C:\\ZEK\\NY CKREG ", "C:\\ZEK\\NYCKREG.DAT", "C:\\ZEK\\NYCKREG.IX", "C:\\ZEK\\NYCKREG.DIA"},
      {"A;B;C", "A.DAT", "B.IX", "A.DIA"},
  };
  for (const Case& c : cases) {
    FileblockNames names = FormNames(c.name);
    EXPECT_EQ(names.data, c.data) << c.name;
    EXPECT_EQ(names.index, c.index) << c.name;
    EXPECT_EQ(names.dialog, c.dialog) << c.name;
  }
}

using Lifecycle = RecordManagerTest;

TEST_F(Lifecycle, CreateWritesTheHeadersOfTheLayout) {
  std::vector<IndexKeyLayout> keys = {{10, false}, {30, true}};
  ASSERT_TRUE(CreateFileblock("C:\\DB\\REG", 40, keys).ok()) << ErrorNumber();
  EXPECT_EQ(ReadFile("REG.DAT"), DataHeader(-1, 0, 0, 40, 2));
  // The index file holds one header per key, in the order of the layout vector. In a new file the
  // free chain is empty (-1, count 0) and no page, root or entry exists yet.
  EXPECT_EQ(ReadFile("REG.IX"), KeyHeader(10, -1, 0, 0, 0, false, 0) + KeyHeader(30, -1, 0, 0, 0, true, 0));
  // Creating does not make the dialog file; the first open does.
  EXPECT_FALSE(Exists("REG.DIA"));
}

// The rows sit just outside the limits: record length 20 fails where 21 passes, and key lengths 0
// and 31 fail where 30 is accepted above. The bad key rows use the valid length 21, so only the
// keys can cause their errors.
TEST_F(Lifecycle, CreateRefusesBadShapesAndExistingFiles) {
  std::vector<IndexKeyLayout> none;
  std::vector<IndexKeyLayout> long_key = {{31, false}};
  std::vector<IndexKeyLayout> zero_key = {{0, false}};
  std::vector<IndexKeyLayout> many(101, IndexKeyLayout{5, false});
  struct Case {
    int32_t length;
    std::vector<IndexKeyLayout>* keys;
    int error;
  } cases[] = {
      {20, &none, kErrRecordLength},
      {21, &long_key, kErrCreateKeyLength},
      {21, &zero_key, kErrCreateKeyLength},
      {21, &many, kErrInvalidKeyCount},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CreateFileblock("C:\\DB\\BAD", c.length, *c.keys).error, c.error) << c.length;
    // A refused create must leave no data file behind, and the rows share one name, so a leftover
    // would also disturb the row after it.
    EXPECT_FALSE(Exists("BAD.DAT"));
  }
  // The shape is valid both times, so the second call can fail only because the files of the first
  // are there.
  ASSERT_TRUE(CreateFileblock("C:\\DB\\TWICE", 21, none).ok());
  EXPECT_EQ(CreateFileblock("C:\\DB\\TWICE", 21, none).error, kErrCreateFileblock);
}

TEST_F(Lifecycle, OpenCreatesTheDialogFileAndCloseDeletesIt) {
  Fileblock* fb = CreateAndOpen("REG", 30, {{10, false}});
  ASSERT_NE(fb, nullptr);
  // Lock byte 0, marker 2000, the single station entry (1 byte for 1 key).
  EXPECT_EQ(ReadFile("REG.DIA"), Bytes("\x00\xD0\x07\x00", 4));
  // The marker is stored low byte first: D0 07 is 0x07D0, which is 2000. The explicit length 4 is
  // needed because the text begins with a zero byte, where a plain C string would end.
  Close(fb);
  EXPECT_EQ(fb, nullptr);
  EXPECT_FALSE(Exists("REG.DIA"));
}

TEST_F(Lifecycle, LeftoverDialogFileWithMarkerIsReused) {
  EXPECT_EQ(CreateFileblock("C:\\DB\\REG", 30, std::vector<IndexKeyLayout>{{10, false}}).error, 0);
  // The entry is 5 instead of the 0 that a freshly written table has, so the comparison after the
  // open shows whether the table was kept or written anew.
  WriteFile("REG.DIA", Bytes("\x00\xD0\x07\x05", 4));
  Fileblock* fb = nullptr;
  ASSERT_TRUE(OpenFileblock(fb, "C:\\DB\\REG").ok()) << ErrorNumber();
  EXPECT_EQ(ReadFile("REG.DIA"), Bytes("\x00\xD0\x07\x05", 4));
  Close(fb);
}

TEST_F(Lifecycle, OneByteDialogFileIsAnEmptyLogAndTheTableIsWrittenAgain) {
  EXPECT_EQ(CreateFileblock("C:\\DB\\REG", 30, std::vector<IndexKeyLayout>{{10, false}}).error, 0);
  // Only the lock byte is there. With no marker behind it the file counts as a log without
  // records, so the open has nothing to replay and just puts marker and entry back.
  WriteFile("REG.DIA", Bytes("\x00", 1));
  Fileblock* fb = nullptr;
  ASSERT_TRUE(OpenFileblock(fb, "C:\\DB\\REG").ok()) << ErrorNumber();
  EXPECT_EQ(ReadFile("REG.DIA"), Bytes("\x00\xD0\x07\x00", 4));
  Close(fb);
}

TEST_F(Lifecycle, DialogLogWithInvalidCodeFailsTheOpen) {
  EXPECT_EQ(CreateFileblock("C:\\DB\\REG", 30, std::vector<IndexKeyLayout>{{10, false}}).error, 0);
  Bytes dialog("\x00", 1);
  // A record of the log starts with a 16-bit code: a small item count for a page, 1000 for a key
  // header, 2000 for the table marker. 500 is none of these, and the open must fail instead of
  // skipping it.
  Put16(dialog, 500);
  WriteFile("REG.DIA", dialog);
  Fileblock* fb = nullptr;
  EXPECT_EQ(OpenFileblock(fb, "C:\\DB\\REG").error, kErrRepairFailed);
  EXPECT_EQ(fb, nullptr);
}

// An item takes 4 bytes for the record number, 4 for the child, 1 for the text length and 10 for
// the key, which makes 19. Five items and the 8 closing bytes need 103 bytes, but only 20 follow.
// Such an unfinished tail is dropped and the index stays as created, unlike an invalid code, which
// fails the open.
TEST_F(Lifecycle, DialogLogWithPageRecordCutShortIsIgnored) {
  EXPECT_EQ(CreateFileblock("C:\\DB\\REG", 30, std::vector<IndexKeyLayout>{{10, false}}).error, 0);
  Bytes dialog("\x00", 1);
  Put16(dialog, 5);
  Put16(dialog, 1);
  dialog += Bytes(20, '\x01');  // 5 items of 19 bytes + 8 would be needed
  WriteFile("REG.DIA", dialog);
  Fileblock* fb = nullptr;
  ASSERT_TRUE(OpenFileblock(fb, "C:\\DB\\REG").ok()) << ErrorNumber();
  EXPECT_EQ(ReadFile("REG.DIA"), Bytes("\x00\xD0\x07\x00", 4));
  EXPECT_EQ(ReadFile("REG.IX"), KeyHeader(10, -1, 0, 0, 0, false, 0));
  Close(fb);
}

TEST_F(Lifecycle, DialogLogPageAndHeaderRecordsAreReplayed) {
  // Index with one key (K = 4), one page row; the log restores page 1 to a
  // one-item leaf and the key header to root 1, one entry.
  WriteFile("REG.DAT", DataHeader(-1, 0, 1, 24, 1) + Bytes(24, '\0'));
  // The header on disk still has root 0 and no entries, and the page is all zeros. A key found
  // later can therefore come only from the log.
  WriteFile("REG.IX", KeyHeader(4, -1, 0, 1, 0, false, 0) + Bytes(static_cast<size_t>(PageLen(4)), '\0'));
  Bytes dialog("\x00", 1);
  Put16(dialog, 1);  // page record, one item
  Put16(dialog, 1);  // key 1
  Put16(dialog, 0);
  Put32(dialog, 1);  // item: rec 1, child 0, "ABCD"
  Put32(dialog, 0);
  // The literal is split because a hex escape takes every hex digit that follows: written in one
  // piece, A, B, C and D would become part of \x04. The byte 4 is the length of the text. With K =
  // 4 the item has 4 + 4 + 1 + 4 = 13 bytes.
  dialog += Bytes("\x04" "ABCD", 5);
  Put32(dialog, 1);  // page number
  Put32(dialog, 0);  // leftChild
  Put16(dialog, 1000);
  Put16(dialog, 1);
  // The log carries just the first 26 bytes of the key header, and the 32-bit value put next
  // completes the record.
  dialog += KeyHeader(4, -1, 0, 1, 1, false, 1).substr(0, 26);
  Put32(dialog, -2);
  Put16(dialog, 2000);
  WriteFile("REG.DIA", dialog);
  Fileblock* fb = nullptr;
  ASSERT_TRUE(OpenFileblock(fb, "C:\\DB\\REG").ok()) << ErrorNumber();
  // After the replay the records are gone and the file is back to lock byte, marker and one
  // cleared entry, so a later open does not replay them again.
  EXPECT_EQ(ReadFile("REG.DIA"), Bytes("\x00\xD0\x07\x00", 4));
  // ClearKey sets the position before the first entry, which NextKey needs to start from. Reading
  // through the normal calls proves that header and page fit together after the replay.
  EXPECT_EQ(ClearKey(fb, 1).error, 0);
  int32_t rec = 0;
  std::string text;
  EXPECT_TRUE(NextKey(fb, 1, rec, text).ok()) << ErrorNumber();
  EXPECT_EQ(text, "ABCD");
  EXPECT_EQ(rec, 1);
  Close(fb);
}

// Each row breaks one rule of the data header. A free count may not exceed the allocated records
// (5 of 4), and an empty chain is -1 with count 0, so a first free record without a count is
// refused like a count without a valid first record. No BAD.IX is ever written, which is what the
// last row relies on.
TEST_F(Lifecycle, OpenRefusesBadDataFiles) {
  struct Case {
    const char* what;
    Bytes data;
    int error;
  } cases[] = {
      {"update flag 1", DataHeader(-1, 0, 0, 21, 0, 1), kErrIndexCorrupt},
      {"101 keys", DataHeader(-1, 0, 0, 21, 101), kErrTooManyKeys},
      {"255 keys", DataHeader(-1, 0, 0, 21, 255), kErrTooManyKeys},
      {"short header", Bytes(10, '\0'), kErrFileRead},
      {"record length 20", DataHeader(-1, 0, 0, 20, 0), kErrRecordLength},
      {"free count above alloc", DataHeader(3, 5, 4, 21, 0), kErrDataCorrupt},
      {"first free 0", DataHeader(0, 1, 4, 21, 0), kErrDataCorrupt},
      {"chain without count", DataHeader(2, 0, 4, 21, 0), kErrDataCorrupt},
      {"index missing", DataHeader(-1, 0, 0, 21, 1), kErrIndexCorrupt},
  };
  for (const Case& c : cases) {
    WriteFile("BAD.DAT", c.data);
    Fileblock* fb = nullptr;
    EXPECT_EQ(OpenFileblock(fb, "C:\\DB\\BAD").error, c.error) << c.what;
    EXPECT_EQ(fb, nullptr) << c.what;
  }
  Fileblock* fb = nullptr;
  EXPECT_EQ(OpenFileblock(fb, "C:\\DB\\NONE").error, kErrFileNotFound);
}

TEST_F(Lifecycle, StoredKeyCountIsReadByItsLowByte) {
  // 300 = 256 + 44: 44 keys of length 1.
  Bytes index;
  for (int i = 0; i < 44; ++i) index += KeyHeader(1, -1, 0, 0, 0, false, 0);
  // 300 is 0x012C, and its low byte 0x2C is 44. The index file needs exactly the headers for these
  // 44 keys.
  WriteFile("K.DAT", DataHeader(-1, 0, 0, 21, 300));
  WriteFile("K.IX", index);
  Fileblock* fb = nullptr;
  ASSERT_TRUE(OpenFileblock(fb, "C:\\DB\\K").ok()) << ErrorNumber();
  EXPECT_EQ(KeyCount(fb), 44);
  Close(fb);
  // The open uses the low byte only, but the close must leave the full number at offset 16 as it
  // was stored.
  EXPECT_EQ(Get32(ReadFile("K.DAT"), 16), 300);
}

// A page length is valid if it equals 6 + 62 * (K + 9) for some K from 1 to 30. So 6 + 62 * 39 =
// 2424 belongs to K = 30 and 6 + 62 * 10 = 626 to K = 1, while factors 9 and 40 would mean K = 0
// and K = 31. The second row passes although its header says key length 30: the two fields are not
// compared with each other.
TEST_F(Lifecycle, KeyHeaderPageLengthMustMatchAKeyLength) {
  struct Case {
    int32_t page_length;
    int error;
  } cases[] = {
      {6 + 62 * 39, 0},
      {6 + 62 * 10, 0},
      {6 + 62 * 39 + 1, kErrPageLength},
      {6 + 62 * 9, kErrPageLength},
      {6 + 62 * 40, kErrPageLength},
      {1, kErrPageLength},
      {-62, kErrPageLength},
  };
  for (const Case& c : cases) {
    WriteFile("P.DAT", DataHeader(-1, 0, 0, 21, 1));
    WriteFile("P.IX", KeyHeader(30, -1, 0, 0, 0, false, 0, c.page_length));
    Fileblock* fb = nullptr;
    EXPECT_EQ(OpenFileblock(fb, "C:\\DB\\P").error, c.error) << c.page_length;
    // An accepted row must be closed here, because the next row rewrites the same files.
    if (fb != nullptr) Close(fb);
  }
}

// A refused open holds nothing of the dialog file. One that it made
// (single-user) it removes again; one that was there stays as it was.
TEST_F(Lifecycle, UpdateFlagOneLeavesTheDialogFileClosed) {
  for (bool dialog_there : {false, true}) {
    SCOPED_TRACE(dialog_there ? "dialog file there" : "no dialog file");
    WriteFile("U.DAT", DataHeader(-1, 0, 0, 21, 0, 1));
    if (dialog_there) WriteFile("U.DIA", std::string(1, '\0'));
    Fileblock* fb = nullptr;
    EXPECT_EQ(OpenFileblock(fb, "C:\\DB\\U").error, kErrIndexCorrupt);
    EXPECT_EQ(fb, nullptr);
    EXPECT_EQ(Exists("U.DIA"), dialog_there);
    if (dialog_there) {
      // Not held open: nothing of this program keeps a lock on it.
      platform::DosHandle handle = platform::kNoHandle;
      ASSERT_EQ(platform::Files().Open("C:\\DB\\U.DIA", platform::OpenMode::kCompatibility, &handle),
                platform::kDosOk);
      EXPECT_EQ(platform::Files().Lock(handle, 0, 0), platform::kDosOk);
      platform::Files().Close(handle);
      EXPECT_EQ(platform::Files().Delete("C:\\DB\\U.DIA"), platform::kDosOk);
    }
  }
}

TEST_F(Lifecycle, ZeroKeysOpensNoIndexFile) {
  ASSERT_TRUE(CreateFileblock("C:\\DB\\Z", 21, std::vector<IndexKeyLayout>{}).ok());
  EXPECT_FALSE(Exists("Z.IX"));
  Fileblock* fb = nullptr;
  ASSERT_TRUE(OpenFileblock(fb, "C:\\DB\\Z").ok()) << ErrorNumber();
  EXPECT_EQ(KeyCount(fb), 0);
  Close(fb);
}

TEST_F(Lifecycle, OpenIntoAnOpenVariableFails) {
  Fileblock* fb = CreateAndOpen("REG", 30, {{10, false}});
  // The open gets a copy of the pointer, so a refused call that changed its variable would show in
  // the comparison, and fb still serves for the close.
  Fileblock* same = fb;
  EXPECT_EQ(OpenFileblock(same, "C:\\DB\\REG").error, kErrAlreadyOpen);
  EXPECT_EQ(same, fb);
  Close(fb);
}

// Single-user, a second open of the same files (another program, or another
// variable here: each open is its own open file description) is refused
// while the first is open, so the two cannot write over each other's
// changes; after the close it opens.
TEST_F(Lifecycle, SecondSingleUserOpenOfTheSameFilesIsRefusedUntilTheFirstCloses) {
  Fileblock* first = CreateAndOpen("REG", 30, {{10, false}});
  Fileblock* second = nullptr;
  EXPECT_EQ(OpenFileblock(second, "C:\\DB\\REG").error, kErrOpenLockConflict);
  EXPECT_EQ(second, nullptr);
  EXPECT_TRUE(std::filesystem::exists(root_ + "/C/DB/REG.DIA"));  // still the first one's
  Close(first);
  EXPECT_TRUE(OpenFileblock(second, "C:\\DB\\REG").ok()) << ErrorNumber();
  Close(second);
}

TEST_F(Lifecycle, AbandonedFileblockLeavesNothingOpenAndItsFilesMarked) {
  Fileblock* fb = CreateAndOpen("REG", 30, {{10, false}});
  EXPECT_EQ(LockFileblock(fb).error, 0);
  int32_t rec = 0;
  // The new record and key are never followed by an unlock. These pending changes are what make
  // the next open report the index as corrupt.
  EXPECT_EQ(AddRecord(fb, rec, std::string(30, '\0')).error, 0);
  EXPECT_EQ(AddKey(fb, 1, rec, "ABANDONED").error, 0);
  // Abandoning works while the Fileblock is locked, where CloseFileblock would refuse with
  // kErrCloseLocked.
  EXPECT_TRUE(AbandonFileblock(fb).ok()) << ErrorNumber();
  EXPECT_EQ(fb, nullptr);
  Fileblock* again = nullptr;
  // The expected error matters: kErrOpenLockConflict here would mean that the abandoned Fileblock
  // still held its files.
  EXPECT_EQ(OpenFileblock(again, "C:\\DB\\REG").error, kErrIndexCorrupt);  // the guard was given back with the dialog file
  EXPECT_EQ(AbandonFileblock(again).error, kErrNotOpen);
}

TEST_F(Lifecycle, CloseOfLockedFileblockFailsAndLeavesItLocked) {
  Fileblock* fb = CreateAndOpen("REG", 30, {{10, false}});
  EXPECT_EQ(LockFileblock(fb).error, 0);
  EXPECT_EQ(CloseFileblock(fb).error, kErrCloseLocked);
  EXPECT_NE(fb, nullptr);
  EXPECT_TRUE(IsLocked(fb));
  // The refused close changed nothing, so the normal order, unlock and then close, still works on
  // the same pointer.
  EXPECT_EQ(UnlockFileblock(fb).error, 0);
  Close(fb);
  Fileblock* gone = fb;
  EXPECT_EQ(CloseFileblock(gone).error, kErrNotOpen);
}

// The stale pointer is not null but holds the address of a closed Fileblock. The calls must find
// out that it is no longer open and report this like a null pointer.
TEST_F(Lifecycle, OperationsOnAStalePointerFailWithNotOpen) {
  Fileblock* fb = CreateAndOpen("REG", 30, {{10, false}});
  Fileblock* stale = fb;
  Close(fb);
  int32_t rec = 0;
  std::string text;
  std::string buffer(30, '\0');
  EXPECT_EQ(GetRecord(stale, 1, buffer).error, kErrNotOpen);
  EXPECT_EQ(NextKey(stale, 1, rec, text).error, kErrNotOpen);
  EXPECT_EQ(LockFileblock(nullptr).error, kErrNotOpen);
}

TEST_F(Lifecycle, CloseAllClosesEveryFileblockAndExitHandlingUnlocksFirst) {
  Fileblock* a = CreateAndOpen("A", 30, {{10, false}});
  Fileblock* b = CreateAndOpen("B", 30, {});
  EXPECT_EQ(LockFileblock(a).error, 0);
  int32_t rec = 0;
  ASSERT_TRUE(AddRecord(a, rec, Record(30, "x")).ok());
  // A locked Fileblock cannot be closed, so exit handling has to unlock A before closing it.
  // Afterwards a and b point to closed Fileblocks and must not be used.
  EXPECT_TRUE(RunExitHandling().ok()) << ErrorNumber();
  EXPECT_FALSE(Exists("A.DIA"));
  EXPECT_FALSE(Exists("B.DIA"));
  // The allocated count of 1 shows that the record added under the lock was kept. Only the first
  // 21 bytes are compared.
  EXPECT_EQ(ReadFile("A.DAT").substr(0, 21), DataHeader(-1, 0, 1, 30, 1).substr(0, 21));
  (void)b;
}

TEST_F(Lifecycle, PageBufferBudget) {
  ReleasePageBuffers();
  // The argument is the memory to leave free, not the memory to use. Subtracting the budget from
  // the free memory leaves exactly that budget for the buffers.
  EXPECT_EQ(InitPageBuffers(FreeMemory() - kDefaultPageBudget).error, 0);
  EXPECT_EQ(PageBufferCount(), 8);
  ReleasePageBuffers();
  int32_t free_before = FreeMemory();
  // This leaves room for 7 buffers and 100 bytes, one buffer short of the 8 that are accepted
  // above. The failed call must hold no memory, hence the comparison with free_before.
  EXPECT_EQ(InitPageBuffers(FreeMemory() - 7 * kPageBufferBytes - 100).error, kErrPageStack);
  EXPECT_EQ(ErrorNumber(), kErrPageStack);
  EXPECT_EQ(PageBufferCount(), 0);
  EXPECT_EQ(FreeMemory(), free_before);
  // A small pool: what is left decides, whatever the caller asks.
  SetFreeMemory(10 * kPageBufferBytes);
  EXPECT_EQ(InitPageBuffers(0).error, 0);
  EXPECT_EQ(PageBufferCount(), 10);
  EXPECT_EQ(FreeMemory(), 0);
  ReleasePageBuffers();
  EXPECT_EQ(FreeMemory(), 10 * kPageBufferBytes);
}

TEST_F(Lifecycle, PageBudgetSettingRaisesTheBudget) {
  ::setenv("KEYRENTAL_PAGE_BUDGET", "1000000", 1);
  EXPECT_EQ(PageBudget(), 1000000);
  ::setenv("KEYRENTAL_PAGE_BUDGET", "100", 1);
  // The default is also the lower bound: a setting of 100 does not shrink the budget. The new
  // value counts at once, without a reset.
  EXPECT_EQ(PageBudget(), kDefaultPageBudget);
  ::unsetenv("KEYRENTAL_PAGE_BUDGET");
  EXPECT_EQ(PageBudget(), kDefaultPageBudget);
}

// The program's own budget (the admin tools' option) wins over the
// environment, is kept within its bounds, raises a pool too small for it,
// and is gone after the reset.
TEST_F(Lifecycle, SetPageBudgetOverridesTheSettingUntilReset) {
  ::setenv("KEYRENTAL_PAGE_BUDGET", "1000000", 1);
  SetPageBudget(8 * 1024 * 1024);
  EXPECT_EQ(PageBudget(), 8 * 1024 * 1024);
  // A value that is too small is raised to the default and still overrides the environment;
  // otherwise 1000000 would come back here.
  SetPageBudget(100);
  EXPECT_EQ(PageBudget(), kDefaultPageBudget);
  // Zero is no budget but takes the override away, so the environment counts again.
  SetPageBudget(0);
  EXPECT_EQ(PageBudget(), 1000000);
  ::unsetenv("KEYRENTAL_PAGE_BUDGET");

  ReleasePageBuffers();
  SetFreeMemory(100000);
  SetPageBudget(kMaxPageBudget);
  EXPECT_EQ(PageBudget(), kMaxPageBudget);
  // The pool was set to 100000 bytes before, so SetPageBudget itself must have enlarged it.
  EXPECT_GE(FreeMemory(), kMaxPageBudget);
  SetPageBudget(4 * 1000 * kPageBufferBytes);
  EXPECT_EQ(InitPageBuffers(FreeMemory() - PageBudget()).error, 0);
  EXPECT_EQ(PageBufferCount(), 4000);

  ResetRecordManagerForTest();
  EXPECT_EQ(PageBudget(), kDefaultPageBudget);
}

// The spy notes each request and answers it itself without passing it on, so the handle limit of
// the test process stays untouched.
class HandleCountSpy : public platform::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  int SetHandleCount(int count) override {
    asked.push_back(count);
    return refuse ? platform::kDosTooManyOpenFiles : platform::kDosOk;
  }
  std::vector<int> asked;
  bool refuse = false;
};

TEST_F(Lifecycle, ExtendHandlesAsksForAnOddCount) {
  HandleCountSpy spy(platform::Files());
  platform::SetFiles(&spy);
  EXPECT_EQ(ExtendHandles(20).error, 0);
  EXPECT_EQ(ExtendHandles(60).error, 0);
  EXPECT_EQ(ExtendHandles(61).error, 0);
  // The request for 20 succeeds without reaching the platform, 60 is rounded up to 61, and 61 is
  // already odd. The second 61 is asked for again although the same count was granted before.
  EXPECT_EQ(spy.asked, (std::vector<int>{61, 61}));
  spy.refuse = true;
  EXPECT_EQ(ExtendHandles(30).error, kErrHandleTable);
  // The spy is a local object, so it has to be taken out before the test ends and destroys it.
  platform::SetFiles(nullptr);
}

// Locking, unlocking and closing work without page buffers; only the key operation needs them. Its
// failure must leave the Fileblock in a state that can still be unlocked and closed.
TEST_F(Lifecycle, OperationsWithoutRingFailCleanly) {
  Fileblock* fb = CreateAndOpen("REG", 30, {{10, false}});
  ReleasePageBuffers();
  EXPECT_EQ(LockFileblock(fb).error, 0);
  EXPECT_EQ(AddKey(fb, 1, 1, "A").error, kErrPageStack);
  EXPECT_EQ(UnlockFileblock(fb).error, 0);
  Close(fb);
}

}  // namespace
}  // namespace keyrental::recordmgr::testing
