// DOS file services over POSIX: names, errors, locks, truncation, faults.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/host_file.h"
#include "support/guarded.h"
#include "support/temp_root.h"

namespace keyrental::platform {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_root_.emplace("files");
    root_ = temp_root_->path();
    // Most tests open files in C/ZEK/NYCKEL/DATA without making that directory themselves.
    temp_root_->MakeDataDirectory('C');
  }
  void TearDown() override {
    // A failed ASSERT leaves a test at once and skips its own SetFiles(nullptr). Resetting here
    // keeps the next test from calling through a pointer to a destroyed local.
    SetFiles(nullptr);
    temp_root_.reset();
  }
  void WriteHost(const std::string& relative, const std::string& bytes) { temp_root_->Write(relative, bytes); }
  std::string ReadHost(const std::string& relative) { return temp_root_->Read(relative); }
  // Optional so that the directory is made in SetUp and given up in TearDown, not with the
  // fixture's constructor and destructor.
  std::optional<test_support::TempDataRoot> temp_root_;
  std::string root_;
};

TEST_F(FilesTest, HostPathMapsDriveAndMatchesComponentsIgnoringCase) {
  WriteHost("C/ZEK/NYCKEL/DATA/KundReg.dat", "x");
  struct Case {
    const char* dos;
    std::string host;
  } cases[] = {
      {"C:\\ZEK\\NYCKEL\\DATA\\KUNDREG.DAT", root_ + "/C/ZEK/NYCKEL/DATA/KundReg.dat"},
      {"c:\\zek\\nyckel\\data\\kundreg.dat", root_ + "/C/ZEK/NYCKEL/DATA/KundReg.dat"},
      {"C:/ZEK/NYCKEL/DATA/NEW.DAT", root_ + "/C/ZEK/NYCKEL/DATA/NEW.DAT"},
      {"c:\\zek\\Printer\\A.KOD", root_ + "/C/ZEK/Printer/A.KOD"},
      // A folder that exists in another case, before a name that is missing.
      {"c:\\zek\\nyckel\\data\\new.dat", root_ + "/C/ZEK/NYCKEL/DATA/new.dat"},
      {"C:\\ZEK\\nyckel\\DATA\\KundReg.dat", root_ + "/C/ZEK/NYCKEL/DATA/KundReg.dat"},
      {"C:\\ZEK\\NYCKEL\\..\\NYCKEL\\DATA\\kundreg.DAT", root_ + "/C/ZEK/NYCKEL/../NYCKEL/DATA/KundReg.dat"},
      {"PRINTFIL.DAT", "./PRINTFIL.DAT"},
  };
  for (const Case& c : cases) EXPECT_EQ(HostPath(c.dos), c.host) << c.dos;
}

