/*
 * Wraps the core UTF-8 functions for the launcher and adds two repairs for text that may be
 * broken: lossy replaces malformed bytes, and drop_cut_tail removes a character split by a size
 * limit.
 */
#include "apps/belmuth-launcher/utf8.h"

#include "native/core/utf8.h"

namespace orvane::launcher::utf8 {

// A length of 0 means no valid sequence starts at pos, and cp is then left untouched.
std::size_t decode(std::string_view s, std::size_t pos, char32_t& cp) {
  const auto c = decode_utf8(s, pos);
  if (!c) return 0;
  cp = c->code_point;
  return c->length;
}

void append(std::string& out, char32_t cp) { append_utf8(out, cp); }

bool is_valid(std::string_view bytes) { return is_valid_utf8(bytes); }

std::string lossy(std::string_view bytes) {
  if (is_valid(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t pos = 0; pos < bytes.size();) {
    char32_t cp;
    const std::size_t len = decode(bytes, pos, cp);
    if (len > 0) {
      out.append(bytes.substr(pos, len));
      pos += len;
      continue;
    }
    // U+FFFD in UTF-8. For "a", E2, 82, "b" the result is "a", one replacement, "b".
    out += "\xEF\xBF\xBD";
    // One replacement for a lead byte and the continuation bytes that follow it.
    ++pos;
    while (pos < bytes.size() && (static_cast<unsigned char>(bytes[pos]) & 0xC0) == 0x80) ++pos;
  }
  return out;
}

std::string_view drop_cut_tail(std::string_view bytes) {
  // A sequence is at most 4 bytes: look back over at most 3 continuation bytes for its lead.
  std::size_t back = 0;
  while (back < 3 && back < bytes.size() &&
         (static_cast<unsigned char>(bytes[bytes.size() - 1 - back]) & 0xC0) == 0x80) {
    ++back;
  }
  // Empty input, or up to three continuation bytes with no lead, comes back unchanged.
  if (back == bytes.size()) return bytes;
  const std::size_t lead_pos = bytes.size() - 1 - back;
  const auto lead = static_cast<unsigned char>(bytes[lead_pos]);
  std::size_t need = 1;
  if ((lead & 0xE0) == 0xC0) need = 2;
  else if ((lead & 0xF0) == 0xE0) need = 3;
  else if ((lead & 0xF8) == 0xF0) need = 4;
  // E2 82 has back 1 and need 3, so 2 < 3 drops both bytes; E2 82 AC is complete and stays.
  if (lead >= 0xC0 && back + 1 < need) return bytes.substr(0, lead_pos);
  return bytes;
}

}  // namespace orvane::launcher::utf8
