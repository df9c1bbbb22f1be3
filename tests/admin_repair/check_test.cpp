// check: clean registers pass; each kind of damage is reported on its own
// line with register and place; the files are never changed.
#include <filesystem>
#include <map>
#include <sstream>
#include <functional>
#include <random>

#include "admin.h"
#include "recordmgr/formats.h"
#include "recordmgr/recordmgr.h"
#include "registers/registers.h"
#include "registers/keyrental_registers.h"
#include "repair_files.h"
#include "repair_fixture.h"

namespace keyrental::admin::repair::testing {
namespace {

using recordmgr::format::GetI32;

// Page `page` of key `key`: its byte offset in the index file.
int64_t PageOffset(const std::string& dos, int key, int32_t page) {
  // The index file is made of rows, and a row holds one page of each key side by side. The offset
  // is therefore the page number times the row length plus the start of the key's section within a
  // row. Row 0 holds the key headers. With one key and pages of 750 bytes, page 1 starts at 750.
  // Keys count from 1, the vector from 0.
  RegisterFiles f;
  EXPECT_EQ(OpenRegisterFiles(dos, &f), "");
  EXPECT_TRUE(f.geometry_ok);
  return page * f.row_length + f.keys[static_cast<size_t>(key - 1)].section_offset;
}

KeyHeader HeaderOf(const std::string& dos, int key) {
  RegisterFiles f;
  EXPECT_EQ(OpenRegisterFiles(dos, &f), "");
  return f.keys[static_cast<size_t>(key - 1)].header;
}

// The leftmost leaf of key `key` and its decoded page.
std::pair<int32_t, Page> FirstLeaf(const std::string& dos, int key) {
  RegisterFiles f;
  EXPECT_EQ(OpenRegisterFiles(dos, &f), "");
  const IndexKey& k = f.keys[static_cast<size_t>(key - 1)];
  // The walk starts at the root and takes the left child until a page has none, which marks a
  // leaf. It ends only on intact child links, so the damage cases call it before they patch the
  // page.
  int32_t page = k.header.root_page;
  std::vector<uint8_t> bytes;
  for (;;) {
    EXPECT_TRUE(f.ReadPage(key, page, &bytes));
    Page p = DecodePage(bytes.data(), bytes.size(), k.key_length);
    if (p.left_child == 0) return {page, p};
    page = p.left_child;
  }
}

class CheckTest : public RepairTest {
 protected:
  // FIRA: 200 posts, posts 3, 10, 17, ... deleted (a deleted-record chain and,
  // through merges, free pages).
  void MakeFilled() {
    Make("FIRA");
    // Index i in numbers_ belongs to post i + 1. The first loop takes i = 2, 9, 16 and so on, 29
    // posts. The second takes 100 to 189 but skips i % 7 == 2, since those are already in the list
    // and would be deleted twice; that adds 77. Of 200 posts 94 stay live, among them 5, 7 and 8,
    // which the damage cases use.
    numbers_ = AddPosts("FIRA", 1, 200);
    std::vector<int32_t> gone;
    for (size_t i = 2; i < numbers_.size(); i += 7) gone.push_back(numbers_[i]);
    for (size_t i = 100; i < 190; ++i) {
      if (i % 7 != 2) gone.push_back(numbers_[i]);
    }
    DeletePosts("FIRA", gone);
    deleted_ = gone;
  }
  std::vector<int32_t> numbers_;
  std::vector<int32_t> deleted_;
};

TEST_F(CheckTest, RegistersMadeByInitAndFilledThroughTheLayerAreClean) {
  std::ostringstream out, err;
  ASSERT_EQ(RunAdmin({"init", "--root", root_}, out, err), 0) << err.str();
  // Fill every register with posts that fit its fields, then delete some.
  for (const registers::KeyRentalRegister& reg : registers::KeyRentalRegisters()) {
    // The description gives the number of fields and their widths, so the same loop can fill
    // registers of different shapes. The layer is started anew for each register, because the
    // previous round closed everything.
    registers::RegisterDescription d = registers::BuildDescription(reg.layout);
    recordmgr::InitRecordManager();
    registers::ResetRegistersForTest();
    registers::ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, false);
    registers::RegisterHandle handle = 0;
    EXPECT_EQ(registers::OpenRegister(handle, registers::KeyRentalPath(reg.name), 'C').error, 0);
    ASSERT_NE(handle, 0) << reg.name;
    std::vector<int32_t> numbers;
    for (int i = 1; i <= 150; ++i) {
      registers::Post post;
      for (int f = 1; f <= d.field_count; ++f) {
        // The text varies with both post and field and has a byte above 127 in it. For i = 1 and f
        // = 1 it is 48, the byte 0x84 and 1; substr then cuts it to the field's width.
        std::string text = std::to_string((i * 37 + f * 11) % 997) + "\x84" + std::to_string(i);
        post.Field(f) = text.substr(0, static_cast<size_t>(d.Width(f)));
      }
      int32_t number = 0;
      EXPECT_EQ(registers::AddPost(handle, number, post).error, 0);
      numbers.push_back(number);
    }
    for (size_t i = 0; i < numbers.size(); i += 3) {
      registers::Post post;
      // DeletePost is handed the post's contents as well as its number, so the post is read first.
      // Every third post goes, 50 of 150.
      registers::ReadPost(handle, numbers[i], post);
      EXPECT_EQ(registers::DeletePost(handle, numbers[i], post).error, 0);
    }
    EXPECT_EQ(registers::CloseAllRegisters().error, 0);
  }
  // The posts are made up field by field, so the loans name no key or
  // customer of the other registers: --all reports that across the
  // registers, while each register's files are clean.
  EXPECT_EQ(Run("check", {"--all"}), 1) << out_ << err_;
  for (const char* name : {"NYCKREG", "KUNDREG", "UTREG", "INREG"}) {
    EXPECT_NE(out_.find(Dos(name) + ": clean"), std::string::npos) << name << "\n" << out_;
  }
  std::istringstream lines(out_);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("across registers: ", 0) == 0) continue;
    EXPECT_NE(line.find(": clean"), std::string::npos) << line;
  }
  EXPECT_NE(out_.find("[loan-of-missing-customer]"), std::string::npos) << out_;
}

