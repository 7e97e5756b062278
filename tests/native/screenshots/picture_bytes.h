#pragma once
// Byte streams shaped like JPEG files for the fetcher's tests: only the markers the checks
// read, no image data.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace orvane::screenshots::testing {

using Bytes = std::vector<std::uint8_t>;

// FF, the marker, the big-endian length (payload + 2), the payload.
inline Bytes segment(std::uint8_t marker, const Bytes& payload) {
  const std::size_t length = payload.size() + 2;
  Bytes out(4 + payload.size());
  out[0] = 0xFF;
  out[1] = marker;
  out[2] = static_cast<std::uint8_t>(length >> 8);
  out[3] = static_cast<std::uint8_t>(length);
  std::copy(payload.begin(), payload.end(), out.begin() + 4);
  return out;
}

// A start-of-frame segment: precision 8, height, width, three components.
inline Bytes frame(std::uint8_t marker, std::uint16_t width, std::uint16_t height) {
  return segment(marker, {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                          static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 3, 1, 0x22, 0, 2,
                          0x11, 1, 3, 0x11, 1});
}

// SOI, APP0, SOF0 and EOI; padded inside a comment segment chain to `total` bytes when asked.
inline Bytes jpeg(std::uint16_t width, std::uint16_t height, std::size_t total = 0) {
  Bytes out{0xFF, 0xD8};
  const Bytes app0 = segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  out.insert(out.end(), app0.begin(), app0.end());
  const Bytes sof = frame(0xC0, width, height);
  out.insert(out.end(), sof.begin(), sof.end());
  out.push_back(0xFF);
  out.push_back(0xD9);
  if (total > out.size()) out.resize(total, 0x00);  // data after the frame is never read
  return out;
}

inline std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace orvane::screenshots::testing
