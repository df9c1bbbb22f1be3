// Fuzz target: the record manager on arbitrary data, index and dialog files.
//
// Input: byte 0 chooses the ring (8 or 13 buffers); bytes 1-2, 3-4 and 5
// give the lengths of the data file (< 8192), the index file (< 32768) and
// the dialog file (< 256, 0 = none) that follow; the rest is a script of
// operations: walks, searches, neighbours, adds and deletes of keys (under
// the lock), record operations, flushes and the integrity check, each on a
// key number taken from the script (invalid ones included).
//
// Properties: nothing crashes or hangs; every failure is a number of the
// table (ErrorMessage not empty); the Fileblock always closes; no handle is
// left open.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_program.h"
#include "recordmgr/check.h"
#include "recordmgr/recordmgr.h"

namespace rm = keyrental::recordmgr;
using keyrental::fuzz::Require;

namespace {

struct Script {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool done() const { return at >= size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  std::string Text() {
    size_t n = Byte() % 34;  // up to 33: texts beyond 30 are cut
    std::string text;
    while (n-- > 0 && !done()) text.push_back(static_cast<char>(Byte()));
    return text;
  }
  int32_t Number() { return static_cast<int32_t>(Byte() | Byte() << 8) - 8; }
};

void RequireStatus() {
  if (!rm::OkFlag()) Require(!rm::ErrorMessage(rm::ErrorNumber()).empty(), "every error number is in the table");
}

// The result of a call: its number is in the table, and the described flag
// and number report the same.
rm::Status Check(rm::Status status) {
  Require(status.ok() == rm::OkFlag() && status.error == (status.ok() ? 0 : rm::ErrorNumber()),
          "OkFlag and ErrorNumber report the last result");
  RequireStatus();
  return status;
}

void RunScript(rm::Fileblock* fb, Script& s) {
  const int keys = rm::KeyCount(fb);
  const int32_t length = rm::RecordLength(fb);
  std::string record(length > 0 && length <= 4096 ? static_cast<size_t>(length) : 0, '\0');
  for (int step = 0; step < 200 && !s.done(); ++step) {
    const uint8_t op = s.Byte();
    const int key = s.Byte() % (keys + 2);
    int32_t rec = 0;
    std::string text;
    switch (op % 10) {
      case 0:
        (void)Check(rm::ClearKey(fb, key));
        break;
      case 1:
      case 2:
        for (int n = 1 + s.Byte() % 32; n > 0; --n) {
          rec = s.Number();
          (void)Check(op % 10 == 1 ? rm::NextKey(fb, key, rec, text) : rm::PrevKey(fb, key, rec, text));
          RequireStatus();
          if (!rm::OkFlag()) break;
          Require(text.size() <= 30, "key texts are at most 30 characters");
        }
        break;
      case 3:
        text = s.Text();
        (void)Check(rm::SearchKey(fb, key, rec, text));
        break;
      case 4:
      case 5:
        rec = s.Number();
        text = s.Text();
        (void)Check(rm::LockFileblock(fb));
        (void)Check(op % 10 == 4 ? rm::AddKey(fb, key, rec, text) : rm::DeleteKey(fb, key, rec, text));
        RequireStatus();
        (void)Check(rm::UnlockFileblock(fb));
        break;
      case 6:
        rec = s.Number();
        text = s.Text();
        (void)Check(rm::FindKeyAndRef(fb, key, rec, text, static_cast<int16_t>(s.Byte() % 3) - 1));
        break;
      case 7:
        rec = s.Number();
        text = s.Text();
        (void)Check(rm::LocateKey(fb, key, rec, text));
        break;
      case 8:
        if (record.empty()) break;
        rec = s.Number();
        (void)Check(rm::LockFileblock(fb));
        switch (s.Byte() % 4) {
          case 0: (void)Check(rm::AddRecord(fb, rec, record)); break;
          case 1: (void)Check(rm::DeleteRecord(fb, rec)); break;
          case 2: (void)Check(rm::PutRecord(fb, rec, record)); break;
          default: (void)Check(rm::GetRecord(fb, rec, record)); break;
        }
        RequireStatus();
        (void)Check(rm::UnlockFileblock(fb));
        break;
      default: {
        (void)Check(rm::EnableSequentialAccess(fb, key));
        (void)Check(rm::FlushAll(fb));
        std::string problem;
        rm::CheckFileblock(fb, &problem);
        int32_t used = 0;
        (void)Check(rm::UsedRecords(fb, used));
        break;
      }
    }
    RequireStatus();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  keyrental::fuzz::FuzzProgram program(false);
  Require(rm::InitNetwork(false).ok(), "single-user mode");
  const int buffers = data[0] % 2 == 0 ? 8 : 13;
  Require(rm::InitPageBuffers(rm::FreeMemory() - buffers * rm::kPageBufferBytes).ok(),
          "the page ring starts");
  Script s{data, size, 6};
  auto take = [&](size_t n) {
    std::string bytes;
    while (n-- > 0 && !s.done()) bytes.push_back(static_cast<char>(s.Byte()));
    return bytes;
  };
  size_t data_length = (data[1] | data[2] << 8) % 8192;
  size_t index_length = (data[3] | data[4] << 8) % 32768;
  size_t dialog_length = data[5];
  program.files().AddDirectory("C:\\DB");
  program.files().Put("C:\\DB\\F.DAT", take(data_length));
  program.files().Put("C:\\DB\\F.IX", take(index_length));
  if (dialog_length > 0) program.files().Put("C:\\DB\\F.DIA", take(dialog_length));

  rm::Fileblock* fb = nullptr;
  (void)Check(rm::OpenFileblock(fb, "C:\\DB\\F"));
  RequireStatus();
  if (rm::OkFlag()) {
    RunScript(fb, s);
    (void)Check(rm::UnlockAllFileblocks());
    (void)Check(rm::CloseFileblock(fb));
    RequireStatus();
    Require(fb == nullptr, "the Fileblock closes");
  } else {
    Require(fb == nullptr, "a failed open leaves no Fileblock");
  }
  Require(program.files().OpenHandles() == 0, "no file stays open");
  return 0;
}
