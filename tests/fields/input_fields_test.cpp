// Input fields driven by scripted keys: the line editor's rules, the text,
// yes/no, integer, real and date fields, and the plain key read.
#include "screen/input_fields.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "fields_fixture.h"
#include "platform/keys.h"
#include "platform/program_exit.h"
#include "screen/input_values.h"
#include "text/cp437.h"

namespace keyrental::screen::testing {
namespace {

// Script pieces: ordinary bytes as a string, extended keys as 0 + scan.
const std::string kEnter = "\r";
const std::string kEsc = "\x1b";
// In the line editor this byte moves the cursor one place right instead of entering anything;
// kCtrlO below is its counterpart to the left.
const std::string kTab = "\t";
const std::string kBack = "\b";
const std::string kCtrlO = "\x0f";
// The braces build a string of exactly two bytes. Going through a C string would stop at the
// leading zero and lose the scan code, and the zero has to survive the later concatenations with
// +.
std::string Ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }
const std::string kRight = Ext(platform::kScanRight);
const std::string kDown = Ext(platform::kScanDown);
const std::string kUp = Ext(platform::kScanUp);

// The text field of the tests: label "Namn: " at (1,5), field from column 7.
constexpr int kRow = 5;
// "Namn: " takes six columns from column 1, so a field placed with kAfterLabel starts at 1 + 6 =
// 7.
constexpr int kFieldColumn = 7;

// The bytes in `keys` and `expected` are code page 437, one byte per character. `accept_any`
// decides what a leaving key such as Down does with typed text: true commits it, false gives the
// initial text back.
struct TextCase {
  const char* name;
  std::string keys;
  bool accept_any;
  std::string expected;
  KeyCode expected_key;
  int beeps;
};

// Google Test builds a new fixture for each case, so the beep count, the key script and the page
// start afresh and the cases can't affect one another.
class TextFieldTest : public FieldsTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextFieldTest, EditsNilssonByTheRules) {
  const TextCase& c = GetParam();
  // The whole script is queued before the call, since ReadTextField doesn't return until a leaving
  // key is read.
  console_.Bytes(c.keys);
  KeyCode key = 0;
  std::string text =
      ReadTextField(1, kRow, "Namn: ", kAfterLabel, kAfterLabel, "Nilsson", 20, false,
                    kMarkUnderscores, c.accept_any, key);
  EXPECT_EQ(text, c.expected) << c.name;
  EXPECT_EQ(key, c.expected_key) << c.name;
  EXPECT_EQ(console_.beeps(), c.beeps) << c.name;
  // An empty script shows that the field left on the last key given. Had it left earlier, the text
  // could still match by chance while keys remained unread.
  EXPECT_EQ(console_.keys_left(), 0u) << c.name;
  // The value stays visible without the marker; the label before it.
  EXPECT_EQ(PageAt(1, kRow, 6), "Namn: ");
  // Padding is counted from the code page bytes, where one byte is one column; after conversion to
  // UTF-8 a letter such as "Å" would count as two. "\x8Fke \x94" has 5 bytes and so expects 15
  // blanks. Blanks rather than underscores also prove that the marker was wiped.
  EXPECT_EQ(PageAt(kFieldColumn, kRow, 20),
            text::Cp437ToUtf8(c.expected) + std::string(20 - c.expected.size(), ' '))
      << c.name;
}

