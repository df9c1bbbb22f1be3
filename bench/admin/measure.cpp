// Runs one command and prints its wall time and peak memory:
//
//   admin_measure LABEL COMMAND [ARGS...]
//
// prints "LABEL seconds S peak_kib K exit E": S the wall time, K the
// child's largest resident set (getrusage ru_maxrss of the waited child).
// The command's standard output is discarded; its errors are shown.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: admin_measure LABEL COMMAND [ARGS...]\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    ::execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  if (::wait4(child, &status, 0, &usage) != child) return 1;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%s seconds %.3f peak_kib %ld exit %d\n", argv[1], seconds, usage.ru_maxrss, code);
  return 0;
}
