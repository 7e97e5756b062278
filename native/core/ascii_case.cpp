/*
 * Builds case-folded copies byte by byte, so the length stays the same and UTF-8 sequences
 * survive.
 */
#include "native/core/ascii_case.h"

namespace orvane {

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string ascii_uppercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

}  // namespace orvane
