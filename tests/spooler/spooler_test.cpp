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

// The spooler client with no queue to print on: the real "lp" of the
// private cupsd, no -d and no default queue. The desk shows lp's own words,
// is back at the printer list, and Esc there says the lending is stored;
// once LPT1 names the queue, "Historik." prints the receipt as a copy that
// reaches the printer byte for byte.
TEST_F(SpoolerTest, NoDefaultDestinationIsShownAndTheCopyPrintsLater) {
  AddPosts("KUNDREG", {{"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"}});
  AddPosts("NYCKREG", {{"K1", "Huvudentre"}});
  for (const char* variable : {"PRINTER", "LPDEST"}) ::unsetenv(variable);
  std::string no_queue = "|lp -h '" + cupsd_->socket_path() + "' -o raw";
  ::setenv("KEYRENTAL_LPT1", no_queue.c_str(), 1);
  Keys("1").Enter().Enter().Enter().F(10);
  PrintOnSystemPrinter().Dismiss().Esc().Dismiss().Esc();
  ASSERT_EQ(Run(), 0);
  std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(boxes[0].starts_with("UTSKRIFT MISSLYCKAD: LPT1 STATUS 1: lp: ")) << boxes[0];
  EXPECT_NE(boxes[0].find("No default destination"), std::string::npos) << boxes[0];
  EXPECT_EQ(boxes[1], "LÅNET ÄR REGISTRERAT, KVITTOT ÄR EJ UTSKRIVET !");
  EXPECT_EQ(Column(PostsOf("UTREG"), 1), std::vector<std::string>{"K1"});

  std::string queue = "|lp -h '" + cupsd_->socket_path() + "' -d desk -o raw";
  ::setenv("KEYRENTAL_LPT1", queue.c_str(), 1);
  Keys("37").Keys("1").Enter().Enter();
  PrintOnSystemPrinter().Esc().Keys("0").Esc();
  ASSERT_EQ(Run(), 0);
  std::string page = WithFormFeed(
      ExpectedReceipt(1, {"K1         Huvudentre"},
                      {"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"}),
      33);
  std::string original = "Kvittonr:     1\r\n\r\n";
  ASSERT_NE(page.find(original), std::string::npos);
  page.replace(page.find(original), original.size(), "Kvittonr:     1\r\nKOPIA\r\n");
  std::string job = OnlyJob();
  EXPECT_EQ(job, page) << "received: " << Hex(job) << "\nexpected: " << Hex(page);
}

}  // namespace
}  // namespace keyrental::app::testing
