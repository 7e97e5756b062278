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

// Keeps the crypto library (random bytes, digests) usable until the process is gone. Worker
// threads are never joined and may still hash or draw tokens while the process exits; the
// library's own exit-time cleanup would pull its state from under them. Call it first in
// main, before anything else touches the library: only the first initialisation counts.
void keep_crypto_until_exit();

// `hex_length` lowercase hex digits (an even number) of fresh random bytes.
std::string random_token(const RandomSource& source, std::size_t hex_length);

}  // namespace orvane
