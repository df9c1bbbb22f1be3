// ZEKINIT, opening and closing registers, the error box and the fatal stop.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "codec/dialog_file.h"
#include "text/cp437.h"
#include "platform/program_exit.h"
#include "recordmgr/internal.h"
#include "recordmgr/recordmgr.h"
#include "register_fixture.h"
#include "registers/registers.h"

namespace keyrental::registers {
namespace {

using testing::FourKeyLayout;
using testing::RegisterTest;

// Drives the register layer through a real temporary data root. Tests build registers with Make,
// call the layer, then check the returned error, the handle, the recorded box texts and the files
// left on disk. A fatal stop arrives as a ProgramExit that ExpectStop turns into an exit code, so
// a test can go on and inspect what the stop closed. Dialog files show whether an open has been
// undone, since a register's .DIA exists while it is open here and goes with its last close. Host
// paths start with the drive letter as a folder, which is why this constant begins with C/.
const std::string kData = "C/ZEK/NYCKEL/DATA/";

// No dialog file is left behind once every register is closed (single-user).
bool AnyDialogFile(const std::string& dir) {
  // Looks only at the directory itself, not below it, and throws if the directory does not exist.
  // The extension must match in upper case.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".DIA") return true;
  }
  return false;
}

TEST(ErrorBox, TextHasNumberMessageAndCode) {
  EXPECT_EQ(ErrorBoxText(10210, "11-1"),
            "ISAMFEL 10210: No key found and no larger keys available >11-1< !");
  EXPECT_EQ(ErrorBoxText(9903, "06-1"), "ISAMFEL 9903: File not found >06-1< !");
  // A number without text keeps the frame.
  EXPECT_EQ(ErrorBoxText(1, "05-1"), "ISAMFEL 1:  >05-1< !");
}

// The frame around the text is built first and the whole is cut afterwards, so an overlong message
// costs the code and the closing mark rather than its own tail alone. Here the prefix "ISAMFEL
// 10210: " takes 15 columns, which leaves 65 of the 70 letters and nothing of >11-1<.
TEST(ErrorBox, LongTextIsCutAtEighty) {
  // The longest text of the record manager still fits whole.
  EXPECT_EQ(ErrorBoxText(10190, "04-1"),
            "ISAMFEL 10190: Extend handle function requires DOS 3.3 or later >04-1< !");
  // A longer message pushes the code out at column 80.
  std::string message(70, 'm');
  std::string text = ErrorBoxText(10210, message, "11-1");
  EXPECT_EQ(text, "ISAMFEL 10210: " + std::string(65, 'm'));
  EXPECT_EQ(ErrorBoxText(10210, "short", "11-1"), "ISAMFEL 10210: short >11-1< !");
}

class SlotsTest : public RegisterTest {};

TEST_F(SlotsTest, ErrorBoxTextIsCutToEightyOnScreen) {
  // 10140 plus a long code still fits; a message longer than 80 is cut.
  ShowRegisterMessage(std::string(90, 'X'), false);
  ASSERT_EQ(console_.boxes().size(), 1u);
  // Two limits apply in turn: 90 letters are cut to 80 for the text, and the box then has room for
  // 78 of them.
  EXPECT_EQ(console_.boxes()[0], std::string(78, 'X'));  // the box shows 78 columns
  // Boxes accumulate over the whole test, so the list is emptied before the next exact count.
  console_.Clear();
  ShowRecordManagerError(10210, false, "11-1");
  ASSERT_EQ(console_.boxes().size(), 1u);
  EXPECT_EQ(console_.boxes()[0], ErrorBoxText(10210, "11-1"));
}

TEST_F(SlotsTest, OpenBeforeZekinitStops) {
  // The fixture has already started the layer, so that start must be undone to reach the refusal.
  ResetRegistersForTest();
  Make("FIRA", FourKeyLayout());
  // A nonzero start value proves that the open clears the handle itself, even when it ends in a
  // stop and never returns.
  int16_t handle = 5;
  EXPECT_EQ(ExpectStop([&] { return OpenRegister(handle, Path("FIRA"), 'C'); }), kRegisterStopExitCode);
  EXPECT_EQ(handle, 0);
  ASSERT_EQ(console_.boxes().size(), 1u);
  EXPECT_EQ(console_.boxes()[0], "\"ZEKINIT\" EJ EXEKVERAT!!");
}

TEST_F(SlotsTest, OpenGivesLowestFreeSlotAndCloseFreesIt) {
  Make("A", FourKeyLayout());
  Make("B", FourKeyLayout());
  int16_t a = 0, b = 0;
  EXPECT_EQ(OpenRegister(a, Path("A"), 'C').error, 0);
  EXPECT_EQ(OpenRegister(b, Path("B"), 'C').error, 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(RegisterName(a), "C:\\ZEK\\NYCKEL\\DATA\\A");
  // Opening selects no key; the current key stays 0 until SelectKey is called.
  EXPECT_EQ(CurrentKey(a), 0);
  EXPECT_EQ(Description(b).key_count, 4);
  EXPECT_TRUE(HostExists(kData + "A.DIA"));
  EXPECT_EQ(CloseRegister(a).error, 0);
  EXPECT_EQ(a, 0);
  EXPECT_FALSE(HostExists(kData + "A.DIA"));
  // Slot 1 is free while B still holds slot 2, so the reopened register must get 1 and not 3.
  EXPECT_EQ(OpenRegister(a, Path("A"), 'C').error, 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(CloseRegister(a).error, 0);
  EXPECT_EQ(CloseRegister(b).error, 0);
  EXPECT_EQ(OpenRegisterCount(), 0);
  EXPECT_TRUE(console_.boxes().empty());
}

// Unlike other operations on a handle that is not open, closing one is not fatal: it shows a box
// and returns kNoSuchRegister. The first close sets the handle to 0, so the second close and the
// never opened handle take the same path and give the same text twice.
TEST_F(SlotsTest, ClosingAClosedHandleShowsMessageAndGoesOn) {
  Make("A", FourKeyLayout());
  int16_t a = Open("A");
  EXPECT_EQ(CloseRegister(a).error, 0);
  EXPECT_EQ(CloseRegister(a).error, kNoSuchRegister);
  int16_t never = 0;
  EXPECT_EQ(CloseRegister(never).error, kNoSuchRegister);
  EXPECT_EQ(a, 0);
  std::string text = "ANGIVET REGISTERSYSTEM F\x99R AVSLUT FINNS EJ !!";
  EXPECT_EQ(console_.boxes(), (std::vector<std::string>{text, text}));
}

TEST_F(SlotsTest, TenOpenAndTheEleventhStopsAfterClosingAll) {
  // Eleven registers are made so that the last open fails for want of a slot and not for want of
  // files.
  for (int i = 0; i < 11; ++i) Make("R" + std::to_string(i), FourKeyLayout());
  int16_t handles[11] = {};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(OpenRegister(handles[i], Path("R" + std::to_string(i)), 'C').error, 0);
    EXPECT_EQ(handles[i], i + 1);
  }
  EXPECT_EQ(OpenRegisterCount(), 10);
  EXPECT_EQ(ExpectStop([&] { return OpenRegister(handles[10], Path("R10"), 'C'); }), kRegisterStopExitCode);
  ASSERT_FALSE(console_.boxes().empty());
  // Only the first box is compared, because the stop must show its reason before it closes the
  // registers.
  EXPECT_EQ(console_.boxes()[0], "F\x99R M\x8FNGA FILBLOCK !!");
  EXPECT_EQ(OpenRegisterCount(), 0);
  EXPECT_FALSE(AnyDialogFile(Host(kData)));
  // A fatal stop also gives back the page buffers, so the layer needs a new ZEKINIT before it can
  // open anything again.
  EXPECT_EQ(recordmgr::PageBufferCount(), 0);
}

// The one try of an open that says why instead of showing it: every
// refusal comes back as a number with no box, nothing of the register
// stays open or made, and a register another program holds is not waited
// for. The same register then opens with the usual call.
TEST_F(SlotsTest, ATryToOpenReturnsEveryRefusalWithoutABox) {
  const std::string dialog = kData + "A.DIA";
  // The first two kinds are refused by the record manager and come back with its own error
  // numbers. The last two are found by the layer when it reads or checks the description, and both
  // come back as kOpenRefused.
  enum class Spoil { kNoData, kFlagOne, kOtherDescription, kNoDescription };
  struct Case {
    const char* what;
    Spoil spoil;  // undone by making the register anew
    int error;
  } cases[] = {
      {"no data file", Spoil::kNoData, recordmgr::kErrFileNotFound},
      {"update flag 1", Spoil::kFlagOne, recordmgr::kErrIndexCorrupt},
      {"a description of other files", Spoil::kOtherDescription, kOpenRefused},
      {"no description", Spoil::kNoDescription, kOpenRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case restarts the fixture by hand, so damage from one case cannot reach the next. The
    // calls stay paired: the framework's own SetUp is matched by the first TearDown here, and the
    // last SetUp by the framework's TearDown.
    TearDown();
    SetUp();
    Make("A", FourKeyLayout());
    switch (c.spoil) {
      case Spoil::kNoData: std::filesystem::remove(Host(kData + "A.DAT")); break;
      case Spoil::kFlagOne: {
        std::string data = ReadHost(kData + "A.DAT");
        // Byte 20 of the data file holds the update flag; the value 1 marks an index change that
        // was not completed, which makes the record manager refuse the register.
        data[20] = 1;
        WriteHost(kData + "A.DAT", data);
        break;
      }
      case Spoil::kOtherDescription: {
        // A's files with three keys, its description of four.
        RegisterLayout fewer = FourKeyLayout();
        // Both the files and the description are valid on their own; only the counts disagree,
        // three keys in A's index against four in the description copied from B. The refusal
        // therefore has to come from comparing the two.
        fewer.keys.pop_back();
        for (const char* extension : {".DAT", ".IX", ".SYS"}) std::filesystem::remove(Host(kData + "A" + extension));
        Make("A", fewer);
        Make("B", FourKeyLayout());
        WriteHost(kData + "A.SYS", ReadHost(kData + "B.SYS"));
        break;
      }
      case Spoil::kNoDescription: std::filesystem::remove(Host(kData + "A.SYS")); break;
    }
    int16_t handle = 7;
    EXPECT_EQ(TryOpenRegister(handle, Path("A"), 'C').error, c.error);
    EXPECT_EQ(handle, 0);
    // The streamed text is evaluated only when the expectation fails, so indexing the list is not
    // reached while it is empty.
    EXPECT_TRUE(console_.boxes().empty()) << console_.boxes()[0];
    EXPECT_EQ(OpenRegisterCount(), 0);
    EXPECT_FALSE(HostExists(dialog)) << "made by the try and left";
  }
  TearDown();
  SetUp();
  Make("A", FourKeyLayout());
  // Held by another program (its open guard): refused at once.
  platform::DosHandle guard = platform::kNoHandle;
  ASSERT_EQ(platform::Files().Create(DosName("A") + ".DIA", &guard), platform::kDosOk);
  // Locking the one guard byte through a separate file handle plays the part of the other program.
  // The try must report the conflict at once and leave this dialog file alone.
  ASSERT_EQ(platform::Files().Lock(guard, codec::kDialogOpenGuard, 1), platform::kDosOk);
  int16_t handle = 0;
  EXPECT_EQ(TryOpenRegister(handle, Path("A"), 'C').error, recordmgr::kErrOpenLockConflict);
  EXPECT_EQ(handle, 0);
  // Closing the handle releases the lock but leaves A.DIA on disk. The next try has to accept that
  // leftover file, and the final close has to remove it.
  platform::Files().Close(guard);
  // Open already: refused without the box OpenRegister shows.
  int16_t first = 0;
  ASSERT_EQ(TryOpenRegister(first, Path("A"), 'C').error, 0);
  EXPECT_EQ(Description(first).key_count, 4);
  EXPECT_EQ(TryOpenRegister(handle, Path("A"), 'C').error, kAlreadyOpen);
  EXPECT_TRUE(console_.boxes().empty());
  EXPECT_EQ(CloseRegister(first).error, 0);
  EXPECT_FALSE(HostExists(dialog));
}

// The drive is part of the register's identity, so C and D can hold registers of the same name
// open side by side, each in its own slot.
TEST_F(SlotsTest, NameIncludesTheDrive) {
  Make("A", FourKeyLayout(), 'C');
  Make("A", FourKeyLayout(), 'D');
  int16_t c = 0, d = 0, again = 0;
  EXPECT_EQ(OpenRegister(c, Path("A"), 'C').error, 0);
  EXPECT_EQ(OpenRegister(d, Path("A"), 'D').error, 0);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(d, 2);
  EXPECT_TRUE(console_.boxes().empty());
  // The same name again: message, not opened.
  EXPECT_EQ(OpenRegister(again, Path("A"), 'C').error, kAlreadyOpen);
  EXPECT_EQ(again, 0);
  ASSERT_EQ(console_.boxes().size(), 1u);
  EXPECT_EQ(console_.boxes()[0], "C:\\ZEK\\NYCKEL\\DATA\\A \x8ER REDAN \x99PPNAT !!");
  EXPECT_EQ(OpenRegisterCount(), 2);
}

// Names are compared with case, so "c:" passes the check on names, but the files behind it are
// already in use and the open is still refused. The box and RegisterName show the drive letter as
// the caller wrote it.
TEST_F(SlotsTest, LowerCaseDriveIsAnotherNameButTheSameFilesAreNotOpenedTwice) {
  Make("A", FourKeyLayout());
  int16_t upper = Open("A");
  int16_t lower = 0;
  EXPECT_EQ(OpenRegister(lower, Path("A"), 'c').error, kAlreadyOpen);
  EXPECT_EQ(lower, 0);
  ASSERT_EQ(console_.boxes().size(), 1u);
  EXPECT_EQ(console_.boxes()[0], "c:\\ZEK\\NYCKEL\\DATA\\A \x8ER REDAN \x99PPNAT !!");
  EXPECT_EQ(CloseRegister(upper).error, 0);
  // Alone, the lower-case name opens the register.
  EXPECT_EQ(OpenRegister(lower, Path("A"), 'c').error, 0);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(RegisterName(lower), "c:\\ZEK\\NYCKEL\\DATA\\A");
}

// With no files at all, the record manager's error for the Fileblock comes first; the missing
// description is never reached.
TEST_F(SlotsTest, MissingFileblockStopsWithOpenBox) {
  int16_t h = 0;
  EXPECT_EQ(ExpectStop([&] { return OpenRegister(h, Path("NONE"), 'C'); }), kRegisterStopExitCode);
  ASSERT_FALSE(console_.boxes().empty());
  EXPECT_EQ(console_.boxes()[0], "ISAMFEL 9903: File not found >06-1< !");
}

// A register file that is a link stops the open with the file named, also
// when a journal beside the registers has a live entry for that register:
// its replay meets the link first and must not hide it behind a bare
// record-manager box.
TEST_F(SlotsTest, ALinkedRegisterFileIsNamedWithOrWithoutAJournalToReplay) {
  namespace fs = std::filesystem;
  const std::string message = "C:" + Path("A") + ".DAT \x8E" "R EN SYMBOLISK L\x8E" "NK !";
  for (bool journal : {false, true}) {
    SCOPED_TRACE(journal ? "with a journal" : "without a journal");
    Make("A", FourKeyLayout());
    if (journal) {
      const std::vector<recordmgr::JournalImage> images = {
          {recordmgr::JournalImage::kFlag, "C:" + Path("A") + ".DAT", 0, {}},
          {recordmgr::JournalImage::kWrite, "C:" + Path("A") + ".DAT", 0, {0xFF}},
      };
      std::vector<uint8_t> bytes = recordmgr::EncodeJournalHeader(1);
      // The header is padded with zeros to its full size so that the entry starts exactly where
      // the replay looks for it.
      bytes.resize(static_cast<size_t>(recordmgr::kJournalHeaderSize), 0);
      const std::vector<uint8_t> entry = recordmgr::EncodeJournalEntry(1, 1, images);
      bytes.insert(bytes.end(), entry.begin(), entry.end());
      WriteHost(kData + "DESK.JNL", std::string(bytes.begin(), bytes.end()));
    }
    // The data file is moved intact and linked back under its old name, so the link is the only
    // thing wrong with the register.
    fs::rename(Host(kData + "A.DAT"), Host(kData + "A.TARGET"));
    fs::create_symlink(Host(kData + "A.TARGET"), Host(kData + "A.DAT"));
    const std::string before = ReadHost(kData + "A.TARGET");
    // The console is not cleared between the two rounds, so the count taken here lets the test
    // demand exactly one new box.
    const size_t boxes = console_.boxes().size();
    int16_t h = 0;
    EXPECT_EQ(ExpectStop([&] { return OpenRegister(h, Path("A"), 'C'); }), kRegisterStopExitCode);
    ASSERT_EQ(console_.boxes().size(), boxes + 1);
    EXPECT_EQ(console_.boxes().back(), message);
    EXPECT_EQ(ReadHost(kData + "A.TARGET"), before) << "written through the link";
    // Removing A.DAT deletes the link and not its target, so A.TARGET is listed as well. Names
    // that do not exist in this round are skipped without an error.
    for (const char* file : {"A.DAT", "A.TARGET", "A.IX", "A.SYS", "A.DIA", "DESK.JNL"}) fs::remove(Host(kData + file));
  }
}

// A description that cannot be read in full raises a RuntimeError instead of a fatal stop: number
// 2 when the file is missing, 100 when it ends too early, even at length zero. No box is shown, so
// the test catches the exception itself rather than using ExpectStop.
TEST_F(SlotsTest, MissingOrShortDescriptionIsARunTimeError) {
  struct Case {
    const char* what;
    bool remove;
    size_t keep;
    int number;
  } cases[] = {
      {"missing", true, 0, 2},
      {"short", false, 3489, 100},
      {"empty", false, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Host(kData));
    std::filesystem::create_directories(Host(kData));
    Make("A", FourKeyLayout());
    std::string sys = kData + "A.SYS";
    if (c.remove) {
      std::filesystem::remove(Host(sys));
    } else {
      WriteHost(sys, ReadHost(sys).substr(0, c.keep));
    }
    int16_t h = 0;
    try {
      EXPECT_EQ(OpenRegister(h, Path("A"), 'C').error, 0);
      // Reached only if the open returns, which would mean the broken description was accepted.
      ADD_FAILURE() << "opened";
    } catch (const platform::RuntimeError& error) {
      EXPECT_EQ(error.number, c.number);
      EXPECT_NE(error.what.find("C:\\ZEK\\NYCKEL\\DATA\\A.SYS"), std::string::npos) << error.what;
    }
    EXPECT_EQ(h, 0);
    EXPECT_EQ(OpenRegisterCount(), 0);
    EXPECT_FALSE(HostExists(kData + "A.DIA"));  // the Fileblock was closed again
    EXPECT_TRUE(console_.boxes().empty());
  }
}

TEST_F(SlotsTest, BytesAfterTheDescriptionAreNotRead) {
  Make("A", FourKeyLayout());
  std::string sys = kData + "A.SYS";
  WriteHost(sys, ReadHost(sys) + "trailing bytes");
  int16_t h = Open("A");
  EXPECT_EQ(Description(h).field_count, 4);
}

// A description that does not fit its files, or is out of range, stops the
// program with a message naming the register and the value.
TEST_F(SlotsTest, DamagedDescriptionStopsWithItsValue) {
  // Each damage changes one value in an otherwise valid description, while the register's files
  // keep the four-key layout. Arrays count from 0 and messages from 1, so width[1] is reported as
  // field 2 and key[2].part_field[0] as key 3, part 1.
  struct Case {
    const char* what;
    void (*damage)(RegisterDescription&);
    std::string message;
  } cases[] = {
      {"key count", [](RegisterDescription& d) { d.key_count = 31; }, "ANTAL NYCKLAR 31 (1-30)"},
      {"more keys than the index file",
       [](RegisterDescription& d) {
         d.key_count = 5;
         // The fifth key is a copy of a valid one, so its own checks pass and only the count
         // against the index file can fail.
         d.key[4] = d.key[0];
       },
       "ANTAL NYCKLAR 5 (INDEXFILEN HAR 4)"},
      {"width", [](RegisterDescription& d) { d.width[1] = 81; }, "BREDD F\x8ELT 2: 81 (0-80)"},
      {"part field", [](RegisterDescription& d) { d.key[2].part_field[0] = 5; },
       "NYCKEL 3 DEL 1: F\x8ELT 5 (1-4)"},
      {"key longer than its index", [](RegisterDescription& d) { d.key[0].part_length[0] = 12; },
       "NYCKEL 1: L\x8ENGD 12 (INDEX 9)"},
      {"record too short for the posts", [](RegisterDescription& d) { d.width[1] = 60; },
       "POSTL\x8ENGD 52 (92-4804)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Host(kData));
    std::filesystem::create_directories(Host(kData));
    Make("A", FourKeyLayout());
    RegisterDescription d = BuildDescription(FourKeyLayout());
    c.damage(d);
    WriteHost(kData + "A.SYS", EncodeDescription(d));
    console_.Clear();
    // The stop in the previous round released the page buffers, so the layer is started again. In
    // the first round the fixture's start still holds and this is skipped.
    if (recordmgr::PageBufferCount() == 0) ZEKINIT(recordmgr::FreeMemory() - 20000, false);
    int16_t h = 0;
    EXPECT_EQ(ExpectStop([&] { return OpenRegister(h, Path("A"), 'C'); }), kRegisterStopExitCode);
    ASSERT_FALSE(console_.boxes().empty());
    EXPECT_EQ(console_.boxes()[0], "C:\\ZEK\\NYCKEL\\DATA\\A: " + c.message);
    EXPECT_EQ(OpenRegisterCount(), 0);
    EXPECT_FALSE(HostExists(kData + "A.DIA"));
  }
}

TEST_F(SlotsTest, FatalErrorClosesEveryRegister) {
  Make("A", FourKeyLayout());
  Make("B", FourKeyLayout());
  Make("C", FourKeyLayout());
  int16_t a = Open("A");
  int16_t b = Open("B");
  int16_t c = Open("C");
  EXPECT_EQ(OpenRegisterCount(), 3);
  // An error on one register closes all three. Handles a and c are not passed to the failing call
  // and keep their old numbers, so IsOpen has to answer from the slots and not from the number
  // alone.
  EXPECT_EQ(ExpectStop([&] { SelectKey(b, 5); }), kRegisterStopExitCode);  // key 5 of 4
  ASSERT_FALSE(console_.boxes().empty());
  EXPECT_EQ(console_.boxes()[0], ErrorBoxText(10390, "05-1"));
  EXPECT_EQ(OpenRegisterCount(), 0);
  EXPECT_FALSE(IsOpen(a) || IsOpen(b) || IsOpen(c));
  EXPECT_FALSE(AnyDialogFile(Host(kData)));
  EXPECT_EQ(recordmgr::PageBufferCount(), 0);
}

// A Fileblock still locked by this program (a change that stopped half-way)
// would make the close report 10321 forever; the layer releases the lock.
TEST_F(SlotsTest, CloseOfALockedRegisterReleasesTheLockInsteadOfWaiting) {
  Make("A", FourKeyLayout());
  Make("B", FourKeyLayout());
  int16_t a = Open("A");
  int16_t b = Open("B");
  // The lock is taken straight from the record manager, behind the layer's back, to imitate a
  // change that never reached its unlock. CloseRegister is tried on A and CloseAllRegisters on B,
  // since both must release such a lock.
  EXPECT_EQ(recordmgr::LockFileblock(RegisterFileblock(a)).error, 0);
  ASSERT_TRUE(recordmgr::IsLocked(RegisterFileblock(a)));
  EXPECT_EQ(CloseRegister(a).error, 0);
  EXPECT_EQ(a, 0);
  EXPECT_FALSE(HostExists(kData + "A.DIA"));
  EXPECT_EQ(recordmgr::LockFileblock(RegisterFileblock(b)).error, 0);
  EXPECT_EQ(CloseAllRegisters().error, 0);
  EXPECT_FALSE(HostExists(kData + "B.DIA"));
  EXPECT_EQ(OpenRegisterCount(), 0);
  EXPECT_TRUE(console_.boxes().empty());
}

TEST_F(SlotsTest, HandleThatIsNotOpenStops) {
  // No register is open, so handle 3 names an empty slot. Using it is fatal, whereas closing it
  // would only show a message.
  EXPECT_EQ(ExpectStop([&] { CountPosts(3); }), kRegisterStopExitCode);
  ASSERT_EQ(console_.boxes().size(), 1u);
  EXPECT_EQ(console_.boxes()[0], "REGISTER 3 \x8ER EJ \x99PPNAT !!");
}

TEST_F(SlotsTest, OperationWithoutSelectKeyStopsWithItsCode) {
  Make("A", FourKeyLayout());
  // OpenRegister is called directly because the fixture's Open would select key 1 and hide the
  // error.
  int16_t h = 0;
  EXPECT_EQ(OpenRegister(h, Path("A"), 'C').error, 0);
  EXPECT_EQ(ExpectStop([&] { StepForward(h, 1); }), kRegisterStopExitCode);
  ASSERT_FALSE(console_.boxes().empty());
  EXPECT_EQ(console_.boxes()[0], ErrorBoxText(10172, "06-1"));
}

TEST_F(SlotsTest, ZekinitWithTooLittleMemoryStops) {
  // The fixture's buffers are given back first so that ZEKINIT has to allocate anew. Its first
  // argument is memory to be left alone: here only 1000 bytes remain for buffers, against the
  // 20000 with which other tests start.
  recordmgr::ReleasePageBuffers();
  EXPECT_EQ(ExpectStop([] { ZEKINIT(recordmgr::FreeMemory() - 1000, false); }), kRegisterStopExitCode);
  ASSERT_FALSE(console_.boxes().empty());
  EXPECT_EQ(console_.boxes()[0], ErrorBoxText(10000, "04-2"));
}

TEST_F(SlotsTest, ZekinitInNetworkModeWithoutMachineNameStops) {
  recordmgr::ReleasePageBuffers();
  // A name of blanks counts as no name. Memory is sufficient here, so the network start is what
  // fails.
  recordmgr::SetMachineName("   ");
  EXPECT_EQ(ExpectStop([] { ZEKINIT(recordmgr::FreeMemory() - 20000, true); }), kRegisterStopExitCode);
  ASSERT_FALSE(console_.boxes().empty());
  EXPECT_EQ(console_.boxes()[0], ErrorBoxText(10310, "04-1"));
}

}  // namespace
}  // namespace keyrental::registers
