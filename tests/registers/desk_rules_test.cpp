// The desk's rules find the data folder's key and customer registers by
// their files, whatever the spelling they were opened under, and only them.
#include "registers/desk_rules.h"

#include <string>

#include <gtest/gtest.h>

#include "registers/create.h"
#include "registers/keyrental_registers.h"
#include "registers/registers.h"
#include "register_fixture.h"

namespace keyrental::registers::testing {
namespace {

class DeskRulesTest : public RegisterTest {};

TEST_F(DeskRulesTest, TheKeyAndCustomerRegistersOfTheDataFolderUnderAnySpelling) {
  for (const KeyRentalRegister& r : KeyRentalRegisters()) Make(r.name, r.layout);
  // A register named as the customer register but in another folder.
  std::string elsewhere = "C:\\ZEK\\NYCKEL\\KUNDREG";
  ASSERT_EQ(CreateRegister(elsewhere, KeyRentalRegisters()[1].layout), "");
  struct Case {
    const char* path;
    char drive;
    DeskRegister kind;
  } cases[] = {
      {"\\ZEK\\NYCKEL\\DATA\\NYCKREG", 'C', DeskRegister::kKeys},
      {"\\zek\\nyckel\\data\\kundreg", 'c', DeskRegister::kCustomers},
      {"\\ZEK\\NYCKEL\\DATA\\UTREG", 'C', DeskRegister::kOther},
      {"\\ZEK\\NYCKEL\\DATA\\HISTREG", 'C', DeskRegister::kOther},
      {"\\ZEK\\NYCKEL\\KUNDREG", 'C', DeskRegister::kOther},
  };
  for (const Case& c : cases) {
    RegisterHandle handle = 0;
    ASSERT_EQ(OpenRegister(handle, c.path, c.drive).error, 0) << c.path;
    EXPECT_EQ(DeskRegisterOf(handle), c.kind) << c.path;
    EXPECT_EQ(CloseRegister(handle).error, 0);
  }
}

}  // namespace
}  // namespace keyrental::registers::testing
