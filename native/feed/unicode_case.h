#pragma once
// Unicode lowercasing for keys that the maker writes by hand (app ids in the feed).

#include <string>
#include <string_view>

namespace orvane::feed {

// The full Unicode lowercase form of a UTF-8 text (root locale: "İ" becomes "i̇", a final
// "Σ" becomes "ς"). Bytes that are not UTF-8 are kept as they are.
std::string unicode_lowercase(std::string_view text);

}  // namespace orvane::feed
