// keyrental-admin backup and restore in one process (no desk runs): what a
// copy holds, the folders and copies each refuses, and what a restore puts
// back. Backups beside live desks are tested in tests/network.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "admin.h"
#include "backup.h"
#include "backup_hold.h"
#include "registers/keyrental_registers.h"
#include "registers/registers.h"
#include "recordmgr/recordmgr.h"
#include "support/keyrental_root.h"

namespace keyrental::admin {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, without an error. A test that compares
// two results of this function should therefore be sure that at least one of the files exists.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that closes at the end of its statement, so the bytes are on disk
// before the next command runs. Opening follows a link: remove a link first if the file itself is
// to be replaced.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every file under `folder` (links as "-> TARGET"), by relative path.
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string relative = fs::relative(entry.path(), folder).generic_string();
    // Links are tested first because is_regular_file follows them and would report the target's
    // bytes. Folders get no entry, so a stray empty folder is invisible to a comparison of two
    // trees and needs a check of its own.
    if (entry.is_symlink()) {
      files[relative] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      files[relative] = ReadBytes(entry.path());
    }
  }
  return files;
}

const char* const kData = "C/ZEK/NYCKEL/DATA/";

class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The records agree with one another: K1 is marked, has one loan to customer 0001 and a
    // history row with the same date. Backup checks the registers against each other, so a seed
    // that disagreed would make each Copy in these tests fail.
    test_support::KeyRentalSeed seed;
    seed.keys = {{"K1", "Port", "*"}, {"K2", "Grind"}};
    seed.customers = {{"0001", "Anna"}, {"0002", "Bo"}};
    seed.loans = {{"K1", "0001", "1", "261201"}};
    seed.history = {{"K1", "0001", "000001", "261201", "", "DESK1", ""}};
    root_.emplace("backup", seed);
    // mkdtemp writes the name it chose into the X characters, so this must be a writable array and
    // not a pointer to a literal. The folder lies outside the data root because backup refuses a
    // destination inside it.
    char folder[] = "/tmp/keyrental-copies-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    copies_ = folder;
  }
  void TearDown() override {
    registers::ResetRegistersForTest();
    recordmgr::ResetRecordManagerForTest();
    root_.reset();
    // The error code form of remove_all keeps a failed clean-up from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(copies_, ec);
  }

  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    // The root is added to each command here, so a test that wants another root has to call
    // RunAdmin itself and empty the streams first.
    args.push_back("--root");
    args.push_back(root());
    return RunAdmin(args, out_, err_);
  }
  const std::string& root() const { return root_->path(); }
  std::string Live(const std::string& relative) const { return root() + "/" + relative; }
  // A clean copy of the data root as it is now, in copies_/NAME.
  std::string Copy(const std::string& name) {
    const std::string copy = copies_ + "/" + name;
    // This expectation does not stop the test: the path is returned even when the backup failed,
    // and the checks that follow then fail on the missing copy.
    EXPECT_EQ(Run({"backup", copy}), 0) << err_.str() << out_.str();
    return copy;
  }

  std::optional<test_support::KeyRentalRoot> root_;
  std::string copies_;
  std::ostringstream out_, err_;
};

