// The redo journal's format and replay, and the overlay that holds a
// journaled transaction's writes back from its files.
#include <cstring>
#include <string>
#include <vector>

#include "recordmgr/internal.h"
#include "rm_fixture.h"

namespace keyrental::recordmgr::testing {
namespace {

std::vector<uint8_t> B(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> Le(uint64_t v, int bytes) {
  std::vector<uint8_t> out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(JournalFormatTest, HeaderAndEntryBytesAreAsDescribed) {
  // The CRC is the common CRC-32 (its check value).
  EXPECT_EQ(Crc32(B("123456789")), 0xCBF43926u);

  std::vector<uint8_t> header = Cat({B("KRDESKJL"), Le(1, 4), Le(0, 4), Le(7, 8)});
  std::vector<uint8_t> with_crc = Cat({header, Le(Crc32(header), 4)});
  EXPECT_EQ(EncodeJournalHeader(7), with_crc);
  uint64_t epoch = 0;
  EXPECT_TRUE(DecodeJournalHeader(with_crc, &epoch));
  EXPECT_EQ(epoch, 7u);
  with_crc[17] ^= 1;
  EXPECT_FALSE(DecodeJournalHeader(with_crc, &epoch)) << "a torn header must not give an epoch";

  const std::vector<JournalImage> images = {
      {JournalImage::kFlag, "C:\\A.DAT", 0, {}},
      {JournalImage::kWrite, "C:\\A.DAT", 0x30, B("xy")},
      {JournalImage::kTruncate, "C:\\A.IX", 0x400, {}},
  };
  std::vector<uint8_t> body = Cat({Le(2, 8), Le(1, 4), Le(20 + 18 + 20 + 17 + 4, 4), Le(3, 4),
                                   Le(3, 1), Le(8, 1), B("C:\\A.DAT"), Le(0, 4), Le(0, 4),
                                   Le(1, 1), Le(8, 1), B("C:\\A.DAT"), Le(0x30, 4), Le(2, 4), B("xy"),
                                   Le(2, 1), Le(7, 1), B("C:\\A.IX"), Le(0x400, 4), Le(0, 4)});
  std::vector<uint8_t> entry = Cat({body, Le(Crc32(body), 4)});
  EXPECT_EQ(EncodeJournalEntry(2, 1, images), entry);

  std::vector<JournalImage> decoded;
  size_t length = 0;
  ASSERT_TRUE(DecodeJournalEntry(entry, 2, 1, &decoded, &length));
  EXPECT_EQ(length, entry.size());
  ASSERT_EQ(decoded.size(), 3u);
  EXPECT_EQ(decoded[1].name, "C:\\A.DAT");
  EXPECT_EQ(decoded[1].offset, 0x30u);
  EXPECT_EQ(decoded[1].bytes, B("xy"));
  EXPECT_EQ(decoded[2].kind, JournalImage::kTruncate);
}

// An entry counts only whole, of the epoch asked and in its place in the
// sequence: a torn one (any prefix, any byte changed), one of an older
// epoch or one out of sequence is not taken.
TEST(JournalFormatTest, TornStaleAndOutOfSequenceEntriesAreNotTaken) {
  const std::vector<JournalImage> images = {{JournalImage::kWrite, "C:\\A.DAT", 512, B("record bytes")}};
  const std::vector<uint8_t> entry = EncodeJournalEntry(9, 3, images);
  std::vector<JournalImage> decoded;
  size_t length = 0;
  EXPECT_TRUE(DecodeJournalEntry(entry, 9, 3, &decoded, &length));
  EXPECT_FALSE(DecodeJournalEntry(entry, 8, 3, &decoded, &length)) << "stale epoch";
  EXPECT_FALSE(DecodeJournalEntry(entry, 10, 3, &decoded, &length));
  EXPECT_FALSE(DecodeJournalEntry(entry, 9, 2, &decoded, &length)) << "out of sequence";
  for (size_t cut = 0; cut < entry.size(); ++cut) {
    EXPECT_FALSE(DecodeJournalEntry(std::span<const uint8_t>(entry.data(), cut), 9, 3, &decoded, &length))
        << "torn after " << cut << " bytes";
  }
  for (size_t at = 0; at < entry.size(); ++at) {
    std::vector<uint8_t> changed = entry;
    changed[at] ^= 0x40;
    EXPECT_FALSE(DecodeJournalEntry(changed, 9, 3, &decoded, &length)) << "byte " << at << " changed";
  }
}

class JournalReplayTest : public RecordManagerTest {
 protected:
  // A register of 40-byte records with two posts, closed, its update flag
  // `flag` (1 as a window leaves it).
  void MakeRegister(const std::string& name, char flag) {
    Fileblock* fb = CreateAndOpen(name, 40, {{6, false}});
    ASSERT_TRUE(LockFileblock(fb).ok());
    for (int i = 1; i <= 2; ++i) {
      int32_t rec = 0;
      ASSERT_TRUE(AddRecord(fb, rec, Record(40, "post" + std::to_string(i))).ok());
      ASSERT_TRUE(AddKey(fb, 1, rec, Text(i)).ok());
    }
    ASSERT_TRUE(UnlockFileblock(fb).ok());
    Close(fb);
    Bytes dat = ReadFile(name + ".DAT");
    dat[20] = flag;
    WriteFile(name + ".DAT", dat);
  }
  // Writes the journal: the header of `epoch`, then the entries given, each
  // followed by the next (the bytes of a torn or stale one as they are).
  void WriteJournal(uint64_t epoch, const std::vector<std::vector<uint8_t>>& entries) {
    std::vector<uint8_t> bytes = EncodeJournalHeader(epoch);
    bytes.resize(static_cast<size_t>(kJournalHeaderSize), 0);
    for (const auto& e : entries) bytes.insert(bytes.end(), e.begin(), e.end());
    bytes.resize(static_cast<size_t>(kJournalCapacity), 0);
    WriteFile("DESK.JNL", Bytes(bytes.begin(), bytes.end()));
  }
  static std::vector<JournalImage> Put(const std::string& name, uint32_t offset, const std::string& text) {
    return {{JournalImage::kFlag, "C:\\DB\\" + name + ".DAT", 0, {}},
            {JournalImage::kWrite, "C:\\DB\\" + name + ".DAT", offset, B(text)}};
  }
  uint64_t Epoch() const {
    Bytes j = ReadFile("DESK.JNL");
    uint64_t epoch = 0;
    EXPECT_TRUE(DecodeJournalHeader(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(j.data()), 28), &epoch));
    return epoch;
  }
  std::string At(const std::string& file, size_t offset, size_t n) const { return ReadFile(file).substr(offset, n); }
};

// The live entries go in in order; the torn entry after them, and the entry
// of an older epoch after that, are left. The journal is emptied (epoch
// bumped) and the flag cleared; a second replay changes nothing.
TEST_F(JournalReplayTest, ReplayAppliesTheLiveEntriesInOrderAndIsIdempotent) {
  MakeRegister("R", 1);
  const uint32_t second = 2 * 40 + 4;  // record 2's fields
  std::vector<uint8_t> torn = EncodeJournalEntry(5, 3, Put("R", second, "TORN"));
  torn.resize(torn.size() - 3);
  WriteJournal(5, {EncodeJournalEntry(5, 1, Put("R", second, "one")),
                   EncodeJournalEntry(5, 2, Put("R", second + 1, "TWO")), torn,
                   EncodeJournalEntry(4, 4, Put("R", second, "stale"))});
  ASSERT_TRUE(ReplayJournal("C:\\DB\\DESK.JNL").ok()) << ErrorNumber();
  EXPECT_EQ(At("R.DAT", second, 5), "oTWO2");  // "post2" under "one", then "TWO"
  EXPECT_EQ(ReadFile("R.DAT")[20], 0);
  EXPECT_EQ(Epoch(), 6u);
  const Bytes after = ReadFile("R.DAT");
  ASSERT_TRUE(ReplayJournal("C:\\DB\\DESK.JNL").ok()) << ErrorNumber();
  EXPECT_EQ(ReadFile("R.DAT"), after);
  EXPECT_EQ(Epoch(), 6u);
  Fileblock* fb = nullptr;
  EXPECT_TRUE(OpenFileblock(fb, "C:\\DB\\R").ok()) << "the replayed register opens clean: " << ErrorNumber();
  if (fb != nullptr) Close(fb);
}

// A replay cut short (some images in place, the flag still 1, the epoch
// not bumped) is replayed again to the same end. A register whose flag is
// 0 was mended without the journal (a rebuild): its images are passed over.
TEST_F(JournalReplayTest, AReplayCutShortEndsTheSameAndAMendedRegisterIsLeftAlone) {
  MakeRegister("R", 1);
  MakeRegister("S", 0);
  const uint32_t at = 2 * 40 + 4;
  std::vector<JournalImage> both = Put("R", at, "rrr");
  for (const JournalImage& image : Put("S", at, "sss")) both.push_back(image);
  WriteJournal(3, {EncodeJournalEntry(3, 1, both), EncodeJournalEntry(3, 2, Put("R", at, "R2"))});
  const Bytes s_before = ReadFile("S.DAT");
  // The first image of the first entry already in place, as a cut would leave it.
  Bytes r = ReadFile("R.DAT");
  std::memcpy(r.data() + at, "rrr", 3);
  WriteFile("R.DAT", r);
  ASSERT_TRUE(ReplayJournal("C:\\DB\\DESK.JNL").ok()) << ErrorNumber();
  EXPECT_EQ(At("R.DAT", at, 3), "R2r");
  EXPECT_EQ(ReadFile("R.DAT")[20], 0);
  EXPECT_EQ(ReadFile("S.DAT"), s_before) << "a register at flag 0 was written by the replay";
}

// The station that wrote the journal died before it posted its last
// transaction, and this station has the register open with its headers
// from before it: the replay tells every station that everything changed,
// so the next lock takes the replayed header over instead of working on
// (and writing back) the old one.
TEST_F(JournalReplayTest, AReplayMakesEveryStationWithTheRegisterOpenReadItAgain) {
  MakeRegister("R", 0);
  Fileblock* fb = nullptr;
  ASSERT_TRUE(OpenFileblock(fb, "C:\\DB\\R").ok()) << ErrorNumber();
  int32_t used = 0;
  ASSERT_TRUE(UsedRecords(fb, used).ok());
  ASSERT_EQ(used, 2);
  // The dead station's window: the flag 1 on the disk, its entry a third
  // record (a copy of the second) and the header's allocCount 3.
  Bytes dat = ReadFile("R.DAT");
  dat[20] = 1;
  WriteFile("R.DAT", dat);
  const std::string data = "C:\\DB\\R.DAT";
  std::vector<uint8_t> record(dat.begin() + 80, dat.begin() + 120);
  const std::vector<JournalImage> images = {{JournalImage::kFlag, data, 0, {}},
                                            {JournalImage::kWrite, data, 120, record},
                                            {JournalImage::kWrite, data, 8, Le(3, 4)}};
  WriteJournal(7, {EncodeJournalEntry(7, 1, images)});
  ASSERT_TRUE(ReplayJournal("C:\\DB\\DESK.JNL").ok()) << ErrorNumber();
  ASSERT_EQ(ReadFile("R.DAT")[20], 0);
  ASSERT_TRUE(LockFileblock(fb).ok()) << ErrorNumber();
  ASSERT_TRUE(UsedRecords(fb, used).ok());
  EXPECT_EQ(used, 3) << "the open register kept its header from before the replay";
  ASSERT_TRUE(UnlockFileblock(fb).ok());
  Close(fb);
}

TEST_F(JournalReplayTest, NoJournalNothingToDo) {
  MakeRegister("R", 1);
  const Bytes before = ReadFile("R.DAT");
  EXPECT_TRUE(ReplayJournal("C:\\DB\\DESK.JNL").ok());
  EXPECT_EQ(ReadFile("R.DAT"), before);
  EXPECT_FALSE(Exists("DESK.JNL"));
}

// A journal sync that fails fails its transaction, and from then on the
// window writes nothing: a later change of its register is reported lost,
// not stored, and the files with the journal hold what was reported (the
// next open replays it).
TEST_F(JournalReplayTest, AFailedJournalSyncFailsItsTransactionAndTheWindowWritesNothingMore) {
  Fileblock* fb = CreateAndOpen("W", 40, {{6, false}});
  Fileblock* unit[] = {fb};
  const std::string journal = JournalNameFor("C:\\DB\\W");
  auto add = [&](const std::string& tag) {
    int32_t rec = 0;
    return AddRecord(fb, rec, Record(40, tag)).ok() && AddKey(fb, 1, rec, tag.substr(0, 6)).ok();
  };
  ASSERT_TRUE(LockFileblock(fb).ok());
  ASSERT_TRUE(BeginChanges(unit, journal).ok());
  ASSERT_TRUE(add("first1"));
  ASSERT_TRUE(UnlockTogether(unit).ok()) << ErrorNumber();

  platform::FaultInjectingFiles faults(platform::Files());
  platform::SetFiles(&faults);
  ASSERT_TRUE(LockFileblock(fb).ok());
  ASSERT_TRUE(BeginChanges(unit, journal).ok());
  ASSERT_TRUE(add("second"));
  faults.Arm({platform::FaultInjectingFiles::Op::kSync, 1, platform::kDosDriveNotReady});
  EXPECT_FALSE(UnlockTogether(unit).ok()) << "a transaction whose journal sync failed was reported stored";
  faults.Disarm();
  ASSERT_TRUE(LockFileblock(fb).ok());
  ASSERT_TRUE(add("third3"));
  EXPECT_FALSE(UnlockFileblock(fb).ok()) << "a change the failed window cannot write was reported stored";
  EXPECT_FALSE(CheckpointJournal().ok()) << "the failed window was settled";
  platform::SetFiles(nullptr);
  Close(fb);
  EXPECT_EQ(ReadFile("W.DAT")[20], 1) << "the failed window cleared its flag";

  // The next open replays the journal: the first transaction, neither of
  // the others (the second's entry reached the file unsynced, so it is
  // replayed too when it is whole: both outcomes are allowed for it).
  ASSERT_TRUE(ReplayJournal(journal).ok()) << ErrorNumber();
  ASSERT_TRUE(OpenFileblock(fb, "C:\\DB\\W").ok()) << ErrorNumber();
  int32_t used = 0;
  ASSERT_TRUE(UsedRecords(fb, used).ok());
  EXPECT_GE(used, 1);
  EXPECT_LE(used, 2);
  std::vector<char> record(40);
  ASSERT_TRUE(GetRecord(fb, 1, record).ok());
  EXPECT_EQ(std::string(record.data() + 4, 6), "first1");
  Close(fb);
}

// While the overlay is on, the file is untouched and every read sees the
// writes: patched bytes, a file grown only in the overlay with its new
// length and zeros in the hole, a truncation. Mapped reads never give
// bytes the overlay changed. The flush writes exactly that into the file.
TEST_F(JournalReplayTest, OverlayReadsSeeTheHeldWritesAndTheFlushWritesThem) {
  WriteFile("O.BIN", "abcdefgh");
  FileRecord file;
  file.name = "C:\\DB\\O.BIN";
  ASSERT_EQ(OpenFile(file, false), 0);
  ASSERT_EQ(StartOverlay(file), 0);
  EXPECT_FALSE(OverlayHolds(file));
  ASSERT_EQ(WriteAt(file, 2, "XY", 2), 0);
  ASSERT_EQ(WriteAt(file, 12, "Z", 1), 0);
  ASSERT_EQ(FillAt(file, 6, 1), 0);
  EXPECT_TRUE(OverlayHolds(file));
  EXPECT_EQ(ReadFile("O.BIN"), "abcdefgh") << "the file was written while the overlay held the writes";

  struct Case {
    int64_t offset;
    size_t count;
    std::string want;  // what a read returns (shorter at the end of the file)
  } cases[] = {
      {0, 13, std::string("abXYef") + '\0' + "h" + std::string(4, '\0') + "Z"},
      {3, 2, "Ye"},
      {0, 2, "ab"},
      {4, 2, "ef"},
      {7, 3, std::string("h") + '\0' + '\0'},
      {10, 10, std::string(2, '\0') + "Z"},
      {13, 4, ""},
  };
  for (const Case& c : cases) {
    std::string buffer(c.count, '?');
    size_t done = 0;
    ASSERT_EQ(ReadSome(file, c.offset, buffer.data(), c.count, &done), 0);
    EXPECT_EQ(buffer.substr(0, done), c.want) << "at " << c.offset;
    std::string mapped(c.count, '?');
    for (int again = 0; again < kReadsBeforeMapping; ++again) {
      if (ReadMapped(file, c.offset, mapped.data(), c.count)) {
        EXPECT_EQ(mapped, c.want) << "mapped at " << c.offset;
      }
    }
  }
  int64_t size = 0;
  ASSERT_EQ(FileSize(file, &size), 0);
  EXPECT_EQ(size, 13);
  std::string whole(13, '?');
  EXPECT_EQ(ReadAt(file, 0, whole.data(), 14), kErrFileRead) << "a read past the overlay's end is short";

  ASSERT_EQ(TruncateAt(file, 4), 0);
  ASSERT_EQ(WriteAt(file, 6, "Q", 1), 0);
  ASSERT_EQ(FileSize(file, &size), 0);
  EXPECT_EQ(size, 7);
  std::string cut(7, '?');
  ASSERT_EQ(ReadAt(file, 0, cut.data(), 7), 0);
  EXPECT_EQ(cut, std::string("abXY") + '\0' + '\0' + "Q");
  EXPECT_EQ(ReadFile("O.BIN"), "abcdefgh");

  ASSERT_EQ(FlushOverlay(file), 0);
  EXPECT_FALSE(file.overlay.active);
  EXPECT_EQ(ReadFile("O.BIN"), cut);
  EXPECT_GT(file.unsynced_writes, 0) << "the flushed writes are not counted for the next sync";

  // Dropped: nothing of it reaches the file.
  ASSERT_EQ(StartOverlay(file), 0);
  ASSERT_EQ(WriteAt(file, 0, "gone", 4), 0);
  DropOverlay(file);
  std::string back(7, '?');
  ASSERT_EQ(ReadAt(file, 0, back.data(), 7), 0);
  EXPECT_EQ(back, cut);
  EXPECT_EQ(CloseFile(file), 0);
}

}  // namespace
}  // namespace keyrental::recordmgr::testing
