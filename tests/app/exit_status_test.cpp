// The exit statuses keyrental can end with (the table in main_program.h)
// are exactly those its manual page and its --help list: a status added to
// the program and not to the pages, or listed there and never returned,
// fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/main_program.h"
#include "support/tmux_session.h"

namespace keyrental::app {
namespace {

struct Listed {
  std::set<int> statuses;
  bool run_time_errors = false;  // the entry "N": a run-time error's number
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// keyrental(1): the tags of the ".TP" entries of section EXIT STATUS
// (".B 0", ".I N").
Listed FromManualPage(const std::string& page) {
  Listed listed;
  std::istringstream lines(page);
  std::string line;
  bool in_section = false, tag_next = false;
  const std::regex number(R"(\.B (\d+))");
  std::smatch match;
  while (std::getline(lines, line)) {
    if (line.rfind(".SH", 0) == 0) {
      in_section = line == ".SH EXIT STATUS";
      continue;
    }
    if (!in_section) continue;
    if (tag_next) {
      if (std::regex_match(line, match, number)) listed.statuses.insert(std::stoi(match[1]));
      if (line == ".I N") listed.run_time_errors = true;
    }
    tag_next = line == ".TP";
  }
  return listed;
}

// --help: the lines "  <status>  <when>" after "Exit status:".
Listed FromHelp(const std::string& help) {
  Listed listed;
  std::istringstream lines(help);
  std::string line;
  bool in_section = false;
  const std::regex entry(R"(  (\d+|N) +\S.*)");
  std::smatch match;
  while (std::getline(lines, line)) {
    if (line == "Exit status:") {
      in_section = true;
      continue;
    }
    if (!in_section) continue;
    if (!std::regex_match(line, match, entry)) break;
    if (match[1] == "N") {
      listed.run_time_errors = true;
    } else {
      listed.statuses.insert(std::stoi(match[1]));
    }
  }
  return listed;
}

TEST(ExitStatus, TheManualPageAndHelpListExactlyTheStatusesTheProgramReturns) {
  const std::set<int> returned(kExitStatuses.begin(), kExitStatuses.end());
  const std::string page = ReadText(KEYRENTAL_MANUAL_PAGE);
  ASSERT_FALSE(page.empty()) << KEYRENTAL_MANUAL_PAGE;
  test_support::CommandResult help = test_support::RunCommand({KEYRENTAL_BINARY, "--help"});
  ASSERT_EQ(help.status, kExitEnded);
  for (const auto& [where, listed] : {std::pair{"keyrental(1)", FromManualPage(page)},
                                      std::pair{"keyrental --help", FromHelp(help.output)}}) {
    SCOPED_TRACE(where);
    EXPECT_EQ(listed.statuses, returned);
    EXPECT_TRUE(listed.run_time_errors) << "the run-time errors' entry N";
  }
}

// The parsers read the statuses of their section and nothing else, so a
// status more or less in a page is seen.
TEST(ExitStatus, TheParsersReadTheirSectionOnly) {
  Listed page = FromManualPage(".SH EXIT STATUS\n.TP\n.B 0\nended\n.TP\n.B 7\nother\n.TP\n.I N\nerror\n.SH SEE ALSO\n.TP\n.B 9\n");
  EXPECT_EQ(page.statuses, (std::set<int>{0, 7}));
  EXPECT_TRUE(page.run_time_errors);
  Listed help = FromHelp("usage\n  0  x\nExit status:\n  0   ended\n  98  none\nSee keyrental(1).\n  5  y\n");
  EXPECT_EQ(help.statuses, (std::set<int>{0, 98}));
  EXPECT_FALSE(help.run_time_errors);
}

}  // namespace
}  // namespace keyrental::app
