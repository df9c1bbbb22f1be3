// Fixture helpers of the codec tests: byte strings written by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/layout.h"

namespace keyrental::codec::testing {

// The bytes of a string literal with embedded zeros: B("\x01\0\0\0", 4).
inline std::vector<uint8_t> B(const char* text, size_t size) {
  return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(text),
                              reinterpret_cast<const uint8_t*>(text) + size);
}
inline std::vector<uint8_t> B(const std::string& text) { return B(text.data(), text.size()); }

inline std::string S(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Little-endian 32-bit value as 4 bytes, for building damaged inputs.
inline std::string Le32(int32_t v) {
  auto u = static_cast<uint32_t>(v);
  return std::string{static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
                     static_cast<char>(u >> 24)};
}
inline std::string Le16(int16_t v) {
  auto u = static_cast<uint16_t>(v);
  return std::string{static_cast<char>(u), static_cast<char>(u >> 8)};
}

}  // namespace keyrental::codec::testing