// A copy holds each register's data, index, description and formats, the
// settings and the printer definitions, byte for byte, with its list
// last; never a dialog or claim file. A dialog file made for the hold goes
// again, one that was there stays as it was.
TEST_F(BackupTest, ACopyHoldsEveryRegisterFileTheSettingsAndThePrintersAndItsList) {
  ASSERT_EQ(Run({"config", "LANETID=14"}), 0) << err_.str();
  const std::string schema = copies_ + "/extra.schema";
  WriteBytes(schema, "field Nr 4\nkey Nr\n");
  ASSERT_EQ(Run({"create", "--schema", schema, "C:\\ZEK\\ANNAT\\EXTRA"}), 0) << err_.str();
  WriteBytes(Live(std::string(kData) + "KUNDREG.FMT"), "format bytes");
  // The length 3 is given because the text starts with a zero byte, at which a plain string
  // constructor would stop. The table is 3 + 51 = 54 bytes, and comparing the tree before and
  // after shows whether backup left them alone.
  const std::string station_table = std::string("\0\xD0\x07", 3) + std::string(51, '\0');
  WriteBytes(Live(std::string(kData) + "NYCKREG.DIA"), station_table);
  // Taken after the settings, the extra register and the hand-made files are in place, so that it
  // describes exactly what the backup finds.
  const std::map<std::string, std::string> before = Tree(root());

  const std::string copy = Copy("copy");
  std::map<std::string, std::string> copied = Tree(copy);
  ASSERT_EQ(copied.count("BACKUP.TXT"), 1u);
  std::vector<repair::ManifestFile> listed;
  std::string error;
  ASSERT_TRUE(repair::ParseManifest(copied["BACKUP.TXT"], &listed, &error)) << error;
  copied.erase("BACKUP.TXT");
  std::map<std::string, std::string> expected;
  for (const auto& [relative, bytes] : before) {
    const std::string extension = fs::path(relative).extension().string();
    // The expected copy is picked out of the data root by extension, with the settings file by its
    // full path. NYCKREG.DIA and DESK.LCK match nothing here, so if the copy held either of them
    // the maps would differ.
    if (extension == ".DAT" || extension == ".IX" || extension == ".SYS" || extension == ".FMT" ||
        extension == ".KOD" || relative == "C/ZEK/NYCKEL/NYCKEL.INI") {
      expected[relative] = bytes;
    }
  }
  EXPECT_EQ(copied, expected);
  // These three guard the comparison above: two maps that both lacked the extra register, the
  // settings or the printers would still be equal.
  EXPECT_EQ(expected.count("C/ZEK/ANNAT/EXTRA.DAT"), 1u);
  EXPECT_EQ(expected.count("C/ZEK/NYCKEL/NYCKEL.INI"), 1u);
  EXPECT_EQ(expected.count("C/ZEK/PRINTER/SYSTEM.KOD"), 1u);
  // Equal counts, together with each listed name being found below, tie the list to the files. The
  // sizes matter because restore compares them to tell whether a copy is whole.
  ASSERT_EQ(listed.size(), expected.size());
  for (const repair::ManifestFile& file : listed) {
    ASSERT_EQ(expected.count(file.relative), 1u) << file.relative;
    EXPECT_EQ(file.size, static_cast<long long>(expected[file.relative].size())) << file.relative;
  }
  // The data root is as it was (DESK.LCK, the claim file, may be new).
  std::map<std::string, std::string> after = Tree(root());
  after.erase(std::string(kData) + "DESK.LCK");
  std::map<std::string, std::string> unchanged = before;
  unchanged.erase(std::string(kData) + "DESK.LCK");
  EXPECT_EQ(after, unchanged);
  EXPECT_NE(out_.str().find("backup    " + copy + ": 6 registers, "), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("across registers: clean"), std::string::npos) << out_.str();
}

