// export and import: RFC 4180 CSV in UTF-8, CP437 on disk, the whole file
// refused before any change when a row is bad.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/dos_files.h"
#include "registers/keyrental_registers.h"
#include "repair.h"
#include "repair_csv.h"
#include "text/cp437.h"
#include "repair_fixture.h"

namespace keyrental::admin::repair::testing {
namespace {

// --- CSV ----------------------------------------------------------------------------------

TEST(Csv, FieldsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    std::vector<std::string> fields;
    std::string line;
  };
  const Case cases[] = {
      {{"a", "b"}, "a,b\r\n"},
      {{"", ""}, ",\r\n"},
      {{"a,b"}, "\"a,b\"\r\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
      {{"two\nlines", "x"}, "\"two\nlines\",x\r\n"},
      {{" spaced "}, " spaced \r\n"},
      {{"\xC3\xA5\xC3\xA4\xC3\xB6"}, "\xC3\xA5\xC3\xA4\xC3\xB6\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatCsvRecord(c.fields), c.line);
    std::vector<CsvRecord> records;
    std::string error;
    ASSERT_TRUE(ParseCsv(c.line, &records, &error)) << c.line << ": " << error;
    ASSERT_EQ(records.size(), 1u) << c.line;
    EXPECT_EQ(records[0].fields, c.fields) << c.line;
  }
}

TEST(Csv, RecordsKeepTheLineTheyStartOn) {
  std::vector<CsvRecord> records;
  std::string error;
  ASSERT_TRUE(ParseCsv("\xEF\xBB\xBFh1,h2\n\"multi\r\nline\",2\r\nlast,3", &records, &error)) << error;
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].fields, (std::vector<std::string>{"h1", "h2"}));  // the BOM is skipped
  EXPECT_EQ(records[1].line, 2);
  EXPECT_EQ(records[1].fields[0], "multi\r\nline");
  EXPECT_EQ(records[2].line, 4);
  EXPECT_EQ(records[2].fields, (std::vector<std::string>{"last", "3"}));
}

TEST(Csv, SyntaxErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"a,b\nc\"d,e\n", "line 2: a double quote inside a field that is not quoted"},
      {"a,b\n\"c\"d,e\n", "line 2: text after the closing double quote of a field"},
      {"a,b\nc,d\n\"open,\nnever closed\n", "line 3: a quoted field is not closed"},
  };
  for (const Case& c : cases) {
    std::vector<CsvRecord> records;
    std::string error;
    EXPECT_FALSE(ParseCsv(c.text, &records, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// The reader gives the same records and the same error whatever chunks the
// file comes in: every text here is read through chunks of 1, 2, 3, ... bytes
// and compared with the text read whole (boundaries fall inside quotes,
// between CR and LF, right after a closing quote and inside the byte order mark).
TEST(Csv, ChunkBoundariesChangeNothing) {
  const std::string texts[] = {
      "a,b\r\nc,d\r\n",
      "\xEF\xBB\xBFh1,h2\n\"multi\r\nline\",2\r\nlast,3",
      "\xEF\xBB,x\r\n",  // the start of a byte order mark only
      "\"\"\"\",\"a\"\"b\",\"\"\r\n\"\"\r\n",
      ",,\r\n,\r\n\r\n",
      "x\ry\r\rz",
      "last line without end",
      "h\r\nrow\r\n\r\n",
      "h\nrow\n\n\n",
      "\"quoted at the very end\"",
      "\"a\nb\nc\",\"d\r\ne\"\r\nnext,\"\"\"x\"\"\"\r\n",
      "a,b\nc\"d,e\n",
      "a,b\n\"c\"d,e\n",
      "a,b\nc,d\n\"open,\nnever closed\n",
      "\"two\nlines\"\"\nand an unclosed quote",
      "",
  };
  for (const std::string& text : texts) {
    std::vector<CsvRecord> whole;
    std::string whole_error;
    bool parsed = ParseCsv(text, &whole, &whole_error);
    for (size_t chunk : {1, 2, 3, 4, 5, 7, 11, 64}) {
      SCOPED_TRACE(::testing::Message() << "chunk " << chunk << ": " << text);
      size_t given = 0;
      CsvReader reader([&](char* buffer, size_t room) {
        size_t n = std::min({room, chunk, text.size() - given});
        text.copy(buffer, n, given);
        given += n;
        return static_cast<long>(n);
      }, chunk);
      std::vector<CsvRecord> pieces;
      for (CsvRecord record; reader.Next(&record);) pieces.push_back(record);
      EXPECT_EQ(reader.error(), parsed ? "" : whole_error);
      ASSERT_EQ(pieces.size(), whole.size());
      for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(pieces[i].line, whole[i].line) << i;
        EXPECT_EQ(pieces[i].fields, whole[i].fields) << i;
      }
    }
  }
  // What the whole-text reading gives for the texts above that matter most.
  std::vector<CsvRecord> records;
  std::string error;
  ASSERT_TRUE(ParseCsv("\"\"\"\",\"a\"\"b\",\"\"\r\n\"\"\r\n", &records, &error)) << error;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].fields, (std::vector<std::string>{"\"", "a\"b", ""}));
  EXPECT_EQ(records[1].fields, (std::vector<std::string>{""}));
  ASSERT_TRUE(ParseCsv("x\ry\r\rz", &records, &error)) << error;
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[3].line, 4);
  EXPECT_EQ(records[3].fields, (std::vector<std::string>{"z"}));
  ASSERT_TRUE(ParseCsv("\xEF\xBB,x\r\n", &records, &error)) << error;
  EXPECT_EQ(records.at(0).fields, (std::vector<std::string>{"\xEF\xBB", "x"}));
}

