/*
 * Validates, decodes, encodes and repairs UTF-8. `check_sequence` holds the rules for a
 * well-formed sequence; `decode_utf8` and `find_utf8_fault` both rely on it, so they accept the
 * same texts. The stepping and lossy functions build on these two and move past bad bytes instead
 * of stopping. `drop_cut_utf8_tail` looks only at the last few bytes and does not validate.
 */
#include "native/core/utf8.h"

#include <fmt/format.h>

namespace orvane {
namespace {

// Checks the sequence at p (avail bytes, avail >= 1). Returns its length when well-formed;
// else sets *bad to the length of the invalid part (1..3), or to 0 when the input ends
// inside a sequence that was well-formed so far, and returns 0.
inline std::size_t check_sequence(const unsigned char* p, std::size_t avail, std::size_t* bad) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return 1;
  std::size_t width;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    width = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    width = 3;
    // The second byte's range depends on some leads: E0 and F0 raise the lower bound to refuse
    // overlong forms, ED lowers the upper bound to refuse surrogates (ED A0 80 would be U+D800),
    // and F4 stops at U+10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    width = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k < width; ++k) {
    // Bytes are checked in order, so a cut is reported only if everything before it fits. E2 82 at
    // the end of input gives 0, while E2 82 41 gives 2.
    if (k >= avail) {
      *bad = 0;
      return 0;
    }
    const unsigned char b = p[k];
    const bool ok = (k == 1) ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) {
      *bad = k;
      return 0;
    }
  }
  return width;
}

}  // namespace

std::optional<Utf8Char> decode_utf8(std::string_view text, std::size_t at) {
  if (at >= text.size()) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  std::size_t bad = 0;
  const std::size_t n = check_sequence(p, text.size() - at, &bad);
  if (n == 0) return std::nullopt;
  // The lead's payload bits go on top, then six bits from each following byte. E2 82 AC gives
  // 0x2000 | 0x80 | 0x2C = U+20AC.
  char32_t c;
  switch (n) {
    case 1: c = p[0]; break;
    case 2: c = (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F); break;
    case 3: c = (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F); break;
    default:
      c = (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
          (p[3] & 0x3F);
  }
  return Utf8Char{c, n};
}

std::optional<Utf8Fault> find_utf8_fault(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      // Copying into a word avoids an unaligned read. The mask tests the top bit of all eight
      // bytes at once; if one is set, the code below advances by a single character before trying
      // again.
      std::uint64_t w;
      __builtin_memcpy(&w, p + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t len = check_sequence(p + i, n - i, &bad);
    if (len == 0) return Utf8Fault{i, bad};
    i += len;
  }
  return std::nullopt;
}

std::string Utf8Fault::description() const {
  if (error_length == 0) return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", error_length, valid_up_to);
}

// The first byte carries the length marker and the highest bits, later bytes six bits each: U+00E9
// becomes C3 (0xC0 | 3) and A9 (0x80 | 0x29).
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

Utf8Step decode_utf8_step(std::string_view text, std::size_t at) {
  if (const auto c = decode_utf8(text, at)) return {c->code_point, c->length};
  // Length 1 even for a longer broken sequence, so its remaining bytes are examined in later
  // steps.
  return {std::nullopt, 1};
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t pos = 0; pos < bytes.size();) {
    if (const auto c = decode_utf8(bytes, pos)) {
      out.append(bytes.substr(pos, c->length));
      pos += c->length;
      continue;
    }
    // U+FFFD in UTF-8. For E2 82 41 this is added once, the loop below skips 82, and 41 is then
    // decoded as "A".
    out += "\xEF\xBF\xBD";
    // One replacement for a lead byte and the continuation bytes that follow it.
    ++pos;
    while (pos < bytes.size() && (static_cast<unsigned char>(bytes[pos]) & 0xC0) == 0x80) ++pos;
  }
  return out;
}

std::string_view drop_cut_utf8_tail(std::string_view bytes) {
  // A sequence is at most 4 bytes: look back over at most 3 continuation bytes for its lead.
  std::size_t back = 0;
  while (back < 3 && back < bytes.size() &&
         (static_cast<unsigned char>(bytes[bytes.size() - 1 - back]) & 0xC0) == 0x80) {
    ++back;
  }
  // Empty input, or up to three bytes that are all continuations, has no lead to judge. Returning
  // here also keeps the subtraction below from wrapping around.
  if (back == bytes.size()) return bytes;
  const std::size_t lead_pos = bytes.size() - 1 - back;
  const auto lead = static_cast<unsigned char>(bytes[lead_pos]);
  std::size_t need = 1;
  if ((lead & 0xE0) == 0xC0) need = 2;
  else if ((lead & 0xF0) == 0xE0) need = 3;
  else if ((lead & 0xF8) == 0xF0) need = 4;
  // For 61 E2 82, back is 1 and need is 3, so only 61 remains. With AC added, back is 2 and the
  // whole text is kept.
  if (lead >= 0xC0 && back + 1 < need) return bytes.substr(0, lead_pos);
  return bytes;
}

}  // namespace orvane
