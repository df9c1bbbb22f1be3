// Test support: a temporary data root with C:\DB, the record manager of the
// test process as one more station, and driver processes (network_driver)
// started with their own station name and talked to through pipes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net_common.h"
#include "platform/dos_names.h"
#include "recordmgr/recordmgr.h"
#include "support/temp_root.h"

extern char** environ;

namespace keyrental::network_test {

// A driver process. Its standard input and output are pipes of the test;
// its standard error goes to a file shown when something fails.
class DriverProcess {
 public:
  DriverProcess() = default;
  DriverProcess(const DriverProcess&) = delete;
  DriverProcess& operator=(const DriverProcess&) = delete;
  ~DriverProcess() {
    CloseInput();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }

  // Starts `program args...` with KEYRENTAL_ROOT = root and
  // KEYRENTAL_STATION_NAME = station. False when it cannot be started.
  bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& root,
             const std::string& station, const std::string& error_file) {
    error_file_ = error_file;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      if (entry.rfind("KEYRENTAL_ROOT=", 0) == 0 || entry.rfind("KEYRENTAL_STATION_NAME=", 0) == 0) continue;
      env.push_back(entry);
    }
    env.push_back("KEYRENTAL_ROOT=" + root);
    env.push_back("KEYRENTAL_STATION_NAME=" + station);
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    int err = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (err < 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err);
    input_ = in[1];
    output_ = out[0];
    return pid_ > 0;
  }

  // Writes a line to the process's input.
  bool Send(const std::string& line) {
    std::string text = line + "\n";
    return ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // Ends the process's input (its start signal, or the end of its work).
  void CloseInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  // The next line of the process's output; empty after `seconds` or at its end.
  std::string ReadLine(int seconds = 30) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{output_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char byte = 0;
      if (::read(output_, &byte, 1) != 1) break;
      if (byte == '\n') return line;
      line.push_back(byte);
    }
    return line;
  }
  void Kill() { ::kill(pid_, SIGKILL); }
  // Waits for the end; the exit code, 128 + signal, or -1 after `seconds`
  // (the process is then killed).
  int Wait(int seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (done < 0) return -1;
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
  }
  // What the process wrote to its standard error.
  std::string Errors() const {
    std::ifstream in(error_file_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string error_file_;
};

class StationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_root_.emplace("net");
    root_ = temp_root_->path();
    std::filesystem::create_directories(root_ + "/C/DB");
    recordmgr::ResetRecordManagerForTest();
    recordmgr::InitRecordManager();
  }
  void TearDown() override {
    recordmgr::ResetRecordManagerForTest();
    temp_root_.reset();
  }

  // This process as the network station named `name`, with a page ring.
  void BecomeStation(const std::string& name) {
    recordmgr::SetMachineName(name);
    ASSERT_TRUE(recordmgr::InitNetwork(true).ok()) << recordmgr::ErrorNumber();
    if (recordmgr::PageBufferCount() == 0) {
      ASSERT_TRUE(recordmgr::InitPageBuffers(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget).ok()) << recordmgr::ErrorNumber();
    }
  }

  bool StartDriver(DriverProcess& process, const std::vector<std::string>& args, const std::string& station) {
    return process.Start(NETWORK_DRIVER, args, root_, station, root_ + "/" + station + ".err");
  }

  std::optional<test_support::TempDataRoot> temp_root_;
  std::string root_;
};

}  // namespace keyrental::network_test
