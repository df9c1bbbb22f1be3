// Register maintenance of the desk's key and customer registers from the
// menu "Registervård.": a number already held is refused on every way in
// (F1, F2 with the number changed, Alt-D), a customer who holds keys and a
// lent key are neither deleted nor renumbered, and a key's "*" follows its
// loans. What the rules allow still works.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "desk_fixture.h"

namespace keyrental::app::testing {
namespace {

using platform::kScanAltD;
using platform::kScanF9;

using Rows = std::vector<std::vector<std::string>>;

// K3 is lent to 0005 and K4 to 0004; K2 carries a "*" without a loan (a
// desk killed between a return's loan and its mark).
const Rows kKeys = {{"K1", "Entre", ""},
                    {"K2", "Garage", "*"},
                    {"K3", "Förråd", "*"},
                    {"K4", "Kök", "*"},
                    {"K5", "Port", ""}};
const Rows kCustomers = {{"0004", "Dora"}, {"0005", "Erik"}, {"0006", "Fia"}};
const Rows kLoans = {{"K3", "0005", "1", "910506"}, {"K4", "0004", "2", "910506"}};

class DeskRulesTest : public DeskTest {
 protected:
  void Seed() {
    AddPosts("NYCKREG", kKeys);
    AddPosts("KUNDREG", kCustomers);
    AddPosts("UTREG", kLoans);
  }
  // Menu "Registervård.", line 2 (keys) or 3 (customers).
  DeskTest& Maintain(char line) { return Keys(std::string("4") + line); }
  // Out of the maintenance, the submenu and the program.
  int Leave() {
    Esc().Keys("0").Esc();
    return Run();
  }
  // Every post of a register, fields 1 to `fields`, as UTF-8.
  Rows Stored(const std::string& name, int fields) {
    Rows rows;
    for (const registers::Post& post : PostsOf(name)) {
      std::vector<std::string> row;
      for (int f = 1; f <= fields; ++f) row.push_back(Column({post}, f)[0]);
      rows.push_back(row);
    }
    return rows;
  }
  // The first of `texts` that row 19 showed, "" when none.
  std::string RefusalShown(const std::vector<std::string>& texts) const {
    for (const std::string& t : texts) {
      if (Showed(t, 19)) return t;
    }
    return "";
  }
};

// Post `number` made current with F9.
void GoTo(DeskTest& t, int number) { t.Ext(kScanF9).Keys(std::to_string(number)).Enter(); }

const std::vector<std::string> kRefusals = {
    "FINNS REDAN !", "KUNDEN HAR UTLÄMNADE NYCKLAR !", "NYCKELN ÄR UTLÄMNAD !",
    "NYCKEL ÄR EJ UTLÄMNAD !"};

struct RefusedCase {
  const char* name;
  char line;  // '2' keys, '3' customers
  std::function<void(DeskTest&)> keys;
  const char* message;
};

const RefusedCase kRefusedCases[] = {
    {"NewKeyWithANumberInUse", '2',
     [](DeskTest& t) { t.F(1).Keys("K5").Enter().Keys("Kopia").F(10).Esc(); },
     "NYCKEL K5 FINNS REDAN !"},
    {"NewKeyWithTheNumberAndATrailingBlank", '2',
     [](DeskTest& t) { t.F(1).Keys("K5 ").Enter().Keys("Kopia").F(10).Esc(); },
     "NYCKEL K5  FINNS REDAN !"},
    {"KeyDuplicated", '2',
     [](DeskTest& t) {
       GoTo(t, 5);
       t.Ext(kScanAltD).Keys("j").Enter();
     },
     "NYCKEL K5 FINNS REDAN !"},
    {"KeyRenumberedToANumberInUse", '2',
     [](DeskTest& t) {
       GoTo(t, 1);
       t.F(2).Keys("K5").F(10);
     },
     "NYCKEL K5 FINNS REDAN !"},
    {"LentKeyDeleted", '2',
     [](DeskTest& t) {
       GoTo(t, 3);
       t.F(4).Keys("j").Enter();
     },
     "NYCKELN ÄR UTLÄMNAD !"},
    {"LentKeyRenumbered", '2',
     [](DeskTest& t) {
       GoTo(t, 3);
       t.F(2).Keys("K9").F(10);
     },
     "NYCKELN ÄR UTLÄMNAD !"},
    {"LentKeysMarkCleared", '2',
     [](DeskTest& t) {
       GoTo(t, 3);
       t.F(2).Enter().Enter().Keys(" ").F(10);
     },
     "NYCKELN ÄR UTLÄMNAD !"},
    {"KeyMarkedWithoutALoan", '2',
     [](DeskTest& t) {
       GoTo(t, 1);
       t.F(2).Enter().Enter().Keys("*").F(10);
     },
     "NYCKEL ÄR EJ UTLÄMNAD !"},
    {"NewKeyMarkedWithoutALoan", '2',
     [](DeskTest& t) { t.F(1).Keys("K7").Enter().Keys("Ny").Enter().Keys("*").F(10).Esc(); },
     "NYCKEL ÄR EJ UTLÄMNAD !"},
    {"NewCustomerWithANumberInUse", '3',
     [](DeskTest& t) { t.F(1).Keys("0005").Enter().Keys("Kopia").F(10).Esc(); },
     "KUNDNUMMER 0005 FINNS REDAN !"},
    {"CustomerDuplicated", '3',
     [](DeskTest& t) {
       GoTo(t, 1);
       t.Ext(kScanAltD).Keys("j").Enter();
     },
     "KUNDNUMMER 0004 FINNS REDAN !"},
    {"CustomerRenumberedToANumberInUse", '3',
     [](DeskTest& t) {
       GoTo(t, 3);
       t.F(2).Keys("0005").F(10);
     },
     "KUNDNUMMER 0005 FINNS REDAN !"},
    {"CustomerWithKeysOutDeleted", '3',
     [](DeskTest& t) {
       GoTo(t, 2);
       t.F(4).Keys("j").Enter();
     },
     "KUNDEN HAR UTLÄMNADE NYCKLAR !"},
    {"CustomerWithKeysOutRenumbered", '3',
     [](DeskTest& t) {
       GoTo(t, 1);
       t.F(2).Keys("0009").F(10);
     },
     "KUNDEN HAR UTLÄMNADE NYCKLAR !"},
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedChangeTest : public DeskRulesTest, public ::testing::WithParamInterface<RefusedCase> {};

// Each is refused with its message on row 19, and the registers stay as
// they were.
TEST_P(RefusedChangeTest, IsRefusedAndChangesNothing) {
  const RefusedCase& c = GetParam();
  Seed();
  Maintain(c.line);
  c.keys(*this);
  ASSERT_EQ(Leave(), 0);
  EXPECT_TRUE(Showed(c.message, 19)) << c.message;
  EXPECT_EQ(Stored("NYCKREG", 3), kKeys);
  EXPECT_EQ(Stored("KUNDREG", 2), kCustomers);
  EXPECT_EQ(Stored("UTREG", 2), (Rows{{"K3", "0005"}, {"K4", "0004"}}));
}

INSTANTIATE_TEST_SUITE_P(Maintenance, RefusedChangeTest, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

Rows KeysWith(const std::function<void(Rows&)>& change) {
  Rows rows = kKeys;
  change(rows);
  return rows;
}

struct AllowedCase {
  const char* name;
  char line;
  std::function<void(DeskTest&)> keys;
  Rows keys_after;
  Rows customers_after;
  const char* refusal;  // shown on the way, or ""
};

const AllowedCase kAllowedCases[] = {
    {"CustomerWithoutKeysOutDeleted", '3',
     [](DeskTest& t) {
       GoTo(t, 3);
       t.F(4).Keys("j").Enter();
     },
     kKeys, {{"0004", "Dora"}, {"0005", "Erik"}}, ""},
    {"CustomerWithoutKeysOutRenumbered", '3',
     [](DeskTest& t) {
       GoTo(t, 3);
       t.F(2).Keys("0009").F(10);
     },
     kKeys, {{"0004", "Dora"}, {"0005", "Erik"}, {"0009", "Fia"}}, ""},
    {"NewCustomerWithAFreeNumber", '3',
     [](DeskTest& t) { t.F(1).Keys("0007").Enter().Keys("Gun").F(10).Esc(); },
     kKeys, {{"0004", "Dora"}, {"0005", "Erik"}, {"0006", "Fia"}, {"0007", "Gun"}}, ""},
    {"KeyWithoutALoanDeleted", '2',
     [](DeskTest& t) {
       GoTo(t, 1);
       t.F(4).Keys("j").Enter();
     },
     KeysWith([](Rows& r) { r.erase(r.begin()); }), kCustomers, ""},
    {"LentKeysDescriptionChanged", '2',
     [](DeskTest& t) {
       GoTo(t, 3);
       t.F(2).Enter().Keys("Källare").F(10);
     },
     KeysWith([](Rows& r) { r[2][1] = "Källare"; }), kCustomers, ""},
    {"MarkWithoutALoanCleared", '2',
     [](DeskTest& t) {
       GoTo(t, 2);
       t.F(2).Enter().Enter().Keys(" ").F(10);
     },
     KeysWith([](Rows& r) { r[1][2] = ""; }), kCustomers, ""},
    {"KeyWithoutALoanRenumberedAndARefusedNewKeyTypedOver", '2',
     [](DeskTest& t) {
       GoTo(t, 5);
       t.F(2).Keys("K8").F(10);
       // The refused K1 comes back in the form; typed over, it is stored.
       t.F(1).Keys("K1").Enter().Keys("Ny").F(10).Keys("K6").F(10).Esc();
     },
     KeysWith([](Rows& r) {
       r[4][0] = "K8";
       r.insert(r.begin() + 4, {"K6", "Ny", ""});
     }),
     kCustomers, "NYCKEL K1 FINNS REDAN !"},
};

void PrintTo(const AllowedCase& c, std::ostream* os) { *os << c.name; }

class AllowedChangeTest : public DeskRulesTest, public ::testing::WithParamInterface<AllowedCase> {};

TEST_P(AllowedChangeTest, IsStored) {
  const AllowedCase& c = GetParam();
  Seed();
  Maintain(c.line);
  c.keys(*this);
  ASSERT_EQ(Leave(), 0);
  EXPECT_EQ(Stored("NYCKREG", 3), c.keys_after);
  EXPECT_EQ(Stored("KUNDREG", 2), c.customers_after);
  if (*c.refusal != '\0') {
    EXPECT_TRUE(Showed(c.refusal, 19)) << c.refusal;
  } else {
    EXPECT_EQ(RefusalShown(kRefusals), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Maintenance, AllowedChangeTest, ::testing::ValuesIn(kAllowedCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Older data may hold a lent key's number twice: either post may go, the
// loan still finds the other; the last one stays.
TEST_F(DeskRulesTest, ANumberHeldTwiceMayLoseOneOfItsPosts) {
  AddPosts("NYCKREG", {{"K3", "Förråd", "*"}, {"K3", "Förråd kopia", "*"}});
  AddPosts("UTREG", {{"K3", "0005", "1", "910506"}});
  Maintain('2');
  GoTo(*this, 2);
  F(4).Keys("j").Enter();
  GoTo(*this, 1);
  F(4).Keys("j").Enter();
  ASSERT_EQ(Leave(), 0);
  EXPECT_EQ(Stored("NYCKREG", 2), (Rows{{"K3", "Förråd"}}));
  EXPECT_TRUE(Showed("NYCKELN ÄR UTLÄMNAD !", 19));
}

// The history is never rewritten: a receipt printed again from "Historik."
// for a customer deleted since names the number and that it is gone.
TEST_F(DeskRulesTest, AReceiptCopyOfADeletedCustomerNamesTheNumber) {
  AddPosts("NYCKREG", {{"K1", "Entre"}});
  AddPosts("HISTREG", {{"K1", "0009", "000003", "910402", "910403", "", ""}});
  Keys("37").Keys("1").Enter().Enter().PrintToFile().Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  std::string copy = WorkFile("PRINTFIL.DAT");
  EXPECT_NE(copy.find("Kvittonr:     3\r\nKOPIA\r\n"), std::string::npos) << copy;
  EXPECT_NE(copy.find("K1         Entre\r\n"), std::string::npos) << copy;
  EXPECT_NE(copy.find("0009\r\nFINNS EJ I KUNDREG !\r\n"), std::string::npos) << copy;
}

}  // namespace
}  // namespace keyrental::app::testing
