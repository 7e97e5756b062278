/*
 * Packs the characters of a table name, six bits each, into the code points of its stream name.
 */
#include "native/msi/msi_stream_name.h"

#include <optional>

#include "native/core/error.h"
#include "native/core/utf8.h"

namespace orvane::msi {

namespace {

std::optional<char32_t> value_of(char c) {
  if (c >= '0' && c <= '9') return static_cast<char32_t>(c - '0');
  if (c >= 'A' && c <= 'Z') return static_cast<char32_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'z') return static_cast<char32_t>(c - 'a' + 36);
  if (c == '.') return 62;
  if (c == '_') return 63;
  return std::nullopt;
}

}  // namespace

Result<std::string> encode_msi_stream_name(std::string_view name) {
  std::string out;
  // An empty name yields this prefix alone.
  append_utf8(out, 0x4840);
  for (std::size_t i = 0; i < name.size();) {
    const auto a = value_of(name[i]);
    if (!a) return fail(kMsiMalformed);
    if (i + 1 == name.size()) {
      append_utf8(out, 0x4800 + *a);
      break;
    }
    const auto b = value_of(name[i + 1]);
    if (!b) return fail(kMsiMalformed);
    // "AB" has a = 10 and b = 11, so it becomes U+3ACA; the largest pair gives U+47FF, just below
    // the single-character range.
    append_utf8(out, 0x3800 + *a + 64 * *b);
    i += 2;
  }
  return out;
}

}  // namespace orvane::msi
