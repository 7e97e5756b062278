#pragma once
// The frame size of a JPEG picture and the checks a picture must pass before it is kept or
// handed to a decoder. Outside bytes: every read is bounds-checked, nothing is decoded.

#include <cstdint>
#include <optional>
#include <span>

namespace orvane::screenshots {

inline constexpr std::uint64_t kMaxPictureBytes = 2'097'152;     // 2 MiB
inline constexpr std::uint64_t kMaxPicturePixels = 67'108'864;   // 2^26, e.g. 8192 x 8192

struct JpegSize {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  friend bool operator==(const JpegSize&, const JpegSize&) = default;
};

// The width and height of the first start-of-frame segment (C0 to CF except C4, C8, CC),
// walking the segments from the start-of-image marker; nothing when the walk runs off the
// data or meets a byte that isn't a marker.
std::optional<JpegSize> jpeg_dimensions(std::span<const std::uint8_t> bytes);

// Starts with FF D8 FF.
bool has_jpeg_signature(std::span<const std::uint8_t> bytes);

// A frame size with both sides at least 1 and at most kMaxPicturePixels pixels.
bool has_acceptable_dimensions(std::span<const std::uint8_t> bytes);

// At most 2 MiB, the JPEG signature and acceptable dimensions.
bool is_acceptable_picture(std::span<const std::uint8_t> bytes);

}  // namespace orvane::screenshots
