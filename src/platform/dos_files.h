// DOS-style file services over POSIX descriptors.
//
// Owns the one seam through which the record manager, the register layer and
// printing reach files: `FileSystem`. Every call takes DOS names (see
// dos_names.h), returns a DOS error number (0 = success) and never throws.
// The real implementation maps errno to the DOS numbers below; a failing
// medium (EIO, ENXIO, ENODEV, ENOMEDIUM) is reported as kDosDriveNotReady,
// which stands for the critical error "drive not ready"; ENOSPC shows as a
// short write (fewer bytes written than asked, error 0).
//
// A DOS name names a file, never a link: Open and Create refuse a name whose
// last component is a symbolic link (kDosAccessDenied) instead of reading or
// writing through it to its target, so a link planted beside the registers
// cannot redirect a write. Links in the folders above it are followed.
// A DOS name names a regular file too: Open and Create open without waiting
// and refuse a folder, a device, a FIFO or a socket (kDosAccessDenied), so
// such a thing in place of a register file never hangs an open or a read;
// Rename and ReplaceFile refuse to rename over one.
//
// Byte-range locks are open-file-description locks that never wait: a lock
// held by another descriptor fails at once with kDosLockViolation. `Lock`
// is exclusive; `LockShared` goes with other shared locks of the range and
// is refused by an exclusive one (and refuses it). `LockHolder` says which
// kind of lock of another descriptor keeps an exclusive lock from the range.
//
// Durability: a write is only in the kernel's cache until `Sync` of its
// handle returns; a created, deleted or renamed name only once `SyncFolderOf`
// returns. These two calls are the program's only fdatasync / fsync, so the
// order in which changes reach the disk is decided by their callers.
// `ReplaceFile` rewrites a whole file so that a power cut leaves either the
// old or the new content, never a mix. The setting KEYRENTAL_SYNC=off makes
// both sync calls return at once (unsafe: a power cut may then lose or tear
// anything written; for tests and benchmarks only).
//
// Mappings: `MapShared` maps an open file read-only and shared (mmap
// PROT_READ, MAP_SHARED), so that reads of it need no system call. On one
// machine a shared mapping shows every program's write to the file as soon
// as the write returns, as a positioned read does; between machines (a
// network file system) it does not, so mappings serve only files on a file
// system of this machine (`FileSystemType`, `IsLocalFileSystemType`). A
// mapping may reach past the file's end: only bytes within the file may be
// read from it, and only with `CopyFromMapping`, which survives a file that
// was cut short under the mapping. KEYRENTAL_MAPPED_READS=off turns mappings
// off (`MappedReadsEnabled`).
//
// Tests replace the current file system with `SetFiles` (a forwarding
// `FileSystemWrapper`, or `FaultInjectingFiles` that fails the Nth call).
// `SetFiles(nullptr)` returns to the real one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keyrental::platform {

using DosHandle = int16_t;
constexpr DosHandle kNoHandle = -1;

// DOS error numbers as the file services report them.
constexpr int kDosOk = 0;
constexpr int kDosFileNotFound = 2;
constexpr int kDosPathNotFound = 3;
constexpr int kDosTooManyOpenFiles = 4;
constexpr int kDosAccessDenied = 5;
constexpr int kDosInvalidHandle = 6;
constexpr int kDosInvalidAccess = 12;
constexpr int kDosDriveNotReady = 21;   // the critical error of a failing medium
constexpr int kDosLockViolation = 33;
constexpr int kDosGeneralFailure = 31;  // anything else errno can say
constexpr int kDosFileExists = 80;      // CreateNew: the file is there already

enum class OpenMode {
  kCompatibility,  // read/write, compatibility mode (access 02h)
  kDenyNone,       // read/write, deny none (access 42h), for shared files
  kReadOnly,       // read only (text files such as descriptions)
};

enum class SeekFrom { kStart, kCurrent, kEnd };

