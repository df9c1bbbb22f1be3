// Printer character sets: Roman-8 and 7-bit Swedish on every Swedish letter.
#include "printing/charset.h"

#include "printing_fixture.h"

namespace keyrental::printing {
namespace {

using testing::Show;

struct LetterCase {
  const char* letter;  // UTF-8, for the failure message
  uint8_t cp437;
  uint8_t roman8;
  uint8_t swedish7;
};

class LetterTest : public ::testing::TestWithParam<LetterCase> {};

TEST_P(LetterTest, ConvertsToEachPrinterSet) {
  const LetterCase& c = GetParam();
  EXPECT_EQ(Cp437ToRoman8(c.cp437), c.roman8) << c.letter;
  EXPECT_EQ(Cp437ToSwedish7(c.cp437), c.swedish7) << c.letter;
  std::string one(1, static_cast<char>(c.cp437));
  EXPECT_EQ(ConvertForPrinter(one, "ROM8"), std::string(1, static_cast<char>(c.roman8))) << c.letter;
  EXPECT_EQ(ConvertForPrinter(one, "PC7"), std::string(1, static_cast<char>(c.swedish7))) << c.letter;
  EXPECT_EQ(ConvertForPrinter(one, "PC8"), one) << c.letter;
}

INSTANTIATE_TEST_SUITE_P(Swedish, LetterTest,
                         ::testing::Values(LetterCase{"å", 0x86, 0xD4, '}'}, LetterCase{"ä", 0x84, 0xCC, '{'},
                                           LetterCase{"ö", 0x94, 0xCE, '|'}, LetterCase{"Å", 0x8F, 0xD0, ']'},
                                           LetterCase{"Ä", 0x8E, 0xD8, '['}, LetterCase{"Ö", 0x99, 0xDA, '\\'},
                                           LetterCase{"é", 0x82, 0xC5, 'e'}, LetterCase{"É", 0x90, 0xDC, 'E'},
                                           LetterCase{"ü", 0x81, 0xCF, 'u'}, LetterCase{"Ü", 0x9A, 0xDB, 'U'}));

TEST(Charset, AsciiPassesUnchangedInEverySet) {
  for (int b = 0; b < 128; ++b) {
    EXPECT_EQ(Cp437ToRoman8(static_cast<uint8_t>(b)), b);
    EXPECT_EQ(Cp437ToSwedish7(static_cast<uint8_t>(b)), b);
  }
}

TEST(Charset, UpperHalfNeverBecomesAControlCode) {
  // A stand-in below 32 would send the printer a command in the middle of
  // the text; 7-bit Swedish must stay below 128.
  for (int b = 128; b < 256; ++b) {
    uint8_t byte = static_cast<uint8_t>(b);
    EXPECT_GE(Cp437ToRoman8(byte), 32) << b;
    EXPECT_GE(Cp437ToSwedish7(byte), 32) << b;
    EXPECT_LT(Cp437ToSwedish7(byte), 128) << b;
  }
}

TEST(Charset, BoxLinesAvoidTheSwedishLetterCodes) {
  // In 7-bit Swedish "|" is ö: a vertical line must not print as a letter.
  EXPECT_EQ(Cp437ToSwedish7(179), '!');
  EXPECT_EQ(Cp437ToSwedish7(186), '!');
  EXPECT_EQ(Cp437ToRoman8(179), '|');
  EXPECT_EQ(Cp437ToRoman8(196), '-');
  EXPECT_EQ(Cp437ToRoman8(201), '+');
}

TEST(Charset, WholeTextsByPrinterType) {
  std::string text = "K\x94p \x8E" "ckta \x86l!";  // "Köp Äckta ål!"
  EXPECT_EQ(Show(ConvertForPrinter(text, "PC7")), "K|p [ckta }l!");
  EXPECT_EQ(Show(ConvertForPrinter(text, "ROM8")), "K<206>p <216>ckta <212>l!");
  EXPECT_EQ(ConvertForPrinter(text, "PC8"), text);
  EXPECT_EQ(ConvertForPrinter(text, ""), text);
  EXPECT_EQ(ConvertForPrinter(text, "pc7"), text);  // printer types are exact
}

}  // namespace
}  // namespace keyrental::printing
