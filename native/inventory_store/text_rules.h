#pragma once
// The small text rules every record rule shares: a bounded text field without control
// characters, the 32-hex-digit record token, and whether two comparison keys lie within
// one another.

#include <cstddef>
#include <string_view>

#include "native/inventory_store/store_reasons.h"

namespace orvane::inventory {

// Byte bounds of the text fields.
inline constexpr std::size_t kPathTextBytes = 32'768;
inline constexpr std::size_t kShortFieldBytes = 256;
inline constexpr std::size_t kTagBytes = 64;

// True when the text holds a character U+0000 to U+001F or U+007F to U+009F.
bool has_control_character(std::string_view text);

// Empty or control-containing: InvalidRecord; longer than `limit` bytes: LimitExceeded
// "field bytes". The character test runs over the whole text before the length test.
InventoryResult<void> check_text_field(std::string_view text, std::size_t limit);

// Exactly 32 digits 0-9 or a-f.
InventoryResult<void> check_record_token(std::string_view text);

// Exactly 64 digits 0-9 or a-f (upper case refused): InvalidRecord "invalid SHA-256 digest".
InventoryResult<void> check_lower_sha256(std::string_view text);

// True when `b` lies at or below `a` (equal, or `a` followed by NUL is a prefix of `b`).
bool key_at_or_below(std::string_view a, std::string_view b);
// Either key at or below the other.
bool key_within(std::string_view a, std::string_view b);

}  // namespace orvane::inventory
