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
// definition's printer type (charset.h); each line ends with CR LF. Control
// strings (new page, margins) go out unchanged. Nothing is buffered here:
// every write reaches the file or the device before it returns.
//
// Every failure throws platform::RuntimeError, the run-time error that ends
// the program: a file that cannot be created (its DOS error), a short write
// (101, disk full), a failing medium (152), a device or spool command that
// fails (160), a write to the closed channel (103). The channel is closed
// before the throw, so whatever was written before stays in the file or
// reaches the spooler.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_files.h"

namespace keyrental::printing {

constexpr int kRunTimeFileNotOpen = 103;
constexpr int kRunTimeDriveNotReady = 152;

// The run-time error number of a DOS error of the file services: the
// failing medium is the critical error "drive not ready", every other
// error keeps its DOS number.
constexpr int RunTimeErrorOfDos(int dos_error) {
  return dos_error == platform::kDosDriveNotReady ? kRunTimeDriveNotReady : dos_error;
}

// Closes the channel (see CloseOutputChannel) and opens it on `output_name`
// (trailing blanks are not part of the name).
void OpenOutputChannel(std::string_view output_name);
// Closes the channel: a file is closed, a device's spool job is ended and
// waited for. Closing the closed channel does nothing.
void CloseOutputChannel();
bool OutputChannelOpen();
// The name the channel was opened on ("LPT1" at start); empty when closed.
const std::string& OutputChannelName();

// The host file a printout on a device went to because the device has no
// setting and no spooler was found (LPT1.PRN in the data root); "" when the
// channel is not such a device or nothing was written to it yet.
std::string OutputFallbackFile();

// Text, converted for the printer type.
void WriteOutput(std::string_view cp437);
// Text, then CR LF.
void WriteOutputLine(std::string_view cp437);
// Control codes, unchanged.
void WriteControl(std::string_view codes);

// Back to the start-up state (open on LPT1, not yet reached); anything open
// is closed and its failures ignored. For tests and the start of the program.
void ResetOutputChannel();

}  // namespace keyrental::printing
