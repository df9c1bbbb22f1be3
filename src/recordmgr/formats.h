// The byte layouts of a Fileblock's files, as the record manager and its
// tests name them: the codec's constants and byte helpers (codec/*.h hold
// the layouts and their decoders).
#pragma once

#include "codec/data_file.h"
#include "codec/dialog_file.h"
#include "codec/index_file.h"
#include "codec/layout.h"

namespace keyrental::recordmgr::format {

using namespace codec;

}  // namespace keyrental::recordmgr::format
