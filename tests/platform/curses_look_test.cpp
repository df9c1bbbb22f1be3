// How text-page attributes are drawn on terminals of each colour depth.
#include <gtest/gtest.h>

#include <vector>

#include "platform/curses_console.h"

namespace keyrental::platform {
namespace {

// Pins how a PC text attribute becomes a drawing choice on a terminal. DepthOf first settles the
// colour depth, LookOf then turns an attribute byte into a pair number with bold, blink and
// reverse flags for that depth, and ColoursOfPair leads from the pair number back to PC colours.
// The tests play the last two against each other over the attribute range, so a change to the pair
// numbering must be made in both.
TEST(CursesLook, DepthFollowsColoursAndPairs) {
  struct Row {
    bool has_colours;
    int colours, pairs;
    ColourDepth depth;
  };
  // Eight backgrounds with 16 or 8 foregrounds need 128 or 64 pairs, so one pair too few drops to
  // the next depth: 16 colours with 127 pairs gives kEight.
  const Row rows[] = {
      {false, 256, 65536, ColourDepth::kNone}, {true, 256, 65536, ColourDepth::kSixteen},
      {true, 16, 128, ColourDepth::kSixteen},  {true, 16, 127, ColourDepth::kEight},
      {true, 8, 64, ColourDepth::kEight},      {true, 8, 63, ColourDepth::kNone},
      {true, 2, 256, ColourDepth::kNone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.colours << " colours, " << row.pairs << " pairs");
    EXPECT_EQ(DepthOf(row.has_colours, row.colours, row.pairs), row.depth);
  }
}

TEST(CursesLook, PcColoursMapToTerminalColours) {
  // PC colours keep blue in bit 0 and red in bit 2, terminals the reverse, so those bits swap
  // while green and brightness stay: 1 becomes 4, and 12 becomes 9.
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(TerminalColour(pc), expected[pc]) << pc;
}

TEST(CursesLook, EveryAttributeKeepsItsColoursInSixteenColours) {
  for (int attribute = 0; attribute < 256; ++attribute) {
    SCOPED_TRACE(attribute);
    CellLook look = LookOf(static_cast<uint8_t>(attribute), ColourDepth::kSixteen);
    // The range checks are fatal because the pair is handed to ColoursOfPair next.
    ASSERT_GE(look.pair, 0);
    ASSERT_LT(look.pair, PairCount(ColourDepth::kSixteen));
    PairColours colours = ColoursOfPair(look.pair, ColourDepth::kSixteen);
    EXPECT_EQ(colours.foreground, attribute & 0x0F);
    // Bit 7 is blink, not a bright background: 0x9E is colour 14 on 1, blinking.
    EXPECT_EQ(colours.background, (attribute >> 4) & 0x07);
    EXPECT_EQ(look.blink, (attribute & 0x80) != 0);
    EXPECT_FALSE(look.bold);
    EXPECT_FALSE(look.reverse);
  }
}

TEST(CursesLook, PlainTextUsesPairZeroAndEveryPairIsUsedOnce) {
  for (ColourDepth depth : {ColourDepth::kSixteen, ColourDepth::kEight}) {
    EXPECT_EQ(LookOf(0x07, depth).pair, 0);
    // Pair 0 belongs to 0x07, so black on black needs another number, 56 at both depths.
    EXPECT_EQ(LookOf(0x00, depth).pair, 7 * 8);
    std::vector<int> uses(PairCount(depth), 0);
    for (int attribute = 0; attribute < 128; ++attribute) {
      // With eight colours bit 3 selects bold, not a pair, so counting 0x08 as well as 0x00 would
      // give that pair two uses.
      if (depth == ColourDepth::kEight && (attribute & 0x08)) continue;
      ++uses[LookOf(static_cast<uint8_t>(attribute), depth).pair];
    }
    for (int pair = 0; pair < PairCount(depth); ++pair) EXPECT_EQ(uses[pair], 1) << pair;
  }
}

TEST(CursesLook, EightColoursShowBrightForegroundsAsBold) {
  for (int attribute = 0; attribute < 256; ++attribute) {
    SCOPED_TRACE(attribute);
    CellLook look = LookOf(static_cast<uint8_t>(attribute), ColourDepth::kEight);
    ASSERT_GE(look.pair, 0);
    ASSERT_LT(look.pair, PairCount(ColourDepth::kEight));
    PairColours colours = ColoursOfPair(look.pair, ColourDepth::kEight);
    EXPECT_EQ(colours.foreground, attribute & 0x07);
    EXPECT_EQ(colours.background, (attribute >> 4) & 0x07);
    // For example 0x1E is drawn as foreground 6 on background 1 with bold.
    EXPECT_EQ(look.bold, (attribute & 0x08) != 0);
    EXPECT_EQ(look.blink, (attribute & 0x80) != 0);
  }
}

TEST(CursesLook, MonoAttributesAreNormalBoldReverse) {
  struct Row {
    int attribute;
    // The initialisers below run pair, bold, blink, reverse.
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
