/*
 * Gives the repair tests a temporary data root and two ways to reach a register in it: as raw
 * bytes on the host, and through the record and register layers. Helpers that use the layers start
 * them, open the register, do their work and close again, so a test can read or damage the files
 * between calls. Commands run in-process against the same root, and their output and errors are
 * kept for the test to search. SetUp must come before the other helpers that touch files, since
 * each path is resolved under the temporary root.
 */
#include "repair_fixture.h"

#include <set>
#include <sstream>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "recordmgr/recordmgr.h"
#include "registers/create.h"
#include "registers/registers.h"
#include "screen/screen.h"

namespace keyrental::admin::repair::testing {

// Answers a question without a user: it keeps the text on row 12 of the screen, trimmed of blanks,
// in boxes and returns 13, the Enter key. A blank row adds nothing to boxes.
int AnsweringConsole::ReadKeyByte() {
  std::string text;
  for (int column = 2; column <= 79; ++column) text += static_cast<char>(page().at(column, 12).character);
  size_t first = text.find_first_not_of(' ');
  if (first != std::string::npos) boxes.push_back(text.substr(first, text.find_last_not_of(' ') - first + 1));
  return 13;
}

// The same i always gives the same fields, so a test can work out what a post must contain. For i
// = 7 the number is 000000007, the name has 7 * 7919 % 1000 = 433, the town is entry 7 % 5 = 2 and
// the code is K7. Towns repeat every five posts, while number and code are unique.
std::vector<std::string> PostFields(int i) {
  static const char* const kTowns[] = {"G\x94teborg", "Malm\x94", "\x8Emhult", "Lund", "\x99rebro"};
  std::string nr = std::to_string(i);
  // The min keeps the subtraction from wrapping below zero for a number of more than nine digits,
  // which then gets no padding.
  return {std::string(9 - std::min<size_t>(9, nr.size()), '0') + nr,
          "Kund " + std::to_string((i * 7919) % 1000) + " \x86\x84\x94",
          kTowns[i % 5],
          "K" + std::to_string(i)};
}

namespace {

// Brings both layers back to a fresh state in single-user mode, so no open register or selected
// key carries over from an earlier helper.
void StartLayer() {
  recordmgr::InitRecordManager();
  registers::ResetRegistersForTest();
  registers::ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, false);
}

// Closing also has to succeed, as the tests go on to read the files directly.
void StopLayer() { EXPECT_EQ(registers::CloseAllRegisters().error, 0); }

// A register's file relative to the data root.
std::string Relative(const std::string& name, const std::string& extension) {
  // Must name the same folder as Dos: drive C: is the directory C under the root.
  return "C/ZEK/NYCKEL/DATA/" + name + extension;
}

// A failed open is reported here and normally leaves the handle 0, which callers test before they
// go on.
registers::RegisterHandle OpenLayer(const std::string& name) {
  registers::RegisterHandle handle = 0;
  EXPECT_EQ(registers::OpenRegister(handle, "\\ZEK\\NYCKEL\\DATA\\" + name, 'C').error, 0);
  return handle;
}

}  // namespace

// The root comes first because the layers look for files under it, and the console is set before
// InitScreen so that the screen starts on the test's own.
void RepairTest::SetUp() {
  temp_root_.emplace("adm");
  root_ = temp_root_->path();
  temp_root_->MakeDataDirectory('C');
  platform::SetConsole(&console_);
  screen::InitScreen();
  recordmgr::ResetRecordManagerForTest();
  recordmgr::InitRecordManager();
  registers::ResetRegistersForTest();
}

void RepairTest::TearDown() {
  // Goes first so that no file layer a test put in place is still used while the rest is taken
  // down. The temporary root goes last, after both layers are reset.
  platform::SetFiles(nullptr);
  registers::ResetRegistersForTest();
  recordmgr::ResetRecordManagerForTest();
  platform::SetConsole(nullptr);
  temp_root_.reset();
}

