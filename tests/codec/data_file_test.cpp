// Data file header and chain links: fixture bytes decode to the fields the
// layout names and encode back; damaged headers are refused with the fault.
#include "codec/data_file.h"

#include <gtest/gtest.h>

#include "codec_bytes.h"

namespace keyrental::codec::testing {
namespace {

// firstFree 7, freeCount 2, allocCount 300, recordLength 0x1234,
// keyCount 0x0103 stored (3 counts), update flag 1.
const std::string kHeader("\x07\0\0\0" "\x02\0\0\0" "\x2C\x01\0\0" "\x34\x12\0\0"
                          "\x03\x01\0\0" "\x01",
                          21);

// Five little-endian 32-bit values lie at offsets 0, 4, 8, 12 and 16, and the flag byte at 20, 21
// bytes in all. The bytes 2C 01 00 00 give 0x012C, which is 300.
TEST(DataHeader, DecodesTheFieldsAtTheirOffsets) {
  const Decoded<DataHeader> d = DecodeDataHeader(B(kHeader));
  ASSERT_TRUE(d.ok()) << FaultName(d.fault);
  EXPECT_EQ(d.value.first_free, 7);
  EXPECT_EQ(d.value.free_count, 2);
  EXPECT_EQ(d.value.alloc_count, 300);
  EXPECT_EQ(d.value.record_length, 0x1234);
  // The stored value is kept whole beside the reduced one: 0x0103 is 259, but its low byte gives 3
  // keys.
  EXPECT_EQ(d.value.stored_key_count, 0x0103);
  EXPECT_EQ(d.value.key_count, 3) << "only the low byte counts";
  EXPECT_EQ(d.value.update_flag, 1);
}

TEST(DataHeader, EncodesTheSameBytes) {
  // Both key counts are filled in, yet the expected bytes are 03 01 00 00. The encoder must write
  // the stored count; writing the reduced one would lose the 01 and break the round trip.
  DataHeader h{7, 2, 300, 0x1234, 0x0103, 3, 1};
  uint8_t out[kDataHeaderSize];
  EncodeDataHeader(h, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), sizeof out), kHeader);
}

// The value -1 marks an empty chain and goes with a free count of 0. Record length 21 is accepted
// here while 20 is refused below, so this is the smallest valid length.
TEST(DataHeader, AnEmptyFileblockHeader) {
  // As CreateFileblock writes it: no deleted records, none handed out.
  const std::string bytes("\xFF\xFF\xFF\xFF" "\0\0\0\0" "\0\0\0\0" "\x15\0\0\0" "\x02\0\0\0" "\0", 21);
  const Decoded<DataHeader> d = DecodeDataHeader(B(bytes));
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.value.first_free, -1);
  EXPECT_EQ(d.value.record_length, 21);
  EXPECT_EQ(d.value.key_count, 2);
}

