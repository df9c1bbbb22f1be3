// Printer character sets: Roman-8, 7-bit Swedish and UTF-8 on every Swedish
// letter, and the line end of each type.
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
  const char* utf8;  // the bytes of the UTF-8 type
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
  EXPECT_EQ(Show(ConvertForPrinter(one, "UTF8")), Show(c.utf8)) << c.letter;
}

INSTANTIATE_TEST_SUITE_P(Swedish, LetterTest,
                         ::testing::Values(LetterCase{"å", 0x86, 0xD4, '}', "\xC3\xA5"},
                                           LetterCase{"ä", 0x84, 0xCC, '{', "\xC3\xA4"},
                                           LetterCase{"ö", 0x94, 0xCE, '|', "\xC3\xB6"},
                                           LetterCase{"Å", 0x8F, 0xD0, ']', "\xC3\x85"},
                                           LetterCase{"Ä", 0x8E, 0xD8, '[', "\xC3\x84"},
                                           LetterCase{"Ö", 0x99, 0xDA, '\\', "\xC3\x96"},
                                           LetterCase{"é", 0x82, 0xC5, 'e', "\xC3\xA9"},
                                           LetterCase{"É", 0x90, 0xDC, 'E', "\xC3\x89"},
                                           LetterCase{"ü", 0x81, 0xCF, 'u', "\xC3\xBC"},
                                           LetterCase{"Ü", 0x9A, 0xDB, 'U', "\xC3\x9C"}));

TEST(Charset, AsciiPassesUnchangedInEverySet) {
  for (int b = 0; b < 128; ++b) {
    EXPECT_EQ(Cp437ToRoman8(static_cast<uint8_t>(b)), b);
    EXPECT_EQ(Cp437ToSwedish7(static_cast<uint8_t>(b)), b);
    // Control codes too: the UTF-8 type never turns them into PC glyphs.
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(ConvertForPrinter(one, "UTF8"), one) << b;
  }
}

// The rules and frames of the printouts, and the other glyphs a text may
// hold, as a Linux editor shows them.
TEST(Charset, Utf8TypeGivesEveryGlyphItsCharacter) {
  struct Case {
    uint8_t cp437;
    const char* utf8;
  } cases[] = {{0xCD, "\xE2\x95\x90"},  // ═
               {0xC4, "\xE2\x94\x80"},  // ─
               {0xBA, "\xE2\x95\x91"},  // ║
               {0xB3, "\xE2\x94\x82"},  // │
               {0xC9, "\xE2\x95\x94"},  // ╔
               {0xD9, "\xE2\x94\x98"},  // ┘
               {0xDB, "\xE2\x96\x88"},  // █
               {0xE1, "\xC3\x9F"},       // ß
               {0x9C, "\xC2\xA3"},       // £
               {0xF8, "\xC2\xB0"},       // °
               {0xFF, "\xC2\xA0"}};      // no-break space
  for (const Case& c : cases) {
    EXPECT_EQ(Show(ConvertForPrinter(std::string(1, static_cast<char>(c.cp437)), "UTF8")), Show(c.utf8))
        << static_cast<int>(c.cp437);
  }
}

TEST(Charset, LineEndIsLfForUtf8AndCrLfForTheDescribedTypes) {
  EXPECT_EQ(LineEndForPrinter("UTF8"), "\n");
  for (const char* type : {"PC8", "ROM8", "PC7", "", "utf8", "UTF-8"}) {
    EXPECT_EQ(LineEndForPrinter(type), "\r\n") << type;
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
  EXPECT_EQ(Show(ConvertForPrinter(text, "UTF8")), Show("K\xC3\xB6p \xC3\x84" "ckta \xC3\xA5l!"));
  EXPECT_EQ(ConvertForPrinter(text, "utf8"), text);
}

}  // namespace
}  // namespace keyrental::printing
