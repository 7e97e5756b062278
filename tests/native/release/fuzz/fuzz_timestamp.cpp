// The timestamp reader takes text from release answers and the release-info feed: it must
// never crash or overflow, and an accepted text must still be accepted after white space is
// added around it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "native/release/timestamp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto t = orvane::release::parse_timestamp_text(text);
  if (t && orvane::release::parse_timestamp_text(" \t" + std::string(text) + "\n") != t) std::abort();
  return 0;
}
