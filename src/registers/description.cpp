#include "registers/description.h"

#include <algorithm>

namespace keyrental::registers {
namespace {

int16_t GetInt16(std::string_view bytes, int offset) {
  uint16_t low = static_cast<uint8_t>(bytes[offset]);
  uint16_t high = static_cast<uint8_t>(bytes[offset + 1]);
  return static_cast<int16_t>(low | (high << 8));
}

void PutInt16(std::string& bytes, int offset, int16_t value) {
  uint16_t v = static_cast<uint16_t>(value);
  bytes[offset] = static_cast<char>(v & 0xFF);
  bytes[offset + 1] = static_cast<char>(v >> 8);
}

std::string Num(int value) { return std::to_string(value); }

}  // namespace

RegisterDescription DecodeDescription(std::string_view bytes) {
  RegisterDescription d;
  d.key_count = GetInt16(bytes, kOffsetKeyCount);
  d.unused2 = GetInt16(bytes, kOffsetUnused2);
  d.field_count = GetInt16(bytes, kOffsetFieldCount);
  d.largest_width = GetInt16(bytes, kOffsetLargestWidth);
  d.longest_name = GetInt16(bytes, kOffsetLongestName);
  for (int i = 0; i < kMaxFields; ++i) {
    d.width[i] = GetInt16(bytes, kOffsetWidths + 2 * i);
    int slot = kOffsetNames + kNameSlotSize * i;
    int length = std::min<int>(static_cast<uint8_t>(bytes[slot]), kMaxFieldNameLength);
    d.name[i] = std::string(bytes.substr(slot + 1, length));
    d.type[i] = bytes[kOffsetTypes + i];
  }
  for (int j = 0; j < kUnused130Size; ++j) {
    d.unused130[j] = static_cast<uint8_t>(bytes[kOffsetUnused130 + j]);
  }
  for (int k = 0; k < kMaxKeys; ++k) {
    int slot = kOffsetKeys + kKeySlotSize * k;
    KeyDefinition& key = d.key[k];
    key.unused = static_cast<uint8_t>(bytes[slot + kKeyOffsetUnused]);
    key.upper_case = static_cast<uint8_t>(bytes[slot + kKeyOffsetUpperCase]);
    key.part_count = GetInt16(bytes, slot + kKeyOffsetPartCount);
    for (int p = 0; p < kMaxParts; ++p) {
      key.part_field[p] = GetInt16(bytes, slot + kKeyOffsetPartFields + 2 * p);
      key.part_length[p] = GetInt16(bytes, slot + kKeyOffsetPartLengths + 2 * p);
    }
  }
  return d;
}

std::string EncodeDescription(const RegisterDescription& d) {
  std::string bytes(kDescriptionSize, '\0');
  PutInt16(bytes, kOffsetKeyCount, d.key_count);
  PutInt16(bytes, kOffsetUnused2, d.unused2);
  PutInt16(bytes, kOffsetFieldCount, d.field_count);
  PutInt16(bytes, kOffsetLargestWidth, d.largest_width);
  PutInt16(bytes, kOffsetLongestName, d.longest_name);
  for (int i = 0; i < kMaxFields; ++i) {
    PutInt16(bytes, kOffsetWidths + 2 * i, d.width[i]);
    int slot = kOffsetNames + kNameSlotSize * i;
    std::string name = d.name[i].substr(0, kMaxFieldNameLength);
    bytes[slot] = static_cast<char>(name.size());
    bytes.replace(slot + 1, name.size(), name);
    bytes[kOffsetTypes + i] = d.type[i];
  }
  for (int j = 0; j < kUnused130Size; ++j) {
    bytes[kOffsetUnused130 + j] = static_cast<char>(d.unused130[j]);
  }
  for (int k = 0; k < kMaxKeys; ++k) {
    int slot = kOffsetKeys + kKeySlotSize * k;
    const KeyDefinition& key = d.key[k];
    bytes[slot + kKeyOffsetUnused] = static_cast<char>(key.unused);
    bytes[slot + kKeyOffsetUpperCase] = static_cast<char>(key.upper_case);
    PutInt16(bytes, slot + kKeyOffsetPartCount, key.part_count);
    for (int p = 0; p < kMaxParts; ++p) {
      PutInt16(bytes, slot + kKeyOffsetPartFields + 2 * p, key.part_field[p]);
      PutInt16(bytes, slot + kKeyOffsetPartLengths + 2 * p, key.part_length[p]);
    }
  }
  return bytes;
}

int StoredPostLength(const RegisterDescription& d) {
  int length = kPostHeaderSize;
  for (int i = 1; i <= d.field_count; ++i) length += d.Width(i) + 1;
  return length;
}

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
      if (key.part_length[p - 1] < 0) {
        return where + " DEL " + Num(p) + ": L\x8ENGD " + Num(key.part_length[p - 1]);
      }
    }
  }
  return "";
}

int KeyTextLength(const RegisterDescription& d, int k) {
  const KeyDefinition& key = d.Key(k);
  int sum = 0;
  for (int p = 0; p < key.part_count && p < kMaxParts; ++p) sum += std::max<int>(0, key.part_length[p]);
  return std::min(sum, kMaxKeyTextLength);
}

std::string CheckKeyLength(const RegisterDescription& d, int k, int index_key_length) {
  int length = KeyTextLength(d, k);
  if (length > index_key_length) {
    return "NYCKEL " + Num(k) + ": L\x8ENGD " + Num(length) + " (INDEX " + Num(index_key_length) + ")";
  }
  return "";
}

}  // namespace keyrental::registers

namespace keyrental::registers {

RegisterDescription BuildDescription(const RegisterLayout& spec) {
  RegisterDescription d;
  d.key_count = static_cast<int16_t>(spec.keys.size());
  d.field_count = static_cast<int16_t>(spec.fields.size());
  for (size_t i = 0; i < spec.fields.size() && i < kMaxFields; ++i) {
    const FieldLayout& f = spec.fields[i];
    d.width[i] = static_cast<int16_t>(f.width);
    d.name[i] = f.name.substr(0, kMaxFieldNameLength);
    d.type[i] = f.type;
    d.largest_width = std::max<int16_t>(d.largest_width, d.width[i]);
    d.longest_name = std::max<int16_t>(d.longest_name, static_cast<int16_t>(d.name[i].size()));
  }
  for (size_t k = 0; k < spec.keys.size() && k < kMaxKeys; ++k) {
    const KeyLayout& ks = spec.keys[k];
    KeyDefinition& key = d.key[k];
    key.upper_case = ks.upper_case ? 1 : 0;
    key.part_count = static_cast<int16_t>(ks.parts.size());
    for (size_t p = 0; p < ks.parts.size() && p < kMaxParts; ++p) {
      key.part_field[p] = static_cast<int16_t>(ks.parts[p].field);
      key.part_length[p] = static_cast<int16_t>(ks.parts[p].length);
    }
  }
  return d;
}

}  // namespace keyrental::registers