// Another separator quotes its own byte instead of the comma, and reads
// back what it wrote, also through small chunks.
TEST(Csv, ASemicolonOrTabSeparatorQuotesItsOwnByte) {
  struct Case {
    char delimiter;
    std::vector<std::string> fields;
    std::string line;
  };
  const Case cases[] = {
      {';', {"a", "b"}, "a;b\r\n"},
      {';', {"Berg, Anna", "12,50"}, "Berg, Anna;12,50\r\n"},
      {';', {"A;B", "x"}, "\"A;B\";x\r\n"},
      {';', {"say \"hi\"; now"}, "\"say \"\"hi\"\"; now\"\r\n"},
      {';', {"", "", ""}, ";;\r\n"},
      {'\t', {"a b", "c,d;e"}, "a b\tc,d;e\r\n"},
      {'\t', {"tab\there", ""}, "\"tab\there\"\t\r\n"},
      {',', {"A;B", "x"}, "A;B,x\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "separator " << static_cast<int>(c.delimiter) << ": " << c.line);
    EXPECT_EQ(FormatCsvRecord(c.fields, c.delimiter), c.line);
    for (size_t chunk : {1, 2, 64}) {
      size_t given = 0;
      CsvReader reader([&](char* buffer, size_t room) {
        size_t n = std::min({room, chunk, c.line.size() - given});
        c.line.copy(buffer, n, given);
        given += n;
        return static_cast<long>(n);
      }, chunk, c.delimiter);
      CsvRecord record;
      ASSERT_TRUE(reader.Next(&record)) << reader.error();
      EXPECT_EQ(record.fields, c.fields) << "chunk " << chunk;
      EXPECT_FALSE(reader.Next(&record));
    }
  }
  // A quote closed before the other separator is text after the quote.
  std::vector<CsvRecord> records;
  std::string error;
  EXPECT_FALSE(ParseCsv("\"a\",b\r\n", &records, &error, ';'));
  EXPECT_EQ(error, "line 1: text after the closing double quote of a field");
}

// A source that fails stops the reader without a syntax error to show.
TEST(Csv, AFailedReadStopsTheReader) {
  int calls = 0;
  CsvReader reader([&](char* buffer, size_t) -> long {
    if (++calls > 1) return -1;
    std::memcpy(buffer, "a,\"b", 4);
    return 4;
  }, 4);
  CsvRecord record;
  EXPECT_FALSE(reader.Next(&record));
  EXPECT_TRUE(reader.read_failed());
  EXPECT_EQ(reader.error(), "");
  EXPECT_FALSE(reader.Next(&record));
}

// --- export and import ----------------------------------------------------------------------

class TransferTest : public RepairTest {
 protected:
  std::string Csv(const std::string& name) const { return root_ + "/" + name; }
  void WriteCsv(const std::string& name, const std::string& text) const {
    std::ofstream(Csv(name), std::ios::binary) << text;
  }
  std::string ReadCsv(const std::string& name) const {
    std::ifstream in(Csv(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The register's files, for "nothing changed".
  std::string RegisterBytes(const std::string& name) const {
    return ReadFile(name, ".DAT") + "|" + ReadFile(name, ".IX");
  }
  static std::vector<std::vector<std::string>> Fields(
      const std::vector<std::pair<int32_t, std::vector<std::string>>>& posts) {
    std::vector<std::vector<std::string>> fields;
    for (const auto& p : posts) fields.push_back(p.second);
    return fields;
  }
};

TEST_F(TransferTest, ExportThenImportIntoAnEmptyRegisterGivesTheSamePosts) {
  Make("FIRA");
  std::vector<int32_t> numbers = AddPosts("FIRA", 1, 120);
  DeletePosts("FIRA", {numbers[3], numbers[50], numbers[99]});
  // Posts whose fields need quoting, and every Swedish letter.
  numbers = AddPosts("FIRA", 121, 121);
  ASSERT_EQ(Run("export", {"FIRA", "--csv", Csv("fira.csv")}), 0) << err_;
  EXPECT_EQ(out_, "exported 118 post(s) of " + Dos("FIRA") + " to " + Csv("fira.csv") + "\n");
  std::string csv = ReadCsv("fira.csv");
  EXPECT_EQ(csv.rfind("Nr,Namn,Ort,Kod\r\n", 0), 0u) << csv.substr(0, 40);
  // Key-1 order: post 1 first; CP437 å ä ö in the data file are UTF-8 here.
  EXPECT_EQ(csv.substr(17, csv.find("\r\n", 17) - 17),
            "000000001,Kund 919 \xC3\xA5\xC3\xA4\xC3\xB6,Malm\xC3\xB6,K1");
  EXPECT_NE(csv.find("\xC3\x84mhult"), std::string::npos);  // Ä
  EXPECT_NE(csv.find("\xC3\x96rebro"), std::string::npos);  // Ö
  EXPECT_EQ(csv.find("\x86"), std::string::npos) << "no CP437 bytes in the CSV";

  Make("TVA");
  ASSERT_EQ(Run("import", {"TVA", "--csv", Csv("fira.csv")}), 0) << err_;
  EXPECT_EQ(out_, "imported 118 post(s) from " + Csv("fira.csv") + " into " + Dos("TVA") + "\n");
  for (int key = 1; key <= 4; ++key) {
    EXPECT_EQ(Fields(ReadPosts("TVA", key)), Fields(ReadPosts("FIRA", key))) << "key " << key;
  }
  EXPECT_EQ(Check("TVA").ExitCode(), 0) << Describe(Check("TVA"));
  // CP437 on disk: "Malmö" is stored with the byte 0x94.
  EXPECT_NE(ReadFile("TVA", ".DAT").find("Malm\x94"), std::string::npos);
  // The second export is the first byte for byte.
  ASSERT_EQ(Run("export", {"TVA"}), 0);
  EXPECT_EQ(out_, csv);
}

TEST_F(TransferTest, ValuesWithCommasQuotesAndGraphicCharactersSurvive) {
  registers::RegisterLayout layout;
  layout.fields = {{"Namn", 30, 'S'}, {"Anm\x84rkning", 40, 'S'}};
  layout.keys = {{{{1, 30}}, false, true}};
  Make("FRI", layout);
  Make("FRI2", layout);
  std::string text =
      "Namn,Anm\xC3\xA4rkning\r\n"
      "\"Berg, Anna\",\"sa \"\"hej\"\"\"\r\n"
      "Cederstr\xC3\xB6m,\xC2\xBD \xCE\xB1\xC3\x9F \xE2\x95\x94 \xE2\x96\x93\r\n";  // ½ αß ╔ ▓
  WriteCsv("in.csv", text);
  ASSERT_EQ(Run("import", {"FRI", "--csv", Csv("in.csv")}), 0) << err_;
  auto posts = ReadPosts("FRI");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].second, (std::vector<std::string>{"Berg, Anna", "sa \"hej\""}));
  EXPECT_EQ(posts[1].second, (std::vector<std::string>{"Cederstr\x94m", "\xAB \xE0\xE1 \xC9 \xB2"}));
  ASSERT_EQ(Run("export", {"FRI"}), 0);
  EXPECT_EQ(out_, text);
  WriteCsv("again.csv", out_);
  ASSERT_EQ(Run("import", {"FRI2", "--csv", Csv("again.csv")}), 0) << err_;
  EXPECT_EQ(Fields(ReadPosts("FRI2")), Fields(posts));
}

TEST_F(TransferTest, BadFilesAreRefusedWholeWithTheLine) {
  Make("FIRA");
  AddPosts("FIRA", 1, 10);
  const std::string head = "Nr,Namn,Ort,Kod\r\n";
  const std::string good = "000000100,Ny kund,Lund,K100\r\n";
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"WrongColumnCount", head + good + "000000101,Andra,Lund,K101\r\n" + "000000102,Z,Lund\r\n",
       "line 4: 3 columns, the register has 4 fields (Nr, Namn, Ort, Kod)"},
      {"ValueLongerThanItsField", head + good + "000000101,Ett alldeles f\xC3\xB6r l\xC3\xA5ngt namn,Lund,K101\r\n",
       "line 3, column 2 (Namn): the value is 27 characters long, the field holds 20"},
      {"CharacterOutsideCodePage437", head + "000000101,\xE2\x82\xAC-kund,Lund,K101\r\n",
       "line 2, column 2 (Namn): the value holds the character \"\xE2\x82\xAC\", which code page 437 lacks"},
      {"LineFeedInAQuotedValue", head + "000000101,\"Rad ett\nRad tv\xC3\xA5\",Lund,K101\r\n",
       "line 2, column 2 (Namn): the value holds the control character 10, which a field cannot hold"},
      {"EscapeInAValue", head + "000000101,R\x1B[31mED,Lund,K101\r\n",
       "line 2, column 2 (Namn): the value holds the control character 27, which a field cannot hold"},
      {"EscapeGivenAsItsGlyph", head + good + "000000101,R\xE2\x86\x90[31mED,Lund,K101\r\n",
       "line 3, column 2 (Namn): the value holds \"\xE2\x86\x90\", which code page 437 stores as the "
       "control character 27, which a field cannot hold"},
      {"RowOfAPostAlreadyThere", head + good + "000000003,Kund 3 igen,Lund,K103\r\n",
       "line 3: post 3 already has its key-1 text \"000000003\" (--replace updates it)"},
      {"OneKeyTwiceInTheFile", head + good + "000000100,Samma nr,Lund,K101\r\n",
       "line 3: its key-1 text \"000000100\" is also given by line 2"},
      {"InvalidUtf8", head + good + good + "000000101,Bad\xC3(,Lund,K101\r\n",
       "line 4, column 2 (Namn): the value is not valid UTF-8"},
      {"WrongHeader", "Nr,Name,Ort,Kod\r\n" + good,
       "line 1: the header row must name the register's fields in order: Nr, Namn, Ort, Kod"},
      {"UnclosedQuote", head + good + "\"000000101,x,y,z\r\n",
       "line 3: a quoted field is not closed"},
      {"KeyTextTakenByAPost", head + good + "000000101,X,Lund,K3\r\n",
       "line 3: key 3 allows no duplicates and its text \"K3   \" is already given by post 3"},
      {"KeyTextTwiceInTheFile", head + good + "000000101,X,Lund,K100\r\n",
       "line 3: key 3 allows no duplicates and its text \"K100 \" is already given by line 2"},
      {"Empty", "", "line 1: the file is empty"},
  };
  const std::string before = RegisterBytes("FIRA");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteCsv("bad.csv", c.text);
    EXPECT_EQ(Run("import", {"FIRA", "--csv", Csv("bad.csv")}), 1);
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    EXPECT_NE(err_.find("nothing imported"), std::string::npos) << err_;
    EXPECT_EQ(RegisterBytes("FIRA"), before);
  }
  EXPECT_EQ(ReadPosts("FIRA").size(), 10u);
  // Several bad rows are all named.
  WriteCsv("bad.csv", head + "a,b\r\n" + good + "c\r\n");
  EXPECT_EQ(Run("import", {"FIRA", "--csv", Csv("bad.csv")}), 1);
  EXPECT_NE(err_.find("line 2: 2 columns"), std::string::npos) << err_;
  EXPECT_NE(err_.find("line 4: 1 columns"), std::string::npos) << err_;
}

