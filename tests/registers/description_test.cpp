// Description bytes, their checks, posts in stored form and key texts.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "registers/description.h"
#include "registers/keyrental_registers.h"
#include "registers/post.h"

namespace keyrental::registers {
namespace {

// Writes a little-endian 16-bit value into a byte image.
void Put16(std::string& bytes, int offset, int value) {
  // The low byte goes first. Masking keeps only the lowest 16 bits, so a caller writes -2 as
  // 0xFFFE.
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// A description image written straight from the offset table, not through
// EncodeDescription: 3 fields, 2 keys, filler bytes in the unused areas.
std::string FixtureBytes() {
  // The size follows from the table: the key definitions start at 2170, and 30 of them at 44 bytes
  // each end at 3490.
  std::string b(3490, '\0');
  Put16(b, 0, 2);     // keys
  Put16(b, 2, 0x1234);  // unused
  Put16(b, 4, 3);     // fields
  Put16(b, 6, 50);    // largest width
  Put16(b, 8, 11);    // longest name
  Put16(b, 10, 9);
  Put16(b, 12, 50);
  Put16(b, 14, 1);
  Put16(b, 10 + 2 * 59, 77);  // width of field 60, present but unused
  // Each filler byte holds its own offset, so 130 to 249 are all non-zero and a round trip that
  // dropped or moved this area would show.
  for (int j = 130; j < 250; ++j) b[j] = static_cast<char>(j);
  // A name slot is 31 bytes: one length byte and up to 30 characters. Slot i starts at 250 + 31 *
  // (i - 1), so name 2 lies at 281. Bytes after the text stay 0.
  auto name = [&](int i, const std::string& text) {
    int slot = 250 + 31 * (i - 1);
    b[slot] = static_cast<char>(text.size());
    std::memcpy(&b[slot + 1], text.data(), text.size());
  };
  name(1, "Nyckelnr");
  name(2, "Beskrivning");
  name(3, "Utl\x86nad");
  b[2110] = 'S';
  b[2111] = 's';
  b[2112] = 'D';
  // Inside a 44-byte key definition, byte 1 is the upper-case flag, bytes 2-3 the number of parts,
  // ten part fields start at 4 and ten part lengths at 24.
  int k1 = 2170;
  b[k1] = 7;  // unused byte
  b[k1 + 1] = 0;
  Put16(b, k1 + 2, 1);
  Put16(b, k1 + 4, 1);
  Put16(b, k1 + 24, 9);
  // Key 2 takes 21 characters of field 2 and then 9 of field 1, 30 in all. The key length and key
  // text tests count on these numbers.
  int k2 = 2170 + 44;
  b[k2 + 1] = 1;
  Put16(b, k2 + 2, 2);
  Put16(b, k2 + 4, 2);
  Put16(b, k2 + 6, 1);
  Put16(b, k2 + 24, 21);
  Put16(b, k2 + 26, 9);
  return b;
}

// Width() and Key() count from 1, while the arrays name, type, part_field and part_length count
// from 0: Width(1) and name[0] belong to the same field.
TEST(Description, DecodesEveryFieldAtItsOffset) {
  RegisterDescription d = DecodeDescription(FixtureBytes());
  EXPECT_EQ(d.key_count, 2);
  EXPECT_EQ(d.unused2, 0x1234);
  EXPECT_EQ(d.field_count, 3);
  EXPECT_EQ(d.largest_width, 50);
  EXPECT_EQ(d.longest_name, 11);
  EXPECT_EQ(d.Width(1), 9);
  EXPECT_EQ(d.Width(2), 50);
  EXPECT_EQ(d.Width(3), 1);
  // Width 60 is decoded although only 3 fields are in use; the decoder does not stop at
  // field_count.
  EXPECT_EQ(d.Width(60), 77);
  EXPECT_EQ(d.name[0], "Nyckelnr");
  EXPECT_EQ(d.name[1], "Beskrivning");
  EXPECT_EQ(d.name[2], "Utl\x86nad");
  EXPECT_EQ(d.type[0], 'S');
  EXPECT_EQ(d.type[1], 's');
  EXPECT_EQ(d.type[2], 'D');
  EXPECT_EQ(d.Key(1).unused, 7);
  EXPECT_EQ(d.Key(1).upper_case, 0);
  EXPECT_EQ(d.Key(1).part_count, 1);
  EXPECT_EQ(d.Key(1).part_field[0], 1);
  EXPECT_EQ(d.Key(1).part_length[0], 9);
  EXPECT_EQ(d.Key(2).upper_case, 1);
  EXPECT_EQ(d.Key(2).part_count, 2);
  EXPECT_EQ(d.Key(2).part_field[0], 2);
  EXPECT_EQ(d.Key(2).part_field[1], 1);
  EXPECT_EQ(d.Key(2).part_length[0], 21);
  EXPECT_EQ(d.Key(2).part_length[1], 9);
  // The untouched fixture has to pass the check, because the refusal cases below change one value
  // in it and expect the message for that value.
  EXPECT_EQ(CheckDescription(d), "");
}

// Compares whole images, so decoding must also carry what nobody uses: the word at offset 2, the
// width of field 60, the filler from 130 and the first byte of key 1.
TEST(Description, EncodeGivesTheSameBytesBack) {
  std::string bytes = FixtureBytes();
  EXPECT_EQ(EncodeDescription(DecodeDescription(bytes)), bytes);
}

TEST(Description, NegativeAndLargeIntegersAreSignedLittleEndian) {
  std::string b = FixtureBytes();
  Put16(b, 4, 0xFFFF);  // -1 fields
  // Stored as the bytes 50 01 (hex). Reading them in the wrong order would give 20481 instead of
  // 336, a mistake the 0xFFFF above cannot reveal because its two bytes are equal.
  Put16(b, 12, 0x0150); // width 336
  RegisterDescription d = DecodeDescription(b);
  EXPECT_EQ(d.field_count, -1);
  EXPECT_EQ(d.Width(2), 336);
}

TEST(Description, NameLengthByteAboveThirtyIsCut) {
  std::string b = FixtureBytes();
  // A length of 200 would run through the following name slots. The decoder stops at the 30
  // characters a slot can hold: "Nyckelnr" and then 22 zero bytes from the fixture.
  b[250] = static_cast<char>(200);
  RegisterDescription d = DecodeDescription(b);
  EXPECT_EQ(d.name[0].size(), 30u);
  EXPECT_EQ(d.name[0].substr(0, 8), "Nyckelnr");
}

// Each case overwrites one 16-bit value, and the expected text names the place, the value and the
// allowed range. Counts must be checked before what depends on them: with 0 fields every key part
// is out of range too, yet the field count is what gets reported. The upper limit 3 for a part's
// field is the fixture's own field count.
TEST(Description, OutOfRangeValuesAreRefusedWithTheValue) {
  struct Case {
    const char* what;
    int offset;
    int value;
    std::string message;
  } cases[] = {
      {"no keys", 0, 0, "ANTAL NYCKLAR 0 (1-30)"},
      {"31 keys", 0, 31, "ANTAL NYCKLAR 31 (1-30)"},
      {"negative keys", 0, 0xFFFF, "ANTAL NYCKLAR -1 (1-30)"},
      {"no fields", 4, 0, "ANTAL F\x8ELT 0 (1-60)"},
      {"61 fields", 4, 61, "ANTAL F\x8ELT 61 (1-60)"},
      {"width 81", 12, 81, "BREDD F\x8ELT 2: 81 (0-80)"},
      {"negative width", 14, 0xFFFE, "BREDD F\x8ELT 3: -2 (0-80)"},
      {"no parts", 2170 + 2, 0, "NYCKEL 1: ANTAL DELAR 0 (1-10)"},
      {"11 parts", 2170 + 44 + 2, 11, "NYCKEL 2: ANTAL DELAR 11 (1-10)"},
      {"part field 0", 2170 + 4, 0, "NYCKEL 1 DEL 1: F\x8ELT 0 (1-3)"},
      {"part field 4", 2170 + 44 + 6, 4, "NYCKEL 2 DEL 2: F\x8ELT 4 (1-3)"},
      {"negative part length", 2170 + 44 + 26, 0xFFFF, "NYCKEL 2 DEL 2: L\x8ENGD -1"},
  };
  for (const Case& c : cases) {
    // A new image for each case, so that one wrong value does not linger and hide the next.
    std::string b = FixtureBytes();
    Put16(b, c.offset, c.value);
    EXPECT_EQ(CheckDescription(DecodeDescription(b)), c.message) << c.what;
  }
}

TEST(Description, StoredPostMustFitTheWorkArea) {
  // 60 fields of width 80 need 4 + 60 * 81 = 4864 bytes, above 4804.
  RegisterLayout layout;
  // A stored field takes its width plus one ending 0 byte, and the header takes 4 bytes, which is
  // where the 81 per field comes from.
  for (int i = 0; i < 60; ++i) layout.fields.push_back({"F", 80, 'S'});
  // One part, field 1 with 10 characters; case is kept and duplicates are allowed. The key is
  // valid, so only the post length can be refused.
  layout.keys.push_back({{{1, 10}}, false, true});
  EXPECT_EQ(CheckDescription(BuildDescription(layout)), "POSTL\x8ENGD 4864 (H\x99GST 4804)");
  // 59 fields of 80 and one of 20: exactly 4804, accepted.
  layout.fields.back().width = 20;
  // 4 + 59 * 81 + 21 = 4804. The limit itself is allowed; one more character of width would be
  // refused.
  EXPECT_EQ(StoredPostLength(BuildDescription(layout)), 4804);
  EXPECT_EQ(CheckDescription(BuildDescription(layout)), "");
}

// The length of a key is the sum of its part lengths, at most 30: 9 for key 1 and 21 + 9 = 30 for
// key 2. An index that is shorter than this is refused, and an equal one is accepted.
TEST(Description, KeyLengthAgainstTheIndex) {
  RegisterDescription d = DecodeDescription(FixtureBytes());
  EXPECT_EQ(KeyTextLength(d, 1), 9);
  EXPECT_EQ(KeyTextLength(d, 2), 30);
  EXPECT_EQ(CheckKeyLength(d, 1, 9), "");
  EXPECT_EQ(CheckKeyLength(d, 1, 8), "NYCKEL 1: L\x8ENGD 9 (INDEX 8)");
  EXPECT_EQ(CheckKeyLength(d, 2, 30), "");
  // key[1] is key 2 and part_length[1] its second part. The sum 21 + 40 is cut before it is
  // compared with the index, so an index of 30 still fits.
  d.key[1].part_length[1] = 40;  // 61 characters, still cut to 30
  EXPECT_EQ(CheckKeyLength(d, 2, 30), "");
  EXPECT_EQ(CheckKeyLength(d, 2, 29), "NYCKEL 2: L\x8ENGD 30 (INDEX 29)");
}

// A layout states only fields and keys. BuildDescription works out the largest width and the
// longest name by itself, and carries the upper-case flag over as 1.
TEST(Description, BuildDescriptionFillsLargestWidthAndLongestName) {
  const RegisterLayout& layout = KeyRentalRegisters()[1].layout;  // KUNDREG
  RegisterDescription d = BuildDescription(layout);
  EXPECT_EQ(d.field_count, 6);
  EXPECT_EQ(d.largest_width, 30);
  EXPECT_EQ(d.longest_name, 12);  // "Organisation"
  EXPECT_EQ(d.Key(2).upper_case, 1);
}

// --- posts -----------------------------------------------------------------

RegisterDescription ThreeFields() { return DecodeDescription(FixtureBytes()); }

// The expected record is 4 + 10 + 5 + 1 = 20 bytes. An empty field still costs its 0 byte, since
// fields are told apart only by counting these. Field 4 lies beyond field_count and is left out.
TEST(Post, PackWritesHeaderAndZeroEndedFieldsCutToWidth) {
  RegisterDescription d = ThreeFields();
  Post post;
  post.header = -2;
  post.Field(1) = "1234567890AB";  // width 9: cut
  post.Field(2) = "Port";
  post.Field(3) = "";
  post.Field(4) = "not in the description";
  // Not initialised here, so the zero checked just after the record must have been written by
  // PackPost.
  std::array<uint8_t, kStoredPostSize> out;
  int length = PackPost(d, post, out);
  const uint8_t expected[] = {0xFE, 0xFF, 0xFF, 0xFF, '1', '2', '3', '4', '5', '6', '7',
                              '8',  '9',  0,    'P',  'o', 'r', 't', 0,   0};
  ASSERT_EQ(length, static_cast<int>(sizeof expected));
  EXPECT_EQ(std::memcmp(out.data(), expected, sizeof expected), 0);
  EXPECT_EQ(out[length], 0);
}

TEST(Post, UnpackReadsWhatPackWrote) {
  RegisterDescription d = ThreeFields();
  // Header 5 in little-endian form, three zero-ended fields, and two extra bytes that must be
  // ignored because the description has only 3 fields.
  const uint8_t record[] = {5, 0, 0, 0, 'A', '1', 0, 'D', 'o', 'o', 'r', 0, '*', 0, 'x', 'y'};
  Post post;
  // Unpacking into a used post must also empty fields the description does not have, or old text
  // would survive in them.
  post.Field(5) = "stale";
  UnpackPost(d, record, sizeof record, post);
  EXPECT_EQ(post.header, 5);
  EXPECT_EQ(post.Field(1), "A1");
  EXPECT_EQ(post.Field(2), "Door");
  EXPECT_EQ(post.Field(3), "*");
  EXPECT_EQ(post.Field(5), "");
}

TEST(Post, UnpackOfADamagedRecordStaysInsideIt) {
  RegisterDescription d = ThreeFields();
  // No 0 byte after field 1: it runs to the end of the record (80 kept at most).
  std::string record(4, '\0');
  record += std::string(100, 'Z');
  Post post;
  UnpackPost(d, reinterpret_cast<const uint8_t*>(record.data()), record.size(), post);
  // Field 1 is 9 wide, yet 80 characters are kept: unpacking limits a field to 80 and does not cut
  // to the described width. Nothing is left of the record for fields 2 and 3.
  EXPECT_EQ(post.Field(1), std::string(80, 'Z'));
  EXPECT_EQ(post.Field(2), "");
  EXPECT_EQ(post.Field(3), "");
  // A record shorter than the header.
  const uint8_t tiny[] = {1, 2};
  // The same post is used again, so the Z text in field 1 must disappear. Header bytes missing
  // from the record count as 0, which makes 01 02 read as 0x0201.
  UnpackPost(d, tiny, sizeof tiny, post);
  EXPECT_EQ(post.header, 0x0201);
  EXPECT_EQ(post.Field(1), "");
}

TEST(Post, ClearPostKeepsTheHeader) {
  Post post;
  post.header = 9;
  post.Field(1) = "a";
  // Fields 1 and 60 are the two ends of the range, so a loop that starts or stops one step wrong
  // is caught.
  post.Field(60) = "b";
  ClearPost(post);
  EXPECT_EQ(post.header, 9);
  EXPECT_EQ(post.Field(1), "");
  EXPECT_EQ(post.Field(60), "");
}

// StoredForm gives the post as it would read back after packing: 11 characters become 9 and "**"
// becomes "*".
TEST(Post, StoredFormCutsEveryFieldToItsWidth) {
  RegisterDescription d = ThreeFields();
  Post post;
  post.Field(1) = "ABCDEFGHIJK";
  post.Field(3) = "**";
  Post stored = StoredForm(d, post);
  EXPECT_EQ(stored.Field(1), "ABCDEFGHI");
  EXPECT_EQ(stored.Field(3), "*");
}

// Key 1: field 1 (9, keep case); key 2: field 2 (21) + field 1 (9), upper-cased.
TEST(BuildKeyText, PadsCutsAndUpperCases) {
  // Every part is padded with blanks or cut to its part length, so key 1 texts have 9 characters
  // and key 2 texts 30. "d\x94rr" and "7" give 4 + 17 and 1 + 8. Upper-casing also turns the bytes
  // 86, 84, 94 (hex) into 8F, 8E, 99 and leaves 82 alone.
  RegisterDescription d = ThreeFields();
  struct Case {
    const char* what;
    std::string f1, f2;
    int key;
    std::string expected;
  } cases[] = {
      {"short part padded", "12", "", 1, "12       "},
      {"empty part all blanks", "", "", 1, "         "},
      {"long part cut", "1234567890", "", 1, "123456789"},
      {"case kept without flag", "ab\x86\x84\x94", "", 1, "ab\x86\x84\x94    "},
      {"two parts", "7", "d\x94rr", 2, "D\x99RR" + std::string(17, ' ') + "7" + std::string(8, ' ')},
      {"swedish upper-case", "x", "\x86\x84\x94 \x8F\x8E\x99 \x82", 2,
       "\x8F\x8E\x99 \x8F\x8E\x99 \x82" + std::string(12, ' ') + "X" + std::string(8, ' ')},
      {"long first part cut", "9", std::string(30, 'q'), 2, std::string(21, 'Q') + "9        "},
  };
  for (const Case& c : cases) {
    Post post;
    post.Field(1) = c.f1;
    post.Field(2) = c.f2;
    EXPECT_EQ(BuildKeyText(d, post, c.key), c.expected) << c.what;
  }
}

TEST(BuildKeyText, CutToThirtyCharacters) {
  RegisterDescription d = ThreeFields();
  // "ABC" is padded to 25, which leaves 5 places for the second part. The cut takes its last four
  // digits.
  d.key[1].part_length[0] = 25;  // 25 + 9 = 34 characters before the cut
  Post post;
  post.Field(1) = "123456789";
  post.Field(2) = "abc";
  std::string text = BuildKeyText(d, post, 2);
  EXPECT_EQ(text, "ABC" + std::string(22, ' ') + "12345");
}

// The header and field 4 differ from the start and must not count, as the description has 3
// fields.
TEST(Post, PostsEqualComparesOnlyFieldsOneToN) {
  RegisterDescription d = ThreeFields();
  Post a, b;
  a.Field(1) = "1";
  b.Field(1) = "1";
  a.Field(4) = "outside";
  a.header = 3;
  EXPECT_TRUE(PostsEqual(d, a, b));
  b.Field(3) = "*";
  EXPECT_FALSE(PostsEqual(d, a, b));
  // Field 3 is made equal again, so that the next result depends on field 2 alone.
  b.Field(3) = "";
  b.Field(2) = "x";
  EXPECT_FALSE(PostsEqual(d, a, b));
}

// Every pattern field must be the beginning of the candidate's field. An empty one matches
// anything, "12" matches "120", and "1200" does not because it is longer. Ignoring case covers the
// Swedish letters as well.
TEST(Post, PostMatchesByFieldPrefix) {
  RegisterDescription d = ThreeFields();
  Post candidate;
  candidate.Field(1) = "120";
  candidate.Field(2) = "D\x99rr";
  struct Case {
    std::string p1, p2;
    bool ignore_case;
    bool expected;
  } cases[] = {
      {"", "", false, true},  {"12", "", false, true},   {"120", "", false, true},
      {"1200", "", false, false}, {"13", "", false, false}, {"", "d\x94", false, false},
      {"", "d\x94", true, true}, {"1", "D\x99rr", false, true}, {"1", "D\x99rrX", false, false},
  };
  for (const Case& c : cases) {
    Post pattern;
    pattern.Field(1) = c.p1;
    pattern.Field(2) = c.p2;
    EXPECT_EQ(PostMatches(d, pattern, candidate, c.ignore_case), c.expected)
        << c.p1 << "/" << c.p2 << " ignore_case=" << c.ignore_case;
  }
}

// --- the key-rental registers -----------------------------------------

TEST(KeyRentalRegisters, FieldsKeysAndWidthsTheApplicationNeeds) {
  const auto& regs = KeyRentalRegisters();
  // Stops the test here if the count is wrong, since the loop below indexes five registers. Their
  // order is checked too, and the KUNDREG look-up by index above relies on it.
  ASSERT_EQ(regs.size(), 5u);
  struct Expect {
    const char* name;
    size_t exact_fields;  // 0: at least the widths below
    std::vector<int> min_width;
    std::vector<int> first_part_field;  // key k -> field of part 1 (0: free)
  } expects[] = {
      {"NYCKREG", 0, {9, 50, 1}, {1, 0}},
      {"KUNDREG", 6, {4, 30, 30, 25, 11, 30}, {1, 0}},
      {"UTREG", 4, {9, 4, 6, 6}, {1, 2, 3}},
      {"INREG", 3, {9, 4, 6}, {3}},
      {"HISTREG", 7, {9, 4, 6, 6, 6, 15, 15}, {1, 2, 3}},
  };
  for (size_t r = 0; r < 5; ++r) {
    const Expect& e = expects[r];
    const KeyRentalRegister& reg = regs[r];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(reg.name, e.name);
    RegisterDescription d = BuildDescription(reg.layout);
    EXPECT_EQ(CheckDescription(d), "");
    if (e.exact_fields) {
      EXPECT_EQ(static_cast<size_t>(d.field_count), e.exact_fields);
    }
    // The widths are minimums, and a register may have more fields than are listed. The assertion
    // keeps the loop within the fields that exist.
    ASSERT_GE(static_cast<size_t>(d.field_count), e.min_width.size());
    for (size_t i = 0; i < e.min_width.size(); ++i) {
      EXPECT_GE(d.Width(static_cast<int>(i) + 1), e.min_width[i]) << "field " << i + 1;
    }
    ASSERT_GE(static_cast<size_t>(d.key_count), e.first_part_field.size());
    for (size_t k = 0; k < e.first_part_field.size(); ++k) {
      const KeyDefinition& key = d.Key(static_cast<int>(k) + 1);
      // 0 leaves the key's first part open: it must exist, but any field will do.
      if (e.first_part_field[k] != 0) {
        EXPECT_EQ(key.part_field[0], e.first_part_field[k]) << "key " << k + 1;
        // The first part covers the whole field, so equal field texts lie together.
        EXPECT_GE(key.part_length[0], d.Width(key.part_field[0])) << "key " << k + 1;
      }
    }
    // Equal key texts must be accepted everywhere. On a key without duplicates, adding a post with
    // a text already present stops the program.
    for (const KeyLayout& key : reg.layout.keys) EXPECT_TRUE(key.duplicates);
  }
}

TEST(KeyRentalRegisters, PathsAreUnderTheDataDirectory) {
  // The path has neither drive letter nor extension; the data and index files add .DAT and .IX
  // themselves.
  EXPECT_EQ(KeyRentalPath("UTREG"), "\\ZEK\\NYCKEL\\DATA\\UTREG");
}

}  // namespace
}  // namespace keyrental::registers
