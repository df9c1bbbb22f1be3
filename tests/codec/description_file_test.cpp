// Description file (.SYS): a fixture written at the layout's offsets by
// hand decodes to its fields and encodes back byte for byte; counts the
// tables cannot hold and short files are reported.
#include "codec/description_file.h"

#include <gtest/gtest.h>

#include "codec_bytes.h"

namespace keyrental::codec::testing {
namespace {

void Put16(std::string& b, size_t at, int v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// 2 keys, 3 fields; filler bytes in the areas not used so that a round trip
// must keep them.
std::string Fixture() {
  std::string b(3490, '\0');
  Put16(b, 0, 2);       // keys
  Put16(b, 2, 0x1234);  // not used
  Put16(b, 4, 3);       // fields
  Put16(b, 6, 25);      // largest width
  Put16(b, 8, 8);       // longest name
  Put16(b, 10, 6);      // widths
  Put16(b, 12, 25);
  Put16(b, 14, 1);
  for (int i = 130; i < 250; ++i) b[static_cast<size_t>(i)] = static_cast<char>(i);
  b[250] = 8;
  b.replace(251, 8, "Nyckelnr");
  b[281] = 4;
  b.replace(282, 4, "Namn");
  b[312] = 1;
  b[313] = '\x8E';  // CP437 text is kept as bytes
  b[2110] = 'I';
  b[2111] = 'S';
  b[2112] = 'd';
  // Key 1: field 1, 6 characters. Key 2: upper-cased, fields 2 and 3.
  b[2170] = 0x55;  // not used
  Put16(b, 2170 + 2, 1);
  Put16(b, 2170 + 4, 1);
  Put16(b, 2170 + 24, 6);
  b[2214 + 1] = 1;
  Put16(b, 2214 + 2, 2);
  Put16(b, 2214 + 4, 2);
  Put16(b, 2214 + 6, 3);
  Put16(b, 2214 + 24, 20);
  Put16(b, 2214 + 26, 0xFFFF);  // -1: decoded as stored
  return b;
}

TEST(Description, DecodesEveryFieldAtItsOffset) {
  const Decoded<RegisterDescription> decoded = DecodeDescription(AsBytes(Fixture()));
  ASSERT_TRUE(decoded.ok()) << FaultName(decoded.fault);
  const RegisterDescription& d = decoded.value;
  EXPECT_EQ(d.key_count, 2);
  EXPECT_EQ(d.unused2, 0x1234);
  EXPECT_EQ(d.field_count, 3);
  EXPECT_EQ(d.largest_width, 25);
  EXPECT_EQ(d.longest_name, 8);
  EXPECT_EQ(d.Width(1), 6);
  EXPECT_EQ(d.Width(2), 25);
  EXPECT_EQ(d.Width(3), 1);
  EXPECT_EQ(d.name[0], "Nyckelnr");
  EXPECT_EQ(d.name[1], "Namn");
  EXPECT_EQ(d.name[2], "\x8E");
  EXPECT_EQ(d.type[0], 'I');
  EXPECT_EQ(d.type[2], 'd');
  EXPECT_EQ(d.unused130[0], 130);
  EXPECT_EQ(d.Key(1).unused, 0x55);
  EXPECT_EQ(d.Key(1).part_count, 1);
  EXPECT_EQ(d.Key(1).part_field[0], 1);
  EXPECT_EQ(d.Key(1).part_length[0], 6);
  EXPECT_EQ(d.Key(2).upper_case, 1);
  EXPECT_EQ(d.Key(2).part_field[1], 3);
  EXPECT_EQ(d.Key(2).part_length[1], -1);
}

TEST(Description, EncodesTheSameBytes) {
  const std::string bytes = Fixture();
  EXPECT_EQ(EncodeDescription(DecodeDescription(AsBytes(bytes)).value), bytes);
}

TEST(Description, BytesAfterTheDescriptionAreIgnored) {
  const std::string bytes = Fixture() + "tail";
  EXPECT_TRUE(DecodeDescription(AsBytes(bytes)).ok());
}

TEST(Description, FaultsOfTheLayout) {
  struct Case {
    const char* what;
    size_t at;
    int value;  // a 16-bit value, or a byte when `byte`
    bool byte;
    Fault fault;
  } cases[] = {
      {"31 keys", 0, 31, false, Fault::kCount},
      {"negative keys", 0, 0xFFFF, false, Fault::kCount},
      {"61 fields", 4, 61, false, Fault::kCount},
      {"negative fields", 4, 0x8000, false, Fault::kCount},
      {"name length 31", 250, 31, true, Fault::kCount},
      {"11 parts in key 2", 2214 + 2, 11, false, Fault::kCount},
      {"negative parts in key 1", 2170 + 2, 0xFFFF, false, Fault::kCount},
      {"11 parts in key 3 (not counted)", 2258 + 2, 11, false, Fault::kNone},
      {"name length 30 of field 60", 250 + 31 * 59, 30, true, Fault::kNone},
      {"0 keys and 0 fields fit the tables", 0, 0, false, Fault::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = Fixture();
    if (c.byte) {
      b[c.at] = static_cast<char>(c.value);
    } else {
      Put16(b, c.at, c.value);
    }
    EXPECT_EQ(DecodeDescription(AsBytes(b)).fault, c.fault);
  }
}

TEST(Description, ALongNameByteIsCutToTheSlot) {
  std::string b = Fixture();
  b[250] = static_cast<char>(200);
  const Decoded<RegisterDescription> d = DecodeDescription(AsBytes(b));
  EXPECT_EQ(d.fault, Fault::kCount);
  EXPECT_EQ(d.value.name[0].size(), 30u);
  EXPECT_EQ(d.value.name[0].substr(0, 8), "Nyckelnr");
  EXPECT_EQ(d.value.name[1], "Namn") << "the next slot is not read into the name";
}

TEST(Description, AShortFileIsRefused) {
  for (size_t size : {0u, 1u, 2169u, 3489u}) {
    const std::vector<uint8_t> bytes = B(Fixture().substr(0, size));
    const Decoded<RegisterDescription> d = DecodeDescription(bytes);
    EXPECT_EQ(d.fault, Fault::kTruncated) << size;
    EXPECT_EQ(d.value.key_count, 0) << "nothing decoded";
  }
}

}  // namespace
}  // namespace keyrental::codec::testing
