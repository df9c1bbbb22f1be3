// Dialog file: the marker of the station table and the records of a change
// log, from fixture bytes.
#include "codec/dialog_file.h"

#include <gtest/gtest.h>

#include "codec_bytes.h"

namespace keyrental::codec::testing {
namespace {

TEST(StationTable, TheMarkerIs2000AtOffsetOne) {
  struct Case {
    std::string bytes;
    bool table;
  } cases[] = {
      {std::string("\0\xD0\x07", 3), true},
      {std::string("\x01\xD0\x07\xFF", 4), true},  // the lock byte does not matter
      {std::string("\0\xD0", 2), false},           // cut short
      {"", false},
      {std::string("\0\xE8\x03", 3), false},       // 1000: a change log starts here
      {std::string("\0\x07\xD0", 3), false},       // big-endian 2000 is not the marker
  };
  for (const Case& c : cases) EXPECT_EQ(HasStationTable(B(c.bytes)), c.table);
  uint8_t out[2];
  EncodeMarker(out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 2), std::string("\xD0\x07", 2));
}

TEST(StationTable, EntriesHoldOneBitPerHeaderAndTheChangedBit) {
  EXPECT_EQ(EntrySize(0), 1);
  EXPECT_EQ(EntrySize(6), 1);
  EXPECT_EQ(EntrySize(7), 2);  // bits 0 ... 7 and the changed bit 8
  EXPECT_EQ(kMaxEntrySize, 13);
  EXPECT_EQ(ChangedBit(3), 4);
}

TEST(ChangeLog, CodesNameTheirRecords) {
  struct Case {
    int16_t code;
    LogRecord kind;
  } cases[] = {{1, LogRecord::kPage},      {62, LogRecord::kPage},    {63, LogRecord::kUnknown},
               {0, LogRecord::kUnknown},   {-1, LogRecord::kUnknown}, {1000, LogRecord::kHeader},
               {2000, LogRecord::kEnd},    {999, LogRecord::kUnknown}};
  for (const Case& c : cases) EXPECT_EQ(KindOfLogCode(c.code), c.kind) << c.code;
}

TEST(ChangeLog, APageBeforeImage) {
  // After the code (2 items): key 3 in the prefix's low byte, 3 bytes not
  // interpreted, 2 * (K + 9) item bytes, page 9, leftChild 4.
  EXPECT_EQ(LogPageBodySize(2, 3), 4u + 24u + 8u);
  EXPECT_EQ(LogPageBodySize(62, 30), 4u + 62u * 39u + 8u);
  const Decoded<int> key = DecodeLogPageKey(B("\x03\x01\xEE\xEE", 4));
  EXPECT_TRUE(key.ok());
  EXPECT_EQ(key.value, 3) << "only the low byte counts";
  EXPECT_EQ(DecodeLogPageKey({}).fault, Fault::kTruncated);
  const Decoded<LogPageTrailer> t = DecodeLogPageTrailer(B("\x09\0\0\0" "\x04\0\0\0", 8));
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t.value.page, 9);
  EXPECT_EQ(t.value.left_child, 4);
  EXPECT_EQ(DecodeLogPageTrailer(B("\x09\0\0\0" "\x04\0\0", 7)).fault, Fault::kTruncated);
}

TEST(ChangeLog, AHeaderBeforeImage) {
  const std::string image("\x05\0\0\0" "\x01\0\0\0" "\x09\0\0\0" "\x2C\x03\0\0" "\x03\0\0\0"
                          "\x01" "\0" "\x90\x01\0\0",
                          26);
  const std::string bytes = std::string("\x02\0", 2) + image + Le32(-2);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kLogHeaderRecordSize));
  const Decoded<LogHeaderRecord> d = DecodeLogHeaderRecord(B(bytes));
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.value.key, 2);
  EXPECT_EQ(std::string(d.value.image.begin(), d.value.image.end()), image);
  EXPECT_EQ(d.value.new_first_free, -2);
  const std::vector<uint8_t> cut = B(bytes.substr(0, bytes.size() - 1));
  EXPECT_EQ(DecodeLogHeaderRecord(cut).fault, Fault::kTruncated);
}

}  // namespace
}  // namespace keyrental::codec::testing
