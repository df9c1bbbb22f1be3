// Printing through a real spooler: a private cupsd with one raw queue to an
// AppSocket printer on 127.0.0.1 (a listener in this test), the desk's
// LPT1 set to "|lp -h <its socket> -d <queue> -o raw", and the printer
// definition SYSTEM.KOD that keyrental-admin init puts in place (code page
// 437 unchanged, form feed for a new page, no margin command). The bytes
// the printer receives are compared with the expected printout byte for
// byte. Skipped, with the reason, only where cupsd cannot start.
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "desk_fixture.h"
#include "expected_pages.h"
#include "private_cupsd.h"

namespace keyrental::app::testing {
namespace {

using spooler_test::PrivateCupsd;
using spooler_test::SocketPrinter;

class SpoolerTest : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    cupsd_ = std::make_unique<PrivateCupsd>();
    std::string reason;
    if (!cupsd_->Start(&reason)) GTEST_SKIP() << "no private cupsd: " << reason;
    ASSERT_NE(printer_.port(), 0) << "no listening socket on 127.0.0.1";
    std::string error;
    ASSERT_TRUE(cupsd_->AddRawQueue("desk", "socket://127.0.0.1:" + std::to_string(printer_.port()), &error))
        << error;
    std::string lpt1 = "|lp -h '" + cupsd_->socket_path() + "' -d desk -o raw";
    ::setenv("KEYRENTAL_LPT1", lpt1.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("KEYRENTAL_LPT1");
    if (cupsd_) cupsd_->Stop();
    DeskTest::TearDown();
  }

  // The one job the printer received; fails the test (with cupsd's log)
  // when none or more arrived.
  std::string OnlyJob() {
    std::vector<std::string> jobs = printer_.WaitForJobs(1, 20);
    EXPECT_EQ(jobs.size(), 1u) << "cupsd's log:\n" << cupsd_->ErrorLog();
    return jobs.empty() ? "" : jobs[0];
  }

  // The printer list's first line: "Systemets skrivare (LPT1)" of SYSTEM.KOD.
  DeskTest& PrintOnSystemPrinter() { return Ext(platform::kScanHome).Enter(); }

  SocketPrinter printer_;
  std::unique_ptr<PrivateCupsd> cupsd_;
};

// `text` with its last `count` bytes, the print-to-file page separator,
// replaced by SYSTEM.KOD's new-page command, the form feed.
std::string WithFormFeed(std::string text, size_t count) {
  EXPECT_GE(text.size(), count);
  EXPECT_EQ(text.substr(text.size() - count), std::string(count, '*'));
  return text.substr(0, text.size() - count) + "\f";
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

TEST_F(SpoolerTest, ReceiptReachesThePrinterByteForByte) {
  AddPosts("KUNDREG", {{"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"}});
  AddPosts("NYCKREG", {{"K1", "Huvudentre"}, {"K2", "Förråd"}});
  // Date as offered, customer 0001, K2 (first by description), K1, F10.
  Keys("1").Enter().Enter().Enter().Ext(platform::kScanDown).Enter().F(10);
  PrintOnSystemPrinter().Esc();
  ASSERT_EQ(Run(), 0);
  ASSERT_EQ(Column(PostsOf("UTREG"), 1), (std::vector<std::string>{"K1", "K2"}));

  std::string expected = WithFormFeed(
      ExpectedReceipt(1, {"K2         Förråd", "K1         Huvudentre"},
                      {"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"}),
      33);
  std::string job = OnlyJob();
  EXPECT_EQ(job, expected) << "received: " << Hex(job) << "\nexpected: " << Hex(expected);
  EXPECT_NE(job.find("\x84r medveten"), std::string::npos);  // "är" in code page 437
}

TEST_F(SpoolerTest, KeyListReachesThePrinterByteForByte) {
  AddPosts("NYCKREG", {{"K2", "Förråd"}, {"K1", "Huvudentre"}, {"K10", "Garage åt öster"}});
  Keys("33");
  PrintOnSystemPrinter().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);

  // One page: the header of the list layout, the keys in key-number
  // order, the new-page command.
  std::vector<std::string> lines = {"",
                                    "NYCKELLISTA " + std::string(55, ' ') + "KQ",
                                    "",
                                    "1991-05-07" + std::string(50, ' ') + "Sida:   1",
                                    Rule(),
                                    "Nyckelnr  Beskrivning",
                                    Rule(),
                                    "",
                                    "K1        Huvudentre",
                                    "K10       " + Cp("Garage åt öster"),
                                    "K2        " + Cp("Förråd")};
  std::string expected = CrLfLines(lines) + "\f";
  std::string job = OnlyJob();
  EXPECT_EQ(job, expected) << "received: " << Hex(job) << "\nexpected: " << Hex(expected);
}

}  // namespace
}  // namespace keyrental::app::testing
