// Terminal bytes -> DOS key bytes.
//
// The terminal sends a key as one byte, as an escape sequence (CSI "ESC [",
// SS3 "ESC O", both with optional "1;m" modifier parameters), as ESC + a
// character for Alt, or as a UTF-8 sequence. Each is turned into what the PC
// keyboard gives through DOS: the byte itself, or 0 and the scan code. A
// sequence that is cut short or that names a key DOS does not have is
// dropped; a byte that cannot belong to the sequence being read starts the
// next key instead of being swallowed.
#include "platform/keys.h"

#include <array>
#include <string_view>

#include "text/cp437.h"

namespace keyrental::platform {
namespace {

constexpr uint8_t kEsc = 27;

// The extended key's scan code plain and with each modifier. 0 = DOS has no
// such combination (the key is dropped). Shift on the grey cursor keys gives
// the plain key on a PC, so those rows repeat the plain code.
struct ExtendedKey {
  int plain, shift, ctrl, alt;
};

constexpr ExtendedKey kF1{59, 84, 94, 104}, kF2{60, 85, 95, 105}, kF3{61, 86, 96, 106},
    kF4{62, 87, 97, 107}, kF5{63, 88, 98, 108}, kF6{64, 89, 99, 109}, kF7{65, 90, 100, 110},
    kF8{66, 91, 101, 111}, kF9{67, 92, 102, 112}, kF10{68, 93, 103, 113},
    kF11{133, 135, 137, 139}, kF12{134, 136, 138, 140};
constexpr ExtendedKey kHome{71, 71, 119, 151}, kUp{72, 72, 141, 152}, kPgUp{73, 73, 132, 153},
    kLeft{75, 75, 115, 155}, kRight{77, 77, 116, 157}, kEnd{79, 79, 117, 159},
    kDown{80, 80, 145, 160}, kPgDn{81, 81, 118, 161}, kIns{82, 82, 146, 162},
    kDel{83, 83, 147, 163};

// xterm's modifier parameter m: m - 1 holds Shift (1), Alt (2), Ctrl (4).
// Ctrl wins over Alt over Shift, as a PC keyboard reports only one.
std::vector<uint8_t> Extended(const ExtendedKey& key, int modifier) {
  int bits = modifier > 1 ? modifier - 1 : 0;
  int scan = key.plain;
  if (bits & 4) {
    scan = key.ctrl;
  } else if (bits & 2) {
    scan = key.alt;
  } else if (bits & 1) {
    scan = key.shift;
  }
  if (scan == 0) return {};
  return {0, static_cast<uint8_t>(scan)};
}

// Final letters shared by CSI and SS3 ("ESC [ A", "ESC O A", "ESC [ 1;5 H").
const ExtendedKey* LetterKey(uint8_t final) {
  switch (final) {
    case 'A': return &kUp;
    case 'B': return &kDown;
    case 'C': return &kRight;
    case 'D': return &kLeft;
    case 'H': return &kHome;
    case 'F': return &kEnd;
    case 'P': return &kF1;
    case 'Q': return &kF2;
    case 'R': return &kF3;
    case 'S': return &kF4;
    default: return nullptr;
  }
}

// "ESC [ n ~" keys (VT220/xterm numbering; 7 and 8 are rxvt's Home and End).
const ExtendedKey* TildeKey(int number) {
  switch (number) {
    case 1: return &kHome;
    case 2: return &kIns;
    case 3: return &kDel;
    case 4: return &kEnd;
    case 5: return &kPgUp;
    case 6: return &kPgDn;
    case 7: return &kHome;
    case 8: return &kEnd;
    case 11: return &kF1;
    case 12: return &kF2;
    case 13: return &kF3;
    case 14: return &kF4;
    case 15: return &kF5;
    case 17: return &kF6;
    case 18: return &kF7;
    case 19: return &kF8;
    case 20: return &kF9;
    case 21: return &kF10;
    case 23: return &kF11;
    case 24: return &kF12;
    default: return nullptr;
  }
}

// The application keypad ("ESC O p" .. ) gives the characters of its keys.
int KeypadCharacter(uint8_t final) {
  if (final >= 'p' && final <= 'y') return '0' + (final - 'p');
  switch (final) {
    case 'M': return 13;
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    case 'X': return '=';
    default: return 0;
  }
}

class Decoder {
 public:
  explicit Decoder(const ByteSource& source) : source_(source) {}

