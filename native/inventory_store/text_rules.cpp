/*
 * Holds the byte-level tests that the record rules call before they use a text, and the comparison
 * of path keys. The checks return the first broken rule as an InventoryError and change nothing.
 */
#include "native/inventory_store/text_rules.h"

#include "native/core/hex.h"

namespace orvane::inventory {

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (b == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

InventoryResult<void> check_text_field(std::string_view text, std::size_t limit) {
  if (text.empty() || has_control_character(text)) return fail(InventoryError::invalid_record(reasons::kEmptyOrControlText));
  if (text.size() > limit) return fail(InventoryError::limit_exceeded(labels::kFieldBytes));
  return {};
}

InventoryResult<void> check_record_token(std::string_view text) {
  if (!is_record_token(text)) return fail(InventoryError::invalid_record(record_reasons::kBadToken));
  return {};
}

InventoryResult<void> check_lower_sha256(std::string_view text) {
  if (!is_sha256_hex(text)) return fail(InventoryError::invalid_record(record_reasons::kInvalidDigest));
  return {};
}

bool key_at_or_below(std::string_view a, std::string_view b) {
  if (b.size() == a.size()) return a == b;
  // The NUL test keeps siblings apart: below "Linux", "opt" lies "Linux", "opt", "x", but not
  // "Linux", "opts", whose byte at that position is "s". The size test comes first so that the
  // index stays inside b.
  return b.size() > a.size() && b[a.size()] == '\0' && b.starts_with(a);
}

bool key_within(std::string_view a, std::string_view b) { return key_at_or_below(a, b) || key_at_or_below(b, a); }

}  // namespace orvane::inventory
