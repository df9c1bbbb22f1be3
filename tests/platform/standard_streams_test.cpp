// Standard output with every write checked: to a file everything arrives,
// to a full one (/dev/full) the failure is reported, small or large.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/standard_streams.h"
#include "support/guarded.h"
#include "support/temp_root.h"

namespace keyrental::platform {
namespace {

// Writes `size` bytes through StandardOutput with descriptor 1 on `target`,
// in a child (descriptor 1 is the process's own): Finish's answer and
// whether the stream went bad, as "<bad> <finish>".
std::string WriteThrough(const std::string& target, size_t size) {
  test_support::GuardedRun run = test_support::RunGuarded(20, [&] {
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || ::dup2(fd, 1) < 0) return std::string("cannot open ") + target;
    StandardOutput output;
    std::ostream out(&output);
    std::string line(99, 'x');
    line += '\n';
    for (size_t written = 0; written < size; written += line.size()) {
      out.write(line.data(), static_cast<std::streamsize>(std::min(line.size(), size - written)));
    }
    out.flush();
    bool bad = !out;
    std::string finish = output.Finish();
    return std::string(bad ? "bad" : "good") + " " + finish;
  });
  if (run.timed_out) return "timed out";
  return run.report;
}

TEST(StandardOutputTest, EveryWriteIsCheckedAndAFailureReported) {
  test_support::TempDataRoot root("stdout");
  struct Case {
    size_t size;
    bool full;
    const char* expected;
  } cases[] = {
      {0, false, "good "},
      {300, false, "good "},
      {300 * 1000, false, "good "},
      {0, true, "good "},  // nothing to write: nothing fails
      {300, true, "bad No space left on device"},  // held until the end, then refused
      {300 * 1000, true, "bad No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.full ? " bytes to /dev/full" : " bytes to a file"));
    std::string target = c.full ? "/dev/full" : root.path() + "/out.txt";
    EXPECT_EQ(WriteThrough(target, c.size), c.expected);
    if (!c.full) {
      EXPECT_EQ(root.Read("out.txt").size(), c.size);
    }
  }
}

}  // namespace
}  // namespace keyrental::platform
