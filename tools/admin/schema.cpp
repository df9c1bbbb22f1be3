// The schema format of keyrental-admin create (see admin.h).
#include <cctype>
#include <charconv>
#include <optional>
#include <sstream>

#include "admin.h"
#include "text/cp437.h"

namespace keyrental::admin {
namespace {

using registers::FieldLayout;
using registers::KeyPart;
using registers::KeyLayout;
using registers::RegisterLayout;

// Splits a line into words; "..." is one word (no escapes inside).
bool SplitWords(std::string_view line, std::vector<std::string>& words, std::string& error) {
  // Scans left to right, one word or one skipped blank per pass. A closing quote ends its word
  // even without a blank after it, so "A B":5 becomes the two words A B and :5, while "A B:5"
  // stays one word.
  size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    // A "#" inside quotes never gets here, because the quote branch jumps past the closing quote.
    if (line[i] == '#') break;
    if (line[i] == '"') {
      size_t end = line.find('"', i + 1);
      if (end == std::string_view::npos) {
        error = "unclosed quote";
        return false;
      }
      words.emplace_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    // A bare word also stops at "#", so 20#note yields 20 and the rest is dropped on the next
    // pass.
    size_t end = i;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) &&
           line[end] != '#') {
      ++end;
    }
    words.emplace_back(line.substr(i, end - i));
    i = end;
  }
  return true;
}

// The whole text must be a decimal integer. "12x", "+5", an empty text and a value too large for
// int give nullopt; "-3" gives -3, so callers check the range themselves.
std::optional<int> Number(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Appends the field after every check has passed, so a refused line leaves layout.fields as it
// was.
bool ParseField(const std::vector<std::string>& words, RegisterLayout& layout, std::string& error) {
  if (words.size() < 3 || words.size() > 4) {
    error = "expected: field NAME WIDTH [TYPE]";
    return false;
  }
  FieldLayout field;
  // Converted before the length check, so the limit counts CP437 characters and not UTF-8 bytes:
  // "ä" is two bytes in the schema but counts as one here.
  field.name = text::Utf8ToCp437(words[1]);
  if (field.name.empty() || field.name.size() > registers::kMaxFieldNameLength) {
    error = "field name must have 1 to 30 characters";
    return false;
  }
  if (field.name.find(':') != std::string::npos) {
    error = "field name \"" + words[1] + "\" holds \":\", which separates a key part's length";
    return false;
  }
  if (Number(field.name)) {
    error = "field name \"" + words[1] + "\" is a number; key parts could not name it";
    return false;
  }
  for (const FieldLayout& other : layout.fields) {
    if (other.name == field.name) {
      error = "field \"" + words[1] + "\" defined twice";
      return false;
    }
  }
  std::optional<int> width = Number(words[2]);
  if (!width || *width < 0 || *width > registers::kMaxFieldWidth) {
    error = "width \"" + words[2] + "\" is not a number from 0 to 80";
    return false;
  }
  field.width = *width;
  if (words.size() == 4) {
    std::string type = words[3];
    if (type.size() != 1 || std::string("SIRDsird").find(type[0]) == std::string::npos) {
      error = "type \"" + type + "\" is not S, I, R or D";
      return false;
    }
    field.type = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
  }
  layout.fields.push_back(field);
  return true;
}

// FIELD or FIELD:LENGTH.
bool ParsePart(const std::string& word, const RegisterLayout& layout, KeyPart& part,
               std::string& error) {
  // ParseField refuses names with ":", so the last colon can only introduce a length.
  size_t colon = word.rfind(':');
  std::string field_text = colon == std::string::npos ? word : word.substr(0, colon);
  int field = 0;
  // A number is tried before a name; ParseField refuses numeric names, so the two cannot collide.
  if (std::optional<int> n = Number(field_text)) {
    field = *n;
  } else {
    std::string name = text::Utf8ToCp437(field_text);
    // Names are compared with case. They are unique, so at most one field matches, and 0 still
    // means none because fields count from 1.
    for (size_t i = 0; i < layout.fields.size(); ++i) {
      if (layout.fields[i].name == name) field = static_cast<int>(i) + 1;
    }
    if (field == 0) {
      error = "no field named \"" + field_text + "\" above this line";
      return false;
    }
  }
  if (field < 1 || field > static_cast<int>(layout.fields.size())) {
    error = "field " + std::to_string(field) + " is not defined above this line";
    return false;
  }
  part.field = field;
  // Without ":LENGTH" the part takes the full width, so a field of width 12 gives length 12. A
  // colon with nothing after it is an error, not the default.
  part.length = layout.fields[field - 1].width;
  if (colon != std::string::npos) {
    std::optional<int> length = Number(word.substr(colon + 1));
    if (!length || *length < 0 || *length > registers::kMaxKeyTextLength) {
      error = "part length in \"" + word + "\" is not a number from 0 to 30";
      return false;
    }
    part.length = *length;
  }
  return true;
}

bool ParseKey(const std::vector<std::string>& words, RegisterLayout& layout, std::string& error) {
  KeyLayout key;
  key.duplicates = true;
  for (size_t i = 1; i < words.size(); ++i) {
    // The flags may stand anywhere after "key", in any case. Quotes are gone by now, so a field
    // named "upper" has to be given by number or with a length, as in upper:5.
    std::string flag = Lower(words[i]);
    if (flag == "upper") {
      key.upper_case = true;
    } else if (flag == "unique") {
      key.duplicates = false;
    } else {
      KeyPart part;
      if (!ParsePart(words[i], layout, part, error)) return false;
      key.parts.push_back(part);
    }
  }
  if (key.parts.empty() || key.parts.size() > registers::kMaxParts) {
    error = "a key has 1 to 10 parts";
    return false;
  }
  layout.keys.push_back(key);
  return true;
}

}  // namespace

