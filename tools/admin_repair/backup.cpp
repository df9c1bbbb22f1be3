// keyrental-admin backup and restore.
#include "backup.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/host_tree.h"
#include "registers/desk_settings.h"
#include "registers/keyrental_registers.h"
#include "registers/station_claim.h"
#include "backup_hold.h"
#include "folder_claim.h"
#include "repair.h"
#include "repair_files.h"
#include "repair_lock.h"
#include "repair_options.h"

namespace keyrental::admin::repair {
namespace {

namespace fs = std::filesystem;
using platform::Files;
using platform::kDosOk;

// How long backup waits for a station that holds a register before it
// gives up (a desk holds one for the moment of a change; a clerk's message
// in register maintenance holds it for three seconds).
constexpr int kHoldWaitMs = 60000;
// The pieces files are copied in.
constexpr size_t kCopyChunk = size_t{1} << 20;

const char* const kBackupHelp =
    "usage: keyrental-admin backup [--root DIR] DEST\n"
    "\n"
    "Copies every register of the data root (its data file, index file,\n"
    "description and screen formats: .DAT, .IX, .SYS, .FMT), the desk's settings\n"
    "C:\\ZEK\\NYCKEL\\NYCKEL.INI and the printer definitions C:\\ZEK\\PRINTER\\*.KOD into\n"
    "DEST, a new or empty folder outside the data root, as a data root of the same\n"
    "layout. Desks in network mode go on working meanwhile: the files are copied\n"
    "while backup holds the lock of every register at once, taken in the desks'\n"
    "own order (UTREG, HISTREG, NYCKREG, INREG, KUNDREG, then the others by name),\n"
    "so the copy is one moment of the data root with no lending or return half\n"
    "in it. The desks' changes wait for the copy; their reading goes on. Beside a\n"
    "program in single-user mode (keyrental without --network, or a\n"
    "keyrental-admin command that changes registers) backup is refused: such a\n"
    "program takes no locks. The copy is synced to the disk and checked as\n"
    "'check --all --root DEST' checks it; a clean copy gets BACKUP.TXT, the list\n"
    "of its files, last. Dialog files (.DIA), DESK.LCK and STATION.nn are never\n"
    "copied; DEST is never written over, and nothing is followed through a\n"
    "symbolic link in it.\n"
    "Exit 0: a clean copy was made; 1: refused, failed, or the copy is not clean\n"
    "(it is kept, without BACKUP.TXT, and restore refuses it).\n";

const char* const kRestoreHelp =
    "usage: keyrental-admin restore [--root DIR] SRC\n"
    "\n"
    "Puts the copy in SRC, made by backup, back into the data root: every file its\n"
    "BACKUP.TXT lists, at its place. Refused while any desk or a keyrental-admin\n"
    "command that changes registers runs, while a register of the copy is open\n"
    "in a program, when SRC is no whole copy (no BACKUP.TXT, a file missing, of\n"
    "another size or a symbolic link) and when 'check --all --root SRC' is not\n"
    "clean. Every file is first written beside the old one (NAME.NEW) and synced;\n"
    "only then are they renamed over the old files, so a restore that fails\n"
    "before leaves the data root as it was. One stopped during the renames is\n"
    "run again. Files the copy does not hold stay as they are. The registers'\n"
    "dialog files are emptied, and the data root is checked at the end.\n"
    "Exit 0: restored and clean; 1: refused or failed.\n";

// --- names ------------------------------------------------------------------------

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool EndsWithNoCase(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && Upper(text.substr(text.size() - end.size())) == Upper(end);
}

std::string DirectoryOf(const std::string& dos_name) {
  return dos_name.substr(0, dos_name.find_last_of('\\') + 1);
}

bool FolderExists(const std::string& dos_folder) {
  return Files().GetAttributes(dos_folder.substr(0, dos_folder.size() - 1)) == kDosOk;
}

// The path of `path` with every link resolved as far as it exists.
fs::path Resolved(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : resolved;
}

// Whether `path` is `folder` or lies inside it.
bool Within(const std::string& path, const std::string& folder) {
  const fs::path p = Resolved(path);
  const fs::path f = Resolved(folder);
  auto fi = f.begin();
  auto pi = p.begin();
  for (; fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != *fi) return false;
  }
  return true;
}

// The place of a DOS file of the data root in a copy ("C/ZEK/...").
std::string RelativeOf(const std::string& dos_name) {
  return fs::path(platform::HostPath(dos_name)).lexically_relative(platform::DataRoot()).generic_string();
}

bool Exists(const std::string& dos_name) { return Files().GetAttributes(dos_name) == kDosOk; }

// The kinds of file a copy holds (see backup.h): restore puts nothing else
// into a data root, whatever a list names.
bool IsCopiedKind(const std::string& relative) {
  for (const char* extension : {".DAT", ".IX", ".SYS", ".FMT", ".KOD"}) {
    if (EndsWithNoCase(relative, extension)) return true;
  }
  return Upper(relative) == "C/ZEK/NYCKEL/NYCKEL.INI";
}

// The absolute, normal form of a folder named on the command line.
std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  return (ec ? fs::path(path) : absolute).lexically_normal().string();
}

