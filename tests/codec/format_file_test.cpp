// Screen-format record (583 bytes): fixture bytes at the layout's offsets
// decode to the format and encode back; damaged lengths and counts are
// clamped and reported.
#include "codec/format_file.h"

#include <gtest/gtest.h>

#include "codec_bytes.h"

namespace keyrental::codec::testing {
namespace {

// Bytes beyond the string stay zero and bytes beyond the record are dropped, so a fixture of any
// length gives a full record.
FormatRecord Record(const std::string& bytes) {
  FormatRecord record{};
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), record.size()), record.begin());
  return record;
}

// "Lista", 2 columns: "Nr" width 6 field 1, "Namn" width 25 field 3.
std::string Fixture() {
  // The length is 43 + 12 * 45: a name of one length byte and 40 characters, the count at 41, then
  // twelve columns of 45 bytes each.
  std::string b(583, '\0');
  b[0] = 5;
  b.replace(1, 5, "Lista");
  b[41] = 2;
  b[43] = 2;  // column 1 at 43
  b.replace(44, 2, "Nr");
  // Within a column the heading takes bytes 0 ... 40, so the width of column 1 is at 84 and its
  // field at 86. Both values fit in the low byte, and the byte after each stays zero.
  b[43 + 41] = 6;
  b[43 + 43] = 1;
  b[88] = 4;  // column 2 at 43 + 45
  b.replace(89, 4, "Namn");
  b[88 + 41] = 25;
  b[88 + 43] = 3;
  return b;
}

TEST(ScreenFormat, DecodesTheNameAndColumns) {
  const Decoded<ScreenFormat> d = DecodeScreenFormat(Record(Fixture()));
  ASSERT_TRUE(d.ok()) << FaultName(d.fault);
  EXPECT_EQ(d.value.name, "Lista");
  EXPECT_EQ(d.value.column_count, 2);
  EXPECT_EQ(d.value.columns[0], (FormatColumn{"Nr", 6, 1}));
  EXPECT_EQ(d.value.columns[1], (FormatColumn{"Namn", 25, 3}));
  // A column past the count is all zeros in the fixture and must equal a default column.
  EXPECT_EQ(d.value.columns[2], FormatColumn{});
}

TEST(ScreenFormat, EncodesTheSameBytes) {
  ScreenFormat f;
  f.name = "Lista";
  f.column_count = 2;
  f.columns[0] = {"Nr", 6, 1};
  f.columns[1] = {"Namn", 25, 3};
  const FormatRecord out = EncodeScreenFormat(f);
  // Comparing the whole record also requires zeros after each text and in the ten unused columns.
  EXPECT_EQ(std::string(out.begin(), out.end()), Fixture());
}

TEST(ScreenFormat, TextsAreCutToFortyOnWriting) {
  ScreenFormat f;
  f.name = std::string(50, 'N');
  const FormatRecord out = EncodeScreenFormat(f);
  EXPECT_EQ(out[0], 40);
  // Forty characters fill bytes 1 ... 40, so a 41st would land on the count's low byte.
  EXPECT_EQ(out[41], 0) << "the name does not run into the column count";
}

TEST(ScreenFormat, DamagedRecordsAreClampedAndReported) {
  struct Case {
    const char* what;
    size_t at;
    uint8_t low, high;
    Fault fault;
    int16_t column_count;
    size_t name_size;
  } cases[] = {
      {"13 columns", 41, 13, 0, Fault::kCount, 12, 5},
      {"negative columns", 41, 0xFF, 0xFF, Fault::kCount, 0, 5},
      {"name length 41", 0, 41, 0, Fault::kCount, 2, 40},
      {"name length 255", 0, 255, 2, Fault::kCount, 2, 40},
      {"heading length 200", 43, 200, 0, Fault::kCount, 2, 5},
      {"12 columns", 41, 12, 0, Fault::kNone, 12, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = Fixture();
    b[c.at] = static_cast<char>(c.low);
    // Only the count has a high byte: 0xFF 0xFF reads as -1 and is clamped to 0. For a length, the
    // next byte is already the first character of the text and must stay.
    if (c.at == 41) b[c.at + 1] = static_cast<char>(c.high);
    const Decoded<ScreenFormat> d = DecodeScreenFormat(Record(b));
    EXPECT_EQ(d.fault, c.fault);
    EXPECT_EQ(d.value.column_count, c.column_count);
    EXPECT_EQ(d.value.name.size(), c.name_size);
  }
}

}  // namespace
}  // namespace keyrental::codec::testing
