// The registered-version grammar on any text: an accepted version prints as four decimal
// parts that read back to itself, and the status's reading of the same text agrees.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "native/msi/webview2_runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::msi;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto version = parse_four_part_version(text);
  const auto parsed = parse_webview2_version(text);
  if (!version) {
    if (parsed) std::abort();
    return 0;
  }
  if (text.size() > 43 || parse_four_part_version(version->text()) != version) std::abort();
  if (!parsed || parsed->has_value() == version->is_zero()) std::abort();
  return 0;
}
