#pragma once
// The ASCII case folding the store's checks and path rules share; letters outside ASCII keep
// their case.

#include <cstddef>
#include <string_view>

namespace orvane::inventory::detail {

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace orvane::inventory::detail