TEST_F(CheckTest, FilledRegisterWithChainsAndTallTreesIsClean) {
  MakeFilled();
  // Page 0 is the row of key headers, so a tree with pages has its root at 1 or above. A first
  // leaf that is not the root proves at least two levels; without that the test would say nothing
  // about inner pages.
  ASSERT_GE(HeaderOf(Dos("FIRA"), 1).root_page, 1);
  ASSERT_NE(FirstLeaf(Dos("FIRA"), 1).first, HeaderOf(Dos("FIRA"), 1).root_page) << "tree of one page";
  CheckReport report = Check("FIRA");
  EXPECT_EQ(report.ExitCode(), 0) << Describe(report);
  EXPECT_TRUE(report.notes.empty()) << Describe(report);
  EXPECT_EQ(Run("check", {"FIRA"}), 0);
  EXPECT_EQ(out_, Dos("FIRA") + ": clean\n");
}

struct Damage {
  // The name also becomes part of the test's name in GoogleTest, so it must be unique and made of
  // letters, digits or underscores.
  const char* name;
  std::function<void(CheckTest&)> apply;
  std::vector<std::string> codes;  // exactly these, or (when `at_least`) among others
  bool at_least = false;
};

// The parameter is an index into the list that Damages() returns. The list is built again on each
// call, so its order must be the same every time.
class DamageTest : public CheckTest, public ::testing::WithParamInterface<int> {};

