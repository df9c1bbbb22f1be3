/*
 * Keeps one process-wide Channel that sends bytes either to a printer device or to a file. Text is
 * converted by the prtyp that LoadedDefinition gives at that moment, control codes skip the
 * conversion, and both then go through WriteBytes, which picks the device or the file. A failed
 * write empties the channel before it throws, so later writes get error 103 until
 * OpenOutputChannel or ResetOutputChannel opens it again.
 */
#include "printing/output_channel.h"

#include <memory>

#include "platform/dos_files.h"
#include "platform/printer_device.h"
#include "platform/program_exit.h"
#include "printing/charset.h"
#include "printing/printer_definition.h"

namespace keyrental::printing {
namespace {

using platform::DosHandle;
using platform::RuntimeError;

constexpr std::string_view kStartDevice = "LPT1";

// While open, either device or handle is set, not both; WriteBytes and the closing code rely on
// this to tell the two kinds apart.
struct Channel {
  bool open = false;
  std::string name;
  DosHandle handle = platform::kNoHandle;         // when the channel is a file
  std::unique_ptr<platform::PrinterSink> device;  // when it is a device
};

// The static is built on the first call, so the start state is ready whichever function is called
// first.
Channel& TheChannel() {
  static Channel channel = [] {
    Channel c;
    c.open = true;
    c.name = kStartDevice;
    c.device = std::make_unique<platform::PrinterSink>(platform::PrinterDevice::kLpt1);
    return c;
  }();
  return channel;
}

// Closes whatever the channel holds, ignoring failures (the caller is
// already reporting one).
void Abandon(Channel& channel) {
  if (channel.device) channel.device->Close();
  if (channel.handle != platform::kNoHandle) platform::Files().Close(channel.handle);
  channel.device.reset();
  channel.handle = platform::kNoHandle;
  channel.open = false;
  channel.name.clear();
}

// `what` must not refer to the channel's own strings, because Abandon clears them before the
// throw. The callers pass a local result's text or a newly joined string.
[[noreturn]] void Fail(Channel& channel, int number, const std::string& what) {
  Abandon(channel);
  throw RuntimeError{number, what};
}

void WriteBytes(std::string_view bytes) {
  Channel& channel = TheChannel();
  // This test comes before the one for empty input, so even an empty write to a closed channel
  // throws.
  if (!channel.open) throw RuntimeError{kRunTimeFileNotOpen, "the printer output is not open"};
  if (bytes.empty()) return;
  if (channel.device) {
    platform::SinkResult result = channel.device->Write(bytes);
    if (!result.ok()) Fail(channel, result.error, result.what);
    return;
  }
  size_t done = 0;
  int error = platform::Files().Write(channel.handle, bytes.data(), bytes.size(), &done);
  if (error != platform::kDosOk) {
    Fail(channel, RunTimeErrorOfDos(error), "cannot write " + channel.name);
  }
  // A write can report success and still be short: 80 bytes asked and 50 done ends here. Those 50
  // stay in the file.
  if (done < bytes.size()) {
    Fail(channel, platform::kRunTimeDiskWriteError, "cannot write " + channel.name + ": the disk is full");
  }
}

}  // namespace

void CloseOutputChannel() {
  Channel& channel = TheChannel();
  if (!channel.open) return;
  // Copied because Abandon clears the name that the error message below needs.
  std::string name = channel.name;
  platform::SinkResult device_result;
  int file_error = platform::kDosOk;
  if (channel.device) device_result = channel.device->Close();
  if (channel.handle != platform::kNoHandle) file_error = platform::Files().Close(channel.handle);
  // The handle is already closed; clearing it keeps Abandon from closing it a second time. Both
  // results are held until the state is cleared, so a throw below leaves the channel closed.
  channel.handle = platform::kNoHandle;
  Abandon(channel);
  if (!device_result.ok()) throw RuntimeError{device_result.error, device_result.what};
  if (file_error != platform::kDosOk) throw RuntimeError{RunTimeErrorOfDos(file_error), "cannot close " + name};
}

void OpenOutputChannel(std::string_view output_name) {
  // If closing the old output fails, the throw comes before anything new is opened.
  CloseOutputChannel();
  while (!output_name.empty() && output_name.back() == ' ') output_name.remove_suffix(1);
  Channel& channel = TheChannel();
  if (std::optional<platform::PrinterDevice> device = platform::PrinterDeviceNamed(output_name)) {
    channel.device = std::make_unique<platform::PrinterSink>(*device);
  } else {
    if (output_name.empty()) {
      throw RuntimeError{platform::kDosFileNotFound, "the printer definition names no output on its first line"};
    }
    DosHandle handle = platform::kNoHandle;
    int error = platform::Files().Create(output_name, &handle);
    // Nothing in the channel has been set yet, so after this throw it is still closed.
    if (error != platform::kDosOk) {
      throw RuntimeError{RunTimeErrorOfDos(error), "cannot create " + std::string(output_name)};
    }
    channel.handle = handle;
  }
  channel.open = true;
  channel.name = output_name;
}

bool OutputChannelOpen() { return TheChannel().open; }

std::string OutputFallbackFile() {
  const Channel& channel = TheChannel();
  // Closing drops the device, so this must be asked before CloseOutputChannel; afterwards the
  // answer is "".
  if (!channel.device || !channel.device->target().fallback) return "";
  return channel.device->target().text;
}

const std::string& OutputChannelName() { return TheChannel().name; }

void WriteOutput(std::string_view cp437) { WriteBytes(ConvertForPrinter(cp437, LoadedDefinition().prtyp)); }

void WriteOutputLine(std::string_view cp437) {
  // One write for the line and its end, so a failure never splits them.
  WriteBytes(ConvertForPrinter(cp437, LoadedDefinition().prtyp) + "\r\n");
}

void WriteControl(std::string_view codes) { WriteBytes(codes); }

void ResetOutputChannel() {
  Channel& channel = TheChannel();
  Abandon(channel);
  channel.open = true;
  channel.name = kStartDevice;
  channel.device = std::make_unique<platform::PrinterSink>(platform::PrinterDevice::kLpt1);
}

}  // namespace keyrental::printing
