/*
 * Checks a braced product code position by position, then rearranges its hex digits into the
 * packed form, which accepts only codes that pass the same check.
 */
#include "native/msi/msi_guid.h"

#include "native/core/ascii_case.h"
#include "native/msi/msi_internal.h"

namespace orvane::msi {

namespace {

using detail::is_hex;

}  // namespace

Result<std::string> parse_msi_product_code(std::string_view text) {
  if (text.size() != 38) return fail(kInvalidProductIdentity);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    bool ok;
    if (i == 0) {
      ok = c == '{';
    } else if (i == 37) {
      ok = c == '}';
    } else if (i == 9 || i == 14 || i == 19 || i == 24) {
      ok = c == '-';
    } else {
      ok = is_hex(c);
    }
    if (!ok) return fail(kInvalidProductIdentity);
  }
  // Upper-casing makes two spellings of one code compare equal.
  return ascii_uppercase(text);
}

Result<std::string> pack_msi_guid(std::string_view code) {
  auto canonical = parse_msi_product_code(code);
  if (!canonical) return canonical;
  std::string digits;
  for (char c : *canonical) {
    // Dropping braces and hyphens leaves exactly 32 digits, so the fixed indexes below stay in
    // range.
    if (is_hex(c)) digits.push_back(c);
  }
  std::string packed;
  packed.reserve(32);
  // A first group of 12345678 becomes 87654321; in the last sixteen digits, 0123 becomes 1032.
  for (int i = 7; i >= 0; --i) packed.push_back(digits[i]);
  for (int i = 11; i >= 8; --i) packed.push_back(digits[i]);
  for (int i = 15; i >= 12; --i) packed.push_back(digits[i]);
  for (int i = 16; i < 32; i += 2) {
    packed.push_back(digits[i + 1]);
    packed.push_back(digits[i]);
  }
  return packed;
}

}  // namespace orvane::msi
