// One mode per data root, with real processes: a single-user desk
// (desk_driver --single) and network desks (desk_driver) on one data root,
// and the keyrental-admin commands that change registers beside them.
// Whichever mode comes second is refused at start naming the mode that
// holds the root; no dialog file is removed or replaced under a live desk,
// and no loan is lost.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desks.h"

namespace keyrental::network_test {
namespace {

// The desk's refusals (code page 437).
const std::string kNetworkHolds =
    "DATAROTEN ANV\x8E" "NDS AV ETT PROGRAM I N\x8ETVERKSL\x8EGE, STARTA MED --network !";
const std::string kSingleUserHolds =
    "DATAROTEN ANV\x8E" "NDS AV ETT PROGRAM I ENANV\x8E" "NDARL\x8EGE, AVSLUTA DET F\x99RST !";

class OneModeTest : public DesksTest {
 protected:
  std::string DataFolder() const { return root_ + "/C/ZEK/NYCKEL/DATA"; }

  // The registers' dialog files: name -> inode.
  std::map<std::string, ino_t> DialogFiles() const {
    std::map<std::string, ino_t> files;
    for (const auto& entry : std::filesystem::directory_iterator(DataFolder())) {
      if (entry.path().extension() != ".DIA") continue;
      struct stat st {};
      if (::stat(entry.path().c_str(), &st) == 0) files[entry.path().filename().string()] = st.st_ino;
    }
    return files;
  }

  // The bytes of every data and index file.
  std::map<std::string, std::string> RegisterFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(DataFolder())) {
      std::string extension = entry.path().extension().string();
      if (extension != ".DAT" && extension != ".IX") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      files[entry.path().filename().string()] = bytes.str();
    }
    return files;
  }

  // Starts a desk that opens its registers and waits for "go" ("ready").
  void StartWaiting(DriverProcess& desk, const std::vector<std::string>& args, const std::string& station) {
    ASSERT_TRUE(StartDesk(desk, args, station));
    ASSERT_EQ(desk.ReadLine(), "ready") << desk.Errors();
  }

  // A desk that must be refused at start: the refusal is its one message
  // box, and it ends before it reads its start signal.
  void ExpectRefused(const std::vector<std::string>& args, const std::string& station, const std::string& text) {
    DriverProcess desk;
    ASSERT_TRUE(StartDesk(desk, args, station));
    EXPECT_EQ(desk.ReadLine(5), "");
    EXPECT_EQ(desk.Wait(), 1);
    EXPECT_NE(desk.Errors().find("message box: "), std::string::npos) << desk.Errors();
    EXPECT_NE(desk.Errors().find(text), std::string::npos) << desk.Errors();
  }
};

// Desk B (network) sits in its key list; desk A (single-user) starts, lends
// and ends. Before, A lent beside B without a lock of the system and on its
// close removed the dialog files B had open; desk C (network) started next
// made new ones, and B and C lent one key twice. Now A is refused at start,
// B's dialog files stay, B and C exclude each other, and once the network
// desks have ended A has the data root to itself.
TEST_F(OneModeTest, ASingleUserDeskBesideNetworkDesksIsRefusedAtStartAndNoLoanIsLost) {
  RunDesk({"seed", "2", "3"});
  DriverProcess b;
  StartWaiting(b, {"lend", "0002", "K2"}, "DESKB");
  const std::map<std::string, ino_t> dialogs = DialogFiles();
  ASSERT_EQ(dialogs.size(), 5u);
  ExpectRefused({"--single", "lend", "0001", "K1"}, "DESKA", kNetworkHolds);
  EXPECT_EQ(DialogFiles(), dialogs) << "a dialog file of the running network desk was removed or replaced";

  DriverProcess c;
  StartWaiting(c, {"lend", "0003", "K2"}, "DESKC");
  EXPECT_EQ(DialogFiles(), dialogs);
  b.Send("go");
  c.Send("go");
  std::multiset<std::string> answers{Words(b.ReadLine()).at(0), Words(c.ReadLine()).at(0)};
  EXPECT_EQ(answers, (std::multiset<std::string>{"lent", "refused"}));
  EXPECT_EQ(b.Wait(), 0) << b.Errors();
  EXPECT_EQ(c.Wait(), 0) << c.Errors();

  // A single-user desk alone: a network desk and a second single-user desk
  // are refused while it runs; its lending is stored.
  DriverProcess a;
  StartWaiting(a, {"--single", "lend", "0001", "K1"}, "DESKA");
  ExpectRefused({"lend", "0003", "K1"}, "DESKC", kSingleUserHolds);
  ExpectRefused({"--single", "lend", "0003", "K1"}, "DESKD", kSingleUserHolds);
  a.Send("go");
  EXPECT_EQ(Words(a.ReadLine()).at(0), "lent") << a.Errors();
  EXPECT_EQ(a.Wait(), 0) << a.Errors();

  std::map<std::string, std::vector<std::string>> loans = Loans();
  ASSERT_EQ(loans.size(), 2u);
  EXPECT_EQ(loans["K1"], std::vector<std::string>{"0001"});
  EXPECT_EQ(loans["K2"].size(), 1u);
  CommandResult check = Admin({"check", "--all"});
  EXPECT_EQ(check.status, 0) << check.output;
}

