// The whole program from the main menu: "Registervård." then
// "Uppdatera nyckelregister.", three keys registered with F1, and the key
// register read back through the register layer afterwards.
#include "app/main_program.h"

#include "maintenance_fixture.h"
#include "platform/keys.h"
#include "registers/keyrental_registers.h"

namespace keyrental::maintenance {
namespace {

using testing::MaintenanceTest;

class WholeProgramTest : public MaintenanceTest {
 protected:
  void SetUp() override {
    MaintenanceTest::SetUp();
    for (const registers::KeyRentalRegister& r : registers::KeyRentalRegisters()) {
      ASSERT_EQ(registers::CreateRegister("C:" + registers::KeyRentalPath(r.name), r.spec), "");
    }
  }
};

// Needs the menu line wired to RunRegisterMaintenance and the program's
// start-up to prepare the register layer (ZEKINIT); enable it with them.
TEST_F(WholeProgramTest, DISABLED_KeysEnteredThroughTheMaintenanceMenuAreInTheKeyRegister) {
  console.Type("4").Type("2");  // Registervård. -> Uppdatera nyckelregister.
  console.Extended(platform::kScanF1);
  console.Type("K1").Key(13).Type("Huvudnyckel").Extended(platform::kScanF10);
  console.Type("K2").Key(13).Type("Förråd").Extended(platform::kScanF10);
  console.Type("K3").Extended(platform::kScanF10);
  console.Key(27);  // leaves the form
  console.Key(27);  // leaves the register maintenance
  console.Key(27);  // the submenu
  console.Key(27);  // the main menu: the program ends
  EXPECT_EQ(app::RunKeyRental(), 0);
  EXPECT_EQ(console.keys_left(), 0u);
  EXPECT_EQ(registers::OpenRegisterCount(), 0);

  // The program's end released the record manager's page buffers.
  registers::ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, false);
  registers::RegisterHandle handle = 0;
  registers::OpenRegister(handle, registers::KeyRentalPath("NYCKREG"), 'C');
  ASSERT_GT(handle, 0);
  EXPECT_EQ(registers::CountPosts(handle), 3);
  EXPECT_EQ(FieldInOrder(handle, 1, 1), (std::vector<std::string>{"K1", "K2", "K3"}));
  EXPECT_EQ(FieldInOrder(handle, 1, 2),
            (std::vector<std::string>{"Huvudnyckel", platform::Utf8ToCp437("Förråd"), ""}));
  EXPECT_TRUE(std::filesystem::exists(HostFile("NYCKREG.FMT")));
  registers::CloseRegister(handle);
}

}  // namespace
}  // namespace keyrental::maintenance