// DEST must be a new folder (in an existing one) or an empty one, outside
// the data root, and never a link: otherwise nothing is written anywhere.
TEST_F(BackupTest, RefusesADestinationThatIsNotANewOrEmptyFolderOutsideTheDataRoot) {
  const std::string full = copies_ + "/full";
  WriteBytes(full + "/old.txt", "old");
  // The folder behind the link is empty and would do as a destination by itself, so the link is
  // the sole reason for refusal. The case with a slash after the link is separate because a path
  // ending in a slash is resolved to the target.
  const std::string empty_target = copies_ + "/target";
  fs::create_directories(empty_target);
  const std::string link = copies_ + "/link";
  fs::create_directory_symlink(empty_target, link);
  const std::string file = copies_ + "/file";
  WriteBytes(file, "a file");
  struct Case {
    std::string dest;
    std::string why;
  } cases[] = {
      {full, full + " is not empty"},
      {link, link + " is a symbolic link"},
      {link + "/", link + " is a symbolic link"},
      {file, file + " exists and is not a folder"},
      {copies_ + "/none/copy", "the folder " + copies_ + "/none that is to hold " + copies_ + "/none/copy does not exist"},
      {root() + "/copy", " is inside the data root "},
      {root(), " is inside the data root "},
  };
  const std::map<std::string, std::string> around = Tree(copies_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    EXPECT_EQ(Run({"backup", c.dest}), 1) << out_.str();
    EXPECT_NE(err_.str().find("keyrental-admin: backup: "), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find(c.why), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("; nothing copied"), std::string::npos) << err_.str();
  }
  EXPECT_EQ(Tree(copies_), around);
  // Tree lists no folders, and the data root is not part of the snapshot, so a folder created
  // inside it by mistake has to be looked for directly.
  EXPECT_FALSE(fs::exists(root() + "/copy"));
  // Help and usage errors.
  EXPECT_EQ(Run({"backup", "--help"}), 0);
  EXPECT_NE(out_.str().find("usage: keyrental-admin backup [--root DIR] DEST"), std::string::npos);
  EXPECT_EQ(Run({"restore", "-h"}), 0);
  EXPECT_NE(out_.str().find("usage: keyrental-admin restore [--root DIR] SRC"), std::string::npos);
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out_.str().find("  backup [--root DIR] DEST "), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("  restore [--root DIR] SRC "), std::string::npos) << out_.str();
  EXPECT_EQ(Run({"backup", "--csv", "x", copies_ + "/a"}), 2);
  EXPECT_EQ(Run({"backup"}), 2);
  EXPECT_NE(err_.str().find("backup needs one folder DEST"), std::string::npos) << err_.str();
  EXPECT_EQ(Run({"backup", copies_ + "/a", copies_ + "/b"}), 2);
  out_.str("");
  err_.str("");
  // RunAdmin is called directly because Run would add a second --root. A root that is a file and a
  // folder without registers are both usage errors with code 2, unlike a refused destination,
  // which gives 1.
  EXPECT_EQ(RunAdmin({"backup", copies_ + "/a", "--root", copies_ + "/file"}, out_, err_), 2);
  EXPECT_EQ(RunAdmin({"backup", copies_ + "/a", "--root", empty_target}, out_, err_), 2);
  EXPECT_NE(err_.str().find("no registers under"), std::string::npos) << err_.str();
  EXPECT_TRUE(fs::is_empty(empty_target));
}

// A register file that is a link (to a file or to nothing) is never read
// through: the backup stops, and the folder it made goes again.
TEST_F(BackupTest, ALinkInTheDataRootStopsTheBackupAndLeavesNoCopy) {
  const std::string outside = copies_ + "/formats";
  WriteBytes(outside, "formats kept elsewhere");
  for (const std::string& target : {outside, copies_ + "/missing"}) {
    SCOPED_TRACE(target);
    // The link of the previous round is removed, not its target; in the first round there is
    // nothing to remove. The two rounds cover a link to a real file and one that leads nowhere.
    fs::remove(Live(std::string(kData) + "KUNDREG.FMT"));
    fs::create_symlink(target, Live(std::string(kData) + "KUNDREG.FMT"));
    const std::string copy = copies_ + "/copy";
    EXPECT_EQ(Run({"backup", copy}), 1);
    EXPECT_NE(err_.str().find("KUNDREG.FMT: is a symbolic link"), std::string::npos) << err_.str();
    EXPECT_FALSE(fs::exists(copy));
    // Into an empty folder of its own: the folder stays, empty.
    fs::create_directories(copy);
    EXPECT_EQ(Run({"backup", copy}), 1);
    EXPECT_TRUE(fs::is_empty(copy));
    fs::remove(copy);
  }
}

