// The registry file reader on arbitrary text: never crashes, and what it accepts it writes
// back in a form it reads again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry.h"

using namespace orvane::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto rewritten = rewrite_registry_text(text);
  if (!rewritten) {
    if (rewritten.error().code != win32::baddb) std::abort();
    return 0;
  }
  auto again = rewrite_registry_text(*rewritten);
  if (!again || *again != *rewritten) std::abort();
  return 0;
}