// Cases are built inside the test so that they can use the fixture.
std::vector<Damage> Damages() {
  std::vector<Damage> cases;
  // Byte 20 is the last of the 21-byte header of the data file and holds the update flag.
  cases.push_back({"UpdateFlagOne",
                   [](CheckTest& t) { t.Patch("FIRA", ".DAT", 20, std::string(1, '\1')); },
                   {"update-flag"}});
  cases.push_back({"FreeCountFlipped",
                   [](CheckTest& t) {
                     // Flipping the lowest bit changes the count by exactly one whatever it was,
                     // so the patched value cannot happen to be right.
                     std::string dat = t.ReadFile("FIRA", ".DAT");
                     t.Patch("FIRA", ".DAT", 4, RepairTest::I32(GetI32(dat.data() + 4) ^ 1));
                   },
                   {"free-count"}});
  cases.push_back({"CycleInTheDeletedRecordChain",
                   [](CheckTest& t) {
                     // The last record of the chain links back to the first.
                     std::string dat = t.ReadFile("FIRA", ".DAT");
                     // A record starts at its number times the record length, since record 0 is
                     // the header. The first four bytes of a deleted record hold the number of the
                     // next one, and -1 ends the chain. The walk finds that last record and makes
                     // it point back to the first.
                     int32_t rl = GetI32(dat.data() + 12);
                     int32_t first = GetI32(dat.data());
                     int32_t at = first;
                     while (GetI32(dat.data() + static_cast<size_t>(at) * rl) != -1) {
                       at = GetI32(dat.data() + static_cast<size_t>(at) * rl);
                     }
                     t.Patch("FIRA", ".DAT", static_cast<int64_t>(at) * rl, RepairTest::I32(first));
                   },
                   {"free-chain-cycle"}});
  cases.push_back({"CycleInAFreePageChain",
                   [](CheckTest& t) {
                     // Which key got free pages depends on how its tree merged, so the first key
                     // that has one is used. Its first free page is linked to itself, the shortest
                     // possible cycle, and the return keeps the damage to that one chain.
                     for (int key = 1; key <= 4; ++key) {
                       KeyHeader h = HeaderOf(RepairTest::Dos("FIRA"), key);
                       if (h.free_count == 0) continue;
                       t.Patch("FIRA", ".IX", PageOffset(RepairTest::Dos("FIRA"), key, h.first_free),
                               RepairTest::I32(h.first_free));
                       return;
                     }
                     FAIL() << "no key has a free page";
                   },
                   {"page-chain-cycle"}});
  cases.push_back({"ItemCountFlippedOutOfRange",
                   [](CheckTest& t) {
                     // A page has room for 62 items, so 63 is the first count out of range.
                     // Further findings may follow from the unusable page, hence at_least.
                     int32_t leaf = FirstLeaf(RepairTest::Dos("FIRA"), 1).first;
                     t.Patch("FIRA", ".IX", PageOffset(RepairTest::Dos("FIRA"), 1, leaf),
                             RepairTest::I16(63));
                   },
                   {"page-items"},
                   true});
  cases.push_back({"ItemCountOneLower",
                   [](CheckTest& t) {
                     // The last item of the leaf drops out of sight. The tree then has one entry
                     // fewer than the key header says, and the post behind that entry has none in
                     // key 2.
                     auto [leaf, page] = FirstLeaf(RepairTest::Dos("FIRA"), 2);
                     t.Patch("FIRA", ".IX", PageOffset(RepairTest::Dos("FIRA"), 2, leaf),
                             RepairTest::I16(static_cast<int16_t>(page.item_count - 1)));
                   },
                   {"entry-count", "missing-entry"},
                   true});
  cases.push_back({"MissingIndexEntry",
                   [](CheckTest& t) {
                     // The entry is addressed by its exact key text, so the text is rebuilt from
                     // the post's fields. With missing-entry as the sole code expected, the
                     // removal must leave the key's entry count correct.
                     registers::RegisterDescription d = registers::BuildDescription(FourKeyLayout());
                     registers::Post post;
                     std::vector<std::string> fields = PostFields(5);
                     for (size_t f = 0; f < fields.size(); ++f) post.field[f] = fields[f];
                     t.DeleteIndexEntry("FIRA", 2, 5, registers::BuildKeyText(d, post, 2));
                   },
                   {"missing-entry"}});
  cases.push_back({"ExtraIndexEntry",
                   [](CheckTest& t) { t.AddIndexEntry("FIRA", 1, 9999, "999999999"); },
                   {"extra-entry"}});
  cases.push_back({"EntryUnderAnotherText",
                   [](CheckTest& t) {
                     // The record still has one entry in key 1, but under a text that its fields
                     // do not give. That is neither a missing nor an extra entry, so the one code
                     // is entry-text.
                     t.DeleteIndexEntry("FIRA", 1, 7, PostFields(7)[0]);
                     t.AddIndexEntry("FIRA", 1, 7, "000000777");
                   },
                   {"entry-text"}});
  cases.push_back({"LiveRecordMarkedDeletedOffTheChain",
                   [](CheckTest& t) {
                     // Record 8 is live after MakeFilled. Writing -1 over its zero makes it look
                     // deleted, but no link of the chain leads to it, and its index entries now
                     // point to a record that is not a live post.
                     std::string dat = t.ReadFile("FIRA", ".DAT");
                     int32_t rl = GetI32(dat.data() + 12);
                     t.Patch("FIRA", ".DAT", 8 * rl, RepairTest::I32(-1));
                   },
                   {"deleted-off-chain", "extra-entry"}});
  cases.push_back({"RecordAfterAllocCount",
                   [](CheckTest& t) {
                     std::string dat = t.ReadFile("FIRA", ".DAT");
                     int32_t rl = GetI32(dat.data() + 12);
                     t.WriteFile("FIRA", ".DAT", dat + std::string(static_cast<size_t>(rl), '\0'));
                   },
                   {"data-extra"}});
  cases.push_back({"EntriesOutOfOrder",
                   [](CheckTest& t) {
                     // Swap the texts of items 1 and 2 of the first leaf of key 1.
                     auto [leaf, page] = FirstLeaf(RepairTest::Dos("FIRA"), 1);
                     // The 6 bytes skipped are the item count and the left child. Each item of key
                     // 1 takes 18 bytes: record number 4, child 4, a length byte and 9 of text.
                     // The 10 bytes from offset 8 are thus length and text. The record numbers
                     // stay put, so the order is wrong and so are both texts.
                     int64_t at = PageOffset(RepairTest::Dos("FIRA"), 1, leaf) + 6;
                     std::string ix = t.ReadFile("FIRA", ".IX");
                     std::string one = ix.substr(static_cast<size_t>(at) + 8, 10);
                     std::string two = ix.substr(static_cast<size_t>(at) + 18 + 8, 10);
                     t.Patch("FIRA", ".IX", at + 8, two);
                     t.Patch("FIRA", ".IX", at + 18 + 8, one);
                   },
                   {"order", "entry-text"}});
  cases.push_back({"BadPageLength",
                   [](CheckTest& t) {
                     // Page 0 is the key's header, with the page length at offset 12. A page is 6
                     // + 62 times the item size: 39 gives 2424 and 40 gives 2486, so no item size
                     // gives 2425.
                     t.Patch("FIRA", ".IX", PageOffset(RepairTest::Dos("FIRA"), 2, 0) + 12,
                             RepairTest::I32(2425));
                   },
                   {"key-header"}});
  cases.push_back({"IndexFileMissing",
                   [](CheckTest& t) { std::filesystem::remove(t.Host("FIRA", ".IX")); },
                   {"index-file"}});
  cases.push_back({"DescriptionMissing",
                   [](CheckTest& t) { std::filesystem::remove(t.Host("FIRA", ".SYS")); },
                   {"description"}});
  cases.push_back({"ChildOutOfRange",
                   [](CheckTest& t) {
                     // Offset 2 of a page is its left child, after the two-byte item count. A
                     // number 5 above the allocated pages cannot be followed, and what lies below
                     // it goes unread, hence at_least.
                     KeyHeader h = HeaderOf(RepairTest::Dos("FIRA"), 4);
                     t.Patch("FIRA", ".IX", PageOffset(RepairTest::Dos("FIRA"), 4, h.root_page) + 2,
                             RepairTest::I32(h.alloc_count + 5));
                   },
                   {"child-range"},
                   true});
  cases.push_back({"ChangeLogWithABadCode",
                   [](CheckTest& t) {
                     // The case with a .DIA file further down has 2000 in this place and passes
                     // with a note; 500 is not accepted.
                     t.WriteFile("FIRA", ".DIA", std::string(1, '\0') + RepairTest::I16(500));
                   },
                   {"dialog-log"}});
  return cases;
}

