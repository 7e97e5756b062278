/*
 * Shortens UTF-8 text to a byte limit without splitting a character.
 */
#include "native/release/unicode_text.h"

#include "native/core/utf8.h"

namespace orvane::release {

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = 0;
  // With a limit of 2, "aéb" gives "a", because "é" would end at byte 3.
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t next = pos + decode_utf8_step(text, pos).length;
    if (next > max_bytes) break;
    end = pos = next;
  }
  return text.substr(0, end);
}

std::string cut_with_ellipsis(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::string out(utf8_prefix(text, max_bytes));
  // The ellipsis comes on top of the limit, adding three bytes.
  out += kEllipsis;
  return out;
}

}  // namespace orvane::release
