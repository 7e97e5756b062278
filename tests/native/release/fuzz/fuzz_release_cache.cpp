// The cache reader must never crash, and whatever it accepts must be written back to bytes
// that read as the same cache.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "native/release/release_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::release;
  auto entries = parse_release_cache(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!entries) return 0;
  auto bytes = render_release_cache(*entries);
  if (!bytes) std::abort();  // the reader accepts only valid UTF-8
  auto again = parse_release_cache(*bytes);
  if (!again || *again != *entries || render_release_cache(*again) != bytes) std::abort();
  return 0;
}