TEST_P(DamageTest, EachFindingIsReportedWithItsPlace) {
  Damage damage = Damages()[static_cast<size_t>(GetParam())];
  SCOPED_TRACE(damage.name);
  MakeFilled();
  damage.apply(*this);
  CheckReport report = Check("FIRA");
  EXPECT_EQ(report.ExitCode(), 1) << Describe(report);
  std::vector<std::string> codes = Codes(report);
  if (damage.at_least) {
    for (const std::string& code : damage.codes) EXPECT_TRUE(report.Has(code)) << code << "\n" << Describe(report);
  } else {
    // Codes gives its list in sorted order, so the expected codes are sorted before the
    // comparison. Comparing whole lists also fails on a finding that the damage should not have
    // caused.
    std::vector<std::string> expected = damage.codes;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(codes, expected) << Describe(report);
  }
  // The command prints one line per finding, each naming the register.
  EXPECT_EQ(Run("check", {"FIRA"}), 1);
  std::istringstream lines(out_);
  size_t count = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind(Dos("FIRA") + ": ", 0), 0u) << line;
    // A finding ends with its code in brackets. Other lines, such as the total "2 findings", have
    // no bracket and are not counted, but must still start with the register's name.
    if (line.find(" [") != std::string::npos) ++count;
  }
  EXPECT_EQ(count, report.findings.size()) << out_;
}

