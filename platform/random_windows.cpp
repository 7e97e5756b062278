/*
 * Fills buffers from the system generator; the returned source wraps the same fill, so both abort
 * on failure.
 */
#include "platform/random.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>

namespace orvane::platform {

void fill_random(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // The API takes a 32-bit length, so a larger span goes in pieces of 1 GiB.
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes.data(), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) std::abort();
    bytes = bytes.subspan(chunk);
  }
}

RandomSource system_random() {
  return [](std::span<std::uint8_t> bytes) { fill_random(bytes); };
}

}  // namespace orvane::platform
