// The version parser must never crash, and what it accepts must print back to the same text
// and compare consistently.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "native/core/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = orvane::parse_version(text);
  if (!v) return 0;
  if (orvane::to_string(*v) != text) std::abort();
  if (orvane::compare_precedence(*v, *v) != 0 || orvane::compare_total(*v, *v) != 0) std::abort();
  return 0;
}