// The range follows the length of the list, so a new case in Damages() is run without a change
// here.
INSTANTIATE_TEST_SUITE_P(Cases, DamageTest, ::testing::Range(0, static_cast<int>(Damages().size())),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return std::string(Damages()[static_cast<size_t>(param.param)].name);
                         });

TEST_F(CheckTest, FindingsNameTheKeyAndTheRecordOrPage) {
  MakeFilled();
  registers::RegisterDescription d = registers::BuildDescription(FourKeyLayout());
  registers::Post post;
  std::vector<std::string> fields = PostFields(5);
  for (size_t f = 0; f < fields.size(); ++f) post.field[f] = fields[f];
  DeleteIndexEntry("FIRA", 2, 5, registers::BuildKeyText(d, post, 2));
  AddIndexEntry("FIRA", 3, 4444, "ZZZ");
  EXPECT_EQ(Run("check", {"FIRA"}), 1);
  // Key 2 is an upper-case key, and its text is printed as UTF-8: the last three letters are two
  // bytes each, although they are single bytes in the register.
  EXPECT_NE(out_.find(Dos("FIRA") + ": key 2: record 5 (key text \"KUND 595 \xC3\x85\xC3\x84\xC3\x96"),
            std::string::npos)
      << out_;
  EXPECT_NE(out_.find("is missing from the index [missing-entry]"), std::string::npos) << out_;
  EXPECT_NE(out_.find(Dos("FIRA") + ": key 3, page "), std::string::npos) << out_;
  EXPECT_NE(out_.find("entry \"ZZZ\" -> record 4444, which is not a live post [extra-entry]"),
            std::string::npos)
      << out_;
  EXPECT_NE(out_.find(Dos("FIRA") + ": 2 findings"), std::string::npos) << out_;
}

TEST_F(CheckTest, ManyFindingsOfOneKindAreCounted) {
  MakeFilled();
  // EMPTY is made with the same layout, so its index fits FIRA's description and the check gets as
  // far as comparing entries.
  std::filesystem::remove(Host("FIRA", ".IX"));
  Make("EMPTY");
  // FIRA's posts with EMPTY's index: every live post is missing from every key.
  std::filesystem::copy_file(Host("EMPTY", ".IX"), Host("FIRA", ".IX"));
  CheckReport report = Check("FIRA");
  EXPECT_TRUE(report.Has("missing-entry"));
  EXPECT_TRUE(report.Has("more"));
  // With 94 live posts in four keys there would be 376 findings without a limit. The bound allows
  // 21 for each key, 84 in all; the "more" finding stands for the rest.
  EXPECT_LE(report.findings.size(), 4u * 21u) << Describe(report);
}

