// Signal flags, the wake pipe and the immediate end on a repeated signal.
#include "platform/signals.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/program_exit.h"

namespace keyrental::platform {
namespace {

volatile sig_atomic_t g_exit_signal = 0;
volatile sig_atomic_t g_resized = 0;
int g_wake_read = -1;
int g_wake_write = -1;
bool g_installed = false;

// Terminal modes for the immediate end; written before the handlers can see
// them (SaveTerminalModes blocks the signals while it writes).
struct termios g_saved_modes;
volatile sig_atomic_t g_saved_fd = -1;

constexpr int kExitSignals[] = {SIGHUP, SIGTERM, SIGINT};

void Wake() {
  if (g_wake_write >= 0) {
    char byte = 1;
    ssize_t ignored = write(g_wake_write, &byte, 1);  // full pipe: already awake
    (void)ignored;
  }
}

// Leave the alternate screen, show the cursor, plain colours: what a
// terminal needs to be usable again when there is no time for curses.
constexpr char kTerminalReset[] = "\033[0m\033[?25h\033[?1049l\r\n";

void OnExitSignal(int sig) {
  int saved_errno = errno;
  if (g_exit_signal != 0) {
    int fd = g_saved_fd;
    if (fd >= 0) {
      tcsetattr(fd, TCSANOW, &g_saved_modes);
      ssize_t ignored = write(fd, kTerminalReset, sizeof kTerminalReset - 1);
      (void)ignored;
    }
    signal(sig, SIG_DFL);
    raise(sig);
  }
  g_exit_signal = sig;
  Wake();
  errno = saved_errno;
}

void OnResize(int) {
  int saved_errno = errno;
  g_resized = 1;
  Wake();
  errno = saved_errno;
}

void SetHandler(int sig, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int s : kExitSignals) sigaddset(&action.sa_mask, s);
  sigaddset(&action.sa_mask, SIGWINCH);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  if (g_installed) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    g_wake_read = fds[0];
    g_wake_write = fds[1];
  }
  for (int s : kExitSignals) SetHandler(s, OnExitSignal);
  SetHandler(SIGWINCH, OnResize);
  g_installed = true;
}

int PendingExitSignal() { return g_exit_signal; }

void ThrowIfExitRequested() {
  if (g_exit_signal != 0) throw ProgramExit{0};
}

bool TakeResize() {
  if (g_resized == 0) return false;
  g_resized = 0;
  return true;
}

int SignalWakeFd() { return g_wake_read; }

void DrainSignalWake() {
  if (g_wake_read < 0) return;
  char buffer[64];
  while (read(g_wake_read, buffer, sizeof buffer) > 0) {
  }
}

void SaveTerminalModes(int fd) {
  sigset_t block, old;
  sigemptyset(&block);
  for (int s : kExitSignals) sigaddset(&block, s);
  sigprocmask(SIG_BLOCK, &block, &old);
  g_saved_fd = -1;
  if (fd >= 0 && tcgetattr(fd, &g_saved_modes) == 0) g_saved_fd = fd;
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void ResetSignalsForTest() {
  g_exit_signal = 0;
  g_resized = 0;
  DrainSignalWake();
}

}  // namespace keyrental::platform
