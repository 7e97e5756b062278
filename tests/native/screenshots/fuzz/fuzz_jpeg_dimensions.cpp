// The JPEG frame-size reader and the picture checks on arbitrary bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "native/screenshots/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::screenshots;
  const std::span<const std::uint8_t> bytes(data, size);
  const auto dimensions = jpeg_dimensions(bytes);
  // The abort is what the fuzzer records as a failure: a size may come back only for bytes that
  // carry the signature.
  if (dimensions && !has_jpeg_signature(bytes)) std::abort();
  if (is_acceptable_picture(bytes)) {
    if (!dimensions || dimensions->width == 0 || dimensions->height == 0) std::abort();
    // Widened to 64 bits first, so two large sides can't wrap round to a product below the limit.
    if (static_cast<std::uint64_t>(dimensions->width) * dimensions->height > kMaxPicturePixels) std::abort();
  }
  return 0;
}