// The start is "Nilsson" with the cursor on "N". A character as first key replaces the text; after
// any other first key, characters are inserted: two Tabs put the cursor after "Ni", so "x" gives
// "Nixlsson". Backspace deletes before the cursor, but on the first place it deletes the character
// under it, so seven empty the field and the eighth beeps. Seven Tabs reach the place after the
// last letter, and the eighth beeps.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFieldTest,
    ::testing::Values(
        TextCase{"first key replaces", "A" + kEnter, false, "A", kKeyEnter, 0},
        TextCase{"extended key first keeps", kRight, false, "Nilsson", kKeyRight, 0},
        TextCase{"extended key first keeps, accept any", kRight, true, "Nilsson", kKeyRight, 0},
        TextCase{"tab tab x inserts", kTab + kTab + "x" + kEnter, false, "Nixlsson", kKeyEnter, 0},
        TextCase{"backspace on first character", kBack + kEnter, false, "ilsson", kKeyEnter, 0},
        TextCase{"backspace after tab deletes before cursor", kTab + kTab + kBack + kEnter, false,
                 "Nlsson", kKeyEnter, 0},
        TextCase{"ctrl-o moves left", kTab + kTab + kCtrlO + "y" + kEnter, false, "Nyilsson",
                 kKeyEnter, 0},
        // Ctrl-O was the first key, so "Z" no longer replaces: it is inserted.
        TextCase{"ctrl-o on first place beeps", kCtrlO + "Z" + kEnter, false, "ZNilsson",
                 kKeyEnter, 1},
        TextCase{"tab past the end beeps", std::string(8, '\t') + "!" + kEnter, false, "Nilsson!",
                 kKeyEnter, 1},
        TextCase{"esc gives the initial text", "Bo" + kEsc, false, "Nilsson", kKeyEsc, 0},
        TextCase{"esc gives the initial text, accept any", "Bo" + kEsc, true, "Nilsson", kKeyEsc, 0},
        TextCase{"other key without accept any gives the initial", "Bo" + kDown, false, "Nilsson",
                 kKeyDown, 0},
        TextCase{"other key with accept any commits", "Bo" + kDown, true, "Bo", kKeyDown, 0},
        TextCase{"single blank is the empty text", " " + kEnter, false, "", kKeyEnter, 0},
        TextCase{"two blanks stay", "  " + kEnter, false, "  ", kKeyEnter, 0},
        TextCase{"control bytes are ignored", "A\x01\x7f" + kEnter, false, "A", kKeyEnter, 0},
        TextCase{"swedish letters enter", "\x8F" "ke \x94" + kEnter, false, "\x8F" "ke \x94",
                 kKeyEnter, 0},
        // Every letter of the code page enters beside the Swedish ones.
        TextCase{"other cp437 letters enter too", "Andr\x82 M\x81ller \xE1\xA4" + kEnter, false,
                 "Andr\x82 M\x81ller \xE1\xA4", kKeyEnter, 0},
        // A frame or symbol glyph beeps and enters nothing; as an ignored
        // byte it still counts as the first key: "a" is inserted.
        TextCase{"frame and symbol glyphs beep", "\xCD\x9C" "a" + kEnter, false, "aNilsson", kKeyEnter,
                 2},
        TextCase{"empty by backspaces", std::string(7, '\b') + kBack + kEnter, false, "",
                 kKeyEnter, 1}),
    [](const ::testing::TestParamInfo<TextCase>& param) {
      // Google Test allows only letters, digits and underscores in these names and requires them
      // to be unique, so two case names must not differ in punctuation alone. "tab tab x inserts"
      // becomes "tab_tab_x_inserts".
      std::string name = param.param.name;
      for (char& ch : name) {
        // Without the cast a char above 127 may be negative, for which isalnum is undefined.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// EditLine itself empties the text on Esc, whereas ReadTextField returns the initial text. Code
// that calls EditLine directly must therefore keep its own copy if it wants the old value back.
TEST_F(FieldsTest, LineEditorEscEmptiesTheText) {
  console_.Bytes("ab" + kEsc);
  std::string text = "Nilsson";
  EXPECT_EQ(EditLine(3, 3, 20, text, kMarkUnderscores, true), kKeyEsc);
  EXPECT_EQ(text, "");
}

TEST_F(FieldsTest, LineEditorShowsCursorOnlyWhileEditing) {
  // Starting from a hidden cursor means that a visible one on the console can come only from
  // EditLine.
  HideCursor();
  bool visible_during_edit = false;
  console_.Bytes(kEnter);
  std::string text = "x";
  EditLine(3, 3, 5, text, kMarkUnderscores, true);
  visible_during_edit = console_.cursor().visible;  // presented before the key read
  EXPECT_TRUE(visible_during_edit);
  // CursorVisible asks the toolkit, while console_.cursor() still holds what was last presented.
  // The two differ here because the cursor is hidden again after the last key, with nothing
  // presented since.
  EXPECT_FALSE(CursorVisible());
  // Editing starts on the first character of "x", not after it.
  EXPECT_EQ(console_.cursor().column, 3);
  EXPECT_EQ(console_.cursor().row, 3);
}

TEST_F(FieldsTest, FullFieldBeepsButFirstKeyIsAlwaysTaken) {
  // Maximum 3 with a longer initial text: the first key still replaces it;
  // the fourth character beeps.
  console_.Bytes("abcd" + kEnter);
  KeyCode key = 0;
  // The limit of 3 applies to typing, not to the initial text: "a" clears the seven letters, "b"
  // and "c" fill the field, "d" beeps and is dropped, and Enter returns "abc".
  std::string text = ReadTextField(1, kRow, "", 1, kRow, "Nilsson", 3, false, kMarkUnderscores,
                                   false, key);
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(console_.beeps(), 1);
}

TEST_F(FieldsTest, FirstKeyMarksTheWholeFieldBeforeTyping) {
  console_.Bytes("A");
  KeyCode key = 0;
  // The page is presented before every key read; the second read sees the
  // field after "A": the old text replaced by underscores.
  EXPECT_THROW(ReadTextField(1, kRow, "Namn: ", kAfterLabel, kAfterLabel, "Nilsson", 10, false,
                             kMarkUnderscores, false, key),
               platform::ScriptConsole::ScriptExhausted);
  // Row reads the last presented screen, which is what the user would see while the second key is
  // awaited. The label's 6 columns, "A" and 9 underscores make 16, so the marker covers the full
  // width of 10.
  EXPECT_EQ(console_.Row(kRow).substr(0, 16), "Namn: A_________");
  EXPECT_EQ(console_.cursor().column, kFieldColumn + 1);
}

TEST_F(FieldsTest, BackspaceMarksTheFreedCell) {
  // Three Tabs put the cursor on the fourth letter, so Backspace removes the "l" before it. The
  // rest moves left to "Nisson", the cursor lands on the third place (column 9), and four
  // underscores fill the width of 10.
  console_.Bytes(kTab + kTab + kTab + kBack);
  KeyCode key = 0;
  EXPECT_THROW(ReadTextField(1, kRow, "Namn: ", kAfterLabel, kAfterLabel, "Nilsson", 10, false,
                             kMarkUnderscores, false, key),
               platform::ScriptConsole::ScriptExhausted);
  EXPECT_EQ(console_.Row(kRow).substr(0, 16), "Namn: Nisson____");
  EXPECT_EQ(console_.cursor().column, kFieldColumn + 2);
}

TEST_F(FieldsTest, CtrlCEndsTheProgramWithCodeZero) {
  console_.Bytes("ab\x03");
  KeyCode key = 0;
  try {
    ReadTextField(1, kRow, "Namn: ", kAfterLabel, kAfterLabel, "", 10, false, kMarkUnderscores,
                  true, key);
    // Reached only if the field returns normally; without it the test would pass although no exit
    // was thrown.
    FAIL() << "Ctrl-C did not end the program";
  } catch (const platform::ProgramExit& exit) {
    EXPECT_EQ(exit.code, 0);
  }
  // The exit leaves the editor as an exception, so the cursor has to be hidden on that path as
  // well as on a normal return.
  EXPECT_FALSE(CursorVisible());
}

TEST_F(FieldsTest, LabelAndFieldPositions) {
  console_.Bytes("x" + kEnter);
  KeyCode key = 0;
  // Explicit coordinates let the field stand on another row than its label; kAfterLabel ties the
  // two together.
  ReadTextField(4, 2, "Kod: ", 20, 9, "", 5, false, kMarkUnderscores, false, key);
  EXPECT_EQ(PageAt(4, 2, 5), "Kod: ");
  EXPECT_EQ(PageAt(20, 9, 5), "x    ");
}

// --------------------------------------------------------------- yes / no

struct YesNoCase {
  std::string keys;
  // Holds the letter in the case it was typed, or the empty initial answer when Esc leaves the
  // field.
  std::string expected;
  int beeps;
};

class YesNoTest : public FieldsTest, public ::testing::WithParamInterface<YesNoCase> {};

TEST_P(YesNoTest, AcceptsOnlyJAndN) {
  const YesNoCase& c = GetParam();
  console_.Bytes(c.keys);
  KeyCode key = 0;
  // The `true` after the length of 1 selects the yes/no mode. It appends " (J/N): " to the label,
  // so 12 + 8 = 20 columns come before the field and the answer stands in column 21.
  std::string answer = ReadTextField(1, 7, "St\x84mmer allt", kAfterLabel, kAfterLabel, "", 1,
                                     true, kMarkBlanks, false, key);
  EXPECT_EQ(answer, c.expected) << c.keys;
  EXPECT_EQ(console_.beeps(), c.beeps) << c.keys;
  EXPECT_EQ(PageAt(1, 7, 20), "Stämmer allt (J/N): ");
  // An empty answer still occupies a page cell, which reads as one blank.
  EXPECT_EQ(PageAt(21, 7, 1), c.expected.empty() ? " " : c.expected);
}

// Enter on an empty, blank or wrong answer beeps once and the field asks again. In the case with
// "x", the later "N" replaces it rather than being added. Esc gets out without a valid answer,
// even after two refusals.
INSTANTIATE_TEST_SUITE_P(Cases, YesNoTest,
                         ::testing::Values(YesNoCase{"j" + kEnter, "j", 0},
                                           YesNoCase{"J" + kEnter, "J", 0},
                                           YesNoCase{"n" + kEnter, "n", 0},
                                           YesNoCase{"N" + kEnter, "N", 0},
                                           YesNoCase{kEnter + "j" + kEnter, "j", 1},
                                           YesNoCase{"x" + kEnter + "N" + kEnter, "N", 1},
                                           YesNoCase{" " + kEnter + "n" + kEnter, "n", 1},
                                           YesNoCase{kEnter + kEnter + kEsc, "", 2}));

// --------------------------------------------------------------- integers

struct IntegerCase {
  std::string keys;
  // Both limits are inclusive: with 1 to 99, the cases "1" and "99" are accepted while "0" and
  // "100" beep.
  int32_t minimum, maximum;
  int32_t expected;
  KeyCode expected_key;
  int beeps;
};

class IntegerFieldTest : public FieldsTest, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(IntegerFieldTest, LimitsAndLowSixteenBits) {
  const IntegerCase& c = GetParam();
  console_.Bytes(c.keys);
  KeyCode key = 0;
  // The initial value 5 is what comes back on Esc or when the field is emptied.
  int32_t value = ReadIntegerField(1, 3, "Antal: ", kAfterLabel, kAfterLabel, 5, c.minimum,
                                   c.maximum, 6, kMarkUnderscores, true, key);
  EXPECT_EQ(value, c.expected) << c.keys;
  EXPECT_EQ(key, c.expected_key) << c.keys;
  EXPECT_EQ(console_.beeps(), c.beeps) << c.keys;
  EXPECT_EQ(console_.keys_left(), 0u);
}

// The number is cut to its low sixteen bits, read as signed, before the limits are checked. 70000
// - 65536 = 4464 passes the wide limits but beeps for 1 to 99, and 65535 becomes -1. A "$" starts
// a hexadecimal number: $1B = 16 + 11 = 27. A leading blank is accepted, a trailing one refused.
// With any key accepted, Down checks the value just as Enter does, so 170 beeps and the field
// stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerFieldTest,
    ::testing::Values(IntegerCase{"42" + kEnter, 1, 99, 42, kKeyEnter, 0},
                      IntegerCase{"0" + kEnter + kEsc, 1, 99, 5, kKeyEsc, 1},
                      IntegerCase{"100" + kEnter + kEsc, 1, 99, 5, kKeyEsc, 1},
                      IntegerCase{"abc" + kEnter + kEsc, 1, 99, 5, kKeyEsc, 1},
                      IntegerCase{"0" + kEnter + "99" + kEnter, 1, 99, 99, kKeyEnter, 1},
                      IntegerCase{"1" + kEnter, 1, 99, 1, kKeyEnter, 0},
                      IntegerCase{kBack + kEnter, 1, 99, 5, kKeyEnter, 0},  // empty = initial
                      IntegerCase{"70000" + kEnter, -32768, 32767, 4464, kKeyEnter, 0},
                      IntegerCase{"70000" + kEnter + kEsc, 1, 99, 5, kKeyEsc, 1},
                      IntegerCase{"65535" + kEnter, -32768, 32767, -1, kKeyEnter, 0},
                      IntegerCase{"-7" + kEnter, -32768, 32767, -7, kKeyEnter, 0},
                      IntegerCase{"$1B" + kEnter, 0, 99, 27, kKeyEnter, 0},
                      IntegerCase{" 42" + kEnter, 0, 99, 42, kKeyEnter, 0},
                      IntegerCase{"42 " + kEnter + kEsc, 0, 99, 5, kKeyEsc, 1},
                      IntegerCase{"17" + kDown, 1, 99, 17, kKeyDown, 0},  // accept any key
                      IntegerCase{"170" + kDown + kEsc, 1, 99, 5, kKeyEsc, 1},
                      IntegerCase{kRight, 1, 99, 5, kKeyRight, 0}));

TEST_F(FieldsTest, IntegerFieldRetriesFromTheInitialValue) {
  console_.Bytes("abc" + kEnter + kTab + "1" + kEnter);
  KeyCode key = 0;
  // After the beep the edit starts again from "5": Tab then "1" gives 51.
  EXPECT_EQ(ReadIntegerField(1, 3, "", 1, 3, 5, 0, 99, 3, kMarkUnderscores, false, key), 51);
  EXPECT_EQ(console_.beeps(), 1);
  EXPECT_EQ(PageAt(1, 3, 3), "51 ");
}

// Up here drops the typed 42 and returns 5, unlike the case "17" with Down above, where accepting
// any key commits the value.
TEST_F(FieldsTest, IntegerFieldWithoutAcceptAnyKeyCancelsOnOtherKeys) {
  console_.Bytes("42" + kUp);
  KeyCode key = 0;
  EXPECT_EQ(ReadIntegerField(1, 3, "", 1, 3, 5, 0, 99, 3, kMarkUnderscores, false, key), 5);
  EXPECT_EQ(key, kKeyUp);
  EXPECT_EQ(PageAt(1, 3, 3), "5  ");  // the initial value is what stays visible
}

// --------------------------------------------------------------- reals

struct RealCase {
  std::string keys;
  double expected;
  int beeps;
};

class RealFieldTest : public FieldsTest, public ::testing::WithParamInterface<RealCase> {};

TEST_P(RealFieldTest, FixedPointAndExponentInput) {
  const RealCase& c = GetParam();
  console_.Bytes(c.keys);
  KeyCode key = 0;
  // Two decimals make the initial 2.5 appear as "2.50", and that text is what the editing keys
  // work on. The limits are -1000 to 1000.
  double value = ReadRealField(1, 3, "Pris: ", kAfterLabel, kAfterLabel, 2.5, -1000, 1000, 10, 2,
                               kMarkUnderscores, false, key);
  EXPECT_DOUBLE_EQ(value, c.expected) << c.keys;
  EXPECT_EQ(console_.beeps(), c.beeps) << c.keys;
}

// Syntax and limits are both checked at Enter. 1.5e2 = 150 lies within the limits, but 1e4 = 10000
// exceeds 1000 and beeps. An exponent without digits, a lone point and a decimal comma are refused
// too; the Esc that follows then returns 2.5. "7." and ".5" show that digits on one side of the
// point are enough.
INSTANTIATE_TEST_SUITE_P(Cases, RealFieldTest,
                         ::testing::Values(RealCase{kEnter, 2.5, 0},
                                           RealCase{"3.25" + kEnter, 3.25, 0},
                                           RealCase{"-3" + kEnter, -3, 0},
                                           RealCase{"1.5e2" + kEnter, 150, 0},
                                           RealCase{"25E-1" + kEnter, 2.5, 0},
                                           RealCase{" +.5" + kEnter, 0.5, 0},
                                           RealCase{"7." + kEnter, 7, 0},
                                           RealCase{"1e4" + kEnter + kEsc, 2.5, 1},
                                           RealCase{"abc" + kEnter + kEsc, 2.5, 1},
                                           RealCase{"1e" + kEnter + kEsc, 2.5, 1},
                                           RealCase{"." + kEnter + kEsc, 2.5, 1},
                                           RealCase{"1,5" + kEnter + kEsc, 2.5, 1},
                                           // Backspace first deletes the "2" of "2.50".
                                           RealCase{kBack + kEnter, 0.5, 0}));

TEST_F(FieldsTest, RealFieldShowsTheInitialValueWithItsDecimals) {
  // Tab moves the cursor without replacing the text, so the initial value is still on the screen
  // when the script runs out.
  console_.Bytes(kTab);  // the page is presented before the second read
  KeyCode key = 0;
  EXPECT_THROW(ReadRealField(1, 3, "Pris: ", kAfterLabel, kAfterLabel, 2.5, 0, 10, 8, 2,
                             kMarkUnderscores, false, key),
               platform::ScriptConsole::ScriptExhausted);
  // The field is 8 wide: "2.50" and four underscores, after a label of 6 columns.
  EXPECT_EQ(console_.Row(3).substr(0, 14), "Pris: 2.50____");
}

// --------------------------------------------------------------- dates

struct DateCase {
  std::string keys;
  std::string expected;
  KeyCode expected_key;
  int beeps;
};

class DateFieldTest : public FieldsTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateFieldTest, CalendarCheck) {
  const DateCase& c = GetParam();
  console_.Bytes(c.keys);
  KeyCode key = 0;
  // An empty initial date makes Esc return "", so a refused entry followed by Esc can be told from
  // an accepted one.
  std::string date = ReadDateField(1, 4, "Ange datum: ", "", true, key);
  EXPECT_EQ(date, c.expected) << c.keys;
  EXPECT_EQ(key, c.expected_key) << c.keys;
  EXPECT_EQ(console_.beeps(), c.beeps) << c.keys;
  EXPECT_EQ(console_.keys_left(), 0u);
}

