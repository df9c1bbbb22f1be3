// Typed working copy of the edit form and the key part marker.
#include "maintenance/field_values.h"

#include <gtest/gtest.h>

namespace keyrental::maintenance {
namespace {

// Each stored text goes through ToTypedValue and back through ValueText, so `back` is the
// normalised form. Leading blanks are accepted, but a trailing blank, a stray letter or a whole
// number past 32 bits gives 0 for the entire text: "42 " becomes "0", not "42". Decimals come back
// with two places, so "1.005e2" gives "100.50". The unlisted letter X keeps its text, zeros
// included.
TEST(TypedCopy, NormalisesNumbersAndKeepsTextsAndDates) {
  struct Case {
    char type;
    const char* stored;
    const char* back;
  } cases[] = {
      {'I', "0042", "42"},       {'i', "  42", "42"},        {'I', "", "0"},
      {'I', "42 ", "0"},         {'I', "4A", "0"},           {'I', "-7", "-7"},
      {'I', "+7", "7"},          {'I', "2147483647", "2147483647"},
      {'I', "-2147483648", "-2147483648"},                   {'I', "2147483648", "0"},
      {'I', "-", "0"},           {'R', "7", "7.00"},         {'r', " 7.5", "7.50"},
      {'R', "", "0.00"},         {'R', "1.005e2", "100.50"}, {'R', "-0.25", "-0.25"},
      {'R', "7.", "0.00"},       {'R', "abc", "0.00"},       {'R', "1e", "0.00"},
      {'S', " 0042 ", " 0042 "}, {'s', "", ""},              {'D', "910507", "910507"},
      {'d', "9105", "9105"},     {'X', "0042", "0042"},
  };
  for (const Case& c : cases) {
    // The quotes in the failure text make leading and trailing blanks visible.
    EXPECT_EQ(ValueText(ToTypedValue(c.type, c.stored)), c.back) << c.type << " '" << c.stored << "'";
  }
}

TEST(TypedCopy, KindsFollowTheTypeLetterInEitherCase) {
  EXPECT_EQ(KindOfType('I'), ValueKind::kWhole);
  EXPECT_EQ(KindOfType('r'), ValueKind::kDecimal);
  EXPECT_EQ(KindOfType('d'), ValueKind::kDate);
  EXPECT_EQ(KindOfType('S'), ValueKind::kText);
  EXPECT_EQ(KindOfType('\0'), ValueKind::kText);
  // Reads the typed member directly, which the round trip through text above cannot check.
  EXPECT_EQ(ToTypedValue('I', "0042").whole, 42);
  EXPECT_DOUBLE_EQ(ToTypedValue('R', "7").decimal, 7.0);
}

// Key numbers passed to KeyPartMarker count from 1 but d.key from 0, so key[1] is key 2.
registers::RegisterDescription TwoKeys() {
  registers::RegisterDescription d;
  d.key_count = 2;
  d.field_count = 12;
  d.key[0].part_count = 1;
  d.key[0].part_field[0] = 1;
  d.key[1].part_count = 3;
  d.key[1].part_field = {5, 3, 5};  // field 5 twice: the first part counts
  return d;
}

TEST(KeyPartMarker, NamesThePartNumberOfTheField) {
  registers::RegisterDescription d = TwoKeys();
  // Ten parts put field 12 last, where its marker "10" fills both characters; smaller numbers get
  // a leading blank.
  d.key[1].part_count = 10;
  d.key[1].part_field = {5, 3, 5, 0, 0, 0, 0, 0, 0, 12};
  struct Case {
    int key, field;
    const char* marker;
  } cases[] = {
      {1, 1, " 1"}, {1, 2, "  "}, {2, 5, " 1"}, {2, 3, " 2"},  {2, 12, "10"},
      {2, 1, "  "}, {0, 1, "  "}, {3, 1, "  "}, {-99, 1, "  "},
  };
  // Keys 0, 3 and -99 lie outside the two keys and must give two blanks.
  for (const Case& c : cases) {
    EXPECT_EQ(KeyPartMarker(d, c.key, c.field), c.marker) << "key " << c.key << " field " << c.field;
  }
}

TEST(KeyPartMarker, PartsBeyondThePartCountDoNotCount) {
  registers::RegisterDescription d = TwoKeys();
  d.key[1].part_field = {5, 3, 7, 12};
  // Field 7 is still stored as part 3, but a count of 2 ends the search before it.
  d.key[1].part_count = 2;
  EXPECT_EQ(KeyPartMarker(d, 2, 7), "  ");
  EXPECT_EQ(KeyPartMarker(d, 2, 3), " 2");
}

}  // namespace
}  // namespace keyrental::maintenance
