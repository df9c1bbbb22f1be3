// A private CUPS scheduler for tests, and a socket printer to feed.
//
// PrivateCupsd runs Debian's cupsd (as root: cupsd refuses to run its
// filters as root and needs "User lp") with its own cupsd.conf and
// cups-files.conf in a temporary folder: it listens only on the socket
// <folder>/cups.sock, lets everyone do everything, and keeps its spool,
// state and logs in the folder. It is stopped by its pid.
// SocketPrinter is an AppSocket (JetDirect) printer on 127.0.0.1: every
// connection is one job, read until the sender closes it.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace keyrental::spooler_test {

class PrivateCupsd {
 public:
  PrivateCupsd() = default;
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;
  ~PrivateCupsd() { Stop(); }

  // Starts cupsd and waits for its socket. False with the reason (not
  // root, cupsd or its socket backend missing, the scheduler's own error
  // log) when it cannot start.
  bool Start(std::string* reason);
  // SIGTERM to the scheduler's pid, wait for it, remove the folder.
  void Stop();

  // Adds and enables the raw queue `name` whose device is `uri`.
  bool AddRawQueue(const std::string& name, const std::string& uri, std::string* error);
  // The socket clients name with -h.
  const std::string& socket_path() const { return socket_; }
  std::string ErrorLog() const;

 private:
  std::string dir_;
  std::string socket_;
  pid_t pid_ = -1;
};

class SocketPrinter {
 public:
  SocketPrinter();
  SocketPrinter(const SocketPrinter&) = delete;
  SocketPrinter& operator=(const SocketPrinter&) = delete;
  ~SocketPrinter();

  // 0 when no listening socket could be made.
  int port() const { return port_; }
  // The jobs received, once `count` of them have arrived in full or the
  // seconds have passed (then fewer).
  std::vector<std::string> WaitForJobs(size_t count, int seconds);

 private:
  void Serve();

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> jobs_;
  std::thread thread_;
};

}  // namespace keyrental::spooler_test
