// The loan history register: its keys order numbers and dates as time and
// number order, an open post is found by receipt and key, and a history is
// seeded from the loans open in the out-register.
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "register_fixture.h"
#include "registers/history.h"
#include "registers/keyrental_registers.h"
#include "registers/registers.h"

namespace keyrental::registers {
namespace {

using testing::RegisterTest;

// Looks a register up by its exact name. An unknown name throws, so a misspelling fails the test
// at once instead of going on with a wrong layout.
const RegisterLayout& Layout(const std::string& name) {
  for (const KeyRentalRegister& reg : KeyRentalRegisters()) {
    if (reg.name == name) return reg.layout;
  }
  throw std::runtime_error("no register " + name);
}

Post HistoryPost(const std::string& key, const std::string& customer, int32_t receipt,
                 const std::string& out_date, const std::string& in_date = "") {
  Post post;
  FillHistoryPost(post, key, customer, receipt, out_date, "");
  // Set after the fill, so the argument decides the final value. An empty return date is what
  // marks a loan as still open.
  post.Field(history_register::kInDate) = in_date;
  return post;
}

// Each row: two posts and the key on which the first must sort before the
// second.
TEST(HistoryKeys, TextOrderIsNumberAndTimeOrder) {
  // Indexes compare plain text, so number order needs leading zeros: "000009" sorts before
  // "000010", while "9" would sort after "10". K1 comes before K10 because its padding blank sorts
  // before "0". In the date rows the receipt or key number points the other way, which shows that
  // the date is compared first.
  RegisterDescription d = BuildDescription(Layout("HISTREG"));
  struct Case {
    const char* what;
    int key;
    Post earlier, later;
  } cases[] = {
      {"receipt 9 before 10", 3, HistoryPost("K1", "0001", 9, "260101"), HistoryPost("K1", "0001", 10, "260101")},
      {"receipt 99999 before 100000", 3, HistoryPost("K1", "0001", 99999, "260101"),
       HistoryPost("K1", "0001", 100000, "260101")},
      {"same receipt: key order", 3, HistoryPost("K1", "0001", 5, "260101"), HistoryPost("K2", "0001", 5, "260101")},
      {"one key: 261231 before 270101", 1, HistoryPost("K1", "0001", 2, "261231"),
       HistoryPost("K1", "0001", 1, "270101")},
      {"key K1 before K10 whatever the dates", 1, HistoryPost("K1", "0001", 1, "991231"),
       HistoryPost("K10", "0001", 1, "000101")},
      {"one customer: 261231 before 270101", 2, HistoryPost("K9", "0002", 2, "261231"),
       HistoryPost("K1", "0002", 1, "270101")},
      {"customer 0009 before 0010", 2, HistoryPost("K1", "0009", 1, "270101"),
       HistoryPost("K1", "0010", 1, "260101")},
  };
  for (const Case& c : cases) {
    EXPECT_LT(BuildKeyText(d, c.earlier, c.key), BuildKeyText(d, c.later, c.key)) << c.what;
  }
}

// 999999 is the largest receipt number that fills the six places exactly.
TEST(HistoryKeys, ReceiptTextHasSixDigits) {
  EXPECT_EQ(HistoryReceiptText(1), "000001");
  EXPECT_EQ(HistoryReceiptText(99999), "099999");
  EXPECT_EQ(HistoryReceiptText(999999), "999999");
}

// Kvitto is a text field, so that register maintenance keeps its zeros (it
// writes a whole-number field without them).
TEST(HistoryKeys, ReceiptIsATextField) {
  EXPECT_EQ(BuildDescription(Layout("HISTREG")).type[history_register::kReceiptNumber - 1], 'S');
}

// Both stored forms stand for the number; what is no receipt number is 0
// and is shown as it stands.
TEST(HistoryKeys, ReceiptValueOfBothForms) {
  struct Case {
    const char* text;
    int32_t value;
    const char* shown;
  } cases[] = {
      {"000012", 12, "12"}, {"12", 12, "12"},         {"000001", 1, "1"},   {"999999", 999999, "999999"},
      {"100000", 100000, "100000"}, {"0", 0, "0"},    {"000000", 0, "000000"}, {"", 0, ""},
      {" 12", 0, " 12"},  {"-5", 0, "-5"},            {"12a", 0, "12a"},    {"1234567", 0, "1234567"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReceiptValue(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(ShownReceiptText(c.text), c.shown) << '"' << c.text << '"';
  }
}

// Each test starts with empty history and out-registers, made from the real layouts so that the
// key numbers mean the same as in the program.
class HistoryTest : public RegisterTest {
 protected:
  void SetUp() override {
    // Google Test calls only the overriding SetUp, so the base class must be called by hand,
    // before Make uses what it prepares.
    RegisterTest::SetUp();
    Make("HISTREG", Layout("HISTREG"));
    Make("UTREG", Layout("UTREG"));
  }
  void Add(int16_t h, Post post) {
    int32_t number = 0;
    // A failed ASSERT in a helper leaves only the helper; the calling test runs on with the
    // failure recorded.
    ASSERT_EQ(AddPost(h, number, post).error, 0);
  }
  // Collects all posts in the order of one key and leaves that key selected. Number 0 from
  // ReadNextPost means the end, since post numbers start at 1.
  std::vector<Post> Walk(int16_t h, int16_t key) {
    SelectKey(h, key);
    std::vector<Post> posts;
    for (;;) {
      Post post;
      int32_t number = 0;
      ReadNextPost(h, number, post);
      if (number == 0) break;
      posts.push_back(post);
    }
    return posts;
  }
};

// The receipts are added out of order. As unpadded text 9 would be the greatest; the six-digit
// form puts 100 last. An empty register gives 0.
TEST_F(HistoryTest, GreatestReceiptIsTheLastOfTheReceiptKey) {
  int16_t h = Open("HISTREG");
  EXPECT_EQ(GreatestHistoryReceipt(h), 0);
  for (int32_t receipt : {9, 10, 2, 100})
    Add(h, HistoryPost("K" + std::to_string(receipt), "0001", receipt, "260101", "260102"));
  // Another key is selected first, because the look-up has to go through the receipt key and then
  // restore the caller's choice.
  SelectKey(h, 2);
  EXPECT_EQ(GreatestHistoryReceipt(h), 100);
  EXPECT_EQ(CurrentKey(h), 2);  // the current key is kept
  EXPECT_EQ(CloseRegister(h).error, 0);
}

// The greatest receipt by value, whatever the stored forms: with leading
// zeros (the desk's), without (register maintenance's, on a data root whose
// Kvitto is a whole-number field), mixed, and texts that are no number.
TEST_F(HistoryTest, GreatestReceiptIsTakenByValueInBothForms) {
  struct Case {
    const char* what;
    std::vector<std::string> receipts;
    int32_t greatest;
  } cases[] = {
      {"none", {}, 0},
      {"with zeros, 9 and 10", {"000009", "000010"}, 10},
      {"without zeros, 9 and 10", {"9", "10"}, 10},
      {"without zeros up to 12", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}, 12},
      {"mixed, 9 and 10", {"000009", "10"}, 10},
      {"mixed, 10 and 9", {"000010", "9"}, 10},
      {"one post edited among zero-padded ones", {"000001", "000002", "3", "000004", "000005"}, 5},
      {"a shorter number above the zero-padded ones", {"000100", "000101", "99999"}, 99999},
      {"six digits beat every shorter one", {"99", "100000", "000500", "5"}, 100000},
      {"greatest of the six-digit ones", {"100000", "200000", "150000", "99999"}, 200000},
      {"no numbers", {"", "A", "-5", " 12"}, 0},
      {"letters above the numbers", {"000007", "abc", "Z"}, 7},
      {"blanks and signs below the numbers", {" 900", "+800", "000007"}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    int16_t h = Open("HISTREG");
    int16_t out = Open("UTREG");
    int n = 0;
    for (const std::string& receipt : c.receipts) {
      Post post = HistoryPost("K" + std::to_string(++n), "0001", 0, "260101", "260102");
      post.Field(history_register::kReceiptNumber) = receipt;
      Add(h, post);
      // The same texts in the out-register, whose receipt key is built alike.
      Post loan;
      loan.Field(out_register::kKeyNumber) = "K" + std::to_string(n);
      loan.Field(out_register::kCustomerNumber) = "0001";
      loan.Field(out_register::kReceiptNumber) = receipt;
      loan.Field(out_register::kDate) = "260101";
      Add(out, loan);
    }
    EXPECT_EQ(GreatestHistoryReceipt(h), c.greatest);
    EXPECT_EQ(GreatestReceipt(out, 3, out_register::kReceiptNumber), c.greatest);
    // A key that does not begin with the receipt is walked whole.
    EXPECT_EQ(GreatestReceipt(h, 1, history_register::kReceiptNumber), c.greatest);
    EXPECT_EQ(CurrentKey(h), 1);
    EXPECT_EQ(CloseRegister(out).error, 0);
    EXPECT_EQ(CloseRegister(h).error, 0);
  }
}

// Whether a loan holds a receipt number, in the out-register whose key 3
// orders its receipts as texts ("10" before "9", "100" between "10" and
// "11"): each number by its own search, so a text that begins with the
// number ("123" for 12) is not it, and the forms with leading zeros are
// found too. The same texts in the history's key 1, which does not begin
// with the receipt, are walked and give the same answers.
TEST_F(HistoryTest, ReceiptHeldFindsEveryStoredFormAndNoLongerNumber) {
  struct Case {
    const char* what;
    std::vector<std::string> receipts;
    std::vector<int32_t> held, free;
    int32_t last;  // LastReceiptInKeyOrder
  } cases[] = {
      {"empty", {}, {}, {1, 9, 999999}, 0},
      {"mixed lengths", {"9", "10", "99", "100", "999999"}, {9, 10, 99, 100, 999999},
       {1, 11, 101, 999, 1000, 99999, 100000, 999998}, 999999},
      {"a run below the text-last", {"10", "11", "12", "9"}, {9, 10, 11, 12}, {1, 13, 90, 120}, 9},
      {"a number that begins another", {"123", "1234"}, {123, 1234}, {1, 12, 124, 12345}, 1234},
      {"six digits among shorter", {"12345", "123450", "12346"}, {12345, 123450, 12346},
       {12344, 123451, 123460, 1234}, 12346},
      {"with leading zeros", {"000010", "0099", "7"}, {10, 99, 7}, {1, 100, 9, 70}, 7},
      {"a trailing blank keeps the number", {"12 "}, {12}, {1, 120}, 0},
      {"no numbers", {"", "A", " 12"}, {}, {1, 12}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    int16_t out = Open("UTREG");
    int16_t h = Open("HISTREG");
    int n = 0;
    for (const std::string& receipt : c.receipts) {
      Post loan;
      // Key numbers sort on both sides of the blanks that pad an empty one.
      ++n;
      loan.Field(out_register::kKeyNumber) = (n % 2 == 0 ? "K" : "\x01") + std::to_string(n);
      loan.Field(out_register::kCustomerNumber) = "0001";
      loan.Field(out_register::kReceiptNumber) = receipt;
      loan.Field(out_register::kDate) = "260101";
      Add(out, loan);
      Post post = HistoryPost(loan.Field(out_register::kKeyNumber), "0001", 0, "260101");
      post.Field(history_register::kReceiptNumber) = receipt;
      Add(h, post);
    }
    SelectKey(out, 2);
    for (int32_t number : c.held) {
      EXPECT_TRUE(ReceiptHeld(out, 3, out_register::kReceiptNumber, number)) << number;
      EXPECT_TRUE(ReceiptHeld(h, 1, history_register::kReceiptNumber, number)) << number << " (walked)";
    }
    for (int32_t number : c.free) {
      EXPECT_FALSE(ReceiptHeld(out, 3, out_register::kReceiptNumber, number)) << number;
      EXPECT_FALSE(ReceiptHeld(h, 1, history_register::kReceiptNumber, number)) << number << " (walked)";
    }
    EXPECT_EQ(LastReceiptInKeyOrder(out, 3, out_register::kReceiptNumber), c.last);
    EXPECT_EQ(CurrentKey(out), 2);  // the current key is kept
    EXPECT_EQ(CloseRegister(h).error, 0);
    EXPECT_EQ(CloseRegister(out).error, 0);
  }
}

// A post edited in register maintenance on a data root whose Kvitto is a
// whole-number field holds "5" for "000005"; its open post is still found,
// and a receipt's posts are collected in both forms.
TEST_F(HistoryTest, OpenPostAndReceiptPostsInEitherForm) {
  int16_t h = Open("HISTREG");
  auto add = [&](const std::string& key, const std::string& receipt, const std::string& in_date) {
    Post post = HistoryPost(key, "0001", 0, "260110", in_date);
    post.Field(history_register::kReceiptNumber) = receipt;
    Add(h, post);
  };
  add("K1", "000005", "260111");  // an earlier round, returned
  add("K1", "5", "");
  add("K2", "000005", "");
  add("K3", "5", "260112");
  add("K1", "50", "");
  add("K1", "000050", "260113");
  Post post;
  int32_t number = 0;
  ASSERT_TRUE(FindOpenHistoryPost(h, 5, "K1", number, post));
  EXPECT_EQ(post.Field(history_register::kReceiptNumber), "5");
  EXPECT_EQ(post.Field(history_register::kInDate), "");
  ASSERT_TRUE(FindOpenHistoryPost(h, 5, "K2", number, post));
  EXPECT_EQ(post.Field(history_register::kReceiptNumber), "000005");
  EXPECT_FALSE(FindOpenHistoryPost(h, 5, "K3", number, post)) << "returned already";
  ASSERT_TRUE(FindOpenHistoryPost(h, 50, "K1", number, post));
  EXPECT_EQ(post.Field(history_register::kReceiptNumber), "50");
  std::vector<std::string> keys;
  for (const Post& p : HistoryPostsOfReceipt(h, 5)) keys.push_back(p.Field(history_register::kKeyNumber));
  EXPECT_EQ(keys, (std::vector<std::string>{"K1", "K2", "K1", "K3"})) << "not receipt 50";
  EXPECT_TRUE(HistoryPostsOfReceipt(h, 6).empty());
  EXPECT_EQ(CloseRegister(h).error, 0);
}

// Receipt and key number may occur together more than once, so the empty return date decides: of
// the two K1 posts with receipt 5, the one out on 260110 is found. The key must match in full, as
// K1 is also the beginning of K10.
TEST_F(HistoryTest, OpenPostIsTheOneWithoutReturnDate) {
  int16_t h = Open("HISTREG");
  Add(h, HistoryPost("K1", "0001", 5, "260101", "260105"));  // an earlier round of the same number
  Add(h, HistoryPost("K1", "0001", 5, "260110"));
  Add(h, HistoryPost("K10", "0001", 5, "260110"));
  Add(h, HistoryPost("K2", "0001", 6, "260110", "260111"));
  Post post;
  int32_t number = 0;
  ASSERT_TRUE(FindOpenHistoryPost(h, 5, "K1", number, post));
  EXPECT_EQ(post.Field(history_register::kOutDate), "260110");
  EXPECT_TRUE(FindOpenHistoryPost(h, 5, "K10", number, post));
  EXPECT_FALSE(FindOpenHistoryPost(h, 6, "K2", number, post)) << "returned already";
  EXPECT_FALSE(FindOpenHistoryPost(h, 5, "K3", number, post)) << "no such key";
  EXPECT_FALSE(FindOpenHistoryPost(h, 7, "K1", number, post)) << "no such receipt";
  EXPECT_EQ(CloseRegister(h).error, 0);
  // Finding nothing is a normal answer and must not bring up an error box.
  EXPECT_TRUE(console_.boxes().empty());
}

// A loan counts as present only if the history has it open under the same receipt and key. The
// returned K1 post with receipt 1 therefore does not keep K1 with receipt 3 from being added.
TEST_F(HistoryTest, SeedingAddsEachOpenLoanOnce) {
  int16_t out = Open("UTREG");
  for (auto [key, customer, receipt, date] :
       std::vector<std::array<std::string, 4>>{{"K1", "0001", "3", "260101"}, {"K2", "0002", "12", "260102"}}) {
    Post loan;
    loan.Field(out_register::kKeyNumber) = key;
    loan.Field(out_register::kCustomerNumber) = customer;
    loan.Field(out_register::kReceiptNumber) = receipt;
    loan.Field(out_register::kDate) = date;
    Add(out, loan);
  }
  int16_t h = Open("HISTREG");
  Add(h, HistoryPost("K1", "0001", 1, "250101", "250102"));  // an old loan, returned
  EXPECT_EQ(SeedHistoryFromLoans(out, h), 2);
  EXPECT_EQ(SeedHistoryFromLoans(out, h), 0) << "a second seeding adds nothing";
  // In receipt order the old loan, number 1, comes first, so the two seeded posts are at 1 and 2.
  // Receipts "3" and "12" have been given their six digits.
  std::vector<Post> posts = Walk(h, 3);
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[1].Field(history_register::kReceiptNumber), "000003");
  EXPECT_EQ(posts[1].Field(history_register::kKeyNumber), "K1");
  EXPECT_EQ(posts[1].Field(history_register::kOutDate), "260101");
  EXPECT_EQ(posts[1].Field(history_register::kInDate), "");
  EXPECT_EQ(posts[2].Field(history_register::kReceiptNumber), "000012");
  EXPECT_EQ(posts[2].Field(history_register::kCustomerNumber), "0002");
  EXPECT_EQ(CloseRegister(h).error, 0);
  EXPECT_EQ(CloseRegister(out).error, 0);
}

}  // namespace
}  // namespace keyrental::registers