  std::vector<uint8_t> Key(uint8_t first) {
    if (first == kEsc) return Escape();
    if (first >= 0x80) return Utf8(first);
    if (first == 0) return {};        // Ctrl-@ would read as an extended-key prefix
    if (first == 127) return {8};     // the terminal's Backspace is DOS Backspace
    if (first == 10) return {13};     // the keypad's Enter as tmux and screen send it
    return {first};
  }

 private:
  std::optional<uint8_t> Next() { return source_(false); }

  // Decoding of a byte that broke off the sequence before it.
  std::vector<uint8_t> Restart(uint8_t byte) { return Key(byte); }

  std::vector<uint8_t> Escape() {
    std::optional<uint8_t> next = Next();
    if (!next) return {kEsc};
    uint8_t b = *next;
    if (b == '[') return Csi();
    if (b == 'O') return Ss3();
    if (int scan = AltLetterScan(b)) return {0, static_cast<uint8_t>(scan)};
    if (b >= '0' && b <= '9') {  // Alt-1 .. Alt-9 are 120..128, Alt-0 is 129
      return {0, static_cast<uint8_t>(b == '0' ? 129 : 120 + (b - '1'))};
    }
    if (b == kEsc) {
      // Esc pressed twice, or Esc before a sequence (some terminals send
      // Alt-cursor so): the first is a key of its own.
      std::vector<uint8_t> keys{kEsc};
      std::vector<uint8_t> rest = Escape();
      keys.insert(keys.end(), rest.begin(), rest.end());
      return keys;
    }
    if (b >= 0x80) {  // Alt + a UTF-8 character: no DOS key
      std::optional<uint8_t> breaker;
      ReadUtf8(b, &breaker);
      if (breaker) return Restart(*breaker);
      return {};
    }
    return {};  // Alt + another character or control byte: no DOS key
  }

  // Parameters "n;m" as numbers; stops at the final byte.
  struct Sequence {
    std::array<int, 4> params{};
    int count = 0;
    uint8_t final = 0;
    bool complete = false;
    std::optional<uint8_t> breaker;  // byte that cannot be part of a sequence
  };

  Sequence ReadSequence(std::optional<uint8_t> first) {
    Sequence seq;
    bool in_number = false;
    std::optional<uint8_t> b = first ? first : Next();
    while (b) {
      uint8_t c = *b;
      if (c >= '0' && c <= '9') {
        if (!in_number) {
          if (seq.count < static_cast<int>(seq.params.size())) ++seq.count;
          in_number = true;
        }
        int& p = seq.params[seq.count - 1];
        if (p < 10000) p = p * 10 + (c - '0');
      } else if (c == ';') {
        if (!in_number && seq.count < static_cast<int>(seq.params.size())) ++seq.count;
        in_number = false;
      } else if (c >= 0x20 && c <= 0x3F) {
        // other parameter or intermediate bytes ("?", "$" ...): kept out of
        // the numbers; rxvt ends shifted keys with "$"
        if (c == '$') {
          seq.final = c;
          seq.complete = true;
          return seq;
        }
      } else if (c >= 0x40 && c <= 0x7E) {
        seq.final = c;
        seq.complete = true;
        return seq;
      } else {
        seq.breaker = c;
        return seq;
      }
      b = Next();
    }
    return seq;  // cut short: nothing followed in time
  }

  std::vector<uint8_t> Dropped(const Sequence& seq) {
    if (seq.breaker) return Restart(*seq.breaker);
    return {};
  }