bool ParseSchema(std::string_view text, RegisterLayout& layout, std::string& error) {
  // The caller's old layout is discarded at once; after a failure it holds what was parsed before
  // the faulty line.
  layout = RegisterLayout{};
  std::istringstream lines{std::string(text)};
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> words;
    std::string reason;
    bool ok = SplitWords(line, words, reason);
    // Blank and comment lines give no words and are skipped, but they still count in the line
    // number.
    if (ok && !words.empty()) {
      std::string statement = Lower(words[0]);
      if (statement == "field") {
        ok = ParseField(words, layout, reason);
      } else if (statement == "key") {
        ok = ParseKey(words, layout, reason);
      } else {
        reason = "unknown statement \"" + words[0] + "\" (field or key)";
        ok = false;
      }
    }
    if (!ok) {
      error = "line " + std::to_string(number) + ": " + reason;
      return false;
    }
  }
  // The checks from here on concern the schema as a whole, so their messages carry no line number.
  if (layout.fields.empty() || layout.fields.size() > registers::kMaxFields) {
    error = "a register has 1 to 60 fields (this schema has " + std::to_string(layout.fields.size()) +
            ")";
    return false;
  }
  if (layout.keys.empty() || layout.keys.size() > registers::kMaxKeys) {
    error = "a register has 1 to 30 keys (this schema has " + std::to_string(layout.keys.size()) + ")";
    return false;
  }
  // The field limits alone do not guarantee a fit: 60 fields of width 80 need 4 + 60 * 81 = 4864
  // bytes, above 4804, while 59 of them need 4783.
  registers::RegisterDescription description = registers::BuildDescription(layout);
  if (registers::StoredPostLength(description) > registers::kStoredPostSize) {
    error = "the fields need " + std::to_string(registers::StoredPostLength(description)) +
            " bytes per post; at most 4804 fit (4 + the sum of width + 1)";
    return false;
  }
  return true;
}

std::string FormatSchema(const RegisterLayout& layout) {
  auto quoted = [](const std::string& cp437) {
    std::string utf8 = text::Cp437ToUtf8(cp437);
    return utf8.find(' ') == std::string::npos ? utf8 : "\"" + utf8 + "\"";
  };
  std::string text;
  for (const FieldLayout& field : layout.fields) {
    text += "field " + quoted(field.name) + " " + std::to_string(field.width) + " " +
            std::string(1, field.type) + "\n";
  }
  for (const KeyLayout& key : layout.keys) {
    text += "key";
    for (const KeyPart& part : key.parts) {
      const std::string& name = layout.fields[part.field - 1].name;
      // A name with a blank is written as its field number, since SplitWords would cut "A B":5 in
      // two after the quote. The length is always written, which also keeps a field named "upper"
      // from being read back as the flag.
      std::string field = name.find(' ') == std::string::npos ? quoted(name)
                                                              : std::to_string(part.field);
      text += " " + field + ":" + std::to_string(part.length);
    }
    if (key.upper_case) text += " upper";
    if (!key.duplicates) text += " unique";
    text += "\n";
  }
  return text;
}

}  // namespace keyrental::admin
