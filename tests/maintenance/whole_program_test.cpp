// The whole program from the main menu: "Registervård." then
// "Uppdatera nyckelregister.", three keys registered with F1, and the key
// register read back through the register layer afterwards; a printout to
// PRINTFIL.DAT and a list format made in the format editor on the way.
#include "app/main_program.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "printing/printer_choice.h"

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
      ASSERT_EQ(registers::CreateRegister("C:" + registers::KeyRentalPath(r.name), r.layout), "");
    }
    // PRINTFIL.DAT is written to the working directory.
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    ::unsetenv("KEYRENTAL_LPT1");
    printing::ResetPrinting();
  }
  void TearDown() override {
    printing::ResetPrinting();
    std::filesystem::current_path(old_cwd_);
    MaintenanceTest::TearDown();
  }
  std::filesystem::path old_cwd_;
};

TEST_F(WholeProgramTest, KeysEnteredThroughTheMaintenanceMenuAreInTheKeyRegister) {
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
  EXPECT_EQ(registers::OpenRegister(handle, registers::KeyRentalPath("NYCKREG"), 'C').error, 0);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(registers::CountPosts(handle), 3);
  EXPECT_EQ(FieldInOrder(handle, 1, 1), (std::vector<std::string>{"K1", "K2", "K3"}));
  EXPECT_EQ(FieldInOrder(handle, 1, 2),
            (std::vector<std::string>{"Huvudnyckel", text::Utf8ToCp437("Förråd"), ""}));
  EXPECT_TRUE(std::filesystem::exists(HostFile("NYCKREG.FMT")));
  EXPECT_EQ(registers::CloseRegister(handle).error, 0);
}

}  // namespace
}  // namespace keyrental::maintenance

namespace keyrental::maintenance {
namespace {

// Two keys registered, a list format "Nycklar" (Nyckelnr, 9) made in slot 2
// with Alt-F, Alt-G twice to reach it, and the list printed with Alt-S.
TEST_F(WholeProgramTest, AListFormatMadeInTheEditorIsPrintedToPrintfil) {
  console.Type("4").Type("2");  // Registervård. -> Uppdatera nyckelregister.
  console.Extended(platform::kScanF1);
  console.Type("K2").Key(13).Type("Garage").Extended(platform::kScanF10);
  console.Type("K1").Key(13).Type("Port").Extended(platform::kScanF10);
  console.Key(27);
  console.Extended(platform::kScanAltF).Extended(platform::kScanF2);
  console.Extended(platform::kScanDown).Extended(platform::kScanDown).Key(13);  // slot 2
  console.Type("Nycklar").Key(13);
  console.Type("1").Key(13).Type("9").Key(13).Type("Nyckel").Extended(platform::kScanF10);
  console.Key(27);                                                            // the format list
  console.Extended(platform::kScanAltG).Extended(platform::kScanAltG);        // 0 -> 1 -> 2
  console.Extended(platform::kScanAltS).Extended(platform::kScanF10).Key(13);  // PRINTFIL.DAT
  console.Key(27).Key(27).Key(27);
  EXPECT_EQ(app::RunKeyRental(), 0);
  EXPECT_EQ(console.keys_left(), 0u);

  std::ifstream in(root_ + "/PRINTFIL.DAT", std::ios::binary);
  std::stringstream printed;
  printed << in.rdbuf();
  std::string name = "C:\\ZEK\\NYCKEL\\DATA\\NYCKREG";
  std::string rule(68, '=');
  EXPECT_EQ(printed.str(), "\r\nREGISTERUTSKRIFT 1991-05-07\r\n" + name + std::string(35, ' ') + "sida: 1\r\n" +
                               rule + "\r\nNyckel   \r\n" + rule + "\r\n\r\nK1       \r\nK2       \r\n\f");
}

}  // namespace
}  // namespace keyrental::maintenance
