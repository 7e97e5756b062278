#pragma once
// The system random source: BCryptGenRandom with the system's preferred generator on
// Windows, the random source of orvane_core (OpenSSL over getrandom) on Linux. Never fails:
// a broken system source aborts.

#include <cstdint>
#include <span>

#include "native/core/random.h"

namespace orvane::platform {

RandomSource system_random();

void fill_random(std::span<std::uint8_t> bytes);

}  // namespace orvane::platform