// What holds a byte range against an exclusive lock (LockHolder).
enum class LockKind { kNone, kShared, kExclusive };

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Attributes of the named file or directory; kDosOk when it exists.
  virtual int GetAttributes(std::string_view dos_name) = 0;
  // Creates (or truncates) the file, opened read/write.
  virtual int Create(std::string_view dos_name, DosHandle* handle) = 0;
  // Creates the file only when it does not exist, in one step (of two
  // programs creating it at the same instant exactly one succeeds): else
  // kDosFileExists. Opened read/write.
  virtual int CreateNew(std::string_view dos_name, DosHandle* handle) = 0;
  // CreateNew of a name the caller has just found missing in every spelling
  // (its folder listed) while nobody can make it meanwhile: the name as
  // written, not looked up again. Where that is no saving, CreateNew.
  virtual int CreateNewKnownMissing(std::string_view dos_name, DosHandle* handle) {
    return CreateNew(dos_name, handle);
  }
  virtual int Open(std::string_view dos_name, OpenMode mode, DosHandle* handle) = 0;
  virtual int Close(DosHandle handle) = 0;
  virtual int Delete(std::string_view dos_name) = 0;
  virtual int Seek(DosHandle handle, int64_t offset, SeekFrom from, int64_t* position) = 0;
  // Reads up to `count` bytes; `*done` is what arrived (0 at end of file).
  virtual int Read(DosHandle handle, void* buffer, size_t count, size_t* done) = 0;
  // Writes `count` bytes at the current position; `*done` may be smaller (disk
  // full). A write of 0 bytes truncates the file at the current position, as
  // DOS function 40h does.
  virtual int Write(DosHandle handle, const void* buffer, size_t count, size_t* done) = 0;
  // Positioned transfers (pread / pwrite): Read and Write at byte `offset`
  // in one call, leaving the handle's position as it was. A positioned
  // write of 0 bytes writes nothing (it does not truncate).
  virtual int ReadAt(DosHandle handle, int64_t offset, void* buffer, size_t count, size_t* done) = 0;
  virtual int WriteAt(DosHandle handle, int64_t offset, const void* buffer, size_t count,
                      size_t* done) = 0;
  // A second handle to the same open file (DOS 45h); closing it flushes.
  virtual int Duplicate(DosHandle handle, DosHandle* duplicate) = 0;
  // Non-blocking byte-range lock / unlock (DOS 5Ch). A length of 0 reaches
  // from `offset` to the end of the file and beyond.
  virtual int Lock(DosHandle handle, uint32_t offset, uint32_t length) = 0;
  virtual int Unlock(DosHandle handle, uint32_t offset, uint32_t length) = 0;
  // Non-blocking shared lock of the range (several holders at once).
  virtual int LockShared(DosHandle handle, uint32_t offset, uint32_t length) = 0;
  // The kind of lock another descriptor holds on the range that an
  // exclusive lock through `handle` would meet; kNone when it is free.
  virtual int LockHolder(DosHandle handle, uint32_t offset, uint32_t length, LockKind* holder) = 0;
  // Whether `dos_name` still names the file open as `handle` (false once
  // the file was deleted, or another file put in its place, since it was
  // opened). A name that names nothing is kDosOk with *same false.
  virtual int NamesOpenFile(std::string_view dos_name, DosHandle handle, bool* same) = 0;
  // Raises the process's open-file limit to at least `count` (DOS 67h).
  virtual int SetHandleCount(int count) = 0;
  // Returns once everything written through `handle` is on the disk
  // (fdatasync). A failing medium is kDosDriveNotReady.
  virtual int Sync(DosHandle handle) = 0;
  // Sync of every handle, the syncs issued at once (the disk may serve them
  // together); returns once all are done: kDosOk, or the first error in
  // the order given. This one syncs them one after the other through Sync,
  // so a file system that watches or fails syncs sees each of them.
  virtual int SyncEach(std::span<const DosHandle> handles);
  // Returns once the entries of the folder that holds `dos_name` (a file
  // made, removed or renamed there) are on the disk (fsync of the folder).
  virtual int SyncFolderOf(std::string_view dos_name) = 0;
  // Renames `from` to `to`, replacing `to` in one step. A symbolic link at
  // `to` is refused (kDosAccessDenied), never replaced or followed.
  virtual int Rename(std::string_view from, std::string_view to) = 0;
  // The type of the file system that holds the open file (statfs f_type).
  virtual int FileSystemType(DosHandle handle, int64_t* type) = 0;
  // Maps the first `length` bytes of the open file read-only and shared
  // (also past its end); `*view` is the first byte. Unmap gives it back.
  virtual int MapShared(DosHandle handle, size_t length, const uint8_t** view) = 0;
  virtual int Unmap(const uint8_t* view, size_t length) = 0;
};

// True for the types of file system (statfs f_type) known to lie on this
// machine, whose shared mappings see every local write at once: ext2/3/4,
// XFS, Btrfs, tmpfs, ramfs, F2FS, ZFS and overlayfs. Anything else (NFS,
// SMB and CIFS, FUSE, 9P, cluster file systems, any type not known) is not
// local: a program on another machine may write the file.
bool IsLocalFileSystemType(int64_t type);

// Copies `count` bytes of a mapping to `to`. False when the file was cut
// short under the mapping (the bytes lay in a page past its end): the
// caller reads them with a positioned read instead, which reports the short
// file. Anything else that faults is not caught.
bool CopyFromMapping(void* to, const uint8_t* from, size_t count);

