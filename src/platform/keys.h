// DOS key codes and the decoder from terminal input to DOS key bytes.
//
// DOS delivers an ordinary key as its byte and an extended key as 0 followed
// by its scan code. The decoder turns the byte stream of a terminal (escape
// sequences, UTF-8) into that form: ESC followed at once by a letter is
// Alt-letter; ESC alone is 27; Ctrl-C is byte 3; a line feed (the keypad's
// Enter under tmux and screen) is Enter, 13; UTF-8 letters that code page
// 437 holds (å ä ö Å Ä Ö é ü ...) become their CP437 byte; anything the
// decoder does not know is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace keyrental::platform {

// Scan codes of the extended keys.
constexpr int kScanF1 = 59;   // F1..F10 are 59..68
constexpr int kScanF2 = 60;
constexpr int kScanF3 = 61;
constexpr int kScanF4 = 62;
constexpr int kScanF5 = 63;
constexpr int kScanF6 = 64;
constexpr int kScanF7 = 65;
constexpr int kScanF8 = 66;
constexpr int kScanF9 = 67;
constexpr int kScanF10 = 68;
constexpr int kScanHome = 71;
constexpr int kScanUp = 72;
constexpr int kScanPgUp = 73;
constexpr int kScanLeft = 75;
constexpr int kScanRight = 77;
constexpr int kScanEnd = 79;
constexpr int kScanDown = 80;
constexpr int kScanPgDn = 81;
constexpr int kScanIns = 82;
constexpr int kScanDel = 83;
constexpr int kScanCtrlEnd = 117;
constexpr int kScanCtrlHome = 119;
// Alt-letters by the letter's scan code.
constexpr int kScanAltQ = 16, kScanAltW = 17, kScanAltE = 18, kScanAltR = 19, kScanAltT = 20,
              kScanAltY = 21, kScanAltU = 22, kScanAltI = 23, kScanAltO = 24, kScanAltP = 25,
              kScanAltA = 30, kScanAltS = 31, kScanAltD = 32, kScanAltF = 33, kScanAltG = 34,
              kScanAltH = 35, kScanAltJ = 36, kScanAltK = 37, kScanAltL = 38, kScanAltZ = 44,
              kScanAltX = 45, kScanAltC = 46, kScanAltV = 47, kScanAltB = 48, kScanAltN = 49,
              kScanAltM = 50;

// Scan code of Alt + the letter (either case), or 0 for a non-letter.
int AltLetterScan(int letter);

// Source of terminal bytes. get(true) blocks for the first byte of a key
// (nullopt: no more input); get(false) returns the next byte, or nullopt when
// none follows within the short wait (about 40 ms), which tells ESC alone
// from an escape sequence. DecodeKey calls get(true) once per key.
using ByteSource = std::function<std::optional<uint8_t>(bool wait)>;

// Reads terminal bytes from `source` until a key is complete and returns its
// DOS bytes (one byte, or 0 and a scan code). When the bytes read hold more
// than one key (ESC ESC, or a byte that broke off a sequence and starts the
// next key), the result holds all of them in order; callers queue them. An
// empty result means the bytes read formed nothing the decoder knows.
std::vector<uint8_t> DecodeKey(const ByteSource& source);

}  // namespace keyrental::platform
