#pragma once
// Word-at-a-time scanning inside JSON strings, for the text reader and the bounded reader's
// pre-scan. Not part of the module's interface.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvane::json::detail {

// The number of leading bytes of [p, p + n) that are plain string content: neither a
// quotation mark, a backslash nor a control character, and (when `stop_high`) not a byte of
// a multi-byte character. Eight bytes are tested at a time; of the flags a word gives, only
// the lowest is exact (a borrow may flag a byte above it), and only the lowest is used.
template <bool stop_high>
inline std::size_t plain_run(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t v;
      std::memcpy(&v, p + i, 8);
      const std::uint64_t q = v ^ (kOnes * '"');
      const std::uint64_t b = v ^ (kOnes * '\\');
      std::uint64_t stops = ((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((v - kOnes * 0x20) & ~v);
      if constexpr (stop_high) stops |= v;
      stops &= kHigh;
      if (stops) return i + static_cast<std::size_t>(std::countr_zero(stops) >> 3);
    }
  }
  for (; i < n; ++i) {
    const unsigned char c = p[i];
    if (c == '"' || c == '\\' || c < 0x20 || (stop_high && c >= 0x80)) break;
  }
  return i;
}

}  // namespace orvane::json::detail