TEST_F(CheckTest, DialogFileLeftBehindIsANoteNotDamage) {
  MakeFilled();
  std::string dia = std::string(1, '\0') + I16(2000) + std::string(1, '\0');
  WriteFile("FIRA", ".DIA", dia);
  CheckReport report = Check("FIRA");
  EXPECT_EQ(report.ExitCode(), 0) << Describe(report);
  ASSERT_EQ(report.notes.size(), 1u);
  EXPECT_NE(report.notes[0].find("FIRA.DIA is present"), std::string::npos);
}

TEST_F(CheckTest, CheckChangesNoByteAndMakesNoFile) {
  MakeFilled();
  // The register is damaged and has a .DIA file on purpose: a command that quietly mended the flag
  // or cleared the file away would show up in the comparison. The files are recorded after these
  // changes, and comparing the maps also catches a new or removed file.
  Patch("FIRA", ".DAT", 20, std::string(1, '\1'));
  WriteFile("FIRA", ".DIA", std::string(1, '\0'));
  std::map<std::string, std::string> before;
  for (const auto& entry : std::filesystem::directory_iterator(root_ + "/C/ZEK/NYCKEL/DATA")) {
    before[entry.path().filename().string()] = ReadFile(entry.path().stem().string(), entry.path().extension().string());
  }
  EXPECT_EQ(Run("check", {"FIRA"}), 1);
  EXPECT_EQ(Run("dump", {"FIRA"}), 0);
  EXPECT_EQ(Run("export", {"FIRA"}), 0);
  std::map<std::string, std::string> after;
  for (const auto& entry : std::filesystem::directory_iterator(root_ + "/C/ZEK/NYCKEL/DATA")) {
    after[entry.path().filename().string()] = ReadFile(entry.path().stem().string(), entry.path().extension().string());
  }
  EXPECT_EQ(before, after);
}

TEST_F(CheckTest, UnusableInputGivesTwo) {
  EXPECT_EQ(Run("check", {"NOSUCH"}), 2);
  EXPECT_NE(out_.find("data file C:\\ZEK\\NYCKEL\\DATA\\NOSUCH.DAT not found"), std::string::npos)
      << out_;
  // Ten bytes cannot hold the 21-byte header, so there is no record length to work with. That
  // counts as unusable input, code 2, and not as damage, code 1.
  WriteFile("SHORT", ".DAT", "0123456789");
  EXPECT_EQ(Run("check", {"SHORT"}), 2);
  EXPECT_NE(out_.find("shorter than its 21-byte header"), std::string::npos) << out_;
  EXPECT_EQ(Run("check", {"--all"}), 2);  // no register (SHORT has no .SYS)
  EXPECT_NE(err_.find("no registers under"), std::string::npos) << err_;
  EXPECT_EQ(Run("check", {"A.B"}), 2);
  EXPECT_EQ(Run("check", {}), 2);
  EXPECT_EQ(Run("check", {"--bogus", "FIRA"}), 2);
  // A damaged register among clean ones: the worst code wins.
  Make("FIRA");
  EXPECT_EQ(Run("check", {"FIRA", "NOSUCH"}), 2);
}

