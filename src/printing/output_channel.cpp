/*
 * Sends a printout's bytes to a printer device or a file and keeps the first thing that goes
 * wrong. WriteOutput and WriteOutputLine convert text for the loaded definition's printer type,
 * WriteControl passes codes through, and all three end in WriteBytes, which picks the sink or the
 * file services. They share the one Channel behind TheChannel. A failed write closes the channel
 * but leaves the failure set, so later writes are dropped until CloseOutputChannel takes it out;
 * OpenOutputChannel begins with that call.
 */
#include "printing/output_channel.h"

#include <memory>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/printer_device.h"
#include "printing/charset.h"
#include "printing/printer_definition.h"
#include "screen/screen.h"

namespace keyrental::printing {
namespace {

using platform::DosHandle;

constexpr std::string_view kStartDevice = "LPT1";

// A device's sink; while it waits for its spool command, the screen stays
// shown and Esc stops the printout.
std::unique_ptr<platform::PrinterSink> NewSink(platform::PrinterDevice device) {
  return std::make_unique<platform::PrinterSink>(device, [] { return screen::EscTypedMeanwhile(); });
}

// Between calls, open is true exactly when a handle or a device is held, and never both are.
// failure outlives the closing, so it can be set while open is false.
struct Channel {
  bool open = false;
  std::string name;
  DosHandle handle = platform::kNoHandle;         // when the channel is a file
  std::unique_ptr<platform::PrinterSink> device;  // when it is a device
  OutputFailure failure;                          // the printout's first failure
};

// Built on first use, already open on LPT1; ResetOutputChannel sets up the same state and has to
// stay in step.
Channel& TheChannel() {
  static Channel channel = [] {
    Channel c;
    c.open = true;
    c.name = kStartDevice;
    c.device = NewSink(platform::PrinterDevice::kLpt1);
    return c;
  }();
  return channel;
}

// Closes whatever the channel holds, ignoring failures (the caller is
// already reporting one, or has none to report).
void Abandon(Channel& channel) {
  if (channel.device) channel.device->Close();
  if (channel.handle != platform::kNoHandle) platform::Files().Close(channel.handle);
  channel.device.reset();
  channel.handle = platform::kNoHandle;
  channel.open = false;
  channel.name.clear();
}

// Keeps the printout's first failure and closes the channel.
void Fail(Channel& channel, OutputFailure failure) {
  // The caller built failure before this call, so it can quote the name and device that Abandon
  // clears.
  Abandon(channel);
  if (!channel.failure.failed()) channel.failure = std::move(failure);
}

std::string DeviceNameOf(const Channel& channel) {
  return platform::PrinterDeviceName(channel.device->device());
}

void WriteBytes(std::string_view bytes) {
  Channel& channel = TheChannel();
  if (channel.failure.failed()) return;
  if (!channel.open) {
    Fail(channel, {kRunTimeFileNotOpen, CauseText("SKRIVARKANALEN \x8ER ST\x8ENGD", "")});
    return;
  }
  // Comes after the open test, so even an empty write to a closed channel counts as a failure.
  if (bytes.empty()) return;
  if (channel.device) {
    platform::SinkResult result = channel.device->Write(bytes);
    if (!result.ok()) Fail(channel, SinkFailure(result, DeviceNameOf(channel)));
    return;
  }
  size_t done = 0;
  int error = platform::Files().Write(channel.handle, bytes.data(), bytes.size(), &done);
  if (error != platform::kDosOk) {
    Fail(channel, DosFailure(error, channel.name));
  } else if (done < bytes.size()) {
    // The file services reported success but took fewer bytes: 60 of 100, say, is told as a full
    // disk.
    Fail(channel, DosFailure(platform::kRunTimeDiskWriteError, channel.name));
  }
}

}  // namespace

OutputFailure CloseOutputChannel() {
  Channel& channel = TheChannel();
  OutputFailure failure = std::move(channel.failure);
  // The move only copies number, so without this reset failed() would stay true and later writes
  // would be dropped.
  channel.failure = {};
  if (!channel.open) return failure;
  std::string name = channel.name;
  if (channel.device) {
    std::string device = DeviceNameOf(channel);
    platform::SinkResult result = channel.device->Close();
    if (!result.ok() && !failure.failed()) failure = SinkFailure(result, device);
  }
  if (channel.handle != platform::kNoHandle) {
    int error = platform::Files().Close(channel.handle);
    // Keeps Abandon from closing the same handle a second time.
    channel.handle = platform::kNoHandle;
    if (error != platform::kDosOk && !failure.failed()) failure = DosFailure(error, name);
  }
  Abandon(channel);
  return failure;
}

OutputFailure OpenOutputChannel(std::string_view output_name) {
  (void)CloseOutputChannel();
  while (!output_name.empty() && output_name.back() == ' ') output_name.remove_suffix(1);
  Channel& channel = TheChannel();
  if (std::optional<platform::PrinterDevice> device = platform::PrinterDeviceNamed(output_name)) {
    channel.device = NewSink(*device);
  } else {
    // This and a failed Create are returned, not stored: the channel stays closed with no failure
    // kept, and a later write then fails with 103.
    if (output_name.empty()) return {platform::kDosFileNotFound, CauseText("INGEN UTENHET P\x8F RAD 1", "")};
    DosHandle handle = platform::kNoHandle;
    int error = platform::Files().Create(output_name, &handle);
    if (error != platform::kDosOk) return DosFailure(error, output_name);
    channel.handle = handle;
  }
  channel.open = true;
  channel.name = output_name;
  return {};
}

bool OutputChannelOpen() { return TheChannel().open; }

bool OutputFailed() { return TheChannel().failure.failed(); }

OutputFile OutputFileOfChannel() {
  const Channel& channel = TheChannel();
  if (!channel.open) return {};
  if (channel.handle != platform::kNoHandle) return {platform::FullHostPath(platform::HostPath(channel.name))};
  if (!channel.device || !channel.device->opened()) return {};
  const platform::PrinterTarget& target = channel.device->target();
  if (target.command || target.text.empty()) return {};
  if (!platform::SpecialHostFileKind(target.text).empty()) return {};
  return {platform::FullHostPath(target.text), target.fallback};
}

const std::string& OutputChannelName() { return TheChannel().name; }

void WriteOutput(std::string_view cp437) { WriteBytes(ConvertForPrinter(cp437, LoadedDefinition().prtyp)); }

void WriteOutputLine(std::string_view cp437) {
  // One write for the line and its end, so a failure never splits them.
  const std::string& prtyp = LoadedDefinition().prtyp;
  WriteBytes(ConvertForPrinter(cp437, prtyp) + std::string(LineEndForPrinter(prtyp)));
}

void WriteControl(std::string_view codes) { WriteBytes(codes); }

void ResetOutputChannel() {
  Channel& channel = TheChannel();
  Abandon(channel);
  // Abandon leaves failure alone; one still kept would drop the writes of the reopened channel.
  channel.failure = {};
  channel.open = true;
  channel.name = kStartDevice;
  channel.device = NewSink(platform::PrinterDevice::kLpt1);
}

}  // namespace keyrental::printing