// Enter runs the calendar check, but Down returns the text unchecked: "930229" passes with Down
// and beeps with Enter. The empty date is accepted. Letters can be typed and are refused first at
// Enter. "1234567" beeps twice, once for the seventh character in a field of six and once at
// Enter, because 34 is no month.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateFieldTest,
    ::testing::Values(DateCase{"920229" + kEnter, "920229", kKeyEnter, 0},
                      DateCase{"930229" + kEnter + kEsc, "", kKeyEsc, 1},
                      DateCase{"921301" + kEnter + kEsc, "", kKeyEsc, 1},
                      DateCase{"92011" + kEnter, "92011", kKeyEnter, 0},
                      DateCase{kEnter, "", kKeyEnter, 0},
                      DateCase{"000229" + kEnter, "000229", kKeyEnter, 0},
                      DateCase{"910431" + kEnter + "910430" + kEnter, "910430", kKeyEnter, 1},
                      DateCase{"911231" + kEnter, "911231", kKeyEnter, 0},
                      DateCase{"910100" + kEnter + kEsc, "", kKeyEsc, 1},
                      DateCase{"91ab01" + kEnter + kEsc, "", kKeyEsc, 1},
                      DateCase{"9201" + kEnter + kEsc, "", kKeyEsc, 1},
                      DateCase{"930229" + kDown, "930229", kKeyDown, 0},
                      DateCase{"1234567" + kEnter + kEsc, "", kKeyEsc, 2}));

