// Keeps a register's current key across a walk or a lookup on another key.
#pragma once

#include <cstdint>

#include "registers/registers.h"

namespace keyrental::registers {

// Selects `key` for the life of the object; the key before is selected again
// (key 1 when none was).
class KeptKey {
 public:
  KeptKey(RegisterHandle handle, int16_t key) : handle_(handle), before_(CurrentKey(handle)) {
    if (before_ != key) SelectKey(handle_, key);
  }
  ~KeptKey() { SelectKey(handle_, before_ > 0 ? before_ : 1); }
  KeptKey(const KeptKey&) = delete;
  KeptKey& operator=(const KeptKey&) = delete;

 private:
  RegisterHandle handle_;
  int16_t before_;
};

}  // namespace keyrental::registers
