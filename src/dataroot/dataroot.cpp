// A data root made ready for the desk.
#include "dataroot/dataroot.h"

#include <filesystem>
#include <utility>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/file_bounds.h"
#include "platform/host_file.h"
#include "platform/host_folders.h"
#include "registers/create.h"
#include "registers/keyrental_registers.h"

namespace keyrental::dataroot {
namespace {

// MakeRegisters and RegistersIncomplete compare the number of files found with the size of this
// array. The "created" line in MakeRegisters names the three extensions by hand, so a change here
// has to be made there too.
constexpr const char* kExtensions[] = {".DAT", ".IX", ".SYS"};

// Every result but kDosOk counts as absent, whatever the DOS error was.
bool Exists(const std::string& dos_name) {
  return platform::Files().GetAttributes(dos_name) == platform::kDosOk;
}

// The files of the register `name` that exist ("UTREG.DAT", ...).
std::vector<std::string> PresentFiles(const std::string& name) {
  std::vector<std::string> present;
  for (const char* extension : kExtensions) {
    // The test needs the full DOS path, but the list keeps the bare file name, because
    // MakeRegisters puts it into its message as it stands.
    if (Exists(RegisterName(name) + extension)) present.push_back(name + extension);
  }
  return present;
}

// Compares exactly, case included. Null for a name that is not in the table, which MakeRegisters
// reports as its error.
const registers::KeyRentalRegister* Find(const std::string& name) {
  for (const registers::KeyRentalRegister& reg : registers::KeyRentalRegisters()) {
    if (reg.name == name) return &reg;
  }
  return nullptr;
}

// Why a file could not be written: what is in its place ("not a regular
// file (a FIFO); nothing is written over it"), else the DOS error.
std::string WriteFailure(std::string_view dos_name, int dos_error) {
  // Only "access denied" leads to a look at what stands in the file's place; an empty answer falls
  // through to the plain error number.
  std::string kind = dos_error == platform::kDosAccessDenied ? platform::RefusedFileKind(dos_name) : "";
  if (!kind.empty()) return kind + "; nothing is written over it";
  return "DOS error " + std::to_string(dos_error);
}

}  // namespace

std::string RegisterFolder() {
  return std::string(registers::kRegisterDrive) + ":" + std::string(registers::kRegisterDirectory);
}

std::string RegisterName(std::string_view name) {
  return std::string(registers::kRegisterDrive) + ":" + registers::KeyRentalPath(name);
}

std::string PrinterFolder() { return "C:\\ZEK\\PRINTER\\"; }

std::vector<std::string> AllRegisterNames() {
  std::vector<std::string> names;
  for (const registers::KeyRentalRegister& reg : registers::KeyRentalRegisters()) names.push_back(reg.name);
  return names;
}

std::vector<std::string> MissingRegisters() {
  std::vector<std::string> missing;
  for (const std::string& name : AllRegisterNames()) {
    // A register with even one file is not missing: UTREG with only UTREG.DAT is left out here,
    // while RegistersIncomplete returns true for it.
    if (PresentFiles(name).empty()) missing.push_back(name);
  }
  return missing;
}

bool RegistersIncomplete() {
  for (const std::string& name : AllRegisterNames()) {
    if (PresentFiles(name).size() != std::size(kExtensions)) return true;
  }
  return false;
}

// Nothing is rolled back when a register fails: those made before it stay, and a second call
// reports them as kept. `progress` must hold a callable, since calling an empty std::function
// throws.
std::string MakeRegisters(const std::vector<std::string>& names, const Progress& progress) {
  for (const std::string& name : names) {
    const registers::KeyRentalRegister* reg = Find(name);
    if (reg == nullptr) return name + " is no register of the desk";
    const std::string dos_name = RegisterName(name);
    std::vector<std::string> present = PresentFiles(name);
    if (present.size() == std::size(kExtensions)) {
      progress("kept    " + dos_name + " (exists)");
      continue;
    }
    // This test stands before CreateRegister, so a register with one or two of its files never
    // reaches it and those files stay untouched.
    if (!present.empty()) {
      std::string list;
      for (const std::string& file : present) list += (list.empty() ? "" : ", ") + file;
      return dos_name + " is incomplete (only " + list + " exist); left as it is";
    }
    if (std::string error = registers::CreateRegister(dos_name, reg->layout); !error.empty()) return error;
    progress("created " + dos_name + " (" + name + ".DAT, " + name + ".IX, " + name + ".SYS)");
  }
  return "";
}

std::string MakePrinterFolder(const std::string& executable, const Progress& progress) {
  const std::string directory = PrinterFolder();
  if (std::string why = platform::MakeDosFolder(directory); !why.empty()) {
    return "cannot make " + directory + ": " + why;
  }
  std::vector<std::string> definitions = platform::FindFiles(directory + "*.KOD");
  // One definition is enough to keep the folder as it is; the samples are not added to it. That is
  // also why a second run writes nothing.
  if (!definitions.empty()) {
    progress("kept    " + directory + " (" + std::to_string(definitions.size()) + " printer definition" +
             (definitions.size() == 1 ? "" : "s") + ")");
    return "";
  }
  std::vector<SampleFile> samples;
  std::string installed = InstalledPrinterDirectory(executable);
  // The built-in copies serve only when no installed folder is found. An installed folder that
  // cannot be read, or holds no sample, ends the call with its error instead of falling back.
  if (installed.empty()) {
    samples = SamplePrinterDefinitions();
  } else {
    std::string error;
    if (!ReadSampleDirectory(installed, samples, error)) return error;
    progress("samples from " + installed);
  }
  for (const SampleFile& sample : samples) {
    std::string file = directory + sample.name;
    // Written beside, synced and renamed: a power cut leaves no half file.
    int error = platform::ReplaceFile(file, sample.bytes);
    if (error != platform::kDosOk) return "cannot write " + file + ": " + WriteFailure(file, error);
    progress("created " + file);
  }
  return "";
}

std::string InstalledPrinterDirectory(const std::string& executable) {
  if (executable.empty()) return "";
  std::filesystem::path bin = std::filesystem::path(executable).parent_path();
  // Only the last part of the program's folder is compared: /opt/desk/bin/admin gives "bin". A
  // program name without a folder has an empty parent path and gives "" here.
  if (bin.filename() != KEYRENTAL_INSTALL_BINDIR_NAME) return "";
  std::filesystem::path dir = bin / KEYRENTAL_BIN_TO_DATA / "printers";
  if (!platform::IsHostFolder(dir.string())) return "";
  // The ".." is folded in the text alone, without asking the file system: /opt/desk/bin/../share
  // becomes /opt/desk/share.
  return dir.lexically_normal().string();
}

// `samples` is emptied first and filled file by file, so after a failure it may hold the files
// read before the bad one; use it only when the result is true.
bool ReadSampleDirectory(const std::string& directory, std::vector<SampleFile>& samples,
                         std::string& error) {
  samples.clear();
  std::vector<std::string> files;
  if (std::string why = platform::RegularFilesIn(directory, &files); !why.empty()) {
    error = "cannot read the sample folder " + directory + ": " + why;
    return false;
  }
  std::erase_if(files, [](const std::string& name) {
    // The length test comes first because substr would throw on a name shorter than four
    // characters; it also drops a file called just ".KOD". The match is in upper case only, so
    // "system.kod" is passed over.
    return name.size() <= 4 || name.substr(name.size() - 4) != ".KOD";
  });
  if (files.empty()) {
    error = "no sample printer definition (*.KOD) in " + directory;
    return false;
  }
  for (const std::string& name : files) {
    std::string path = (std::filesystem::path(directory) / name).string();
    std::string bytes;
    if (std::string why = platform::ReadHostFile(path, platform::kPrinterDefinitionBound, &bytes); !why.empty()) {
      error = "cannot read the sample " + path + ": " + why;
      return false;
    }
    // The name goes in without its folder, since MakePrinterFolder appends it to the DOS printer
    // folder.
    samples.push_back({name, std::move(bytes)});
  }
  return true;
}

}  // namespace keyrental::dataroot
