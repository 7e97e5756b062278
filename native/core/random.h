#pragma once
// Random bytes and hex tokens. The source is injectable so tests can make tokens predictable.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace orvane {

// Fills the span with random bytes; never fails (a broken system source aborts).
using RandomSource = std::function<void(std::span<std::uint8_t>)>;

// The system's cryptographic random source.
RandomSource system_random_source();

// `hex_length` lowercase hex digits (an even number) of fresh random bytes.
std::string random_token(const RandomSource& source, std::size_t hex_length);

}  // namespace orvane
