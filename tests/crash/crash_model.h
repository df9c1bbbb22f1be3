// What the crash driver and the crash test share: the register both work
// on, the posts the driver makes, and the lines it reports over its pipe.
//
// Report lines (one per line, fields are letters and digits only):
//   "I A nr namn ort kod"      an add is about to start
//   "I U number nr namn ort kod" an update of post `number` is about to start
//   "I D number"               a delete of post `number` is about to start
//   "C number"                 the operation announced last has returned
//                              (for an add: the new post's number)
//   "B"                        (batch mode) the batch of every add since
//                              the last "B" was committed
// An operation is reported complete only after the register layer returned
// from it, so every "C" line names a change that the files must hold; in
// batch mode only once the "B" after it came.
#pragma once

#include <string>

#include "registers/description.h"
#include "support/register_posts.h"

namespace keyrental::crash {

// The register "CRASHREG" has the shared four-key layout: fields Nr (9),
// Namn (20), Ort (10), Kod (5); key 1 Nr, key 2 Namn upper-cased, key 3 Kod
// unique, key 4 Ort + Nr.
inline registers::RegisterLayout CrashLayout() { return test_support::FourKeyLayout(); }

inline constexpr const char* kCrashPath = "\\ZEK\\NYCKEL\\DATA\\CRASHREG";
inline constexpr const char* kCrashName = "C:\\ZEK\\NYCKEL\\DATA\\CRASHREG";

}  // namespace keyrental::crash