// A file of the data root to copy.
struct SourceFile {
  std::string dos;
  std::string relative;
};

// What a copy of the data root holds (see backup.h), as it is now.
std::vector<SourceFile> FilesToCopy(const std::vector<std::string>& registers) {
  std::vector<SourceFile> files;
  // A link in a file's place is taken too, so that the copy stops at it
  // (it is never read through) instead of leaving the file out.
  auto add = [&files](const std::string& dos) {
    if (Exists(dos) || platform::IsSymbolicLink(dos)) files.push_back({dos, RelativeOf(dos)});
  };
  for (const std::string& base : registers) {
    for (const char* extension : {".DAT", ".IX", ".SYS", ".FMT"}) add(base + extension);
  }
  add(std::string(registers::kSettingsFile));
  const std::string printers = "C:\\ZEK\\PRINTER\\";
  for (const std::string& name : platform::FindFiles(printers + "*.KOD")) add(printers + name);
  return files;
}

// --- the claim of the register folder -------------------------------------------------


// The command's claim of the key-rental folder, given up at its end.
struct FolderClaim {
  ~FolderClaim() { registers::ReleaseFolderClaim(); }
};

// --- copying --------------------------------------------------------------------------

// Copies the data root's file into the new tree; "" or why not.
std::string CopyIntoTree(const SourceFile& file, platform::HostTree& tree, long long* size) {
  platform::FileSystem& files = Files();
  platform::DosHandle handle = platform::kNoHandle;
  int error = files.Open(file.dos, platform::OpenMode::kReadOnly, &handle);
  if (error != kDosOk) return "cannot read " + file.dos + ": " + OpenFailure(file.dos, error);
  platform::HostTreeFile copy;
  std::string why = tree.NewFile(file.relative, &copy);
  std::string buffer(kCopyChunk, '\0');
  int64_t offset = 0;
  while (why.empty()) {
    size_t done = 0;
    error = files.ReadAt(handle, offset, buffer.data(), buffer.size(), &done);
    if (error != kDosOk) {
      why = "cannot read " + file.dos + " (DOS error " + std::to_string(error) + ")";
    } else if (done == 0) {
      break;
    } else {
      why = copy.Write(std::string_view(buffer.data(), done));
      offset += static_cast<int64_t>(done);
    }
  }
  files.Close(handle);
  *size = offset;
  return why;
}

// The registers held, released in the reverse order at the end.
class Holds {
 public:
  ~Holds() { ReleaseAll(); }
  std::vector<std::unique_ptr<CopyHold>>& all() { return holds_; }
  void ReleaseAll() {
    for (auto hold = holds_.rbegin(); hold != holds_.rend(); ++hold) (*hold)->Release();
    holds_.clear();
  }

 private:
  std::vector<std::unique_ptr<CopyHold>> holds_;
};

// Runs check --all on `root` (the data root for its run) and returns its
// exit code; the data root is `previous` again afterwards.
int CheckRoot(const std::string& root, const std::string& previous, std::ostream& out, std::ostream& err) {
  const std::vector<std::string> args{"--all", "--root", root};
  int code = RunCheck(args, out, err);
  platform::SetDataRoot(previous);
  return code;
}

}  // namespace

