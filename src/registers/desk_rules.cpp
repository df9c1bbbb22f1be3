#include "registers/desk_rules.h"

#include <exception>

#include "platform/dos_names.h"
#include "registers/create.h"
#include "registers/keyrental_registers.h"

namespace keyrental::registers {
namespace {

namespace keys = key_register;
namespace outs = out_register;

std::string DataFolderName(std::string_view name) {
  return std::string(kRegisterDrive) + ":" + KeyRentalPath(name);
}

// The host file of a register's data file: two spellings of one register
// give the same.
std::string DataFileOf(std::string_view name) {
  return platform::HostPath(std::string(name) + ".DAT");
}

bool Marked(const Post& key_post) { return key_post.Field(keys::kLent) == "*"; }

// The register's current key while `key` is selected; the remembered one
// is selected again at the end (its position is then lost).
class KeySelection {
 public:
  KeySelection(RegisterHandle handle, int16_t key)
      : handle_(handle), remembered_(CurrentKey(handle)) {
    if (remembered_ != key) SelectKey(handle_, key);
  }
  // SelectKey stops the program when the register fails, so this may throw;
  // not while another exception unwinds.
  ~KeySelection() noexcept(false) {
    if (std::uncaught_exceptions() > 0 || !IsOpen(handle_)) return;
    if (remembered_ != CurrentKey(handle_) && remembered_ > 0) SelectKey(handle_, remembered_);
  }
  KeySelection(const KeySelection&) = delete;
  KeySelection& operator=(const KeySelection&) = delete;

