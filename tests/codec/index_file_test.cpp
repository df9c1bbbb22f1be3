// Key headers and pages of the index file: fixture bytes decode to the
// fields the layout names and encode back; damaged headers and pages (counts
// out of range, key lengths above K, children outside the key, short
// buffers) are refused with their fault and never read past the bytes.
#include "codec/index_file.h"

#include <gtest/gtest.h>

#include <array>

#include "codec_bytes.h"

namespace keyrental::codec::testing {
namespace {

// Key with K = 4, duplicates allowed: firstFree 5, freeCount 1, allocCount
// 9, pageLength 6 + 62 * 13 = 812 (0x32C), root 3, reserved byte 0xAA,
// entryCount 400.
const std::string kKeyHeader("\x05\0\0\0" "\x01\0\0\0" "\x09\0\0\0" "\x2C\x03\0\0" "\x03\0\0\0"
                             "\x01" "\xAA" "\x90\x01\0\0",
                             26);

// Five 4-byte numbers fill bytes 0 ... 19, the flag and the reserved byte follow at 20 and 21, and
// entryCount starts unaligned at 22. The reserved byte is handed on as stored, whatever its value.
TEST(KeyHeader, DecodesTheFieldsAtTheirOffsets) {
  const Decoded<KeyHeader> d = DecodeKeyHeader(B(kKeyHeader));
  ASSERT_TRUE(d.ok()) << FaultName(d.fault);
  EXPECT_EQ(d.value.first_free, 5);
  EXPECT_EQ(d.value.free_count, 1);
  EXPECT_EQ(d.value.alloc_count, 9);
  EXPECT_EQ(d.value.page_length, 812);
  EXPECT_EQ(d.value.root_page, 3);
  EXPECT_EQ(d.value.allow_duplicates, 1);
  EXPECT_EQ(d.value.reserved, 0xAA);
  EXPECT_EQ(d.value.entry_count, 400);
  EXPECT_EQ(KeyLengthOfPage(d.value.page_length), 4);
}

// The reserved 0xAA must come back too, so a header that is decoded and written again keeps that
// byte.
TEST(KeyHeader, EncodesTheSameBytes) {
  uint8_t out[kKeyHeaderSize];
  EncodeKeyHeader(KeyHeader{5, 1, 9, 812, 3, 1, 0xAA, 400}, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), sizeof out), kKeyHeader);
}

// Builds a 26-byte header with a reserved byte of zero. The sum starts with a string, so the flag
// and the '\0' are each appended as one character and not added as numbers.
std::string Header(int32_t first_free, int32_t free_count, int32_t alloc, int32_t page_length,
                   int32_t root, char duplicates, int32_t entries) {
  return Le32(first_free) + Le32(free_count) + Le32(alloc) + Le32(page_length) + Le32(root) +
         duplicates + '\0' + Le32(entries);
}