// The calls that try a name as written before they look it up find what
// HostPath names, in every spelling: a file only there in another case, the
// exact name beside another spelling (it wins, also as a link to nothing),
// a name not there at all; and the kinds of several names told together
// (one listing of their folder) are the kinds told one by one.
TEST_F(FilesTest, CallsByNameFindWhatHostPathNames) {
  const std::string data = root_ + "/C/ZEK/NYCKEL/DATA/";
  WriteHost("C/ZEK/NYCKEL/DATA/kunder.dat", "lower");
  WriteHost("C/ZEK/NYCKEL/DATA/BOTH.DAT", "exact");
  WriteHost("C/ZEK/NYCKEL/DATA/both.dat", "other");
  WriteHost("C/ZEK/NYCKEL/DATA/gone.dat", "regular");
  std::filesystem::create_symlink(root_ + "/absent", data + "GONE.DAT");
  WriteHost("C/ZEK/NYCKEL/DATA/LATE.DAT", "regular");  // before late.dat in byte order
  std::filesystem::create_symlink(root_ + "/absent", data + "late.dat");
  std::filesystem::create_symlink(root_ + "/absent", data + "kunder.dia");
  ASSERT_EQ(::mkfifo((data + "kunder.six").c_str(), 0600), 0);
  struct Case {
    const char* dos;
    const char* content;  // what an open reads; nullptr: the open is refused
    int attributes;       // GetAttributes
  } cases[] = {
      {"C:\\ZEK\\NYCKEL\\DATA\\KUNDER.DAT", "lower", kDosOk},
      {"C:\\ZEK\\NYCKEL\\DATA\\BOTH.DAT", "exact", kDosOk},
      {"c:\\zek\\nyckel\\data\\Both.Dat", "exact", kDosOk},
      {"C:\\ZEK\\NYCKEL\\DATA\\GONE.DAT", nullptr, kDosFileNotFound},
      {"C:\\ZEK\\NYCKEL\\DATA\\late.dat", nullptr, kDosFileNotFound},
      {"C:\\ZEK\\NYCKEL\\DATA\\KUNDER.DIA", nullptr, kDosFileNotFound},
      {"C:\\ZEK\\NYCKEL\\DATA\\NONE.DAT", nullptr, kDosFileNotFound},
      {"C:\\ZEK\\NYCKEL\\NONE\\NONE.DAT", nullptr, kDosPathNotFound},
  };
  FileSystem& files = Files();
  std::vector<std::string> names;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    names.push_back(c.dos);
    EXPECT_EQ(files.GetAttributes(c.dos), c.attributes);
    DosHandle handle = kNoHandle;
    int error = files.Open(c.dos, OpenMode::kReadOnly, &handle);
    if (c.content == nullptr) {
      EXPECT_NE(error, kDosOk);
      continue;
    }
    ASSERT_EQ(error, kDosOk);
    char bytes[16] = {};
    size_t done = 0;
    EXPECT_EQ(files.Read(handle, bytes, sizeof bytes, &done), kDosOk);
    EXPECT_EQ(std::string(bytes, done), c.content);
    bool same = false;
    EXPECT_EQ(files.NamesOpenFile(c.dos, handle, &same), kDosOk);
    EXPECT_TRUE(same);
    files.Close(handle);
  }
  for (const char* name : {"C:\\ZEK\\NYCKEL\\DATA\\KUNDER.SIX", "C:\\ZEK\\NYCKEL\\DATA\\kunder.dat",
                           "C:\\ZEK\\NYCKEL\\..\\NYCKEL\\DATA\\BOTH.DAT"}) {
    names.push_back(name);
  }
  const std::vector<NamedFileKind> together = KindsOfNamedFiles(names);
  ASSERT_EQ(together.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const NamedFileKind alone = KindOfNamedFile(names[i]);
    EXPECT_EQ(together[i].exists, alone.exists);
    EXPECT_EQ(together[i].link, alone.link);
    EXPECT_EQ(together[i].special, alone.special);
    EXPECT_EQ(alone.link, IsSymbolicLink(names[i]));
    EXPECT_EQ(alone.special, SpecialFileKind(names[i]));
  }
  EXPECT_TRUE(together[3].link);  // GONE.DAT, the exact name, a link to nothing
  EXPECT_TRUE(together[4].link);  // late.dat, the same
  EXPECT_TRUE(together[5].link);  // KUNDER.DIA only as kunder.dia
  EXPECT_FALSE(together[6].exists);
  EXPECT_EQ(together[8].special, "a FIFO");
  // A removal takes the name HostPath gives.
  EXPECT_EQ(files.Delete("C:\\ZEK\\NYCKEL\\DATA\\KUNDER.DAT"), kDosOk);
  EXPECT_FALSE(std::filesystem::exists(data + "kunder.dat"));
  EXPECT_EQ(files.Delete("C:\\ZEK\\NYCKEL\\DATA\\KUNDER.DAT"), kDosFileNotFound);
}

// A create of a name the caller found missing takes the name as written
// without a lookup, and answers as CreateNew does where it is not missing
// after all: there exactly (a file, a link to nothing: never through it),
// or under a folder spelt otherwise.
TEST_F(FilesTest, ACreateOfANameKnownMissingAnswersAsCreateNew) {
  const std::string data = root_ + "/C/ZEK/NYCKEL/DATA/";
  WriteHost("C/ZEK/NYCKEL/DATA/BOTH.DAT", "exact");
  std::filesystem::create_symlink(root_ + "/absent", data + "GONE.DIA");
  std::filesystem::create_directories(root_ + "/C/ZEK/NYCKEL/lower");
  struct Case {
    const char* dos;
    int error;
    const char* made;  // host file made, relative to the root; nullptr: none
  } cases[] = {
      {"C:\\ZEK\\NYCKEL\\DATA\\NEW.DIA", kDosOk, "C/ZEK/NYCKEL/DATA/NEW.DIA"},
      {"C:\\ZEK\\NYCKEL\\DATA\\BOTH.DAT", kDosFileExists, nullptr},
      {"C:\\ZEK\\NYCKEL\\DATA\\GONE.DIA", kDosFileExists, nullptr},
      {"C:\\ZEK\\NYCKEL\\LOWER\\NEW.DIA", kDosOk, "C/ZEK/NYCKEL/lower/NEW.DIA"},
  };
  FileSystem& files = Files();
  for (bool known_missing : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.dos) + (known_missing ? " known missing" : " looked up"));
      DosHandle handle = kNoHandle;
      int error = known_missing ? files.CreateNewKnownMissing(c.dos, &handle) : files.CreateNew(c.dos, &handle);
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(handle != kNoHandle, c.error == kDosOk);
      if (handle != kNoHandle) files.Close(handle);
      if (c.made != nullptr) {
        EXPECT_TRUE(std::filesystem::is_regular_file(root_ + "/" + c.made));
        std::filesystem::remove(root_ + "/" + c.made);
      }
    }
  }
  EXPECT_EQ(ReadHost("C/ZEK/NYCKEL/DATA/BOTH.DAT"), "exact");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/absent")) << "made through the link";
  EXPECT_FALSE(std::filesystem::exists(root_ + "/C/ZEK/NYCKEL/LOWER"));
}

