// Fuzz target: the key decoder (terminal bytes -> DOS key bytes).
//
// The input is what a terminal could send. Each byte is offered with the
// pause that follows it taken from the next input byte (a byte at or above
// 0xF0 marks "nothing follows within the short wait" before the byte after
// it), so both an escape sequence arriving in one piece and ESC typed alone
// are reached. Properties: every result is a sequence of whole DOS keys
// (ordinary bytes, or 0 and a scan code); each key consumes at least one byte (the decoder never stalls
// on its input); only a key's first byte is waited for; the decoder never
// reads after the source said "no more".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "fuzz_program.h"
#include "platform/keys.h"

using keyrental::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Split the input into the bytes and the pauses after them.
  std::vector<uint8_t> bytes;
  std::vector<bool> pause_after;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] >= 0xF0 && !bytes.empty() && i + 1 < size) {
      pause_after.back() = true;
      continue;
    }
    bytes.push_back(data[i]);
    pause_after.push_back(false);
  }
  size_t next = 0;
  bool ended = false;
  int blocking_reads = 0;  // of the key being decoded
  keyrental::platform::ByteSource source = [&](bool wait) -> std::optional<uint8_t> {
    Require(!ended, "no read after the end of input was reported");
    if (wait) Require(++blocking_reads == 1, "one blocking read per key, for its first byte");
    if (next >= bytes.size()) {
      if (wait) ended = true;
      return std::nullopt;
    }
    if (!wait && next > 0 && pause_after[next - 1]) return std::nullopt;
    return bytes[next++];
  };
  while (next < bytes.size()) {
    size_t before = next;
    blocking_reads = 0;
    std::vector<uint8_t> key = keyrental::platform::DecodeKey(source);
    Require(next > before, "every key consumes input");
    // A byte that breaks off a sequence starts the next key in the same
    // call (ESC ESC gives Esc and what follows), so a result may hold more
    // than one key; the console queues them all. Each 0 must be followed by
    // its scan code, or the reader would take the next key's byte for one.
    for (size_t i = 0; i < key.size(); ++i) {
      if (key[i] != 0) continue;
      Require(i + 1 < key.size() && key[i + 1] != 0, "every 0 is followed by a scan code");
      ++i;
    }
  }
  return 0;
}
