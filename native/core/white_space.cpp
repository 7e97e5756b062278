/*
 * Strips Unicode white space from the ends of UTF-8 text, one character at a time, until the edge
 * measures 0. The views returned point into the caller's text, so it must outlive them.
 */
#include "native/core/white_space.h"

#include "native/core/utf8.h"

namespace orvane {

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::size_t leading_white_space_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto c = decode_utf8(text, 0);
  return c && is_unicode_white_space(c->code_point) ? c->length : 0;
}

std::size_t trailing_white_space_length(std::string_view text) {
  // Accepts only a character that fills exactly the last 1, 2 or 3 bytes: a final U+00A0 (C2 A0)
  // is found at length 2, not at its lone A0.
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    const auto c = decode_utf8(text, text.size() - length);
    if (c && c->length == length) return is_unicode_white_space(c->code_point) ? length : 0;
  }
  return 0;
}

std::string_view trim_white_space_end(std::string_view text) {
  while (const auto n = trailing_white_space_length(text)) text.remove_suffix(n);
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  while (const auto n = leading_white_space_length(text)) text.remove_prefix(n);
  return trim_white_space_end(text);
}

}  // namespace orvane