// The star also runs across a dot, and a question mark needs exactly one character, so A?C refuses
// AC. The dot in *.KOD must be present in the name, but NAME.* also accepts NAME with no extension
// at all.
TEST(DosPattern, MatchesLikeDos) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.KOD", "HP.KOD", true},     {"*.KOD", "hp.kod", true},     {"*.KOD", "HP.KODX", false},
      {"*.KOD", "KOD", false},       {"A?C", "ABC", true},          {"A?C", "AC", false},
      {"*", "ANYTHING.X", true},     {"NAME.*", "NAME", true},      {"NAME.*", "NAME.TXT", true},
      {"PRINTFIL.DAT", "printfil.dat", true}, {"*.*", "X.Y", true}, {"", "X", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchDosPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(FilesTest, FindFilesListsMatchingFilesSorted) {
  // This directory matches the pattern by name, yet it must not appear in the list, which holds
  // files only.
  std::filesystem::create_directories(root_ + "/C/ZEK/PRINTER/SUB.KOD");
  WriteHost("C/ZEK/PRINTER/b.kod", "");
  WriteHost("C/ZEK/PRINTER/A.KOD", "");
  WriteHost("C/ZEK/PRINTER/C.TXT", "");
  // The files were written in the other order, so the result shows the sorting, and each name
  // keeps its spelling on disk.
  EXPECT_EQ(FindFiles("C:\\ZEK\\PRINTER\\*.KOD"), (std::vector<std::string>{"A.KOD", "b.kod"}));
  // A missing directory gives an empty list, the same answer as a directory without matches.
  EXPECT_TRUE(FindFiles("C:\\NOWHERE\\*.KOD").empty());
}

TEST_F(FilesTest, OpenErrorsAreDosNumbers) {
  FileSystem& files = Files();
  DosHandle handle = 0;
  // Two errors are kept apart: a missing file in an existing directory is file not found, while a
  // missing directory on the way is path not found.
  EXPECT_EQ(files.Open("C:\\ZEK\\NYCKEL\\DATA\\MISSING.DAT", OpenMode::kDenyNone, &handle), kDosFileNotFound);
  // A failed open stores kNoHandle, and Close answers that value with an invalid-handle error, as
  // checked below.
  EXPECT_EQ(handle, kNoHandle);
  EXPECT_EQ(files.Open("C:\\NO\\SUCH\\DIR\\X.DAT", OpenMode::kDenyNone, &handle), kDosPathNotFound);
  EXPECT_EQ(files.Create("C:\\NO\\SUCH\\DIR\\X.DAT", &handle), kDosPathNotFound);
  EXPECT_EQ(files.Close(kNoHandle), kDosInvalidHandle);
  // A directory counts as existing here, so success does not prove that the name can be opened as
  // a file.
  EXPECT_EQ(files.GetAttributes("C:\\ZEK\\NYCKEL\\DATA"), kDosOk);
  EXPECT_EQ(files.GetAttributes("C:\\ZEK\\NYCKEL\\DATA\\MISSING.DAT"), kDosFileNotFound);
}

// A symbolic link planted as a register file must not let a write reach its
// target: every open and create of the link is refused, the target keeps its
// bytes, and the link is recognised for the message.
TEST_F(FilesTest, FinalSymbolicLinkIsRefusedAndItsTargetUntouched) {
  WriteHost("target.txt", "precious");
  for (const char* name : {"KUNDREG.DIA", "KUNDREG.DAT", "KUNDREG.IX", "KUNDREG.SYS"}) {
    std::filesystem::create_symlink(root_ + "/target.txt", root_ + "/C/ZEK/NYCKEL/DATA/" + name);
  }
  // A dangling link must not be created through either.
  std::filesystem::create_symlink(root_ + "/absent.txt", root_ + "/C/ZEK/NYCKEL/DATA/DANGLE.DAT");
  struct Case {
    const char* dos;
    const char* call;
  } cases[] = {
      {"C:\\ZEK\\NYCKEL\\DATA\\KUNDREG.DIA", "create"},
      {"C:\\ZEK\\NYCKEL\\DATA\\KUNDREG.DAT", "open-rw"},
      {"C:\\ZEK\\NYCKEL\\DATA\\KUNDREG.IX", "open-shared"},
      {"C:\\ZEK\\NYCKEL\\DATA\\KUNDREG.SYS", "open-read"},
      {"c:\\zek\\nyckel\\data\\kundreg.dat", "create"},
      {"C:\\ZEK\\NYCKEL\\DATA\\DANGLE.DAT", "create"},
  };
  FileSystem& files = Files();
  for (const Case& c : cases) {
    DosHandle handle = 0;
    std::string call = c.call;
    int error = call == "create"        ? files.Create(c.dos, &handle)
                : call == "open-rw"     ? files.Open(c.dos, OpenMode::kCompatibility, &handle)
                : call == "open-shared" ? files.Open(c.dos, OpenMode::kDenyNone, &handle)
                                        : files.Open(c.dos, OpenMode::kReadOnly, &handle);
    EXPECT_EQ(error, kDosAccessDenied) << c.dos << " " << c.call;
    EXPECT_EQ(handle, kNoHandle) << c.dos << " " << c.call;
    EXPECT_TRUE(IsSymbolicLink(c.dos)) << c.dos;
  }
  std::string whole;
  EXPECT_EQ(ReadWholeFile("C:\\ZEK\\NYCKEL\\DATA\\KUNDREG.SYS", 4096, &whole), kDosAccessDenied);
  EXPECT_EQ(ReadHost("target.txt"), "precious");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/absent.txt"));
  EXPECT_FALSE(IsSymbolicLink("C:\\ZEK\\NYCKEL\\DATA"));
  EXPECT_FALSE(IsSymbolicLink("C:\\ZEK\\NYCKEL\\DATA\\MISSING.DAT"));
}

// Users keep the data folder elsewhere and link to it: links above the file
// are followed as before.
TEST_F(FilesTest, DataFolderReachedThroughSymlinkedParentWorks) {
  std::filesystem::create_directories(root_ + "/elsewhere/DATA");
  // The directory made by SetUp has to go first, because a link cannot be created under a name
  // that is taken.
  std::filesystem::remove_all(root_ + "/C/ZEK/NYCKEL");
  std::filesystem::create_symlink(root_ + "/elsewhere", root_ + "/C/ZEK/NYCKEL");
  FileSystem& files = Files();
  DosHandle handle;
  // The link stands for NYCKEL in the middle of the path, so only a link in the last component may
  // be refused.
  ASSERT_EQ(files.Create("C:\\ZEK\\NYCKEL\\DATA\\T.DAT", &handle), kDosOk);
  size_t done = 0;
  ASSERT_EQ(files.Write(handle, "abc", 3, &done), kDosOk);
  ASSERT_EQ(files.Close(handle), kDosOk);
  ASSERT_EQ(files.Open("C:\\ZEK\\NYCKEL\\DATA\\T.DAT", OpenMode::kDenyNone, &handle), kDosOk);
  ASSERT_EQ(files.Close(handle), kDosOk);
  // T.DAT is an ordinary file although the way to it leads through a link.
  EXPECT_FALSE(IsSymbolicLink("C:\\ZEK\\NYCKEL\\DATA\\T.DAT"));
  EXPECT_EQ(ReadHost("elsewhere/DATA/T.DAT"), "abc");
}

TEST_F(FilesTest, ReadWriteSeekAndZeroLengthWriteTruncates) {
  FileSystem& files = Files();
  DosHandle handle;
  ASSERT_EQ(files.Create("C:\\ZEK\\NYCKEL\\DATA\\T.DAT", &handle), kDosOk);
  size_t done = 0;
  ASSERT_EQ(files.Write(handle, "abcdefgh", 8, &done), kDosOk);
  EXPECT_EQ(done, 8u);
  int64_t position = -1;
  ASSERT_EQ(files.Seek(handle, 3, SeekFrom::kStart, &position), kDosOk);
  EXPECT_EQ(position, 3);
  ASSERT_EQ(files.Write(handle, "", 0, &done), kDosOk);  // DOS truncation
  ASSERT_EQ(files.Seek(handle, 0, SeekFrom::kEnd, &position), kDosOk);
  EXPECT_EQ(position, 3);
  char buffer[8] = {};
  ASSERT_EQ(files.Seek(handle, 0, SeekFrom::kStart, nullptr), kDosOk);
  ASSERT_EQ(files.Read(handle, buffer, sizeof buffer, &done), kDosOk);
  EXPECT_EQ(std::string(buffer, done), "abc");
  EXPECT_EQ(files.Close(handle), kDosOk);
  EXPECT_EQ(ReadHost("C/ZEK/NYCKEL/DATA/T.DAT"), "abc");
  std::string whole;
  EXPECT_EQ(ReadWholeFile("c:\\zek\\nyckel\\data\\t.dat", 3, &whole), kDosOk);
  EXPECT_EQ(whole, "abc");
  EXPECT_EQ(files.Delete("C:\\ZEK\\NYCKEL\\DATA\\T.DAT"), kDosOk);
  EXPECT_EQ(files.Delete("C:\\ZEK\\NYCKEL\\DATA\\T.DAT"), kDosFileNotFound);
}

// The real file system, a plain wrapper (which makes them a seek and a
// transfer) and the unarmed fault injector all keep the same rules.
TEST_F(FilesTest, PositionedTransfersLeaveThePositionAndNeverTruncate) {
  // Both are built while the real file system is installed, so each one wraps that. Calling
  // Files() after SetFiles would hand them whichever object was installed by then.
  FileSystemWrapper plain(Files());
  FaultInjectingFiles faults(Files());
  struct Case {
    const char* what;
    FileSystem* files;
  } cases[] = {{"posix", nullptr}, {"wrapper", &plain}, {"fault injector", &faults}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetFiles(c.files);
    FileSystem& files = Files();
    DosHandle handle;
    ASSERT_EQ(files.Create("C:\\ZEK\\NYCKEL\\DATA\\P.DAT", &handle), kDosOk);
    size_t done = 0;
    ASSERT_EQ(files.Write(handle, "abcd", 4, &done), kDosOk);  // position 4
    ASSERT_EQ(files.WriteAt(handle, 6, "XY", 2, &done), kDosOk);  // past the end: a gap of zeros
    EXPECT_EQ(done, 2u);
    // A plain Write of no bytes cuts the file at the position. WriteAt must leave it alone, also
    // in the wrapper, where it becomes a seek and a transfer.
    ASSERT_EQ(files.WriteAt(handle, 1, "", 0, &done), kDosOk);  // no truncation
    EXPECT_EQ(done, 0u);
    char buffer[16] = {};
    ASSERT_EQ(files.ReadAt(handle, 2, buffer, sizeof buffer, &done), kDosOk);
    // The file is abcd, two zeros, XY, so six bytes remain from offset 2. The length is given
    // because a string built from the bare literal would stop at the first zero.
    EXPECT_EQ(std::string(buffer, done), std::string("cd\0\0XY", 6));  // stops at the end
    // Reading from beyond the end is no error but a success with no bytes.
    ASSERT_EQ(files.ReadAt(handle, 100, buffer, 4, &done), kDosOk);
    EXPECT_EQ(done, 0u);
    if (c.files == nullptr) {
      // Only the real one keeps the position as it was; a wrapper seeks.
      int64_t position = -1;
      ASSERT_EQ(files.Seek(handle, 0, SeekFrom::kCurrent, &position), kDosOk);
      EXPECT_EQ(position, 4);
    }
    EXPECT_EQ(files.ReadAt(kNoHandle, 0, buffer, 4, &done), kDosInvalidHandle);
    EXPECT_EQ(files.WriteAt(kNoHandle, 0, "x", 1, &done), kDosInvalidHandle);
    EXPECT_EQ(files.Close(handle), kDosOk);
    EXPECT_EQ(ReadHost("C/ZEK/NYCKEL/DATA/P.DAT"), std::string("abcd\0\0XY", 8));
    SetFiles(nullptr);
  }
}

// A positioned transfer replaces a seek and a read or write: a fault armed
// for either kind fails it, a short write stays short.
TEST_F(FilesTest, FaultInjectorFailsPositionedTransfersAsSeekOrTransfer) {
  using Op = FaultInjectingFiles::Op;
  // With error set to kDosOk, short_bytes is how much of the transfer gets through; the rows that
  // return an error carry -1 there instead.
  struct Case {
    const char* what;
    Op op;
    bool write;
    int error;
    long short_bytes;
    int expected;
    size_t expected_done;
  } cases[] = {
      {"seek fault on a read", Op::kSeek, false, kDosDriveNotReady, -1, kDosDriveNotReady, 0},
      {"read fault", Op::kRead, false, kDosInvalidHandle, -1, kDosInvalidHandle, 0},
      {"short read", Op::kRead, false, kDosOk, 3, kDosOk, 3},
      {"seek fault on a write", Op::kSeek, true, kDosAccessDenied, -1, kDosAccessDenied, 0},
      {"write fault", Op::kWrite, true, kDosDriveNotReady, -1, kDosDriveNotReady, 0},
      {"disk full", Op::kWrite, true, kDosOk, 2, kDosOk, 2},
      {"a read fault leaves writes alone", Op::kRead, true, kDosDriveNotReady, -1, kDosOk, 8},
  };
  WriteHost("C/ZEK/NYCKEL/DATA/Q.DAT", "01234567");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultInjectingFiles faults(Files());
    SetFiles(&faults);
    DosHandle handle;
    ASSERT_EQ(Files().Open("C:\\ZEK\\NYCKEL\\DATA\\Q.DAT", OpenMode::kCompatibility, &handle), kDosOk);
    // Armed after the open and disarmed before the close, so the fault can only meet the transfer
    // under test.
    faults.Arm({.op = c.op, .nth = 1, .error = c.error, .short_bytes = c.short_bytes});
    char buffer[8] = {};
    // Starts at a value no row expects, so a call that leaves the count untouched is noticed.
    size_t done = 99;
    int error = c.write ? Files().WriteAt(handle, 0, "abcdefgh", 8, &done)
                        : Files().ReadAt(handle, 0, buffer, 8, &done);
    EXPECT_EQ(error, c.expected);
    EXPECT_EQ(done, c.expected_done);
    faults.Disarm();
    EXPECT_EQ(Files().Close(handle), kDosOk);
    SetFiles(nullptr);
    std::string expected = "01234567";
    // Only the bytes reported as done may have changed: the disk-full row leaves ab234567, and a
    // failed seek leaves the old text.
    if (c.write) expected.replace(0, c.expected_done, std::string("abcdefgh", c.expected_done));
    EXPECT_EQ(ReadHost("C/ZEK/NYCKEL/DATA/Q.DAT"), expected);
    // The next row expects the starting content again.
    WriteHost("C/ZEK/NYCKEL/DATA/Q.DAT", "01234567");
  }
}