const char* const kBackupCommandsHelp =
    "  backup [--root DIR] DEST                 copy every register, also while desks run\n"
    "  restore [--root DIR] SRC                 put a copy made by backup back\n";

// --- manifest -------------------------------------------------------------------------

std::string FormatManifest(const std::vector<ManifestFile>& files) {
  std::string text = "keyrental backup\n";
  for (const ManifestFile& file : files) text += "file " + file.relative + " " + std::to_string(file.size) + "\n";
  return text + "end\n";
}

bool ParseManifest(const std::string& text, std::vector<ManifestFile>* files, std::string* error) {
  files->clear();
  std::istringstream in(text);
  std::string line;
  int number = 0;
  bool ended = false;
  std::set<std::string> seen;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = "line " + std::to_string(number);
    if (ended) {
      *error = where + ": text after \"end\"";
      return false;
    }
    if (number == 1) {
      if (line != "keyrental backup") {
        *error = where + ": not \"keyrental backup\"";
        return false;
      }
      continue;
    }
    if (line == "end") {
      ended = true;
      continue;
    }
    size_t space = line.find_last_of(' ');
    if (line.rfind("file ", 0) != 0 || space == std::string::npos || space <= 5) {
      *error = where + ": not \"file NAME SIZE\"";
      return false;
    }
    ManifestFile file;
    file.relative = line.substr(5, space - 5);
    const std::string size = line.substr(space + 1);
    if (size.empty() || size.size() > 15 ||
        !std::all_of(size.begin(), size.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      *error = where + ": the size \"" + size + "\" is no number";
      return false;
    }
    file.size = std::stoll(size);
    if (!platform::HostTree::IsRelativeName(file.relative) || DosNameOfCopyFile(file.relative).empty()) {
      *error = where + ": \"" + file.relative + "\" is no file under a drive folder";
      return false;
    }
    if (!IsCopiedKind(file.relative)) {
      *error = where + ": \"" + file.relative + "\" is no kind of file a copy holds";
      return false;
    }
    if (!seen.insert(Upper(file.relative)).second) {
      *error = where + ": \"" + file.relative + "\" is listed twice";
      return false;
    }
    files->push_back(file);
  }
  if (!ended) {
    *error = "the list ends before \"end\" (the copy was not finished)";
    return false;
  }
  return true;
}

std::string DosNameOfCopyFile(const std::string& relative) {
  size_t slash = relative.find('/');
  if (slash != 1 || !std::isalpha(static_cast<unsigned char>(relative[0]))) return "";
  std::string dos = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(relative[0])))) + ":";
  for (char c : relative.substr(1)) {
    if (c == '\\' || std::iscntrl(static_cast<unsigned char>(c))) return "";
    dos += c == '/' ? '\\' : c;
  }
  return dos;
}

// --- backup ---------------------------------------------------------------------------

