#include "native/core/unicode_case.h"

#include "native/core/ascii_case.h"
#include "native/core/unicode.h"
#include "native/core/utf8.h"

namespace orvane {
namespace {

// The code point that ends just before `end` in valid UTF-8 text, and where it starts.
char32_t previous_code_point(std::string_view text, std::size_t& end) {
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  end = start;
  return decode_utf8(text, start)->code_point;
}

// Whether a cased letter comes next in one direction, past case-ignorable characters. A
// character that is both (U+0345, modifier letters) is skipped, as ICU does.
bool cased_before(std::string_view text, std::size_t at) {
  while (at > 0) {
    const char32_t c = previous_code_point(text, at);
    if (!is_case_ignorable(c)) return is_cased(c);
  }
  return false;
}

bool cased_after(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const auto c = decode_utf8(text, at);
    at += c->length;
    if (!is_case_ignorable(c->code_point)) return is_cased(c->code_point);
  }
  return false;
}

}  // namespace

std::string unicode_lowercase(std::string_view text) {
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return ascii_lowercase(text);
  // The JSON reader never hands us a text that is not UTF-8; any other caller keeps its bytes.
  if (!is_valid_utf8(text)) return std::string(text);

  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto c = decode_utf8(text, at);
    const std::size_t next = at + c->length;
    if (c->code_point == capital_sigma && cased_before(text, at) && !cased_after(text, next)) {
      append_utf8(out, final_small_sigma);
    } else {
      const Lowercase lower = full_lowercase(c->code_point);
      for (std::size_t i = 0; i < lower.size; ++i) append_utf8(out, lower.code_points[i]);
    }
    at = next;
  }
  return out;
}

}  // namespace orvane