// Ordinary POSIX record locks belong to the process, so two handles in one program would not
// conflict. The refusal below needs locks that belong to each open of the file.
TEST_F(FilesTest, ByteRangeLocksConflictBetweenDescriptorsAndNeverWait) {
  WriteHost("C/ZEK/NYCKEL/DATA/L.DIA", std::string(10, '\0'));
  FileSystem& files = Files();
  DosHandle first, second;
  ASSERT_EQ(files.Open("C:\\ZEK\\NYCKEL\\DATA\\L.DIA", OpenMode::kDenyNone, &first), kDosOk);
  ASSERT_EQ(files.Open("C:\\ZEK\\NYCKEL\\DATA\\L.DIA", OpenMode::kDenyNone, &second), kDosOk);
  ASSERT_EQ(files.Lock(first, 0, 1), kDosOk);
  // The conflict comes back as an error at once; a Lock that waited would hang here, since the
  // same thread holds the first lock.
  EXPECT_EQ(files.Lock(second, 0, 1), kDosLockViolation);
  // The arguments are offset and length, so this takes bytes 1 to 4, right after the locked byte
  // 0.
  EXPECT_EQ(files.Lock(second, 1, 4), kDosOk);  // a different range is free
  EXPECT_EQ(files.Unlock(first, 0, 1), kDosOk);
  EXPECT_EQ(files.Lock(second, 0, 1), kDosOk);
  EXPECT_EQ(files.Close(first), kDosOk);
  EXPECT_EQ(files.Close(second), kDosOk);
}