TEST(KeyHeader, DamagedHeadersAreRefusedWithTheirFault) {
  // The valid length 812 lets the later rows get past the page length, so that the fault they
  // expect comes from the chain, root, count or flag they spoil.
  const int32_t l4 = PageLength(4);
  struct Case {
    const char* what;
    std::string bytes;
    Fault fault;
  } cases[] = {
      {"cut short", kKeyHeader.substr(0, 25), Fault::kTruncated},
      {"page length one short", Header(-1, 0, 0, l4 - 1, 0, 0, 0), Fault::kPageLength},
      {"page length of K = 0", Header(-1, 0, 0, PageLength(0), 0, 0, 0), Fault::kPageLength},
      {"page length of K = 31", Header(-1, 0, 0, PageLength(31), 0, 0, 0), Fault::kPageLength},
      {"page length 0", Header(-1, 0, 0, 0, 0, 0, 0), Fault::kPageLength},
      {"page length negative", Header(-1, 0, 0, -812, 0, 0, 0), Fault::kPageLength},
      {"free chain beyond allocCount", Header(10, 1, 9, l4, 1, 0, 5), Fault::kChain},
      {"freeCount above allocCount", Header(1, 10, 9, l4, 1, 0, 5), Fault::kChain},
      {"root beyond allocCount", Header(-1, 0, 9, l4, 10, 0, 5), Fault::kRootPage},
      {"root negative", Header(-1, 0, 9, l4, -1, 0, 5), Fault::kRootPage},
      {"entryCount negative", Header(-1, 0, 9, l4, 1, 0, -1), Fault::kEntryCount},
      {"duplicates flag 2", Header(-1, 0, 9, l4, 1, 2, 5), Fault::kFlag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = B(c.bytes);
    EXPECT_EQ(DecodeKeyHeader(bytes).fault, c.fault);
  }
}

// A page is 6 bytes of head and 62 items of K + 9 bytes: 6 + 62 * 10 = 626 for K = 1 and 6 + 62 *
// 39 = 2424 for K = 30. Neighbouring lengths lie 62 apart, so one byte more or less can never
// match another K.
TEST(KeyLengthOfPage, OnlyTheThirtyPageLengthsFit) {
  EXPECT_EQ(PageLength(1), 626);
  EXPECT_EQ(PageLength(30), 2424);
  for (int k = 1; k <= 30; ++k) {
    EXPECT_EQ(KeyLengthOfPage(PageLength(k)), k);
    EXPECT_EQ(KeyLengthOfPage(PageLength(k) + 1), 0);
    EXPECT_EQ(KeyLengthOfPage(PageLength(k) - 1), 0);
  }
  // Zero means that no key length fits. 564 is 6 + 62 * 9, the length K = 0 would give, and must
  // not pass as a key. INT32_MIN is included because taking the 6-byte head off it would overflow.
  for (int32_t l : {0, 5, 6, 564, PageLength(31), INT32_MIN, INT32_MAX}) EXPECT_EQ(KeyLengthOfPage(l), 0) << l;
}

// A leaf-less page of key length K = 3: two items, leftChild 4.
//   item 1: rec 7, child 5, "AB" (length 2, padded)
//   item 2: rec 0x01020304, child 6, "ABC"
const std::string kPage("\x02\0" "\x04\0\0\0"
                        "\x07\0\0\0" "\x05\0\0\0" "\x02" "AB\0"
                        "\x04\x03\x02\x01" "\x06\0\0\0" "\x03" "ABC",
                        6 + 2 * 12);

// One slot more than a page has items: slot 0 carries only the leftChild, in its child field, and
// item j is in slot j.
std::array<PageItem, kPageSize + 1> Slots() { return {}; }

TEST(PageSlots, DecodeTheItemsOfAPackedPage) {
  std::vector<uint8_t> bytes = B(kPage);
  // 750 bytes in all, of which the head and two items use 30. The zeros behind them must not turn
  // into items, as the count in the head ends the reading.
  bytes.resize(static_cast<size_t>(PageLength(3)), 0);  // the rest of the page as on disk
  auto slots = Slots();
  int16_t count = -1;
  // In the range, 9 is the highest page a child may name and 1 is the page being decoded, which
  // may not be its own child. The count starts at -1 so that a decoder that never sets it is
  // noticed.
  ASSERT_EQ(DecodePageSlots(bytes, 3, ChildRange{9, 1}, slots, &count), Fault::kNone);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(slots[0].child, 4);
  EXPECT_EQ(slots[1].rec, 7);
  EXPECT_EQ(slots[1].child, 5);
  EXPECT_EQ(std::string(slots[1].text, slots[1].length), "AB");
  // The bytes 04 03 02 01 are stored low byte first; four different values show up a wrong byte
  // order.
  EXPECT_EQ(slots[2].rec, 0x01020304);
  EXPECT_EQ(slots[2].child, 6);
  EXPECT_EQ(std::string(slots[2].text, slots[2].length), "ABC");
}

TEST(PageSlots, EncodeOnlyThePackedItemsWithTheirTextsPadded) {
  auto slots = Slots();
  slots[0].child = 4;
  slots[1] = PageItem{7, 5, 2, {'A', 'B', 'Z'}};  // the 'Z' past the length is not written
  slots[2] = PageItem{0x01020304, 6, 3, {'A', 'B', 'C'}};
  // Filled with 0xEE and not zero, so that a padding byte the encoder fails to write, such as the
  // third character of "AB", shows up in the comparison.
  std::vector<uint8_t> out(static_cast<size_t>(PageLength(3)), 0xEE);
  EXPECT_EQ(EncodePageSlots(slots, 2, 3, out), kPage.size());
  EXPECT_EQ(S(out).substr(0, kPage.size()), kPage);
  EXPECT_EQ(out[kPage.size()], 0xEE) << "nothing after the packed items is touched";
}

TEST(PageSlots, AnEmptyPageIsItsHeadAlone) {
  auto slots = Slots();
  // Room for the head only, although a whole page for K = 30 has 2424 bytes: the encoder needs no
  // more space than the packed items take.
  std::vector<uint8_t> out(6, 0xEE);
  EXPECT_EQ(EncodePageSlots(slots, 0, 30, out), 6u);
  EXPECT_EQ(S(out), std::string(6, '\0'));
  int16_t count = -1;
  // The leftChild is 0 here and passes, so a child of 0 is accepted even where the only page in
  // range is the page itself.
  EXPECT_EQ(DecodePageSlots(out, 30, ChildRange{1, 1}, slots, &count), Fault::kNone);
  EXPECT_EQ(count, 0);
}

TEST(PageSlots, DamagedPagesAreRefused) {
  // Each page is exactly as long as its bytes (no page tail), so a read past
  // the items would be caught by ASan.
  auto item = [](int32_t rec, int32_t child, uint8_t length, const char* text3) {
    // An item for K = 3 has 4 + 4 + 1 + 3 = 12 bytes. The explicit 3 takes the text's padding
    // zeros along, where a plain conversion would stop at the first one.
    return Le32(rec) + Le32(child) + static_cast<char>(length) + std::string(text3, 3);
  };
  // A page filled to the limit, 6 + 62 * 12 = 750 bytes with record numbers 1 ... 62. The row with
  // count 63 borrows its items, and the page itself must pass after the loop.
  std::string full = Le16(62) + Le32(0);
  for (int j = 0; j < 62; ++j) full += item(j + 1, 0, 1, "A\0\0");
  struct Case {
    const char* what;
    std::string bytes;
    Fault fault;
  } cases[] = {
      {"no head", std::string("\x01\0\0\0\0", 5), Fault::kTruncated},
      {"item count 63", Le16(63) + Le32(0) + full.substr(6), Fault::kItemCount},
      {"item count -1", Le16(-1) + Le32(0), Fault::kItemCount},
      {"item count 32767", Le16(32767) + Le32(0), Fault::kItemCount},
      {"two items, bytes for one", Le16(2) + Le32(0) + item(1, 0, 1, "A\0\0"), Fault::kTruncated},
      {"item cut in its text", Le16(1) + Le32(0) + item(1, 0, 1, "A\0\0").substr(0, 11),
       Fault::kTruncated},
      {"key length 4 in a K = 3 key", Le16(1) + Le32(0) + item(1, 0, 4, "ABC"), Fault::kKeyLength},
      {"key length 255", Le16(1) + Le32(0) + item(1, 0, 255, "ABC"), Fault::kKeyLength},
      {"left child beyond the key", Le16(1) + Le32(10) + item(1, 2, 1, "A\0\0"), Fault::kChild},
      {"left child negative", Le16(1) + Le32(-3) + item(1, 2, 1, "A\0\0"), Fault::kChild},
      {"child is the page itself", Le16(1) + Le32(2) + item(1, 1, 1, "A\0\0"), Fault::kChild},
      {"child beyond the key", Le16(1) + Le32(2) + item(1, 10, 1, "A\0\0"), Fault::kChild},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = B(c.bytes);
    auto slots = Slots();
    int16_t count = -1;
    // The expected fault also fixes which check wins: count 63 has bytes for only 62 items, yet it
    // is refused for its count and not as truncated.
    EXPECT_EQ(DecodePageSlots(bytes, 3, ChildRange{9, 1}, slots, &count), c.fault);
    EXPECT_EQ(count, 0) << "a refused page has no items";
  }
  const std::vector<uint8_t> bytes = B(full);
  auto slots = Slots();
  int16_t count = -1;
  // The last item ends on the last byte of the buffer, so the limits on count and length must both
  // include their end value.
  EXPECT_EQ(DecodePageSlots(bytes, 3, ChildRange{9, 1}, slots, &count), Fault::kNone) << "62 fit";
  EXPECT_EQ(count, 62);
  EXPECT_EQ(slots[62].rec, 62);
}

TEST(PageSlots, AKeyLengthOutsideOneToThirtyIsRefused) {
  // All zeros make a valid empty page, long enough for K = 30, so the key length passed in is the
  // only thing left to refuse.
  const std::vector<uint8_t> bytes(static_cast<size_t>(PageLength(30)), 0);
  auto slots = Slots();
  int16_t count = -1;
  EXPECT_EQ(DecodePageSlots(bytes, 0, ChildRange{9, 1}, slots, &count), Fault::kKeyLength);
  EXPECT_EQ(DecodePageSlots(bytes, 31, ChildRange{9, 1}, slots, &count), Fault::kKeyLength);
}

// Here leftChild has its own field and the items start at index 0, not 1 as in the slots. No child
// range is passed, so children come back as stored. The 30 bytes of the packed page are enough
// without the rest of the page.
TEST(Page, DecodesEveryFieldAsStored) {
  const Decoded<Page> d = DecodePage(B(kPage), 3);
  ASSERT_TRUE(d.ok()) << FaultName(d.fault);
  const Page& p = d.value;
  EXPECT_EQ(p.item_count, 2);
  EXPECT_EQ(p.left_child, 4);
  ASSERT_EQ(p.items.size(), 2u);
  EXPECT_EQ(p.items[0].rec, 7);
  EXPECT_EQ(p.items[0].child, 5);
  EXPECT_EQ(p.items[0].stored_length, 2);
  EXPECT_EQ(p.items[0].text, "AB");
  EXPECT_EQ(p.items[1].rec, 0x01020304);
  EXPECT_EQ(p.items[1].text, "ABC");
}

// Only the items are given and item_count is not set, yet the head must hold 2: the count written
// follows from the items.
TEST(Page, EncodesAWholePageWithZerosAfterTheItems) {
  Page p;
  p.left_child = 4;
  p.items = {Item{7, 5, 2, "AB"}, Item{0x01020304, 6, 3, "ABC"}};
  const std::string bytes = EncodePage(p, 3, PageLength(3));
  ASSERT_EQ(bytes.size(), static_cast<size_t>(PageLength(3)));
  EXPECT_EQ(bytes.substr(0, kPage.size()), kPage);
  // From byte 30 to the end at 750 no byte other than zero may be found.
  EXPECT_EQ(bytes.find_first_not_of('\0', kPage.size()), std::string::npos);
}

TEST(Page, DamagedPagesAreReadAsFarAsTheyGoWithTheFault) {
  struct Case {
    const char* what;
    std::string bytes;
    Fault fault;
    int16_t item_count;
    size_t items;
  } cases[] = {
      {"no head", std::string("\x01\0\0", 3), Fault::kTruncated, 0, 0},
      {"negative item count", Le16(-4) + Le32(0) + kPage.substr(6), Fault::kItemCount, -4, 0},
      {"item count 63, bytes for 2", Le16(63) + Le32(0) + kPage.substr(6), Fault::kItemCount, 63, 2},
      {"three items, bytes for two", Le16(3) + kPage.substr(2), Fault::kTruncated, 3, 2},
      {"stored length 200", kPage.substr(0, 6) + Le32(1) + Le32(0) + '\xC8' + "XYZ",
       Fault::kKeyLength, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = B(c.bytes);
    // Unlike the slot decoder, which reports no items for a refused page, this one keeps what it
    // could read next to the fault.
    const Decoded<Page> d = DecodePage(bytes, 3);
    // Where two things are wrong, the earlier one is reported. In the last row the head announces
    // two items and the bytes end after one, but the length 200 in the first item is met before
    // the missing second.
    EXPECT_EQ(d.fault, c.fault);
    EXPECT_EQ(d.value.item_count, c.item_count);
    EXPECT_EQ(d.value.items.size(), c.items);
  }
  // A stored length above K keeps the byte as stored and K characters.
  const std::string bytes = kPage.substr(0, 6) + Le32(1) + Le32(0) + '\xC8' + "XYZ";
  // The byte 0xC8 is 200, while K = 3 leaves room for three characters, so the text ends there and
  // does not run on past the item.
  const Decoded<Page> d = DecodePage(B(bytes), 3);
  ASSERT_EQ(d.value.items.size(), 1u);
  EXPECT_EQ(d.value.items[0].stored_length, 200);
  EXPECT_EQ(d.value.items[0].text, "XYZ");
}

TEST(Page, AtMostSixtyTwoItemsAreRead) {
  // All 100 items are really there, 6 + 100 * 12 bytes, so it is the limit of 62 that ends the
  // reading and not the end of the bytes.
  std::string bytes = Le16(100) + Le32(0);
  for (int j = 0; j < 100; ++j) bytes += Le32(j) + Le32(0) + '\x01' + "Q\0\0";
  const Decoded<Page> d = DecodePage(B(bytes), 3);
  EXPECT_EQ(d.fault, Fault::kItemCount);
  EXPECT_EQ(d.value.items.size(), 62u);
}

// The record number decides only between equal texts, and only with duplicates allowed. For 0x8E
// against "Z" the bytes are 142 and 90, so the first sorts after; read as signed, 0x8E would be
// -114 and sort before.
TEST(CompareEntries, BytesUnsignedThenLengthThenRecordNumber) {
  struct Case {
    std::string a;
    int32_t rec_a;
    std::string b;
    int32_t rec_b;
    bool duplicates;
    int expected;
  } cases[] = {
      {"A", 1, "B", 1, false, -1},
      {"\x7F", 1, "\x80", 1, false, -1},  // unsigned: 0x80 sorts after 0x7F
      {"\x8E", 1, "Z", 1, false, 1},
      {"AB", 1, "ABC", 1, false, -1},     // a prefix first
      {"", 5, "A", 1, false, -1},
      {"AB", 9, "AB", 3, false, 0},       // without duplicates the text alone decides
      {"AB", 9, "AB", 3, true, 1},
      {"AB", 3, "AB", 9, true, -1},
      {"AB", 3, "AB", 3, true, 0},
  };
  for (const Case& c : cases) {
    // The result is compared exactly, so it must be -1, 0 or 1 and not just have the right sign.
    EXPECT_EQ(CompareEntries(c.a, c.rec_a, c.b, c.rec_b, c.duplicates), c.expected)
        << c.a << " " << c.rec_a << " / " << c.b << " " << c.rec_b;
  }
}

}  // namespace
}  // namespace keyrental::codec::testing
