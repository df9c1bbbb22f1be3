// How text-page attributes are drawn on terminals of each colour depth.
#include <gtest/gtest.h>

#include "platform/curses_console.h"

namespace keyrental::platform {
namespace {

TEST(CursesLook, DepthFollowsColoursAndPairs) {
  struct Row {
    bool has_colours;
    int colours, pairs;
    ColourDepth depth;
  };
  const Row rows[] = {
      {false, 256, 65536, ColourDepth::kNone}, {true, 256, 65536, ColourDepth::kSixteen},
      {true, 16, 129, ColourDepth::kSixteen},  {true, 16, 128, ColourDepth::kEight},
      {true, 8, 65, ColourDepth::kEight},      {true, 8, 64, ColourDepth::kNone},
      {true, 2, 256, ColourDepth::kNone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.colours << " colours, " << row.pairs << " pairs");
    EXPECT_EQ(DepthOf(row.has_colours, row.colours, row.pairs), row.depth);
  }
}

TEST(CursesLook, PcColoursMapToTerminalColours) {
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(TerminalColour(pc), expected[pc]) << pc;
}

TEST(CursesLook, EveryAttributeKeepsItsColoursInSixteenColours) {
  for (int attribute = 0; attribute < 256; ++attribute) {
    SCOPED_TRACE(attribute);
    CellLook look = LookOf(static_cast<uint8_t>(attribute), ColourDepth::kSixteen);
    ASSERT_GE(look.pair, 1);
    ASSERT_LE(look.pair, PairCount(ColourDepth::kSixteen));
    PairColours colours = ColoursOfPair(look.pair, ColourDepth::kSixteen);
    EXPECT_EQ(colours.foreground, attribute & 0x0F);
    EXPECT_EQ(colours.background, (attribute >> 4) & 0x07);
    EXPECT_EQ(look.blink, (attribute & 0x80) != 0);
    EXPECT_FALSE(look.bold);
    EXPECT_FALSE(look.reverse);
  }
}

TEST(CursesLook, EightColoursShowBrightForegroundsAsBold) {
  for (int attribute = 0; attribute < 256; ++attribute) {
    SCOPED_TRACE(attribute);
    CellLook look = LookOf(static_cast<uint8_t>(attribute), ColourDepth::kEight);
    ASSERT_GE(look.pair, 1);
    ASSERT_LE(look.pair, PairCount(ColourDepth::kEight));
    PairColours colours = ColoursOfPair(look.pair, ColourDepth::kEight);
    EXPECT_EQ(colours.foreground, attribute & 0x07);
    EXPECT_EQ(colours.background, (attribute >> 4) & 0x07);
    EXPECT_EQ(look.bold, (attribute & 0x08) != 0);
    EXPECT_EQ(look.blink, (attribute & 0x80) != 0);
  }
}

TEST(CursesLook, MonoAttributesAreNormalBoldReverse) {
  struct Row {
    int attribute;
    CellLook look;
  };
  const Row rows[] = {
      {7, {0, false, false, false}},      // light grey on black: normal
      {15, {0, true, false, false}},      // white on black: bold
      {112, {0, false, false, true}},     // black on light grey: reverse
      {0x1E, {0, true, false, true}},     // colour attribute on a mono terminal
      {0x87, {0, false, true, false}},    // blinking normal
      {0x00, {0, false, false, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.attribute);
    EXPECT_EQ(LookOf(static_cast<uint8_t>(row.attribute), ColourDepth::kNone), row.look);
  }
}

}  // namespace
}  // namespace keyrental::platform