TEST_F(FilesTest, FaultInjectorFailsTheNthCallOfItsKind) {
  FaultInjectingFiles faults(Files());
  SetFiles(&faults);
  DosHandle handle;
  ASSERT_EQ(Files().Create("C:\\ZEK\\NYCKEL\\DATA\\F.DAT", &handle), kDosOk);
  size_t done = 0;

  // A full disk is modelled as DOS reports it: the write succeeds but counts fewer bytes than
  // asked. Callers therefore have to compare the count, not just the error.
  faults.Arm({.op = FaultInjectingFiles::Op::kWrite, .nth = 2, .error = kDosOk, .short_bytes = 2});
  EXPECT_EQ(Files().Write(handle, "1234", 4, &done), kDosOk);
  EXPECT_EQ(done, 4u);
  // The first write only moves the count along; the fault is due on the second.
  EXPECT_FALSE(faults.fired());
  EXPECT_EQ(Files().Write(handle, "5678", 4, &done), kDosOk);
  EXPECT_EQ(done, 2u);  // disk full after two bytes
  EXPECT_TRUE(faults.fired());
  EXPECT_EQ(Files().Write(handle, "9", 1, &done), kDosOk);
  EXPECT_EQ(done, 1u);  // not persistent

  // A persistent fault goes on failing after the call it was armed for, so the second read fails
  // as well.
  faults.Arm({.op = FaultInjectingFiles::Op::kRead, .nth = 1, .error = kDosDriveNotReady, .persistent = true});
  char buffer[4];
  EXPECT_EQ(Files().Read(handle, buffer, 4, &done), kDosDriveNotReady);
  EXPECT_EQ(Files().Read(handle, buffer, 4, &done), kDosDriveNotReady);
  // Calls that the injector fails are counted too.
  EXPECT_EQ(faults.calls(FaultInjectingFiles::Op::kRead), 2);
  faults.Disarm();
  EXPECT_EQ(Files().Close(handle), kDosOk);
  SetFiles(nullptr);
  // The three writes left 1234, then 56 of the cut one, then 9.
  EXPECT_EQ(ReadHost("C/ZEK/NYCKEL/DATA/F.DAT"), "1234569");
}

