// Printer definition files and the printer control strings.
//
// A definition is a DOS text file <base>.KOD in the printer directory:
//   line 1      the output name: a device (LPT1, LPT2, PRN) or a file path,
//               at most 255 characters;
//   line 2      "PRNAMN=" and the display name (the file is offered for
//               choice only when line 2 begins with exactly that);
//   line 2..end setting lines "KEYWORD=value", each read up to 80
//               characters. The keyword is everything before the first
//               "=", compared exactly; unknown keywords and lines without
//               "=" are ignored. Every "#" in a value becomes "35" first.
//               PARAMMODE, PRTYP and MARGMODE keep their value as text; any
//               other keyword's value is a list of numbers separated by
//               single blanks (at most 10 taken per line), each turned into
//               one character code, the low byte of `TextToLong` (a piece
//               that is no number, the empty piece included, gives 0). Codes
//               collect over repeated lines, at most 80 per control string.
//
// Owns the loaded definition: the control strings and the three text
// settings in force for the output channel, all empty until a definition is
// loaded. `ResetLoadedDefinition` empties it (start of the program, tests).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace keyrental::printing {

constexpr size_t kOutputNameMax = 255;
constexpr size_t kSettingLineMax = 80;
constexpr size_t kControlStringMax = 80;
constexpr size_t kTextSettingMax = 80;
constexpr size_t kNumbersPerLineMax = 10;

// The control keywords, in the order of `kControlKeywordNames`.
enum ControlKeyword : int {
  kNysid, kFetOn, kFetOff, kSmallOn, kSmallOff, kUlOn, kUlOff, kArkOn, kArkOff, kFack1, kFack2,
  kData, kBrev, kEmphaOn, kEmphaOff, kItalicOn, kItalicOff, kKursivOn, kKursivOff, kPica, kElite,
  kEnhancedOn, kEnhancedOff, kCourier, kPrestige, kGothic, kPropOn, kPropOff, kReverse, kVmarg,
  kHmarg, kVmargHmarg, kResident, kFontCard, kDoubHeightOn, kDoubHeightOff,
  kControlKeywordCount
};

constexpr std::array<std::string_view, kControlKeywordCount> kControlKeywordNames = {
    "NYSID",      "FETON",       "FETOFF",    "SMALLON",  "SMALLOFF",  "ULON",     "ULOFF",
    "ARKON",      "ARKOFF",      "FACK1",     "FACK2",    "DATA",      "BREV",     "EMPHAON",
    "EMPHAOFF",   "ITALICON",    "ITALICOFF", "KURSIVON", "KURSIVOFF", "PICA",     "ELITE",
    "ENHANCEDON", "ENHANCEDOFF", "COURIER",   "PRESTIGE", "GOTHIC",    "PROPON",   "PROPOFF",
    "REVERSE",    "VMARG",       "HMARG",     "VMARGHMARG", "RESIDENT", "FONTCARD", "DOUBHEIGHTON",
    "DOUBHEIGHTOFF"};

struct PrinterDefinition {
  std::string output_name;                                  // line 1
  std::array<std::string, kControlKeywordCount> controls;   // character codes
  std::string parammode;                                    // "STR", "CHR", "ASC"
  std::string prtyp;                                        // "ROM8", "PC7", "PC8", "UTF8"
  std::string margmode;                                     // "1", "2"
  bool too_large = false;  // the file goes on past platform::kPrinterDefinitionBound

  const std::string& control(ControlKeyword keyword) const { return controls[keyword]; }
  bool operator==(const PrinterDefinition&) const = default;
};

// The keyword of a control setting, or kControlKeywordCount when `name` is
// none (the comparison is exact).
ControlKeyword ControlKeywordNamed(std::string_view name);

// Applies one setting line (already cut to kSettingLineMax) to `definition`.
void ApplySettingLine(std::string_view line, PrinterDefinition& definition);

// Reads a definition file: line 1 into the output name, every further line
// (line 2 included) as a setting line, up to platform::kPrinterDefinitionBound
// bytes (a longer file sets `too_large`: no printer definition is that long).
// Returns the DOS error of the open or of a read (0 = read to its end or its
// bound); `definition` holds what was read.
int ReadPrinterDefinition(std::string_view dos_name, PrinterDefinition& definition);

// Line 1 and line 2 of a definition file, for the printer list. Returns the
// DOS error; a missing line reads as empty.
int ReadDefinitionHeader(std::string_view dos_name, std::string* line1, std::string* line2);

// The messages of a rejected definition, checked in this order.
inline constexpr std::string_view kParammodeMessage =
    "PARAMMODE EJ SATT TILL \"STR\" ELLER \"CHR\" ELLSE \"ASC\"";
inline constexpr std::string_view kPrtypMessage = "PRTYP EJ SATT TILL \"ROM8\" ELLER \"PC7\" ELLER \"PC8\"";
inline constexpr std::string_view kMargmodeMessage = "STDMODE EJ SATT TILL \"1\" ELLER \"2\"";
inline constexpr std::string_view kTooLargeMessage = "SKRIVARDEFINITIONEN \x8E" "R F\x99R STOR !";

// Empty when the definition was read whole and its three text settings
// are valid, else the first failure's message. PRTYP takes "UTF8" beside
// the three types its message names (charset.h).
std::string_view DefinitionProblem(const PrinterDefinition& definition);

// The print-to-file choice: output "PRINTFIL.DAT", every setting empty but
// NYSID, which is 33 "*".
inline constexpr std::string_view kPrintFileName = "PRINTFIL.DAT";
inline constexpr std::string_view kPrintFileBase = "FIL";
PrinterDefinition PrintToFileDefinition();

// The loaded definition.
const PrinterDefinition& LoadedDefinition();
void SetLoadedDefinition(const PrinterDefinition& definition);
void ResetLoadedDefinition();

}  // namespace keyrental::printing
