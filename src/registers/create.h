// Making a new register: its Fileblock (data and index file) and its
// description file, from a readable layout.
//
// The running program never creates registers; keyrental-admin and the
// tests do. A register is made whole or not at all: nothing that exists is
// overwritten, and files made before a failure are removed again.
#pragma once

#include <string>
#include <string_view>

#include "registers/description.h"

namespace keyrental::registers {

// Creates the register `name` ("C:\ZEK\NYCKEL\DATA\NYCKREG": NAME.DAT,
// NAME.IX and NAME.SYS). The data file's record length is the stored-post
// length of the layout (at least 21); key k's index gets the length of its
// key texts and the layout's duplicates choice. Returns "" on success, else a
// one-line English reason (exists, invalid layout, the record manager's or
// the file system's error).
std::string CreateRegister(std::string_view name, const RegisterLayout& layout);

// True when any of NAME.DAT, NAME.IX, NAME.SYS exists.
bool RegisterFilesExist(std::string_view name);

}  // namespace keyrental::registers