std::string RepairTest::Dos(const std::string& name) { return "C:\\ZEK\\NYCKEL\\DATA\\" + name; }

std::string RepairTest::Host(const std::string& name, const std::string& extension) const {
  return temp_root_->Host(Relative(name, extension));
}

std::string RepairTest::ReadFile(const std::string& name, const std::string& extension) const {
  return temp_root_->Read(Relative(name, extension));
}

void RepairTest::WriteFile(const std::string& name, const std::string& extension,
                           const std::string& bytes) const {
  temp_root_->Write(Relative(name, extension), bytes);
}

bool RepairTest::Exists(const std::string& name, const std::string& extension) const {
  return temp_root_->Exists(Relative(name, extension));
}

void RepairTest::Patch(const std::string& name, const std::string& extension, int64_t offset,
                       const std::string& bytes) const {
  std::string content = ReadFile(name, extension);
  // A patch overwrites bytes in place and may not make the file longer; an offset beyond the end
  // fails the test instead.
  ASSERT_LE(static_cast<size_t>(offset) + bytes.size(), content.size()) << name << extension;
  content.replace(static_cast<size_t>(offset), bytes.size(), bytes);
  WriteFile(name, extension, content);
}

std::string RepairTest::I32(int32_t value) {
  auto u = static_cast<uint32_t>(value);
  // Low byte first, whatever the host's own order. The value -1 becomes four FF bytes, the link
  // that ends a chain of deleted records.
  return {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
          static_cast<char>(u >> 24)};
}

std::string RepairTest::I16(int16_t value) {
  auto u = static_cast<uint16_t>(value);
  // Low byte first as well: 500 is 0x01F4 and becomes F4 01.
  return {static_cast<char>(u), static_cast<char>(u >> 8)};
}

void RepairTest::Make(const std::string& name, const registers::RegisterLayout& layout) {
  ASSERT_EQ(registers::CreateRegister(Dos(name), layout), "");
}

std::vector<int32_t> RepairTest::AddPosts(const std::string& name, int first, int last) {
  std::vector<int32_t> numbers;
  StartLayer();
  registers::RegisterHandle handle = OpenLayer(name);
  EXPECT_NE(handle, 0);
  // The loop does not run without a handle, so a failed open gives an empty list. Otherwise the
  // number of post i is at index i - first.
  for (int i = first; i <= last && handle != 0; ++i) {
    registers::Post post;
    std::vector<std::string> fields = PostFields(i);
    for (size_t f = 0; f < fields.size(); ++f) post.field[f] = fields[f];
    int32_t number = 0;
    EXPECT_EQ(registers::AddPost(handle, number, post).error, 0);
    numbers.push_back(number);
  }
  StopLayer();
  return numbers;
}

void RepairTest::DeletePosts(const std::string& name, const std::vector<int32_t>& numbers) {
  StartLayer();
  registers::RegisterHandle handle = OpenLayer(name);
  ASSERT_NE(handle, 0);
  for (int32_t number : numbers) {
    registers::Post post;
    // The post is read first because DeletePost is given its contents along with its number.
    registers::ReadPost(handle, number, post);
    EXPECT_EQ(registers::DeletePost(handle, number, post).error, 0) << number;
  }
  StopLayer();
}

std::vector<std::pair<int32_t, std::vector<std::string>>> RepairTest::ReadPosts(
    const std::string& name, int key) {
  std::vector<std::pair<int32_t, std::vector<std::string>>> posts;
  StartLayer();
  registers::RegisterHandle handle = OpenLayer(name);
  EXPECT_NE(handle, 0);
  if (handle == 0) return posts;
  // The chosen key decides which tree ReadNextPost follows, and so the order of the result.
  registers::SelectKey(handle, static_cast<int16_t>(key));
  int n = registers::Description(handle).field_count;
  for (;;) {
    int32_t number = 0;
    registers::Post post;
    registers::ReadNextPost(handle, number, post);
    // Number 0 is the end of the key, not a post.
    if (number == 0) break;
    // A Post has room for more fields than a register may use, so only those the description
    // counts are kept.
    posts.push_back({number, std::vector<std::string>(post.field.begin(), post.field.begin() + n)});
  }
  StopLayer();
  return posts;
}