int RunBackup(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  RepairOptions o = ParseRepairOptions(args, false, false);
  if (o.help) {
    out << kBackupHelp;
    return kExitOk;
  }
  if (!o.error.empty()) return UsageError(err, o.error, kBackupHelp);
  if (o.operands.size() != 1) return UsageError(err, "backup needs one folder DEST", kBackupHelp);
  if (!UseExistingRoot(o.root, err)) return kExitUsage;
  const std::string root = platform::DataRoot();
  const std::string dest = AbsolutePath(o.operands[0]);
  auto refuse = [&err](const std::string& why) {
    err << "keyrental-admin: backup: " << why << "; nothing copied\n";
    return kExitFailure;
  };
  if (Within(dest, root)) return refuse(dest + " is inside the data root " + root + " (keep the copy outside it)");
  if (std::string why = platform::HostTree::RefusedAsNew(dest); !why.empty()) return refuse(why);

  // The desks' mode: shared, as a network desk claims it. A single-user
  // program holds it alone: it takes no locks, so no moment can be copied.
  FolderClaim claim_end;
  const std::string folder = KeyRentalFolder();
  if (FolderExists(folder)) {
    registers::Claim claim = registers::ClaimFolder(folder, true);
    if (!claim.made()) {
      std::string why = ClaimRefusal(claim, folder);
      if (claim.fault == registers::ClaimFault::kHeldSingleUser) {
        why += " (a program in single-user mode takes no locks, so no copy of one moment can be taken beside it)";
      }
      return refuse(why);
    }
  }
  std::vector<std::string> names = RegistersUnderRoot();
  if (names.empty()) {
    err << "keyrental-admin: backup: no registers under " << root << "\n";
    return kExitUsage;
  }
  platform::HostTree tree;
  if (std::string why = tree.Create(dest); !why.empty()) return refuse(why);
  out << "data root " << root << "\n" << "copy      " << dest << "\n";
  auto fail = [&](const std::string& why) {
    tree.Discard();
    return refuse(why);
  };

  // Every register held at once, in the desks' order: from the last hold
  // on, nothing changes until the first release.
  const std::vector<std::string> order = HoldOrder(names);
  Holds holds;
  for (const std::string& name : order) {
    registers::WaitOptions wait;
    wait.give_up_after_ms = kHoldWaitMs;
    wait.long_wait_notice = [&err, name] {
      err << "keyrental-admin: backup: waiting for another station to release " << name << " ...\n";
    };
    auto hold = std::make_unique<CopyHold>();
    if (std::string why = hold->Take(name, wait); !why.empty()) return fail(why);
    holds.all().push_back(std::move(hold));
  }
  std::vector<std::string> stopped;  // registers left in the middle of a change
  for (size_t i = 0; i < holds.all().size(); ++i) {
    const CopyHold& hold = *holds.all()[i];
    const std::string& name = order[i];
    if (hold.interrupted()) {
      stopped.push_back(name + " was left in the middle of a change (update flag 1): it is copied as it is");
    }
    if (hold.change_log()) {
      stopped.push_back(name + ".DIA holds a change log that the next open replays over the files: the "
                               "copy holds the files without it");
    }
  }
  std::vector<ManifestFile> copied;
  for (const SourceFile& file : FilesToCopy(order)) {
    ManifestFile entry{file.relative, 0};
    if (std::string why = CopyIntoTree(file, tree, &entry.size); !why.empty()) {
      holds.ReleaseAll();
      return fail(why);
    }
    out << "copied    " << file.dos << " (" << entry.size << " bytes)\n";
    copied.push_back(entry);
  }
  holds.ReleaseAll();

  if (std::string why = tree.SyncAll(); !why.empty()) return fail(why);
  out << "synced    " << copied.size() << " files\n" << "checking the copy:\n";
  const int check = CheckRoot(dest, root, out, err);
  for (const std::string& why : stopped) err << "keyrental-admin: backup: " << why << "\n";
  if (check != kExitOk || !stopped.empty()) {
    err << "keyrental-admin: backup: the copy in " << dest
        << " is not clean; it is kept without " << kManifestName << ", and restore refuses it"
        << (stopped.empty() ? "" : " (rebuild the register named, with every desk closed, then back up again)")
        << "\n";
    return kExitFailure;
  }
  platform::HostTreeFile manifest;
  std::string why = tree.NewFile(kManifestName, &manifest);
  if (why.empty()) why = manifest.Write(FormatManifest(copied));
  manifest.Close();
  if (why.empty()) why = tree.SyncAll();
  if (!why.empty()) {
    err << "keyrental-admin: backup: cannot write " << dest << "/" << kManifestName << ": " << why
        << "; restore refuses the copy without it\n";
    return kExitFailure;
  }
  out << "backup    " << dest << ": " << names.size() << " register" << (names.size() == 1 ? "" : "s") << ", "
      << copied.size() << " files, clean\n";
  return kExitOk;
}

// --- restore --------------------------------------------------------------------------