// A register left in the middle of a change (update flag 1) is copied as it
// is and named; the copy gets no list, and restore refuses it.
TEST_F(BackupTest, ARegisterLeftInTheMiddleOfAChangeIsNamedAndTheCopyIsNotClean) {
  const std::string data = Live(std::string(kData) + "UTREG.DAT");
  std::string bytes = ReadBytes(data);
  ASSERT_GT(bytes.size(), 20u);
  // Byte 20 of the .DAT file is the update flag the message below speaks of. The size is checked
  // first so that the write cannot fall outside the string.
  bytes[20] = 1;
  WriteBytes(data, bytes);
  const std::string copy = copies_ + "/copy";
  EXPECT_EQ(Run({"backup", copy}), 1);
  EXPECT_NE(err_.str().find("C:\\ZEK\\NYCKEL\\DATA\\UTREG was left in the middle of a change (update flag 1)"),
            std::string::npos)
      << err_.str();
  EXPECT_NE(err_.str().find("is not clean; it is kept without BACKUP.TXT"), std::string::npos) << err_.str();
  EXPECT_NE(out_.str().find("[update-flag]"), std::string::npos) << out_.str();
  // The copy holds the register with the flag still set: backup reports the state and does not
  // repair it. Leaving out BACKUP.TXT is what makes restore refuse the folder afterwards.
  EXPECT_EQ(ReadBytes(copy + "/" + kData + "UTREG.DAT"), bytes);
  EXPECT_FALSE(fs::exists(copy + "/BACKUP.TXT"));
  EXPECT_EQ(Run({"restore", copy}), 1);
  EXPECT_NE(err_.str().find("is no whole copy made by keyrental-admin backup"), std::string::npos) << err_.str();
}

// Restore puts back every file of the copy: a damaged index, changed
// settings and a changed printer are as they were at the backup; the old
// station table is emptied; a register the copy does not hold stays.
TEST_F(BackupTest, RestorePutsBackEveryFileOfTheCopyAndKeepsWhatItDoesNotHold) {
  ASSERT_EQ(Run({"config", "LANETID=14"}), 0) << err_.str();
  const std::string copy = Copy("copy");
  const std::map<std::string, std::string> copied = Tree(copy);

  ASSERT_EQ(Run({"config", "LANETID=30"}), 0) << err_.str();
  // The index is overwritten with bytes that form no index, so it cannot come back by chance. The
  // settings and the printer file are changed as well, which gives one altered file of each kind
  // to put back.
  WriteBytes(Live(std::string(kData) + "KUNDREG.IX"), std::string(4000, '\x55'));
  WriteBytes(Live("C/ZEK/PRINTER/SYSTEM.KOD"), "changed");
  const std::string station_table = std::string("\0\xD0\x07", 3) + std::string(51, '\x20');
  WriteBytes(Live(std::string(kData) + "NYCKREG.DIA"), station_table);
  const std::string schema = copies_ + "/later.schema";
  WriteBytes(schema, "field Nr 4\nkey Nr\n");
  ASSERT_EQ(Run({"create", "--schema", schema, "SENARE"}), 0) << err_.str();
  const std::string later = ReadBytes(Live(std::string(kData) + "SENARE.DAT"));

  ASSERT_EQ(Run({"restore", copy}), 0) << err_.str() << out_.str();
  for (const auto& [relative, bytes] : copied) {
    if (relative == "BACKUP.TXT") continue;
    EXPECT_EQ(ReadBytes(Live(relative)), bytes) << relative;
    // No file with .NEW added to its name may remain beside a restored one, or the root would be
    // left with half-finished files.
    EXPECT_FALSE(fs::exists(Live(relative + ".NEW"))) << relative;
  }
  // The old station table is cut down to one zero byte and the file itself stays. KUNDREG had no
  // such file before, and the check further down makes sure that the restore leaves none behind.
  EXPECT_EQ(ReadBytes(Live(std::string(kData) + "NYCKREG.DIA")), std::string(1, '\0'));
  EXPECT_EQ(ReadBytes(Live(std::string(kData) + "SENARE.DAT")), later);
  EXPECT_FALSE(fs::exists(Live(std::string(kData) + "KUNDREG.DIA")));
  EXPECT_FALSE(fs::exists(Live("BACKUP.TXT")));
  EXPECT_NE(out_.str().find("kept      C:\\ZEK\\NYCKEL\\DATA\\SENARE (not in the copy)"), std::string::npos)
      << out_.str();
  EXPECT_NE(out_.str().find("checking the data root:"), std::string::npos) << out_.str();
  ASSERT_EQ(Run({"config", "LANETID"}), 0);
  EXPECT_EQ(out_.str(), "LANETID=14\n");
}

