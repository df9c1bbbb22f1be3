// Why a printout failed, as the clerk is told on the screen. A printout
// that fails (a spool command that refuses the job or stops reading, a
// device or file that cannot be opened, a full disk, a converter that
// fails) never ends the program: the failure is kept by the output channel
// (output_channel.h), shown with `ShowPrintFailure` and the printer list
// offered again (printer_choice.h).
//
// A cause is code page 437 text: the system's own words in upper case,
// then what they quote (a file name, the spool command's first line of
// standard error, a system error text) as it stands, made safe for the
// screen and cut so that the whole message,
// "UTSKRIFT MISSLYCKAD: <cause> !", fits the message box. A printout the
// clerk stopped with Esc while a spool command or a converter ran is a
// failure too, told as "UTSKRIFT AVBRUTEN !"; one whose command or converter
// gave no sign of progress within the time limit (child_process.h) is
// "UTSKRIFT MISSLYCKAD: LPT1 SVARAR EJ P\x8F 30 S !".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/printer_device.h"

namespace keyrental::printing {

struct OutputFailure {
  int number = 0;         // the run-time error number of the failure; 0: none
  std::string cause;      // code page 437, without the closing " !"
  bool cancelled = false;  // the clerk stopped it (Esc); `cause` is empty
  bool failed() const { return number != 0; }
};

constexpr std::string_view kCancelledMessage = "UTSKRIFT AVBRUTEN !";

constexpr size_t kFailureMessageMax = 76;  // the message box holds 78
constexpr std::string_view kFailurePrefix = "UTSKRIFT MISSLYCKAD: ";

// How a quoted text is cut when it does not fit: a file name keeps its end
// ("..." + the rest), any other text its beginning.
enum class Quote { kText, kFileName };

// Text from the host (UTF-8, or any bytes) as code page 437 for the
// screen: a byte that is not valid UTF-8 or a character the code page lacks
// becomes "?", a tab a blank, every control character "?", so nothing
// written to the screen can act as a terminal command. A line end ends it.
std::string ScreenSafeText(std::string_view host);

// `problem` (code page 437), then ": " and `quoted` (already code page 437)
// when it is not empty, `quoted` cut as `how` says so that the message fits.
std::string CauseText(std::string_view problem, std::string_view quoted, Quote how = Quote::kText);

// The failure of a printer device `device` ("LPT1") as its sink reported it.
OutputFailure SinkFailure(const platform::SinkResult& result, std::string_view device);
// A DOS error of the file services on `dos_name` (code page 437): creating,
// reading, writing or closing it.
OutputFailure DosFailure(int dos_error, std::string_view dos_name);

// A spool command or converter `who` ("LPT1", "ZEK_ROM8.EXE") that was
// stopped: by the clerk (`cancelled`), or after `seconds` without progress.
OutputFailure StoppedFailure(bool cancelled, std::string_view who, int seconds);

// "UTSKRIFT MISSLYCKAD: <cause> !", or kCancelledMessage.
std::string PrintFailureMessage(const OutputFailure& failure);
// The message in the press-any-key box.
void ShowPrintFailure(const OutputFailure& failure);

}  // namespace keyrental::printing