// Every glyph that code page 437 gives a control byte (1-31, 127) is refused
// with its line, as the control character itself is; 0's glyph is a blank.
TEST_F(TransferTest, EveryControlGlyphIsRefusedWithItsLine) {
  Make("FIRA");
  const std::string before = RegisterBytes("FIRA");
  for (int byte = 1; byte <= 127; ++byte) {
    if (byte >= 32 && byte != 127) continue;
    std::string glyph = text::Cp437ToUtf8(std::string(1, static_cast<char>(byte)));
    SCOPED_TRACE(byte);
    WriteCsv("glyph.csv", "Nr,Namn,Ort,Kod\r\n000000001,Ok,Lund,K1\r\n000000002,A" + glyph +
                              "B,Lund,K2\r\n");
    EXPECT_EQ(Run("import", {"FIRA", "--csv", Csv("glyph.csv")}), 1);
    EXPECT_NE(err_.find("line 3, column 2 (Namn): the value holds \"" + glyph +
                        "\", which code page 437 stores as the control character " +
                        std::to_string(byte)),
              std::string::npos)
        << err_;
    EXPECT_EQ(RegisterBytes("FIRA"), before);
  }
}

// Importing the same rows twice must not double the customers or keys: the
// second import is refused by line, and --replace updates the posts instead
// (a changed name is re-indexed, a new row is added).
TEST_F(TransferTest, TheSameRowsTwiceAreRefusedAndReplaceUpdatesThem) {
  for (const registers::KeyRentalRegister& r : registers::KeyRentalRegisters()) Make(r.name, r.layout);
  const std::string customers =
      "Kundnr,Kundnamn,Adress,Postadress,Telefon,Organisation\r\n"
      "0001,Anna Berg,Gatan 1,111 11 Stad,08-1,KQ\r\n"
      "0002,Bo Ek,Gatan 2,111 11 Stad,08-2,KQ\r\n";
  const std::string keys =
      "Nyckelnr,Beskrivning,Utl\xC3\xA5nad\r\n"
      "101,Entr\xC3\xA9,\r\n"
      "102,Garage,\r\n";
  WriteCsv("kunder.csv", customers);
  WriteCsv("nycklar.csv", keys);
  ASSERT_EQ(Run("import", {"KUNDREG", "--csv", Csv("kunder.csv")}), 0) << err_;
  ASSERT_EQ(Run("import", {"NYCKREG", "--csv", Csv("nycklar.csv")}), 0) << err_;
  const std::string customer_bytes = RegisterBytes("KUNDREG");
  const std::string key_bytes = RegisterBytes("NYCKREG");

  EXPECT_EQ(Run("import", {"KUNDREG", "--csv", Csv("kunder.csv")}), 1);
  EXPECT_NE(err_.find("line 2: post 1 already has its key-1 text \"0001\""), std::string::npos) << err_;
  EXPECT_NE(err_.find("line 3: post 2 already has its key-1 text \"0002\""), std::string::npos) << err_;
  EXPECT_EQ(Run("import", {"NYCKREG", "--csv", Csv("nycklar.csv")}), 1);
  EXPECT_NE(err_.find("line 3: post 2 already has its key-1 text \"102      \""), std::string::npos)
      << err_;
  EXPECT_EQ(RegisterBytes("KUNDREG"), customer_bytes);
  EXPECT_EQ(RegisterBytes("NYCKREG"), key_bytes);
  EXPECT_EQ(ReadPosts("KUNDREG").size(), 2u);
  EXPECT_EQ(ReadPosts("NYCKREG").size(), 2u);

  WriteCsv("kunder2.csv",
           "Kundnr,Kundnamn,Adress,Postadress,Telefon,Organisation\r\n"
           "0002,Bo Ekstr\xC3\xB6m,Gatan 2,111 11 Stad,08-2,KQ\r\n"
           "0003,Cecilia Dahl,Gatan 3,111 11 Stad,08-3,KQ\r\n");
  ASSERT_EQ(Run("import", {"KUNDREG", "--csv", Csv("kunder2.csv"), "--replace"}), 0) << err_;
  EXPECT_NE(out_.find("(1 added, 1 replaced)"), std::string::npos) << out_;
  auto by_name = ReadPosts("KUNDREG", 2);
  ASSERT_EQ(by_name.size(), 3u);
  EXPECT_EQ(by_name[0].second[1], "Anna Berg");
  EXPECT_EQ(by_name[1].second[1], "Bo Ekstr\x94m");
  EXPECT_EQ(by_name[1].first, 2);  // the same post, updated in place
  EXPECT_EQ(by_name[2].second[1], "Cecilia Dahl");
  EXPECT_EQ(Check("KUNDREG").ExitCode(), 0) << Describe(Check("KUNDREG"));

  // Two rows with one customer number are refused even with --replace.
  WriteCsv("dubbel.csv",
           "Kundnr,Kundnamn,Adress,Postadress,Telefon,Organisation\r\n"
           "0004,A,,,,\r\n"
           "0004,B,,,,\r\n");
  EXPECT_EQ(Run("import", {"KUNDREG", "--csv", Csv("dubbel.csv"), "--replace"}), 1);
  EXPECT_NE(err_.find("line 3: its key-1 text \"0004\" is also given by line 2"), std::string::npos)
      << err_;
  EXPECT_EQ(ReadPosts("KUNDREG").size(), 3u);
}

// The layout keyrental-admin init gives the desk's register `name`, with
// key 1 replaced when `key_one` has parts.
registers::RegisterLayout DeskLayout(const std::string& name, const registers::KeyLayout& key_one = {}) {
  for (const registers::KeyRentalRegister& r : registers::KeyRentalRegisters()) {
    if (r.name != name) continue;
    registers::RegisterLayout layout = r.layout;
    if (!key_one.parts.empty()) layout.keys[0] = key_one;
    return layout;
  }
  ADD_FAILURE() << name;
  return {};
}

// The desk numbers its customers 0001 to 9999: another Kundnr is refused
// with its line, a register of KUNDREG's layout under another name takes it.
TEST_F(TransferTest, AKundnrTheDeskDoesNotGiveIsRefused) {
  const std::string head = "Kundnr,Kundnamn,Adress,Postadress,Telefon,Organisation\r\n";
  struct Case {
    const char* kundnr;
    const char* register_name;
    std::string message;  // "": imported
  };
  auto refused = [](const std::string& value) {
    return "line 3, column 1 (Kundnr): the value \"" + value +
           "\" is not a customer number as the desk gives them (four digits, 0001 to 9999)";
  };
  const Case cases[] = {
      {"7", "KUNDREG", refused("7")},
      {"ABCD", "KUNDREG", refused("ABCD")},
      {" 001", "KUNDREG", refused(" 001")},
      {"001 ", "KUNDREG", refused("001 ")},
      {"0000", "KUNDREG", refused("0000")},
      {"-001", "KUNDREG", refused("-001")},
      {"12a4", "KUNDREG", refused("12a4")},
      {"", "KUNDREG", refused("")},
      {"00001", "KUNDREG", "line 3, column 1 (Kundnr): the value is 5 characters long, the field holds 4"},
      {"0002", "KUNDREG", ""},
      {"9999", "KUNDREG", ""},
      {"0420", "KUNDREG", ""},
      {"ABCD", "KUNDER", ""},
      {"7", "KUNDER", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.register_name) + " \"" + c.kundnr + "\"");
    TearDown();
    SetUp();
    Make(c.register_name, DeskLayout("KUNDREG"));
    WriteCsv("kunder.csv", head + "0001,Anna Berg,,,,\r\n" + c.kundnr + ",Bo Ek,,,,\r\n");
    const std::string before = RegisterBytes(c.register_name);
    int code = Run("import", {c.register_name, "--csv", Csv("kunder.csv")});
    if (c.message.empty()) {
      EXPECT_EQ(code, 0) << err_;
      EXPECT_EQ(ReadPosts(c.register_name).size(), 2u);
      continue;
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err_, "keyrental-admin: " + Csv("kunder.csv") + ": " + c.message +
                        "\nkeyrental-admin: import " + Dos(c.register_name) +
                        ": the file is refused; nothing imported\n");
    EXPECT_EQ(RegisterBytes(c.register_name), before);
  }
}

