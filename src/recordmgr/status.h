// The result of an operation that can fail.
//
// `error` is the record manager's error number (errors.h, DOS errors mapped
// to 99xx) or, for the register layer, one of its own result numbers
// (registers.h); 0 is success. The type is [[nodiscard]]: a caller that
// drops a result does not compile (warnings are errors).
#pragma once

namespace keyrental::recordmgr {

struct [[nodiscard]] Status {
  int error = 0;
  bool ok() const { return error == 0; }
  friend bool operator==(const Status&, const Status&) = default;
};

}  // namespace keyrental::recordmgr
