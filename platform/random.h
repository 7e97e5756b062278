#pragma once
// The system random source (ProcessPrng on Windows, getrandom on Linux).

#include <cstdint>
#include <span>

#include "native/core/random.h"

namespace orvane::platform {

inline RandomSource system_random() { return orvane::system_random_source(); }

inline void fill_random(std::span<std::uint8_t> bytes) { orvane::system_random_source()(bytes); }

}  // namespace orvane::platform
