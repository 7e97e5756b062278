#pragma once
// The UTF-16LE text of registry values and version resources, to and from UTF-8.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

// UTF-16LE bytes to UTF-8: an odd trailing byte is ignored, unpaired surrogates become
// U+FFFD. Trailing NUL characters are kept; callers drop them as their rules say.
std::string utf16le_to_utf8(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> utf8_to_utf16le(std::string_view utf8);  // no terminating NUL

}  // namespace orvane::platform