// Every value is checked against its field's type as register maintenance's
// edit form reads it, and a row the form would show otherwise (a number as
// 0, a date it would not store) is refused with its line and field; the
// values taken are stored as the file gives them. Lower-case letters are
// the same types; a letter the forms do not know (T) is text.
TEST_F(TransferTest, EveryValueIsCheckedAgainstItsFieldsType) {
  registers::RegisterLayout layout;
  layout.fields = {{"Nr", 4, 'S'},      {"Heltal", 11, 'I'}, {"Decimal", 8, 'R'},
                   {"Datum", 8, 'D'},   {"Text", 10, 'S'},   {"Litet", 6, 'i'},
                   {"Belopp", 12, 'r'}, {"Dag", 6, 'd'},     {"Tid", 8, 'T'}};
  layout.keys = {{{{1, 4}}, false, false}};
  const std::string head = "Nr,Heltal,Decimal,Datum,Text,Litet,Belopp,Dag,Tid\r\n";
  const std::vector<std::string> row = {"0002", "0", "0", "", "", "0", "0", "", ""};
  struct Case {
    int column;
    const char* value;
    const char* fault;  // after "the value "; "" when taken
  };
  const Case cases[] = {
      {2, "42", ""},
      {2, "0042", ""},
      {2, "000012", ""},  // a receipt number with its zeros
      {2, "  7", ""},
      {2, "+7", ""},
      {2, "-7", ""},
      {2, "2147483647", ""},
      {2, "-2147483647", ""},
      {2, "abc", "\"abc\" is not a whole number (type I)"},
      {2, "", "\"\" is not a whole number (type I)"},
      {2, " ", "\" \" is not a whole number (type I)"},
      {2, "42 ", "\"42 \" is not a whole number (type I)"},
      {2, "4A", "\"4A\" is not a whole number (type I)"},
      {2, "1.5", "\"1.5\" is not a whole number (type I)"},
      {2, "$10", "\"$10\" is not a whole number (type I)"},
      {2, "-", "\"-\" is not a whole number (type I)"},
      {2, "2147483648", "\"2147483648\" is outside -2147483647 to 2147483647 (type I)"},
      {2, "-2147483648", "\"-2147483648\" is outside -2147483647 to 2147483647 (type I)"},
      {6, "12", ""},
      {6, "x1", "\"x1\" is not a whole number (type I)"},
      {3, "7", ""},
      {3, " -0.25", ""},
      {3, "1.5e2", ""},
      {3, "12345678", ""},
      {3, "1e7", ""},
      {3, "7.",
       "\"7.\" is not a number (type R: digits with an optional sign, fraction and exponent, as in -12.50 or "
       "1.5e2)"},
      {3, ".5",
       "\".5\" is not a number (type R: digits with an optional sign, fraction and exponent, as in -12.50 or "
       "1.5e2)"},
      {3, "1,5",
       "\"1,5\" is not a number (type R: digits with an optional sign, fraction and exponent, as in -12.50 or "
       "1.5e2)"},
      {3, "",
       "\"\" is not a number (type R: digits with an optional sign, fraction and exponent, as in -12.50 or "
       "1.5e2)"},
      {3, "1e39", "\"1e39\" is outside -1.7E38 to 1.7E38 (type R)"},
      {3, "-1e400", "\"-1e400\" is outside -1.7E38 to 1.7E38 (type R)"},
      // Written back with two decimals and cut to 8: 10000000 and 1000000.
      {3, "1e9",
       "\"1e9\" would not fit the field's 8 characters with the two decimals register maintenance writes "
       "(type R)"},
      {3, "1000000",
       "\"1000000\" would not fit the field's 8 characters with the two decimals register maintenance "
       "writes (type R)"},
      {7, "1e9", ""},
      {7, "inf",
       "\"inf\" is not a number (type R: digits with an optional sign, fraction and exponent, as in -12.50 or "
       "1.5e2)"},
      {4, "910507", ""},
      {4, "", ""},
      {4, "920229", ""},
      {4, "000229", ""},
      {4, "92011", ""},  // the date field takes it: day 1
      {4, "991399", "\"991399\" is not a date YYMMDD or empty (type D)"},
      {4, "930229", "\"930229\" is not a date YYMMDD or empty (type D)"},
      {4, "910431", "\"910431\" is not a date YYMMDD or empty (type D)"},
      {4, "910500", "\"910500\" is not a date YYMMDD or empty (type D)"},
      {4, "9105", "\"9105\" is not a date YYMMDD or empty (type D)"},
      {4, "abc", "\"abc\" is not a date YYMMDD or empty (type D)"},
      {4, " ", "\" \" is not a date YYMMDD or empty (type D)"},
      {4, "9105071", "\"9105071\" is not a date YYMMDD or empty (type D)"},  // more than the field takes
      {8, "921301", "\"921301\" is not a date YYMMDD or empty (type D)"},
      {8, "921231", ""},
      {5, "abc", ""},
      {5, " ", ""},
      {5, "4A \xC3\xA5\xE2\x95\x94", ""},
      {9, "25:99", ""},
      {9, "abc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(layout.fields[static_cast<size_t>(c.column - 1)].name + " \"" + c.value + "\"");
    TearDown();
    SetUp();
    Make("TYPER", layout);
    std::vector<std::string> fields = row;
    fields[static_cast<size_t>(c.column - 1)] = c.value;
    WriteCsv("typer.csv", head + FormatCsvRecord({"0001", "1", "1.00", "910507", "a", "1", "1.00", "910507", "a"}) +
                              FormatCsvRecord(fields));
    const std::string before = RegisterBytes("TYPER");
    int code = Run("import", {"TYPER", "--csv", Csv("typer.csv")});
    if (std::string(c.fault).empty()) {
      EXPECT_EQ(code, 0) << err_;
      auto posts = ReadPosts("TYPER");
      ASSERT_EQ(posts.size(), 2u);
      EXPECT_EQ(posts[1].second[static_cast<size_t>(c.column - 1)], text::Utf8ToCp437(c.value));
      continue;
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err_, "keyrental-admin: " + Csv("typer.csv") + ": line 3, column " + std::to_string(c.column) + " (" +
                        layout.fields[static_cast<size_t>(c.column - 1)].name + "): the value " + c.fault +
                        "\nkeyrental-admin: import " + Dos("TYPER") + ": the file is refused; nothing imported\n");
    EXPECT_EQ(RegisterBytes("TYPER"), before);
  }
}

// Every bad value of a row is named, each with its field.
TEST_F(TransferTest, EachBadlyTypedValueOfARowIsNamed) {
  for (const registers::KeyRentalRegister& r : registers::KeyRentalRegisters()) Make(r.name, r.layout);
  WriteCsv("ut.csv",
           "Nyckelnr,Kundnr,Kvitto,Datum\r\n"
           "K1,0001,12,910507\r\n"
           "K2,0001,abc,991399\r\n");
  EXPECT_EQ(Run("import", {"UTREG", "--csv", Csv("ut.csv")}), 1);
  EXPECT_EQ(err_, "keyrental-admin: " + Csv("ut.csv") +
                      ": line 3, column 3 (Kvitto): the value \"abc\" is not a whole number (type I)\n"
                      "keyrental-admin: " + Csv("ut.csv") +
                      ": line 3, column 4 (Datum): the value \"991399\" is not a date YYMMDD or empty (type D)\n"
                      "keyrental-admin: import " + Dos("UTREG") + ": the file is refused; nothing imported\n");
  EXPECT_TRUE(ReadPosts("UTREG").empty());
}

