// What the desk stores goes out through keyrental-admin export and back in
// through import: every register of the desk, after customers and keys were
// entered through the menus, two lendings and a return.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "admin.h"
#include "desk_fixture.h"
#include "registers/keyrental_registers.h"

namespace keyrental::app::testing {
namespace {

class TransferTest : public DeskTest {};

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Import checks each value against its field's type; the receipt numbers,
// dates, the empty return date of a key still out and the lent marks the
// desk writes all pass, and a second export is the first byte for byte.
TEST_F(TransferTest, EveryRegisterTheDeskWroteImportsIntoANewDataRoot) {
  RegisterCustomersByMenu({{"Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"}})
      .EnterKeysByMaintenance({{"K1", "Huvudentre"}, {"K2", "F\xC3\xB6rr\xC3\xA5" "d"}});
  // The key picker lists by description: K2 (Förråd) lent on 910506, receipt
  // 1; K1 on 910507, receipt 2, and back the same day.
  Keys("1").Keys("910506").Enter().Enter().Enter().F(10).PrintToFile();
  Keys("1").Keys("910507").Enter().Enter().Ext(platform::kScanDown).Enter().F(10).PrintToFile();
  Keys("2").Keys("910507").Enter().Enter().Enter().F(10).Esc();
  ASSERT_EQ(Run(), 0);
  ASSERT_EQ(Column(PostsOf("UTREG"), 1), std::vector<std::string>{"K2"}) << PageText(console.pages.back());
  ASSERT_EQ(Column(PostsOf("INREG"), 1), std::vector<std::string>{"K1"});
  ASSERT_EQ(PostsOf("HISTREG").size(), 2u);

  const std::string again = work_ + "/again";
  std::filesystem::create_directories(again);
  std::ostringstream out, err;
  ASSERT_EQ(admin::RunAdmin({"init", "--root", again}, out, err), 0) << err.str();
  for (const registers::KeyRentalRegister& r : registers::KeyRentalRegisters()) {
    SCOPED_TRACE(r.name);
    const std::string first = work_ + "/" + r.name + ".csv";
    const std::string second = work_ + "/" + r.name + "-again.csv";
    std::ostringstream o, e;
    ASSERT_EQ(admin::RunAdmin({"export", "--root", root_, r.name, "--csv", first}, o, e), 0) << e.str();
    EXPECT_EQ(admin::RunAdmin({"import", "--root", again, r.name, "--csv", first}, o, e), 0) << e.str();
    ASSERT_EQ(admin::RunAdmin({"export", "--root", again, r.name, "--csv", second}, o, e), 0) << e.str();
    EXPECT_EQ(FileBytes(second), FileBytes(first));
  }
  EXPECT_NE(FileBytes(work_ + "/UTREG.csv").find("K2,0001,1,910506\r\n"), std::string::npos)
      << FileBytes(work_ + "/UTREG.csv");
  EXPECT_NE(FileBytes(work_ + "/HISTREG.csv").find("K2,0001,000001,910506,,,\r\n"), std::string::npos)
      << FileBytes(work_ + "/HISTREG.csv");
}

}  // namespace
}  // namespace keyrental::app::testing