TEST_F(FieldsTest, DateFieldGivesTheInitialDateBackOnEsc) {
  console_.Bytes("93" + kEsc);
  KeyCode key = 0;
  EXPECT_EQ(ReadDateField(1, 4, "Ange datum: ", "910507", true, key), "910507");
  EXPECT_EQ(PageRow(4).substr(0, 19), "Ange datum: 910507 ");
}

// Year 00 counts as a leap year. A blank may stand for the tens digit of month or day, as in "92
// 101" and "9201 1", and a day of one digit may end the text, as in "92011". With no day at all,
// "9201" fails. The empty text is invalid here although the date field accepts it, so the field's
// leave to be empty isn't part of this rule.
TEST(ShortDateRules, TwoDigitLeapYear) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {{"920229", true}, {"930229", false}, {"930228", true}, {"000229", true},
               {"960229", true}, {"921301", false}, {"920001", false}, {"920132", false},
               {"920431", false}, {"920430", true},  {"92011", true},   {"9201", false},
               {"", false},      {"92 101", true},  {"9201 1", true}};
  for (const Case& c : cases) EXPECT_EQ(IsValidShortDate(c.text), c.valid) << c.text;
}

TEST(RealTextRules, ParseAndFixedText) {
  EXPECT_EQ(FixedText(3.5, 2), "3.50");
  // 3.5 lies exactly between 3 and 4 and goes to the even neighbour, 4.
  EXPECT_EQ(FixedText(3.5, 0), "4");
  // A negative value that rounds to zero loses its minus sign; plain printf would give "-0.00".
  EXPECT_EQ(FixedText(-0.001, 2), "0.00");
  EXPECT_EQ(FixedText(-1.25, 1), "-1.2");  // round half to even as printf does
  EXPECT_FALSE(ParseRealText("").has_value());
  // The syntax is right but the value is too large for a double, which counts as no number rather
  // than as infinity.
  EXPECT_FALSE(ParseRealText("1e999").has_value());
  // The C library's strtod accepts both "inf" and the hexadecimal "0x10", so a parser built on it
  // has to rule them out itself.
  EXPECT_FALSE(ParseRealText("inf").has_value());
  EXPECT_FALSE(ParseRealText("0x10").has_value());
  // The question is about the rounded text, not the value: 0.004 shows as "0.00", while 0.005001
  // shows as "0.01".
  EXPECT_FALSE(RealShowsNonZero(0.004, 2));
  EXPECT_TRUE(RealShowsNonZero(0.005001, 2));
}

