// The settings-text reader and the store reader on arbitrary bytes: never crash, and whatever
// they accept writes back to a text that reads as the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "apps/belmuth-launcher/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::launcher;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto settings = read_settings(text)) {
    const auto written = write_settings(*settings);
    if (!written) std::abort();
    const auto again = read_settings(*written);
    if (!again || !(*again == *settings)) std::abort();
  }
  if (auto store = read_store(text)) {
    const auto rendered = render_store(*store);
    if (!rendered) std::abort();
    const auto again = read_store(*rendered);
    if (!again || again->entries() != store->entries()) std::abort();
  }
  return 0;
}
