#pragma once
// The ProductCode / UpgradeCode grammar and Windows Installer's packed form of a code.

#include <string>
#include <string_view>

#include "native/core/error.h"

namespace orvane::msi {

inline constexpr std::string_view kInvalidProductIdentity = "Invalid MSI product identity.";

// Exactly 38 ASCII characters: "{", 8-4-4-4-12 hex digits with "-" between, "}". Returns the
// canonical form (ASCII letters upper-cased), or "Invalid MSI product identity.".
Result<std::string> parse_msi_product_code(std::string_view text);

// The 32 upper-case hex digits that name the product's keys under Installer\...: the first
// three groups reversed digit by digit, the last sixteen digits swapped pairwise.
Result<std::string> pack_msi_guid(std::string_view code);

}  // namespace orvane::msi
