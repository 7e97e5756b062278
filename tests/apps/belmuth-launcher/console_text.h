#pragma once
// What a program's text output looks like to whoever reads its standard streams: on Windows
// they are in text mode, so every line ends with "\r\n", as Windows programs' lines do.

#include <string>
#include <string_view>

namespace orvane::launcher::testing_support {

inline std::string console_text(std::string_view lines) {
#ifdef _WIN32
  std::string out;
  for (const char c : lines) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
#else
  return std::string(lines);
#endif
}

}  // namespace orvane::launcher::testing_support