// A Kundnr or Nyckelnr is one post's, whichever way a row would give it a
// second: a post already there, another row, a variant key 1 folds into the
// same text (a trailing blank; the case where key 1 is upper-cased), and
// where key 1 holds more than the number, so that two key-1 texts can share
// one number.
TEST_F(TransferTest, ANumberIsOnePostsWhicheverWayTheRowsGiveIt) {
  const registers::KeyLayout number_and_text_key = {{{1, 9}, {2, 10}}, false, true};
  const registers::KeyLayout upper_number_key = {{{1, 9}}, true, true};
  const registers::KeyLayout customer_and_name_key = {{{1, 4}, {2, 10}}, false, true};
  struct Case {
    const char* name;
    const char* register_name;
    registers::KeyLayout key_one;  // no parts: as init makes it
    std::vector<std::string> held;  // rows imported first
    std::vector<std::string> rows;
    bool replace;
    std::string message;  // "": imported, with `out` the report's end
  };
  const Case cases[] = {
      {"APostHasTheNumber", "NYCKREG", {}, {"K5,Entr\xC3\xA9,"}, {"K5,Garage,"}, false,
       "line 2: post 1 already has its key-1 text \"K5       \" (--replace updates it)"},
      {"APostHasItWithoutTheTrailingBlank", "NYCKREG", {}, {"K5,Entr\xC3\xA9,"}, {"K5 ,Garage,"}, false,
       "line 2: post 1 already has its key-1 text \"K5       \" (--replace updates it)"},
      {"TwoRowsGiveIt", "NYCKREG", {}, {}, {"K5,Entr\xC3\xA9,", "K5 ,Garage,"}, true,
       "line 3: its key-1 text \"K5       \" is also given by line 2"},
      {"AnotherCaseIsAnotherNumber", "NYCKREG", {}, {"K5,Entr\xC3\xA9,"}, {"k5,Garage,"}, false, ""},
      {"AnUpperCasedKeyOneFoldsTheCase", "NYCKREG", upper_number_key, {"K5,Entr\xC3\xA9,"},
       {"k5,Garage,"}, false, "line 2: post 1 already has its key-1 text \"K5       \" (--replace updates it)"},
      {"KeyOneWithMoreThanTheNumber", "NYCKREG", number_and_text_key, {"K5,Entr\xC3\xA9,"}, {"K5,Garage,"},
       false, "line 2: its Nyckelnr \"K5       \" (as key 1 compares it) is already given by post 1"},
      {"KeyOneWithMoreThanTheNumberTwoRows", "NYCKREG", number_and_text_key, {},
       {"K6,Entr\xC3\xA9,", "K6 ,Garage,"}, false,
       "line 3: its Nyckelnr \"K6       \" (as key 1 compares it) is already given by line 2"},
      {"KeyOneWithMoreThanTheNumberReplaced", "NYCKREG", number_and_text_key, {"K5,Entr\xC3\xA9,"},
       {"K5,Garage,"}, true,
       "line 2: its Nyckelnr \"K5       \" (as key 1 compares it) is already given by post 1"},
      {"KeyOneWithMoreThanTheNumberReplacedInPlace", "NYCKREG", number_and_text_key, {"K5,Entr\xC3\xA9,"},
       {"K5,Entr\xC3\xA9,*", "K6,Garage,"}, true, ""},
      {"ACustomerNumberWithAnotherName", "KUNDREG", customer_and_name_key, {"0001,Anna Berg,,,,"},
       {"0001,Bo Ek,,,,"}, false,
       "line 2: its Kundnr \"0001\" (as key 1 compares it) is already given by post 1"},
      {"ARegisterOfAnotherNameHasNoNumbers", "NYCKLAR", number_and_text_key, {"K5,Entr\xC3\xA9,"},
       {"K5,Garage,"}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const bool customers = std::string(c.register_name) == "KUNDREG";
    Make(c.register_name, DeskLayout(customers ? "KUNDREG" : "NYCKREG", c.key_one));
    const std::string head = customers ? "Kundnr,Kundnamn,Adress,Postadress,Telefon,Organisation\r\n"
                                       : "Nyckelnr,Beskrivning,Utl\xC3\xA5nad\r\n";
    std::string held = head;
    for (const std::string& row : c.held) held += row + "\r\n";
    WriteCsv("held.csv", held);
    ASSERT_EQ(Run("import", {c.register_name, "--csv", Csv("held.csv")}), 0) << err_;
    std::string text = head;
    for (const std::string& row : c.rows) text += row + "\r\n";
    WriteCsv("rows.csv", text);
    const std::string before = RegisterBytes(c.register_name);
    std::vector<std::string> args = {c.register_name, "--csv", Csv("rows.csv")};
    if (c.replace) args.push_back("--replace");
    int code = Run("import", args);
    if (c.message.empty()) {
      EXPECT_EQ(code, 0) << err_;
      EXPECT_EQ(Check(c.register_name).ExitCode(), 0) << Describe(Check(c.register_name));
      continue;
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err_, "keyrental-admin: " + Csv("rows.csv") + ": " + c.message + "\nkeyrental-admin: import " +
                        Dos(c.register_name) + ": the file is refused; nothing imported\n");
    EXPECT_EQ(RegisterBytes(c.register_name), before);
  }
}

TEST_F(TransferTest, ImportRefusesARegisterLeftInTheMiddleOfAChange) {
  Make("FIRA");
  AddPosts("FIRA", 1, 5);
  Patch("FIRA", ".DAT", 20, std::string(1, '\1'));
  const std::string before = RegisterBytes("FIRA");
  WriteCsv("in.csv", "Nr,Namn,Ort,Kod\r\n000000100,A,B,K100\r\n");
  EXPECT_EQ(Run("import", {"FIRA", "--csv", Csv("in.csv")}), 1);
  EXPECT_NE(err_.find("run check and rebuild first"), std::string::npos) << err_;
  EXPECT_EQ(RegisterBytes("FIRA"), before);
  // Export still works from the data file, with a note.
  EXPECT_EQ(Run("export", {"FIRA"}), 0);
  EXPECT_NE(err_.find("the update flag is 1"), std::string::npos) << err_;
  EXPECT_EQ(std::count(out_.begin(), out_.end(), '\n'), 6);
}

TEST_F(TransferTest, ImportRefusesWhileTheLockIsHeld) {
  Make("FIRA");
  platform::DosHandle handle = platform::kNoHandle;
  ASSERT_EQ(platform::Files().Create(Dos("FIRA") + ".DIA", &handle), platform::kDosOk);
  ASSERT_EQ(platform::Files().Lock(handle, 0, 1), platform::kDosOk);
  WriteCsv("in.csv", "Nr,Namn,Ort,Kod\r\n000000100,A,B,K100\r\n");
  EXPECT_EQ(Run("import", {"FIRA", "--csv", Csv("in.csv")}), 1);
  EXPECT_NE(err_.find("another program holds its lock"), std::string::npos) << err_;
  platform::Files().Unlock(handle, 0, 1);
  platform::Files().Close(handle);
  EXPECT_EQ(ReadPosts("FIRA").size(), 0u);
}

// A register whose dialog file is there (a network desk keeps it after its
// close) or not (a single-user close removes it) imports alike, and the
// rows are checked against its posts either way; a station's lock on the
// dialog file is waited for and refuses (ImportRefusesWhileTheLockIsHeld).
TEST_F(TransferTest, ImportWorksWithAndWithoutADialogFileThere) {
  for (bool dialog_there : {false, true}) {
    SCOPED_TRACE(dialog_there ? "dialog file there" : "no dialog file");
    TearDown();
    SetUp();
    Make("FIRA");
    AddPosts("FIRA", 1, 3);
    if (dialog_there) WriteFile("FIRA", ".DIA", std::string(1, '\0'));
    WriteCsv("in.csv", "Nr,Namn,Ort,Kod\r\n000000002,A,B,K2\r\n");
    EXPECT_EQ(Run("import", {"FIRA", "--csv", Csv("in.csv")}), 1);
    EXPECT_NE(err_.find("line 2: post 2 already has its key-1 text"), std::string::npos) << err_;
    WriteCsv("in.csv", "Nr,Namn,Ort,Kod\r\n000000100,A,B,K100\r\n");
    EXPECT_EQ(Run("import", {"FIRA", "--csv", Csv("in.csv")}), 0) << err_;
    EXPECT_EQ(ReadPosts("FIRA").size(), 4u);
    EXPECT_EQ(Check("FIRA").ExitCode(), 0) << Describe(Check("FIRA"));
    EXPECT_FALSE(Exists("FIRA", ".DIA")) << "the single-user close removes it";
  }
}

TEST_F(TransferTest, UsageAndMissingFiles) {
  Make("FIRA");
  EXPECT_EQ(Run("import", {"FIRA"}), 2);
  EXPECT_NE(err_.find("import needs --csv FILE"), std::string::npos);
  EXPECT_EQ(Run("import", {"FIRA", "--csv", Csv("none.csv")}), 1);
  EXPECT_NE(err_.find("cannot read"), std::string::npos);
  // The file is read twice: a pipe or a folder cannot be.
  EXPECT_EQ(Run("import", {"FIRA", "--csv", root_}), 1);
  EXPECT_NE(err_.find("cannot read " + root_ + ": not a regular file (a directory); import reads the file twice"),
            std::string::npos)
      << err_;
  EXPECT_EQ(Run("export", {}), 2);
  EXPECT_EQ(Run("export", {"NOSUCH"}), 1);
  EXPECT_NE(err_.find("NOSUCH.DAT not found"), std::string::npos) << err_;
  WriteCsv("in.csv", "Nr,Namn,Ort,Kod\r\n");
  EXPECT_EQ(Run("import", {"NOSUCH", "--csv", Csv("in.csv")}), 1);
  EXPECT_NE(err_.find("NOSUCH.DAT not found"), std::string::npos) << err_;
  EXPECT_FALSE(Exists("NOSUCH", ".DIA"));
  // A header alone imports nothing and succeeds; a trailing blank line is no row.
  WriteCsv("in.csv", "Nr,Namn,Ort,Kod\r\n000000001,A,B,K1\r\n\r\n");
  EXPECT_EQ(Run("import", {"FIRA", "--csv", Csv("in.csv")}), 0) << err_;
  EXPECT_EQ(ReadPosts("FIRA").size(), 1u);
}

// --delimiter: export writes the separator given, import reads it, and a
// file separated by semicolons (as spreadsheets with a decimal comma save
// CSV) is read as such without it, when its header row names the fields
// split at ";" and not at ",".
TEST_F(TransferTest, ASemicolonFileGoesOutAndComesBack) {
  registers::RegisterLayout layout;
  layout.fields = {{"Namn", 30, 'S'}, {"Belopp", 10, 'S'}, {"Ort", 10, 'S'}};
  layout.keys = {{{{1, 30}}, false, true}};
  Make("FRI", layout);
  const std::string rows =
      "\"Berg; Anna\";12,50;Lund\r\n"
      "\"sa \"\"hej\"\"\";0,5;Malm\xC3\xB6\r\n"
      "Ek, Bo;3;\r\n";
  WriteCsv("in.csv", "Namn;Belopp;Ort\r\n" + rows);
  ASSERT_EQ(Run("import", {"FRI", "--csv", Csv("in.csv")}), 0) << err_;
  auto posts = ReadPosts("FRI");
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[0].second, (std::vector<std::string>{"Berg; Anna", "12,50", "Lund"}));
  EXPECT_EQ(posts[1].second, (std::vector<std::string>{"Ek, Bo", "3", ""}));
  EXPECT_EQ(posts[2].second, (std::vector<std::string>{"sa \"hej\"", "0,5", "Malm\x94"}));

  // Export with ";" gives the file back in key-1 order; with "," the commas are quoted.
  ASSERT_EQ(Run("export", {"FRI", "--delimiter", ";"}), 0) << err_;
  EXPECT_EQ(out_,
            "Namn;Belopp;Ort\r\n\"Berg; Anna\";12,50;Lund\r\nEk, Bo;3;\r\n"
            "\"sa \"\"hej\"\"\";0,5;Malm\xC3\xB6\r\n");
  const std::string semicolons = out_;
  ASSERT_EQ(Run("export", {"FRI", "--delimiter=,"}), 0) << err_;
  EXPECT_EQ(out_,
            "Namn,Belopp,Ort\r\nBerg; Anna,\"12,50\",Lund\r\n\"Ek, Bo\",3,\r\n"
            "\"sa \"\"hej\"\"\",\"0,5\",Malm\xC3\xB6\r\n");
  ASSERT_EQ(Run("export", {"FRI", "--delimiter", "\t", "--csv", Csv("tabs.csv")}), 0) << err_;
  EXPECT_EQ(ReadCsv("tabs.csv"), "Namn\tBelopp\tOrt\r\nBerg; Anna\t12,50\tLund\r\nEk, Bo\t3\t\r\n"
                                 "\"sa \"\"hej\"\"\"\t0,5\tMalm\xC3\xB6\r\n");

  // Back in through each way of giving the separator: the same posts.
  WriteCsv("semi.csv", semicolons);
  const struct {
    std::vector<std::string> args;
  } ways[] = {
      {{"--csv", Csv("semi.csv")}},
      {{"--csv", Csv("semi.csv"), "--delimiter", ";"}},
      {{"--csv", Csv("tabs.csv"), "--delimiter", "\t"}},
  };
  int n = 0;
  for (const auto& way : ways) {
    std::string name = "NY" + std::to_string(++n);
    Make(name, layout);
    std::vector<std::string> args = {name};
    args.insert(args.end(), way.args.begin(), way.args.end());
    ASSERT_EQ(Run("import", args), 0) << way.args[1] << ": " << err_;
    EXPECT_EQ(Fields(ReadPosts(name)), Fields(posts)) << way.args[1];
  }

  // A file given "," explicitly is read with ",": the quoted "Berg; Anna"
  // is then followed by text.
  std::string before = RegisterBytes("NY1");
  ASSERT_EQ(Run("import", {"NY1", "--csv", Csv("semi.csv"), "--delimiter", ","}), 1);
  EXPECT_NE(err_.find("line 2: text after the closing double quote of a field; nothing imported"),
            std::string::npos)
      << err_;
  EXPECT_EQ(RegisterBytes("NY1"), before);
}

