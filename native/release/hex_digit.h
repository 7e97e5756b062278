#pragma once
// The hex-digit test the release checks and the GitHub answers share: 0-9 and a-f in either
// letter case.

namespace orvane::release::detail {

inline bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace orvane::release::detail
