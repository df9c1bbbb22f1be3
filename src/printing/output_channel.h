// The output channel: the one text channel every printout writes to.
//
// Owns the channel's state. At program start it stands open on the printer
// device LPT1; the device itself is reached only when the first byte is
// written (platform/printer_device.h), so a program that prints nothing
// starts no spool job. `OpenOutputChannel` reopens it on a device (LPT1,
// LPT2, PRN) or on a file, which is created or emptied; the file goes
// through the file seam (platform/dos_files.h).
//
// Text goes out as code page 437 bytes converted for the loaded
// definition's printer type (charset.h); each line ends with CR LF (LF for
// the UTF-8 type). Control
// strings (new page, margins) go out unchanged. Nothing is buffered here:
// every write reaches the file or the device before it returns.
//
// A failure never ends the program: it is kept as the printout's failure
// (print_failure.h) with its run-time error number and its cause: a file
// that cannot be created (its DOS error), a short write (101, disk full), a
// failing medium (152), a device or spool command that fails (160), a write
// to the closed channel (103), a spool command stopped at the time limit
// or by Esc typed while the desk waits for it (the screen is kept shown
// meanwhile; other keys stay typed ahead). At the first failure the channel
// is closed (a spool command is waited for), whatever was written before
// stays in the file or reaches the spooler, and the rest of the printout's
// writes are dropped; `CloseOutputChannel` hands the failure over and
// clears it.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "printing/print_failure.h"

namespace keyrental::printing {

constexpr int kRunTimeFileNotOpen = 103;
constexpr int kRunTimeDriveNotReady = 152;

// The run-time error number of a DOS error of the file services: the
// failing medium is the critical error "drive not ready", every other
// error keeps its DOS number.
constexpr int RunTimeErrorOfDos(int dos_error) {
  return dos_error == platform::kDosDriveNotReady ? kRunTimeDriveNotReady : dos_error;
}

// Closes the channel (see CloseOutputChannel; a failure of what it held is
// dropped) and opens it on `output_name` (trailing blanks are not part of
// the name). A file that cannot be created is the failure returned; the
// channel is then closed.
OutputFailure OpenOutputChannel(std::string_view output_name);
// Closes the channel: a file is closed, a device's spool job is ended and
// waited for. Returns the printout's failure: one met while writing, or the
// close's own (a spool command that ends with a non-zero status); none when
// everything reached the output. Closing the closed channel returns the
// failure still kept, if any.
OutputFailure CloseOutputChannel();
bool OutputChannelOpen();
// True from a failure until the channel is closed: the printout under way
// is lost, its further writes are dropped (a long printout may stop early).
bool OutputFailed();
// The name the channel was opened on ("LPT1" at start); empty when closed.
const std::string& OutputChannelName();

// The file a printout on the channel lands in, for telling the clerk.
struct OutputFile {
  std::string host_path;  // full path (platform::FullHostPath); "" when none
  // The channel is a device that has no setting and found no spooler, so
  // it went to its file in the data root (LPT1.PRN) instead of a printer.
  bool fallback = false;
};
// The channel's file: a file the channel was opened on (PRINTFIL.DAT, a
// definition's file), or the regular file a device writes to (a file its
// setting names, or its fallback). None when the channel is closed, is a
// spool command or a device file that is no regular file (/dev/usb/lp0),
// or is a device not reached yet.
OutputFile OutputFileOfChannel();

// Text, converted for the printer type.
void WriteOutput(std::string_view cp437);
// Text, then the printer type's line end (CR LF; LF for "UTF8").
void WriteOutputLine(std::string_view cp437);
// Control codes, unchanged.
void WriteControl(std::string_view codes);

// Back to the start-up state (open on LPT1, not yet reached); anything open
// is closed and its failures dropped. For tests and the start of the program.
void ResetOutputChannel();

}  // namespace keyrental::printing
