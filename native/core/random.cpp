/*
 * Draws random bytes from OpenSSL and cuts hex tokens from them; a failed draw aborts the process,
 * so no token is made from unfilled bytes.
 */
#include "native/core/random.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <vector>

#include "native/core/hex.h"

namespace orvane {

RandomSource system_random_source() {
  return [](std::span<std::uint8_t> out) {
    if (out.empty()) return;
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) std::abort();
  };
}

void keep_crypto_until_exit() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

std::string random_token(const RandomSource& source, std::size_t hex_length) {
  // Rounded up: a length of 5 draws 3 bytes, and the sixth digit is cut off.
  std::vector<std::uint8_t> bytes((hex_length + 1) / 2);
  source(bytes);
  auto text = to_hex(bytes);
  text.resize(hex_length);
  return text;
}

}  // namespace orvane
