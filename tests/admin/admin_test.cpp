// keyrental-admin: the schema format, register names, init and create.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "admin.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/program_exit.h"
#include "recordmgr/recordmgr.h"
#include "registers/keyrental_registers.h"
#include "registers/registers.h"
#include "screen/screen.h"
#include "support/keyrental_root.h"
#include "support/register_posts.h"
#include "support/temp_root.h"

namespace keyrental::admin {
namespace {

using registers::RegisterLayout;

// --- schema ------------------------------------------------------------------------

TEST(Schema, ParsesFieldsKeysAndFlags) {
  // The text mixes what the parser has to accept: LF and CRLF line ends, a quoted name with a
  // space, a type in lower case, a trailing comment, an empty line, and key parts given by name or
  // by number. The checks below trace each of these to one value in the layout.
  const char* text =
      "# a customer register\n"
      "field Kundnr 4\r\n"
      "field \"Kund namn\" 30 s   # lower-case type\n"
      "field Ort 25 D\n"
      "\n"
      "key Kundnr unique\n"
      "key 2:26 Kundnr:4 UPPER\n"
      "key Ort:6 1\n";
  RegisterLayout layout;
  std::string error;
  ASSERT_TRUE(ParseSchema(text, layout, error)) << error;
  ASSERT_EQ(layout.fields.size(), 3u);
  EXPECT_EQ(layout.fields[1].name, "Kund namn");
  EXPECT_EQ(layout.fields[1].width, 30);
  EXPECT_EQ(layout.fields[1].type, 'S');
  // Kundnr gives no type and comes back as S, the type a field has when the schema names none.
  // Kund namn was written with a small s and is stored as a capital.
  EXPECT_EQ(layout.fields[0].type, 'S');
  EXPECT_EQ(layout.fields[2].type, 'D');
  ASSERT_EQ(layout.keys.size(), 3u);
  // A key allows duplicates unless its line says unique, so the flag is false here and true for
  // the second key, which has no such word.
  EXPECT_FALSE(layout.keys[0].duplicates);
  EXPECT_FALSE(layout.keys[0].upper_case);
  ASSERT_EQ(layout.keys[0].parts.size(), 1u);
  // Field numbers in key parts count from 1, while the fields vector counts from 0: part field 1
  // is fields[0], Kundnr. Mixing the two would shift each key by one field.
  EXPECT_EQ(layout.keys[0].parts[0].field, 1);
  EXPECT_EQ(layout.keys[0].parts[0].length, 4);  // the field's width
  EXPECT_TRUE(layout.keys[1].duplicates);
  EXPECT_TRUE(layout.keys[1].upper_case);
  ASSERT_EQ(layout.keys[1].parts.size(), 2u);
  // In "2:26" the 2 is a field number and the 26 a part length, so the key takes 26 of the 30
  // characters of Kund namn. The second part, "Kundnr:4", uses a name for the same purpose.
  EXPECT_EQ(layout.keys[1].parts[0].field, 2);
  EXPECT_EQ(layout.keys[1].parts[0].length, 26);
  EXPECT_EQ(layout.keys[2].parts[0].field, 3);
  EXPECT_EQ(layout.keys[2].parts[0].length, 6);
  // The second part of "key Ort:6 1" is the bare number 1, which means field 1 at its full width.
  // Kundnr is 4 wide, hence length 4 and not 1.
  EXPECT_EQ(layout.keys[2].parts[1].length, 4);
}

// Schema text is UTF-8, but names are stored in code page 437, where the two bytes of å become the
// single byte 0x86. The key line spells the field in UTF-8 too and must still find it, so both
// names have to go through the same conversion before they are compared.
TEST(Schema, SwedishNamesBecomeCodePage437) {
  RegisterLayout layout;
  std::string error;
  ASSERT_TRUE(ParseSchema("field Utlånad 1\nkey Utlånad\n", layout, error)) << error;
  EXPECT_EQ(layout.fields[0].name, "Utl\x86nad");
  EXPECT_EQ(layout.keys[0].parts[0].field, 1);
}

// Each text breaks one rule, and the whole message is compared, so a changed wording or line
// number fails here. Mistakes on a line carry that line's number; the limits on the count of keys
// and fields can be judged once the text has ended, so those two messages have none.
TEST(Schema, ErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"fält A 3\n", "line 1: unknown statement \"fält\" (field or key)"},
      {"field A\n", "line 1: expected: field NAME WIDTH [TYPE]"},
      {"field A 81\n", "line 1: width \"81\" is not a number from 0 to 80"},
      {"field A -1\n", "line 1: width \"-1\" is not a number from 0 to 80"},
      {"field A x\n", "line 1: width \"x\" is not a number from 0 to 80"},
      {"field A 3 X\n", "line 1: type \"X\" is not S, I, R or D"},
      {"field A 3\nfield A 4\n", "line 2: field \"A\" defined twice"},
      {"field \"A 3\n", "line 1: unclosed quote"},
      {"field 12 3\n", "line 1: field name \"12\" is a number; key parts could not name it"},
      {"field nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn 3\n",  // 31 characters
       "line 1: field name must have 1 to 30 characters"},
      {"field A 3\nkey B\n", "line 2: no field named \"B\" above this line"},
      {"key 1\nfield A 3\n", "line 1: field 1 is not defined above this line"},
      {"field A 3\nkey 2\n", "line 2: field 2 is not defined above this line"},
      {"field A 3\nkey A:31\n", "line 2: part length in \"A:31\" is not a number from 0 to 30"},
      {"field A 3\nkey upper\n", "line 2: a key has 1 to 10 parts"},
      {"field A 3\nkey A A A A A A A A A A A\n", "line 2: a key has 1 to 10 parts"},
      {"field A 3\n", "a register has 1 to 30 keys (this schema has 0)"},
      {"# nothing\n", "a register has 1 to 60 fields (this schema has 0)"},
  };
  // The layout and the error are new for each case, so nothing a refused text left behind can
  // reach the next one. The last case has neither fields nor keys and is reported for its fields,
  // which fixes the order of the two closing checks.
  for (const Case& c : cases) {
    RegisterLayout layout;
    std::string error;
    EXPECT_FALSE(ParseSchema(c.text, layout, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// Sixty fields and a width of 80 are each allowed, so no single line is wrong and the sum alone
// has to refuse the schema. Each field costs its width plus 1: 60 * 81 = 4860, and the 4 bytes in
// front make 4864, which is 60 more than the 4804 that fit.
TEST(Schema, PostsThatCannotFitAreRefused) {
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "field F" + std::to_string(i) + " 80\n";
  text += "key 1\n";
  RegisterLayout layout;
  std::string error;
  EXPECT_FALSE(ParseSchema(text, layout, error));
  EXPECT_EQ(error, "the fields need 4864 bytes per post; at most 4804 fit (4 + the sum of width + 1)");
}

// Formats each built-in layout as schema text, parses that text and compares the two encoded
// descriptions. A field, width, type or key part that FormatSchema writes in a form ParseSchema
// reads differently shows up as a difference in bytes.
TEST(Schema, FormatGivesTheKeyRentalLayoutsBack) {
  for (const registers::KeyRentalRegister& reg : registers::KeyRentalRegisters()) {
    std::string text = FormatSchema(reg.layout);
    RegisterLayout back;
    std::string error;
    ASSERT_TRUE(ParseSchema(text, back, error)) << reg.name << ": " << error << "\n" << text;
    EXPECT_EQ(registers::EncodeDescription(registers::BuildDescription(back)),
              registers::EncodeDescription(registers::BuildDescription(reg.layout)))
        << reg.name;
    // The sizes must match before the loop indexes both vectors with the same k. Duplicates are
    // compared separately, so that a lost "unique" is noticed whether or not the encoded
    // description would show it.
    ASSERT_EQ(back.keys.size(), reg.layout.keys.size());
    for (size_t k = 0; k < back.keys.size(); ++k) {
      EXPECT_EQ(back.keys[k].duplicates, reg.layout.keys[k].duplicates);
    }
  }
}

// The schema files installed under share/keyrental/schemas describe the
// registers init makes, description byte for byte.
TEST(Schema, InstalledSchemaFilesAreTheKeyRentalLayouts) {
  for (const registers::KeyRentalRegister& reg : registers::KeyRentalRegisters()) {
    // The file is read in binary, so the parser sees its line ends as they are on disk. The check
    // after it stops on a file that cannot be opened; otherwise its empty text would fail later
    // with a misleading message about missing fields.
    std::ifstream in(std::string(KEYRENTAL_SCHEMAS) + "/" + reg.name + ".schema", std::ios::binary);
    ASSERT_TRUE(in) << reg.name;
    std::string text(std::istreambuf_iterator<char>(in), {});
    RegisterLayout layout;
    std::string error;
    ASSERT_TRUE(ParseSchema(text, layout, error)) << reg.name << ": " << error;
    EXPECT_EQ(registers::EncodeDescription(registers::BuildDescription(layout)),
              registers::EncodeDescription(registers::BuildDescription(reg.layout)))
        << reg.name;
    // Both layouts are also written out by FormatSchema and compared as text. This catches a
    // difference that the text form holds, and a failure here is easier to read than two unequal
    // byte strings.
    EXPECT_EQ(FormatSchema(layout), FormatSchema(reg.layout)) << reg.name;
  }
}

// An installation's sample folder: its *.KOD files, sorted; other files
// ignored; a folder without one, or missing, is an error with its name.
TEST(Samples, ReadFromAnInstalledFolder) {
  namespace fs = std::filesystem;
  // The process number in the folder name keeps test processes that run at the same time apart. A
  // number can come round again, so anything an earlier run left under the same name is removed
  // first.
  fs::path dir = fs::temp_directory_path() / ("keyrental-samples-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "share/keyrental/printers");
  // ZED.KOD is made before ALFA.KOD on purpose: the order of creation differs from the sorted
  // order expected below. README is there to be skipped.
  std::ofstream(dir / "share/keyrental/printers/ZED.KOD", std::ios::binary) << "LPT2\r\nPRNAMN=Z\r\n";
  std::ofstream(dir / "share/keyrental/printers/ALFA.KOD", std::ios::binary) << "LPT1\r\n\x84\r\n";
  std::ofstream(dir / "share/keyrental/printers/README", std::ios::binary) << "not a definition";

  // The sample folder is derived from the program's own path: from a program in X/bin it is
  // X/share/keyrental/printers. A program whose folder is not named bin gets no folder, and
  // neither does one in a bin without the sample folder beside it.
  EXPECT_EQ(InstalledPrinterDirectory((dir / "bin/keyrental-admin").string()),
            (dir / "share/keyrental/printers").string());
  EXPECT_EQ(InstalledPrinterDirectory((dir / "share/keyrental-admin").string()), "");  // not in bin
  EXPECT_EQ(InstalledPrinterDirectory("/nonexistent/bin/keyrental-admin"), "");
  EXPECT_EQ(InstalledPrinterDirectory(""), "");

  std::vector<SampleFile> samples;
  std::string error;
  ASSERT_TRUE(ReadSampleDirectory((dir / "share/keyrental/printers").string(), samples, error)) << error;
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0].name, "ALFA.KOD");
  EXPECT_EQ(samples[0].bytes, "LPT1\r\n\x84\r\n");
  EXPECT_EQ(samples[1].name, "ZED.KOD");

  // With both definitions gone the folder still holds README, so this is the case of a folder that
  // exists but has no *.KOD file. The missing folder further down is a separate error, recognised
  // by its path in the message.
  fs::remove(dir / "share/keyrental/printers/ZED.KOD");
  fs::remove(dir / "share/keyrental/printers/ALFA.KOD");
  EXPECT_FALSE(ReadSampleDirectory((dir / "share/keyrental/printers").string(), samples, error));
  EXPECT_NE(error.find("no sample printer definition"), std::string::npos) << error;
  EXPECT_FALSE(ReadSampleDirectory((dir / "missing").string(), samples, error));
  EXPECT_NE(error.find((dir / "missing").string()), std::string::npos) << error;
  fs::remove_all(dir);
}

// A bare name is put in the desk's data folder with its letters unchanged. A full name keeps its
// folder, gets its drive letter in upper case and its slashes turned, so d:/X/REG becomes
// D:\X\REG. Dot folders, extensions, a missing drive or root and characters such as ; give no name
// at all.
TEST(RegisterName, BareNamesAndDosNames) {
  struct Case {
    const char* given;
    const char* expected;
  } cases[] = {
      {"NYREG", "C:\\ZEK\\NYCKEL\\DATA\\NYREG"},
      {"ny_reg-2", "C:\\ZEK\\NYCKEL\\DATA\\ny_reg-2"},
      {"C:\\ZEK\\OTHER\\REG", "C:\\ZEK\\OTHER\\REG"},
      {"d:/X/REG", "D:\\X\\REG"},
      {"C:\\ZEK\\..\\..\\REG", ""},
      {"C:\\ZEK\\.\\REG", ""},
      {"C:\\ZEK\\REG.DAT", ""},
      {"C:\\ZEK\\", ""},
      {"C:REG", ""},
      {"\\ZEK\\REG", ""},
      {"ZEK\\REG", ""},
      {"C:\\A;B\\REG", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RegisterNameFor(c.given), c.expected) << c.given;
}

// --- commands ----------------------------------------------------------------------------

class AdminTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_root_.emplace("admin");
    root_ = temp_root_->path();
  }
  // The register layer is reset before the record manager it works through. The console is unset
  // because console_ is a member of this fixture, and the platform would otherwise keep a pointer
  // to it after the test is gone. The data root goes last, when both layers have let go.
  void TearDown() override {
    registers::ResetRegistersForTest();
    recordmgr::ResetRecordManagerForTest();
    platform::SetConsole(nullptr);
    temp_root_.reset();
  }
  // Both streams are emptied first, so after a call out_ and err_ hold the text of that one
  // command. Checks that a word is absent, such as "created" after a second init, depend on this.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return RunAdmin(args, out_, err_);
  }
  // Every file under the root with its bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
      // Folders are left out, so an empty folder made by a command does not show when two of these
      // maps are compared. The keys are relative to the root, for example
      // C/ZEK/NYCKEL/DATA/KUNDREG.SYS.
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files[std::filesystem::relative(entry.path(), root_).string()] =
          std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }
  // Each call writes the same file, so a second schema replaces the first and both returned paths
  // are equal. The file lies inside the data root and therefore appears in Files(): take a
  // snapshot after this call, not before it.
  std::string WriteSchema(const std::string& text) {
    std::string path = root_ + "/schema.txt";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Starts the record manager and the register layer on the root.
  void StartLayer() {
    // The order matters: root and console are set before the screen and the record manager start,
    // and the register layer comes last because it needs a running record manager. The memory
    // passed to ZEKINIT is worked out from FreeMemory as it stands after InitRecordManager.
    platform::SetDataRoot(root_);
    platform::SetConsole(&console_);
    screen::InitScreen();
    recordmgr::ResetRecordManagerForTest();
    recordmgr::InitRecordManager();
    registers::ResetRegistersForTest();
    registers::ZEKINIT(recordmgr::FreeMemory() - recordmgr::kDefaultPageBudget, false);
  }

  // Held in an optional so that SetUp can create the root and TearDown can drop it at a chosen
  // point, after the layers are reset, and not when the members are destroyed.
  std::optional<test_support::TempDataRoot> temp_root_;
  std::string root_;
  std::ostringstream out_, err_;
  platform::ScriptConsole console_;
};

// Help goes to standard output with code 0, and a usage error goes to standard error with code 2.
// No case supplies a data root, as these outcomes are to follow from the arguments alone. The page
// budget is refused below 20000, at 2000000000 and in the form 1e6, and create and rebuild do not
// know the option.
TEST_F(AdminTest, HelpAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* text;  // in out (code 0) or err
  } cases[] = {
      {{"--help"}, 0, "usage: keyrental-admin COMMAND"},
      {{"init", "--help"}, 0, "usage: keyrental-admin init [--root DIR]"},
      {{"create", "-h"}, 0, "field NAME WIDTH [TYPE]"},
      {{}, 2, "keyrental-admin: no command"},
      {{"frobnicate"}, 2, "keyrental-admin: unknown command frobnicate"},
      {{"init", "extra"}, 2, "init takes no operand (extra)"},
      {{"init", "--root"}, 2, "--root needs a value"},
      {{"init", "--schema", "x"}, 2, "unknown option --schema"},
      {{"init", "--page-budget", "10"}, 2, "--page-budget needs a number of bytes from 20000"},
      {{"init", "--page-budget"}, 2, "--page-budget needs a value"},
      {{"create", "--page-budget", "8388608"}, 2, "unknown option --page-budget"},
      {{"import", "KUNDREG", "--csv", "x.csv", "--page-budget=1e6"}, 2, "(not \"1e6\")"},
      {{"reconcile", "--page-budget", "2000000000"}, 2, "(not \"2000000000\")"},
      {{"rebuild", "KUNDREG", "--page-budget", "8388608"}, 2, "unknown option --page-budget"},
      {{"create", "NYREG"}, 2, "create needs --schema FILE"},
      {{"create", "--schema", "s"}, 2, "create needs exactly one register NAME"},
      {{"create", "--schema", "s", "A", "B"}, 2, "create needs exactly one register NAME"},
      {{"create", "--schema", "s", "C:\\..\\X"}, 2, "is not a register name"},
  };
  // The joined arguments serve the failure message only; the command gets them as a list. The
  // stream to search follows from the expected code, so a right text on the wrong stream fails as
  // well.
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_EQ(Run(c.args), c.code) << joined;
    std::string text = c.code == 0 ? out_.str() : err_.str();
    EXPECT_NE(text.find(c.text), std::string::npos) << joined << "\n" << text;
  }
}

