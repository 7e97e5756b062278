#pragma once
// Case helpers shared by the HTTP files: header values, digests and proxy settings compare
// without regard to case.

#include <cctype>
#include <string>
#include <string_view>

namespace orvane::http::detail {

inline std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace orvane::http::detail