// False when KEYRENTAL_MAPPED_READS=off (also "0" or "no"): files are then
// read with positioned reads only. Read at each call.
bool MappedReadsEnabled();

// False when KEYRENTAL_SYNC=off (also "0" or "no"): Sync and SyncFolderOf
// then do nothing. Read at each call.
bool SyncEnabled();

// False when KEYRENTAL_JOURNAL=off (also "0" or "no"): the desk's grouped
// transactions then sync their registers in place instead of through the
// redo journal. Read at each call.
bool JournalEnabled();

// The file system in use (the POSIX one unless a test set another).
FileSystem& Files();
// Makes `files` current; nullptr returns to the POSIX file system. The caller
// keeps ownership and must reset before `files` dies.
void SetFiles(FileSystem* files);

// Forwards every call to another file system; tests override what they need.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}
  int GetAttributes(std::string_view n) override { return target_.GetAttributes(n); }
  int Create(std::string_view n, DosHandle* h) override { return target_.Create(n, h); }
  int CreateNew(std::string_view n, DosHandle* h) override { return target_.CreateNew(n, h); }
  int Open(std::string_view n, OpenMode m, DosHandle* h) override { return target_.Open(n, m, h); }
  int Close(DosHandle h) override { return target_.Close(h); }
  int Delete(std::string_view n) override { return target_.Delete(n); }
  int Seek(DosHandle h, int64_t o, SeekFrom f, int64_t* p) override { return target_.Seek(h, o, f, p); }
  int Read(DosHandle h, void* b, size_t c, size_t* d) override { return target_.Read(h, b, c, d); }
  int Write(DosHandle h, const void* b, size_t c, size_t* d) override { return target_.Write(h, b, c, d); }
  // A wrapper sends positioned transfers through its own Seek and Read /
  // Write, so one that watches or fails those sees every transfer; one that
  // overrides these two forwards them as positioned calls.
  int ReadAt(DosHandle h, int64_t o, void* b, size_t c, size_t* d) override;
  int WriteAt(DosHandle h, int64_t o, const void* b, size_t c, size_t* d) override;
  int Duplicate(DosHandle h, DosHandle* d) override { return target_.Duplicate(h, d); }
  int Lock(DosHandle h, uint32_t o, uint32_t l) override { return target_.Lock(h, o, l); }
  int Unlock(DosHandle h, uint32_t o, uint32_t l) override { return target_.Unlock(h, o, l); }
  int LockShared(DosHandle h, uint32_t o, uint32_t l) override { return target_.LockShared(h, o, l); }
  int LockHolder(DosHandle h, uint32_t o, uint32_t l, LockKind* k) override {
    return target_.LockHolder(h, o, l, k);
  }
  int NamesOpenFile(std::string_view n, DosHandle h, bool* s) override { return target_.NamesOpenFile(n, h, s); }
  int SetHandleCount(int c) override { return target_.SetHandleCount(c); }
  int Sync(DosHandle h) override { return target_.Sync(h); }
  int SyncFolderOf(std::string_view n) override { return target_.SyncFolderOf(n); }
  int Rename(std::string_view f, std::string_view t) override { return target_.Rename(f, t); }
  // A wrapper's files lie on no known file system (type 0), so they are
  // not mapped and every read passes its ReadAt; a wrapper that wants
  // mappings gives a local type (or forwards the call).
  int FileSystemType(DosHandle, int64_t* t) override {
    *t = 0;
    return kDosOk;
  }
  int MapShared(DosHandle h, size_t l, const uint8_t** v) override { return target_.MapShared(h, l, v); }
  int Unmap(const uint8_t* v, size_t l) override { return target_.Unmap(v, l); }

 protected:
  FileSystem& target() { return target_; }

 private:
  FileSystem& target_;
};

// Fails chosen calls: the Nth call (counted from 1 since the last Arm) of the
// chosen kind returns `error`, or, for writes, writes only `short_bytes`.
// `persistent` keeps failing every later call of that kind too.
class FaultInjectingFiles : public FileSystemWrapper {
 public:
  enum class Op { kRead, kWrite, kSeek, kOpen, kCreate, kClose, kDelete, kLock, kSync, kRename, kAny };
  struct Fault {
    Op op = Op::kWrite;
    int nth = 1;                 // 1 = the next matching call
    int error = kDosOk;          // DOS error to return (kDosDriveNotReady ...)
    long short_bytes = -1;       // writes: bytes to really write, then report done
    bool persistent = false;
  };

  explicit FaultInjectingFiles(FileSystem& target) : FileSystemWrapper(target) {}

  void Arm(const Fault& fault);
  void Disarm();
  // True once the armed fault has fired at least once.
  bool fired() const { return fired_; }
  // Calls of each kind seen since the last Arm (counts every op, kAny too).
  int calls(Op op) const;

