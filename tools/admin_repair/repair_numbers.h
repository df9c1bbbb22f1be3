// The numbers the desk knows customers and keys by: KUNDREG's Kundnr and
// NYCKREG's Nyckelnr, field 1 of each. The desk finds a post by its number
// through key 1, whose first part is that field, so two numbers are one
// when that part's texts are equal: the field padded with blanks to the
// part's length (cut to it), upper-cased when the key is. "K5" and "K5 "
// are one number; "k5" and "K5" are two unless key 1 is upper-cased.
#pragma once

#include <string>
#include <string_view>

#include "registers/description.h"

namespace keyrental::admin::repair {

enum class NumberedRegister { kNone, kCustomers, kKeys };

// Which of the desk's numbered registers the DOS register name (as
// ResolveRegister gives it) is: C:\ZEK\NYCKEL\DATA\KUNDREG or ...\NYCKREG,
// in any case.
NumberedRegister NumberedRegisterOf(std::string_view dos_name);

// The text `number` (field 1) is compared by: key 1's first part built
// from it. The field itself when key 1 does not begin with field 1.
std::string NumberText(const registers::RegisterDescription& d, std::string_view number);

// Whether key 1 is field 1 alone, so that its texts are the numbers' texts
// (the registers keyrental-admin init makes).
bool KeyOneIsTheNumber(const registers::RegisterDescription& d);

// A customer number as the desk gives them: four digits, 0001 to 9999.
bool IsDeskCustomerNumber(std::string_view number);

}  // namespace keyrental::admin::repair