namespace {

// A file of the copy on its way into the data root.
struct Restored {
  std::string relative;
  std::string dos;    // its place in the data root
  std::string fresh;  // dos + ".NEW", written first
};

// Writes the copy's file beside its place; "" or why not.
std::string WriteBeside(const platform::HostTree& src, const ManifestFile& entry, const Restored& file) {
  platform::HostTreeFile in;
  if (std::string why = src.OpenFile(entry.relative, &in); !why.empty()) return why;
  platform::FileSystem& files = Files();
  platform::DosHandle handle = platform::kNoHandle;
  int error = files.CreateNew(file.fresh, &handle);
  if (error == platform::kDosFileExists) {
    // Left by a restore that stopped: no program uses it.
    files.Delete(file.fresh);
    error = files.CreateNew(file.fresh, &handle);
  }
  if (error != kDosOk) return "cannot make " + file.fresh + ": " + OpenFailure(file.fresh, error);
  std::string why;
  std::string buffer(kCopyChunk, '\0');
  long long size = 0;
  for (;;) {
    long got = in.Read(buffer.data(), buffer.size());
    if (got < 0) {
      why = "cannot read " + src.path() + "/" + entry.relative;
      break;
    }
    if (got == 0) break;
    size_t done = 0;
    error = files.Write(handle, buffer.data(), static_cast<size_t>(got), &done);
    if (error != kDosOk || done != static_cast<size_t>(got)) {
      why = "cannot write " + file.fresh + (error != kDosOk ? " (DOS error " + std::to_string(error) + ")" : ": the disk is full");
      break;
    }
    size += got;
  }
  if (why.empty() && size != entry.size) {
    why = src.path() + "/" + entry.relative + " changed while it was read";
  }
  if (why.empty() && (error = files.Sync(handle)) != kDosOk) {
    why = "cannot sync " + file.fresh + " (DOS error " + std::to_string(error) + ")";
  }
  files.Close(handle);
  return why;
}

}  // namespace

