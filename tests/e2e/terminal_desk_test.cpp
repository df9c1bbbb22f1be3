// One lending and one return as a clerk does them, in a real terminal: the
// built keyrental runs in tmux (private server socket) with the date set by
// faketime, keys go in with send-keys, the screen comes back by
// capture-pane; the receipt in PRINTFIL.DAT and the registers are checked
// afterwards. Skipped when tmux or faketime is missing.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "desk_fixture.h"
#include "expected_pages.h"

namespace keyrental::app::testing {
namespace {

// Runs argv without a shell; returns the exit status and standard output.
struct Result {
  int status = -1;
  std::string output;
};

Result Command(const std::vector<std::string>& args) {
  Result result;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  char buffer[4096];
  ssize_t got;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(got));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool Available(const std::string& program) {
  return Command({"sh", "-c", "command -v " + program}).status == 0;
}

// A tmux server of our own (-L socket) with one 80 x 25 session.
class Terminal {
 public:
  Terminal(const std::string& script) : socket_("keyrental-desk-" + std::to_string(getpid())) {
    started_ = Tmux({"-f", "/dev/null", "new-session", "-d", "-s", "desk", "-x", "80", "-y", "25",
                     "sh " + script})
                   .status == 0;
    Tmux({"set-option", "-g", "status", "off"});
  }
  ~Terminal() { Tmux({"kill-server"}); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool started() const { return started_; }
  std::string Screen() { return Tmux({"capture-pane", "-p", "-t", "desk"}).output; }
  void Key(const std::string& name) { Tmux({"send-keys", "-t", "desk", name}); }
  void Text(const std::string& utf8) { Tmux({"send-keys", "-t", "desk", "-l", utf8}); }

  // Waits (up to 10 s) until the screen shows `text`.
  bool WaitFor(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Screen().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  Result Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-u", "-L", socket_});
    return Command(args);
  }

  std::string socket_;
  bool started_ = false;
};

class TerminalDeskTest : public DeskTest {};

// Waits for `text`, failing the test with the screen when it does not come.
#define WAIT_FOR(terminal, text) ASSERT_TRUE((terminal).WaitFor(text)) << "waiting for " << (text) << ":\n" << (terminal).Screen()

TEST_F(TerminalDeskTest, OneLendingAndOneReturnAsAClerkDoesThem) {
  if (!Available("tmux") || !Available("faketime")) GTEST_SKIP() << "needs tmux and faketime";
  std::string script = work_ + "/desk.sh";
  {
    std::ofstream out(script);
    out << "cd '" << work_ << "'\n"
        << "export KEYRENTAL_ROOT='" << root_ << "' TERM=xterm-256color LANG=C.UTF-8\n"
        << "unset COLORMODE KEYRENTAL_LPT1\n"
        // libfaketime is preloaded ahead of a sanitizer build's runtime.
        << "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"\n"
        << "faketime '1991-05-07 10:00:00' '" << KEYRENTAL_BINARY << "'\n"
        << "echo $? > '" << work_ << "/exit-code'\n";
  }
  {
    Terminal t(script);
    ASSERT_TRUE(t.started());
    WAIT_FOR(t, "HUVUDMENY");
    EXPECT_NE(t.Screen().find("1991-05-07"), std::string::npos);

    // A customer: Registervård, Registrera kund.
    t.Text("41");
    WAIT_FOR(t, "REGISTRERA KUND");
    for (const char* text : {"Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"}) {
      t.Text(text);
      t.Key("Enter");
    }
    WAIT_FOR(t, "Anna Andersson");
    t.Text("J");
    t.Key("Enter");
    WAIT_FOR(t, "Kundnamn    : _");  // a fresh form for the next customer
    t.Key("Escape");
    WAIT_FOR(t, "REGISTERVÅRD");

    // Two keys: Uppdatera nyckelregister., F1 and one form per key.
    t.Text("2");
    WAIT_FOR(t, "EDITERA REGISTERINNEHÅLL");
    t.Key("F1");
    WAIT_FOR(t, "REGISTRERA POST");
    for (const char* key : {"K1", "K2"}) {
      t.Text(key);
      t.Key("Enter");
      t.Text(std::string(key) == "K1" ? "Huvudentre" : "Förråd");
      t.Key("Enter");
      t.Key("F10");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.Key("Escape");
    WAIT_FOR(t, "EDITERA REGISTERINNEHÅLL");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.Key("Escape");
    WAIT_FOR(t, "REGISTERVÅRD");
    t.Text("0");
    WAIT_FOR(t, "HUVUDMENY");

    // The lending: today's date, the customer, both keys, F10, print to file.
    t.Text("1");
    WAIT_FOR(t, "Ange utlämningsdatum: 910507");
    t.Key("Enter");
    WAIT_FOR(t, "║0001│Anna Andersson");
    t.Key("Enter");
    WAIT_FOR(t, "NYCKELLISTA");
    t.Key("Enter");  // Förråd comes first in description order
    t.Key("Down");
    t.Key("Enter");
    WAIT_FOR(t, "║K1        ║");
    t.Key("F10");
    WAIT_FOR(t, "SKRIVARVAL");
    t.Key("End");
    t.Key("Enter");
    WAIT_FOR(t, "HUVUDMENY");

    // The return of K1, the customer's first loan.
    t.Text("2");
    WAIT_FOR(t, "Ange inlämningsdatum: 910507");
    t.Key("Enter");
    WAIT_FOR(t, "║0001│Anna Andersson");
    t.Key("Enter");
    WAIT_FOR(t, "UTLÄMNADE NYCKLAR");
    t.Key("Enter");
    WAIT_FOR(t, "║K1        ║");
    t.Key("F10");
    WAIT_FOR(t, "HUVUDMENY");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.Key("Escape");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(work_ + "/exit-code") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::ifstream code_file(work_ + "/exit-code");
  std::string code;
  std::getline(code_file, code);
  EXPECT_EQ(code, "0");

  EXPECT_EQ(WorkFile("PRINTFIL.DAT"),
            ExpectedReceipt(1, {"K2         Förråd", "K1         Huvudentre"},
                            {"0001", "Anna Andersson", "Storgatan 1", "981 31 Kiruna", "0980-12345", "LKAB"}));
  EXPECT_EQ(Column(PostsOf("UTREG"), 1), std::vector<std::string>{"K2"});
  std::vector<registers::Post> returns = PostsOf("INREG");
  EXPECT_EQ(Column(returns, 1), std::vector<std::string>{"K1"});
  EXPECT_EQ(Column(returns, 3), std::vector<std::string>{"910507"});
  EXPECT_EQ(Column(PostsOf("NYCKREG"), 3), (std::vector<std::string>{"", "*"}));
}

}  // namespace
}  // namespace keyrental::app::testing