// Whole-file replacement: the new content in place, nothing left beside it,
// and a symbolic link at the target (or a stale one at the new file's name)
// never written through.
TEST_F(FilesTest, ReplaceFileSwapsTheWholeFileAndRefusesSymbolicLinks) {
  const std::string dir = "C/ZEK/NYCKEL/DATA/";
  const std::string dos = "C:\\ZEK\\NYCKEL\\DATA\\";
  struct Case {
    const char* name;
    // Chooses between the two entry points, which take a DOS path and a host path but must keep
    // the same rules.
    bool dos_seam;  // ReplaceFile (through the seam) or ReplaceHostFile
  };
  for (Case c : {Case{"through the seam", true}, Case{"host path", false}}) {
    SCOPED_TRACE(c.name);
    auto replace = [&](const std::string& file, const std::string& bytes) {
      return c.dos_seam ? ReplaceFile(dos + file, bytes) : ReplaceHostFile(root_ + "/" + dir + file, bytes);
    };
    // An existing file is replaced, a missing one made.
    WriteHost(dir + "OLD.KOD", "old content that is longer");
    EXPECT_EQ(replace("OLD.KOD", "new"), kDosOk);
    EXPECT_EQ(ReadHost(dir + "OLD.KOD"), "new");
    // The new content goes to the target's name with .NEW added before it takes the target's
    // place, so that name must be gone afterwards.
    EXPECT_FALSE(std::filesystem::exists(root_ + "/" + dir + "OLD.KOD.NEW"));
    EXPECT_EQ(replace("MADE.KOD", "made"), kDosOk);
    EXPECT_EQ(ReadHost(dir + "MADE.KOD"), "made");

    // A link at the target: refused, the link and what it points to kept.
    WriteHost("outside.txt", "outside");
    // The second round finds the link left by the first, and create_symlink throws if the name
    // exists.
    std::filesystem::remove(root_ + "/" + dir + "LINK.KOD");
    std::filesystem::create_symlink(root_ + "/outside.txt", root_ + "/" + dir + "LINK.KOD");
    EXPECT_EQ(replace("LINK.KOD", "evil"), kDosAccessDenied);
    EXPECT_EQ(ReadHost("outside.txt"), "outside");
    EXPECT_TRUE(std::filesystem::is_symlink(root_ + "/" + dir + "LINK.KOD"));

    // A link where the new file is written: removed, not followed.
    std::filesystem::remove(root_ + "/" + dir + "OLD.KOD.NEW");
    std::filesystem::create_symlink(root_ + "/outside.txt", root_ + "/" + dir + "OLD.KOD.NEW");
    EXPECT_EQ(replace("OLD.KOD", "again"), kDosOk);
    EXPECT_EQ(ReadHost(dir + "OLD.KOD"), "again");
    EXPECT_EQ(ReadHost("outside.txt"), "outside");
  }
  // Rename itself refuses a link at its target.
  WriteHost(dir + "A.DAT", "a");
  // LINK.KOD is still there from the loop. A bare POSIX rename would replace the link itself, so
  // the refusal has to come from a check made beforehand.
  EXPECT_EQ(Files().Rename(dos + "A.DAT", dos + "LINK.KOD"), kDosAccessDenied);
  EXPECT_EQ(ReadHost(dir + "A.DAT"), "a");
  // A failed write (disk full) leaves the old file whole and no new file.
  FaultInjectingFiles faults(Files());
  SetFiles(&faults);
  faults.Arm({.op = FaultInjectingFiles::Op::kWrite, .nth = 1, .error = kDosOk, .short_bytes = 1});
  // The write reports success with one byte done. ReplaceFile has to notice the short count and
  // turn it into a failure, or the old file would be swapped for a single byte.
  EXPECT_EQ(ReplaceFile(dos + "OLD.KOD", "too much for the disk"), kDosGeneralFailure);
  SetFiles(nullptr);
  EXPECT_EQ(ReadHost(dir + "OLD.KOD"), "again");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/" + dir + "OLD.KOD.NEW"));
}