// The files of a one-key register written byte by byte from the layout
// tables: check finds them clean and the register layer reads them.
TEST_F(CheckTest, HandWrittenFilesFollowTheLayouts) {
  registers::RegisterLayout layout;
  // The fields need 4 + (3 + 1) + (5 + 1) = 14 bytes, but the record length below is 21, because
  // record 0 has to hold the header.
  layout.fields = {{"Nr", 3, 'S'}, {"Namn", 5, 'S'}};
  layout.keys = {{{{1, 3}}, false, false}};
  WriteFile("HAND", ".SYS", registers::EncodeDescription(registers::BuildDescription(layout)));
  // Data file: record length 21; record 1 live, 2 deleted (end of chain), 3 live.
  auto record = [](const std::string& body) {
    std::string r = body;
    r.resize(21, '\0');
    return r;
  };
  std::string header = I32(2) + I32(1) + I32(3) + I32(21) + I32(1) + std::string(1, '\0');
  // The lengths 9 and 7 are given because the texts contain zero bytes, at which a plain literal
  // would end: "001" and "Anna" with their terminators make 4 + 5. The first four bytes are 0 in a
  // live record and -1 in this deleted one, whose remaining bytes do not matter.
  std::string dat = record(header) + record(I32(0) + std::string("001\0Anna\0", 9)) +
                    record(I32(-1) + "junk") + record(I32(0) + std::string("002\0Bo\0", 7));
  WriteFile("HAND", ".DAT", dat);
  // Index file: K = 3, page length 6 + 62 * 12 = 750; row 0 the key header,
  // row 1 the root leaf with two items.
  std::string key_header = I32(-1) + I32(0) + I32(1) + I32(750) + I32(1) + std::string(1, '\0') +
                           std::string(1, '\0') + I32(2);
  // The key header is 26 bytes: five numbers of 4, two single bytes and the entry count of 4. The
  // rest of the row is padding up to the page length.
  std::string row0 = key_header + std::string(750 - 26, '\0');
  // The literal is split after "\3" because the digits that follow would otherwise be read as part
  // of the octal escape. Two items of 12 bytes after the 6 bytes in front make 30, and the items
  // point to records 1 and 3.
  std::string page = I16(2) + I32(0) + I32(1) + I32(0) + "\3" "001" + I32(3) + I32(0) + "\3" "002";
  std::string row1 = page + std::string(750 - page.size(), '\0');
  WriteFile("HAND", ".IX", row0 + row1);

  CheckReport report = Check("HAND");
  EXPECT_EQ(report.ExitCode(), 0) << Describe(report);
  auto posts = ReadPosts("HAND");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].first, 1);
  EXPECT_EQ(posts[0].second, (std::vector<std::string>{"001", "Anna"}));
  EXPECT_EQ(posts[1].first, 3);
  EXPECT_EQ(posts[1].second, (std::vector<std::string>{"002", "Bo"}));

  // The same files with entryCount 3 and freeCount 2: two findings.
  Patch("HAND", ".IX", 22, I32(3));
  Patch("HAND", ".DAT", 4, I32(2));
  report = Check("HAND");
  EXPECT_EQ(Codes(report), (std::vector<std::string>{"entry-count", "free-count"})) << Describe(report);
}

// Random bytes over a damaged copy never crash check or rebuild; a rebuild
// that succeeds always leaves a clean register.
TEST_F(CheckTest, RandomDamageNeverCrashesAndRebuildEndsClean) {
  MakeFilled();
  const std::string dat = ReadFile("FIRA", ".DAT");
  const std::string ix = ReadFile("FIRA", ".IX");
  // The fixed seed makes the run repeatable, so a failing round can be found again by its number.
  std::mt19937 random(1234);
  int rebuilt = 0;
  for (int round = 0; round < 60; ++round) {
    // Each round starts from the intact contents, so damage does not add up. One to eight bytes
    // are overwritten, about two thirds of them in the index. Around half of the positions fall in
    // the first 64 bytes, where the headers are, since an even spread over the files would rarely
    // hit them.
    std::string d = dat;
    std::string x = ix;
    int flips = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < flips; ++i) {
      std::string& target = random() % 3 == 0 ? d : x;
      size_t at = random() % std::min<size_t>(target.size(), random() % 2 ? 64 : target.size());
      target[at] = static_cast<char>(random());
    }
    WriteFile("FIRA", ".DAT", d);
    WriteFile("FIRA", ".IX", x);
    int code = Run("check", {"FIRA"});
    // Code 0 is possible because a byte can be replaced by its own value or lie in unused space. A
    // rebuild may give up with code 1, but must not claim success on a register that check then
    // finds damaged.
    EXPECT_TRUE(code == 0 || code == 1 || code == 2) << code;
    code = Run("rebuild", {"FIRA"});
    EXPECT_TRUE(code == 0 || code == 1) << code << out_ << err_;
    if (code == 0) {
      ++rebuilt;
      EXPECT_EQ(Check("FIRA").ExitCode(), 0) << "round " << round << "\n" << Describe(Check("FIRA"));
    }
  }
  // Without this bound the test would also pass if rebuild refused every round and no result was
  // ever checked.
  EXPECT_GT(rebuilt, 30);
}

}  // namespace
}  // namespace keyrental::admin::repair::testing