// Apart from the two short inputs, each case is a full 21-byte header with one rule broken. The
// flag is appended as a char because a "\0" literal would add nothing to the string, leaving 20
// bytes and a truncation fault instead.
TEST(DataHeader, DamagedHeadersAreRefusedWithTheirFault) {
  struct Case {
    const char* what;
    std::string bytes;
    Fault fault;
  } cases[] = {
      {"cut short", kHeader.substr(0, 20), Fault::kTruncated},
      {"empty", "", Fault::kTruncated},
      {"record length 20", Le32(-1) + Le32(0) + Le32(0) + Le32(20) + Le32(1) + '\0',
       Fault::kRecordLength},
      {"record length negative", Le32(-1) + Le32(0) + Le32(0) + Le32(-100) + Le32(1) + '\0',
       Fault::kRecordLength},
      {"freeCount above allocCount", Le32(3) + Le32(5) + Le32(4) + Le32(30) + Le32(1) + '\0',
       Fault::kChain},
      {"allocCount negative", Le32(-1) + Le32(0) + Le32(-1) + Le32(30) + Le32(1) + '\0',
       Fault::kChain},
      {"freeCount negative", Le32(-1) + Le32(-1) + Le32(5) + Le32(30) + Le32(1) + '\0',
       Fault::kChain},
      {"no chain but freeCount 1", Le32(-1) + Le32(1) + Le32(5) + Le32(30) + Le32(1) + '\0',
       Fault::kChain},
      {"chain starts at 0", Le32(0) + Le32(1) + Le32(5) + Le32(30) + Le32(1) + '\0',
       Fault::kChain},
      {"chain but freeCount 0", Le32(4) + Le32(0) + Le32(5) + Le32(30) + Le32(1) + '\0',
       Fault::kChain},
      {"update flag 2", Le32(-1) + Le32(0) + Le32(5) + Le32(30) + Le32(1) + '\x02', Fault::kFlag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = B(c.bytes);  // exactly this long: ASan sees an overread
    EXPECT_EQ(DecodeDataHeader(bytes).fault, c.fault);
  }
}

TEST(DataHeader, FieldsOfADamagedHeaderAreStillReported) {
  // Two rules are broken at once: free count 5 exceeds alloc count 4, and the flag is 7. The chain
  // fault is the one reported, so the order of the checks matters. The key count still decodes
  // from 0x0265 to 0x65.
  const std::string bytes = Le32(3) + Le32(5) + Le32(4) + Le32(30) + Le32(0x0265) + '\x07';
  const Decoded<DataHeader> d = DecodeDataHeader(B(bytes));
  EXPECT_EQ(d.fault, Fault::kChain);
  EXPECT_EQ(d.value.free_count, 5);
  EXPECT_EQ(d.value.alloc_count, 4);
  EXPECT_EQ(d.value.key_count, 0x65);
  EXPECT_EQ(d.value.update_flag, 7);
}

TEST(DataHeader, ADeletedRecordMayLieBeyondAllocCount) {
  // A delete does not test the record number, so the data file's chain may
  // start past allocCount; an index's may not (index_file_test).
  const std::string bytes = Le32(9) + Le32(1) + Le32(4) + Le32(30) + Le32(0) + '\0';
  EXPECT_TRUE(DecodeDataHeader(B(bytes)).ok());
}

// The flag decides only whether the start may exceed the alloc count: 11 of 10 fails with it and
// passes without it. The limit is inclusive, so 10 of 10 fits. A start below -1 is refused even
// without the flag.
TEST(ChainCounts, FitTogetherOrNot) {
  struct Case {
    ChainCounts counts;
    bool within_alloc;
    Fault fault;
  } cases[] = {
      {{-1, 0, 0}, true, Fault::kNone},        {{-1, 0, 10}, true, Fault::kNone},
      {{4, 1, 10}, true, Fault::kNone},        {{10, 10, 10}, true, Fault::kNone},
      {{11, 1, 10}, true, Fault::kChain},      {{11, 1, 10}, false, Fault::kNone},
      {{-2, 1, 10}, false, Fault::kChain},     {{-1, 11, 10}, false, Fault::kChain},
      {{INT32_MIN, 0, 0}, false, Fault::kChain},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckChain(c.counts, c.within_alloc), c.fault)
        << c.counts.first_free << " " << c.counts.free_count << " " << c.counts.alloc_count;
  }
}

TEST(ChainLink, FourBytesLittleEndian) {
  EXPECT_EQ(DecodeChainLink(B("\xFF\xFF\xFF\xFF", 4)).value, -1);
  // Only the first four bytes are read, lowest first, so 01 02 03 04 becomes 0x04030201 and the
  // text after them has no effect.
  EXPECT_EQ(DecodeChainLink(B("\x01\x02\x03\x04" "rest", 8)).value, 0x04030201);
  EXPECT_EQ(DecodeChainLink(B("\x01\x02\x03", 3)).fault, Fault::kTruncated);
  uint8_t out[4];
  EncodeChainLink(0x7F000102, out);
  // The length is given explicitly because the third byte is zero and would otherwise end the
  // expected string after two bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), std::string("\x02\x01\x00\x7F", 4));
}

}  // namespace
}  // namespace keyrental::codec::testing