  int Create(std::string_view n, DosHandle* h) override;
  int CreateNew(std::string_view n, DosHandle* h) override;
  int Open(std::string_view n, OpenMode m, DosHandle* h) override;
  int Close(DosHandle h) override;
  int Delete(std::string_view n) override;
  int Seek(DosHandle h, int64_t o, SeekFrom f, int64_t* p) override;
  int Read(DosHandle h, void* b, size_t c, size_t* d) override;
  int Write(DosHandle h, const void* b, size_t c, size_t* d) override;
  // A positioned transfer counts as a seek and a read (or write): a fault
  // armed for either fails it, as it failed the two calls it replaces.
  int ReadAt(DosHandle h, int64_t o, void* b, size_t c, size_t* d) override;
  int WriteAt(DosHandle h, int64_t o, const void* b, size_t c, size_t* d) override;
  int Lock(DosHandle h, uint32_t o, uint32_t l) override;
  int LockShared(DosHandle h, uint32_t o, uint32_t l) override;  // counted as kLock
  int Sync(DosHandle h) override;
  int SyncFolderOf(std::string_view n) override;  // counted as kSync
  int Rename(std::string_view f, std::string_view t) override;

 private:
  // Counts the call and says whether it must fail.
  bool Hit(Op op);

  bool armed_ = false;
  bool fired_ = false;
  Fault fault_;
  int matched_ = 0;
  int counts_[static_cast<int>(Op::kAny) + 1] = {};
};

// True when the named file's last component is a symbolic link, the reason
// Open and Create refuse it; for messages that say why.
bool IsSymbolicLink(std::string_view dos_name);
// True when the named file is a directory (not followed through a link);
// for messages that say why it cannot be opened as a file.
bool IsDirectory(std::string_view dos_name);
// What the named file is when it is there but is neither a regular file
// nor a symbolic link ("a directory", "a character device", "a block
// device", "a FIFO", "a socket"): the other reason Open, Create and Rename
// refuse it. "" for a regular file, a link or a name that is not there.
std::string SpecialFileKind(std::string_view dos_name);
// What the named file is, from one lookup (not followed through a link):
// whether something may be there (false only when the lookup found
// nothing), whether it is a symbolic link, and the words
// of SpecialFileKind when it is neither a regular file nor a link. For a
// check of several things about one name.
struct NamedFileKind {
  bool exists = false;
  bool link = false;
  std::string special;
};
NamedFileKind KindOfNamedFile(std::string_view dos_name);
// KindOfNamedFile of several names, such as the files of one register: the
// names of one folder that are not there as written share one listing of
// it instead of one each.
std::vector<NamedFileKind> KindsOfNamedFiles(const std::vector<std::string>& dos_names);
// The same for a host path.
std::string SpecialHostFileKind(const std::string& host_path);
// Why a refusal of `dos_name` (kDosAccessDenied) lies in what the file is,
// for messages: "a symbolic link", "not a regular file (a FIFO)"; "" when
// it is a regular file or not there (the refusal is then the permissions).
std::string RefusedFileKind(std::string_view dos_name);

// Replaces the whole content of `dos_name` with `bytes` so that a power cut
// leaves the old file or the new one: the bytes go to a new file beside it
// (`dos_name` + ".NEW"), which is synced, renamed over `dos_name`, and the
// folder synced. A symbolic link at `dos_name`, or anything else that is
// not a regular file (SpecialFileKind), is refused (kDosAccessDenied);
// on any failure the old file is untouched and the new one removed. A full
// disk is kDosGeneralFailure with `*disk_full` (when given) set.
int ReplaceFile(std::string_view dos_name, std::string_view bytes, bool* disk_full = nullptr);
// The same for a file named by a host path (a file the user named on a
// command line, outside the DOS drives), through the POSIX calls directly.
int ReplaceHostFile(const std::string& host_path, std::string_view bytes);
// The same, with the new content produced piece by piece, so a large file
// never has to be held whole: `produce` calls `write` for each piece and
// returns false to give up (the old file is then kept and the new one
// removed, and the result is kDosGeneralFailure). A failed `write` returns
// false, and `produce` should stop.
using PieceWriter = std::function<bool(std::string_view piece)>;
int ReplaceHostFileWith(const std::string& host_path,
                        const std::function<bool(const PieceWriter& write)>& produce);

// Reads a whole text file of at most `bound` bytes (platform/file_bounds.h).
// Returns the DOS error; `*bytes` holds the content on success. A longer
// file is kDosGeneralFailure with `*too_large` (when given) set and nothing
// kept: the read stops at the bound.
int ReadWholeFile(std::string_view dos_name, size_t bound, std::string* bytes,
                  bool* too_large = nullptr);

}  // namespace keyrental::platform
