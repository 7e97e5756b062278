#pragma once
// Unicode lowercasing for keys and searches people write by hand (app ids in the feed, the
// app list's search).

#include <string>
#include <string_view>

namespace orvane {

// The full Unicode lowercase form of a UTF-8 text, by the rules of ICU's root locale: no
// language's rules, SpecialCasing's unconditional mappings ("İ" becomes "i̇") and Final_Sigma
// (a final "Σ" becomes "ς"), over native/core/unicode.h's tables. Bytes that are not UTF-8 are
// kept as they are.
std::string unicode_lowercase(std::string_view text);

}  // namespace orvane