// A file replaced piece by piece: every piece in order in the new file, and
// a producer that gives up halfway leaves the old file whole and nothing
// beside it.
TEST_F(FilesTest, ReplaceHostFileWithWritesThePiecesOrKeepsTheOldFile) {
  const std::string path = root_ + "/C/ZEK/NYCKEL/DATA/EXPORT.CSV";
  WriteHost("C/ZEK/NYCKEL/DATA/EXPORT.CSV", "old rows");
  // Builds a producer that writes count pieces and then either finishes or gives up. The inner
  // lambda copies both values because it is used after this call has returned.
  auto pieces = [](int count, bool give_up) {
    return [count, give_up](const PieceWriter& write) {
      for (int i = 0; i < count; ++i) {
        // A false from the writer means the piece was not taken, so the producer stops and passes
        // the failure on.
        if (!write("row" + std::to_string(i) + ";")) return false;
      }
      return !give_up;
    };
  };
  // Two pieces are already written when the producer returns false, so the partial new file has to
  // be thrown away.
  EXPECT_EQ(ReplaceHostFileWith(path, pieces(2, true)), kDosGeneralFailure);
  EXPECT_EQ(ReadHost("C/ZEK/NYCKEL/DATA/EXPORT.CSV"), "old rows");
  EXPECT_FALSE(std::filesystem::exists(path + ".NEW"));
  EXPECT_EQ(ReplaceHostFileWith(path, pieces(3, false)), kDosOk);
  EXPECT_EQ(ReadHost("C/ZEK/NYCKEL/DATA/EXPORT.CSV"), "row0;row1;row2;");
  EXPECT_FALSE(std::filesystem::exists(path + ".NEW"));
}