int RunRestore(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  RepairOptions o = ParseRepairOptions(args, false, false);
  if (o.help) {
    out << kRestoreHelp;
    return kExitOk;
  }
  if (!o.error.empty()) return UsageError(err, o.error, kRestoreHelp);
  if (o.operands.size() != 1) return UsageError(err, "restore needs one folder SRC", kRestoreHelp);
  if (!UseExistingRoot(o.root, err)) return kExitUsage;
  const std::string root = platform::DataRoot();
  const std::string source = AbsolutePath(o.operands[0]);
  auto refuse = [&err](const std::string& why) {
    err << "keyrental-admin: restore: " << why << "; nothing changed\n";
    return kExitFailure;
  };
  if (Within(source, root)) return refuse(source + " is the data root " + root + " or inside it");
  platform::HostTree src;
  if (std::string why = src.Open(source); !why.empty()) {
    err << "keyrental-admin: restore: " << why << "\n";
    return kExitUsage;
  }

  // A whole copy: its list, and every file of it as the list says.
  std::vector<ManifestFile> entries;
  {
    platform::HostTreeFile list;
    if (std::string why = src.OpenFile(kManifestName, &list); !why.empty()) {
      return refuse(source + " is no whole copy made by keyrental-admin backup (" + why + ")");
    }
    std::string text;
    char buffer[4096];
    for (long got; (got = list.Read(buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<size_t>(got));
      if (text.size() > (size_t{64} << 20)) break;
    }
    std::string error;
    if (!ParseManifest(text, &entries, &error)) {
      return refuse(source + "/" + kManifestName + ": " + error);
    }
  }
  for (const ManifestFile& entry : entries) {
    platform::HostTreeFile file;
    if (std::string why = src.OpenFile(entry.relative, &file); !why.empty()) {
      return refuse("the copy is not whole: " + why);
    }
    if (file.Size() != entry.size) {
      return refuse("the copy is not whole: " + source + "/" + entry.relative + " has " +
                    std::to_string(file.Size()) + " bytes, " + kManifestName + " says " +
                    std::to_string(entry.size));
    }
  }
  out << "checking the copy " << source << ":\n";
  if (CheckRoot(source, root, out, err) != kExitOk) return refuse("the copy in " + source + " is not clean");

  // No desk of either mode from here to the end.
  FolderClaim claim_end;
  const std::string folder = KeyRentalFolder();
  {
    std::error_code ec;
    fs::create_directories(platform::HostPath(folder), ec);
    registers::Claim claim = registers::ClaimFolder(folder, false);
    if (!claim.made()) return refuse(ClaimRefusal(claim, folder));
  }
  std::vector<Restored> files;
  std::set<std::string> bases;  // the copy's registers (DOS base names)
  for (const ManifestFile& entry : entries) {
    Restored file;
    file.relative = entry.relative;
    file.dos = DosNameOfCopyFile(entry.relative);
    file.fresh = file.dos + ".NEW";
    // A rename is refused over a link (and cannot replace a folder): found
    // now, before anything is written, not half-way through the renames.
    if (platform::IsSymbolicLink(file.dos)) return refuse(file.dos + " is a symbolic link");
    if (platform::IsDirectory(file.dos)) return refuse(file.dos + " is a folder");
    files.push_back(file);
    if (EndsWithNoCase(file.dos, ".SYS")) bases.insert(file.dos.substr(0, file.dos.size() - 4));
    std::error_code ec;
    fs::create_directories(platform::HostPath(DirectoryOf(file.dos)), ec);
    if (ec) return refuse("cannot make " + DirectoryOf(file.dos) + ": " + ec.message());
  }
  // Every register of the copy, kept from every program for the whole
  // restore (also those outside the desk's folder).
  const std::vector<std::string> order = HoldOrder({bases.begin(), bases.end()});
  std::vector<std::unique_ptr<RegisterLock>> locks;
  for (const std::string& base : order) {
    auto lock = std::make_unique<RegisterLock>();
    if (std::string why = lock->Take(base); !why.empty()) return refuse(base + ": " + why);
    locks.push_back(std::move(lock));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (std::string why = WriteBeside(src, entries[i], files[i]); !why.empty()) {
      for (const Restored& file : files) Files().Delete(file.fresh);
      return refuse(why);
    }
  }
  // The station tables and change logs of the dialog files were the old
  // files': each is cut to its lock byte, an empty log, which suits the old
  // files as well as the new ones (so also a restore stopped in the
  // renames). A dialog file the lock made goes at its release.
  for (size_t i = 0; i < locks.size(); ++i) {
    if (locks[i]->created()) continue;
    if (int error = locks[i]->ResetDialog(); error != kDosOk) {
      for (const Restored& file : files) Files().Delete(file.fresh);
      return refuse("cannot empty " + order[i] + ".DIA (DOS error " + std::to_string(error) + ")");
    }
  }
  // The renames: each file whole, old or new.
  std::set<std::string> synced;  // DOS names whose folder is synced
  for (size_t i = 0; i < files.size(); ++i) {
    int error = Files().Rename(files[i].fresh, files[i].dos);
    if (error != kDosOk) {
      for (size_t j = i; j < files.size(); ++j) Files().Delete(files[j].fresh);
      err << "keyrental-admin: restore: cannot put " << files[i].dos << " in place (DOS error " << error
          << "): " << i << " of " << files.size()
          << " files are restored, the others are as they were; run restore again\n";
      return kExitFailure;
    }
    out << "restored  " << files[i].dos << "\n";
    // The file's folder, and each folder above it (one may be new).
    synced.insert(files[i].dos);
    for (std::string dir = DirectoryOf(files[i].dos); dir.size() > 3; dir = DirectoryOf(dir)) {
      dir.pop_back();
      synced.insert(dir);
    }
  }
  for (const std::string& name : synced) {
    if (int error = Files().SyncFolderOf(name); error != kDosOk) {
      err << "keyrental-admin: restore: cannot sync the folder of " << name << " (DOS error " << error
          << "); run restore again\n";
      return kExitFailure;
    }
  }
  locks.clear();
  std::set<std::string> restored;
  for (const std::string& base : bases) restored.insert(Upper(base));
  for (const std::string& name : RegistersUnderRoot()) {
    if (restored.count(Upper(name)) == 0) out << "kept      " << name << " (not in the copy)\n";
  }
  out << "checking the data root:\n";
  if (CheckRoot(root, root, out, err) != kExitOk) {
    err << "keyrental-admin: restore: the data root is not clean after the restore\n";
    return kExitFailure;
  }
  out << "restore   " << source << " into " << root << ": " << bases.size() << " register"
      << (bases.size() == 1 ? "" : "s") << ", " << files.size() << " files\n";
  return kExitOk;
}

}  // namespace keyrental::admin::repair
