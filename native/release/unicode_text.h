#pragma once
// Small UTF-8 helpers for the text rules of release metadata: Unicode white space, control
// characters and cuts at character boundaries. Bytes that are not valid UTF-8 are read one at
// a time as "not a character" (decode_utf8_step) so that nothing here fails or reads out of
// bounds.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "native/core/utf8.h"
#include "native/core/white_space.h"

namespace orvane::release {

// The Unicode White_Space property: the one rule in native/core.
using orvane::is_unicode_white_space;

// C0 and C1 controls and DEL: U+0000..U+001F, U+007F..U+009F.
inline bool is_control_character(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The text without Unicode white space at either end.
inline std::string_view trim_unicode_white_space(std::string_view text) { return trim_white_space(text); }

// The longest prefix of `text` of at most `max_bytes` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// `text` unchanged when it has at most `max_bytes` bytes; otherwise its longest prefix of at
// most `max_bytes` bytes ending on a character boundary, followed by "…".
std::string cut_with_ellipsis(std::string_view text, std::size_t max_bytes);

inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

}  // namespace orvane::release
