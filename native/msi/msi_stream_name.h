#pragma once
// The stream name under which a database table is stored.

#include <string>
#include <string_view>

#include "native/core/error.h"

namespace orvane::msi {

inline constexpr std::string_view kMsiMalformed = "MSI metadata is malformed or exceeds the supported limits.";

// U+4840, then one code point per two characters (U+3800 + a + 64 * b) and U+4800 + a for a
// last single one, where 0-9, A-Z, a-z, ".", "_" count 0 to 63. Other characters: the
// malformed message.
Result<std::string> encode_msi_stream_name(std::string_view name);

}  // namespace orvane::msi