// The header decides: a file whose header names the fields split at "," is
// read with ",", whatever its rows hold; one that names them at neither
// separator is refused by its header as before.
TEST_F(TransferTest, TheHeaderRowChoosesTheSeparator) {
  Make("FIRA");
  struct Case {
    std::string text;
    int code;
    const char* error;
  };
  const Case cases[] = {
      {"Nr,Namn,Ort,Kod\r\n000000001,A;B,Lund,K1\r\n", 0, ""},
      {"Nr;Namn;Ort;Kod\r\n000000001;A,B;Lund;K1\r\n", 0, ""},
      {"\xEF\xBB\xBFNr;Namn;Ort;Kod\n000000001;A;Lund;K1\n", 0, ""},
      {"\"Nr\";\"Namn\";Ort;Kod\r\n000000001;A;Lund;K1\r\n", 0, ""},
      {"Nr;Namn;Ort;Kod\r\n000000001,A,Lund,K1\r\n", 1, "line 2: 1 columns, the register has 4 fields"},
      {"Nr;Namn,Ort;Kod\r\n000000001;A;Lund;K1\r\n", 1,
       "line 1: the header row must name the register's fields in order: Nr, Namn, Ort, Kod"},
      {"Nr\tNamn\tOrt\tKod\r\n000000001\tA\tLund\tK1\r\n", 1,
       "line 1: the header row must name the register's fields in order: Nr, Namn, Ort, Kod"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Make("TOM");
    WriteCsv("in.csv", c.text);
    EXPECT_EQ(Run("import", {"TOM", "--csv", Csv("in.csv")}), c.code) << err_;
    EXPECT_NE(err_.find(c.error), std::string::npos) << err_;
    EXPECT_EQ(ReadPosts("TOM").size(), c.code == 0 ? 1u : 0u);
    if (c.code == 0) {
      EXPECT_EQ(ReadPosts("TOM")[0].second[3], "K1");
    }
    std::filesystem::remove(Host("TOM", ".DAT"));
    std::filesystem::remove(Host("TOM", ".IX"));
    std::filesystem::remove(Host("TOM", ".SYS"));
  }
}

// --delimiter takes one of ",", ";" and the tab; anything else is a usage
// error of every command that takes it, before a file is read or written.
TEST_F(TransferTest, ABadDelimiterIsAUsageError) {
  Make("FIRA");
  AddPosts("FIRA", 1, 2);
  WriteCsv("in.csv", "Nr;Namn;Ort;Kod\r\n");
  const std::string bad[] = {"", "|", ";;", "\"", "\n", "\r", " ", "x", "0", "\xC3\xA5"};
  for (const std::string& value : bad) {
    SCOPED_TRACE("--delimiter \"" + value + "\"");
    const std::string message =
        "--delimiter needs one character: ',' (the default), ';' or a tab (not \"" + value + "\")";
    EXPECT_EQ(Run("export", {"FIRA", "--delimiter", value, "--csv", Csv("out.csv")}), 2);
    EXPECT_NE(err_.find(message), std::string::npos) << err_;
    EXPECT_EQ(out_, "");
    EXPECT_FALSE(std::filesystem::exists(Csv("out.csv")));
    EXPECT_EQ(Run("import", {"FIRA", "--csv", Csv("in.csv"), "--delimiter=" + value}), 2);
    EXPECT_NE(err_.find(message), std::string::npos) << err_;
  }
  EXPECT_EQ(Run("export", {"FIRA", "--delimiter"}), 2);
  EXPECT_NE(err_.find("--delimiter needs a value"), std::string::npos) << err_;
  // Commands without a CSV file have no separator.
  EXPECT_EQ(Run("check", {"FIRA", "--delimiter", ";"}), 2);
  EXPECT_NE(err_.find("unknown option --delimiter"), std::string::npos) << err_;
  EXPECT_EQ(ReadPosts("FIRA").size(), 2u);
}

// --- a file read twice ---------------------------------------------------------------------

// Rows Nr first..last of the four-key layout (Kod "K<nr>"), one per line.
std::string Rows(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) {
    std::string nr = std::to_string(i);
    text += std::string(9 - nr.size(), '0') + nr + ",Ny " + nr + ",Lund,K" + nr + "\r\n";
  }
  return text;
}

