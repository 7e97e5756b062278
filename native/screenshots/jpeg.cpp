/*
 * Finds a JPEG's frame size by hopping from marker to marker and applies the size limits to it.
 * Only marker and length fields and the frame header are read, and each index is compared with the
 * data size first.
 */
#include "native/screenshots/jpeg.h"

namespace orvane::screenshots {
namespace {

std::uint16_t big_endian16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

bool is_start_of_frame(std::uint8_t marker) {
  // C4, C8 and CC lie in the range but don't start a frame: they are the Huffman table, a reserved
  // code and the arithmetic coding table.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

bool has_jpeg_signature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

std::optional<JpegSize> jpeg_dimensions(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4 || !has_jpeg_signature(bytes)) return std::nullopt;
  const std::size_t n = bytes.size();
  std::size_t p = 2;
  for (;;) {
    if (p >= n || bytes[p] != 0xFF) return std::nullopt;
    std::size_t i = p + 1;
    while (i < n && bytes[i] == 0xFF) ++i;  // fill bytes
    if (i >= n) return std::nullopt;
    const std::uint8_t marker = bytes[i];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
      // No length follows these markers.
      p = i + 1;
      if (p + 1 >= n) return std::nullopt;
      continue;
    }
    if (i + 2 >= n) return std::nullopt;
    const std::size_t length = big_endian16(bytes, i + 1);
    // The length counts its own two bytes, so a smaller value is malformed.
    if (length < 2) return std::nullopt;
    if (is_start_of_frame(marker)) {
      // After the marker come two length bytes, one precision byte, the height at i + 4 and the
      // width at i + 6.
      if (i + 7 >= n) return std::nullopt;
      return JpegSize{big_endian16(bytes, i + 6), big_endian16(bytes, i + 4)};
    }
    // With the marker at 3 and a length of 16, the next one is expected at 20.
    p = i + 1 + length;
    if (p + 1 >= n) return std::nullopt;
  }
}

bool has_acceptable_dimensions(std::span<const std::uint8_t> bytes) {
  const auto size = jpeg_dimensions(bytes);
  if (!size || size->width == 0 || size->height == 0) return false;
  // Widened first because 65535 * 65535 overflows int.
  return static_cast<std::uint64_t>(size->width) * size->height <= kMaxPicturePixels;
}

bool is_acceptable_picture(std::span<const std::uint8_t> bytes) {
  return bytes.size() <= kMaxPictureBytes && has_jpeg_signature(bytes) && has_acceptable_dimensions(bytes);
}

}  // namespace orvane::screenshots