// Opens the files through the record layer alone and returns its error number, 0 when the open
// succeeds. A file that did open is closed again, so the test can go on to rebuild it.
int RepairTest::OpenError(const std::string& name) {
  StartLayer();
  recordmgr::Fileblock* fb = nullptr;
  int error = recordmgr::OpenFileblock(fb, Dos(name)).error;
  if (fb != nullptr) {
    EXPECT_EQ(recordmgr::CloseFileblock(fb).error, 0);
  }
  StopLayer();
  return error;
}

// Takes out one entry of one key and leaves the record in the data file, so the post can no longer
// be found along that key. The text must match the stored key.
void RepairTest::DeleteIndexEntry(const std::string& name, int key, int32_t rec, const std::string& text) {
  StartLayer();
  recordmgr::Fileblock* fb = nullptr;
  ASSERT_TRUE(recordmgr::OpenFileblock(fb, Dos(name)).ok());
  EXPECT_EQ(recordmgr::LockFileblock(fb).error, 0);
  EXPECT_TRUE(recordmgr::DeleteKey(fb, key, rec, text).ok()) << recordmgr::ErrorNumber();
  EXPECT_EQ(recordmgr::UnlockFileblock(fb).error, 0);
  EXPECT_EQ(recordmgr::CloseFileblock(fb).error, 0);
  StopLayer();
}

// Adds an entry without adding a record, so rec may be a number the data file does not have. The
// lock around the change is the same as in DeleteIndexEntry.
void RepairTest::AddIndexEntry(const std::string& name, int key, int32_t rec, const std::string& text) {
  StartLayer();
  recordmgr::Fileblock* fb = nullptr;
  ASSERT_TRUE(recordmgr::OpenFileblock(fb, Dos(name)).ok());
  EXPECT_EQ(recordmgr::LockFileblock(fb).error, 0);
  EXPECT_TRUE(recordmgr::AddKey(fb, key, rec, text).ok()) << recordmgr::ErrorNumber();
  EXPECT_EQ(recordmgr::UnlockFileblock(fb).error, 0);
  EXPECT_EQ(recordmgr::CloseFileblock(fb).error, 0);
  StopLayer();
}

int RepairTest::Run(const std::string& command, std::vector<std::string> args) {
  // The root goes in front of the command's own arguments, so each command works on this test's
  // files.
  args.insert(args.begin(), {"--root", root_});
  std::ostringstream out;
  std::ostringstream err;
  // Stays -1 for a command name not in the list below, which none of the tests expects.
  int code = -1;
  if (command == "check") code = RunCheck(args, out, err);
  if (command == "rebuild") code = RunRebuild(args, out, err);
  if (command == "export") code = RunExport(args, out, err);
  if (command == "import") code = RunImport(args, out, err);
  if (command == "dump") code = RunDump(args, out, err);
  // Each call replaces both texts, so a test must look at them or copy them before the next Run.
  out_ = out.str();
  err_ = err.str();
  return code;
}

std::vector<std::string> RepairTest::Codes(const CheckReport& report) {
  // The set sorts the codes and drops repeats, so the result does not depend on the order or
  // number of findings.
  std::set<std::string> codes;
  for (const Finding& f : report.findings) codes.insert(f.code);
  return {codes.begin(), codes.end()};
}

std::string RepairTest::Describe(const CheckReport& report) {
  std::ostringstream s;
  PrintReport(report, s);
  return s.str();
}

}  // namespace keyrental::admin::repair::testing
