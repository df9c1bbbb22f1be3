/*
 * Builds the loan and history rows by walking a register along its key 1 and turning the posts
 * that count into rows. Customer names and key descriptions come from a Names object that lives
 * for one call. The rows of LoansOutRows keep the order of the walk, while the other lists are
 * sorted in memory afterwards. Periods and ages are reckoned in day numbers from DayOfDate, but
 * ReturnedOnRows compares the stored date text. OverdueRows reads no register: it relies on the
 * flags LoansOutRows has set.
 */
#include "registers/loan_reports.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <tuple>

#include "registers/history.h"
#include "registers/kept_key.h"
#include "registers/keyrental_registers.h"
#include "text/text.h"

namespace keyrental::registers {
namespace {

namespace keys_fields = key_register;
namespace customer_fields = customer_register;
namespace outs = out_register;
namespace hist = history_register;

// Must equal the width of Nyckelnr in the register layouts, or the sorts below part from the
// registers' key order.
constexpr size_t kKeyNumberWidth = 9;

// The post of `handle` whose field `field` (the first part of key 1) is
// exactly `text`; false when there is none. The search matches the first
// part by its beginning ("A1" stops on "A10"), hence the comparison.
bool FindExactly(RegisterHandle handle, int field, const std::string& text, Post& post) {
  if (text.empty()) return false;
  KeptKey by_number(handle, 1);
  int32_t number = 0;
  bool found = false;
  SearchPostByText(handle, text, number, found);
  if (!found) return false;
  ReadPost(handle, number, post);
  return post.Field(field) == text;
}

// Looks up the names and descriptions of the rows; the customer of the row
// before is kept, as one customer's loans often follow each other.
class Names {
 public:
  Names(RegisterHandle customers, RegisterHandle keys) : customers_(customers), keys_(keys) {}

  struct Customer {
    std::string name, telephone;
  };
  // The reference is to the one kept customer, which the next call with another number overwrites,
  // so callers copy what they need first.
  const Customer& CustomerOf(const std::string& number) {
    if (customers_ == 0 || (looked_up_ && number == customer_number_)) return customer_;
    // Tells a first lookup of an empty number from a repeated one; without it that row would get a
    // blank name instead of kCustomerMissing.
    looked_up_ = true;
    customer_number_ = number;
    if (FindExactly(customers_, customer_fields::kNumber, number, *work_)) {
      customer_ = {work_->Field(customer_fields::kName), work_->Field(customer_fields::kTelephone)};
    } else {
      customer_ = {std::string(kCustomerMissing), ""};
    }
    return customer_;
  }
  std::string DescriptionOf(const std::string& key_number) {
    if (keys_ == 0) return "";
    if (FindExactly(keys_, keys_fields::kNumber, key_number, *work_)) return work_->Field(keys_fields::kDescription);
    return std::string(kKeyMissing);
  }

