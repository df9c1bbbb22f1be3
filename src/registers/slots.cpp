// ZEKINIT, the slot table, opening and closing registers, the error box.
#include <array>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/program_exit.h"
#include "recordmgr/errors.h"
#include "recordmgr/recordmgr.h"
#include "registers/keyrental_registers.h"
#include "registers/slots.h"
#include "screen/messages.h"

namespace keyrental::registers {
namespace internal {
namespace {

struct RegisterTable {
  std::array<Slot, kSlotCount> slots;
  bool initialised = false;
  bool network_mode = false;
};

RegisterTable& Table() {
  static RegisterTable table;
  return table;
}

constexpr int kMaxNameLength = 80;
constexpr int kMaxMessageLength = 80;
constexpr int kDiskReadError = 100;  // run-time error of a short typed-file read

// The one place the layer draws: the toolkit's press-any-key box.
void ShowBox(std::string_view text) { screen::PressAnyKey(text.substr(0, kMaxMessageLength)); }

void FreeSlot(Slot& slot) {
  slot.name.clear();
  slot.current_key = 0;
  slot.description.reset();
  slot.fileblock = nullptr;
  slot.last_post = 0;
  slot.last_text.clear();
  slot.entry_current = false;
  slot.held = false;
}

// The host file a register name stands for: two names that give the same
// data file must not be open in two slots.
std::string DataFileOf(const std::string& name) { return platform::HostPath(name + ".DAT"); }

// Reads the description file into `bytes`; a failure is a run-time error.
void ReadDescriptionFile(const std::string& file, std::string& bytes) {
  platform::FileSystem& files = platform::Files();
  platform::DosHandle handle = platform::kNoHandle;
  int error = files.Open(file, platform::OpenMode::kReadOnly, &handle);
  if (error != platform::kDosOk) {
    throw platform::RuntimeError{error, "cannot open register description " + file};
  }
  bytes.assign(kDescriptionSize, '\0');
  size_t have = 0;
  while (error == platform::kDosOk && have < bytes.size()) {
    size_t done = 0;
    error = files.Read(handle, bytes.data() + have, bytes.size() - have, &done);
    if (done == 0) break;
    have += done;
  }
  int close_error = files.Close(handle);
  if (error != platform::kDosOk) {
    throw platform::RuntimeError{error, "cannot read register description " + file};
  }
  if (have < bytes.size()) {
    throw platform::RuntimeError{kDiskReadError, "register description " + file + " is " +
                                                     std::to_string(have) + " bytes, not " +
                                                     std::to_string(kDescriptionSize)};
  }
  if (close_error != platform::kDosOk) {
    throw platform::RuntimeError{close_error, "cannot close register description " + file};
  }
}

// What in the description does not fit the files it describes ("" when
// everything fits).
std::string CheckAgainstFileblock(const RegisterDescription& d, recordmgr::Fileblock* fb) {
  std::string fault = CheckDescription(d);
  if (!fault.empty()) return fault;
  int fileblock_keys = recordmgr::KeyCount(fb);
  if (d.key_count > fileblock_keys) {
    return "ANTAL NYCKLAR " + std::to_string(d.key_count) + " (INDEXFILEN HAR " +
           std::to_string(fileblock_keys) + ")";
  }
  for (int k = 1; k <= d.key_count; ++k) {
    fault = CheckKeyLength(d, k, recordmgr::KeyLength(fb, k));
    if (!fault.empty()) return fault;
  }
  int32_t record_length = recordmgr::RecordLength(fb);
  int32_t needed = StoredPostLength(d);
  if (record_length < needed || record_length > kStoredPostSize) {
    return "POSTL\x8ENGD " + std::to_string(record_length) + " (" + std::to_string(needed) +
           "-4804)";
  }
  return "";
}

// Which file of the register cannot be opened as the program needs it, as a
// message naming the file ("" when every file that is there opens). The
// record manager reports a refused open only as an unexpected DOS error, or
// as a lock conflict that network mode would repeat for ever.
std::string RefusedRegisterFile(const std::string& name) {
  struct Probe {
    const char* extension;
    platform::OpenMode mode;
  };
  static constexpr Probe kProbes[] = {
      {".DAT", platform::OpenMode::kCompatibility},
      {".IX", platform::OpenMode::kCompatibility},
      {".DIA", platform::OpenMode::kCompatibility},
      {".SYS", platform::OpenMode::kReadOnly},
  };
  platform::FileSystem& files = platform::Files();
  std::vector<std::string> names;
  for (const Probe& probe : kProbes) names.push_back(name + probe.extension);
  // One lookup of them all: the ones that are not there share one listing.
  const std::vector<platform::NamedFileKind> kinds = platform::KindsOfNamedFiles(names);
  for (size_t i = 0; i < names.size(); ++i) {
    const Probe& probe = kProbes[i];
    const std::string& file = names[i];
    const platform::NamedFileKind& kind = kinds[i];
    if (kind.link) return file + " \x8E" "R EN SYMBOLISK L\x8E" "NK !";
    if (!kind.special.empty()) return file + " \x8E" "R EJ EN VANLIG FIL !";
    // A file that is not there refuses nothing (the record manager makes
    // or misses it itself).
    if (!kind.exists) continue;
    platform::DosHandle handle = platform::kNoHandle;
    int error = files.Open(file, probe.mode, &handle);
    if (error == platform::kDosOk) {
      files.Close(handle);  // an open-file-description lock of others stays
    } else if (error == platform::kDosAccessDenied) {
      return file + (probe.mode == platform::OpenMode::kReadOnly ? " KAN EJ L\x8E" "SAS !"
                                                                 : " \x8E" "R SKRIVSKYDDAD !");
    }
  }
  return "";
}

}  // namespace

bool NetworkMode() { return Table().network_mode; }


Slot& UsedSlot(RegisterHandle handle) {
  if (handle >= 1 && handle <= kSlotCount) {
    Slot& slot = Table().slots[handle - 1];
    if (!slot.name.empty()) return slot;
  }
  ShowRegisterMessage("REGISTER " + std::to_string(handle) + " \x8E" "R EJ \x99PPNAT !!", true);
  StopOnRegisterError();  // not reached: the message above is fatal
}

std::string KeyTextFor(const Slot& slot, const Post& post, int k) {
  if (k < 1 || k > slot.description->key_count) return "";
  return BuildKeyText(*slot.description, post, k);
}

}  // namespace internal

using internal::Slot;
using internal::Table;

WaitOptions RegisterWaitOptions(WaitMode wait) {
  WaitOptions options;
  options.esc_cancels = wait == WaitMode::kEscCancels;
  if (!internal::NetworkMode()) options.give_up_after_tries = kSingleUserRetries;
  return options;
}

// Repeats a close refused with 10321 (this program still holds the lock
// because a change could not be written): each try unlocks again first.
// No other station is waited for, so a few immediate tries, in both modes.
template <class Call>
Status RepeatClose(Call call) {
  Status status;
  for (int tries = 0; tries < kSingleUserRetries; ++tries) {
    status = call();
    if (status.error != recordmgr::kErrCloseLocked) break;
  }
  return status;
}

void ZEKINIT(int32_t keep_free, bool network_mode) {
  // Not checked: the limit is raised where the system allows it, and an
  // open that runs out of handles reports that itself.
  (void)recordmgr::ExtendHandles(60);
  Table().initialised = false;
  if (Status status = recordmgr::InitNetwork(network_mode); !status.ok()) {
    ShowRecordManagerError(status.error, true, "04-1");
  }
  Table().network_mode = network_mode;
  for (Slot& slot : Table().slots) internal::FreeSlot(slot);
  if (Status status = recordmgr::InitPageBuffers(keep_free); !status.ok()) {
    ShowRecordManagerError(status.error, true, "04-2");
  }
  Table().initialised = true;
}

void ReplayRegisterJournal(std::string_view name) {
  const std::string journal = recordmgr::JournalNameFor(name);
  WaitOptions options = RegisterWaitOptions();
  options.give_up_after_ms = 500;
  options.give_up_after_tries = kSingleUserRetries;
  Status status = RetryWhileLocked(options, recordmgr::kErrLockFailed, [&] { return recordmgr::ReplayJournal(journal); });
  // Still held: a live window of another station, which keeps its registers
  // locked; the open waits for them.
  if (status.ok() || status.error == recordmgr::kErrLockFailed) return;
  // A replay that could not reach this register's files names the one that
  // is refused (a link, a special file, not writable), as the open does.
  if (const std::string refused = internal::RefusedRegisterFile(std::string(name)); !refused.empty()) {
    ShowRegisterMessage(refused, true);
  }
  ShowRecordManagerError(status.error, true, "06-1");
}

namespace {

// OpenRegister, and with `once` TryOpenRegister: one try of the record
// manager's open, and every refusal returned (kOpenRefused, or the record
// manager's number) instead of shown.
Status OpenInSlot(RegisterHandle& handle, std::string_view path, char drive, bool once, bool journal_there,
                  bool dialog_there = true) {
  handle = 0;
  if (!Table().initialised) {
    if (once) return Status{kOpenRefused};
    ShowRegisterMessage("\"ZEKINIT\" EJ EXEKVERAT!!", true);
  }
  std::string name = std::string(1, drive) + ":" + std::string(path);
  if (name.size() > internal::kMaxNameLength) name.resize(internal::kMaxNameLength);

  std::string data_file;  // looked up only when another register is open to compare it with
  for (const Slot& slot : Table().slots) {
    if (slot.name.empty()) continue;
    if (data_file.empty() && slot.name != name) data_file = internal::DataFileOf(name);
    if (slot.name == name || internal::DataFileOf(slot.name) == data_file) {
      // Refused: two slots on the same files would each keep their own copy
      // of the file headers.
      if (!once) ShowRegisterMessage(name + " \x8E" "R REDAN \x99PPNAT !!", false);
      return Status{kAlreadyOpen};
    }
  }
  int free_slot = 0;
  for (int i = kSlotCount; i >= 1; --i) {
    if (Table().slots[i - 1].name.empty()) free_slot = i;
  }
  if (free_slot == 0) {
    if (once) return Status{kOpenRefused};
    ShowRegisterMessage("F\x99R M\x8FNGA FILBLOCK !!", true);
  }

  if (once) {
    // The journal's replay once too: a live window of another station
    // (10330) or a replay that fails is the caller's to say.
    if (journal_there) {
      if (Status replayed = recordmgr::ReplayJournal(recordmgr::JournalNameFor(name)); !replayed.ok()) {
        return replayed;
      }
    }
  } else {
    ReplayRegisterJournal(name);
  }

  recordmgr::Fileblock* fb = nullptr;
  // Which file is refused (a link, not a regular file, not writable) is
  // asked only when the open fails, the first time: an open that works
  // needs no probe, and a refusal must not be repeated as a lock conflict.
  bool probed = false;
  std::string refused;
  if (once) {
    if (Status status = recordmgr::OpenFileblock(fb, name, !dialog_there); !status.ok()) return status;
  } else {
    Status opened = internal::Repeat(recordmgr::kErrOpenLockConflict, [&] {
      Status status = recordmgr::OpenFileblock(fb, name);
      if (status.ok() || probed) return status;
      probed = true;
      refused = internal::RefusedRegisterFile(name);
      return refused.empty() ? status : Status{recordmgr::kErrUnexpectedDos};
    });
    if (!refused.empty()) ShowRegisterMessage(refused, true);
    if (!opened.ok()) ShowRecordManagerError(opened.error, true, "06-1");
  }

  auto description = std::make_unique<RegisterDescription>();
  std::string bytes;
  try {
    internal::ReadDescriptionFile(name + ".SYS", bytes);
  } catch (const platform::RuntimeError&) {
    // Nothing of this register stays open. A description that is refused
    // (a link, not a regular file, not readable) is named; otherwise the
    // run-time error is what the caller is told.
    (void)recordmgr::CloseFileblock(fb);
    if (once) return Status{kOpenRefused};
    if (!probed) refused = internal::RefusedRegisterFile(name);
    if (!refused.empty()) ShowRegisterMessage(refused, true);
    throw;
  }
  *description = DecodeDescription(bytes);
  std::string fault = internal::CheckAgainstFileblock(*description, fb);
  if (!fault.empty()) {
    if (once) {
      (void)recordmgr::CloseFileblock(fb);
      return Status{kOpenRefused};
    }
    // The stop closes every Fileblock, this one included.
    ShowRegisterMessage(name + ": " + fault, true);
  }

  Slot& slot = Table().slots[free_slot - 1];
  slot.name = name;
  slot.current_key = 0;
  slot.description = std::move(description);
  slot.fileblock = fb;
  handle = static_cast<RegisterHandle>(free_slot);
  return Status{};
}

}  // namespace

Status OpenRegister(RegisterHandle& handle, std::string_view path, char drive) {
  return OpenInSlot(handle, path, drive, false, true);
}

Status TryOpenRegister(RegisterHandle& handle, std::string_view path, char drive, bool journal_there,
                       bool dialog_there) {
  return OpenInSlot(handle, path, drive, true, journal_there, dialog_there);
}

Status CloseRegister(RegisterHandle& handle) {
  Slot* slot = nullptr;
  if (handle >= 1 && handle <= kSlotCount && !Table().slots[handle - 1].name.empty()) {
    slot = &Table().slots[handle - 1];
  }
  if (slot != nullptr) {
    // 10321 means this program still holds the Fileblock lock (a change
    // that failed half-way); waiting cannot end it, releasing it does.
    Status closed = RepeatClose([&] {
      if (recordmgr::IsLocked(slot->fileblock)) {
        // Its failure leaves the lock held; the close then says 10321.
        (void)recordmgr::UnlockFileblock(slot->fileblock);
      }
      return recordmgr::CloseFileblock(slot->fileblock);
    });
    // Still locked: its changes cannot be written (a disk that stays full).
    // Give the Fileblock up rather than leave it open with pages that a later
    // write-back would put over the files once the register is opened again.
    // (Giving up cannot fail on an open Fileblock.)
    if (closed.error == recordmgr::kErrCloseLocked) {
      (void)recordmgr::AbandonFileblock(slot->fileblock);
    }
    internal::FreeSlot(*slot);
    handle = 0;
    if (!closed.ok()) ShowRecordManagerError(closed.error, false, "01-1");
    return closed;
  }
  ShowRegisterMessage("ANGIVET REGISTERSYSTEM F\x99R AVSLUT FINNS EJ !!", false);
  handle = 0;
  return Status{kNoSuchRegister};
}

Status CloseAllRegisters() {
  Status closed = RepeatClose([] {
    // A failed unlock keeps its Fileblock locked; the close reports 10321.
    (void)recordmgr::UnlockAllFileblocks();
    return recordmgr::CloseAllFileblocks();
  });
  // A Fileblock still locked cannot write its changes (a disk that stays
  // full, a lock window that cannot be committed): give it up, as
  // CloseRegister does, so that its lock and handles go now and none of its
  // pages can be written over the files later.
  if (closed.error == recordmgr::kErrCloseLocked) {
    for (Slot& slot : Table().slots) {
      if (!slot.name.empty() && recordmgr::IsLocked(slot.fileblock)) {
        (void)recordmgr::AbandonFileblock(slot.fileblock);
      }
    }
  }
  for (Slot& slot : Table().slots) internal::FreeSlot(slot);
  recordmgr::ReleasePageBuffers();
  if (!closed.ok()) ShowRecordManagerError(closed.error, false, "02-1");
  return closed;
}

std::string ErrorBoxText(int number, std::string_view code) {
  return ErrorBoxText(number, recordmgr::ErrorMessage(number), code);
}

std::string ErrorBoxText(int number, std::string_view message, std::string_view code) {
  std::string text = "ISAMFEL " + std::to_string(number) + ": " + std::string(message) + " >" +
                     std::string(code) + "< !";
  if (text.size() > internal::kMaxMessageLength) text.resize(internal::kMaxMessageLength);
  return text;
}

std::string DamagedRegisterMessage(std::string_view name) {
  size_t cut = name.find_last_of('\\');
  std::string_view directory = cut == std::string_view::npos ? "" : name.substr(0, cut + 1);
  std::string base(name.substr(directory.size()));
  // keyrental-admin takes a register of the desk's data directory by name.
  std::string desk_directory = std::string(kRegisterDrive) + ":" + std::string(kRegisterDirectory);
  std::string named = directory == desk_directory ? base : std::string(name);
  return base + " \x8E" "R SKADAT, K\x99R keyrental-admin check " + named + " !";
}

void ShowRecordManagerError(int number, bool fatal, std::string_view code) {
  std::string text = ErrorBoxText(number, code);
  internal::ShowBox(text);
  if (fatal) StopOnRegisterError(text);
}

void ShowRegisterMessage(std::string_view text, bool fatal) {
  internal::ShowBox(text);
  if (fatal) StopOnRegisterError(text.substr(0, internal::kMaxMessageLength));
}

void StopOnRegisterError(std::string_view message) {
  // A failure shows its own box before the program ends.
  (void)CloseAllRegisters();
  throw platform::ProgramExit{kRegisterStopExitCode, std::string(message)};
}

bool IsOpen(RegisterHandle handle) {
  return handle >= 1 && handle <= kSlotCount && !Table().slots[handle - 1].name.empty();
}

const RegisterDescription& Description(RegisterHandle handle) {
  return *internal::UsedSlot(handle).description;
}

recordmgr::Fileblock* RegisterFileblock(RegisterHandle handle) {
  return internal::UsedSlot(handle).fileblock;
}

int16_t CurrentKey(RegisterHandle handle) { return internal::UsedSlot(handle).current_key; }

const std::string& RegisterName(RegisterHandle handle) { return internal::UsedSlot(handle).name; }

int OpenRegisterCount() {
  int count = 0;
  for (const Slot& slot : Table().slots) count += slot.name.empty() ? 0 : 1;
  return count;
}

void ResetRegistersForTest() {
  for (Slot& slot : Table().slots) internal::FreeSlot(slot);
  Table().initialised = false;
  Table().network_mode = false;
}

}  // namespace keyrental::registers