// A folder under /tmp, outside the data root, removed at the end.
struct OutsideFolder {
  OutsideFolder() {
    char name[] = "/tmp/keyrental-outside-XXXXXX";
    if (::mkdtemp(name) != nullptr) path = name;
  }
  ~OutsideFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

// import, rebuild, reconcile, create and restore open registers single-user
// (or make files beside them): beside a live desk of either mode each is
// refused before it changes anything, naming the mode; check, which only
// reads, still runs. With the desk gone they run.
TEST_F(OneModeTest, CommandsThatChangeRegistersAreRefusedBesideALiveDeskOfEitherMode) {
  RunDesk({"seed", "2", "2"});
  OutsideFolder outside;
  ASSERT_FALSE(outside.path.empty());
  const std::string copy = outside.path + "/copy";
  CommandResult backup = Admin({"backup", copy});
  ASSERT_EQ(backup.status, 0) << backup.output;
  const std::string csv = root_ + "/customers.csv";
  ASSERT_EQ(Admin({"export", "KUNDREG", "--csv", csv}).status, 0);
  const std::string schema = root_ + "/new.schema";
  std::ofstream(schema) << "field Nr 4\nkey Nr\n";
  struct Holder {
    std::vector<std::string> args;
    std::string mode;
  } holders[] = {
      {{"lend", "0001", "K1"}, "are in use by a desk in network mode"},
      {{"--single", "lend", "0001", "K1"}, "are in use by a program in single-user mode"},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"import", "KUNDREG", "--csv", csv, "--replace"},
      {"rebuild", "KUNDREG"},
      {"reconcile"},
      {"create", "--schema", schema, "NYREG"},
      {"restore", copy},
  };
  for (const Holder& holder : holders) {
    SCOPED_TRACE(holder.args.front());
    DriverProcess desk;
    StartWaiting(desk, holder.args, "DESKB");
    const std::map<std::string, std::string> before = RegisterFiles();
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(command.front());
      CommandResult result = Admin(command);
      EXPECT_EQ(result.status, 1) << result.output;
      EXPECT_NE(result.output.find("keyrental-admin: " + command.front() + ": the registers in "
                                   "C:\\ZEK\\NYCKEL\\DATA\\ " + holder.mode),
                std::string::npos)
          << result.output;
      EXPECT_NE(result.output.find("; nothing changed"), std::string::npos) << result.output;
    }
    EXPECT_EQ(RegisterFiles(), before);
    CommandResult check = Admin({"check", "KUNDREG"});
    EXPECT_EQ(check.status, 0) << check.output;
    desk.CloseInput();
    EXPECT_EQ(desk.Wait(), 0) << desk.Errors();
  }
  CommandResult rebuilt = Admin({"rebuild", "KUNDREG"});
  EXPECT_EQ(rebuilt.status, 0) << rebuilt.output;
  CommandResult reconciled = Admin({"reconcile"});
  EXPECT_EQ(reconciled.status, 0) << reconciled.output;
  CommandResult restored = Admin({"restore", copy});
  EXPECT_EQ(restored.status, 0) << restored.output;
}

}  // namespace
}  // namespace keyrental::network_test
