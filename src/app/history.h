// The desk's loan history (HISTREG): adding it to a data root that lacks
// it when the desk starts.
//
// The history is written by the lendings and returns themselves (loans.h);
// this module only makes sure the register is there, seeded with the loans
// open at that moment, so that an older data root keeps everything it had.
#pragma once

#include <cstdint>

namespace keyrental::app {

// Creates HISTREG when none of its files exists, seeds it with the loans of
// the out-register and tells the clerk ("HISTREG SKAPAD MED n ÖPPNA LÅN !").
// A data root with HISTREG, or without UTREG, is left as it is. Returns the loans seeded, -1
// when the register could not be made (the message names the reason).
int32_t AddMissingHistory();

}  // namespace keyrental::app