// Import reads the file a second time to store it. A file changed between
// the checking and the storing pass, or while it is stored, stops the import
// before the first piece (of 500 rows with the desk's page budget) that is
// not as checked: the rows before it are stored, and the message says how
// many rows and the line.
TEST_F(TransferTest, AFileChangedWhileItIsImportedStopsAtTheChangedBatch) {
  const std::string head = "Nr,Namn,Ort,Kod\r\n";
  const std::string text = head + Rows(1, 1200);
  // Overwrites row `row` (from 1) with as many bytes.
  auto rewrite_row = [&](int row, const std::string& bytes) {
    ASSERT_EQ(bytes.size(), Rows(row, row).size());
    std::fstream file(Csv("in.csv"), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(head.size() + Rows(1, row - 1).size()));
    file << bytes;
  };
  auto set_back_time = [&](std::filesystem::file_time_type time) {
    std::filesystem::last_write_time(Csv("in.csv"), time);
  };
  struct Case {
    const char* name;
    bool between_passes;  // else before the batch `batch` of the storing pass
    size_t batch;
    std::function<void()> change;
    size_t added;
    int through_line;
  };
  std::filesystem::file_time_type written;
  const Case cases[] = {
      {"RowAppendedBetweenThePasses", true, 0, [&] { std::ofstream(Csv("in.csv"), std::ios::app) << Rows(1201, 1201); },
       0, 1},
      // The size and the modification time are as checked; the status change time is not.
      {"RowRewrittenBetweenThePassesWithItsTimeSetBack", true, 0,
       [&] { rewrite_row(600, "000000600,Xy 600,Lund,K600\r\n"); set_back_time(written); }, 0, 1},
      {"RowOfTheFirstBatchRewritten", false, 0, [&] { rewrite_row(10, "000000010,Xy 10,Lund,K10\r\n"); }, 0, 1},
      {"RowOfTheLastBatchRewritten", false, 1, [&] { rewrite_row(1100, "000001100,Ny 1100,Lund,K1101\r\n"); },
       1000, 1001},
      {"FileCutInTheLastBatch", false, 2, [&] { std::filesystem::resize_file(Csv("in.csv"), text.size() - 100); },
       1000, 1001},
      {"RowAppendedAfterTheLastBatchWasChecked", false, 2,
       [&] { std::ofstream(Csv("in.csv"), std::ios::app) << Rows(1201, 1201); }, 1000, 1001},
      {"BlankLineBeforeTheLastRow", false, 2,
       [&] { rewrite_row(1200, "\r\n000001200,Ny 1200,Lund,K12\r\n"); }, 1000, 1001},
  };
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "R" + std::to_string(++made);
    Make(name);
    WriteCsv("in.csv", text);
    written = std::filesystem::last_write_time(Csv("in.csv"));
    ImportSeams seams;
    seams.chunk = 64;
    if (c.between_passes) {
      seams.between_passes = c.change;
    } else {
      seams.before_batch = [&](size_t batch) {
        if (batch == c.batch) c.change();
      };
    }
    std::vector<std::string> args = {"--root", root_, name, "--csv", Csv("in.csv"), "--page-budget", "20000"};
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunImport(args, out, err, seams), 1) << err.str();
    EXPECT_NE(err.str().find(Csv("in.csv") + " changed after it was checked"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find(std::to_string(c.added) + " of 1200 post(s) were added (through line " +
                             std::to_string(c.through_line) + ")"),
              std::string::npos)
        << err.str();
    auto posts = ReadPosts(name);
    ASSERT_EQ(posts.size(), c.added);
    if (c.added > 0) {
      EXPECT_EQ(posts.back().second[0], "000001000");
    }
    EXPECT_EQ(Check(name).ExitCode(), 0) << Describe(Check(name));
  }
  // Unchanged, the same file imports whole.
  Make("FIRA");
  WriteCsv("in.csv", text);
  ImportSeams seams;
  size_t batches = 0;
  seams.before_batch = [&](size_t) { ++batches; };
  std::vector<std::string> args = {"--root", root_, "FIRA", "--csv", Csv("in.csv"), "--page-budget", "20000"};
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunImport(args, out, err, seams), 0) << err.str();
  EXPECT_EQ(ReadPosts("FIRA").size(), 1200u);
  EXPECT_EQ(batches, 4u);  // three pieces and the call that finds no more
}

// Rows that update posts fall in later batches too: each updates the post
// its key-1 text names.
TEST_F(TransferTest, ReplacedRowsInLaterBatchesUpdateTheirPosts) {
  Make("FIRA");
  AddPosts("FIRA", 1, 10);
  std::string text = "Nr,Namn,Ort,Kod\r\n" + Rows(11, 699) + "000000003,Byt 3,Lund,K3\r\n" + Rows(700, 1098) +
                     "000000007,Byt 7,Lund,K7\r\n" + Rows(1099, 1200);
  WriteCsv("in.csv", text);
  ASSERT_EQ(Run("import", {"FIRA", "--csv", Csv("in.csv"), "--replace"}), 0) << err_;
  EXPECT_NE(out_.find("imported 1192 post(s)"), std::string::npos) << out_;
  EXPECT_NE(out_.find("(1190 added, 2 replaced)"), std::string::npos) << out_;
  auto posts = ReadPosts("FIRA");
  ASSERT_EQ(posts.size(), 1200u);
  EXPECT_EQ(posts[2].first, 3);
  EXPECT_EQ(posts[2].second[1], "Byt 3");
  EXPECT_EQ(posts[6].first, 7);
  EXPECT_EQ(posts[6].second[1], "Byt 7");
  EXPECT_EQ(posts[7].second[1], PostFields(8)[1]);  // the others as they were
  EXPECT_EQ(Check("FIRA").ExitCode(), 0) << Describe(Check("FIRA"));
}

// A piece is 500 rows, or as many as the page ring has buffers when the
// page budget gives it more: 2500 rows are five pieces, three, or one with
// the tools' default of 32 MiB.
TEST_F(TransferTest, ABatchHoldsAsManyRowsAsThePageRingHasBuffers) {
  const std::string text = "Nr,Namn,Ort,Kod\r\n" + Rows(1, 2500);
  struct Case {
    const char* name;
    std::vector<std::string> budget;  // extra arguments
    size_t batches;                   // before_batch calls, the last one finding no rows
  };
  const Case cases[] = {
      {"TheDesksBudget", {"--page-budget", "20000"}, 6},                 // 5 x 500
      {"ABudgetOfFewerThan500Buffers", {"--page-budget", "244800"}, 6},  // 100 buffers: still 500
      {"TheToolsDefault", {}, 2},                                        // 13706 buffers
      {"ABudgetOf1000Buffers", {"--page-budget", "2448000"}, 4},         // 1000, 1000, 500
  };
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "B" + std::to_string(++made);
    Make(name);
    WriteCsv("in.csv", text);
    ImportSeams seams;
    size_t batches = 0;
    seams.before_batch = [&](size_t) { ++batches; };
    std::vector<std::string> args = {"--root", root_, name, "--csv", Csv("in.csv")};
    args.insert(args.end(), c.budget.begin(), c.budget.end());
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunImport(args, out, err, seams), 0) << err.str();
    EXPECT_EQ(batches, c.batches);
    EXPECT_EQ(ReadPosts(name).size(), 2500u);
    EXPECT_EQ(Check(name).ExitCode(), 0) << Describe(Check(name));
  }
}