// --------------------------------------------------------------- one key

// Which bytes enter a field: the printable ASCII codes and every letter of
// code page 437 (the described å ä ö Å Ä Ö among them), nothing else: no
// control byte, no frame, block or symbol glyph.
TEST(FieldCharacters, PrintableAsciiAndEveryLetterOfTheCodePage) {
  const std::string letters = text::Utf8ToCp437(
      "\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec\u00c4\u00c5"
      "\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9\u00ff\u00d6\u00dc\u0192\u00e1\u00ed\u00f3\u00fa"
      "\u00f1\u00d1\u00aa\u00ba\u03b1\u00df\u0393\u03c0\u03a3\u03c3\u00b5\u03c4\u03a6\u0398\u03a9\u03b4"
      "\u03c6\u03b5\u207f");
  // One byte per letter: the count fails if a letter is lost or converted to several bytes.
  ASSERT_EQ(letters.size(), 51u);
  // "?" is itself printable ASCII, so the loop below couldn't notice a letter that had turned into
  // one.
  ASSERT_EQ(letters.find('?'), std::string::npos) << "each is a letter of the code page";
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<uint8_t>(byte);
    // The cast to char matches how the string stores its bytes; byte 127 falls outside both parts
    // and must be refused.
    const bool expected = (byte >= 32 && byte <= 126) || letters.find(static_cast<char>(b)) != std::string::npos;
    EXPECT_EQ(IsFieldCharacter(b), expected)
        << byte << " " << text::Cp437ToUtf8(std::string(1, static_cast<char>(b)));
  }
}

