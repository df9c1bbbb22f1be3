// Screen-format records, the format file and list rows, checked against
// bytes laid out by hand from the record table.
#include "maintenance/screen_format.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/program_exit.h"
#include "support/temp_root.h"

namespace keyrental::maintenance {
namespace {

// Record bytes written from the layout table, independent of the encoder.
struct RecordBuilder {
  // Starts as a full record of zero bytes, so whatever a test does not set must also be zero in
  // the encoder's output. The setters overwrite in place and keep the length, provided the text
  // fits behind its offset.
  std::string bytes = std::string(kFormatRecordSize, '\0');
  // Writes a length byte followed by the characters. The rest of the 40-character area keeps its
  // zeros, so a comparison also checks the padding.
  RecordBuilder& Text(int offset, const std::string& text) {
    bytes[offset] = static_cast<char>(text.size());
    bytes.replace(offset + 1, text.size(), text);
    return *this;
  }
  // Stores the low byte first, negative values in two's complement: 300 becomes 2C 01 and -3
  // becomes FD FF (hex).
  RecordBuilder& Int16(int offset, int value) {
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
    return *this;
  }
  RecordBuilder& Name(const std::string& name) { return Text(0, name); }
  RecordBuilder& Count(int count) { return Int16(41, count); }
  // Columns count from 1 and take 45 bytes each: 41 for the heading, 2 for the width, 2 for the
  // field number. Column 2 starts at 43 + 45 = 88, with its width at 129 and its field at 131;
  // column 12 ends at 583, the record's end.
  RecordBuilder& Column(int c, const std::string& heading, int width, int field) {
    int base = 43 + 45 * (c - 1);
    Text(base, heading);
    Int16(base + 41, width);
    return Int16(base + 43, field);
  }
};

// Built from the iterator pair because the record is full of zero bytes, which a C-string
// conversion would take as the end.
std::string RecordString(const FormatRecord& record) {
  return std::string(record.begin(), record.end());
}

// The copy has no bounds check, so the bytes must not be longer than a record; a shorter string
// leaves zeros behind it.
FormatRecord ToRecord(const std::string& bytes) {
  FormatRecord record{};
  std::copy(bytes.begin(), bytes.end(), record.begin());
  return record;
}

TEST(ScreenFormatRecord, EncodesAtTheLayoutOffsets) {
  ScreenFormat format;
  format.name = "Lista";
  format.column_count = 2;
  format.columns[0] = {"Nyckelnr", 9, 1};
  // A negative width and a field number above 255 make both bytes of the integers count, and the
  // sign as well.
  format.columns[1] = {"Beskrivning", -3, 300};
  std::string expected = RecordBuilder()
                             .Name("Lista")
                             .Count(2)
                             .Column(1, "Nyckelnr", 9, 1)
                             .Column(2, "Beskrivning", -3, 300)
                             .bytes;
  EXPECT_EQ(RecordString(EncodeScreenFormat(format)), expected);
  EXPECT_EQ(DecodeScreenFormat(ToRecord(expected)), format);
}

TEST(ScreenFormatRecord, ClearedFormatIsAllZeroBytes) {
  // The size is written out instead of taken from the constant: 41 for the name + 2 for the count
  // + 12 * 45 for the columns = 583.
  EXPECT_EQ(RecordString(EncodeScreenFormat(ScreenFormat{})), std::string(583, '\0'));
}

TEST(ScreenFormatRecord, TextsLongerThanFortyAreCut) {
  ScreenFormat format;
  format.name = std::string(50, 'N');
  format.column_count = 1;
  format.columns[0] = {std::string(45, 'H'), 5, 1};
  FormatRecord record = EncodeScreenFormat(format);
  // The length byte must be cut along with the text. A stored 50 would claim bytes that belong to
  // the column count at offset 41.
  EXPECT_EQ(record[0], 40);
  EXPECT_EQ(record[43], 40);
  EXPECT_EQ(DecodeScreenFormat(record).name, std::string(40, 'N'));
}

TEST(ScreenFormatRecord, DamagedLengthsAndCountAreClampedOnReading) {
  std::string bytes = RecordBuilder().Count(99).bytes;
  // Where char is signed this byte is negative. The decoder has to take it as 200 and then limit
  // it to 40, not treat it as an empty text.
  bytes[0] = static_cast<char>(200);   // name length beyond 40
  bytes[43] = static_cast<char>(255);  // heading length beyond 40
  ScreenFormat format = DecodeScreenFormat(ToRecord(bytes));
  EXPECT_EQ(format.name.size(), 40u);
  EXPECT_EQ(format.columns[0].heading.size(), 40u);
  EXPECT_EQ(format.column_count, 12);
  bytes = RecordBuilder().Count(-5).bytes;
  EXPECT_EQ(DecodeScreenFormat(ToRecord(bytes)).column_count, 0);
  // Bytes after a text's length are not significant.
  bytes = RecordBuilder().Name("AB").bytes;
  bytes[5] = 'x';
  EXPECT_EQ(DecodeScreenFormat(ToRecord(bytes)).name, "AB");
}

// Each column costs its width plus one blank, and a row holds 77. A field that does not fit is cut
// to 76 minus the space used, and ends the row: 10, 20 and 30 use 11 + 21 + 31 = 63, a further 21
// would make 84, so the fourth gets 13. It is dropped if 75 minus the space used is not above
// zero.
TEST(BuildBasFormat, TakesFieldsUntilTheRowIsFullAndCutsTheLast) {
  struct Case {
    std::vector<int> widths;
    std::vector<int> expected_widths;
  } cases[] = {
      {{10, 20, 30, 20}, {10, 20, 30, 13}},  // 76 - 63
      {{40, 40}, {40, 35}},                  // 76 - 41
      {{38, 38}, {38, 37}},                  // 39 + 39 = 78 > 77: cut to 76 - 39
      {{37, 38}, {37, 38}},                  // 38 + 39 = 77 fits exactly
      {{74, 5}, {74}},                       // 75 - 75 = 0: no cut column
      {{73, 5}, {73, 2}},                    // 75 - 74 = 1 > 0: width 76 - 74
      {{80}, {76}},                          // a first field too wide is cut to the row
      {{5}, {5}},
  };
  for (const Case& c : cases) {
    std::vector<FieldInfo> fields;
    for (size_t i = 0; i < c.widths.size(); ++i) fields.push_back({"F" + std::to_string(i + 1), c.widths[i], 'S'});
    ScreenFormat format = BuildBasFormat(fields);
    std::vector<int> widths;
    for (int i = 0; i < format.column_count; ++i) {
      widths.push_back(format.columns[i].width);
      EXPECT_EQ(format.columns[i].field, i + 1);
      EXPECT_EQ(format.columns[i].heading, "F" + std::to_string(i + 1));
    }
    EXPECT_EQ(widths, c.expected_widths) << "first width " << c.widths[0];
    // The builder leaves the name empty; the name BasFormat is put in when CreateFormatFile writes
    // the format to slot 1.
    EXPECT_TRUE(format.name.empty());
  }
}

TEST(BuildBasFormat, NarrowFieldsStopAtTwelveColumns) {
  // Twelve such columns take 12 * 3 = 36 characters, well inside the row, so here it is the column
  // limit that stops the builder.
  std::vector<FieldInfo> fields(20, FieldInfo{"Ab", 2, 'S'});
  ScreenFormat format = BuildBasFormat(fields);
  EXPECT_EQ(format.column_count, 12);
  EXPECT_EQ(format.columns[11].field, 12);
}

TEST(BuildBasFormat, HeadingIsTheFieldNameCutToThirty) {
  ScreenFormat format = BuildBasFormat({{std::string(30, 'x'), 5, 'S'}});
  // The stored heading keeps its 30 characters although the column is 5 wide; cutting to the width
  // is left to HeadingLine.
  EXPECT_EQ(format.columns[0].heading.size(), 30u);
}

TEST(HeadingLine, PadsAndCutsEachHeadingToItsWidth) {
  ScreenFormat format;
  format.column_count = 3;
  format.columns[0] = {"Nr", 4, 1};
  format.columns[1] = {"Beskrivning", 5, 2};
  format.columns[2] = {"X", 1, 3};
  EXPECT_EQ(HeadingLine(format), "Nr   Beskr X");
  EXPECT_EQ(FormatWidth(format), 12);
  // The separators are the positions of the blanks between columns, counted from 1: the first
  // column fills 1-4, the blank is 5, the second fills 6-10, the next blank is 11. No separator
  // follows the last column.
  EXPECT_EQ(ColumnSeparators(format), (std::vector<int>{5, 11}));
  EXPECT_EQ(HeadingLine(ScreenFormat{}), "");
  EXPECT_TRUE(ColumnSeparators(ScreenFormat{}).empty());
}

TEST(ListLine, AlignsByTypeAndCutsToTheColumn) {
  struct Case {
    char type;
    const char* text;
    int width;
    const char* expected;
  } cases[] = {
      {'I', "42", 5, "   42"}, {'i', "42", 5, "   42"}, {'R', "7.5", 5, "  7.5"},
      {'r', "7.5", 5, "  7.5"}, {'S', "42", 5, "42   "}, {'s', "ab", 3, "ab "},
      {'D', "910507", 8, "910507  "}, {'S', "Nilsson", 3, "Nil"}, {'I', "123456", 3, "123"},
      {'I', "", 2, "  "},       {'S', "x", 0, ""},
  };
  for (const Case& c : cases) {
    ScreenFormat format;
    format.column_count = 1;
    // The cast is needed because brace initialization does not allow an int variable to narrow to
    // the 16-bit width.
    format.columns[0] = {"H", static_cast<int16_t>(c.width), 1};
    std::vector<std::string> post{c.text};
    std::vector<char> types{c.type};
    EXPECT_EQ(ListLine(format, post, types), c.expected)
        << c.type << " '" << c.text << "' width " << c.width;
  }
}

TEST(ListLine, JoinsColumnsWithOneBlankInFormatOrder) {
  ScreenFormat format;
  format.column_count = 3;
  format.columns[0] = {"B", 3, 2};
  format.columns[1] = {"A", 4, 1};
  format.columns[2] = {"Bad", 2, 9};  // field number outside the register
  std::vector<std::string> post{"7", "xy"};
  // Types follow the register's field order, as the post does, not the column order. The first
  // column shows field 2, a left-aligned S, and the second shows field 1, a right-aligned I.
  std::vector<char> types{'I', 'S'};
  // The parts are "xy ", "   7" and two blanks, joined by single blanks. A column whose field does
  // not exist still takes its width, which keeps later columns in line.
  EXPECT_EQ(ListLine(format, post, types), "xy     7   ");
}

TEST(ListLine, RowIsCutAtOneHundredCharacters) {
  ScreenFormat format;
  format.column_count = 3;
  // Three columns of 40 and two blanks would make 122 characters. After 40 + 1 + 40 + 1 = 82 there
  // is room for 18 of the third.
  for (int c = 0; c < 3; ++c) format.columns[c] = {"H", 40, static_cast<int16_t>(c + 1)};
  std::vector<std::string> post{std::string(40, 'a'), std::string(40, 'b'), std::string(40, 'c')};
  std::vector<char> types{'S', 'S', 'S'};
  std::string line = ListLine(format, post, types);
  ASSERT_EQ(line.size(), 100u);
  EXPECT_EQ(line, std::string(40, 'a') + " " + std::string(40, 'b') + " " + std::string(18, 'c'));
}

// Only a dot in the last part of the path starts an extension: the one in the directory A.B must
// stay. A drive prefix without a backslash is kept too.
TEST(FormatFileName, ReplacesOrAddsTheExtension) {
  struct Case {
    const char* register_name;
    const char* expected;
  } cases[] = {
      {"C:\\ZEK\\NYCKEL\\DATA\\KUNDREG", "C:\\ZEK\\NYCKEL\\DATA\\KUNDREG.FMT"},
      {"C:\\ZEK\\NYCKEL\\DATA\\KUNDREG.DAT", "C:\\ZEK\\NYCKEL\\DATA\\KUNDREG.FMT"},
      {"C:\\A.B\\REG", "C:\\A.B\\REG.FMT"},
      {"C:REG.X", "C:REG.FMT"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFileName(c.register_name), c.expected) << c.register_name;
}

class FormatFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_root_.emplace("fmt");
    root_ = temp_root_->path();
    temp_root_->MakeDataDirectory('C');
  }
  // Fault layers are locals of the test bodies, so the installed pointer is cleared here as well,
  // in case a test ends before its own reset.
  void TearDown() override {
    platform::SetFiles(nullptr);
    temp_root_.reset();
  }
  // Reads the host file directly, not through the format file functions, so a matching error in
  // writing and reading cannot hide. It is the same file as name_, by its host path.
  std::string HostBytes() { return temp_root_->Read("C/ZEK/NYCKEL/DATA/KUNDREG.FMT"); }
  const std::string name_ = "C:\\ZEK\\NYCKEL\\DATA\\KUNDREG.FMT";
  // Optional so that SetUp can create the root and TearDown can destroy it at a fixed point, after
  // the file layer is reset.
  std::optional<test_support::TempDataRoot> temp_root_;
  std::string root_;
};

TEST_F(FormatFileTest, CreatedFileHoldsTheTwoNamedSlotsAndEightFreeOnes) {
  std::vector<FieldInfo> fields{{"Kundnr", 4, 'I'}, {"Namn", 30, 'S'}, {"Adress", 30, 'S'},
                                {"Postadress", 25, 'S'}};
  EXPECT_FALSE(FormatFileExists(name_));
  CreateFormatFile(name_, BuildBasFormat(fields));
  EXPECT_TRUE(FormatFileExists(name_));
  // Slot 0 has a name but no columns; the format passed to CreateFormatFile goes to slot 1.
  std::string expected = RecordBuilder().Name("EnPostFormat").bytes;
  // 5 + 31 + 31 = 67; Postadress: 67 + 26 = 93 > 77, cut to 76 - 67 = 9.
  expected += RecordBuilder()
                  .Name("BasFormat")
                  .Count(4)
                  .Column(1, "Kundnr", 4, 1)
                  .Column(2, "Namn", 30, 2)
                  .Column(3, "Adress", 30, 3)
                  .Column(4, "Postadress", 9, 4)
                  .bytes;
  // The free slots are written out as zero records, so the file has its full 10 * 583 = 5830 bytes
  // from the start.
  for (int slot = 2; slot < 10; ++slot) expected += std::string(583, '\0');
  std::string bytes = HostBytes();
  EXPECT_EQ(bytes.size(), 5830u);
  EXPECT_EQ(bytes, expected);
}

TEST_F(FormatFileTest, SlotsAreReadWrittenClearedAndListedInPlace) {
  CreateFormatFile(name_, BuildBasFormat({{"Nr", 4, 'I'}}));
  FormatFile file;
  OpenFormatFile(name_, file);
  ASSERT_TRUE(file.is_open());
  ScreenFormat custom;
  custom.name = "Egen";
  custom.column_count = 1;
  custom.columns[0] = {"Nummer", 6, 1};
  // Slots count from 0, so slot 7 starts at byte 7 * 583 = 4081. Slot 1 is read back below to show
  // that the neighbours are untouched.
  WriteFormatSlot(file, 7, custom);
  EXPECT_EQ(ReadFormatSlot(file, 7), custom);
  EXPECT_EQ(ReadFormatSlot(file, 1).name, "BasFormat");
  std::vector<SlotName> names = ListSlotNames(file);
  ASSERT_EQ(names.size(), 10u);
  // The slot is the digit character, not the number; free slots are listed too, with an empty
  // name.
  EXPECT_EQ(names[0].slot, '0');
  EXPECT_EQ(names[0].name, "EnPostFormat");
  EXPECT_EQ(names[7].slot, '7');
  EXPECT_EQ(names[7].name, "Egen");
  EXPECT_EQ(names[8].name, "");
  ClearFormatSlot(file, 7);
  EXPECT_EQ(ReadFormatSlot(file, 7), ScreenFormat{});
  CloseFormatFile(file);
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(HostBytes().size(), 5830u);
  // Clearing overwrites the record with zeros where it stands. The slots after it do not move and
  // the file keeps its size.
  EXPECT_EQ(HostBytes().substr(7 * 583, 583), std::string(583, '\0'));
}

TEST_F(FormatFileTest, ShortFileIsARunTimeReadError) {
  // 600 bytes are one whole record and 17 bytes of the next. Opening does not check the size, so
  // slot 0 still reads and the error comes first at slot 1.
  std::ofstream(root_ + "/C/ZEK/NYCKEL/DATA/KUNDREG.FMT", std::ios::binary) << std::string(600, '\0');
  FormatFile file;
  OpenFormatFile(name_, file);
  EXPECT_EQ(ReadFormatSlot(file, 0), ScreenFormat{});
  try {
    ReadFormatSlot(file, 1);
    FAIL() << "a cut record was read";
  } catch (const platform::RuntimeError& error) {
    EXPECT_EQ(error.number, kDiskReadError);
    EXPECT_NE(error.what.find("KUNDREG.FMT"), std::string::npos);
  }
  CloseFormatFile(file);
}

TEST_F(FormatFileTest, FailuresOfTheFileAreRunTimeErrors) {
  using Op = platform::FaultInjectingFiles::Op;
  // The nth call of the operation is made to fail with the given DOS error. The row with kDosOk
  // and 100 bytes has a write that reports success but stores too little, which must be noticed by
  // its count and raised as kDiskWriteError.
  struct Case {
    Op op;
    int nth;
    int error;
    long short_bytes;
    int expected;
  } cases[] = {
      {Op::kCreate, 1, platform::kDosAccessDenied, -1, platform::kDosAccessDenied},
      {Op::kWrite, 1, platform::kDosDriveNotReady, -1, platform::kDosDriveNotReady},
      {Op::kWrite, 1, platform::kDosOk, 100, kDiskWriteError},  // disk full
      {Op::kSync, 1, platform::kDosDriveNotReady, -1, platform::kDosDriveNotReady},
      {Op::kRename, 1, platform::kDosAccessDenied, -1, platform::kDosAccessDenied},
  };
  // The file is written whole beside the old one and renamed over it: a
  // failure at any step leaves the old file as it was.
  const std::string old_bytes(5830, 'x');
  const std::string host = root_ + "/C/ZEK/NYCKEL/DATA/KUNDREG.FMT";
  for (const Case& c : cases) {
    std::ofstream(host, std::ios::binary) << old_bytes;
    // A new layer for each case starts its call count afresh. It must be uninstalled before the
    // end of the loop body, where it is destroyed.
    platform::FaultInjectingFiles faults(platform::Files());
    platform::SetFiles(&faults);
    faults.Arm({c.op, c.nth, c.error, c.short_bytes, false});
    try {
      CreateFormatFile(name_, ScreenFormat{});
      ADD_FAILURE() << "no error for case " << c.expected;
    } catch (const platform::RuntimeError& error) {
      EXPECT_EQ(error.number, c.expected);
    }
    platform::SetFiles(nullptr);
    EXPECT_EQ(HostBytes(), old_bytes) << "case " << c.expected;
    // The new file is built under the host name with .NEW added, and a failed attempt has to
    // remove it, even when the rename is the step that failed.
    EXPECT_FALSE(std::filesystem::exists(host + ".NEW")) << "case " << c.expected;
  }
  FormatFile file;
  try {
    // No fault is injected here: the directory really is missing, and the file object must stay
    // closed after the error.
    OpenFormatFile("C:\\ZEK\\NYCKEL\\NOSUCH\\X.FMT", file);
    ADD_FAILURE() << "missing directory opened";
  } catch (const platform::RuntimeError& error) {
    EXPECT_EQ(error.number, platform::kDosPathNotFound);
  }
  EXPECT_FALSE(file.is_open());
}

// A format file the program may not write (injected: these tests run as
// root, which permission bits do not stop) or one that is a symbolic link:
// the run-time error names the file and says why, not only "cannot open".
TEST_F(FormatFileTest, ReadOnlyOrLinkedFormatFileSaysWhy) {
  CreateFormatFile(name_, BuildBasFormat({{"Nr", 4, 'I'}}));
  struct Case {
    bool link;
    const char* why;
  } cases[] = {{false, ": access denied (the file is read-only)"}, {true, ": it is a symbolic link"}};
  // The order matters: the read-only case leaves the file as it was, while the link case moves it
  // away and puts a link in its place.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string host = root_ + "/C/ZEK/NYCKEL/DATA/KUNDREG.FMT";
    platform::FaultInjectingFiles faults(platform::Files());
    if (c.link) {
      // The link points to a complete format file that exists, so the refusal comes from the link
      // itself and not from a missing target.
      std::filesystem::rename(host, root_ + "/real.FMT");
      std::filesystem::create_symlink(root_ + "/real.FMT", host);
    } else {
      platform::SetFiles(&faults);
      faults.Arm({platform::FaultInjectingFiles::Op::kOpen, 1, platform::kDosAccessDenied, -1, false});
    }
    FormatFile file;
    try {
      OpenFormatFile(name_, file);
      ADD_FAILURE() << "opened";
    } catch (const platform::RuntimeError& error) {
      EXPECT_EQ(error.number, platform::kDosAccessDenied);
      // Both cases carry the same error number, so the text alone tells them apart; it is compared
      // whole, with the DOS name and not the host path.
      EXPECT_EQ(error.what, "cannot open " + name_ + c.why);
    }
    platform::SetFiles(nullptr);
    EXPECT_FALSE(file.is_open());
  }
}

}  // namespace
}  // namespace keyrental::maintenance
