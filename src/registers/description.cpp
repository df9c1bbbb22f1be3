/*
 * Moves register descriptions from their file bytes or a readable layout into one decoded struct,
 * and checks that its numbers can be worked with. BuildDescription copies counts, widths and part
 * numbers without judging them, so CheckDescription has to pass before code loops up to
 * field_count, key_count or part_count. CheckKeyLength comes after that, since it needs the key
 * length of the index, which the description does not hold.
 */
#include "registers/description.h"

#include <algorithm>

namespace keyrental::registers {
namespace {

std::string Num(int value) { return std::to_string(value); }

}  // namespace

RegisterDescription DecodeDescription(std::string_view bytes) {
  return codec::DecodeDescription(codec::AsBytes(bytes)).value;
}

// Each field takes one byte beyond its width. UTREG's widths 9, 4, 6 and 6 give 4 + 10 + 5 + 7 + 7
// = 33.
int StoredPostLength(const RegisterDescription& d) {
  int length = kPostHeaderSize;
  for (int i = 1; i <= d.field_count; ++i) length += d.Width(i) + 1;
  return length;
}

// The order matters: both counts are checked before the loops that use them as limits, and the
// widths before they are summed. The first fault ends the check.
std::string CheckDescription(const RegisterDescription& d) {
  // Messages are shown after the register name, in the layer's own language.
  if (d.key_count < 1 || d.key_count > kMaxKeys) {
    return "ANTAL NYCKLAR " + Num(d.key_count) + " (1-30)";
  }
  if (d.field_count < 1 || d.field_count > kMaxFields) {
    return "ANTAL F\x8ELT " + Num(d.field_count) + " (1-60)";
  }
  for (int i = 1; i <= d.field_count; ++i) {
    if (d.Width(i) < 0 || d.Width(i) > kMaxFieldWidth) {
      return "BREDD F\x8ELT " + Num(i) + ": " + Num(d.Width(i)) + " (0-80)";
    }
  }
  // Widths that pass one by one can still add up to too much: 60 fields of 80 give 4 + 60 * 81 =
  // 4864.
  if (StoredPostLength(d) > kStoredPostSize) {
    return "POSTL\x8ENGD " + Num(StoredPostLength(d)) + " (H\x99GST 4804)";
  }
  for (int k = 1; k <= d.key_count; ++k) {
    const KeyDefinition& key = d.Key(k);
    std::string where = "NYCKEL " + Num(k);
    if (key.part_count < 1 || key.part_count > kMaxParts) {
      return where + ": ANTAL DELAR " + Num(key.part_count) + " (1-10)";
    }
    for (int p = 1; p <= key.part_count; ++p) {
      int field = key.part_field[p - 1];
      if (field < 1 || field > d.field_count) {
        return where + " DEL " + Num(p) + ": F\x8ELT " + Num(field) + " (1-" +
               Num(d.field_count) + ")";
      }
      // Only a negative length is refused; a part of length 0 passes.
      if (key.part_length[p - 1] < 0) {
        return where + " DEL " + Num(p) + ": L\x8ENGD " + Num(key.part_length[p - 1]);
      }
    }
  }
  return "";
}

// Negative lengths count as 0 and the loop stops at the size of the part table, so a bad
// part_count cannot lead it past the array. NYCKREG key 2 has parts 21 + 9 = 30, just at the cap.
int KeyTextLength(const RegisterDescription& d, int k) {
  const KeyDefinition& key = d.Key(k);
  int sum = 0;
  for (int p = 0; p < key.part_count && p < kMaxParts; ++p) sum += std::max<int>(0, key.part_length[p]);
  return std::min(sum, kMaxKeyTextLength);
}

// The length compared is already cut to 30, so an index of 30 takes parts of whatever length. With
// an index of 20, parts 21 + 9 are reported as 30.
std::string CheckKeyLength(const RegisterDescription& d, int k, int index_key_length) {
  int length = KeyTextLength(d, k);
  if (length > index_key_length) {
    return "NYCKEL " + Num(k) + ": L\x8ENGD " + Num(length) + " (INDEX " + Num(index_key_length) + ")";
  }
  return "";
}

}  // namespace keyrental::registers

namespace keyrental::registers {

RegisterDescription BuildDescription(const RegisterLayout& layout) {
  RegisterDescription d;
  d.key_count = static_cast<int16_t>(layout.keys.size());
  d.field_count = static_cast<int16_t>(layout.fields.size());
  for (size_t i = 0; i < layout.fields.size() && i < kMaxFields; ++i) {
    const FieldLayout& f = layout.fields[i];
    d.width[i] = static_cast<int16_t>(f.width);
    // The name is cut before its size is measured below, so longest_name counts stored characters
    // and stays within 30. NYCKREG gets largest_width 50 and longest_name 11 (Beskrivning).
    d.name[i] = f.name.substr(0, kMaxFieldNameLength);
    d.type[i] = f.type;
    d.largest_width = std::max<int16_t>(d.largest_width, d.width[i]);
    d.longest_name = std::max<int16_t>(d.longest_name, static_cast<int16_t>(d.name[i].size()));
  }
  for (size_t k = 0; k < layout.keys.size() && k < kMaxKeys; ++k) {
    const KeyLayout& ks = layout.keys[k];
    KeyDefinition& key = d.key[k];
    key.upper_case = ks.upper_case ? 1 : 0;
    key.part_count = static_cast<int16_t>(ks.parts.size());
    for (size_t p = 0; p < ks.parts.size() && p < kMaxParts; ++p) {
      // The array index starts at 0, but the field number stored in it stays 1-based, as
      // CheckDescription expects.
      key.part_field[p] = static_cast<int16_t>(ks.parts[p].field);
      key.part_length[p] = static_cast<int16_t>(ks.parts[p].length);
    }
  }
  return d;
}

}  // namespace keyrental::registers
