/*
 * Hands both calls to the core random source and keeps no state here.
 */
#include "platform/random.h"

namespace orvane::platform {

RandomSource system_random() { return orvane::system_random_source(); }

void fill_random(std::span<std::uint8_t> bytes) { orvane::system_random_source()(bytes); }

}  // namespace orvane::platform