// The faults of the keys are found by sorting the texts but listed in the
// order of their lines, the first 20 of them, then how many more there are.
TEST_F(TransferTest, ManyKeyFaultsAreListedInLineOrder) {
  Make("FIRA");
  AddPosts("FIRA", 1, 10);
  const std::string head = "Nr,Namn,Ort,Kod\r\n";
  auto listed = [&](const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream s(err);
    for (std::string line; std::getline(s, line);) {
      if (line.find("in.csv: line ") != std::string::npos || line.find("... and") != std::string::npos) {
        lines.push_back(line.substr(line.find(": ") + 2));
      }
    }
    return lines;
  };
  // Key 1: rows 2..6 give texts 000000020..16 (falling), then 25 rows repeat
  // them or name a post of the register, in an order unlike the texts'.
  std::string text = head;
  std::vector<std::string> expected;
  for (int i = 0; i < 5; ++i) text += Rows(20 - i, 20 - i);
  for (int i = 0; i < 25; ++i) {
    int line = 7 + i;
    std::string who;
    if (i % 3 == 0) {
      int post = 10 - i / 3;
      text += Rows(post, post).replace(10, 3, "Igen");
      who = "post " + std::to_string(post) + " already has its key-1 text \"00000000" + std::to_string(post) + "\"";
      if (post == 10) who = "post 10 already has its key-1 text \"000000010\"";
      who += " (--replace updates it)";
      expected.push_back(Csv("in.csv") + ": line " + std::to_string(line) + ": " + who);
    } else {
      int nr = 16 + (i * 7) % 5;
      text += Rows(nr, nr);
      expected.push_back(Csv("in.csv") + ": line " + std::to_string(line) + ": its key-1 text \"0000000" +
                         std::to_string(nr) + "\" is also given by line " + std::to_string(2 + 20 - nr));
    }
  }
  expected.resize(20);
  expected.push_back("... and 5 more");
  WriteCsv("in.csv", text);
  EXPECT_EQ(Run("import", {"FIRA", "--csv", Csv("in.csv")}), 1);
  EXPECT_EQ(listed(err_), expected) << err_;

  // Key 3 allows no duplicates: rows 2..26 take texts of posts or of earlier
  // rows, in an order unlike the texts'.
  text = head;
  expected.clear();
  for (int i = 0; i < 25; ++i) {
    int line = 2 + i;
    int nr = 100 + i;
    std::string kod = "K" + std::to_string(1 + (i * 3) % 10);
    std::string row = Rows(nr, nr);
    row = row.substr(0, row.rfind(',') + 1) + kod + "\r\n";
    text += row;
    std::string shown = kod + std::string(5 - kod.size(), ' ');
    expected.push_back(Csv("in.csv") + ": line " + std::to_string(line) + ": key 3 allows no duplicates and its text \"" +
                       shown + "\" is already given by post " + std::to_string(1 + (i * 3) % 10));
  }
  expected.resize(20);
  expected.push_back("... and 5 more");
  WriteCsv("in.csv", text);
  EXPECT_EQ(Run("import", {"FIRA", "--csv", Csv("in.csv")}), 1);
  EXPECT_EQ(listed(err_), expected) << err_;
  EXPECT_EQ(ReadPosts("FIRA").size(), 10u);
}

// The key texts an import compares go to sorted runs in a scratch file past
// a bound: with a bound of a few entries the same files give the same
// refusals, line for line, and the same posts as with all of them in memory.
TEST_F(TransferTest, KeysCompareAlikeInMemoryAndInScratchRuns) {
  const std::string head = "Nr,Namn,Ort,Kod\r\n";
  std::string repeats = head;
  for (int i = 0; i < 40; ++i) {
    const int nr = 5 + (i * 7) % 23;  // 5..27: some posts', some given twice
    repeats += Rows(nr, nr);
  }
  std::string taken_codes = head;
  for (int i = 0; i < 30; ++i) {
    std::string row = Rows(100 + i, 100 + i);
    taken_codes += row.substr(0, row.rfind(',') + 1) + "K" + std::to_string(1 + (i * 3) % 13) + "\r\n";
  }
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> extra;
  } cases[] = {
      {"RowsGivenTwiceAndPostsTaken", repeats, {}},
      {"UniqueKeyTexts", taken_codes, {}},
      {"ReplacedPosts", head + Rows(3, 8) + Rows(40, 300), {"--replace"}},
      {"NewRows", head + Rows(11, 400), {}},
  };
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteCsv("in.csv", c.text);
    std::string results[2];
    std::vector<std::pair<int32_t, std::vector<std::string>>> posts[2];
    for (int spilled = 0; spilled < 2; ++spilled) {
      const std::string name = "R" + std::to_string(++made);
      Make(name);
      AddPosts(name, 1, 10);
      ImportSeams seams;
      if (spilled == 1) seams.keys_bound = 40;
      std::vector<std::string> args = {"--root", root_, name, "--csv", Csv("in.csv")};
      args.insert(args.end(), c.extra.begin(), c.extra.end());
      std::ostringstream out;
      std::ostringstream err;
      const int code = RunImport(args, out, err, seams);
      results[spilled] = std::to_string(code) + "\n" + out.str() + err.str();
      for (size_t at; (at = results[spilled].find("\\" + name)) != std::string::npos;) {
        results[spilled].replace(at + 1, name.size(), "NAME");
      }
      posts[spilled] = ReadPosts(name);
      EXPECT_EQ(Check(name).ExitCode(), 0) << Describe(Check(name));
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(posts[1], posts[0]);
    EXPECT_GT(results[0].size(), 40u) << results[0];
  }
}

// A number from this process's /proc status ("VmRSS", "VmHWM"), in KiB.
long StatusKib(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
  }
  return -1;
}

// The memory of an import does not grow with the file. 200 000 customers
// (14 MB of CSV) are imported into a register of KUNDREG's layout (the
// desk's KUNDREG takes only its numbers 0001 to 9999, these are four
// base-36 digits), then refused as already there, each in a
// child process whose peak resident memory (VmHWM, counted from the fork)
// grows by well under 64 MiB (keeping only the records as read, without the
// posts import once built from them, already grows it by some 57 MB). The
// import has the desk's page budget, so that the 32 MiB ring of the tools'
// default, which does not grow with the file, hides nothing that does.
TEST_F(TransferTest, ImportMemoryStaysFlatInTheSizeOfTheFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory would be measured";
#endif
  for (const registers::KeyRentalRegister& r : registers::KeyRentalRegisters()) {
    if (r.name == std::string("KUNDREG")) Make("KUNDER", r.layout);
  }
  constexpr int kRows = 200000;
  {
    std::ofstream csv(Csv("kunder.csv"), std::ios::binary);
    csv << "Kundnr,Kundnamn,Adress,Postadress,Telefon,Organisation\n";
    const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int i = 0; i < kRows; ++i) {
      int j = static_cast<int>((static_cast<int64_t>(i) * 7919) % kRows);
      std::string number(4, '0');
      for (int k = 3, v = j; k >= 0; --k, v /= 36) number[static_cast<size_t>(k)] = digits[v % 36];
      csv << number << ",Kund " << j << " Svensson,Gatan " << j % 997 << "," << 10000 + j % 89999
          << " STAD,08-" << j % 1000000 << ",Firma " << j % 5000 << " AB\n";
    }
  }
  for (bool again : {false, true}) {
    SCOPED_TRACE(again ? "refused as already there" : "imported");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      long before = StatusKib("VmRSS");
      std::vector<std::string> args = {"--root", root_, "KUNDER", "--csv", Csv("kunder.csv"), "--page-budget",
                                       "20000"};
      std::ostringstream out;
      std::ostringstream err;
      int code = RunImport(args, out, err);
      std::string report = std::to_string(code) + " " + std::to_string(StatusKib("VmHWM") - before);
      ssize_t ignored = ::write(fds[1], report.data(), report.size());
      (void)ignored;
      ::_exit(0);
    }
    ::close(fds[1]);
    char buffer[64] = {};
    ssize_t got = ::read(fds[0], buffer, sizeof buffer - 1);
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_GT(got, 0);
    int code = -1;
    long grown_kib = -1;
    ASSERT_EQ(std::sscanf(buffer, "%d %ld", &code, &grown_kib), 2) << buffer;
    EXPECT_EQ(code, again ? 1 : 0);
    EXPECT_GE(grown_kib, 0);
    EXPECT_LT(grown_kib, 48 * 1024) << "KiB grown";
    std::printf("import of %d rows (%s): resident memory grew by %ld KiB\n", kRows,
                again ? "refused" : "added", grown_kib);
  }
  EXPECT_EQ(ReadPosts("KUNDER").size(), static_cast<size_t>(kRows));
}

}  // namespace
}  // namespace keyrental::admin::repair::testing