// Restore takes only a whole, clean copy: anything else is refused before
// the data root is touched.
TEST_F(BackupTest, RestoreRefusesACopyThatIsNotWholeOrNotClean) {
  const std::string good = Copy("good");
  const std::string list = ReadBytes(good + "/BACKUP.TXT");
  const std::string index = std::string(kData) + "KUNDREG.IX";
  const std::string data = std::string(kData) + "NYCKREG.DAT";
  struct Case {
    const char* what;
    std::function<void(const std::string& copy)> spoil;
    std::string why;
  } cases[] = {
      {"no list", [](const std::string& c) { fs::remove(c + "/BACKUP.TXT"); },
       "is no whole copy made by keyrental-admin backup"},
      {"a file missing", [&](const std::string& c) { fs::remove(c + "/" + index); },
       "the copy is not whole: "},
      {"a file cut short",
       [&](const std::string& c) { WriteBytes(c + "/" + index, ReadBytes(c + "/" + index).substr(0, 100)); },
       "KUNDREG.IX has 100 bytes, BACKUP.TXT says "},
      {"a file replaced by a link to its bytes",
       [&](const std::string& c) {
         // The link leads to the same bytes, so size and content would pass. What is refused is
         // the link as such, and in the next case a link in place of a folder on the way to the
         // files.
         fs::copy_file(c + "/" + index, c + "/elsewhere.IX");
         fs::remove(c + "/" + index);
         fs::create_symlink(c + "/elsewhere.IX", c + "/" + index);
       },
       "KUNDREG.IX is a symbolic link"},
      {"a folder replaced by a link",
       [&](const std::string& c) {
         fs::rename(c + "/C/ZEK/NYCKEL/DATA", c + "/DATA");
         fs::create_directory_symlink(c + "/DATA", c + "/C/ZEK/NYCKEL/DATA");
       },
       "/C/ZEK/NYCKEL/DATA is a symbolic link"},
      {"a register not clean",
       [&](const std::string& c) {
         std::string bytes = ReadBytes(c + "/" + data);
         // The file keeps its length, so the size in the list still agrees and the refusal must
         // come from checking the register itself.
         bytes[20] = 1;
         WriteBytes(c + "/" + data, bytes);
       },
       " is not clean"},
      {"a list cut short",
       [&](const std::string& c) { WriteBytes(c + "/BACKUP.TXT", list.substr(0, list.size() - 4)); },
       "the list ends before \"end\""},
      {"a list naming a dialog file",
       [&](const std::string& c) {
         // The file exists and its size of 1 agrees with the list, which leaves its kind as the
         // one reason to refuse it.
         WriteBytes(c + "/" + kData + "KUNDREG.DIA", "x");
         WriteBytes(c + "/BACKUP.TXT", "keyrental backup\nfile C/ZEK/NYCKEL/DATA/KUNDREG.DIA 1\nend\n");
       },
       "is no kind of file a copy holds"},
      {"a list naming a file above the copy",
       [&](const std::string& c) { WriteBytes(c + "/BACKUP.TXT", "keyrental backup\nfile C/../../x.DAT 1\nend\n"); },
       "is no file under a drive folder"},
      {"a list naming a file twice",
       [&](const std::string& c) {
         // The two names differ in case alone and are the same file to DOS, so names have to be
         // compared without regard to case.
         WriteBytes(c + "/BACKUP.TXT", "keyrental backup\nfile C/ZEK/A.DAT 1\nfile c/ZEK/a.dat 1\nend\n");
       },
       "is listed twice"},
  };
  // Taken after the good copy was made, because a backup may add the claim file DESK.LCK to the
  // data root. A snapshot from before it could differ for that reason alone.
  const std::map<std::string, std::string> live = Tree(root());
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case spoils a new copy of the good one, so the faults do not add up and the message
    // found belongs to the fault just made.
    const std::string copy = copies_ + "/spoilt" + std::to_string(n++);
    fs::copy(good, copy, fs::copy_options::recursive);
    c.spoil(copy);
    EXPECT_EQ(Run({"restore", copy}), 1) << out_.str();
    EXPECT_NE(err_.str().find(c.why), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("; nothing changed"), std::string::npos) << err_.str();
    EXPECT_EQ(Tree(root()), live);
  }
  // A file of the data root that a rename would not replace is found
  // before anything is written.
  const std::string printer = Live("C/ZEK/PRINTER/TEXTFIL.KOD");
  const std::string bytes = ReadBytes(printer);
  WriteBytes(copies_ + "/TEXTFIL.KOD", bytes);
  fs::remove(printer);
  fs::create_symlink(copies_ + "/TEXTFIL.KOD", printer);
  const std::map<std::string, std::string> linked = Tree(root());
  EXPECT_EQ(Run({"restore", good}), 1);
  EXPECT_NE(err_.str().find("C:\\ZEK\\PRINTER\\TEXTFIL.KOD is a symbolic link; nothing changed"), std::string::npos)
      << err_.str();
  EXPECT_EQ(Tree(root()), linked);
  // The link goes first, because WriteBytes would otherwise write through it into the copies
  // folder and leave the link in place. With the plain file back, the last comparison with live
  // can hold.
  fs::remove(printer);
  WriteBytes(printer, bytes);
  EXPECT_EQ(Run({"restore", root()}), 1);
  EXPECT_NE(err_.str().find("is the data root"), std::string::npos) << err_.str();
  EXPECT_EQ(Run({"restore", copies_ + "/none"}), 2);
  EXPECT_EQ(Run({"restore"}), 2);
  EXPECT_EQ(Tree(root()), live);
}