TEST_F(FieldsTest, ReadKeyCodeReturnsEnterEscAndExtendedKeys) {
  // An extended key is two bytes in the script but one result, so these six bytes answer exactly
  // four calls.
  console_.Bytes(Ext(platform::kScanF1) + kEnter + kEsc + Ext(platform::kScanCtrlHome));
  EXPECT_EQ(ReadKeyCode(), kKeyF1);
  EXPECT_EQ(ReadKeyCode(), kKeyEnter);
  EXPECT_EQ(ReadKeyCode(), kKeyEsc);
  EXPECT_EQ(ReadKeyCode(), kKeyCtrlHome);
  EXPECT_EQ(console_.beeps(), 0);
}

TEST_F(FieldsTest, ReadKeyCodeBeepsOnCharactersAndEditingKeys) {
  const std::string before = PageText();
  console_.Bytes("a" + kBack + kTab + kCtrlO + "\x01" + kEnter);
  // A single call consumes all six bytes: it passes over the five it can't return and stops at
  // Enter.
  EXPECT_EQ(ReadKeyCode(), kKeyEnter);
  EXPECT_EQ(console_.beeps(), 4);  // a, Backspace, Tab, Ctrl-O; byte 1 is ignored
  EXPECT_EQ(PageText(), before);   // nothing was written
}

}  // namespace
}  // namespace keyrental::screen::testing