 private:
  RegisterHandle customers_;
  RegisterHandle keys_;
  // Shared by both lookups, so fields are copied out before the next one.
  std::unique_ptr<Post> work_ = NewPost();
  bool looked_up_ = false;
  std::string customer_number_;
  Customer customer_;
};

// Calls `visit` with every post of `handle` in the order of its key 1.
template <class Visit>
void WalkByKey1(RegisterHandle handle, Visit visit) {
  // Selected before the rewind, since the rewind and the reads follow the current key.
  KeptKey by_key(handle, 1);
  // One post serves the whole walk; `visit` must copy whatever it keeps.
  auto post = NewPost();
  RewindKey(handle);
  for (;;) {
    int32_t number = 0;
    ReadNextPost(handle, number, *post);
    if (number == 0) break;
    visit(*post);
  }
}

HistoryRow HistoryRowOf(const Post& post, Names& names) {
  HistoryRow row;
  row.receipt = ShownReceiptText(post.Field(hist::kReceiptNumber));
  row.key_number = post.Field(hist::kKeyNumber);
  row.description = names.DescriptionOf(row.key_number);
  row.customer_number = post.Field(hist::kCustomerNumber);
  row.customer_name = names.CustomerOf(row.customer_number).name;
  row.out_date = post.Field(hist::kOutDate);
  row.in_date = post.Field(hist::kInDate);
  row.out_station = post.Field(hist::kOutStation);
  row.in_station = post.Field(hist::kInStation);
  return row;
}

// The key number as key texts hold it: blank-padded to its width.
std::string PaddedKeyNumber(const std::string& key_number) {
  // Makes "A1" and "A1 " the same text in a comparison, so that the next sort criterion decides
  // between them.
  std::string padded = key_number;
  if (padded.size() < kKeyNumberWidth) padded.resize(kKeyNumberWidth, ' ');
  return padded;
}

}  // namespace

bool DayOfDate(std::string_view date, int32_t& day) {
  if (date.size() != 6 || !std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  int yy = (date[0] - '0') * 10 + (date[1] - '0');
  unsigned mm = static_cast<unsigned>((date[2] - '0') * 10 + (date[3] - '0'));
  unsigned dd = static_cast<unsigned>((date[4] - '0') * 10 + (date[5] - '0'));
  // 79 gives 2079 and 80 gives 1980.
  std::chrono::year_month_day ymd{std::chrono::year(yy < 80 ? 2000 + yy : 1900 + yy), std::chrono::month(mm),
                                  std::chrono::day(dd)};
  // Must come before the conversion, which would carry 260230 over to 2 March 2026 instead of
  // refusing it.
  if (!ymd.ok()) return false;
  day = static_cast<int32_t>(std::chrono::sys_days(ymd).time_since_epoch().count());
  return true;
}

int DaysFromTo(std::string_view from, std::string_view to) {
  int32_t a = 0, b = 0;
  if (!DayOfDate(from, a) || !DayOfDate(to, b)) return 0;
  // Negative when `to` is the earlier date, so a loan dated after today is not overdue.
  return static_cast<int>(b - a);
}

std::string LongDateText(std::string_view date) {
  int32_t day = 0;
  if (!DayOfDate(date, day)) return std::string(date);
  // The first digit alone splits the years at 80, in step with DayOfDate.
  std::string century = date[0] < '8' ? "20" : "19";
  return century + std::string(date.substr(0, 2)) + "-" + std::string(date.substr(2, 2)) + "-" +
         std::string(date.substr(4, 2));
}

bool IsOverdue(int days_out, int loan_period) { return loan_period > 0 && days_out > loan_period; }

std::vector<LoanRow> LoansOutRows(RegisterHandle out, RegisterHandle customers, RegisterHandle keys,
                                  std::string_view today, int loan_period) {
  Names names(customers, keys);
  std::vector<LoanRow> rows;
  WalkByKey1(out, [&](const Post& loan) {
    LoanRow row;
    row.key_number = loan.Field(outs::kKeyNumber);
    row.description = names.DescriptionOf(row.key_number);
    row.customer_number = loan.Field(outs::kCustomerNumber);
    const Names::Customer& customer = names.CustomerOf(row.customer_number);
    row.customer_name = customer.name;
    row.telephone = customer.telephone;
    row.receipt = ShownReceiptText(loan.Field(outs::kReceiptNumber));
    row.out_date = loan.Field(outs::kDate);
    row.days_out = DaysFromTo(row.out_date, today);
    row.overdue = IsOverdue(row.days_out, loan_period);
    // With a period of 14 days, 14 days out gives 0 and 15 gives 1.
    row.days_over = row.overdue ? row.days_out - loan_period : 0;
    rows.push_back(std::move(row));
  });
  return rows;
}

std::vector<LoanRow> OverdueRows(const std::vector<LoanRow>& loans) {
  std::vector<LoanRow> overdue;
  for (const LoanRow& loan : loans) {
    if (loan.overdue) overdue.push_back(loan);
  }
  // Negated days put the longest loan first in an ascending sort: -30 comes before -12. Receipts
  // compare by value, so 9 precedes 10.
  std::stable_sort(overdue.begin(), overdue.end(), [](const LoanRow& a, const LoanRow& b) {
    return std::make_tuple(-a.days_out, PaddedKeyNumber(a.key_number), ReceiptValue(a.receipt)) <
           std::make_tuple(-b.days_out, PaddedKeyNumber(b.key_number), ReceiptValue(b.receipt));
  });
  return overdue;
}

std::vector<HistoryRow> PeriodHistoryRows(RegisterHandle history, RegisterHandle customers,
                                          RegisterHandle keys, std::string_view from,
                                          std::string_view to) {
  std::vector<HistoryRow> rows;
  int32_t first = 0, last = 0;
  if (!DayOfDate(from, first) || !DayOfDate(to, last) || first > last) return rows;
  Names names(customers, keys);
  // The rows with their lending day, for the order.
  std::vector<std::pair<int32_t, HistoryRow>> found;
  WalkByKey1(history, [&](const Post& post) {
    int32_t out_day = 0;
    // The date tests come before HistoryRowOf, so that posts outside the period cost no lookups in
    // the other registers.
    if (!DayOfDate(post.Field(hist::kOutDate), out_day) || out_day > last) return;
    // The greatest day number lets an open loan pass the test against `first`, however late the
    // period lies.
    int32_t in_day = std::numeric_limits<int32_t>::max();  // still out
    if (!post.Field(hist::kInDate).empty() && !DayOfDate(post.Field(hist::kInDate), in_day)) in_day = out_day;
    // For a period from 260301, a loan of 260215 returned 260305 stays and one returned 260228
    // goes. The later of the two days is used, so a return date before the lending date cannot
    // drop a loan lent within the period.
    if (std::max(in_day, out_day) < first) return;
    found.emplace_back(out_day, HistoryRowOf(post, names));
  });
  // Sorts by day number because date text would put 991231 after 000101. A receipt that is no
  // number has value 0 and comes last within its date.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::make_tuple(-a.first, -ReceiptValue(a.second.receipt), PaddedKeyNumber(a.second.key_number)) <
           std::make_tuple(-b.first, -ReceiptValue(b.second.receipt), PaddedKeyNumber(b.second.key_number));
  });
  rows.reserve(found.size());
  for (auto& [day, row] : found) rows.push_back(std::move(row));
  return rows;
}

std::vector<HistoryRow> ReturnedOnRows(RegisterHandle history, RegisterHandle customers,
                                       RegisterHandle keys, std::string_view date) {
  std::vector<HistoryRow> rows;
  // An empty date would equal the empty Indatum of every open post and list keys still out as
  // returned.
  if (date.empty()) return rows;
  Names names(customers, keys);
  WalkByKey1(history, [&](const Post& post) {
    if (post.Field(hist::kInDate) == date) rows.push_back(HistoryRowOf(post, names));
  });
  std::stable_sort(rows.begin(), rows.end(), [](const HistoryRow& a, const HistoryRow& b) {
    return std::make_pair(PaddedKeyNumber(a.key_number), ReceiptValue(a.receipt)) <
           std::make_pair(PaddedKeyNumber(b.key_number), ReceiptValue(b.receipt));
  });
  return rows;
}

}  // namespace keyrental::registers