// A FIFO, a socket, a folder or a device in place of a file: every open
// and every rewrite refuses it at once (an open of a FIFO would wait for a
// writer without end, a rewrite would rename over the device), and it is
// still there, of its kind, afterwards. Each kind runs in a child that is
// killed after 20 s, so an open that waits fails the test.
TEST_F(FilesTest, SpecialFilesAreRefusedAtOnceAndNeverReplaced) {
  const std::string dir = "C/ZEK/NYCKEL/DATA/";
  const std::string dos = "C:\\ZEK\\NYCKEL\\DATA\\X.DAT";
  const std::string host = root_ + "/" + dir + "X.DAT";
  std::string skipped;
  for (const test_support::SpecialFile& kind : test_support::SpecialKinds(&skipped)) {
    SCOPED_TRACE(kind.name);
    ASSERT_TRUE(test_support::MakeSpecialFile(kind.kind, host));
    WriteHost(dir + "OTHER.DAT", "other");
    test_support::GuardedRun run = test_support::RunGuarded(20, [&] {
      std::string report;
      auto expect = [&report](bool ok, const std::string& what) {
        if (!ok) report += what + "\n";
      };
      FileSystem& files = Files();
      for (OpenMode mode : {OpenMode::kReadOnly, OpenMode::kCompatibility, OpenMode::kDenyNone}) {
        DosHandle handle = 0;
        expect(files.Open(dos, mode, &handle) == kDosAccessDenied && handle == kNoHandle, "Open");
      }
      DosHandle handle = 0;
      expect(files.Create(dos, &handle) == kDosAccessDenied && handle == kNoHandle, "Create");
      std::string bytes = "kept";
      expect(ReadWholeFile(dos, 100, &bytes) == kDosAccessDenied && bytes.empty(), "ReadWholeFile");
      expect(ReplaceFile(dos, "new") == kDosAccessDenied, "ReplaceFile");
      expect(ReplaceHostFile(host, "new") == kDosAccessDenied, "ReplaceHostFile");
      expect(files.Rename("C:\\ZEK\\NYCKEL\\DATA\\OTHER.DAT", dos) == kDosAccessDenied, "Rename");
      HostFileReader reader;
      bool opened = reader.Open(host);
      expect(!opened && reader.problem() == "not a regular file (a " + std::string(kind.name) + ")",
             "HostFileReader: " + reader.problem());
      expect(ReadHostFile(host, 100, &bytes) == reader.problem(), "ReadHostFile");
      expect(SpecialFileKind(dos) == "a " + std::string(kind.name), "SpecialFileKind: " + SpecialFileKind(dos));
      expect(RefusedFileKind(dos) == "not a regular file (a " + std::string(kind.name) + ")",
             "RefusedFileKind: " + RefusedFileKind(dos));
      return report;
    });
    EXPECT_FALSE(run.timed_out) << "an open or a read waited";
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.report, "");
    struct stat st {};
    ASSERT_EQ(::lstat(host.c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode)) << "replaced by a regular file";
    EXPECT_EQ(ReadHost(dir + "OTHER.DAT"), "other");
    EXPECT_FALSE(std::filesystem::exists(host + ".NEW"));
  }
  // Plain files and names that are not there are no special files.
  EXPECT_EQ(SpecialFileKind("C:\\ZEK\\NYCKEL\\DATA\\OTHER.DAT"), "");
  EXPECT_EQ(SpecialFileKind("C:\\ZEK\\NYCKEL\\DATA\\NONE.DAT"), "");
  if (!skipped.empty()) std::printf("note: %s\n", skipped.c_str());
}

// Whole-file reads stop at their bound: a file of exactly the bound is read,
// one byte more is refused with nothing kept.
TEST_F(FilesTest, WholeFileReadsStopAtTheirBound) {
  const std::string dir = "C/ZEK/NYCKEL/DATA/";
  struct Case {
    size_t size;
    size_t bound;
    bool read;
  } cases[] = {{0, 10, true}, {10, 10, true}, {11, 10, false}, {5000, 4096, false}, {9000, 9000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, bound " + std::to_string(c.bound));
    WriteHost(dir + "T.TXT", std::string(c.size, 'x'));
    std::string bytes;
    bool too_large = !c.read;
    EXPECT_EQ(ReadWholeFile("C:\\ZEK\\NYCKEL\\DATA\\T.TXT", c.bound, &bytes, &too_large),
              c.read ? kDosOk : kDosGeneralFailure);
    EXPECT_EQ(too_large, !c.read);
    EXPECT_EQ(bytes.size(), c.read ? c.size : 0u);
    std::string why = ReadHostFile(root_ + "/" + dir + "T.TXT", c.bound, &bytes);
    EXPECT_EQ(why, c.read ? "" : "larger than " + std::to_string(c.bound) + " bytes");
    EXPECT_EQ(bytes.size(), c.read ? c.size : 0u);
  }
  std::string bytes;
  EXPECT_EQ(ReadHostFile(root_ + "/none", 10, &bytes), "No such file or directory");
}

TEST(SyncSetting, OnlyOffZeroOrNoTurnsSyncingOff) {
  struct Case {
    const char* value;  // nullptr: not set
    bool enabled;
  };
  const Case cases[] = {{nullptr, true}, {"on", true}, {"1", true}, {"", true},
                        {"off", false},  {"OFF", false}, {"0", false}, {"no", false}};
  // The variable changes between rows within one process, so SyncEnabled has to read the
  // environment on each call; a remembered first answer would fail here.
  for (const Case& c : cases) {
    // An unset variable is a case of its own, and setenv cannot be given a null value.
    if (c.value == nullptr) {
      ::unsetenv("KEYRENTAL_SYNC");
    } else {
      ::setenv("KEYRENTAL_SYNC", c.value, 1);
    }
    EXPECT_EQ(SyncEnabled(), c.enabled) << (c.value ? c.value : "(unset)");
  }
  ::unsetenv("KEYRENTAL_SYNC");
}

}  // namespace
}  // namespace keyrental::platform
