/*
 * Turns errors of a printer sink, the DOS file services or the host into an OutputFailure: a
 * run-time error number and one line of cause. SinkFailure and DosFailure choose the words for the
 * case, make quoted text safe for the screen, and then let CauseText cut it to length;
 * PrintFailureMessage puts the prefix and the closing mark around the result. Text is converted
 * before it is cut, so lengths count code page 437 bytes, one for each screen position.
 */
#include "printing/print_failure.h"

#include <cerrno>
#include <cstring>

#include "platform/dos_files.h"
#include "printing/output_channel.h"
#include "screen/messages.h"
#include "text/cp437.h"
#include "text/text.h"

namespace keyrental::printing {
namespace {

// The prefix is 21 characters and the closing " !" takes 2, so 76 - 21 - 2 leaves 53 for a cause.
constexpr size_t kCauseMax = kFailureMessageMax - kFailurePrefix.size() - 2;
constexpr std::string_view kCutMark = "...";

// What a DOS error of the file services means, in the system's words.
std::string DosProblem(int dos_error) {
  switch (dos_error) {
    case platform::kDosFileNotFound: return "FILEN FINNS EJ";
    case platform::kDosPathNotFound: return "S\x99KV\x8EGEN FINNS EJ";
    case platform::kDosTooManyOpenFiles: return "F\x99R M\x8FNGA \x99PPNA FILER";
    case platform::kDosAccessDenied: return "\x8FTKOMST NEKAD";
    case platform::kDosDriveNotReady: return "ENHETEN \x8ER EJ KLAR";
    case platform::kRunTimeDiskWriteError: return "DISKEN \x8ER FULL";
    default: return "DOS-FEL " + text::LongToText(dos_error);
  }
}

// What a failed open of a device's file means.
std::string OpenProblem(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return "S\x99KV\x8EGEN FINNS EJ";
    case EACCES:
    case EPERM:
    case EROFS: return "\x8FTKOMST NEKAD";
    case EISDIR: return "KAN EJ SKRIVA I EN MAPP";
    default: return "KAN EJ \x99PPNA, FEL " + text::LongToText(error);
  }
}

std::string ErrnoText(int error) { return ScreenSafeText(std::strerror(error)); }

// Code page 437 text with every control character (below 32, and 127)
// replaced by "?".
std::string SafeCp437(std::string text) {
  for (char& c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return text;
}

}  // namespace

std::string ScreenSafeText(std::string_view host) {
  std::string line(host.substr(0, std::min(host.find_first_of("\r\n"), host.size())));
  // Tabs go first, since SafeCp437 would turn them into "?".
  for (char& c : line) {
    if (c == '\t') c = ' ';
  }
  return SafeCp437(text::Utf8ToCp437(line));
}

std::string CauseText(std::string_view problem, std::string_view quoted, Quote how) {
  std::string cause(problem.substr(0, kCauseMax));
  // A problem of 51 characters or more leaves no room for even one quoted character after the ":
  // ", so the quote is dropped whole.
  if (quoted.empty() || cause.size() + 2 >= kCauseMax) return cause;
  cause += ": ";
  size_t room = kCauseMax - cause.size();
  if (quoted.size() <= room) return cause + std::string(quoted);
  // A 14-character problem leaves 53 - 16 = 37: a file name of 40 becomes "..." and its last 34
  // characters. A room of 3 or less cannot hold the mark and part of the name, so the name's start
  // is used instead.
  if (how == Quote::kFileName && room > kCutMark.size()) {
    return cause + std::string(kCutMark) + std::string(quoted.substr(quoted.size() - (room - kCutMark.size())));
  }
  return cause + std::string(quoted.substr(0, room));
}

OutputFailure SinkFailure(const platform::SinkResult& result, std::string_view device) {
  using platform::SinkProblem;
  std::string name(device);
  std::string said = ScreenSafeText(result.said);
  // failed() tests number, so a sink error of 0 has to become a real number or the failure would
  // pass for success.
  OutputFailure failure{result.error == 0 ? platform::kRunTimeDeviceWriteFault : result.error, ""};
  switch (result.problem) {
    case SinkProblem::kOpenFile:
      failure.cause = CauseText(OpenProblem(result.code), ScreenSafeText(result.target), Quote::kFileName);
      break;
    case SinkProblem::kNoCommand:
      failure.cause = CauseText(name + " HAR INGET UTSKRIFTSKOMMANDO", "");
      break;
    case SinkProblem::kStart:
      failure.cause = CauseText("KOMMANDOT F\x99R " + name + " KAN EJ STARTAS", ErrnoText(result.code));
      break;
    case SinkProblem::kWrite:
      // No space, a used-up quota and a file at its size limit are told alike, with the target's
      // name; other write errors quote the system's text.
      if (result.code == ENOSPC || result.code == EDQUOT || result.code == EFBIG) {
        failure.cause = CauseText("DISKEN \x8ER FULL", ScreenSafeText(result.target), Quote::kFileName);
      } else {
        failure.cause = CauseText("SKRIVFEL P\x8F " + name, ErrnoText(result.code));
      }
      break;
    case SinkProblem::kStoppedReading:
      failure.cause = CauseText(name + " TOG EJ EMOT HELA UTSKRIFTEN", said);
      break;
    case SinkProblem::kExitStatus:
      failure.cause = CauseText(name + " STATUS " + text::LongToText(result.code), said);
      break;
    case SinkProblem::kSignal:
      failure.cause = CauseText(name + " AVBRUTEN AV SIGNAL " + text::LongToText(result.code), said);
      break;
    case SinkProblem::kCancelled:
    case SinkProblem::kTimedOut:
      // Here code is taken as the seconds waited, told only for a time-out, and the number set
      // above is replaced by the device write fault.
      return StoppedFailure(result.problem == SinkProblem::kCancelled, name, result.code);
    case SinkProblem::kLost:
    case SinkProblem::kNone:
      failure.cause = CauseText(name + " GAV INGEN STATUS", said);
      break;
  }
  return failure;
}

OutputFailure DosFailure(int dos_error, std::string_view dos_name) {
  std::string problem = DosProblem(dos_error);
  // A FIFO, a device or a folder in the file's place is refused for what it
  // is, not for a permission.
  if (dos_error == platform::kDosAccessDenied && !platform::SpecialFileKind(dos_name).empty()) {
    problem = "EJ EN VANLIG FIL";
  }
  return OutputFailure{RunTimeErrorOfDos(dos_error),
                       CauseText(problem, SafeCp437(std::string(dos_name)), Quote::kFileName)};
}

OutputFailure StoppedFailure(bool cancelled, std::string_view who, int seconds) {
  // The cause stays empty because PrintFailureMessage answers a cancelled failure with its fixed
  // text.
  if (cancelled) return OutputFailure{platform::kRunTimeDeviceWriteFault, "", true};
  return OutputFailure{platform::kRunTimeDeviceWriteFault,
                       CauseText(std::string(who) + " SVARAR EJ P\x8F " + text::LongToText(seconds) + " S", "")};
}

std::string PrintFailureMessage(const OutputFailure& failure) {
  if (failure.cancelled) return std::string(kCancelledMessage);
  // Cut again because cause is a public field that need not have come through CauseText; the
  // result never exceeds 76.
  return std::string(kFailurePrefix) + failure.cause.substr(0, kCauseMax) + " !";
}

void ShowPrintFailure(const OutputFailure& failure) { screen::PressAnyKey(PrintFailureMessage(failure)); }

}  // namespace keyrental::printing
