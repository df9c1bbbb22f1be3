// The most the programs read of each kind of file they read whole, in one
// place. Each bound is many times what a file of its kind holds, so only a
// file of another kind (a log or an image under the name) meets it; a file
// over its bound is refused with a message naming it, never read on.
//
// Files read in fixed pieces are bounded by their layout and need none here:
// a description (3490 bytes), a format file (ten slots of 583 bytes), the
// data, index and dialog files (records and pages at offsets their headers
// give). A CSV file of import is read in chunks, never whole.
#pragma once

#include <cstddef>

namespace keyrental::platform {

// A schema of keyrental-admin create: 60 fields and 30 keys of 10 parts
// with long names and comments stay under 8 KiB (the samples: under 600
// bytes).
inline constexpr size_t kSchemaFileBound = 64 * 1024;

// A printer definition (*.KOD): every keyword with its 80 codes, 10 to a
// line, is about 30 KiB (the samples: under 600 bytes).
inline constexpr size_t kPrinterDefinitionBound = 64 * 1024;

// The desk's settings, NYCKEL.INI: a line for each setting (one today).
inline constexpr size_t kSettingsFileBound = 64 * 1024;

}  // namespace keyrental::platform
