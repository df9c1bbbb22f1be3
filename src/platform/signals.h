// Signals that end the program, and terminal resizes.
//
// SIGHUP, SIGTERM and SIGINT only set a flag and wake the console through a
// pipe; the console's key read sees the flag and throws ProgramExit{0}, so
// the program ends along its normal exit path, as after Ctrl-C: every open
// Fileblock is unlocked and closed and the terminal is restored. A second
// such signal before the first was acted on ends the process at once (the
// saved terminal modes are put back, then the signal's default action runs),
// so a program that is busy and reads no keys can still be stopped.
// SIGWINCH only sets the resize flag and wakes the console.
//
// The flags are this module's own global state (a signal handler can reach
// nothing else); ResetSignalsForTest clears them.
#pragma once

namespace keyrental::platform {

// Installs the handlers and creates the wake pipe. Idempotent. Must run
// before curses starts, which installs handlers of its own only where none
// are set.
void InstallSignalHandlers();

// The ending signal that arrived (SIGHUP, SIGTERM or SIGINT), or 0.
int PendingExitSignal();
inline bool ExitRequested() { return PendingExitSignal() != 0; }
// throw ProgramExit{0} when an ending signal arrived.
void ThrowIfExitRequested();

// True once for each run of resizes since the last call.
bool TakeResize();

// Read end of the wake pipe: readable after any handled signal (-1 before
// InstallSignalHandlers). DrainSignalWake empties it.
int SignalWakeFd();
void DrainSignalWake();

// Terminal modes of `fd` to put back on the immediate end after a second
// signal. -1 forgets them.
void SaveTerminalModes(int fd);

// Clears the flags and the wake pipe (tests).
void ResetSignalsForTest();

}  // namespace keyrental::platform
