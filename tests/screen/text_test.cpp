// Text helpers: Justify, upper-casing, number conversions, aligned output,
// FileExists.
#include "screen/text.h"
#include "text/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/dos_names.h"
#include "screen_fixture.h"

namespace keyrental::screen {
namespace {

using testing::Row;
using testing::RowWith;
using testing::ScreenTest;

// Table-driven checks of the text helpers, followed by two that go beyond plain strings:
// WriteAligned, read back from the toolkit's page, and FileExists, run against a small directory
// tree made for the test. Strings given to the helpers are CP437 bytes written as hex escapes, so
// one letter is one byte and widths count columns. The tables pin down the edges callers depend
// on, such as cuts, empty input, negative widths and numbers at the 32-bit limits, and failures
// print the case that broke.
struct JustifyCase {
  std::string text;
  int width;
  char mode;
  std::string expected;
};

TEST(JustifyTest, ModesAndCuts) {
  // V puts the text left, M in the middle and H right. A width smaller than the text keeps its
  // beginning in all three modes, and zero or a negative width gives an empty string. In M the
  // left side gets half the spare blanks, rounded down: 17 characters in 30 columns leave 13, so 6
  // left and 7 right.
  const JustifyCase cases[] = {
      {"NYCKEL", 10, 'V', "NYCKEL    "},
      {"NYCKEL", 10, 'M', "  NYCKEL  "},
      {"NYCKEL", 10, 'H', "    NYCKEL"},
      {"NYCKEL", 10, 'v', "NYCKEL    "},  // mode is upper-cased
      {"NYCKEL", 10, 'm', "  NYCKEL  "},
      {"NYCKEL", 10, 'h', "    NYCKEL"},
      {"NYCKEL", 4, 'V', "NYCK"},
      {"NYCKEL", 4, 'M', "NYCK"},
      {"NYCKEL", 4, 'H', "NYCK"},
      {"NYCKEL", 6, 'M', "NYCKEL"},
      {"UTSKRIFT P\x8FG\x8FR !!", 30, 'M', std::string(6, ' ') + "UTSKRIFT P\x8FG\x8FR !!" + std::string(7, ' ')},
      {"ABC", 4, 'M', "ABC "},  // the odd blank goes right
      {"", 3, 'M', "   "},
      {"", 3, 'H', "   "},
      {"ABC", 0, 'V', ""},
      {"ABC", -2, 'H', ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::Justify(c.text, c.width, c.mode), c.expected)
        << "text '" << c.text << "' width " << c.width << " mode " << c.mode;
  }
}

TEST(JustifyTest, ResultNeverExceedsTextLimit) {
  // A width above kMaxText is cut down to it, so the result is shorter than the 400 asked for.
  EXPECT_EQ(text::Justify("A", 400, 'V').size(), static_cast<size_t>(text::kMaxText));
}

TEST(UpperTest, SwedishLettersAndOthers) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // The literals are split before "berg" because b is a hex digit and would otherwise join the
  // escape.
  const Case cases[] = {
      {"\x8F" "ke \x94" "berg", "\x8F" "KE \x99" "BERG"},  // Åke öberg -> ÅKE ÖBERG
      {"\x86\x84\x94", "\x8F\x8E\x99"},                 // åäö -> ÅÄÖ
      {"\x8F\x8E\x99", "\x8F\x8E\x99"},                 // capitals unchanged
      {"\x82\x81", "\x82\x81"},                         // é ü stay
      {"az AZ 09 {}@[`", "AZ AZ 09 {}@[`"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::UpperText(c.text), c.expected) << c.text;
  // All byte values are tried, so a letter folded by mistake is found as well. The Swedish letters
  // need their own lines because their distance to the capital varies: 132 to 142, 134 to 143 and
  // 148 to 153.
  for (int b = 0; b < 256; ++b) {
    uint8_t expected = static_cast<uint8_t>(b);
    if (b >= 'a' && b <= 'z') expected = static_cast<uint8_t>(b - 32);
    if (b == 132) expected = 142;
    if (b == 134) expected = 143;
    if (b == 148) expected = 153;
    EXPECT_EQ(text::UpperChar(static_cast<uint8_t>(b)), expected) << "byte " << b;
  }
}

// The searches' folding: every CP437 letter with two cases, and nothing
// else (the key texts keep UpperText, which stored indexes rely on).
TEST(FoldTest, LettersWithTwoCasesFoldToUpperCase) {
  // Five of these pairs, é ü ç æ ñ, are left alone by UpperChar: 0x82 stays 0x82 there but becomes
  // 0x90 here. The two functions are therefore not interchangeable.
  const std::pair<uint8_t, uint8_t> pairs[] = {{0x84, 0x8E} /* ä Ä */, {0x86, 0x8F} /* å Å */,
                                               {0x94, 0x99} /* ö Ö */, {0x82, 0x90} /* é É */,
                                               {0x81, 0x9A} /* ü Ü */, {0x87, 0x80} /* ç Ç */,
                                               {0x91, 0x92} /* æ Æ */, {0xA4, 0xA5} /* ñ Ñ */};
  for (int b = 0; b < 256; ++b) {
    uint8_t expected = static_cast<uint8_t>(b);
    if (b >= 'a' && b <= 'z') expected = static_cast<uint8_t>(b - 32);
    for (const auto& [lower, upper] : pairs) {
      if (b == lower) expected = upper;
    }
    EXPECT_EQ(text::FoldChar(static_cast<uint8_t>(b)), expected) << "byte " << b;
  }
}

TEST(FoldTest, ContainsAnyPartOfTheTextWithCaseFolded) {
  struct Case {
    std::string text;
    std::string wanted;
    bool contained;
  };
  const Case cases[] = {
      {"Per \x99" "berg", "\x94" "BERG", true},    // Per Öberg holds öBERG
      {"Per \x99" "berg", "per", true},            // the beginning
      {"Per \x99" "berg", "erg", true},            // the end
      {"Per \x99" "berg", "r \x99", true},         // across the blank
      {"\x8F" "str\x94m", "astr", false},          // Åström: "a" is not "å"
      {"\x8F" "str\x94m", "\x86STR\x99M", true},   // ÅSTRÖM in either case
      {"Malmv\x84gen", "V\x8EG", true},            // vÄg
      {"Malmv\x84gen", "vag", false},
      {"0920-55511", "20-5", true},
      {"0920-55511", "55512", false},
      {"abc", "abcd", false},                      // longer than the text
      {"", "", true},
      {"abc", "", true},
  };
  for (const Case& c : cases) {
    // The wanted text is folded by the caller, whereas the searched text is passed as it stands
    // and its case is dealt with inside ContainsFolded.
    EXPECT_EQ(text::ContainsFolded(c.text, text::FoldText(c.wanted)), c.contained) << c.text << " / " << c.wanted;
  }
}

TEST(NumberTest, TextToLongRules) {
  struct Case {
    std::string text;
    std::optional<int32_t> expected;
  };
  // Blanks are skipped in front but refused at the end or after the sign. A $ starts up to eight
  // hex digits taken as a 32-bit pattern, so $FFFFFFFF is -1. A decimal magnitude is limited to
  // 2147483647 whatever the sign, which is why -2147483648 is refused although it would fit the
  // type.
  const Case cases[] = {
      {" 42", 42},
      {"42 ", std::nullopt},
      {"$1B", 27},
      {"$1b", 27},
      {"-7", -7},
      {"+7", 7},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"$", std::nullopt},
      {"-$10", -16},
      {"$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},
      {"$123456789", std::nullopt},  // nine hex digits
      {"$1G", std::nullopt},
      {"2147483647", 2147483647},
      {"-2147483647", -2147483647},
      {"2147483648", std::nullopt},   // magnitude above the limit
      {"-2147483648", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"0007", 7},
      {"1 2", std::nullopt},
      {"- 5", std::nullopt},
      {"12a", std::nullopt},
      {"1.5", std::nullopt},
      {"\t5", std::nullopt},  // only blanks are skipped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::ParseNumber(c.text), c.expected) << "'" << c.text << "'";
    // TextToLong gives 0 for text that is no number, so its callers can't tell a bad text from a
    // real zero; ParseNumber can.
    EXPECT_EQ(text::TextToLong(c.text), c.expected.value_or(0)) << "'" << c.text << "'";
  }
}

TEST(NumberTest, LongToTextAndZeroPad) {
  EXPECT_EQ(text::LongToText(0), "0");
  EXPECT_EQ(text::LongToText(-42), "-42");
  // The lowest value can be written out, though ParseNumber does not read the same text back.
  EXPECT_EQ(text::LongToText(INT32_MIN), "-2147483648");
  EXPECT_EQ(text::LongToText(INT32_MAX), "2147483647");
  struct Case {
    int32_t value;
    int width;
    std::string expected;
  };
  // The width is a minimum, so 1234 in 3 stays whole. Zeros go in front of the finished text, sign
  // included: "-7" is two characters, so width 4 gives "00-7".
  const Case cases[] = {
      {7, 3, "007"}, {1234, 3, "1234"}, {0, 1, "0"}, {0, 0, "0"},
      {5, 6, "000005"}, {-7, 4, "00-7"}, {12, -1, "12"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::ZeroPad(c.value, c.width), c.expected) << c.value << " " << c.width;
}

TEST(RepeatTest, CountsAndLimits) {
  EXPECT_EQ(text::RepeatChar(3, '*'), "***");
  EXPECT_EQ(text::RepeatChar(0, '*'), "");
  EXPECT_EQ(text::RepeatChar(-1, '*'), "");
  // Counts are held between 0 and kMaxText: 1000 is cut to the limit, and a negative count gives
  // an empty string.
  EXPECT_EQ(text::RepeatChar(1000, '*').size(), static_cast<size_t>(text::kMaxText));
  EXPECT_EQ(text::Spaces(2), "  ");
  EXPECT_EQ(text::Spaces(-5), "");
}

TEST(MinMaxTest, SignedComparisons) {
  EXPECT_EQ(text::MaxInt(-3, 2), 2);
  EXPECT_EQ(text::MinInt(-3, 2), -3);
  // -100000 does not fit in 16 bits, so this fails if the comparison is narrowed.
  EXPECT_EQ(text::MinLong(-100000, 5), -100000);
  EXPECT_EQ(text::MinLong(7, 7), 7);
}

class WriteAlignedTest : public ScreenTest {};

// The numbers are column, row and width. Each call has its own row, so no result depends on what
// an earlier call left behind. A mode other than the three letters skips both padding and cutting.
TEST_F(WriteAlignedTest, ModesWriteJustifiedOrUnchanged) {
  WriteAligned("ABC", 5, 3, 7, 'H');
  EXPECT_EQ(Row(3), RowWith(5, "    ABC"));
  WriteAligned("ABC", 5, 4, 7, 'm');
  EXPECT_EQ(Row(4), RowWith(5, "  ABC  "));
  WriteAligned("ABCDEF", 5, 5, 3, ' ');  // unchanged: width not applied
  EXPECT_EQ(Row(5), RowWith(5, "ABCDEF"));
  WriteAligned("ABCDEF", 5, 6, 3, 'V');
  EXPECT_EQ(Row(6), RowWith(5, "ABC"));
}

// Builds a host directory tree that stands in for drive C: and makes it the data root, so that DOS
// paths can be looked up without touching real data.
class FileExistsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's tree.
    root_ = std::filesystem::temp_directory_path() /
            ("scr_fileexists_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "C" / "ZEK" / "PRINTER");
    // The unnamed stream closes at the end of the statement, so the file is complete before any
    // lookup.
    std::ofstream(root_ / "C" / "ZEK" / "PRINTER" / "HP.KOD") << "x";
    platform::SetDataRoot(root_.string());
  }
  void TearDown() override {
    platform::SetDataRoot("");
    std::filesystem::remove_all(root_);
  }
  std::filesystem::path root_;
};

TEST_F(FileExistsTest, NamesPatternsAndDirectories) {
  struct Case {
    std::string path;
    bool expected;
  };
  // A pattern counts as found when at least one name matches. A missing directory or an empty path
  // gives false, not an error.
  const Case cases[] = {
      {"C:\\ZEK\\PRINTER\\HP.KOD", true},
      {"C:\\zek\\printer\\hp.kod", true},  // DOS names ignore case
      {"C:\\ZEK\\PRINTER\\*.KOD", true},
      {"C:\\ZEK\\PRINTER\\H?.KOD", true},
      {"C:\\ZEK\\PRINTER\\*.*", true},
      {"C:\\ZEK\\PRINTER\\*.DAT", false},
      {"C:\\ZEK\\PRINTER\\LASER.KOD", false},
      {"C:\\ZEK\\PRINTER", true},  // a directory counts
      {"C:\\ZEK\\NOPE\\*.KOD", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FileExists(c.path), c.expected) << c.path;
}

}  // namespace
}  // namespace keyrental::screen
