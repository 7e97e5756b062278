// The Windows path grammar on arbitrary text: never crashes, and its outputs are stable
// (normalising twice changes nothing; a key is its own key).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/windows_path.h"

using namespace orvane::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_windows_path(text);
  if (parsed) {
    (void)format_windows_path(*parsed);
    (void)parsed->is_absolute();
  }
  if (auto normal = normalize_windows_path(text)) {
    auto again = normalize_windows_path(*normal);
    if (!again || *again != *normal) std::abort();
  }
  if (auto key = windows_path_key(text)) {
    if (!windows_paths_equal(text, text)) std::abort();
  }
  (void)strip_verbatim_prefix(text);
  (void)to_verbatim_path(text);
  (void)windows_parent(text);
  (void)windows_file_name(text);
  (void)is_valid_windows_name(text);
  (void)windows_upper(text);
  return 0;
}
