// The PE version-resource reader on arbitrary bytes: never crashes, never reads outside the
// image, and fails only with its three codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/version_resource.h"

using namespace orvane::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto info = parse_pe_version_info(std::span<const std::uint8_t>(data, size));
  if (!info) {
    const auto code = info.error().code;
    if (code != win32::bad_exe_format && code != win32::resource_data_not_found &&
        code != win32::resource_type_not_found) {
      std::abort();
    }
    return 0;
  }
  for (const auto& t : info->translations) (void)info->query_string(t, "ProductVersion");
  return 0;
}
