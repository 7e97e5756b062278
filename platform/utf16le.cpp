/*
 * Converts text between UTF-16LE bytes and UTF-8 by way of single code points. Units are put
 * together and split byte by byte, low byte first, so neither the host's byte order nor the
 * input's alignment matters. Faulty input is replaced with U+FFFD and conversion goes on, so
 * neither direction reports an error.
 */
#include "platform/utf16le.h"

#include "native/core/utf8.h"

namespace orvane::platform {

std::string utf16le_to_utf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t i) { return static_cast<std::uint32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
  auto put = [&](std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  };
  for (std::size_t i = 0; i < units; ++i) {
    auto u = unit(i);
    // The bound is tested before the next unit is read, so a high half at the very end falls
    // through to U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      put(0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      put(0xFFFD);
    } else {
      put(u);
    }
  }
  return out;
}

std::vector<std::uint8_t> utf8_to_utf16le(std::string_view text) {
  std::vector<std::uint8_t> out;
  auto push = [&](std::uint32_t u) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  };
  for (std::size_t i = 0; i < text.size();) {
    // A byte that starts no character becomes U+FFFD.
    const Utf8Step step = decode_utf8_step(text, i);
    const std::uint32_t cp = step.code_point.value_or(U'\uFFFD');
    i += step.length;
    if (cp >= 0x10000) {
      // The reverse split: 0x1F600 leaves 0xF600, whose top bits 0x3D give D83D and low ten bits
      // 0x200 give DE00.
      push(0xD800 + ((cp - 0x10000) >> 10));
      push(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      push(cp);
    }
  }
  return out;
}

}  // namespace orvane::platform