  std::vector<uint8_t> Csi() {
    std::optional<uint8_t> first = Next();
    if (!first) return {};
    if (*first == '[') {  // Linux console F1..F5: "ESC [ [ A" .. "ESC [ [ E"
      std::optional<uint8_t> letter = Next();
      if (!letter) return {};
      if (*letter >= 'A' && *letter <= 'E') {
        static constexpr const ExtendedKey* kKeys[] = {&kF1, &kF2, &kF3, &kF4, &kF5};
        return Extended(*kKeys[*letter - 'A'], 1);
      }
      if (*letter < 0x20 || *letter >= 0x7F) return Restart(*letter);
      return {};
    }
    Sequence seq = ReadSequence(first);
    if (!seq.complete) return Dropped(seq);
    int p1 = seq.count >= 1 ? seq.params[0] : 0;
    int modifier = seq.count >= 2 ? seq.params[1] : 1;
    switch (seq.final) {
      case '~':
      case '^':  // rxvt: Ctrl
      case '$':  // rxvt: Shift
      case '@': {  // rxvt: Ctrl-Shift
        const ExtendedKey* key = TildeKey(p1);
        if (key == nullptr) return {};
        if (seq.final == '^' || seq.final == '@') modifier = 5;
        if (seq.final == '$') modifier = 2;
        return Extended(*key, modifier);
      }
      case 'Z':  // back tab
        return seq.count == 0 ? std::vector<uint8_t>{0, 15} : std::vector<uint8_t>{};
      default: {
        const ExtendedKey* key = LetterKey(seq.final);
        if (key == nullptr) return {};
        return Extended(*key, modifier);
      }
    }
  }

  std::vector<uint8_t> Ss3() {
    Sequence seq = ReadSequence(std::nullopt);
    if (!seq.complete) return Dropped(seq);
    // "ESC O 5 P" and "ESC O 1;5 P" (older xterms) carry the modifier alone or second.
    int modifier = seq.count >= 2 ? seq.params[1] : seq.count == 1 ? seq.params[0] : 1;
    if (const ExtendedKey* key = LetterKey(seq.final)) return Extended(*key, modifier);
    if (seq.count == 0) {
      if (int c = KeypadCharacter(seq.final)) return {static_cast<uint8_t>(c)};
    }
    return {};
  }

  // Number of continuation bytes a UTF-8 lead byte announces; -1 = not a lead.
  static int Utf8Length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 1;
    if (lead >= 0xE0 && lead <= 0xEF) return 2;
    if (lead >= 0xF0 && lead <= 0xF4) return 3;
    return -1;
  }

  // Reads the continuation bytes of `lead`; the code point, or nullopt (and
  // `breaker` when a byte that is no continuation turned up).
  std::optional<char32_t> ReadUtf8(uint8_t lead, std::optional<uint8_t>* breaker) {
    int more = Utf8Length(lead);
    if (more < 0) return std::nullopt;
    char32_t code = lead & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
      std::optional<uint8_t> b = Next();
      if (!b) return std::nullopt;
      if ((*b & 0xC0) != 0x80) {
        *breaker = b;
        return std::nullopt;
      }
      code = (code << 6) | (*b & 0x3F);
    }
    if ((more == 2 && code < 0x800) || (more == 3 && code < 0x10000) || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      return std::nullopt;
    }
    return code;
  }

  std::vector<uint8_t> Utf8(uint8_t lead) {
    std::optional<uint8_t> breaker;
    std::optional<char32_t> code = ReadUtf8(lead, &breaker);
    if (breaker) return Restart(*breaker);
    if (!code) return {};
    std::optional<uint8_t> byte = text::UnicodeToCp437(*code);
    // Glyphs of the control range (arrows, hearts ...) would arrive as Ctrl
    // keys (Ctrl-C ends the program), and 0 and 127 are no typed characters.
    if (!byte || *byte < 0x20 || *byte == 0x7F) return {};
    return {*byte};
  }

  const ByteSource& source_;
};

}  // namespace

int AltLetterScan(int letter) {
  // Scan codes of the letter keys on the PC keyboard, A to Z.
  static constexpr std::array<int, 26> kScans = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (letter >= 'a' && letter <= 'z') return kScans[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return kScans[letter - 'A'];
  return 0;
}

std::vector<uint8_t> DecodeKey(const ByteSource& source) {
  std::optional<uint8_t> first = source(true);
  if (!first) return {};
  return Decoder(source).Key(*first);
}

}  // namespace keyrental::platform