TEST(BackupHoldOrder, TheDesksRegistersInTheDesksOrderThenTheOthersByName) {
  const std::vector<std::string> given = {
      "C:\\ZEK\\ANNAT\\B",           "C:\\ZEK\\NYCKEL\\DATA\\HISTREG", "C:\\ZEK\\NYCKEL\\DATA\\INREG",
      "C:\\ZEK\\NYCKEL\\DATA\\KUNDREG", "C:\\ZEK\\NYCKEL\\DATA\\nyckreg", "C:\\ZEK\\NYCKEL\\DATA\\A",
      "C:\\ZEK\\NYCKEL\\DATA\\UTREG",  "C:\\ZEK\\ANNAT\\UTREG",
  };
  const std::vector<std::string> expected = {
      "C:\\ZEK\\NYCKEL\\DATA\\UTREG", "C:\\ZEK\\NYCKEL\\DATA\\HISTREG", "C:\\ZEK\\NYCKEL\\DATA\\nyckreg",
      "C:\\ZEK\\NYCKEL\\DATA\\INREG", "C:\\ZEK\\NYCKEL\\DATA\\KUNDREG", "C:\\ZEK\\ANNAT\\B",
      "C:\\ZEK\\ANNAT\\UTREG",        "C:\\ZEK\\NYCKEL\\DATA\\A",
  };
  // The desk's own registers come first in a fixed order, matched without regard to case but
  // spelled as given. ANNAT\UTREG shares just the last name with one of them and is sorted among
  // the others. Those go by full name: ANNAT\B stands before NYCKEL\DATA\A although A comes before
  // B.
  EXPECT_EQ(repair::HoldOrder(given), expected);
}

}  // namespace
}  // namespace keyrental::admin