// Checks what init makes in two steps: the files are on disk, and the register layer can then open
// them, add posts and find them by key. The second step would catch an index built with the wrong
// key parts, which the presence of files alone cannot show.
TEST_F(AdminTest, InitMakesRegistersThatTheLayerOpensWithTheirKeys) {
  ASSERT_EQ(Run({"init", "--root", root_}), 0) << err_.str();
  for (const char* name : {"NYCKREG", "KUNDREG", "UTREG", "INREG"}) {
    for (const char* ext : {".DAT", ".IX", ".SYS"}) {
      EXPECT_TRUE(std::filesystem::exists(root_ + "/C/ZEK/NYCKEL/DATA/" + name + ext))
          << name << ext;
    }
    EXPECT_NE(out_.str().find(std::string("created C:\\ZEK\\NYCKEL\\DATA\\") + name),
              std::string::npos);
  }
  EXPECT_TRUE(std::filesystem::exists(root_ + "/C/ZEK/PRINTER/SYSTEM.KOD"));
  EXPECT_TRUE(std::filesystem::exists(root_ + "/C/ZEK/PRINTER/TEXTFIL.KOD"));

  StartLayer();
  using registers::Post;
  namespace r = registers;
  // Fill each register through the layer and find posts by the keys the
  // application relies on (first part of each listed key).
  struct Use {
    const char* name;
    std::vector<std::vector<std::string>> posts;
    int16_t key;
    std::string text;
    int32_t expected;  // post number found
  } uses[] = {
      {"NYCKREG", {{"120", "Port B", ""}, {"12", "Port A", "*"}}, 1, "12", 2},
      {"NYCKREG", {}, 2, "port b", 1},
      {"KUNDREG", {{"0010", "Berg", "", "", "", ""}, {"0009", "\x86str\x94m", "", "", "", ""}}, 1,
       "0009", 2},
      {"KUNDREG", {}, 2, "\x8FSTR", 2},
      {"UTREG", {{"12", "0009", "10", "240105"}, {"120", "0010", "9", "240106"}}, 1, "120", 2},
      {"UTREG", {}, 2, "0010", 2},
      {"UTREG", {}, 3, "9", 2},
      {"INREG", {{"12", "0009", "240107"}}, 1, "240107", 1},
  };
  for (const Use& use : uses) {
    SCOPED_TRACE(std::string(use.name) + " key " + std::to_string(use.key));
    r::RegisterHandle h = 0;
    EXPECT_EQ(r::OpenRegister(h, r::KeyRentalPath(use.name), 'C').error, 0);
    ASSERT_NE(h, 0);
    // The search follows the selected key, so the key is chosen before posts are added and looked
    // up. Key 2 of NYCKREG and KUNDREG ignores case: "port b" finds Port B, and 0x8F, Å in code
    // page 437, finds a name stored with 0x86, å. That last search also gives just the start of
    // the name.
    r::SelectKey(h, use.key);
    for (const auto& fields : use.posts) {
      Post post;
      // Field numbers in a post start at 1 and the vector at 0, hence the added 1.
      for (size_t i = 0; i < fields.size(); ++i) post.Field(static_cast<int>(i) + 1) = fields[i];
      int32_t number = 0;
      EXPECT_EQ(r::AddPost(h, number, post).error, 0);
    }
    int32_t number = 0;
    bool found = false;
    r::SearchPostByText(h, use.text, number, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(number, use.expected);
    EXPECT_EQ(r::CloseRegister(h).error, 0);
  }
  // Customer numbers sort as numbers thanks to their leading zeros.
  r::RegisterHandle h = 0;
  EXPECT_EQ(r::OpenRegister(h, r::KeyRentalPath("KUNDREG"), 'C').error, 0);
  r::SelectKey(h, 1);
  EXPECT_EQ(r::FirstPost(h, 1), 2);  // 0009 before 0010
  EXPECT_EQ(r::CloseRegister(h).error, 0);
  // Each open above was paired with a close, so the layer must count no open register at the end.
  // A handle left open by an early failure would show here.
  EXPECT_EQ(r::OpenRegisterCount(), 0);
}

// Runs init twice and compares the bytes of each file under the root, so a register rewritten with
// different content would be noticed even if the messages claimed it was kept. The second call
// also writes the option as --root=DIR, the joined form.
TEST_F(AdminTest, SecondInitChangesNothing) {
  ASSERT_EQ(Run({"init", "--root", root_}), 0) << err_.str();
  auto before = Files();
  ASSERT_EQ(Run({"init", "--root=" + root_}), 0) << err_.str();
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(out_.str().find("created"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("kept    C:\\ZEK\\NYCKEL\\DATA\\UTREG (exists)"), std::string::npos);
  EXPECT_NE(out_.str().find("kept    C:\\ZEK\\PRINTER\\ (2 printer definitions)"),
            std::string::npos);
}

// KUNDREG has its .SYS file but no .DAT or .IX. Init must neither overwrite the file that is there
// nor add the two others around it, since the pieces might not belong together; it reports the
// register and returns 1.
TEST_F(AdminTest, InitNeverOverwritesAndReportsIncompleteRegisters) {
  std::filesystem::create_directories(root_ + "/C/ZEK/NYCKEL/DATA");
  std::filesystem::create_directories(root_ + "/C/ZEK/PRINTER");
  std::ofstream(root_ + "/C/ZEK/NYCKEL/DATA/KUNDREG.SYS") << "mine";
  std::ofstream(root_ + "/C/ZEK/PRINTER/LASER.KOD") << "LPT2\r\nPRNAMN=Laser\r\n";
  EXPECT_EQ(Run({"init", "--root", root_}), 1);
  EXPECT_NE(err_.str().find("KUNDREG is incomplete (only KUNDREG.SYS exist)"), std::string::npos)
      << err_.str();
  auto files = Files();
  EXPECT_EQ(files["C/ZEK/NYCKEL/DATA/KUNDREG.SYS"], "mine");
  // Absence is tested with count, because operator[] would add an empty entry to the map and so
  // could not tell a missing file from an empty one.
  EXPECT_EQ(files.count("C/ZEK/NYCKEL/DATA/KUNDREG.DAT"), 0u);
  EXPECT_EQ(files.count("C/ZEK/PRINTER/SYSTEM.KOD"), 0u);
  EXPECT_EQ(files["C/ZEK/PRINTER/LASER.KOD"], "LPT2\r\nPRNAMN=Laser\r\n");
  // The registers before it were made.
  EXPECT_EQ(files.count("C/ZEK/NYCKEL/DATA/NYCKREG.DAT"), 1u);
}

// Without --root the command works on the data root already set in the process. The folder env
// does not exist beforehand, so init has to create the path down to the registers as well.
TEST_F(AdminTest, InitUsesTheEnvironmentsRootWithoutOption) {
  platform::SetDataRoot(root_ + "/env");
  ASSERT_EQ(Run({"init"}), 0) << err_.str();
  EXPECT_TRUE(std::filesystem::exists(root_ + "/env/C/ZEK/NYCKEL/DATA/NYCKREG.SYS"));
}

TEST_F(AdminTest, InitWritesTheSamplePrinterFilesByteForByte) {
  std::vector<SampleFile> samples = SamplePrinterDefinitions();
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0].name, "SYSTEM.KOD");
  EXPECT_EQ(samples[1].name, "TEXTFIL.KOD");
  ASSERT_EQ(Run({"init", "--root", root_}), 0) << err_.str();
  auto files = Files();
  // Three copies of each sample must agree: the bytes SamplePrinterDefinitions returns, the source
  // file, and the file init wrote. The source is checked for being empty first, because a file
  // that could not be opened also reads as an empty string.
  for (const SampleFile& sample : samples) {
    std::ifstream in(std::string(KEYRENTAL_SAMPLE_PRINTERS) + "/" + sample.name, std::ios::binary);
    std::string source(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(source.empty()) << sample.name;
    EXPECT_EQ(sample.bytes, source) << sample.name;
    EXPECT_EQ(files["C/ZEK/PRINTER/" + sample.name], source) << sample.name;
    EXPECT_NE(source.find("\r\nPRNAMN="), std::string::npos) << sample.name;
  }
}

// Takes a schema through the command and then asks the register layer and the record manager what
// came out. Widths, types and key parts are read from the description, while uniqueness, key
// length and record length are read from the record manager's file.
TEST_F(AdminTest, CreateMakesARegisterFromASchema) {
  std::string schema = WriteSchema(
      "field Nr 6 I\nfield \"Namn på kund\" 20\nkey Nr unique\nkey 2:14 Nr upper\n");
  ASSERT_EQ(Run({"create", "--root", root_, "--schema", schema, "C:\\ANNAT\\KUNDER"}), 0)
      << err_.str();
  EXPECT_NE(out_.str().find("created C:\\ANNAT\\KUNDER (KUNDER.DAT, KUNDER.IX, KUNDER.SYS): 2 "
                            "fields, 2 keys"),
            std::string::npos)
      << out_.str();

  StartLayer();
  namespace r = registers;
  r::RegisterHandle h = 0;
  // The register was created with its drive, C:\ANNAT\KUNDER, and is opened here without one. Both
  // names must lead to the same files under the root.
  EXPECT_EQ(r::OpenRegister(h, "\\ANNAT\\KUNDER", 'C').error, 0);
  ASSERT_NE(h, 0);
  const r::RegisterDescription& d = r::Description(h);
  EXPECT_EQ(d.field_count, 2);
  // The name and type arrays count from 0, so name[1] is the second field, while Key() counts from
  // 1, so Key(2) is the second key. The å of the UTF-8 schema is stored as 0x86.
  EXPECT_EQ(d.name[1], "Namn p\x86 kund");
  EXPECT_EQ(d.type[0], 'I');
  EXPECT_EQ(d.Key(2).upper_case, 1);
  EXPECT_EQ(d.Key(2).part_length[0], 14);
  EXPECT_EQ(d.Key(2).part_length[1], 6);
  EXPECT_FALSE(recordmgr::AllowsDuplicates(r::RegisterFileblock(h), 1));
  EXPECT_TRUE(recordmgr::AllowsDuplicates(r::RegisterFileblock(h), 2));
  // Key 2 is made of 14 characters of field 2 and the whole of Nr, 6 wide: 14 + 6 = 20. The record
  // holds 4 bytes in front and each field's width plus 1, so 4 + 7 + 21 = 32.
  EXPECT_EQ(recordmgr::KeyLength(r::RegisterFileblock(h), 2), 20);
  EXPECT_EQ(recordmgr::RecordLength(r::RegisterFileblock(h)), 4 + 7 + 21);
  EXPECT_EQ(r::CloseRegister(h).error, 0);
}

TEST_F(AdminTest, CreateRefusesExistingRegistersAndBadSchemas) {
  std::string schema = WriteSchema("field Nr 6\nkey Nr\n");
  ASSERT_EQ(Run({"create", "--root", root_, "--schema", schema, "NYREG"}), 0) << err_.str();
  auto before = Files();
  EXPECT_EQ(Run({"create", "--root", root_, "--schema", schema, "NYREG"}), 1);
  EXPECT_NE(err_.str().find("exist already; nothing changed"), std::string::npos);
  EXPECT_EQ(Files(), before);

  // WriteSchema uses one path, so from here on schema and bad name the same file, and it holds the
  // text with the unknown key Namn.
  std::string bad = WriteSchema("field Nr 6\nkey Namn\n");
  EXPECT_EQ(Run({"create", "--root", root_, "--schema", bad, "ANNAN"}), 1);
  EXPECT_NE(err_.str().find("line 2: no field named \"Namn\" above this line"), std::string::npos)
      << err_.str();
  EXPECT_FALSE(std::filesystem::exists(root_ + "/C/ZEK/NYCKEL/DATA/ANNAN.DAT"));

  EXPECT_EQ(Run({"create", "--root", root_, "--schema", root_ + "/none", "ANNAN"}), 1);
  EXPECT_NE(err_.str().find("cannot read schema"), std::string::npos);

  // The folder alone has 60 characters, which makes the name too long. The result is 2, a usage
  // error about the name, and not 1 for the schema, although the schema file is broken by now.
  std::string long_name = "C:\\" + std::string(60, 'D') + "\\R";
  EXPECT_EQ(Run({"create", "--root", root_, "--schema", schema, long_name}), 2);
  EXPECT_NE(err_.str().find("too long"), std::string::npos);
}

// The executable itself: exit codes as documented.
TEST_F(AdminTest, ExecutableExitCodes) {
  std::string tool = KEYRENTAL_ADMIN_PATH;
  // The command goes through the shell, with its output dropped, because only the exit code
  // matters here. The status from system is in the form wait uses and must be unpacked; a tool
  // ended by a signal gives -1, which matches no expected code.
  auto run = [&](const std::string& args) {
    int status = std::system((tool + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run("--help"), 0);
  EXPECT_EQ(run("frobnicate"), 2);
  EXPECT_EQ(run("init --root '" + root_ + "'"), 0);
  EXPECT_TRUE(std::filesystem::exists(root_ + "/C/ZEK/NYCKEL/DATA/INREG.SYS"));
  EXPECT_EQ(run("create --root '" + root_ + "' --schema '" + root_ + "/missing' X"), 1);
}

// The executable's standard output and exit code for `args`.
std::pair<int, std::string> RunTool(const std::string& args) {
  std::string text;
  // Standard error is joined to standard output, so the text holds messages of both kinds. The
  // pipe is read to its end before pclose, which waits for the tool and gives its status; closing
  // earlier could end a tool that is still writing.
  FILE* pipe = ::popen((std::string(KEYRENTAL_ADMIN_PATH) + " " + args + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, text};
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// A data root init made, whose NYCKREG holds K5 twice (register maintenance
// took the second), one of them lent and marked: check --all names the
// number held twice, not a missing mark, and reconcile leaves both marks.
// Its KUNDREG takes no customer number the desk does not give.
TEST(AdminExecutable, ANumberHeldTwiceAndACustomerNumberTheDeskDoesNotGive) {
  test_support::KeyRentalSeed seed;
  seed.keys = {{"K1", "Entr\xC3\xA9", ""}, {"K5", "Garage", "*"}, {"K5", "Cykel", ""}};
  seed.customers = {{"0001", "Anna Berg", "Gatan 1", "111 11 Stad", "08-1", "KQ"}};
  seed.loans = {{"K5", "0001", "1", "270101"}};
  test_support::KeyRentalRoot root("dupnumber", seed);
  const std::string at = " --root '" + root.path() + "'";
  auto [check, report] = RunTool("check --all" + at);
  EXPECT_EQ(check, 1) << report;
  // The numbers before "marked" and "not marked" are post numbers, not counts: the seed puts K1 in
  // post 1 and K5 in posts 2 and 3, and post 2 carries the mark.
  EXPECT_NE(report.find("across registers: NYCKREG, key \"K5\": the number is held by 2 posts (2 marked \"*\", "
                        "3 not marked); 1 loan: (customer \"0001\", receipt \"1\") [duplicate-number]\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("mark-missing"), std::string::npos) << report;

  auto [reconcile, listed] = RunTool("reconcile" + at);
  EXPECT_EQ(reconcile, 1) << listed;
  // rfind with position 0 can match at the start of the text only, so this asks whether the output
  // begins with these two lines and lets more text follow.
  EXPECT_EQ(listed.rfind("NYCKREG: key \"K5\": marks left alone (the number is held by 2 posts, 2 and 3: which "
                         "of them is lent is not known)\nreconcile: 0 marks changed\n",
                         0),
            0u)
      << listed;
  // The marks are read back from the register file, not taken from the tool's report. Field 3 is
  // the mark, in the order of the posts, so the expected list is the seed unchanged.
  std::vector<std::string> marks;
  for (const registers::Post& post : test_support::PostsIn(test_support::DeskRegisterPath("NYCKREG"))) {
    marks.push_back(post.Field(3));
  }
  EXPECT_EQ(marks, (std::vector<std::string>{"", "*", ""}));

  {
    // The inner block closes the stream, which writes its buffer to disk, before the tool opens
    // the file. The number 7 is refused rather than filled up to 0007, so an import cannot quietly
    // change a customer number.
    std::ofstream csv(root.path() + "/kunder.csv", std::ios::binary);
    csv << "Kundnr,Kundnamn,Adress,Postadress,Telefon,Organisation\r\n7,Bo Ek,,,,\r\n";
  }
  auto [import, refused] = RunTool("import KUNDREG --csv '" + root.path() + "/kunder.csv'" + at);
  EXPECT_EQ(import, 1) << refused;
  EXPECT_NE(refused.find("line 2, column 1 (Kundnr): the value \"7\" is not a customer number as the desk gives "
                         "them (four digits, 0001 to 9999)"),
            std::string::npos)
      << refused;
}

// The executable's round trip over the desk's registers: every register of
// a data root with posts in the forms the desk stores (a receipt with and
// without its zeros, an empty return date while the key is out) exports,
// and the exports import into a new data root and export again the same.
// A row whose receipt is no whole number or whose date is no date is
// refused with its line and field, and the register stays as it was.
TEST(AdminExecutable, ImportTakesWhatExportGivesAndRefusesValuesNotOfTheirType) {
  test_support::KeyRentalSeed seed;
  seed.keys = {{"K1", "Entr\xC3\xA9", "*"}, {"K2", "Garage", ""}};
  seed.customers = {{"0001", "Anna Berg", "Gatan 1", "111 11 Stad", "08-1", "KQ"}};
  seed.loans = {{"K1", "0001", "12", "910507"}};
  seed.returns = {{"K2", "0001", "910506"}};
  // The loan holds receipt 12 and its history row holds 000012. Both forms have to survive the
  // trip, so neither export nor import may add or strip zeros.
  seed.history = {{"K1", "0001", "000012", "910507", "", "", ""},
                  {"K2", "0001", "11", "910501", "910506", "", ""}};
  test_support::KeyRentalRoot root("importtypes", seed);
  const std::string again = root.path() + "/again";
  std::filesystem::create_directory(again);
  ASSERT_EQ(RunTool("init --root '" + again + "'").first, 0);
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const registers::KeyRentalRegister& r : registers::KeyRentalRegisters()) {
    SCOPED_TRACE(r.name);
    const std::string first = root.path() + "/" + r.name + ".csv";
    const std::string second = again + "/" + r.name + ".csv";
    // Each register goes out of the first root, into the new one, and out of that again. Comparing
    // the two CSV files shows a value lost or reshaped on the way, without this test needing to
    // know the fields of each register.
    auto [exported, said] = RunTool("export " + r.name + " --csv '" + first + "' --root '" + root.path() + "'");
    ASSERT_EQ(exported, 0) << said;
    auto [imported, told] = RunTool("import " + r.name + " --csv '" + first + "' --root '" + again + "'");
    EXPECT_EQ(imported, 0) << told;
    ASSERT_EQ(RunTool("export " + r.name + " --csv '" + second + "' --root '" + again + "'").first, 0);
    EXPECT_EQ(read(second), read(first));
  }
  EXPECT_NE(read(root.path() + "/HISTREG.csv").find("K1,0001,000012,910507,,,"), std::string::npos);

  const std::string csv = root.path() + "/bad.csv";
  // Each row has one bad value: abc is no number, and 991399 would be month 13 and day 99. Both
  // rows must be reported in one run, so the import checks on after its first error and refuses
  // the file as a whole.
  std::ofstream(csv, std::ios::binary) << "Nyckelnr,Kundnr,Kvitto,Datum\r\n"
                                          "K2,0001,abc,910507\r\n"
                                          "K3,0001,13,991399\r\n";
  const std::string before = read(root.Host("C/ZEK/NYCKEL/DATA/UTREG.DAT"));
  auto [code, refused] = RunTool("import UTREG --csv '" + csv + "' --root '" + root.path() + "'");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(refused, "keyrental-admin: " + csv + ": line 2, column 3 (Kvitto): the value \"abc\" is not a whole "
                     "number (type I)\n"
                     "keyrental-admin: " + csv + ": line 3, column 4 (Datum): the value \"991399\" is not a date "
                     "YYMMDD or empty (type D)\n"
                     "keyrental-admin: import C:\\ZEK\\NYCKEL\\DATA\\UTREG: the file is refused; nothing "
                     "imported\n");
  EXPECT_EQ(read(root.Host("C/ZEK/NYCKEL/DATA/UTREG.DAT")), before);
}

// What the tool prints to a terminal carries no control character of the
// names and texts it quotes: an escape sequence in a register name or a data
// root would otherwise set the terminal's title. Output to a pipe is passed
// on byte for byte.
TEST_F(AdminTest, OutputToATerminalShowsControlCharactersAsGlyphs) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs script";
  std::string tool = KEYRENTAL_ADMIN_PATH;
  // This is shell text, not the control characters themselves. When sh runs the script, printf
  // turns \033 into ESC and \007 into BEL, so the tool receives the real bytes in its arguments.
  std::string hostile = "$(printf 'X\\033]2;PWNED\\007')";
  std::string run = root_ + "/run.sh";
  {
    std::ofstream script(run);
    // The hostile text stands in double quotes because the shell replaces $(...) there; in single
    // quotes the tool would get the literal characters. The first command fails on the name, and
    // sh still goes on to the second, so one run shows both an error message and normal output.
    script << "'" << tool << "' check --root '" << root_ << "' \"" << hostile << "\"\n"
           << "'" << tool << "' init --root \"" << root_ << "/" << hostile << "\"\n";
  }
  auto output_of = [](const std::string& command) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    ::pclose(pipe);
    return text;
  };
  // `script` gives the tool a terminal for standard output and error.
  std::string shown = output_of("script -q -e -c 'sh " + run + "' /dev/null");
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x07'), std::string::npos) << shown;
  // ESC is shown as a left arrow and BEL as a bullet, the glyphs code page 437 has for bytes 0x1B
  // and 0x07. The reader can thus see that the characters were there, while the terminal does not
  // act on them.
  EXPECT_NE(shown.find("\"X\u2190]2;PWNED\u2022\" is not a register name"), std::string::npos) << shown;
  EXPECT_NE(shown.find("data root " + root_ + "/X\u2190]2;PWNED\u2022"), std::string::npos) << shown;
  // To a pipe the same data root is printed as it is.
  std::string piped = output_of("sh " + run + " 2>/dev/null");
  EXPECT_NE(piped.find("data root " + root_ + "/X\x1b]2;PWNED\x07"), std::string::npos) << piped;
}

// config: the loan period is shown, set, removed; a bad value is refused
// with its reason and the file keeps the old value and its other lines.
TEST_F(AdminTest, ConfigSetsTheLoanPeriodAndRefusesBadValues) {
  ASSERT_EQ(Run({"init", "--root", root_}), 0) << err_.str();
  const std::string file = root_ + "/C/ZEK/NYCKEL/NYCKEL.INI";
  ASSERT_EQ(Run({"config", "--root", root_}), 0);
  EXPECT_EQ(out_.str(), "LANETID=  (none: nothing is overdue)\n");
  ASSERT_EQ(Run({"config", "--root", root_, "LANETID=14"}), 0) << err_.str();
  EXPECT_EQ(Files()["C/ZEK/NYCKEL/NYCKEL.INI"], "LANETID=14\r\n");
  // A line the desk does not know stays where it is.
  std::ofstream(file, std::ios::binary) << "ANNAT=1\r\nLANETID=14\r\n";
  // 0 and 1000 lie just outside the range 1 to 999. "14 " shows that a number followed by a space
  // is not accepted, and 99999999999 does not fit in 32 bits, so it must be refused and not wrap
  // round to some smaller value.
  struct Case {
    const char* value;
  } bad[] = {{"0"}, {"1000"}, {"-3"}, {"14 "}, {"x"}, {"99999999999"}};
  for (const Case& c : bad) {
    EXPECT_EQ(Run({"config", "--root", root_, std::string("LANETID=") + c.value}), 1) << c.value;
    EXPECT_NE(err_.str().find("from 1 to 999"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("LANETID stays 14"), std::string::npos) << err_.str();
    EXPECT_EQ(Files()["C/ZEK/NYCKEL/NYCKEL.INI"], "ANNAT=1\r\nLANETID=14\r\n") << c.value;
  }
  // The three forms of the argument differ in the equals sign: LANETID=999 sets the value, LANETID
  // shows it, and LANETID= removes its line. The line ANNAT=1 has to outlive all three.
  ASSERT_EQ(Run({"config", "--root", root_, "LANETID=999"}), 0);
  EXPECT_EQ(Files()["C/ZEK/NYCKEL/NYCKEL.INI"], "ANNAT=1\r\nLANETID=999\r\n");
  ASSERT_EQ(Run({"config", "--root", root_, "LANETID"}), 0);
  EXPECT_EQ(out_.str(), "LANETID=999\n");
  ASSERT_EQ(Run({"config", "--root", root_, "LANETID="}), 0);
  EXPECT_EQ(Files()["C/ZEK/NYCKEL/NYCKEL.INI"], "ANNAT=1\r\n");
  // An unknown setting and two settings at once are usage errors with code 2, whereas a known
  // setting with a bad value gave 1 above.
  EXPECT_EQ(Run({"config", "--root", root_, "OKAND=1"}), 2);
  EXPECT_EQ(Run({"config", "--root", root_, "LANETID=1", "LANETID=2"}), 2);
}

}  // namespace
}  // namespace keyrental::admin