 private:
  RegisterHandle handle_;
  int16_t remembered_;
};

// The first key whose first part is `field`; 0 when there is none.
int16_t KeyOverField(const RegisterDescription& d, int field) {
  for (int k = 1; k <= d.key_count; ++k) {
    if (d.Key(k).part_count > 0 && d.Key(k).part_field[0] == field) return static_cast<int16_t>(k);
  }
  return 0;
}

// The first part of key k's text of `post`.
std::string FirstPart(const RegisterDescription& d, const Post& post, int k) {
  return BuildKeyText(d, post, k).substr(0, static_cast<size_t>(d.Key(k).part_length[0]));
}

// Whether a post other than `except` (0: none) holds `text` in `field`, as
// a key over the field compares them (its first part: padded with blanks,
// so "K5 " is "K5"; upper-cased when the key is), the way check --all
// finds a number held twice. Only the entries of that text are read; a
// register without such a key is walked whole and compares exactly.
bool HoldsText(RegisterHandle handle, int field, const std::string& text, int32_t except) {
  const RegisterDescription& d = Description(handle);
  int16_t key = KeyOverField(d, field);
  KeySelection selection(handle, key > 0 ? key : 1);
  auto post = NewPost();
  int32_t number = 0;
  std::string part;
  if (key > 0) {
    auto pattern = NewPost();
    pattern->Field(field) = text;
    part = FirstPart(d, *pattern, key);
    bool found = false;
    SearchPost(handle, *pattern, number, found);
    if (number != 0) {
      ReadPost(handle, number, *post);
      // SearchPost steps past a post that does not match; go on from it.
      PositionAtPost(handle, number, *post);
    }
  } else {
    RewindKey(handle);
    ReadNextPost(handle, number, *post);
  }
  while (number != 0) {
    bool same = key > 0 ? FirstPart(d, *post, key) == part : post->Field(field) == text;
    if (key > 0 && !same) break;
    if (same && number != except) return true;
    ReadNextPost(handle, number, *post);
  }
  return false;
}

}  // namespace

DeskRegister DeskRegisterOf(RegisterHandle handle) {
  std::string data_file = DataFileOf(RegisterName(handle));
  if (data_file == DataFileOf(DataFolderName("NYCKREG"))) return DeskRegister::kKeys;
  if (data_file == DataFileOf(DataFolderName("KUNDREG"))) return DeskRegister::kCustomers;
  return DeskRegister::kOther;
}

std::string NumberInUseText(DeskRegister kind, std::string_view number) {
  std::string what = kind == DeskRegister::kCustomers ? "KUNDNUMMER " : "NYCKEL ";
  return what + std::string(number) + " FINNS REDAN !";
}

DeskChange::DeskChange(RegisterHandle handle, WaitMode wait)
    : handle_(handle), kind_(DeskRegisterOf(handle)) {
  if (kind_ == DeskRegister::kOther) {
    ready_ = true;
    return;
  }
  std::string out_name = DataFolderName("UTREG");
  if (RegisterFilesExist(out_name)) {
    if (!OpenRegister(out_, KeyRentalPath("UTREG"), kRegisterDrive[0]).ok()) return;
    if (!HoldRegister(out_, wait)) {
      (void)CloseRegister(out_);
      return;
    }
  }
  held_here_ = !IsHeld(handle_);
  if (!HoldRegister(handle_, wait)) {
    held_here_ = false;
    if (out_ != 0) {
      ReleaseRegister(out_);
      (void)CloseRegister(out_);
    }
    return;
  }
  ready_ = true;
}

DeskChange::~DeskChange() noexcept(false) {
  if (std::uncaught_exceptions() > 0) return;  // the program's exit handling unlocks
  if (held_here_ && IsOpen(handle_) && IsHeld(handle_)) ReleaseRegister(handle_);
  if (out_ != 0 && IsOpen(out_)) {
    ReleaseRegister(out_);
    (void)CloseRegister(out_);  // a close that fails has shown its box
  }
}

bool DeskChange::NumberHeldElsewhere(const std::string& number, int32_t except) {
  return HoldsText(handle_, 1, number, except);
}

bool DeskChange::HasLoans(int loan_field, const std::string& number) {
  if (out_ == 0) return false;
  return HoldsText(out_, loan_field, number, 0);
}

int DeskChange::LoanField() const {
  return kind_ == DeskRegister::kKeys ? outs::kKeyNumber : outs::kCustomerNumber;
}

std::string DeskChange::HeldByLoansText() const {
  return std::string(kind_ == DeskRegister::kKeys ? kKeyIsLent : kCustomerHasLoans);
}

std::string DeskChange::CheckMark(const Post& post) {
  bool lent = HasLoans(outs::kKeyNumber, post.Field(keys::kNumber));
  if (lent && !Marked(post)) return std::string(kKeyIsLent);
  if (!lent && Marked(post)) return std::string(kKeyIsNotLent);
  return "";
}

std::string DeskChange::CheckAdd(const Post& post) {
  if (kind_ == DeskRegister::kOther) return "";
  Post stored = StoredForm(Description(handle_), post);
  const std::string& number = stored.Field(1);
  if (NumberHeldElsewhere(number, 0)) return NumberInUseText(kind_, number);
  return kind_ == DeskRegister::kKeys ? CheckMark(stored) : "";
}

std::string DeskChange::CheckUpdate(int32_t number, const Post& old_post, const Post& new_post) {
  if (kind_ == DeskRegister::kOther) return "";
  const RegisterDescription& d = Description(handle_);
  Post before = StoredForm(d, old_post);
  Post after = StoredForm(d, new_post);
  bool renumbered = before.Field(1) != after.Field(1);
  if (renumbered) {
    if (HasLoans(LoanField(), before.Field(1)) && !NumberHeldElsewhere(before.Field(1), number)) {
      return HeldByLoansText();
    }
    if (NumberHeldElsewhere(after.Field(1), number)) return NumberInUseText(kind_, after.Field(1));
  }
  if (kind_ == DeskRegister::kKeys &&
      (renumbered || before.Field(keys::kLent) != after.Field(keys::kLent))) {
    return CheckMark(after);
  }
  return "";
}

std::string DeskChange::CheckDelete(int32_t number, const Post& post) {
  if (kind_ == DeskRegister::kOther) return "";
  Post stored = StoredForm(Description(handle_), post);
  if (HasLoans(LoanField(), stored.Field(1)) && !NumberHeldElsewhere(stored.Field(1), number)) {
    return HeldByLoansText();
  }
  return "";
}

}  // namespace keyrental::registers
